// The platform services, tested through platform.h only, so that the same
// tests run against every implementation. Tests of POSIX rules are marked.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/in_process.h"
#include "support/scratch.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = support::fs;
using support::ReadFile;
using support::ScratchFolder;
using support::WriteFile;

std::vector<std::string> Search(const std::string& pattern) {
  platform::FileSearch search(pattern.c_str());
  std::vector<std::string> names;
  while (const char* name = search.Next()) names.emplace_back(name);
  return names;
}

// ---- Directory search ------------------------------------------------------

class FileSearchTest : public testing::Test {
 protected:
  FileSearchTest() {
    for (const char* name : {"C.MAP", "A.MAP", "B.MAP", "AB.MAP", "A.MAPX", "X.MA3", "AMAP"}) {
      WriteFile(folder_.path() / name, name);
    }
    fs::create_directory(folder_.path() / "D.MAP");
  }
  ScratchFolder folder_;
};

TEST_F(FileSearchTest, ListsMatchingOrdinaryFilesInOrder) {
  const std::string dir = folder_.path().string() + "/";
  EXPECT_EQ(Search(dir + "*.MAP"), (std::vector<std::string>{"A.MAP", "AB.MAP", "B.MAP", "C.MAP"}));
  EXPECT_EQ(Search(dir + "?.MAP"), (std::vector<std::string>{"A.MAP", "B.MAP", "C.MAP"}));
  EXPECT_EQ(Search(dir + "A*"), (std::vector<std::string>{"A.MAP", "A.MAPX", "AB.MAP", "AMAP"}));
  EXPECT_EQ(Search(dir + "*B*.M?P"), (std::vector<std::string>{"AB.MAP", "B.MAP"}));
  EXPECT_EQ(Search(dir + "b.map"), std::vector<std::string>{"B.MAP"});
  EXPECT_EQ(Search(dir + "D.MAP"), std::vector<std::string>{});  // a folder
  EXPECT_EQ(Search(dir + "none*"), std::vector<std::string>{});
  EXPECT_EQ(Search(dir + "missing/*.MAP"), std::vector<std::string>{});
}

TEST_F(FileSearchTest, TypedBackslashSeparatesFolders) {
  char typed[platform::kMaxPath];
  std::snprintf(typed, sizeof typed, "%s\\?.MAP", folder_.path().string().c_str());
  platform::TypedPath(typed);
  EXPECT_EQ(Search(typed), (std::vector<std::string>{"A.MAP", "B.MAP", "C.MAP"}));
}

TEST_F(FileSearchTest, EndsWhenExhausted) {
  platform::FileSearch search((folder_.path().string() + "/C.*").c_str());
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
  fs::create_symlink(folder.path() / "target", folder.path() / "LINK.MAP");
  fs::create_symlink(folder.path() / "gone", folder.path() / "DANGLING.MAP");
  const std::string dir = folder.path().string() + "/";
  EXPECT_EQ(Search(dir + "*.MAP"),
            (std::vector<std::string>{"LEVEL1.MAP", "Level2.Map", "level1.map"}));
  EXPECT_EQ(Search(dir + "level1.MAP"), (std::vector<std::string>{"LEVEL1.MAP", "level1.map"}));
  EXPECT_EQ(Search(dir + ".*"), std::vector<std::string>{".hidden.MAP"});
  EXPECT_EQ(Search(dir + "*"), (std::vector<std::string>{"LEVEL1.MAP", "Level2.Map", "level1.map",
                                                        "target"}));
}
#endif

// ---- Reading and writing ---------------------------------------------------

using platform::FileHandle;
using platform::Status;
using Kind = platform::Status::Kind;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

TEST(FileTest, WrittenBytesAreReadBackWhole) {
  ScratchFolder folder;
  const std::string near = folder / "LEVEL1.MAP";
  char created[platform::kMaxPath];
  FileHandle out = platform::kNoFile;
  ASSERT_TRUE(platform::CreateFileBeside(near.c_str(), created, &out).ok());
  ASSERT_NE(out, platform::kNoFile);
  const std::string bytes = Pattern(3 << 20);  // more than one transfer takes
  ASSERT_TRUE(platform::WriteFully(out, bytes.data(), bytes.size()).ok());
  ASSERT_TRUE(platform::WriteFully(out, "", 0).ok());
  ASSERT_TRUE(platform::FlushFile(out).ok());
  ASSERT_TRUE(platform::CloseFile(out).ok());
  EXPECT_EQ(ReadFile(created), bytes);

  FileHandle in = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading(created, &in).ok());
  ASSERT_NE(in, platform::kNoFile);
  std::int64_t length = -1;
  ASSERT_TRUE(platform::FileLength(in, &length).ok());
  EXPECT_EQ(length, static_cast<std::int64_t>(bytes.size()));
  std::string back(bytes.size(), '\0');
  ASSERT_TRUE(platform::ReadFully(in, &back[0], back.size()).ok());
  EXPECT_EQ(back, bytes);
  char more;
  const Status ended = platform::ReadFully(in, &more, 1);
  EXPECT_FALSE(ended.ok());  // the file has ended
  EXPECT_EQ(ended.systemCode(), 0u);  // which is no error of the system's
  EXPECT_TRUE(platform::CloseFile(in).ok());
}

TEST(FileTest, ReadingMoreThanTheFileHoldsFails) {
  ScratchFolder folder;
  WriteFile(folder.path() / "SHORT.MAP", "12345");
  FileHandle in = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading((folder / "SHORT.MAP").c_str(), &in).ok());
  char buffer[6];
  EXPECT_FALSE(platform::ReadFully(in, buffer, sizeof buffer).ok());
  platform::CloseFile(in);
}

TEST(FileTest, MissingFilesCannotBeOpenedOrRemoved) {
  ScratchFolder folder;
  FileHandle in = platform::kNoFile;
  EXPECT_FALSE(platform::OpenForReading((folder / "NONE.MAP").c_str(), &in).ok());
  EXPECT_EQ(in, platform::kNoFile);
  EXPECT_FALSE(platform::RemoveFile((folder / "NONE.MAP").c_str()).ok());
  WriteFile(folder.path() / "ONE.MAP", "1");
  EXPECT_TRUE(platform::RemoveFile((folder / "ONE.MAP").c_str()).ok());
  EXPECT_FALSE(fs::exists(folder.path() / "ONE.MAP"));
}

TEST(FileTest, CreatedFilesAreFreshAndBesideTheirNeighbour) {
  ScratchFolder folder;
  const std::string near = folder / "LEVEL1.MAP";
  WriteFile(near, "old");
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    char created[platform::kMaxPath];
    FileHandle file = platform::kNoFile;
    ASSERT_TRUE(platform::CreateFileBeside(near.c_str(), created, &file).ok());
    ASSERT_TRUE(platform::CloseFile(file).ok());
    const fs::path path(created);
    EXPECT_EQ(path.parent_path(), folder.path());
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(ext, ".MAP");
    EXPECT_EQ(fs::file_size(path), 0u);
    names.push_back(created);
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_NE(names[1], names[2]);
  EXPECT_EQ(ReadFile(near), "old");
}

TEST(FileTest, CreateFailsInAMissingFolder) {
  ScratchFolder folder;
  char created[platform::kMaxPath];
  FileHandle file = platform::kNoFile;
  EXPECT_FALSE(
      platform::CreateFileBeside((folder / "none/LEVEL1.MAP").c_str(), created, &file).ok());
  EXPECT_EQ(file, platform::kNoFile);
}

TEST(FileTest, CreateRefusesANeighbourWhoseFreshNamesWouldNotFit) {
  ScratchFolder folder;
  // Short components, so that only the whole path is too long: a name too
  // long for a file name alone is cut to fit instead.
  std::string near = folder.path().string();
  while (near.size() < static_cast<std::size_t>(platform::kMaxPath) - 12) near += "/d";
  char created[platform::kMaxPath];
  FileHandle file = platform::kNoFile;
  EXPECT_FALSE(platform::CreateFileBeside(near.c_str(), created, &file).ok());
  EXPECT_EQ(file, platform::kNoFile);
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

#ifndef _WIN32
// The bits of the file a new one follows are set whatever the creation mask
// takes away, from the open file, never from its name.
TEST(PosixFileTest, CreatedFileTakesTheBitsItIsGiven) {
  ScratchFolder folder;
  const mode_t mask = umask(022);
  for (const mode_t bits : {0640, 0444, 0755, 0600, 0666}) {
    const std::string near = folder / "LEVEL1.MAP";
    WriteFile(near, "old");
    ASSERT_EQ(chmod(near.c_str(), bits), 0);
    FileHandle in = platform::kNoFile;
    platform::FileInfo like;
    ASSERT_TRUE(platform::OpenRegularFile(near.c_str(), &in, &like).ok());
    platform::CloseFile(in);
    EXPECT_EQ(like.permissions, bits);
    // The name holds another file now: the bits come from what was opened.
    ASSERT_EQ(chmod(near.c_str(), 0600), 0);
    char created[platform::kMaxPath];
    FileHandle file = platform::kNoFile;
    ASSERT_TRUE(platform::CreateFileBeside(near.c_str(), created, &file, &like).ok());
    platform::CloseFile(file);
    struct stat info;
    ASSERT_EQ(stat(created, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, bits) << std::oct << bits;
    fs::remove(created);
    fs::remove(near);
  }
  umask(mask);
}

// A FIFO or a symbolic link under a map's name is refused at once instead of
// waited for or followed; the file opened is described by its open handle.
TEST(PosixFileTest, OpenRegularFileRefusesWhatIsNotOne) {
  ScratchFolder folder;
  const std::string fifo = folder / "FIFO.MAP";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string real = folder / "REAL.MAP";
  WriteFile(real, "12345");
  const std::string link = folder / "LINK.MAP";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  for (const std::string& path : {fifo, link, folder.path().string()}) {
    FileHandle file = platform::kNoFile;
    platform::FileInfo info;
    EXPECT_EQ(platform::OpenRegularFile(path.c_str(), &file, &info).kind(),
              Status::Kind::kNotRegular)
        << path;
    EXPECT_EQ(file, platform::kNoFile);
  }
  FileHandle file = platform::kNoFile;
  platform::FileInfo info;
  EXPECT_EQ(platform::OpenRegularFile((folder / "NONE.MAP").c_str(), &file, &info).kind(),
            Status::Kind::kMissing);
  ASSERT_TRUE(platform::OpenRegularFile(real.c_str(), &file, &info).ok());
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.links, 1u);
  bool same = false;
  ASSERT_TRUE(platform::NamesFile(real.c_str(), info, &same).ok());
  EXPECT_TRUE(same);
  // A link to the file is not the file.
  ASSERT_TRUE(platform::NamesFile(link.c_str(), info, &same).ok());
  EXPECT_FALSE(same);
  char buffer[3];
  ASSERT_TRUE(platform::ReadFullyAt(file, 2, buffer, 3).ok());
  EXPECT_EQ(std::string(buffer, 3), "345");
  EXPECT_FALSE(platform::ReadFullyAt(file, 3, buffer, 3).ok());
  platform::CloseFile(file);
}

TEST(PosixFileTest, CreatedFileWithoutNeighbourHasTheDefaultBits) {
  ScratchFolder folder;
  const mode_t mask = umask(022);
  char created[platform::kMaxPath];
  FileHandle file = platform::kNoFile;
  const Status made = platform::CreateFileBeside((folder / "NEW.MAP").c_str(), created, &file);
  umask(mask);
  ASSERT_TRUE(made.ok());
  platform::CloseFile(file);
  struct stat info;
  ASSERT_EQ(stat(created, &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A backslash in a POSIX name is one of its characters: the file odd\name.MAP
// is reached under its own name and never as odd/name.MAP.
TEST(PosixFileTest, BackslashIsACharacterOfAName) {
  ScratchFolder folder;
  fs::create_directory(folder.path() / "odd");
  WriteFile(folder.path() / "odd" / "name.MAP", "folder");
  WriteFile(folder.path() / "odd\\name.MAP", "abc");
  const std::string name = folder / "odd\\name.MAP";
  FileHandle in = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading(name.c_str(), &in).ok());
  char bytes[3];
  EXPECT_TRUE(platform::ReadFully(in, bytes, 3).ok());
  EXPECT_EQ(std::string(bytes, 3), "abc");
  platform::CloseFile(in);
  const std::string backup = folder / "odd\\name.MA3";
  EXPECT_EQ(platform::HardLink(name.c_str(), backup.c_str()).kind(), Kind::kOk);
  EXPECT_EQ(ReadFile(backup), "abc");
  EXPECT_FALSE(fs::exists(folder.path() / "odd" / "name.MA3"));
  EXPECT_EQ(Search(folder / "*.MAP"), std::vector<std::string>{"odd\\name.MAP"});
}

// Each failure carries the system's own code for it, for the report to name.
struct SystemCodeCase {
  const char* name;
  Status (*call)(const ScratchFolder& folder);
  Kind kind;
  int code;
};

void PrintTo(const SystemCodeCase& c, std::ostream* out) { *out << c.name; }

class PosixSystemCodeTest : public testing::TestWithParam<SystemCodeCase> {};

TEST_P(PosixSystemCodeTest, FailureCarriesErrno) {
  const SystemCodeCase& c = GetParam();
  ScratchFolder folder;
  WriteFile(folder.path() / "OLD", "old bytes");
  WriteFile(folder.path() / "TAKEN", "taken bytes");
  const Status status = c.call(folder);
  EXPECT_EQ(status.kind(), c.kind);
  EXPECT_EQ(status.systemCode(), static_cast<std::uint32_t>(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PosixSystemCodeTest,
    testing::Values(
        SystemCodeCase{"OpenMissing",
                       [](const ScratchFolder& folder) {
                         FileHandle file = platform::kNoFile;
                         return platform::OpenForReading((folder / "NONE").c_str(), &file);
                       },
                       Kind::kFailed, ENOENT},
        SystemCodeCase{"OpenTooLong",
                       [](const ScratchFolder&) {
                         FileHandle file = platform::kNoFile;
                         return platform::OpenForReading(
                             std::string(platform::kMaxPath, 'A').c_str(), &file);
                       },
                       Kind::kFailed, ENAMETOOLONG},
        SystemCodeCase{"CreateInMissingFolder",
                       [](const ScratchFolder& folder) {
                         char created[platform::kMaxPath];
                         FileHandle file = platform::kNoFile;
                         return platform::CreateFileBeside((folder / "none/NEW").c_str(), created,
                                                           &file);
                       },
                       Kind::kFailed, ENOENT},
        SystemCodeCase{"CreateTooLong",
                       [](const ScratchFolder& folder) {
                         const std::string near =
                             folder / std::string(platform::kMaxPath - 8, 'A');
                         char created[platform::kMaxPath];
                         FileHandle file = platform::kNoFile;
                         return platform::CreateFileBeside(near.c_str(), created, &file);
                       },
                       Kind::kFailed, ENAMETOOLONG},
        SystemCodeCase{"RemoveMissing",
                       [](const ScratchFolder& folder) {
                         return platform::RemoveFile((folder / "NONE").c_str());
                       },
                       Kind::kFailed, ENOENT},
        SystemCodeCase{"LinkToTakenName",
                       [](const ScratchFolder& folder) {
                         return platform::HardLink((folder / "OLD").c_str(),
                                                   (folder / "TAKEN").c_str());
                       },
                       Kind::kExists, EEXIST},
        SystemCodeCase{"LinkMissing",
                       [](const ScratchFolder& folder) {
                         return platform::HardLink((folder / "NONE").c_str(),
                                                   (folder / "NEW").c_str());
                       },
                       Kind::kMissing, ENOENT},
        SystemCodeCase{"RenameToTakenName",
                       [](const ScratchFolder& folder) {
                         return platform::RenameNoReplace((folder / "OLD").c_str(),
                                                          (folder / "TAKEN").c_str());
                       },
                       Kind::kExists, EEXIST},
        SystemCodeCase{"ReplaceMissing",
                       [](const ScratchFolder& folder) {
                         return platform::ReplaceFile((folder / "NONE").c_str(),
                                                      (folder / "OLD").c_str());
                       },
                       Kind::kFailed, ENOENT},
        SystemCodeCase{"FlushMissingFolder",
                       [](const ScratchFolder& folder) {
                         platform::FolderFlusher flusher;
                         return flusher.FlushFolderOf((folder / "none/OLD").c_str());
                       },
                       Kind::kFailed, ENOENT}),
    [](const testing::TestParamInfo<SystemCodeCase>& info) { return std::string(info.param.name); });
#endif

// ---- Names -----------------------------------------------------------------

class NameTest : public testing::Test {
 protected:
  NameTest() {
    WriteFile(folder_.path() / "OLD", "old bytes");
    WriteFile(folder_.path() / "TAKEN", "taken bytes");
  }
  std::string Path(const char* name) const { return folder_ / name; }
  ScratchFolder folder_;
};

struct NameCase {
  const char* name;
  const char* from;
  const char* to;
  Kind result;
};

class HardLinkTest : public NameTest, public testing::WithParamInterface<NameCase> {};

TEST_P(HardLinkTest, AddsANameOrChangesNothing) {
  const NameCase& expected = GetParam();
  const bool targetExisted = fs::exists(Path(expected.to));
  EXPECT_EQ(platform::HardLink(Path(expected.from).c_str(), Path(expected.to).c_str()).kind(),
            expected.result);
  EXPECT_EQ(ReadFile(Path("OLD")), "old bytes");  // the source stays
  if (expected.result == Kind::kOk) {
    EXPECT_TRUE(fs::equivalent(Path(expected.from), Path(expected.to)));
  } else if (targetExisted) {
    EXPECT_EQ(ReadFile(Path(expected.to)), "taken bytes");
  } else {
    EXPECT_FALSE(fs::exists(Path(expected.to)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HardLinkTest,
    testing::Values(NameCase{"NewName", "OLD", "NEW", Kind::kOk},
                    NameCase{"TakenName", "OLD", "TAKEN", Kind::kExists},
                    NameCase{"MissingSource", "NONE", "NEW", Kind::kMissing},
                    NameCase{"MissingFolder", "OLD", "none/NEW", Kind::kFailed}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

class RenameNoReplaceTest : public NameTest, public testing::WithParamInterface<NameCase> {};

TEST_P(RenameNoReplaceTest, MovesOrChangesNothing) {
  const NameCase& expected = GetParam();
  const bool sourceExisted = fs::exists(Path(expected.from));
  const bool targetExisted = fs::exists(Path(expected.to));
  EXPECT_EQ(
      platform::RenameNoReplace(Path(expected.from).c_str(), Path(expected.to).c_str()).kind(),
      expected.result);
  if (expected.result == Kind::kOk) {
    EXPECT_FALSE(fs::exists(Path(expected.from)));
    EXPECT_EQ(ReadFile(Path(expected.to)), "old bytes");
    return;
  }
  if (sourceExisted) {
    EXPECT_EQ(ReadFile(Path(expected.from)), "old bytes");
  }
  if (targetExisted) {
    EXPECT_EQ(ReadFile(Path(expected.to)), "taken bytes");
  } else {
    EXPECT_FALSE(fs::exists(Path(expected.to)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenameNoReplaceTest,
    testing::Values(NameCase{"NewName", "OLD", "NEW", Kind::kOk},
                    NameCase{"TakenName", "OLD", "TAKEN", Kind::kExists},
                    NameCase{"MissingSource", "NONE", "NEW", Kind::kMissing},
                    NameCase{"MissingFolder", "OLD", "none/NEW", Kind::kFailed}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(NameTest, ReplaceFileMovesOverAnExistingName) {
  EXPECT_TRUE(platform::ReplaceFile(Path("OLD").c_str(), Path("TAKEN").c_str()).ok());
  EXPECT_FALSE(fs::exists(Path("OLD")));
  EXPECT_EQ(ReadFile(Path("TAKEN")), "old bytes");
  EXPECT_TRUE(platform::ReplaceFile(Path("TAKEN").c_str(), Path("FRESH").c_str()).ok());
  EXPECT_EQ(ReadFile(Path("FRESH")), "old bytes");
  EXPECT_FALSE(platform::ReplaceFile(Path("NONE").c_str(), Path("FRESH").c_str()).ok());
  EXPECT_EQ(ReadFile(Path("FRESH")), "old bytes");
}

TEST_F(NameTest, FolderFlushes) {
  platform::FolderFlusher flusher;
  EXPECT_TRUE(flusher.FlushFolderOf(Path("OLD").c_str()).ok());
#ifndef _WIN32
  EXPECT_FALSE(flusher.FlushFolderOf(Path("none/OLD").c_str()).ok());
#endif
  // After a folder that could not be opened, the next one is.
  EXPECT_TRUE(flusher.FlushFolderOf(Path("TAKEN").c_str()).ok());
  support::WorkingFolder inside(folder_.path());
  EXPECT_TRUE(flusher.FlushFolderOf("OLD").ok());  // a name without folder: the working one
}

#ifdef __linux__
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    static_cast<void>(entry);
    ++count;
  }
  return count;
}

// A run flushes the same folder twice per map: the folder is opened once for
// as many flushes as come in a row, and closed when the flusher goes.
TEST_F(NameTest, FlusherKeepsOneFolderOpenForItsLifetime) {
  fs::create_directory(folder_.path() / "OTHER");
  const std::size_t before = OpenDescriptors();
  {
    platform::FolderFlusher flusher;
    ASSERT_TRUE(flusher.FlushFolderOf(Path("OLD").c_str()).ok());
    ASSERT_TRUE(flusher.FlushFolderOf(Path("TAKEN").c_str()).ok());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    ASSERT_TRUE(flusher.FlushFolderOf(Path("OTHER/NEW").c_str()).ok());
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}
#endif

// ---- Screen, environment ---------------------------------------------------

TEST(EnvironmentTest, ReadsSetAndUnsetVariables) {
  support::ScopedEnvironment set("MAPUP4_TEST_VARIABLE", "some value");
  ASSERT_NE(platform::GetEnvironment("MAPUP4_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(platform::GetEnvironment("MAPUP4_TEST_VARIABLE"), "some value");
  support::ScopedEnvironment unset("MAPUP4_TEST_VARIABLE", nullptr);
  EXPECT_EQ(platform::GetEnvironment("MAPUP4_TEST_VARIABLE"), nullptr);
}

#ifndef _WIN32
class PosixScreenTest : public testing::Test {
 protected:
  PosixScreenTest() : screen_(folder_.path()) {}
  std::string ScreenFile() const { return folder_ / "mapup4-mda"; }
  ScratchFolder folder_;
  support::ScreenInFolder screen_;
};

TEST_F(PosixScreenTest, MadeOnlyWhenAskedAndPrivateAndKeptBetweenRuns) {
  EXPECT_EQ(platform::MapScreen(false), nullptr);
  EXPECT_FALSE(fs::exists(ScreenFile()));

  std::uint16_t* cells = platform::MapScreen(true);
  ASSERT_NE(cells, nullptr);
  struct stat info;
  ASSERT_EQ(stat(ScreenFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 4000);
  cells[0] = 0x0741;
  cells[1999] = 0x075a;

  const std::string bytes = ReadFile(ScreenFile());
  EXPECT_EQ(bytes.substr(0, 2), "\x41\x07");  // little-endian cells
  EXPECT_EQ(bytes.substr(3998, 2), "\x5a\x07");
  const std::uint16_t* again = platform::MapScreen(false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[0], 0x0741);
  EXPECT_EQ(again[1999], 0x075a);
}

TEST_F(PosixScreenTest, ShortFileIsGrown) {
  WriteFile(ScreenFile(), "\x41\x07");
  ASSERT_EQ(chmod(ScreenFile().c_str(), 0600), 0);
  const std::uint16_t* cells = platform::MapScreen(false);
  ASSERT_NE(cells, nullptr);
  EXPECT_EQ(cells[0], 0x0741);
  EXPECT_EQ(cells[1999], 0);
  EXPECT_EQ(fs::file_size(ScreenFile()), 4000u);
}

TEST_F(PosixScreenTest, LinksAndFoldersAreRefused) {
  const std::string elsewhere = folder_ / "elsewhere";
  WriteFile(elsewhere, std::string(4000, 'e'));
  fs::create_symlink(elsewhere, ScreenFile());
  EXPECT_EQ(platform::MapScreen(true), nullptr);
  EXPECT_EQ(ReadFile(elsewhere), std::string(4000, 'e'));
  fs::remove(ScreenFile());
  fs::create_directory(ScreenFile());
  EXPECT_EQ(platform::MapScreen(true), nullptr);
}

struct RefusedScreenCase {
  const char* name;
  void (*plant)(const std::string& screen, const std::string& notes);
  const char* reason;
};

class RefusedScreenFileTest : public PosixScreenTest,
                              public testing::WithParamInterface<RefusedScreenCase> {};

TEST_P(RefusedScreenFileTest, IsNeitherMappedNorReadAndSaysWhy) {
  const RefusedScreenCase& refused = GetParam();
  const std::string notes = folder_ / "notes";
  WriteFile(notes, "the user's own notes");
  ASSERT_EQ(chmod(notes.c_str(), 0600), 0);
  refused.plant(ScreenFile(), notes);
  if (HasFailure() || IsSkipped()) return;

  platform::ScreenProblem mapped{};
  EXPECT_EQ(platform::MapScreen(true, &mapped), nullptr);
  EXPECT_STREQ(mapped.path, ScreenFile().c_str());
  EXPECT_STREQ(mapped.reason, refused.reason);
  EXPECT_FALSE(mapped.missing);
  std::vector<std::uint16_t> cells(platform::kScreenCells);
  platform::ScreenProblem read{};
  EXPECT_FALSE(platform::ReadScreen(cells.data(), &read));
  EXPECT_STREQ(read.path, ScreenFile().c_str());
  EXPECT_STREQ(read.reason, refused.reason);
  EXPECT_FALSE(read.missing);
  EXPECT_EQ(ReadFile(notes), "the user's own notes");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedScreenFileTest,
    testing::Values(
        RefusedScreenCase{"SymbolicLink",
                          [](const std::string& screen, const std::string& notes) {
                            fs::create_symlink(notes, screen);
                          },
                          "a symbolic link"},
        RefusedScreenCase{"HardLink",
                          [](const std::string& screen, const std::string& notes) {
                            fs::create_hard_link(notes, screen);
                          },
                          "has more than one hard link"},
        // Opening a FIFO for reading would wait for a writer that never comes.
        RefusedScreenCase{"Fifo",
                          [](const std::string& screen, const std::string&) {
                            ASSERT_EQ(mkfifo(screen.c_str(), 0600), 0);
                          },
                          "not a regular file"},
        RefusedScreenCase{"AnotherUsersFile",
                          [](const std::string& screen, const std::string&) {
                            WriteFile(screen, std::string(4000, 'o'));
                            ASSERT_EQ(chmod(screen.c_str(), 0600), 0);
                            // Root may open it, but must not use it either.
                            if (geteuid() != 0) {
                              GTEST_SKIP() << "needs root to give a file to another user";
                            }
                            ASSERT_EQ(chown(screen.c_str(), 4321, 4321), 0);
                          },
                          "owned by another user"}),
    [](const testing::TestParamInfo<RefusedScreenCase>& info) {
      return std::string(info.param.name);
    });

TEST(PosixScreenPlaceTest, WithoutRuntimeFolderTheNameCarriesTheUser) {
  support::ScopedEnvironment unset("XDG_RUNTIME_DIR", nullptr);
  const std::string expected = "/tmp/mapup4-mda-" + std::to_string(geteuid());
  if (fs::exists(expected)) {
    EXPECT_NE(platform::MapScreen(false), nullptr);
    return;
  }
  EXPECT_NE(platform::MapScreen(true), nullptr);
  EXPECT_TRUE(fs::is_regular_file(expected));
  fs::remove(expected);
}

// A relative runtime folder names no fixed place, only one under wherever the
// run works (the maps folder): it counts as unset.
TEST(PosixScreenPlaceTest, RelativeRuntimeFolderIsIgnored) {
  ScratchFolder folder;
  support::WorkingFolder working(folder.path());
  folder.MakeFolder("run");
  for (const char* planted : {"mapup4-mda", "run/mapup4-mda"}) {
    support::WriteFile(folder / planted, std::string(platform::kScreenCells * 2, 'r'));
    ASSERT_EQ(chmod((folder / planted).c_str(), 0600), 0);
  }
  const std::string inTmp = "/tmp/mapup4-mda-" + std::to_string(geteuid());
  for (const char* runtime : {".", "./", "run", "run/"}) {
    support::ScopedEnvironment relative("XDG_RUNTIME_DIR", runtime);
    std::vector<std::uint16_t> cells(platform::kScreenCells);
    platform::ScreenProblem problem{};
    if (platform::ReadScreen(cells.data(), &problem)) {
      EXPECT_NE(cells[0], 0x7272) << runtime << ": the planted screen was read";
    } else {
      EXPECT_EQ(std::string(problem.path), inTmp) << runtime;
    }
  }
}
#endif

class ReadScreenTest : public testing::Test {
 protected:
  ReadScreenTest() : screen_(folder_.path()) {}
  std::string ScreenFile() const { return folder_ / "mapup4-mda"; }
  std::vector<std::uint16_t> cells_ = std::vector<std::uint16_t>(platform::kScreenCells, 0xffff);
  platform::ScreenProblem problem_{};
  ScratchFolder folder_;
  support::ScreenInFolder screen_;
};

TEST_F(ReadScreenTest, MissingFileIsSaidToBeMissingAndNotMade) {
  EXPECT_FALSE(platform::ReadScreen(cells_.data(), &problem_));
  EXPECT_TRUE(problem_.missing);
  EXPECT_EQ(fs::path(problem_.path).filename(), "mapup4-mda");
  EXPECT_FALSE(fs::exists(ScreenFile()));
}

TEST_F(ReadScreenTest, SeesWhatTheMappedScreenHolds) {
  std::uint16_t* mapped = platform::MapScreen(true);
  ASSERT_NE(mapped, nullptr);
  mapped[0] = 0x0741;
  mapped[platform::kScreenCells - 1] = 0x075a;
  ASSERT_TRUE(platform::ReadScreen(cells_.data(), &problem_));
  EXPECT_EQ(cells_[0], 0x0741);
  EXPECT_EQ(cells_[1], 0);
  EXPECT_EQ(cells_[platform::kScreenCells - 1], 0x075a);
}

// A file cut short, as by another program: what it lacks reads as zeros, and
// reading it changes nothing.
TEST_F(ReadScreenTest, ShortFileReadsAsZerosAndStaysShort) {
  for (const std::string& bytes : {std::string(), std::string("\x41\x07\x42\x07\x43", 5)}) {
    WriteFile(ScreenFile(), bytes);
#ifndef _WIN32
    ASSERT_EQ(chmod(ScreenFile().c_str(), 0600), 0);
#endif
    ASSERT_TRUE(platform::ReadScreen(cells_.data(), &problem_));
    std::vector<std::uint16_t> expected(platform::kScreenCells, 0);
    if (!bytes.empty()) {
      expected[0] = 0x0741;
      expected[1] = 0x0742;
      expected[2] = 0x0043;  // half a cell: its other byte lies past the end
    }
    EXPECT_EQ(cells_, expected) << bytes.size() << " bytes";
    EXPECT_EQ(ReadFile(ScreenFile()), bytes);
  }
}

TEST(ConsoleTest, WritesGoToStandardErrorAndBypassStandardOutput) {
  ScratchFolder folder;
  const std::string stdoutPath = folder / "stdout";
#ifdef _WIN32
  const std::string reset;  // a console that is not a terminal has no attributes
#else
  const std::string reset = "\x1b[0m";
#endif
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        std::printf("standard output");
        platform::ConsoleWrite("one\n", 4);
        platform::ConsoleWrite("\0two", 4);
        platform::ConsoleReset();
        std::exit(0);
      },
      testing::ExitedWithCode(0), support::Exactly(std::string("one\n\0two", 8) + reset));
  EXPECT_EQ(ReadFile(stdoutPath), "standard output");
}

#ifndef _WIN32
// A closed standard stream is given the null device before any file is
// opened, so the file never takes its number; a closed standard output then
// fails every flush.
TEST(StandardStreamsTest, ClosedOnesNeverLendTheirNumbers) {
  ScratchFolder folder;
  const std::string file = folder / "FILE";
  WriteFile(file, "bytes");
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        platform::OpenStandardStreams();
        FileHandle opened = platform::kNoFile;
        if (!platform::OpenForReading(file.c_str(), &opened).ok()) std::_Exit(2);
        struct stat output;
        if (fstat(STDOUT_FILENO, &output) != 0 || !S_ISCHR(output.st_mode)) std::_Exit(3);
        const Status flushed = platform::FlushStandardOutput();
        std::_Exit(opened > STDERR_FILENO && !flushed.ok() && flushed.systemCode() == EBADF ? 0
                                                                                             : 4);
      },
      testing::ExitedWithCode(0), "");
}

TEST(StandardStreamsTest, FlushOfAFullDeviceFails) {
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::_Exit(2);
        std::printf("line\n");
        const Status flushed = platform::FlushStandardOutput();
        std::_Exit(flushed.systemCode() == ENOSPC ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}
#endif

TEST(ExitTest, FlushesStandardOutputAndGivesTheCode) {
  ScratchFolder folder;
  const std::string stdoutPath = folder / "stdout";
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        std::printf("buffered");
        platform::Exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(ReadFile(stdoutPath), "buffered");
}

}  // namespace
