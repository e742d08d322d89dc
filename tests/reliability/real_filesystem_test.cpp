// The tool on real file systems made for the test in an image file: FAT
// through FUSE, which has neither links nor a move that refuses an existing
// name, and ext4 and xfs on a loop device, shut down without a flush (a
// power cut) while the tool is held at a call, after it failed, or after it
// said "OK.", then mounted again. Needs root, loop devices and FUSE; skips
// with one line where the machine does not allow them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "generator.h"
#include "reliability/mounted_image.h"
#include "reliability/pass_scene.h"
#include "reliability/paused_run.h"
#include "support/conversion.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

// Writes a map as an editor saves one just before the run: not yet on disk.
Bytes PutMap(const MountedImage& image, const char* name, int seed) {
  const Bytes bytes = GenerateMap(seed, SmallShape());
  EXPECT_TRUE(support::WriteBytes(image.Path(name), bytes));
  return bytes;
}

ToolRun RunIn(const MountedImage& image, const char* argument, const std::string& faults = "") {
  if (faults.empty()) return support::RunTool({MAPUP4_EXE, argument}, image.point());
  return support::RunTool({kFaultTool, argument}, image.point(),
                          FaultEnvironment(image.point(), faults));
}

// Empties the image and puts `map` under LEVEL1.MAP.
void PutOnlyTheMap(const MountedImage& image, const Bytes& map) {
  for (const std::string& name : image.Names()) fs::remove(image.Path(name));
  ASSERT_TRUE(support::WriteBytes(image.Path("LEVEL1.MAP"), map));
}

// The calls of a clean run of the tool on `map` alone in the image.
std::vector<Call> CallsOfACleanRun(const MountedImage& image, const Bytes& map) {
  PutOnlyTheMap(image, map);
  const std::vector<Call> calls = TraceToolCalls(image.point(), "LEVEL1.MAP", image.point());
  EXPECT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  return calls;
}

#define SKIP_UNLESS_MOUNTED(image)                                            \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount file systems";     \
  if (!(image).problem().empty()) GTEST_SKIP() << (image).problem() << " here"

// FAT has no links and no refusing move: the backup name is created, only
// if free, and the copy written into it; a taken name is never replaced.
TEST(FatThroughFuse, ConvertsAndNeverReplacesABackup) {
  MountedImage image(Kind::kFat);
  SKIP_UNLESS_MOUNTED(image);
  const Bytes map = PutMap(image, "LEVEL1.MAP", 51);
  const Bytes other = PutMap(image, "LEVEL2.MAP", 52);
  const Bytes stale = PutMap(image, "LEVEL2.MA3", 53);

  const ToolRun first = RunIn(image, "LEVEL1");
  EXPECT_EQ(first.exitCode, 0) << first.output << first.errors;
  EXPECT_NE(first.output.find("LEVEL1.MAP => LEVEL1.MAP OK.\n"), std::string::npos);
  const ToolRun second = RunIn(image, "LEVEL2");
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.output.find("DB (2): backup file already exists"), std::string::npos)
      << second.output;

  ASSERT_TRUE(image.Remount());
  EXPECT_EQ(image.Names(), (std::vector<std::string>{"LEVEL1.MA3", "LEVEL1.MAP", "LEVEL2.MA3",
                                                     "LEVEL2.MAP"}));
  EXPECT_EQ(support::ReadBytes(image.Path("LEVEL1.MAP")), support::ConvertInMemory(map));
  EXPECT_EQ(support::ReadBytes(image.Path("LEVEL1.MA3")), map);
  EXPECT_EQ(support::ReadBytes(image.Path("LEVEL2.MAP")), other);
  EXPECT_EQ(support::ReadBytes(image.Path("LEVEL2.MA3")), stale);
}

// Killed before or after any call of a conversion on FAT, where the backup
// name is held by an empty placeholder until the copy replaces it: a plain
// rerun finishes the job, whatever the kill left, the placeholder included.
TEST(FatThroughFuse, KilledAtAnyCallARerunFinishes) {
  MountedImage image(Kind::kFat);
  SKIP_UNLESS_MOUNTED(image);
  const Bytes map = GenerateMap(54, SmallShape());
  const auto fresh = [&] { PutOnlyTheMap(image, map); };
  const std::vector<Call> calls = CallsOfACleanRun(image, map);
  int placeholdersLeft = 0;
  for (const Call& call : calls) {
    for (const char* when : {"before", "after"}) {
      SCOPED_TRACE(std::string("killed ") + when + " " + call.Point());
      fresh();
      const ToolRun killed = RunIn(image, "LEVEL1.MAP", call.Point() + ":kill-" + when);
      ASSERT_FALSE(killed.exited) << "not killed; output: " << killed.output;
      std::error_code none;
      placeholdersLeft += fs::exists(image.Path("LEVEL1.MA3")) &&
                          fs::file_size(image.Path("LEVEL1.MA3"), none) == 0;

      const ToolRun rerun = RunIn(image, "LEVEL1.MAP");
      SCOPED_TRACE("rerun: " + rerun.output + rerun.errors);
      EXPECT_EQ(rerun.exitCode, 0);
      EXPECT_EQ(image.Names(), (std::vector<std::string>{"LEVEL1.MA3", "LEVEL1.MAP"}));
      EXPECT_EQ(support::ReadBytes(image.Path("LEVEL1.MAP")), support::ConvertInMemory(map));
      EXPECT_EQ(support::ReadBytes(image.Path("LEVEL1.MA3")), map);
    }
  }
  EXPECT_GT(placeholdersLeft, 0) << "no kill left the empty placeholder";
}

// A file system that shuts down after the final move, before the folder is
// forced to disk: xfs then still reports the folder's flush done, and the
// new name may never reach the disk. The run must not say "OK.".
TEST(XfsShutDown, BetweenTheFinalMoveAndTheFolderFlushIsNoSuccess) {
  MountedImage image(Kind::kXfs);
  SKIP_UNLESS_MOUNTED(image);
  PutMap(image, "LEVEL1.MAP", 63);
  const std::vector<Call> calls = TraceToolCalls(image.point(), "LEVEL1.MAP", image.point());
  // The first flush after the final move of the new file to the map's name.
  auto at = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
    return call.step == "exchange:map" || call.step == "replace:map";
  });
  at = std::find_if(at, calls.end(), [](const Call& call) { return call.operation() == "flush"; });
  ASSERT_NE(at, calls.end()) << "no flush after the final move";
  for (const std::string& name : image.Names()) fs::remove(image.Path(name));
  PutMap(image, "LEVEL1.MAP", 63);
  sync();

  PausedRun run({kFaultTool, "LEVEL1.MAP"}, image.point(),
                FaultEnvironment(image.point(), at->Point() + ":stop-before"));
  ASSERT_TRUE(run.WaitUntilStopped(20));
  ASSERT_TRUE(image.CutPower());
  const ToolRun finished = run.Finish(20);
  ASSERT_TRUE(finished.exited);
  EXPECT_NE(finished.exitCode, 0);
  EXPECT_EQ(finished.output.find(" OK."), std::string::npos) << finished.output;
}

// When the power goes, and what the names must hold once the file system is
// mounted again.
struct PowerCut {
  const char* label;
  std::string faults;  // where the tool is held (stop-after) or fails
  bool held;           // the power goes while the tool is held there
  bool converted;      // the new map and the backup; else the old map alone
};

void PrintTo(const PowerCut& cut, std::ostream* out) { *out << cut.label; }

const std::vector<PowerCut>& PowerCuts() {
  static const std::vector<PowerCut> cuts = {
      // After "OK.": the conversion is on disk, the backup's bytes too,
      // although the map was written just before the run.
      {"AfterOk", "", false, true},
      // Held after the backup name is flushed, before the final move.
      {"BeforeTheFinalMove", "flush:folder:after-link-backup:stop-after", true, false},
      // Without links: after the copied backup is moved to its name.
      {"BeforeTheFinalMoveWithoutLinks", "link:backup:fail:EPERM,flush:folder:stop-after", true,
       false},
      // A failure after the backup was made: the undone names stay undone.
      {"AfterAFailedMove", "exchange:map:fail:EIO", false, false},
      {"AfterAFailedMoveWithoutLinks", "link:backup:fail:EPERM,exchange:map:fail:EIO", false,
       false},
  };
  return cuts;
}

class PowerCutTest : public ::testing::TestWithParam<std::tuple<Kind, PowerCut>> {};

TEST_P(PowerCutTest, NeverEmptiesOrLosesTheBackupNorBringsBackUndoneNames) {
  const Kind kind = std::get<0>(GetParam());
  const PowerCut& cut = std::get<1>(GetParam());
  MountedImage image(kind);
  SKIP_UNLESS_MOUNTED(image);
  const Bytes map = PutMap(image, "LEVEL1.MAP", 61);
  // Only the tool's own flushes may bring it to disk.
  const std::string backup = image.Path("LEVEL1.MA3");

  if (cut.held) {
    PausedRun run({kFaultTool, "LEVEL1"}, image.point(),
                  FaultEnvironment(image.point(), cut.faults));
    ASSERT_TRUE(run.WaitUntilStopped(20)) << "never held at " << cut.faults;
    ASSERT_TRUE(image.CutPower());
    run.Kill();
  } else {
    const ToolRun run = RunIn(image, "LEVEL1", cut.faults);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, cut.faults.empty() ? 0 : 1) << run.output;
    ASSERT_TRUE(image.CutPower());
  }
  ASSERT_TRUE(image.Remount());

  if (cut.converted) {
    EXPECT_EQ(image.Names(), (std::vector<std::string>{"LEVEL1.MA3", "LEVEL1.MAP"}));
    EXPECT_EQ(support::ReadBytes(image.Path("LEVEL1.MAP")), support::ConvertInMemory(map));
    EXPECT_EQ(support::ReadBytes(backup), map) << "the backup holds "
                                               << support::ReadBytes(backup).size() << " bytes";
  } else if (cut.held) {
    // The map is whole, and so is its backup, which the tool made durable.
    EXPECT_EQ(support::ReadBytes(image.Path("LEVEL1.MAP")), map);
    EXPECT_EQ(support::ReadBytes(backup), map) << "the backup holds "
                                               << support::ReadBytes(backup).size() << " bytes";
  } else {
    EXPECT_EQ(image.Names(), (std::vector<std::string>{"LEVEL1.MAP"}));
    EXPECT_EQ(support::ReadBytes(image.Path("LEVEL1.MAP")), map);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, PowerCutTest,
    ::testing::Combine(::testing::Values(Kind::kExt4, Kind::kXfs), ::testing::ValuesIn(PowerCuts())),
    [](const ::testing::TestParamInfo<std::tuple<Kind, PowerCut>>& info) {
      return std::string(NameOf(std::get<0>(info.param))) + std::get<1>(info.param).label;
    });

// An editor saves the map in place (the same file, rewritten with another
// map of the same size) while the run is held after any one of its calls.
// Whatever the step, the save is never lost, and never left behind a stale
// conversion: the map's name holds the save, or the conversion of what the
// backup holds. FAT through FUSE changes no time of a file on such a write,
// so only the bytes can tell; ext4, xfs and tmpfs are checked the same way.
struct SaveCase {
  const char* label;
  Kind kind;
};

void PrintTo(const SaveCase& save, std::ostream* out) { *out << save.label; }

class SavedInPlace : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SavedInPlace, AtAnyStepIsNeverLostNorLeftStale) {
  MountedImage image(GetParam().kind);
  SKIP_UNLESS_MOUNTED(image);
  const Bytes old = GenerateMap(81, SmallShape());
  Bytes saved = GenerateMap(82, SmallShape());
  saved.resize(old.size(), 0);  // the same size: only the bytes differ
  const auto fresh = [&] { PutOnlyTheMap(image, old); };
  const std::vector<Call> calls = CallsOfACleanRun(image, old);
  // Where the final move cannot be checked afterwards (FAT), the proof comes
  // right before it: a save between the two, the window that remains, is
  // replaced by the new map. It is the one step not held to the rule.
  std::string window;
  for (std::size_t i = 1; i < calls.size(); ++i) {
    if (calls[i].step == "replace:map") window = calls[i - 1].Point();
  }
  int changedSeen = 0;
  for (const Call& call : calls) {
    if (call.Point() == window) continue;
    SCOPED_TRACE("saved after " + call.Point());
    fresh();
    PausedRun run({kFaultTool, "LEVEL1.MAP"}, image.point(),
                  FaultEnvironment(image.point(), call.Point() + ":stop-after"));
    ASSERT_TRUE(run.WaitUntilStopped(20));
    // In place: the same file, rewritten (FAT through FUSE cannot empty a
    // file first). Once the map's name holds the new map, which is longer,
    // the moment has passed: the save comes, whole, over the map's name.
    if (fs::file_size(image.Path("LEVEL1.MAP")) == saved.size()) {
      FILE* file = std::fopen(image.Path("LEVEL1.MAP").c_str(), "r+b");
      ASSERT_NE(file, nullptr) << std::strerror(errno);
      ASSERT_EQ(std::fwrite(saved.data(), 1, saved.size(), file), saved.size());
      std::fclose(file);
    } else {
      fs::remove(image.Path("LEVEL1.MAP"));
      ASSERT_TRUE(support::WriteBytes(image.Path("LEVEL1.MAP"), saved));
    }
    const ToolRun finished = run.Finish(20);
    SCOPED_TRACE(finished.output + finished.errors);
    ASSERT_TRUE(finished.exited);
    const Bytes map = support::ReadBytes(image.Path("LEVEL1.MAP"));
    const bool backedUp = fs::exists(image.Path("LEVEL1.MA3"));
    const Bytes backup = backedUp ? support::ReadBytes(image.Path("LEVEL1.MA3")) : Bytes();
    EXPECT_TRUE(map == saved || backup == saved) << "the save is lost";
    if (map != saved) {
      ASSERT_TRUE(backedUp);
      EXPECT_EQ(map, support::ConvertInMemory(backup)) << "a stale conversion";
    }
    if (finished.exitCode != 0) {
      EXPECT_NE(finished.output.find("DB (4): map file changed during conversion"),
                std::string::npos);
      EXPECT_EQ(map, saved);
      EXPECT_FALSE(backedUp);
      ++changedSeen;
    }
    EXPECT_EQ(image.Names().size(), backedUp ? 2u : 1u) << "left over";
  }
  EXPECT_GT(changedSeen, 0) << "no save came while the run held the map";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SavedInPlace,
                         ::testing::Values(SaveCase{"Ext4", Kind::kExt4},
                                           SaveCase{"Xfs", Kind::kXfs},
                                           SaveCase{"Tmpfs", Kind::kTmpfs},
                                           SaveCase{"FatThroughFuse", Kind::kFat}),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
