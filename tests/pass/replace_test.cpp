// The steps of a replacement, one at a time, against the state diagram of
// replace.h: what each name holds after each step, and that a replacement
// given up undoes every step it took.
#include "mapup4/replace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "error/failures.h"
#include "platform/platform.h"
#include "support/scratch.h"

namespace pass {
namespace {

using support::Bytes;
using support::ScratchFolder;
namespace fs = std::filesystem;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

// What the folder holds, with the temporary file beside the map, whatever
// its random part, under the name "TEMPORARY".
std::map<std::string, Bytes> Holdings(const ScratchFolder& folder) {
  std::map<std::string, Bytes> held;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    if (name.size() == 23 && name.compare(0, 11, "LEVEL1.MAP.") == 0 &&
        name.compare(19, 4, ".tmp") == 0) {
      name = "TEMPORARY";
    }
    held[name] = support::ReadBytes(entry.path());
  }
  return held;
}

class ReplacementTest : public ::testing::Test {
 protected:
  ReplacementTest()
      : map_(folder_.Path("LEVEL1.MAP")),
        backup_(folder_.Path("LEVEL1.MA3")) {}

  ScratchFolder folder_;
  platform::FolderFlusher folders_;
  const std::string map_;
  const std::string backup_;
};

TEST_F(ReplacementTest, EachStepLeavesItsRowOfTheDiagram) {
  folder_.Put("LEVEL1.MAP", kOld);
  {
    MapFile old;
    old.Open(map_.c_str());
    Replacement replacement(map_.c_str(), backup_.c_str(), old, folders_);
    EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{{"LEVEL1.MAP", kOld}}));

    ASSERT_FALSE(replacement.WriteNew(kNew.data(), kNew.size()).failed());
    EXPECT_EQ(Holdings(folder_),
              (std::map<std::string, Bytes>{{"LEVEL1.MAP", kOld}, {"TEMPORARY", kNew}}));

    ASSERT_FALSE(replacement.KeepOld().failed());
    EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{
                                     {"LEVEL1.MAP", kOld}, {"LEVEL1.MA3", kOld}, {"TEMPORARY", kNew}}));

    ASSERT_FALSE(replacement.Commit().failed());
    EXPECT_EQ(Holdings(folder_),
              (std::map<std::string, Bytes>{{"LEVEL1.MAP", kNew}, {"LEVEL1.MA3", kOld}}));
  }
  // A committed replacement has nothing to undo.
  EXPECT_EQ(Holdings(folder_),
            (std::map<std::string, Bytes>{{"LEVEL1.MAP", kNew}, {"LEVEL1.MA3", kOld}}));
}

TEST_F(ReplacementTest, GivenUpAfterAnyStepItLeavesTheFolderAsItWas) {
  for (int steps = 0; steps <= 2; ++steps) {
    SCOPED_TRACE(std::to_string(steps) + " steps taken");
    folder_.Put("LEVEL1.MAP", kOld);
    {
      MapFile old;
    old.Open(map_.c_str());
    Replacement replacement(map_.c_str(), backup_.c_str(), old, folders_);
      if (steps >= 1) {
        ASSERT_FALSE(replacement.WriteNew(kNew.data(), kNew.size()).failed());
      }
      if (steps >= 2) {
        ASSERT_FALSE(replacement.KeepOld().failed());
      }
    }
    EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{{"LEVEL1.MAP", kOld}}));
  }
}

TEST_F(ReplacementTest, TakenBackupNameIsRefusedAndLeftAlone) {
  const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  folder_.Put("LEVEL1.MAP", kOld);
  folder_.Put("LEVEL1.MA3", earlier);
  {
    MapFile old;
    old.Open(map_.c_str());
    Replacement replacement(map_.c_str(), backup_.c_str(), old, folders_);
    ASSERT_FALSE(replacement.WriteNew(kNew.data(), kNew.size()).failed());
    const Outcome kept = replacement.KeepOld();
    ASSERT_TRUE(kept.failed());
    EXPECT_EQ(&kept.failure(), &failures::kBackupExists);
    EXPECT_EQ(kept.reason().kind(), platform::Status::Kind::kExists);
    EXPECT_NE(kept.reason().systemCode(), 0u);
  }
  EXPECT_EQ(Holdings(folder_),
            (std::map<std::string, Bytes>{{"LEVEL1.MAP", kOld}, {"LEVEL1.MA3", earlier}}));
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
        MapFile old;
        ASSERT_TRUE(old.Open(map_.c_str()).ok());
        Replacement replacement(map_.c_str(), backup_.c_str(), old, folders_);
        ASSERT_FALSE(replacement.WriteNew(kNew.data(), kNew.size()).failed());
        ASSERT_FALSE(replacement.KeepOld().failed());
        if (commits) {
          ASSERT_FALSE(replacement.Commit().failed());
        }
      }
      EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{
                                       {"LEVEL1.MAP", commits ? kNew : kOld},
                                       {"LEVEL1.MA3", kOld}}));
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
      MapFile old;
      ASSERT_TRUE(old.Open(map_.c_str()).ok());
      Replacement replacement(map_.c_str(), backup_.c_str(), old, folders_);
      ASSERT_FALSE(replacement.WriteNew(kNew.data(), kNew.size()).failed());
      const Outcome kept = replacement.KeepOld();
      ASSERT_TRUE(kept.failed());
      EXPECT_EQ(&kept.failure(), &failures::kBackupExists);
    }
    EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{
                                     {"LEVEL1.MAP", kOld}, {"LEVEL1.MA3", other}}));
  }
}

// A new image, as the tool writes them, begins with the map signature.
const Bytes kNewMap = {'V', 'K', 'R', '\x1A', 0, 4, 'n', 'e', 'w'};

// The temporary file that a dead run left beside the map goes when the map
// is replaced; one that a live replacement holds stays.
TEST_F(ReplacementTest, LeftoverOfADeadRunGoesOneOfALiveRunStays) {
  folder_.Put("LEVEL1.MAP", kOld);
  folder_.Put("LEVEL1.MAP.0123abcd.tmp", kNewMap);
  folder_.Put("LEVEL1.MAP.89abcdef.tmp", {});
  {
    MapFile old;
    ASSERT_TRUE(old.Open(map_.c_str()).ok());
    Replacement live(map_.c_str(), backup_.c_str(), old, folders_);
    ASSERT_FALSE(live.WriteNew(kNewMap.data(), kNewMap.size()).failed());
    EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{
                                     {"LEVEL1.MAP", kOld}, {"TEMPORARY", kNewMap}}));
    {
      MapFile sameMap;
      ASSERT_TRUE(sameMap.Open(map_.c_str()).ok());
      Replacement second(map_.c_str(), backup_.c_str(), sameMap, folders_);
      ASSERT_FALSE(second.WriteNew(kNewMap.data(), kNewMap.size()).failed());
      std::size_t temporaries = 0;
      for (const auto& entry : fs::directory_iterator(folder_.path())) {
        temporaries += entry.path().extension() == ".tmp";
      }
      EXPECT_EQ(temporaries, 2u) << "the live replacement's file went";
    }
    ASSERT_FALSE(live.KeepOld().failed());
    ASSERT_FALSE(live.Commit().failed());
  }
  EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{
                                   {"LEVEL1.MAP", kNewMap}, {"LEVEL1.MA3", kOld}}));
}

TEST_F(ReplacementTest, WithoutAnOldFileNothingIsKept) {
  {
    MapFile old;
    old.Open(map_.c_str());
    Replacement replacement(map_.c_str(), backup_.c_str(), old, folders_);
    ASSERT_FALSE(replacement.WriteNew(kNew.data(), kNew.size()).failed());
    ASSERT_FALSE(replacement.KeepOld().failed());
    ASSERT_FALSE(replacement.Commit().failed());
  }
  EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{{"LEVEL1.MAP", kNew}}));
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
      MapFile old;
      ASSERT_TRUE(old.Open(map_.c_str()).ok());
      Replacement replacement(map_.c_str(), backup_.c_str(), old, folders_);
      ASSERT_FALSE(replacement.WriteNew(kNew.data(), kNew.size()).failed());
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
    EXPECT_EQ(Holdings(folder_),
              (std::map<std::string, Bytes>{{"LEVEL1.MAP", other}, {"MOVED.MAP", kOld}}));
    fs::remove(folder_.Path("MOVED.MAP"));
  }
}

// A map whose file has another name gets a backup of its own.
TEST_F(ReplacementTest, FileWithAnotherNameGetsACopiedBackup) {
  folder_.Put("LEVEL1.MAP", kOld);
  std::error_code failed;
  fs::create_hard_link(map_, folder_.Path("OTHER.MAP"), failed);
  if (failed) GTEST_SKIP() << "no hard links here: " << failed.message();
  {
    MapFile old;
    ASSERT_TRUE(old.Open(map_.c_str()).ok());
    EXPECT_EQ(old.info().links, 2u);
    Replacement replacement(map_.c_str(), backup_.c_str(), old, folders_);
    ASSERT_FALSE(replacement.WriteNew(kNew.data(), kNew.size()).failed());
    ASSERT_FALSE(replacement.KeepOld().failed());
    ASSERT_FALSE(replacement.Commit().failed());
  }
  EXPECT_EQ(Holdings(folder_), (std::map<std::string, Bytes>{
                                   {"LEVEL1.MAP", kNew}, {"LEVEL1.MA3", kOld}, {"OTHER.MAP", kOld}}));
  EXPECT_FALSE(fs::equivalent(backup_, folder_.Path("OTHER.MAP")));
}

// The system's reason travels with the failure up to where it is raised.
TEST_F(ReplacementTest, FailureCarriesTheSystemsReason) {
  const std::string inMissingFolder = folder_.Path("NONE/LEVEL1.MAP");
  const std::string backup = folder_.Path("NONE/LEVEL1.MA3");
  MapFile none;
  Replacement replacement(inMissingFolder.c_str(), backup.c_str(), none, folders_);
  const Outcome written = replacement.WriteNew(kNew.data(), kNew.size());
  ASSERT_TRUE(written.failed());
  EXPECT_EQ(&written.failure(), &failures::kCannotCreate);
  EXPECT_FALSE(written.reason().ok());
  EXPECT_NE(written.reason().systemCode(), 0u);
}

}  // namespace
}  // namespace pass
