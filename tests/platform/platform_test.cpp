// The platform services, tested through platform.h only, so that the same
// tests run against every implementation. Tests of POSIX rules are marked.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/in_process.h"
#include "support/scratch.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

namespace fs = support::fs;
using support::ReadFile;
using support::ScratchFolder;
using support::WriteFile;

// ---- Reading and writing ---------------------------------------------------

using platform::FileHandle;
using platform::Status;
using Kind = platform::Status::Kind;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// A scratch folder held open as the pass holds a map's folder.
class HeldFolder : public testing::Test {
 protected:
  HeldFolder() {
    WriteFile(folder_.path() / "OLD", "old bytes");
    WriteFile(folder_.path() / "TAKEN", "taken bytes");
    EXPECT_TRUE(held_.Open((folder_ / "OLD").c_str()).ok());
  }
  std::string Path(const char* name) const { return folder_ / name; }
  ScratchFolder folder_;
  platform::Folder held_;
};

TEST_F(HeldFolder, WrittenBytesAreReadBackWhole) {
  FileHandle out = platform::kNoFile;
  ASSERT_TRUE(held_.CreateFile("NEW", platform::NewFileAccess::kPlain, &out).ok());
  ASSERT_NE(out, platform::kNoFile);
  const std::string bytes = Pattern(3 << 20);  // more than one transfer takes
  ASSERT_TRUE(platform::WriteFully(out, bytes.data(), bytes.size()).ok());
  ASSERT_TRUE(platform::WriteFully(out, "", 0).ok());
  ASSERT_TRUE(platform::FlushFile(out).ok());
  ASSERT_TRUE(platform::CloseFile(out).ok());
  EXPECT_EQ(ReadFile(Path("NEW")), bytes);

  FileHandle in = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading(Path("NEW").c_str(), &in).ok());
  ASSERT_NE(in, platform::kNoFile);
  platform::FileInfo described;
  ASSERT_TRUE(platform::DescribeFile(in, &described).ok());
  EXPECT_EQ(described.size, static_cast<std::int64_t>(bytes.size()));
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

TEST_F(HeldFolder, CreateRefusesATakenNameAndRemoveTakesOnlyWhatIsThere) {
  FileHandle file = platform::kNoFile;
  EXPECT_EQ(held_.CreateFile("TAKEN", platform::NewFileAccess::kPlain, &file).kind(),
            Kind::kExists);
  EXPECT_EQ(file, platform::kNoFile);
  EXPECT_EQ(ReadFile(Path("TAKEN")), "taken bytes");
  EXPECT_FALSE(held_.Remove("NONE").ok());
  EXPECT_TRUE(held_.Remove("TAKEN").ok());
  EXPECT_FALSE(fs::exists(Path("TAKEN")));
}

TEST(FolderTest, MissingFolderCannotBeHeld) {
  ScratchFolder folder;
  platform::Folder held;
  EXPECT_EQ(held.Open((folder / "none/LEVEL1.MAP").c_str()).kind(), Kind::kMissing);
  EXPECT_FALSE(held.isOpen());
}

TEST(FolderTest, PrefixIsTheFolderAsGiven) {
  ScratchFolder folder;
  fs::create_directory(folder.path() / "maps");
  support::WorkingFolder inside(folder.path());
  platform::Folder held;
  ASSERT_TRUE(held.Open("maps/LEVEL1.MAP").ok());
  EXPECT_EQ(held.prefix(), "maps/");
  ASSERT_TRUE(held.Open("LEVEL1.MAP").ok());  // the working folder
  EXPECT_EQ(held.prefix(), "");
}

TEST_F(HeldFolder, ListsRegularFilesOnly) {
  fs::create_directory(folder_.path() / "SUB");
  std::vector<std::string> names;
  ASSERT_TRUE(held_.ListFiles(&names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"OLD", "TAKEN"}));
}

TEST_F(HeldFolder, Flushes) {
  EXPECT_TRUE(held_.Flush().ok());
  FileHandle file = platform::kNoFile;
  ASSERT_TRUE(held_.CreateFile("NEW", platform::NewFileAccess::kPlain, &file).ok());
  EXPECT_TRUE(held_.Flush(file).ok());
  platform::CloseFile(file);
}

#ifndef _WIN32
// The folder is named once: a folder of the path renamed and replaced by a
// link meanwhile redirects no step to the folder that the link names.
TEST(PosixFolderTest, StepsStayInTheFolderThatWasOpened) {
  ScratchFolder folder;
  fs::create_directory(folder.path() / "maps");
  fs::create_directory(folder.path() / "victim");
  WriteFile(folder.path() / "maps" / "OLD", "old bytes");
  WriteFile(folder.path() / "victim" / "OLD", "victim's bytes");
  platform::Folder held;
  ASSERT_TRUE(held.Open((folder / "maps/OLD").c_str()).ok());
  fs::rename(folder.path() / "maps", folder.path() / "moved");
  fs::create_directory_symlink(folder.path() / "victim", folder.path() / "maps");

  EXPECT_TRUE(held.Link("OLD", "LINKED").ok());
  EXPECT_TRUE(held.Remove("OLD").ok());
  EXPECT_EQ(ReadFile(folder.path() / "victim" / "OLD"), "victim's bytes");
  EXPECT_FALSE(fs::exists(folder.path() / "victim" / "LINKED"));
  EXPECT_EQ(ReadFile(folder.path() / "moved" / "LINKED"), "old bytes");
}

// The bits of the file a new one follows are set whatever the creation mask
// takes away, from the open file, never from its name.
TEST(PosixFileTest, CreatedFileTakesTheBitsItIsGiven) {
  ScratchFolder folder;
  const mode_t mask = umask(022);
  for (const mode_t bits : {0640, 0444, 0755, 0600, 0666}) {
    const std::string near = folder / "LEVEL1.MAP";
    WriteFile(near, "old");
    ASSERT_EQ(chmod(near.c_str(), bits), 0);
    platform::Folder held;
    ASSERT_TRUE(held.Open(near.c_str()).ok());
    FileHandle in = platform::kNoFile;
    platform::FileInfo like;
    ASSERT_TRUE(held.OpenRegular("LEVEL1.MAP", &in, &like).ok());
    platform::CloseFile(in);
    EXPECT_EQ(like.permissions, bits);
    // The name holds another file now: the bits come from what was opened.
    ASSERT_EQ(chmod(near.c_str(), 0600), 0);
    FileHandle file = platform::kNoFile;
    platform::FileInfo made;
    ASSERT_TRUE(held.CreateFile("NEW", platform::NewFileAccess::kMakerAlone, &file, &made).ok());
    EXPECT_EQ(made.permissions, 0600u);
    ASSERT_TRUE(platform::GiveBits(file, like.permissions, &made).ok());
    EXPECT_EQ(made.permissions, bits) << std::oct << bits;
    platform::CloseFile(file);
    struct stat info;
    ASSERT_EQ(stat((folder / "NEW").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, bits) << std::oct << bits;
    fs::remove(folder / "NEW");
    fs::remove(near);
  }
  umask(mask);
}

TEST(PosixFileTest, CreatedFileWithoutNeighbourHasTheDefaultBits) {
  ScratchFolder folder;
  const mode_t mask = umask(022);
  platform::Folder held;
  ASSERT_TRUE(held.Open((folder / "NEW").c_str()).ok());
  FileHandle file = platform::kNoFile;
  const Status made = held.CreateFile("NEW", platform::NewFileAccess::kPlain, &file);
  umask(mask);
  ASSERT_TRUE(made.ok());
  platform::CloseFile(file);
  struct stat info;
  ASSERT_EQ(stat((folder / "NEW").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A FIFO or a symbolic link under a map's name is refused at once instead of
// waited for or followed; the file opened is described by its open handle.
TEST(PosixFileTest, OpenRegularRefusesWhatIsNotOne) {
  ScratchFolder folder;
  ASSERT_EQ(mkfifo((folder / "FIFO.MAP").c_str(), 0600), 0);
  const std::string real = folder / "REAL.MAP";
  WriteFile(real, "12345");
  ASSERT_EQ(symlink(real.c_str(), (folder / "LINK.MAP").c_str()), 0);
  fs::create_directory(folder.path() / "SUB.MAP");
  platform::Folder held;
  ASSERT_TRUE(held.Open(real.c_str()).ok());
  for (const char* name : {"FIFO.MAP", "LINK.MAP", "SUB.MAP"}) {
    FileHandle file = platform::kNoFile;
    platform::FileInfo info;
    EXPECT_EQ(held.OpenRegular(name, &file, &info).kind(), Status::Kind::kNotRegular) << name;
    EXPECT_EQ(file, platform::kNoFile);
  }
  FileHandle file = platform::kNoFile;
  platform::FileInfo info;
  EXPECT_EQ(held.OpenRegular("NONE.MAP", &file, &info).kind(), Status::Kind::kMissing);
  ASSERT_TRUE(held.OpenRegular("REAL.MAP", &file, &info).ok());
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.links, 1u);
  bool same = false;
  ASSERT_TRUE(held.NamesFile("REAL.MAP", info, &same).ok());
  EXPECT_TRUE(same);
  // A link to the file is not the file.
  ASSERT_TRUE(held.NamesFile("LINK.MAP", info, &same).ok());
  EXPECT_FALSE(same);
  EXPECT_EQ(held.NamesFile("NONE.MAP", info, &same).kind(), Status::Kind::kMissing);
  char buffer[3];
  ASSERT_TRUE(platform::ReadFullyAt(file, 2, buffer, 3).ok());
  EXPECT_EQ(std::string(buffer, 3), "345");
  EXPECT_FALSE(platform::ReadFullyAt(file, 3, buffer, 3).ok());
  platform::CloseFile(file);
}

// What the identity of an open file takes in: a write in place, a cut, a
// change of bits all show.
TEST(PosixFileTest, ChangesInPlaceShowInTheDescription) {
  ScratchFolder folder;
  const std::string map = folder / "LEVEL1.MAP";
  const struct {
    const char* name;
    void (*change)(const std::string& path);
  } kChanges[] = {
      {"write", [](const std::string& path) { WriteFile(path, "OTHER"); }},
      {"truncate", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 2), 0); }},
      {"chmod", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0600), 0); }},
  };
  for (const auto& change : kChanges) {
    WriteFile(map, "12345");
    ASSERT_EQ(chmod(map.c_str(), 0644), 0);
    platform::Folder held;
    ASSERT_TRUE(held.Open(map.c_str()).ok());
    FileHandle file = platform::kNoFile;
    platform::FileInfo then;
    ASSERT_TRUE(held.OpenRegular("LEVEL1.MAP", &file, &then).ok());
    platform::FileInfo now;
    ASSERT_TRUE(platform::DescribeFile(file, &now).ok());
    EXPECT_TRUE(platform::SameFileUnchanged(then, now)) << change.name;
    // Time stamps are as fine as the file system's clock: let it move on.
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    change.change(map);
    ASSERT_TRUE(platform::DescribeFile(file, &now).ok());
    EXPECT_FALSE(platform::SameFileUnchanged(then, now)) << change.name;
    platform::CloseFile(file);
  }
}

// A search-only folder: files are named in it, and flushed through a file
// of the same file system, though the folder can be neither read nor listed.
TEST(PosixFolderTest, SearchOnlyFolderIsHeldAndFlushedThroughAFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  ScratchFolder folder;
  fs::create_directory(folder.path() / "maps");
  WriteFile(folder.path() / "maps" / "OLD", "old bytes");
  ASSERT_EQ(chmod((folder / "maps").c_str(), 0300), 0);
  platform::Folder held;
  ASSERT_TRUE(held.Open((folder / "maps/OLD").c_str()).ok());
  std::vector<std::string> names;
  EXPECT_EQ(held.ListFiles(&names).kind(), Kind::kNotSupported);
  FileHandle file = platform::kNoFile;
  platform::FileInfo info;
  ASSERT_TRUE(held.OpenRegular("OLD", &file, &info).ok());
  EXPECT_TRUE(held.Link("OLD", "LINKED").ok());
  EXPECT_TRUE(held.Flush(file).ok());
  EXPECT_FALSE(held.Flush().ok());  // nothing to flush it through
  platform::CloseFile(file);
  ASSERT_EQ(chmod((folder / "maps").c_str(), 0700), 0);
}

// The lock that tells a map or a temporary file is in work: a second
// holder is told it is busy, and gets it once the first lets go.
TEST(PosixLockTest, SecondHolderIsToldBusyUntilTheFirstLetsGo) {
  ScratchFolder folder;
  WriteFile(folder / "LEVEL1.MAP", "map");
  FileHandle first = platform::kNoFile;
  FileHandle second = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading((folder / "LEVEL1.MAP").c_str(), &first).ok());
  ASSERT_TRUE(platform::OpenForReading((folder / "LEVEL1.MAP").c_str(), &second).ok());
  ASSERT_TRUE(platform::LockFile(first).ok());
  EXPECT_EQ(platform::LockFile(second).kind(), Kind::kBusy);
  platform::CloseFile(first);
  EXPECT_TRUE(platform::LockFile(second).ok());
  platform::CloseFile(second);
}

// A held folder opens a name to remove it only where it holds a regular
// file reached without a link, and removes it only while the name still
// holds the file opened.
TEST(PosixFolderTest, OpenToRemoveTakesOnlyRegularFilesAndRemovesOnlyTheFileOpened) {
  ScratchFolder folder;
  WriteFile(folder / "DEAD", "x");
  WriteFile(folder / "MOVED", "x");
  ASSERT_EQ(symlink("DEAD", (folder / "LINK").c_str()), 0);
  ASSERT_EQ(mkfifo((folder / "FIFO").c_str(), 0600), 0);
  platform::Folder held;
  ASSERT_TRUE(held.Open((folder / "DEAD").c_str()).ok());
  FileHandle file = platform::kNoFile;
  const struct {
    const char* name;
    Kind kind;
  } kRefused[] = {{"LINK", Kind::kNotRegular}, {"FIFO", Kind::kNotRegular},
                  {"NONE", Kind::kMissing}};
  for (const auto& refused : kRefused) {
    EXPECT_EQ(held.OpenToRemove(refused.name, &file).kind(), refused.kind) << refused.name;
  }

  ASSERT_TRUE(held.OpenToRemove("MOVED", &file).ok());
  WriteFile(folder / "OTHER", "y");
  ASSERT_EQ(rename((folder / "OTHER").c_str(), (folder / "MOVED").c_str()), 0);
  EXPECT_EQ(held.RemoveOpened("MOVED", file).kind(), Kind::kBusy);
  platform::CloseFile(file);
  EXPECT_EQ(ReadFile(folder / "MOVED"), "y");

  ASSERT_TRUE(held.OpenToRemove("DEAD", &file).ok());
  EXPECT_TRUE(held.RemoveOpened("DEAD", file).ok());
  platform::CloseFile(file);
  EXPECT_FALSE(fs::exists(folder / "DEAD"));
  EXPECT_TRUE(fs::is_symlink(folder / "LINK"));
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
  platform::Folder held;
  ASSERT_TRUE(held.Open(name.c_str()).ok());
  EXPECT_EQ(held.Link("odd\\name.MAP", "odd\\name.MA3").kind(), Kind::kOk);
  EXPECT_EQ(ReadFile(folder / "odd\\name.MA3"), "abc");
  EXPECT_FALSE(fs::exists(folder.path() / "odd" / "name.MA3"));
}

// Each failure carries the system's own code for it, for the report to name.
struct SystemCodeCase {
  const char* name;
  Status (*call)(const platform::Folder& folder);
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
  platform::Folder held;
  ASSERT_TRUE(held.Open((folder / "OLD").c_str()).ok());
  const Status status = c.call(held);
  EXPECT_EQ(status.kind(), c.kind);
  EXPECT_EQ(status.systemCode(), static_cast<std::uint32_t>(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PosixSystemCodeTest,
    testing::Values(
        SystemCodeCase{"OpenMissing",
                       [](const platform::Folder&) {
                         FileHandle file = platform::kNoFile;
                         return platform::OpenForReading("/nonexistent/NONE", &file);
                       },
                       Kind::kFailed, ENOENT},
        SystemCodeCase{"OpenTooLong",
                       [](const platform::Folder&) {
                         FileHandle file = platform::kNoFile;
                         return platform::OpenForReading(
                             std::string(platform::kMaxPath, 'A').c_str(), &file);
                       },
                       Kind::kFailed, ENAMETOOLONG},
        SystemCodeCase{"CreateTooLong",
                       [](const platform::Folder& folder) {
                         FileHandle file = platform::kNoFile;
                         return folder.CreateFile(std::string(300, 'A').c_str(),
                                                          platform::NewFileAccess::kPlain, &file);
                       },
                       Kind::kFailed, ENAMETOOLONG},
        SystemCodeCase{"RemoveMissing",
                       [](const platform::Folder& folder) { return folder.Remove("NONE"); },
                       Kind::kFailed, ENOENT},
        SystemCodeCase{"LinkToTakenName",
                       [](const platform::Folder& folder) { return folder.Link("OLD", "TAKEN"); },
                       Kind::kExists, EEXIST},
        SystemCodeCase{"LinkMissing",
                       [](const platform::Folder& folder) { return folder.Link("NONE", "NEW"); },
                       Kind::kMissing, ENOENT},
        SystemCodeCase{"RenameToTakenName",
                       [](const platform::Folder& folder) {
                         return folder.RenameNoReplace("OLD", "TAKEN");
                       },
                       Kind::kExists, EEXIST},
        SystemCodeCase{"ReplaceMissing",
                       [](const platform::Folder& folder) { return folder.Replace("NONE", "OLD"); },
                       Kind::kFailed, ENOENT},
        SystemCodeCase{"ExchangeMissing",
                       [](const platform::Folder& folder) { return folder.Exchange("NONE", "OLD"); },
                       Kind::kMissing, ENOENT}),
    support::CaseName());
#endif

// ---- Names -----------------------------------------------------------------

struct NameCase {
  const char* name;
  const char* from;
  const char* to;
  Kind result;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

// A new name, a name taken, a source missing: for a link and a move alike.
const NameCase kNameCases[] = {
    {"NewName", "OLD", "NEW", Kind::kOk},
    {"TakenName", "OLD", "TAKEN", Kind::kExists},
    {"MissingSource", "NONE", "NEW", Kind::kMissing},
};

class HardLinkTest : public HeldFolder, public testing::WithParamInterface<NameCase> {};

TEST_P(HardLinkTest, AddsANameOrChangesNothing) {
  const NameCase& expected = GetParam();
  const bool targetExisted = fs::exists(Path(expected.to));
  EXPECT_EQ(held_.Link(expected.from, expected.to).kind(), expected.result);
  EXPECT_EQ(ReadFile(Path("OLD")), "old bytes");  // the source stays
  if (expected.result == Kind::kOk) {
    EXPECT_TRUE(fs::equivalent(Path(expected.from), Path(expected.to)));
  } else if (targetExisted) {
    EXPECT_EQ(ReadFile(Path(expected.to)), "taken bytes");
  } else {
    EXPECT_FALSE(fs::exists(Path(expected.to)));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HardLinkTest, testing::ValuesIn(kNameCases), support::CaseName());

class RenameNoReplaceTest : public HeldFolder, public testing::WithParamInterface<NameCase> {};

TEST_P(RenameNoReplaceTest, MovesOrChangesNothing) {
  const NameCase& expected = GetParam();
  const bool sourceExisted = fs::exists(Path(expected.from));
  const bool targetExisted = fs::exists(Path(expected.to));
  EXPECT_EQ(held_.RenameNoReplace(expected.from, expected.to).kind(), expected.result);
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

INSTANTIATE_TEST_SUITE_P(Table, RenameNoReplaceTest, testing::ValuesIn(kNameCases), support::CaseName());

TEST_F(HeldFolder, ReplaceMovesOverAnExistingName) {
  EXPECT_TRUE(held_.Replace("OLD", "TAKEN").ok());
  EXPECT_FALSE(fs::exists(Path("OLD")));
  EXPECT_EQ(ReadFile(Path("TAKEN")), "old bytes");
  EXPECT_TRUE(held_.Replace("TAKEN", "FRESH").ok());
  EXPECT_EQ(ReadFile(Path("FRESH")), "old bytes");
  EXPECT_FALSE(held_.Replace("NONE", "FRESH").ok());
  EXPECT_EQ(ReadFile(Path("FRESH")), "old bytes");
}

// Two names swap what they hold in one step where the system can; where it
// cannot, nothing changes.
TEST_F(HeldFolder, ExchangeSwapsTwoNamesOrChangesNothing) {
  const Status swapped = held_.Exchange("OLD", "TAKEN");
  if (swapped.kind() == Kind::kNotSupported) {
    EXPECT_EQ(ReadFile(Path("OLD")), "old bytes");
    EXPECT_EQ(ReadFile(Path("TAKEN")), "taken bytes");
    return;
  }
  ASSERT_TRUE(swapped.ok());
  EXPECT_EQ(ReadFile(Path("OLD")), "taken bytes");
  EXPECT_EQ(ReadFile(Path("TAKEN")), "old bytes");
  EXPECT_EQ(held_.Exchange("OLD", "NONE").kind(), Kind::kMissing);
  EXPECT_EQ(ReadFile(Path("OLD")), "taken bytes");
}

#ifdef __linux__
// ext4, xfs, btrfs and tmpfs exchange: the test folders live on one of them.
TEST_F(HeldFolder, LinuxExchangesNames) {
  EXPECT_TRUE(held_.Exchange("OLD", "TAKEN").ok());
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    static_cast<void>(entry);
    ++count;
  }
  return count;
}

// A held folder keeps one descriptor for its lifetime, and closes it when it
// goes or holds another folder.
TEST(FolderTest, KeepsOneDescriptorForItsLifetime) {
  ScratchFolder folder;
  fs::create_directory(folder.path() / "OTHER");
  const std::size_t before = OpenDescriptors();
  {
    platform::Folder held;
    ASSERT_TRUE(held.Open((folder / "OLD").c_str()).ok());
    EXPECT_TRUE(held.Flush().ok());
    EXPECT_TRUE(held.Flush().ok());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    ASSERT_TRUE(held.Open((folder / "OTHER/NEW").c_str()).ok());
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}
#endif

// A reason stands inside the line "mapup4: FILE: REASON": whatever the code,
// known to the system or not, it says something and closes with neither a
// full stop nor a line end, as the system's own messages may (Windows).
TEST(SystemErrorTest, EveryReasonFitsInsideALine) {
  for (const std::uint32_t code : {2u, 5u, 13u, 28u, 39u, 112u, 0x7FFFu, 0xFFFFFFF0u}) {
    const std::string reason = platform::DescribeSystemError(code);
    ASSERT_FALSE(reason.empty()) << code;
    for (const char end : {'.', ' ', '\n', '\r'}) {
      EXPECT_NE(reason.back(), end) << code << ": " << reason;
    }
  }
}

// ---- Environment, console, process ------------------------------------------------

TEST(EnvironmentTest, ReadsSetAndUnsetVariables) {
  support::ScopedEnvironment set("MAPUP4_TEST_VARIABLE", "some value");
  ASSERT_NE(platform::GetEnvironment("MAPUP4_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(platform::GetEnvironment("MAPUP4_TEST_VARIABLE"), "some value");
  support::ScopedEnvironment unset("MAPUP4_TEST_VARIABLE", nullptr);
  EXPECT_EQ(platform::GetEnvironment("MAPUP4_TEST_VARIABLE"), nullptr);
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
