// The search of the command line on Windows, against the real file system:
// letter case of every script, NTFS order, hidden files and short names.
#include <gtest/gtest.h>

#include "windows/windows_api.h"

#include <ostream>
#include <string>
#include <vector>

#include "listing/file_search.h"
#include "support/case_name.h"
#include "windows/windows_support.h"

namespace windows_test {
namespace {

// Collects names until Next() gives null, copying each into a string and sorting nothing, so the
// lists compared below also check the order of the search itself.
std::vector<std::string> Search(const std::string& pattern) {
  std::vector<std::string> names;
  listing::FileSearch search(pattern.c_str());
  while (const char* name = search.Next()) names.push_back(name);
  return names;
}

// A folder holding maps in mixed case and the files a search must pass by.
class SearchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LEVEL1.MAP", "level2.map", "Level3.Map",
                             "LEVEL10.MAP", "LEVEL1.MAPX", "NOTES.TXT"}) {
      folder_.Put(name, BytesOf(name));
    }
    folder_.Put("HIDDEN.MAP", BytesOf("h"));
    AddAttributes(folder_.Path("HIDDEN.MAP"), FILE_ATTRIBUTE_HIDDEN);
    folder_.Put("SYSTEM.MAP", BytesOf("s"));
    AddAttributes(folder_.Path("SYSTEM.MAP"), FILE_ATTRIBUTE_SYSTEM);
    // The folder's name matches *.MAP, so only its being a folder can keep it out of the results.
    folder_.MakeFolder("FOLDER.MAP");
  }

  ScratchFolder folder_;
};

struct SearchCase {
  const char* name;     // of the case
  // Appended to the folder's path as it stands, so each pattern brings its own leading separator.
  const char* pattern;  // below the folder
  // Bare names in the order expected, spelled as stored; empty where the search must find nothing.
  std::vector<std::string> names;
};

// googletest finds this through the namespace of SearchCase, so it must stay in the same one;
// without it a failure would show the struct's raw bytes.
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class SearchPatterns : public SearchFolder,
                       public ::testing::WithParamInterface<SearchCase> {};

// LEVEL1.MAPX has the short name LEVEL1~1.MAP wherever short names are made:
// the system's search finds it for *.MAP, the program must not.
TEST_P(SearchPatterns, ListOrdinaryFilesWhoseLongNameMatchesSortedIgnoringCase) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(c.names, Search(folder_.path().string() + c.pattern)) << c.pattern;
}

// Order goes character by character, not by number: LEVEL10.MAP precedes level2.map because '1'
// sorts before '2'. In \*1.* the 1 must stand right before a dot, which leaves out LEVEL10.MAP.
// The hidden file, the system file and the folder are named exactly, so an empty result cannot
// come from a pattern that fails to match.
INSTANTIATE_TEST_SUITE_P(
    Windows, SearchPatterns,
    ::testing::Values(
        SearchCase{"StarInAnyCase", "\\*.MAP",
                   {"LEVEL1.MAP", "LEVEL10.MAP", "level2.map", "Level3.Map"}},
        SearchCase{"SlashSeparatesToo", "/*.map",
                   {"LEVEL1.MAP", "LEVEL10.MAP", "level2.map", "Level3.Map"}},
        SearchCase{"QuestionMark", "\\LEVEL?.MAP", {"LEVEL1.MAP", "level2.map", "Level3.Map"}},
        SearchCase{"NameInOtherCase", "\\level1.map", {"LEVEL1.MAP"}},
        SearchCase{"StarAndAnyExtension", "\\*1.*", {"LEVEL1.MAP", "LEVEL1.MAPX"}},
        SearchCase{"LongExtension", "\\*.MAPX", {"LEVEL1.MAPX"}},
        SearchCase{"HiddenFileIsLeftOut", "\\HIDDEN.MAP", {}},
        SearchCase{"SystemFileIsLeftOut", "\\SYSTEM.MAP", {}},
        SearchCase{"FolderIsLeftOut", "\\FOLDER.MAP", {}},
        SearchCase{"MissingFolder", "\\NOSUCH\\*.MAP", {}}),
    support::CaseName());

TEST_F(SearchFolder, DriveRelativePatternSearchesTheCurrentFolderOfThatDrive) {
  char before[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryA(MAX_PATH, before));
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.path().string().c_str()));
  const std::string drive = folder_.path().string().substr(0, 2);  // "C:"
  // With no backslash after the colon, as in C:LEVEL?.MAP, the path starts at the drive's current
  // folder, not at its root.
  const std::vector<std::string> names = Search(drive + "LEVEL?.MAP");
  // The current folder belongs to the whole process, and Windows will not delete a folder while it
  // is current, so it is put back before the fixture ends.
  SetCurrentDirectoryA(before);
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP", "level2.map", "Level3.Map"}),
            names);
}

TEST(Search, ListsInTheOrderOfNtfsWhateverTheOrderOfMaking) {
  ScratchFolder folder;
  for (const char* name : {"_.MAP", "Z.MAP", "b.map", "A_B.MAP", "AB.MAP"}) {
    folder.Put(name, BytesOf(name));
  }
  // Names compare as if in capitals: '_' (0x5F) follows 'B' (0x42) and 'Z' (0x5A). Compared in
  // small letters, '_' would come before 'b' (0x62), and both A_B.MAP and _.MAP would move
  // forward.
  EXPECT_EQ((std::vector<std::string>{"AB.MAP", "A_B.MAP", "b.map", "Z.MAP", "_.MAP"}),
            Search(folder.path().string() + "\\*.MAP"));
}

// Letter case is ignored in every script, as the file system ignores it.
TEST(Search, MatchesLettersOfEveryScriptInAnyCase) {
  ScratchFolder folder;
  for (const char* name : {u8"\u00DCber.MAP", u8"\u00FCber.map.x", u8"R\u014Dnin.MAP",
                           "Ronin.MAP", u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C.MAP",
                           u8"\u5730\u56F3.MAP"}) {
    PutIn(folder, name, BytesOf(name));
  }
  const std::string root = Utf8(folder.path().wstring()) + "\\";
  EXPECT_EQ((std::vector<std::string>{u8"\u00DCber.MAP"}), Search(root + u8"\u00FCBER.map"));
  // Only case is ignored, not accents: Ronin.MAP must stay out.
  EXPECT_EQ((std::vector<std::string>{u8"R\u014Dnin.MAP"}), Search(root + u8"r\u014Cnin.MAP"));
  EXPECT_EQ((std::vector<std::string>{u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C.MAP"}),
            Search(root + u8"\u0443\u0420\u041E*.MAP"));
  // Sorted by the capital's code: O (4F) before U+014C, then U+00DC, U+0423 and U+5730. The file
  // ending in .map.x is left out, its extension being .x.
  EXPECT_EQ((std::vector<std::string>{"Ronin.MAP", u8"R\u014Dnin.MAP", u8"\u00DCber.MAP",
                                      u8"\u0423\u0440\u043E\u0432\u0435\u043D\u044C.MAP",
                                      u8"\u5730\u56F3.MAP"}),
            Search(root + "*.MAP"));
  // Without a wild card the whole name must match, and the stored one has a second character.
  EXPECT_EQ((std::vector<std::string>{}), Search(root + u8"\u5730.MAP"));
}

// The short name stands for the long one, whose extension still decides.
TEST(Search, FindsAFileByItsShortNameUnderItsLongName) {
  ScratchFolder folder;
  PutIn(folder, "My Big Level.map", BytesOf("m"));
  PutIn(folder, "LEVEL1.MAPX", BytesOf("x"));
  wchar_t shortPath[MAX_PATH];
  const DWORD length = GetShortPathNameW(PathIn(folder, "My Big Level.map").c_str(), shortPath,
                                         MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring path(shortPath, length);
  const std::string shortName = Utf8(path.substr(path.rfind(L'\\') + 1));
  // Where no short name exists, the call gives back the long one, which is how this is noticed.
  if (shortName == "My Big Level.map") GTEST_SKIP() << "this file system keeps no short names";
  const std::string root = Utf8(folder.path().wstring()) + "\\";

  EXPECT_EQ((std::vector<std::string>{"My Big Level.map"}), Search(root + shortName));
  // Windows drops blanks from short names, so three letters such as MYB match the short name but
  // not "My Big Level.map".
  EXPECT_EQ((std::vector<std::string>{"My Big Level.map"}),
            Search(root + shortName.substr(0, 3) + "*.MAP"));
  EXPECT_EQ((std::vector<std::string>{"My Big Level.map"}), Search(root + "*.MAP"));
}

}  // namespace
}  // namespace windows_test
