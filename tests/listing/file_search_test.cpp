// The search of a typed name or pattern, against the real file system.
#include "listing/file_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "listing/typed_path.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace {

namespace fs = support::fs;
using support::ScratchFolder;
using support::WriteFile;

// The names come back without their folder. Each is copied before the next call, so the list does
// not depend on how long the search keeps its pointers.
std::vector<std::string> Search(const std::string& pattern) {
  listing::FileSearch search(pattern.c_str());
  std::vector<std::string> names;
  while (const char* name = search.Next()) names.emplace_back(name);
  return names;
}

// ---- Directory search ------------------------------------------------------

class FileSearchTest : public testing::Test {
 protected:
  FileSearchTest() {
    // C.MAP is made before A.MAP, so a listing in order of creation would fail the tests below.
    for (const char* name : {"C.MAP", "A.MAP", "B.MAP", "AB.MAP", "A.MAPX", "X.MA3", "AMAP"}) {
      WriteFile(folder_.path() / name, name);
    }
    fs::create_directory(folder_.path() / "D.MAP");
  }
  ScratchFolder folder_;
};

TEST_F(FileSearchTest, ListsMatchingOrdinaryFilesInOrder) {
  const std::string dir = folder_.path().string() + "/";
  // '.' (0x2E) sorts before 'B' (0x42), which puts A.MAP ahead of AB.MAP. The pattern must cover
  // the whole name, so A.MAPX is out.
  EXPECT_EQ(Search(dir + "*.MAP"), (std::vector<std::string>{"A.MAP", "AB.MAP", "B.MAP", "C.MAP"}));
  EXPECT_EQ(Search(dir + "?.MAP"), (std::vector<std::string>{"A.MAP", "B.MAP", "C.MAP"}));
  EXPECT_EQ(Search(dir + "A*"), (std::vector<std::string>{"A.MAP", "A.MAPX", "AB.MAP", "AMAP"}));
  // A star may stand for nothing: in B.MAP both do, in AB.MAP the first takes the A.
  EXPECT_EQ(Search(dir + "*B*.M?P"), (std::vector<std::string>{"AB.MAP", "B.MAP"}));
  EXPECT_EQ(Search(dir + "b.map"), std::vector<std::string>{"B.MAP"});
  EXPECT_EQ(Search(dir + "D.MAP"), std::vector<std::string>{});  // a folder
  EXPECT_EQ(Search(dir + "none*"), std::vector<std::string>{});
  EXPECT_EQ(Search(dir + "missing/*.MAP"), std::vector<std::string>{});
}

TEST_F(FileSearchTest, TypedBackslashSeparatesFolders) {
  char typed[platform::kMaxPath];
  std::snprintf(typed, sizeof typed, "%s\\?.MAP", folder_.path().string().c_str());
  // Rewrites the buffer in place, so it must come before the search: on POSIX an unconverted
  // backslash would stay part of a name.
  listing::TypedPath(typed);
  EXPECT_EQ(Search(typed), (std::vector<std::string>{"A.MAP", "B.MAP", "C.MAP"}));
}

TEST_F(FileSearchTest, EndsWhenExhausted) {
  // The pattern is a temporary string that dies with this statement, so the later Next() calls
  // must not need it.
  listing::FileSearch search((folder_.path().string() + "/C.*").c_str());
  ASSERT_NE(search.Next(), nullptr);
  EXPECT_EQ(search.Next(), nullptr);
  EXPECT_EQ(search.Next(), nullptr);
}

#ifndef _WIN32
TEST(PosixFileSearchTest, ByteOrderCaseBlindMatchingNoLinksNoHiddenNames) {
  ScratchFolder folder;
  for (const char* name : {"level1.map", "LEVEL1.MAP", "Level2.Map", ".hidden.MAP", "target"}) {
    WriteFile(folder.path() / name, name);
  }
  // Both links match *.MAP, yet neither is listed, though this one leads to an ordinary file.
  fs::create_symlink(folder.path() / "target", folder.path() / "LINK.MAP");
  fs::create_symlink(folder.path() / "gone", folder.path() / "DANGLING.MAP");
  const std::string dir = folder.path().string() + "/";
  // Capitals have the lower bytes: 'L' (0x4C) comes before 'l' (0x6C), so Level2.Map precedes
  // level1.map despite the digits.
  EXPECT_EQ(Search(dir + "*.MAP"),
            (std::vector<std::string>{"LEVEL1.MAP", "Level2.Map", "level1.map"}));
  EXPECT_EQ(Search(dir + "level1.MAP"), (std::vector<std::string>{"LEVEL1.MAP", "level1.map"}));
  // A hidden name is listed only when the pattern itself begins with the dot; the plain * below
  // leaves it out.
  EXPECT_EQ(Search(dir + ".*"), std::vector<std::string>{".hidden.MAP"});
  EXPECT_EQ(Search(dir + "*"), (std::vector<std::string>{"LEVEL1.MAP", "Level2.Map", "level1.map",
                                                        "target"}));
}

// A backslash in a POSIX name is one of its characters: the search lists
// odd\name.MAP as one name and never looks into the folder odd.
TEST(PosixFileSearchTest, BackslashIsACharacterOfAName) {
  ScratchFolder folder;
  fs::create_directory(folder.path() / "odd");
  WriteFile(folder.path() / "odd" / "name.MAP", "folder");
  WriteFile(folder.path() / "odd\\name.MAP", "abc");
  EXPECT_EQ(Search(folder / "*.MAP"), std::vector<std::string>{"odd\\name.MAP"});
}
#endif

}  // namespace
