// What a run removes beside the map it converts: the temporary files that
// dead runs of the tool left there, and nothing else. A live run's file is
// held locked and stays; a file that merely looks like a leftover (another
// owner, content that is no map, a name not quite of the form) stays too.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "generator.h"
#include "reliability/pass_scene.h"
#include "reliability/paused_run.h"
#include "support/case_name.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

const Bytes kSignature = {'V', 'K', 'R', '\x1A'};

Bytes MapLike() {
  Bytes bytes = kSignature;
  bytes.insert(bytes.end(), {'\x00', '\x03', 'x', 'y'});
  return bytes;
}

// How a planted file is made.
enum class Plant {
  kFile,         // a regular file of the user's own
  kOtherOwner,   // a regular file of another user's
  kSymlink,      // a symbolic link to a map-like file elsewhere
  kFolder,       // a folder
  kLockedFile,   // a file that a live process holds locked
};

struct PlantedCase {
  const char* name;  // of the case
  const char* file;  // the name it is planted under
  Bytes bytes;
  Plant plant;
  bool removed;       // whether the run converting LEVEL1.MAP removes it
  bool kept = false;  // moved out of the sweeps' way, to ".kept" for ".tmp"
};

// The first bytes of the scene's map: what a dead run's copy of it holds
// when the run died while writing it.
Bytes PartOfTheMap() {
  Bytes part = GenerateMap(7, SmallShape());
  part.resize(64);
  return part;
}

void PrintTo(const PlantedCase& planted, std::ostream* out) { *out << planted.name; }

std::vector<PlantedCase> Cases() {
  return {
      // What a dead run leaves: a part of the map's old bytes or of its new
      // image, an empty file, or what a power cut made of one.
      {"PartOfADeadRunsFile", "LEVEL1.MAP.mapup4-0123abcd.tmp", PartOfTheMap(), Plant::kFile, true},
      // Anything else under such a name (a save that a kill caught there)
      // is the user's: kept, out of every sweep's way.
      {"SaveCaughtByAKillIsKept", "LEVEL1.MAP.mapup4-0123abcd.tmp", MapLike(),
       Plant::kFile, false, true},
      {"DeadRunsEmptyFile", "LEVEL1.MAP.mapup4-fedcba98.tmp", {}, Plant::kFile, true},
      {"DeadRunsFileCutByAPowerLoss", "LEVEL1.MAP.mapup4-0123abcd.tmp", Bytes(512, '\0'),
       Plant::kFile, true},
      {"OtherBytesAreKept", "LEVEL1.MAP.mapup4-0123abcd.tmp", {'n', 'o', 't', 'e', 's'},
       Plant::kFile, false, true},
      // Names not quite of the form the tool draws, such as a user's dated
      // copy of the level.
      {"DatedCopy", "LEVEL1.MAP.20231224.tmp", MapLike(), Plant::kFile, false},
      {"NoToolMark", "LEVEL1.MAP.0123abcd.tmp", MapLike(), Plant::kFile, false},
      {"UpperCaseDigits", "LEVEL1.MAP.mapup4-0123ABCD.tmp", MapLike(), Plant::kFile, false},
      {"SevenDigits", "LEVEL1.MAP.mapup4-0123abc.tmp", MapLike(), Plant::kFile, false},
      {"NineDigits", "LEVEL1.MAP.mapup4-0123abcde.tmp", MapLike(), Plant::kFile, false},
      {"NotHexadecimal", "LEVEL1.MAP.mapup4-0123abcg.tmp", MapLike(), Plant::kFile, false},
      {"UpperCaseExtension", "LEVEL1.MAP.mapup4-0123abcd.TMP", MapLike(), Plant::kFile, false},
      {"ExtensionAfterIt", "LEVEL1.MAP.mapup4-0123abcd.tmp.old", MapLike(), Plant::kFile, false},
      {"UpperCaseToolMark", "LEVEL1.MAP.MAPUP4-0123abcd.tmp", MapLike(), Plant::kFile, false},
      {"MapInOtherLetterCase", "level1.map.mapup4-0123abcd.tmp", MapLike(), Plant::kFile, false},
      // Beside another map, which this run does not convert.
      {"BesideAnotherMap", "LEVEL2.MAP.mapup4-0123abcd.tmp", MapLike(), Plant::kFile, false},
      // Not the user's nor the map owner's, not a regular file, or held by a
      // live process.
      {"AnotherUsersFile", "LEVEL1.MAP.mapup4-0123abcd.tmp", MapLike(), Plant::kOtherOwner, false},
      {"SymbolicLink", "LEVEL1.MAP.mapup4-0123abcd.tmp", MapLike(), Plant::kSymlink, false},
      {"Folder", "LEVEL1.MAP.mapup4-0123abcd.tmp", {}, Plant::kFolder, false},
      {"LockedByALiveProcess", "LEVEL1.MAP.mapup4-0123abcd.tmp", MapLike(),
       Plant::kLockedFile, false},
  };
}

// The names in the scene's folder beside the map and its backup, as they
// are (a symbolic link by its own name), folders included.
std::vector<std::string> OtherNames(const PassScene& scene) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scene.folder().path())) {
    const std::string name = entry.path().filename().string();
    if (name != "LEVEL1.MAP" && name != "LEVEL1.MA3") names.push_back(name);
  }
  return names;
}

class PlantedFile : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedFile, IsRemovedOnlyWhenADeadRunLeftIt) {
  const PlantedCase& planted = GetParam();
  const PassScene scene;
  const std::string path = scene.folder() / planted.file;
  const support::ScratchFolder elsewhere;
  int holder = -1;
  switch (planted.plant) {
    case Plant::kFile:
      scene.folder().Put(planted.file, planted.bytes);
      break;
    case Plant::kOtherOwner:
      if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
      scene.folder().Put(planted.file, planted.bytes);
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      break;
    case Plant::kSymlink:
      elsewhere.Put("target", planted.bytes);
      fs::create_symlink(elsewhere / "target", path);
      break;
    case Plant::kFolder:
      scene.folder().MakeFolder(planted.file);
      break;
    case Plant::kLockedFile:
      scene.folder().Put(planted.file, planted.bytes);
      holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
      break;
  }

  const ToolRun run = scene.RunPlain();
  if (holder >= 0) close(holder);
  SCOPED_TRACE("output: " + run.output);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes);
  EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes);
  const std::string keptName =
      std::string(planted.file).substr(0, std::strlen(planted.file) - 4) + ".kept";
  const std::string stays = planted.kept ? scene.folder() / keptName : path;
  EXPECT_EQ(fs::exists(fs::symlink_status(path)), !planted.removed && !planted.kept);
  if (!planted.removed && planted.plant == Plant::kFile) {
    EXPECT_EQ(support::ReadBytes(stays), planted.bytes);
  }
  if (planted.kept) {
    EXPECT_NE(run.errors.find(keptName + ": kept: "), std::string::npos) << run.errors;
  }
  if (planted.plant == Plant::kSymlink) {
    EXPECT_EQ(support::ReadBytes(elsewhere / "target"), planted.bytes);
  }
  // Whatever stays is what was planted: the run's own file is gone.
  EXPECT_EQ(OtherNames(scene), planted.removed ? std::vector<std::string>{}
                               : std::vector<std::string>{planted.kept ? keptName : planted.file});
}

INSTANTIATE_TEST_SUITE_P(BesideTheMap, PlantedFile, ::testing::ValuesIn(Cases()),
                         support::CaseName());

// Where the file system has no locks, no second run could be kept off the
// map, nor a dead run's file told from a live one's: the map is refused,
// with the system's reason, and nothing beside it is touched.
TEST(NoLocks, MapIsRefusedAndNothingIsTouched) {
  const PassScene scene;
  scene.folder().Put("LEVEL1.MAP.mapup4-0123abcd.tmp", MapLike());
  const ToolRun run = scene.Run("lock:map:fail:" + std::to_string(ENOLCK));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("LEVEL1.MAP MAP (0): unable to open MAP file"), std::string::npos)
      << run.output;
  EXPECT_NE(run.errors.find(std::string("LEVEL1.MAP: ") + std::strerror(ENOLCK)),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
  EXPECT_EQ(scene.BackupHolds(), Holds::kNothing);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{"LEVEL1.MAP.mapup4-0123abcd.tmp"});
}

// A listing that a signal interrupts as it opens is opened again: the sweep
// still finds the dead run's file, which goes as ever; given up, the sweep
// would pass it over without a word.
TEST(InterruptedListing, StillFindsTheDeadRunsFile) {
  const PassScene scene;
  scene.folder().Put("LEVEL1.MAP.mapup4-0123abcd.tmp", PartOfTheMap());
  const ToolRun run = scene.Run("list:folder:fail:" + std::to_string(EINTR));
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

// Root converting another user's map makes its files that user's: a dead
// root run's leftover belongs to the map's owner, and goes all the same.
TEST(RootRun, LeftoverOwnedByTheMapsOwnerIsRemoved) {
  const PassScene scene;
  if (!scene.GiveMapTo(61001, 61000)) GTEST_SKIP() << "needs root to give a map away";
  const std::string leftover = scene.folder() / "LEVEL1.MAP.mapup4-0123abcd.tmp";
  scene.folder().Put("LEVEL1.MAP.mapup4-0123abcd.tmp", PartOfTheMap());
  ASSERT_EQ(chown(leftover.c_str(), 61001, 61000), 0);
  const ToolRun run = scene.RunPlain();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

// A run stopped (SIGSTOP) with its new image written and flushed holds its
// temporary file locked. A second run on the same map, on a file system
// without locks for maps, is refused and leaves that file alone; once the
// first run goes on, it converts the map.
TEST(LiveRun, TemporaryFileIsNeverRemovedByAnotherRun) {
  const PassScene scene;
  PausedRun paused({kFaultTool, "LEVEL1.MAP"}, scene.folder().path(),
                   FaultEnvironment(scene.folder().path().string(),
                                    "flush:temporary:raise-after:" + std::to_string(SIGSTOP)));
  ASSERT_TRUE(paused.WaitUntilStopped(20));
  const std::vector<std::string> held = scene.Leftovers();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(support::ReadBytes(scene.folder() / held[0]), scene.newBytes());

  const ToolRun second = scene.Run("lock:map:fail:" + std::to_string(ENOLCK));
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
  EXPECT_EQ(scene.Leftovers(), held);
  EXPECT_EQ(support::ReadBytes(scene.folder() / held[0]), scene.newBytes());

  const ToolRun first = paused.Finish(20);
  ASSERT_TRUE(first.exited) << "signal " << first.signal;
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes);
  EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

}  // namespace
