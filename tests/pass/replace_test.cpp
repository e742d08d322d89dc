// The steps of a replacement, one at a time, against the state diagram of
// replace.h: what each name holds after each step, that a replacement given
// up undoes every step it took, and that nothing another replacement, user
// or program does in the folder between the steps costs the old bytes.
#include "replace/replacement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>

#include "error/failures.h"
#include "replace/map_in_work.h"
#include "replace/temporary_names.h"
#include "support/replacement_steps.h"
#include "platform/platform.h"
#include "support/scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pass {
namespace {

using support::Bytes;
using support::ScratchFolder;
namespace fs = std::filesystem;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

// What a folder holds, by name.
using Held = std::map<std::string, Bytes>;

// Whether the map's name held a file when the replacement began.
enum class OldFile { kOpened, kNone };

// A replacement of one map begun as the pass begins it: the map opened
// with its name held in the folder, locked (or nothing opened, for a name
// that held nothing). Given up, every step it took undone, when it goes out
// of scope uncommitted.
class Replacing {
 public:
  Replacing(const platform::Folder& folder, temporary::NameSource& names,
            OldFile oldFile = OldFile::kOpened, const char* map = "LEVEL1.MAP")
      : opened_(oldFile == OldFile::kOpened && support::OpenMapInWork(folder, map, &old_).ok()),
        steps_(folder, names, map, "LEVEL1.MA3", old_) {
    if (oldFile == OldFile::kOpened) {
      EXPECT_TRUE(opened_) << map;
    }
  }

  MapInWork& old() { return old_; }
  Outcome WriteNew() { return steps_.WriteNew(kNew.data(), kNew.size()); }
  Outcome KeepOld() { return steps_.KeepOld(); }
  Outcome Commit() { return steps_.Commit(); }
  Outcome GiveUp() { return steps_.GiveUp(); }

 private:
  MapInWork old_;
  bool opened_;  // set before the steps begin, which must find the map open
  support::ReplacementSteps steps_;
};

class ReplacementTest : public ::testing::Test {
 protected:
  ReplacementTest() : map_(folder_.Path("LEVEL1.MAP")), backup_(folder_.Path("LEVEL1.MA3")) {
    EXPECT_TRUE(held_.Open(map_.c_str()).ok());
  }

  // What the folder holds, with the temporary files beside the map,
  // whatever their random part, under the name "TEMPORARY".
  Held Holdings() const {
    Held held;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      std::string name = entry.path().filename().string();
      if (temporary::IsDrawnBeside(name, "LEVEL1.MAP")) name = "TEMPORARY";
      held[name] = support::ReadBytes(entry.path());
    }
    return held;
  }

  ScratchFolder folder_;
  platform::Folder held_;
  temporary::LeftoverSweep sweep_;
  temporary::NameSource names_;
  const std::string map_;
  const std::string backup_;
};

TEST_F(ReplacementTest, EachStepLeavesItsRowOfTheDiagram) {
  folder_.Put("LEVEL1.MAP", kOld);
  {
    Replacing replacement(held_, names_);
    EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}}));

    ASSERT_FALSE(replacement.WriteNew().failed());
    EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}, {"TEMPORARY", kNew}}));

    ASSERT_FALSE(replacement.KeepOld().failed());
    EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}, {"LEVEL1.MA3", kOld}, {"TEMPORARY", kNew}}));

    ASSERT_FALSE(replacement.Commit().failed());
    EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kNew}, {"LEVEL1.MA3", kOld}}));
  }
  // A committed replacement has nothing to undo.
  EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kNew}, {"LEVEL1.MA3", kOld}}));
}

TEST_F(ReplacementTest, GivenUpAfterAnyStepItLeavesTheFolderAsItWas) {
  for (int steps = 0; steps <= 2; ++steps) {
    SCOPED_TRACE(std::to_string(steps) + " steps taken");
    folder_.Put("LEVEL1.MAP", kOld);
    {
      Replacing replacement(held_, names_);
      if (steps >= 1) {
        ASSERT_FALSE(replacement.WriteNew().failed());
      }
      if (steps >= 2) {
        ASSERT_FALSE(replacement.KeepOld().failed());
      }
    }
    EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}}));
  }
}

// The steps come in their order, each once: one taken out of its turn, or
// after a failure, fails and changes nothing.
TEST_F(ReplacementTest, StepOutOfTurnFailsAndChangesNothing) {
  const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  folder_.Put("LEVEL1.MAP", kOld);
  folder_.Put("LEVEL1.MA3", earlier);
  Replacing replacement(held_, names_);
  EXPECT_TRUE(replacement.KeepOld().failed());  // before WriteNew()
  EXPECT_TRUE(replacement.Commit().failed());
  ASSERT_FALSE(replacement.WriteNew().failed());
  EXPECT_TRUE(replacement.WriteNew().failed());  // twice
  ASSERT_TRUE(replacement.KeepOld().failed());   // the backup name is taken
  const Outcome committed = replacement.Commit();
  ASSERT_TRUE(committed.failed());
  EXPECT_EQ(&committed.failure(), &failures::kCannotWrite);
  EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}, {"LEVEL1.MA3", earlier}, {"TEMPORARY", kNew}}));
}

TEST_F(ReplacementTest, TakenBackupNameIsRefusedAndLeftAlone) {
  const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  folder_.Put("LEVEL1.MAP", kOld);
  folder_.Put("LEVEL1.MA3", earlier);
  {
    Replacing replacement(held_, names_);
    ASSERT_FALSE(replacement.WriteNew().failed());
    const Outcome kept = replacement.KeepOld();
    ASSERT_TRUE(kept.failed());
    EXPECT_EQ(&kept.failure(), &failures::kBackupExists);
    EXPECT_EQ(kept.reason().kind(), platform::Status::Kind::kExists);
    EXPECT_NE(kept.reason().systemCode(), 0u);
    EXPECT_EQ(kept.file(), backup_);
  }
  EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}, {"LEVEL1.MA3", earlier}}));
}

// A backup name that an interrupted run filled: the map's own file under a
// second name, or a complete copy of exactly its bytes (where there are no
// links). It counts as the backup made; a replacement given up leaves it,
// as it found it.
TEST_F(ReplacementTest, BackupLeftByAnInterruptedRunCountsAsMade) {
  for (const bool linked : {true, false}) {
    for (const bool commits : {true, false}) {
      SCOPED_TRACE(std::string(linked ? "a second link" : "a copy") +
                   (commits ? ", committed" : ", given up"));
      folder_.Put("LEVEL1.MAP", kOld);
      std::error_code ignored;
      fs::remove(backup_, ignored);
      if (linked) {
        fs::create_hard_link(map_, backup_);
      } else {
        folder_.Put("LEVEL1.MA3", kOld);
      }
      {
        Replacing replacement(held_, names_);
        ASSERT_FALSE(replacement.WriteNew().failed());
        ASSERT_FALSE(replacement.KeepOld().failed());
        if (commits) {
          ASSERT_FALSE(replacement.Commit().failed());
        }
      }
      EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", commits ? kNew : kOld}, {"LEVEL1.MA3", kOld}}));
    }
  }
}

// Anything else under the backup name may be the user's: refused, kept.
TEST_F(ReplacementTest, BackupNameHoldingOtherBytesIsRefused) {
  const Bytes others[] = {{'o', 'l', 'D'}, {'o', 'l'}, {'o', 'l', 'd', '!'}, {}};
  for (const Bytes& other : others) {
    SCOPED_TRACE(std::string(other.begin(), other.end()));
    folder_.Put("LEVEL1.MAP", kOld);
    folder_.Put("LEVEL1.MA3", other);
    {
      Replacing replacement(held_, names_);
      ASSERT_FALSE(replacement.WriteNew().failed());
      const Outcome kept = replacement.KeepOld();
      ASSERT_TRUE(kept.failed());
      EXPECT_EQ(&kept.failure(), &failures::kBackupExists);
    }
    EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}, {"LEVEL1.MA3", other}}));
  }
}

// Two replacements of one map, the second taking the first's backup for
// its own and committing: the first, given up, must not remove the backup,
// which is then the only copy of the old bytes. (Runs exclude each other by
// the map's lock; this is what holds where the file system has none.)
TEST_F(ReplacementTest, BackupThatAnotherReplacementTookIsNeverRemoved) {
  folder_.Put("LEVEL1.MAP", kOld);
  {
    Replacing replacement(held_, names_);
    ASSERT_FALSE(replacement.WriteNew().failed());
    ASSERT_FALSE(replacement.KeepOld().failed());
    // Where there are no locks, nothing holds the second back: the first
    // lets its lock go to stand for that.
    replacement.old().Close();
    {
      platform::Folder otherFolder;
      ASSERT_TRUE(otherFolder.Open(map_.c_str()).ok());
      Replacing other(otherFolder, names_);
      ASSERT_FALSE(other.WriteNew().failed());
      ASSERT_FALSE(other.KeepOld().failed());
      ASSERT_FALSE(other.Commit().failed());
    }
    // Kept, and named: it may be the only copy of the old bytes.
    const Outcome undone = replacement.GiveUp();
    ASSERT_EQ(undone.cleanUps().size(), 1u);
    EXPECT_EQ(undone.cleanUps()[0].file, backup_);
    EXPECT_EQ(undone.cleanUps()[0].reason.rfind("kept: ", 0), 0u) << undone.cleanUps()[0].reason;
  }
  EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kNew}, {"LEVEL1.MA3", kOld}}));
}

TEST_F(ReplacementTest, WithoutAnOldFileNothingIsKept) {
  {
    Replacing replacement(held_, names_, OldFile::kNone);
    ASSERT_FALSE(replacement.WriteNew().failed());
    ASSERT_FALSE(replacement.KeepOld().failed());
    ASSERT_FALSE(replacement.Commit().failed());
  }
  EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kNew}}));
}

// Another file put under the map's name after the map was opened, before
// the backup or before the final move: the step fails, that name is left
// alone, and what the replacement made is gone again.
TEST_F(ReplacementTest, MapNameThatChangedIsLeftAlone) {
  const Bytes other = {'o', 't', 'h', 'e', 'r'};
  for (int steps = 0; steps <= 1; ++steps) {
    SCOPED_TRACE(std::to_string(steps) + " steps taken before the swap");
    folder_.Put("LEVEL1.MAP", kOld);
    {
      Replacing replacement(held_, names_);
      ASSERT_FALSE(replacement.WriteNew().failed());
      if (steps == 1) {
        ASSERT_FALSE(replacement.KeepOld().failed());
      }
      fs::rename(map_, folder_.Path("MOVED.MAP"));
      folder_.Put("LEVEL1.MAP", other);
      const Outcome next = steps == 0 ? replacement.KeepOld() : replacement.Commit();
      ASSERT_TRUE(next.failed());
      EXPECT_EQ(&next.failure(), &failures::kMapChanged);
      EXPECT_EQ(next.file(), map_);
    }
    // The backup of the old bytes stays where the map's name no longer holds
    // them: removing it could cost their last name.
    Held expected = {{"LEVEL1.MAP", other}, {"MOVED.MAP", kOld}};
    if (steps == 1) expected["LEVEL1.MA3"] = kOld;
    EXPECT_EQ(Holdings(), expected);
    fs::remove(folder_.Path("MOVED.MAP"));
    fs::remove(backup_);
  }
}

#ifndef _WIN32  // Windows lets no program write the map while it is held
// The map written to in place, or cut short, after it was read: it is no
// longer what was converted, and nothing is replaced or kept.
TEST_F(ReplacementTest, MapChangedInPlaceStopsTheReplacement) {
  const Bytes saved = {'s', 'a', 'v', 'e', 'd', '!'};
  for (int steps = 0; steps <= 1; ++steps) {
    for (const bool truncated : {false, true}) {
      SCOPED_TRACE(std::to_string(steps) + (truncated ? " steps, cut short" : " steps, rewritten"));
      folder_.Put("LEVEL1.MAP", kOld);
      const Bytes now = truncated ? Bytes{'o'} : saved;
      {
        Replacing replacement(held_, names_);
        ASSERT_FALSE(replacement.WriteNew().failed());
        if (steps == 1) {
          ASSERT_FALSE(replacement.KeepOld().failed());
        }
        if (truncated) {
          fs::resize_file(map_, 1);
        } else {
          folder_.Put("LEVEL1.MAP", saved);  // the same file, written again
        }
        const Outcome next = steps == 0 ? replacement.KeepOld() : replacement.Commit();
        ASSERT_TRUE(next.failed());
        EXPECT_EQ(&next.failure(), &failures::kMapChanged);
      }
      EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", now}}));
    }
  }
}
#endif

// A map whose file has another name gets a backup of its own.
TEST_F(ReplacementTest, FileWithAnotherNameGetsACopiedBackup) {
  folder_.Put("LEVEL1.MAP", kOld);
  std::error_code failed;
  fs::create_hard_link(map_, folder_.Path("OTHER.MAP"), failed);
  if (failed) GTEST_SKIP() << "no hard links here: " << failed.message();
  {
    Replacing replacement(held_, names_);
    EXPECT_EQ(replacement.old().info().links, 2u);
    ASSERT_FALSE(replacement.WriteNew().failed());
    ASSERT_FALSE(replacement.KeepOld().failed());
    ASSERT_FALSE(replacement.Commit().failed());
  }
  EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kNew}, {"LEVEL1.MA3", kOld}, {"OTHER.MAP", kOld}}));
  EXPECT_FALSE(fs::equivalent(backup_, folder_.Path("OTHER.MAP")));
}

// Leftovers beside the map: every unlocked temporary file of the tool's goes
// that holds what a run of the map writes (nothing, zeros as a power cut
// leaves them, a part of the new image or of the old bytes); one that holds
// anything else is kept under a name no sweep takes, and named; a user's
// file that only looks like one stays, and so does a live run's.
// Not a drawn name: the tool draws lower-case digits. Windows names ignore
// case, so there a name with a letter beyond the digits stands for it.
#ifdef _WIN32
const char kNotDrawn[] = "LEVEL1.MAP.mapup4-0123abcg.tmp";
#else
const char kNotDrawn[] = "LEVEL1.MAP.mapup4-0123ABCD.tmp";
#endif

TEST_F(ReplacementTest, SweepTakesTheToolsDeadFilesOnly) {
  folder_.Put("LEVEL1.MAP", kOld);
  const Bytes zeros(64, '\0');
  folder_.Put("LEVEL1.MAP.mapup4-0123abcd.tmp", zeros);
  folder_.Put("LEVEL1.MAP.mapup4-89abcdef.tmp", {});
  folder_.Put("LEVEL1.MAP.mapup4-00000001.tmp", Bytes(kNew.begin(), kNew.begin() + 5));
  folder_.Put("LEVEL1.MAP.mapup4-00000002.tmp", Bytes(kOld.begin(), kOld.begin() + 2));
  const Bytes save = {'s', 'a', 'v', 'e', 'd'};  // a save that a kill caught there
  folder_.Put("LEVEL1.MAP.mapup4-00000003.tmp", save);
  folder_.Put("LEVEL1.MAP.20231224.tmp", kOld);  // a user's dated copy
  folder_.Put(kNotDrawn, kOld);
  folder_.Put("LEVEL2.MAP.mapup4-0123abcd.tmp", kOld);  // another map's
  {
    Replacing live(held_, names_);
    const MapInWork& old = live.old();
    Outcome cleanUps;
    const std::vector<temporary::Witness> witnesses = {
        {kNew.data(), platform::kNoFile, static_cast<std::int64_t>(kNew.size())},
        {nullptr, old.handle(), old.info().size}};
    EXPECT_EQ(sweep_.Sweep(held_, "LEVEL1.MAP", old.info().owner, witnesses, &cleanUps), 4);
    ASSERT_EQ(cleanUps.cleanUps().size(), 1u);
    EXPECT_EQ(cleanUps.cleanUps()[0].file, folder_.Path("LEVEL1.MAP.mapup4-00000003.kept"));
    EXPECT_EQ(cleanUps.cleanUps()[0].reason.rfind("kept: ", 0), 0u);
    cleanUps = Outcome();
    ASSERT_FALSE(live.WriteNew().failed());
    EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld},
                                {"TEMPORARY", kNew},
                                {"LEVEL1.MAP.mapup4-00000003.kept", save},
                                {"LEVEL1.MAP.20231224.tmp", kOld},
                                {kNotDrawn, kOld},
                                {"LEVEL2.MAP.mapup4-0123abcd.tmp", kOld}}));
    {
      // A second sweep, from a folder listed afresh, while the first
      // replacement is at work: its file is locked, and stays.
      platform::Folder again;
      ASSERT_TRUE(again.Open(map_.c_str()).ok());
      temporary::LeftoverSweep fresh;
      EXPECT_EQ(fresh.Sweep(again, "LEVEL1.MAP", 0xFFFFFFFFu, witnesses, &cleanUps), 0);
      EXPECT_TRUE(cleanUps.cleanUps().empty());
    }
    ASSERT_FALSE(live.KeepOld().failed());
    ASSERT_FALSE(live.Commit().failed());
  }
  EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kNew},
                              {"LEVEL1.MA3", kOld},
                              {"LEVEL1.MAP.mapup4-00000003.kept", save},
                              {"LEVEL1.MAP.20231224.tmp", kOld},
                              {kNotDrawn, kOld},
                              {"LEVEL2.MAP.mapup4-0123abcd.tmp", kOld}}));
}

#ifdef _WIN32
// How another run's lock of `name` goes, tried from a thread of its own: a
// mark of a file in work is owned by a thread, which takes it again at will.
platform::Status::Kind LockedByAnotherRun(const platform::Folder& folder, const char* name) {
  platform::Status::Kind kind = platform::Status::Kind::kFailed;
  std::thread other([&] {
    platform::FileHandle file = platform::kNoFile;
    platform::FileInfo info;
    const platform::Status opened = folder.OpenRegular(name, &file, &info);
    kind = opened.ok() ? platform::LockFile(file).kind() : opened.kind();
    if (opened.ok()) platform::CloseFile(file);
  });
  other.join();
  return kind;
}

// Windows closes the map before its final move; the map's mark stays with
// the replacement, keeping other runs off the closed map, until the move is
// made or, here, given up.
TEST_F(ReplacementTest, ClosedMapStaysInWorkUntilItsReplacementEnds) {
  folder_.Put("LEVEL1.MAP", kOld);
  MapInWork old;
  ASSERT_TRUE(support::OpenMapInWork(held_, "LEVEL1.MAP", &old).ok());
  support::ReplacementSteps steps(held_, names_, "LEVEL1.MAP", "LEVEL1.MA3", old);
  ASSERT_FALSE(steps.WriteNew(kNew.data(), kNew.size()).failed());
  ASSERT_FALSE(steps.KeepOld().failed());
  EXPECT_EQ(platform::Status::Kind::kBusy, LockedByAnotherRun(held_, "LEVEL1.MAP"));
  // A program holds the new file open without sharing its deletion: the
  // final move is refused until the tries run out.
  HANDLE holder = INVALID_HANDLE_VALUE;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    if (temporary::IsDrawnBeside(entry.path().filename().string(), "LEVEL1.MAP")) {
      holder = CreateFileW(entry.path().wstring().c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }
  }
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  ASSERT_TRUE(steps.Commit().failed());
  ASSERT_FALSE(old.isOpen());
  EXPECT_EQ(platform::Status::Kind::kBusy, LockedByAnotherRun(held_, "LEVEL1.MAP"));
  CloseHandle(holder);
  steps.GiveUp();
  EXPECT_EQ(platform::Status::Kind::kOk, LockedByAnotherRun(held_, "LEVEL1.MAP"));
  EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}}));
}
#endif

#ifndef _WIN32
// A copy under the backup name counts only where it is the map owner's and
// as private as the map: one that more users may read or change, or that
// another user made, however exact, is not this map's backup.
TEST_F(ReplacementTest, CopyNotTheMapOwnersOrOpenToMoreUsersIsNotTheBackup) {
  const struct {
    const char* label;
    mode_t mapBits;
    mode_t backupBits;
    uid_t backupOwner;  // 0: the user's own
  } kCopies[] = {
      {"open to more users", 0600, 0666, 0},
      {"another user's", 0644, 0644, 65534},
  };
  for (const auto& copy : kCopies) {
    SCOPED_TRACE(copy.label);
    folder_.Put("LEVEL1.MAP", kOld);
    folder_.Put("LEVEL1.MA3", kOld);
    ASSERT_EQ(chmod(map_.c_str(), copy.mapBits), 0);
    ASSERT_EQ(chmod(backup_.c_str(), copy.backupBits), 0);
    if (copy.backupOwner != 0) {
      if (geteuid() != 0) {
        std::printf("skipped: %s needs root to give a file away\n", copy.label);
        continue;
      }
      ASSERT_EQ(chown(backup_.c_str(), copy.backupOwner, copy.backupOwner), 0);
    }
    {
      Replacing replacement(held_, names_);
      ASSERT_FALSE(replacement.WriteNew().failed());
      const Outcome kept = replacement.KeepOld();
      ASSERT_TRUE(kept.failed());
      EXPECT_EQ(&kept.failure(), &failures::kBackupExists);
      // Said as what it is: the map's bytes, but not its backup.
      ASSERT_NE(kept.explanation(), nullptr);
      EXPECT_EQ(
          std::string(kept.explanation()).rfind("holds the map's bytes but is not its backup", 0),
          0u);
    }
    EXPECT_EQ(Holdings(), (Held{{"LEVEL1.MAP", kOld}, {"LEVEL1.MA3", kOld}}));
    fs::remove(backup_);
  }
}
#endif

// The system's reason travels with the failure up to where it is raised.
TEST_F(ReplacementTest, FailureCarriesTheSystemsReason) {
  fs::create_directory(folder_.Path("RO"));
  platform::Folder readOnly;
  ASSERT_TRUE(readOnly.Open(folder_.Path("RO/LEVEL1.MAP").c_str()).ok());
#ifdef _WIN32
  // Windows keeps a held folder from going; a name that no file may have
  // ('|' is none of its characters) makes the creation fail instead.
  std::error_code refused;
  fs::remove(folder_.Path("RO"), refused);
  EXPECT_TRUE(refused);
  Replacing replacement(readOnly, names_, OldFile::kNone, "LEVEL1|MAP");
#else
  fs::remove(folder_.Path("RO"));  // the held folder is gone: nothing can be made in it
  Replacing replacement(readOnly, names_, OldFile::kNone);
#endif
  const Outcome written = replacement.WriteNew();
  ASSERT_TRUE(written.failed());
  EXPECT_EQ(&written.failure(), &failures::kCannotCreate);
  EXPECT_FALSE(written.reason().ok());
  EXPECT_NE(written.reason().systemCode(), 0u);
}

}  // namespace
}  // namespace pass
