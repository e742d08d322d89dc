// The platform layer on Windows, against the real file system: the ways
// Windows names and attributes differ.
#include <gtest/gtest.h>

#include "windows/windows_api.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "windows/windows_support.h"

namespace windows_test {
namespace {

using platform::Status;

// A held folder of the scratch folder (or of `relative` below it).
class Held {
 public:
  // Folder::Open is given the path of a file and holds the folder that contains it, so a last part
  // "X" is added; no file of that name has to exist. The outcome is kept in opened_ instead of
  // being checked here, because a constructor cannot use ASSERT macros.
  explicit Held(const ScratchFolder& folder, const std::string& relative = "") {
    const std::string path =
        Utf8(relative.empty() ? folder.path().wstring() : PathIn(folder, relative)) + "\\X";
    opened_ = folder_.Open(path.c_str());
  }
  const platform::Folder& operator*() const { return folder_; }
  const platform::Folder* operator->() const { return &folder_; }
  const Status& opened() const { return opened_; }

 private:
  // The hold lasts as long as this member. Locals go in reverse order, so a Held declared after
  // its ScratchFolder lets go of the folder before the ScratchFolder is destroyed.
  platform::Folder folder_;
  Status opened_;
};

Status::Kind WriteFileIn(const platform::Folder& folder, const char* name, const char* text) {
  platform::FileHandle file = platform::kNoFile;
  const Status created = folder.CreateFile(name, platform::NewFileAccess::kPlain, &file);
  if (!created.ok()) return created.kind();
  EXPECT_TRUE(platform::WriteFully(file, text, std::strlen(text)).ok());
  EXPECT_TRUE(platform::CloseFile(file).ok());
  return Status::Kind::kOk;
}

// Long folders: every call takes a path past the classic limit.
TEST(Folder, TakesPathsBeyondTheClassicLimit) {
  ScratchFolder folder;
  std::string relative;
  // Each name has 150 characters, within the 255 that Windows allows for one name. Three of them
  // with two separators make 452, past MAX_PATH (260) even before the scratch folder's own path is
  // added. Parents are made before children, one level per turn.
  for (int i = 0; i < 3; ++i) {
    relative += (relative.empty() ? "" : "\\") + std::string(150, static_cast<char>('a' + i));
    MakeFolderIn(folder, relative);
  }
  PutIn(folder, relative + "\\LEVEL1.MAP", BytesOf("old"));
  ASSERT_GT(Utf8(PathIn(folder, relative)).size(), 450u);
  {
    // The inner block ends the hold before the tree is removed below; a folder that is still held
    // cannot be deleted.
    const Held held(folder, relative);
    ASSERT_TRUE(held.opened().ok());
    ASSERT_EQ(Status::Kind::kOk, WriteFileIn(*held, "NEW.TMP", "new"));
    // The backup is made as a second name of the old file. Replace then moves NEW.TMP onto
    // LEVEL1.MAP, so that name leads to the new bytes while LEVEL1.MA3 still leads to the old
    // ones.
    EXPECT_EQ(Status::Kind::kOk, held->Link("LEVEL1.MAP", "LEVEL1.MA3").kind());
    EXPECT_TRUE(held->Replace("NEW.TMP", "LEVEL1.MAP", "LEVEL1.MA3").ok());
    EXPECT_EQ((std::vector<std::string>{"LEVEL1.MA3", "LEVEL1.MAP"}), FilesIn(folder, relative));
    EXPECT_EQ(BytesOf("new"), ReadIn(folder, relative + "\\LEVEL1.MAP"));
    EXPECT_EQ(BytesOf("old"), ReadIn(folder, relative + "\\LEVEL1.MA3"));
    EXPECT_TRUE(held->Remove("LEVEL1.MA3").ok());
    std::vector<std::string> names;
    EXPECT_TRUE(held->ListFiles(&names).ok());
    EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP"}), names);
  }
  // Only the first component is named: the two deeper folders and the map go with it.
  RemoveTreeIn(folder, std::string(150, 'a'));
}

// While it is held, the folder stays where it is: neither renamed nor
// removed, so that no step can land in another folder put in its place.
TEST(Folder, CannotBeRenamedOrRemovedWhileHeld) {
  ScratchFolder folder;
  folder.MakeFolder("GAME");
  folder.Put("GAME\\LEVEL1.MAP", BytesOf("old"));
  const std::wstring game = PathIn(folder, "GAME");
  const std::wstring moved = PathIn(folder, "MOVED");
  {
    const Held held(folder, "GAME");
    ASSERT_TRUE(held.opened().ok());
    EXPECT_FALSE(MoveFileW(game.c_str(), moved.c_str()));
    // The map has to go first. RemoveDirectoryW refuses a folder that still has files in it, so
    // without this step the next check would pass even if the hold did nothing.
    EXPECT_TRUE(DeleteFileW(PathIn(folder, "GAME\\LEVEL1.MAP").c_str()));
    EXPECT_FALSE(RemoveDirectoryW(game.c_str()));
    // Holding the folder does not stop work inside it: the name just freed can be created again
    // through the held folder.
    EXPECT_EQ(Status::Kind::kOk, WriteFileIn(*held, "LEVEL1.MAP", "in place"));
    // The prefix ends with the folder's name and a separator, ready for a file name to be
    // appended; "GAME\" is 5 characters.
    EXPECT_EQ("GAME\\", held->prefix().substr(held->prefix().size() - 5));
  }
  EXPECT_EQ(BytesOf("in place"), ReadIn(folder, "GAME\\LEVEL1.MAP"));
  // The same move works once the hold has ended, which shows that the refusal above came from the
  // hold and not from the paths.
  EXPECT_TRUE(MoveFileW(game.c_str(), moved.c_str()));
}

TEST(Folder, ListsRegularFilesOnly) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("m"));
  folder.Put("LEVEL1.MAP.1a2b3c4d.tmp", BytesOf("t"));
  // The folder has a map's extension, so a listing that went by name alone would wrongly include
  // it.
  folder.MakeFolder("SUB.MAP");
  const Held held(folder);
  std::vector<std::string> names;
  ASSERT_TRUE(held->ListFiles(&names).ok());
  // The test does not rely on the order in which ListFiles reports names. After sorting, the
  // shorter name comes first because it is the beginning of the longer one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP", "LEVEL1.MAP.1a2b3c4d.tmp"}), names);
  // Exchange reports kNotSupported here, so callers on Windows cannot count on swapping two names
  // in one step.
  EXPECT_EQ(Status::Kind::kNotSupported, held->Exchange("LEVEL1.MAP", "SUB.MAP").kind());
}

// A holder's sharing against the map's open: a program that does not share
// deletion refuses it; one that does would still stop the final move, since
// Windows moves no name over an open file. Both give kBusy, and nothing is
// held afterwards.
struct HolderCase {
  // Also the last part of the test's name, so it must be unique within the suite and made of
  // letters, digits or underscores.
  const char* label;
  DWORD access;
  DWORD sharing;
};

// GoogleTest finds this overload through the argument's namespace and prints the label in failure
// messages; without it, the struct would be shown as raw bytes.
void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.label; }

class OpenRegularHeld : public ::testing::TestWithParam<HolderCase> {};

TEST_P(OpenRegularHeld, IsBusyWhileAnotherProgramHoldsTheMap) {
  const HolderCase& c = GetParam();
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  const Held held(folder);
  const HANDLE other = CreateFileW(PathIn(folder, "LEVEL1.MAP").c_str(), c.access, c.sharing,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  platform::FileHandle file = platform::kNoFile;
  platform::FileInfo info;
  const Status opened = held->OpenRegular("LEVEL1.MAP", &file, &info);
  // The other program's handle is closed before the checks, since the second OpenRegular below can
  // succeed only once it is gone.
  CloseHandle(other);
  EXPECT_EQ(Status::Kind::kBusy, opened.kind());
  EXPECT_EQ(platform::kNoFile, file);
  // With the holder gone the same call succeeds, so the refused attempt left nothing behind that
  // blocks the map.
  ASSERT_TRUE(held->OpenRegular("LEVEL1.MAP", &file, &info).ok());
  EXPECT_TRUE(platform::CloseFile(file).ok());
}

// The first two cases leave out FILE_SHARE_DELETE and the last three grant it, so both halves of
// the rule above are covered. The last one holds the map for writing instead of reading.
INSTANTIATE_TEST_SUITE_P(
    Windows, OpenRegularHeld,
    ::testing::Values(
        HolderCase{"ReadSharingNothing", GENERIC_READ, 0},
        HolderCase{"ReadSharingReadWrite", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE},
        HolderCase{"ReadSharingReadDelete", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE},
        HolderCase{"ReadSharingAll", GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        HolderCase{"WriteSharingAll", GENERIC_WRITE,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE}),
    [](const ::testing::TestParamInfo<HolderCase>& info) { return info.param.label; });

// Once the map is open, programs that would stop the move cannot open it,
// readers can; the replacement's own steps go on.
TEST(OpenRegular, KeepsHoldersThatForbidDeletionOutAndLetsReadersIn) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  const std::wstring map = PathIn(folder, "LEVEL1.MAP");
  const Held held(folder);
  platform::FileHandle file = platform::kNoFile;
  platform::FileInfo info;
  ASSERT_TRUE(held->OpenRegular("LEVEL1.MAP", &file, &info).ok());
  EXPECT_EQ(3, info.size);
  // Windows compares the sharing offered by a new open with the access already granted to others.
  // This one offers reading and writing but not deletion, and is refused because of the handle
  // that OpenRegular holds.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileW(map.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  char old[3];
  EXPECT_TRUE(platform::ReadFully(file, old, 3).ok());
  platform::FileHandle reader = platform::kNoFile;
  // OpenForReading gets in beside the open map where the plain open above did not, so readers that
  // use the platform layer do not disturb a replacement.
  EXPECT_TRUE(platform::OpenForReading(Utf8(map).c_str(), &reader).ok());
  EXPECT_TRUE(platform::CloseFile(reader).ok());
  // Making and removing a backup name must work while the map itself is still open, because a
  // replacement does this with the map's handle in hand.
  EXPECT_EQ(Status::Kind::kOk, held->Link("LEVEL1.MAP", "LEVEL1.MA3").kind());
  EXPECT_TRUE(held->Remove("LEVEL1.MA3").ok());
  EXPECT_TRUE(platform::CloseFile(file).ok());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP"}), FilesIn(folder));
}

// The lock of a file in work: one holder at a time, readers never meet it,
// a second run's open takes it once the first lets go, and a file opened to
// be removed is asked for it too, opens while it is held, and goes through
// the handle that examined it.
TEST(LockFile, HoldsOutOtherLocksAndTheSweepButNotReaders) {
  ScratchFolder folder;
  folder.Put("L.MAP.1a2b3c4d.tmp", BytesOf("new"));
  const Held held(folder);
  platform::FileHandle work = platform::kNoFile;
  platform::FileInfo info;
  ASSERT_TRUE(held->OpenRegular("L.MAP.1a2b3c4d.tmp", &work, &info).ok());
  ASSERT_TRUE(platform::LockFile(work).ok());

  platform::FileHandle sweep = platform::kNoFile;
  ASSERT_TRUE(held->OpenToRemove("L.MAP.1a2b3c4d.tmp", &sweep).ok());
  EXPECT_EQ(Status::Kind::kBusy, platform::LockFile(sweep).kind());
  EXPECT_TRUE(platform::CloseFile(sweep).ok());
  platform::FileHandle second = platform::kNoFile;
  ASSERT_TRUE(held->OpenRegular("L.MAP.1a2b3c4d.tmp", &second, &info).ok());
  char bytes[3];
  EXPECT_TRUE(platform::ReadFully(second, bytes, 3).ok());
  EXPECT_EQ(BytesOf("new"), Bytes(bytes, bytes + 3));
  EXPECT_EQ(Status::Kind::kBusy, platform::LockFile(second).kind());
  EXPECT_TRUE(platform::CloseFile(work).ok());

  EXPECT_TRUE(platform::LockFile(second).ok());
  EXPECT_TRUE(platform::CloseFile(second).ok());
  ASSERT_TRUE(held->OpenToRemove("L.MAP.1a2b3c4d.tmp", &sweep).ok());
  EXPECT_TRUE(platform::LockFile(sweep).ok());
  EXPECT_TRUE(held->RemoveOpened("L.MAP.1a2b3c4d.tmp", sweep).ok());
  EXPECT_TRUE(platform::CloseFile(sweep).ok());
  EXPECT_TRUE(folder.Files().empty());
  EXPECT_EQ(Status::Kind::kMissing, held->OpenToRemove("L.MAP.1a2b3c4d.tmp", &sweep).kind());
  folder.MakeFolder("D.tmp");
  EXPECT_EQ(Status::Kind::kNotRegular, held->OpenToRemove("D.tmp", &sweep).kind());
}

// How the lock of `name` goes for another run, which a thread of its own
// stands for here: the mark of a file in work is owned by a thread, and
// taken again by the same one at will.
Status::Kind LockInAnotherRun(const platform::Folder& folder, const char* name) {
  Status::Kind kind = Status::Kind::kFailed;
  std::thread other([&] {
    platform::FileHandle file = platform::kNoFile;
    platform::FileInfo info;
    const Status opened = folder.OpenRegular(name, &file, &info);
    kind = opened.ok() ? platform::LockFile(file).kind() : opened.kind();
    if (opened.ok()) platform::CloseFile(file);
  });
  other.join();
  return kind;
}

struct ClosedCase {
  const char* label;
  bool markKept;  // a KeptMark took the mark over before the close
};

class ClosedInWork : public ::testing::TestWithParam<ClosedCase> {};

// A file closed lets go of its lock and its mark at once, so that a run
// at its end holds nothing that keeps later runs waiting; a mark taken over
// stays, keeping other runs off the file closed (the map before its final
// move), until it is let go of.
TEST_P(ClosedInWork, KeepsOtherRunsOffOnlyWhileItsMarkIsKept) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  const Held held(folder);
  platform::FileHandle file = platform::kNoFile;
  platform::FileInfo info;
  ASSERT_TRUE(held->OpenRegular("LEVEL1.MAP", &file, &info).ok());
  ASSERT_TRUE(platform::LockFile(file).ok());
  EXPECT_EQ(Status::Kind::kBusy, LockInAnotherRun(*held, "LEVEL1.MAP"));
  platform::KeptMark mark;
  if (GetParam().markKept) mark.TakeFrom(file);
  EXPECT_EQ(GetParam().markKept, mark.held());
  EXPECT_TRUE(platform::CloseFile(file).ok());
  EXPECT_EQ(GetParam().markKept ? Status::Kind::kBusy : Status::Kind::kOk,
            LockInAnotherRun(*held, "LEVEL1.MAP"));
  mark.LetGo();
  EXPECT_FALSE(mark.held());
  EXPECT_EQ(Status::Kind::kOk, LockInAnotherRun(*held, "LEVEL1.MAP"));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ClosedInWork,
    ::testing::Values(ClosedCase{"ClosedAlone", false}, ClosedCase{"MarkKept", true}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return info.param.label; });

// The identity of a file includes its size, last-write and change times: a
// program that writes the map in place changes it.
TEST(DescribeFile, TellsAFileWrittenInPlace) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  const Held held(folder);
  platform::FileInfo then;
  ASSERT_TRUE(held->Describe("LEVEL1.MAP", &then).ok());
  // A change time left at zero would add nothing to the comparison, so the test first makes sure
  // it is filled in.
  EXPECT_NE(0, then.changed.seconds);
  platform::FileInfo again;
  // Two descriptions with no write between them must compare equal; otherwise an untouched map
  // would look changed.
  ASSERT_TRUE(held->Describe("LEVEL1.MAP", &again).ok());
  EXPECT_TRUE(platform::SameFileUnchanged(then, again));

  Sleep(20);  // past the file system's time step
  // OPEN_EXISTING keeps the file and its contents, and "OLD" is as long as "old". The size stays
  // 3, so the times have to give the write away.
  const HANDLE other = CreateFileW(PathIn(folder, "LEVEL1.MAP").c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, other);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(other, "OLD", 3, &put, nullptr));
  // Closed before the next Describe, because Windows may not bring the last-write time fully up to
  // date until the writing handle is closed.
  CloseHandle(other);
  platform::FileInfo now;
  ASSERT_TRUE(held->Describe("LEVEL1.MAP", &now).ok());
  EXPECT_EQ(then.size, now.size);
  EXPECT_FALSE(platform::SameFileUnchanged(then, now));
  bool same = false;
  // NamesFile asks whether the name still leads to the same file, not whether its contents were
  // left alone. It therefore says true where SameFileUnchanged says false.
  ASSERT_TRUE(held->NamesFile("LEVEL1.MAP", then, &same).ok());
  EXPECT_TRUE(same);  // the same file, changed
}

TEST(GetEnvironment, GivesValuesOutsideTheCodePageInUtf8) {
  // Cyrillic and Chinese characters together do not fit a Western code page, so a value read
  // through the narrow Windows calls would lose some of them there.
  const std::string value = u8"C:\\\u0412\u0440\u0435\u043C\u044F \u5730\u56F3";
  ASSERT_TRUE(SetEnvironmentVariableW(L"MAPUP4_TEST_VALUE", Wide(value).c_str()));
  const char* got = platform::GetEnvironment("MAPUP4_TEST_VALUE");
  // The variable is removed before the checks, so a failed ASSERT leaves nothing set for later
  // tests. The text behind got must therefore outlive the variable.
  SetEnvironmentVariableW(L"MAPUP4_TEST_VALUE", nullptr);
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(value, got);
  // An unset variable gives a null pointer, not an empty string.
  EXPECT_EQ(nullptr, platform::GetEnvironment("MAPUP4_TEST_VALUE"));
}

enum class Name { kAbsent, kPresent };

struct LinkCase {
  const char* label;
  // Whether the link's source, LEVEL1.MAP, is there beforehand.
  Name existing;
  // Whether the wanted new name is already taken, by a file spelled LEVEL1.MA3.
  Name added;
  Status::Kind result;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.label; }

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, RefuseATakenNameAndReportAMissingSource) {
  const LinkCase& c = GetParam();
  ScratchFolder folder;
  if (c.existing == Name::kPresent) folder.Put("LEVEL1.MAP", BytesOf("old"));
  if (c.added == Name::kPresent) folder.Put("LEVEL1.MA3", BytesOf("earlier"));
  const Held held(folder);

  // Names ignore case: level1.ma3 is LEVEL1.MA3.
  EXPECT_EQ(c.result, held->Link("LEVEL1.MAP", "level1.ma3").kind());

  if (c.result == Status::Kind::kOk) {
    EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("level1.ma3")));
    // Writing through one name and reading through the other tells a hard link from a copy: a copy
    // would still read "old".
    folder.Put("LEVEL1.MAP", BytesOf("new"));  // one file under two names
    EXPECT_EQ(BytesOf("new"), ReadBytes(folder.Path("level1.ma3")));
  } else if (c.added == Name::kPresent) {
    // A refused link must leave the file that already has the name as it was.
    EXPECT_EQ(BytesOf("earlier"), ReadBytes(folder.Path("LEVEL1.MA3")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Links,
    ::testing::Values(
        LinkCase{"Free", Name::kPresent, Name::kAbsent, Status::Kind::kOk},
        LinkCase{"Taken", Name::kPresent, Name::kPresent, Status::Kind::kExists},
        LinkCase{"NoSource", Name::kAbsent, Name::kAbsent, Status::Kind::kMissing}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.label; });

TEST(RenameNoReplace, RefusesATargetThatDiffersOnlyInCase) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  folder.Put("LEVEL1.MA3", BytesOf("earlier"));
  const Held held(folder);

  // The target is spelled in lower case, yet it is the existing LEVEL1.MA3. The move must be
  // refused and both files must keep their bytes.
  EXPECT_EQ(Status::Kind::kExists, held->RenameNoReplace("LEVEL1.MAP", "level1.ma3").kind());
  EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_EQ(BytesOf("earlier"), ReadBytes(folder.Path("LEVEL1.MA3")));

  EXPECT_EQ(Status::Kind::kMissing, held->RenameNoReplace("NOSUCH.MAP", "NOSUCH.MA3").kind());
  // With a free target the move goes through, and unlike Link it leaves the old name gone, as the
  // listing below shows.
  EXPECT_EQ(Status::Kind::kOk, held->RenameNoReplace("LEVEL1.MAP", "LEVEL1.BAK").kind());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.BAK", "LEVEL1.MA3"}), folder.Files());
}

struct ReplaceCase {
  const char* label;
  bool targetExists;
  // Has an effect only when targetExists is true, since there is otherwise no file to mark.
  bool targetReadOnly;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.label; }

class Replace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, MovesOverTheTargetEvenAReadOnlyOne) {
  const ReplaceCase& c = GetParam();
  ScratchFolder folder;
  folder.Put("NEW.TMP", BytesOf("new"));
  if (c.targetExists) {
    folder.Put("LEVEL1.MAP", BytesOf("old"));
    if (c.targetReadOnly) AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  }
  const Held held(folder);

  // Called without a backup name. Windows does not move a file over a read-only one, so for the
  // ReadOnly case Replace has to clear the attribute first.
  ASSERT_TRUE(held->Replace("NEW.TMP", "LEVEL1.MAP").ok());

  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP"}), folder.Files());
  EXPECT_EQ(BytesOf("new"), ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_FALSE(IsReadOnly(folder.Path("LEVEL1.MAP")));  // the new file's own attributes
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Replace,
    ::testing::Values(ReplaceCase{"NoTarget", false, false},
                      ReplaceCase{"Writable", true, false},
                      ReplaceCase{"ReadOnly", true, true}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) {
      return info.param.label;
    });

// The attribute belongs to the file, which every name of it shares: cleared
// for the move, it is given back to the old file under all its names (the
// linked backup, or another hard link beside a copied backup) and to a
// copied backup.
struct KeptCase {
  const char* label;
  bool copied;  // the backup is a copy; the old file has another name
};

void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.label; }

class ReadOnlyKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(ReadOnlyKept, UnderEveryOtherNameAndOnTheBackup) {
  const KeptCase& c = GetParam();
  ScratchFolder folder;
  folder.Put("NEW.TMP", BytesOf("new"));
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  const Held held(folder);
  // For a linked backup, other is the backup itself. For a copied one it is OTHER.MAP, a second
  // name of the old file, and LEVEL1.MA3 is a separate file made below.
  const char* other = c.copied ? "OTHER.MAP" : "LEVEL1.MA3";
  ASSERT_EQ(Status::Kind::kOk, held->Link("LEVEL1.MAP", other).kind());
  if (c.copied) {
    folder.Put("LEVEL1.MA3", BytesOf("old"));
    // Marked after the bytes are written, because a read-only file cannot be opened for writing.
    AddAttributes(folder.Path("LEVEL1.MA3"), FILE_ATTRIBUTE_READONLY);
  }

  ASSERT_TRUE(held->Replace("NEW.TMP", "LEVEL1.MAP", "LEVEL1.MA3").ok());

  EXPECT_EQ(BytesOf("new"), ReadBytes(folder.Path("LEVEL1.MAP")));
  // The attribute stays with the old file, so the file that now has the map's name is writable.
  EXPECT_FALSE(IsReadOnly(folder.Path("LEVEL1.MAP")));
  // In the LinkedBackup case both entries are LEVEL1.MA3, which is simply checked twice.
  for (const char* kept : {"LEVEL1.MA3", other}) {
    EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path(kept))) << kept;
    EXPECT_TRUE(IsReadOnly(folder.Path(kept))) << kept;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ReadOnlyKept,
    ::testing::Values(KeptCase{"LinkedBackup", false}, KeptCase{"CopiedBackup", true}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return info.param.label; });

TEST(Replace, FailureLeavesAReadOnlyTargetAsItWas) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  const Held held(folder);

  // The source does not exist, so the move cannot happen. If the attribute was cleared in
  // preparation, it must be back by the time Replace returns.
  EXPECT_FALSE(held->Replace("NOSUCH.TMP", "LEVEL1.MAP").ok());

  EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("LEVEL1.MAP")));
  EXPECT_TRUE(IsReadOnly(folder.Path("LEVEL1.MAP")));
}

TEST(Remove, TakesAReadOnlyNameAndLeavesTheOtherNamesReadOnly) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  const Held held(folder);
  ASSERT_EQ(Status::Kind::kOk, held->Link("LEVEL1.MAP", "LEVEL1.MA3").kind());

  // Windows refuses to delete a read-only file, and clearing the attribute for one name clears it
  // for all names of that file. Remove must thus put it back on the name that stays.
  EXPECT_TRUE(held->Remove("LEVEL1.MA3").ok());
  EXPECT_EQ((std::vector<std::string>{"LEVEL1.MAP"}), folder.Files());
  EXPECT_TRUE(IsReadOnly(folder.Path("LEVEL1.MAP")));
  EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("LEVEL1.MAP")));

  // The last name goes as well, read-only or not, and a further Remove reports kMissing.
  EXPECT_TRUE(held->Remove("LEVEL1.MAP").ok());
  EXPECT_TRUE(folder.Files().empty());
  EXPECT_EQ(Status::Kind::kMissing, held->Remove("LEVEL1.MAP").kind());
}

TEST(CreateFile, MakesWritableFilesNextToAReadOnlyMapAndRefusesTakenNames) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  const Held held(folder);
  platform::FileInfo like;
  ASSERT_TRUE(held->Describe("LEVEL1.MAP", &like).ok());

  platform::FileHandle file = platform::kNoFile;
  platform::FileInfo made;
  ASSERT_TRUE(held->CreateFile("LEVEL1.MAP.1a2b3c4d.tmp", platform::NewFileAccess::kMakerAlone,
                               &file, &made)
                  .ok());
  // No owners or bits to give: the new file stays as its folder made it.
  EXPECT_TRUE(platform::GiveOwnerAndGroup(file, like, &made).ok());
  EXPECT_TRUE(platform::GiveBits(file, like.permissions, &made).ok());
  EXPECT_TRUE(platform::WriteFully(file, "new", 3).ok());
  EXPECT_TRUE(platform::CloseFile(file).ok());
  EXPECT_FALSE(IsReadOnly(folder.Path("LEVEL1.MAP.1a2b3c4d.tmp")));
  EXPECT_EQ(Status::Kind::kExists, WriteFileIn(*held, "level1.map", "x"));
  EXPECT_EQ(BytesOf("new"), ReadBytes(folder.Path("LEVEL1.MAP.1a2b3c4d.tmp")));
  EXPECT_EQ(BytesOf("old"), ReadBytes(folder.Path("LEVEL1.MAP")));
}

TEST(FileServices, ReadAndWriteInBinaryMode) {
  ScratchFolder folder;
  const std::string bytes("line\nnext\r\nend\x1A tail", 20);
  const Held held(folder);
  platform::FileHandle out = platform::kNoFile;
  ASSERT_TRUE(held->CreateFile("X.MAP", platform::NewFileAccess::kPlain, &out).ok());
  ASSERT_TRUE(platform::WriteFully(out, bytes.data(), bytes.size()).ok());
  ASSERT_TRUE(platform::FlushFile(out).ok());
  ASSERT_TRUE(platform::CloseFile(out).ok());

  platform::FileHandle in = platform::kNoFile;
  ASSERT_TRUE(platform::OpenForReading(folder.Path("X.MAP").c_str(), &in).ok());
  platform::FileInfo described;
  ASSERT_TRUE(platform::DescribeFile(in, &described).ok());
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), described.size);
  std::string read(bytes.size(), '\0');
  EXPECT_TRUE(platform::ReadFully(in, &read[0], read.size()).ok());
  EXPECT_EQ(bytes, read);
  char more;
  EXPECT_FALSE(platform::ReadFully(in, &more, 1).ok());  // the file has ended
  EXPECT_TRUE(platform::CloseFile(in).ok());
  platform::FileHandle missing = platform::kNoFile;
  EXPECT_FALSE(platform::OpenForReading(folder.Path("NOSUCH.MAP").c_str(), &missing).ok());
  EXPECT_EQ(platform::kNoFile, missing);
}

// Each failure carries the system's own code for it, for the report to name.
TEST(FileServices, FailuresCarryTheLastErrorCode) {
  ScratchFolder folder;
  folder.Put("LEVEL1.MAP", BytesOf("old"));
  folder.Put("LEVEL1.MA3", BytesOf("earlier"));
  const Held held(folder);
  platform::FileHandle file = platform::kNoFile;
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND),
            platform::OpenForReading(folder.Path("NOSUCH.MAP").c_str(), &file).systemCode());
  platform::Folder absent;
  // Open looks for the folder NOSUCH itself. Its parent exists and just the last name is missing,
  // which Windows reports as ERROR_FILE_NOT_FOUND, not ERROR_PATH_NOT_FOUND.
  const Status missing = absent.Open(folder.Path("NOSUCH\\X.MAP").c_str());
  EXPECT_EQ(Status::Kind::kMissing, missing.kind());
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND), missing.systemCode());
  // Both names exist, so the failure comes from the taken target; the kind and the system's code
  // are checked on the same Status.
  const Status taken = held->Link("LEVEL1.MAP", "LEVEL1.MA3");
  EXPECT_EQ(Status::Kind::kExists, taken.kind());
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ALREADY_EXISTS), taken.systemCode());
  EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND),
            held->Remove("NOSUCH.MAP").systemCode());
}

}  // namespace
}  // namespace windows_test
