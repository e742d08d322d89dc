// The power fails in the middle of a group of maps: the tool is stopped
// right after one of its calls (each step of each phase of the group's
// commit), the file system is shut down without writing out what is not yet
// on disk (as a power cut leaves it), and mounted again. Every map must be
// whole, its old bytes under the backup name before its new ones under its
// own, and every map whose line said "OK." new; a plain rerun must then
// finish the job with nothing left over. Needs root, loop devices, xfs_io and
// mkfs for each file system.
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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

constexpr int kMaps = 3;

std::string MapName(int map) { return "LEVEL" + std::to_string(map + 1) + ".MAP"; }
std::string BackupName(int map) { return "LEVEL" + std::to_string(map + 1) + ".MA3"; }

Holds HoldsAt(const std::string& path, const Bytes& old, const Bytes& converted) {
  if (!fs::exists(path)) return Holds::kNothing;
  const Bytes bytes = support::ReadBytes(path);
  if (bytes == old) return Holds::kOldBytes;
  if (bytes == converted) return Holds::kNewBytes;
  return Holds::kOtherBytes;
}

class PowerCut : public ::testing::TestWithParam<Kind> {};

TEST_P(PowerCut, AnywhereInABatchNoMapIsLostAndARerunFinishes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  std::vector<Bytes> old;
  std::vector<Bytes> converted;
  for (int map = 0; map < kMaps; ++map) {
    old.push_back(GenerateMap(static_cast<std::uint32_t>(40 + map), SmallShape()));
    converted.push_back(support::ConvertInMemory(old.back()));
  }
  // The calls of one clean run, counted by the fault library.
  std::vector<Call> calls = BatchScene(kMaps).TraceCalls();
  ASSERT_GE(calls.size(), 30u);

  for (const Call& call : calls) {
    SCOPED_TRACE("power cut after " + call.Point());
    MountedImage disk(GetParam());
    if (!disk.problem().empty()) GTEST_SKIP() << NameOf(GetParam()) << ": " << disk.problem();
    for (int map = 0; map < kMaps; ++map) {
      const std::string path = disk.point() + "/" + MapName(map);
      ASSERT_TRUE(support::WriteBytes(path, old[map]));
      // As in the traced run: bits that the creation mask takes away.
      fs::permissions(path, fs::perms(0666));
    }
    sync();  // the maps themselves are on disk before the run

    PausedRun run({kFaultTool, "*.MAP"}, disk.point(),
                  FaultEnvironment(disk.point(),
                                   call.Point() + ":raise-after:" + std::to_string(SIGSTOP)));
    ASSERT_TRUE(run.WaitUntilStopped(20));
    if (!disk.CutPower()) {
      run.Kill();
      GTEST_SKIP() << NameOf(GetParam()) << " cannot be shut down here";
    }
    const std::string logged = run.Kill().output;
    ASSERT_TRUE(disk.Remount());

    for (int map = 0; map < kMaps; ++map) {
      SCOPED_TRACE(MapName(map));
      const Holds holds = HoldsAt(disk.point() + "/" + MapName(map), old[map], converted[map]);
      const Holds backup = HoldsAt(disk.point() + "/" + BackupName(map), old[map], converted[map]);
      ASSERT_TRUE(holds == Holds::kOldBytes || holds == Holds::kNewBytes) << Describe(holds);
      ASSERT_TRUE(backup == Holds::kNothing || backup == Holds::kOldBytes) << Describe(backup);
      if (holds == Holds::kNewBytes) {
        ASSERT_EQ(backup, Holds::kOldBytes);
      }
      // "OK." means on disk.
      if (logged.find(MapName(map) + " => " + MapName(map) + " OK.\n") != std::string::npos) {
        ASSERT_EQ(holds, Holds::kNewBytes) << "logged:\n" << logged;
      }
    }

    const ToolRun rerun = support::RunTool({MAPUP4_EXE, "*.MAP"}, disk.point());
    SCOPED_TRACE("rerun output: " + rerun.output);
    EXPECT_EQ(rerun.exitCode, 0);
    const std::vector<std::string> names = disk.Names();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(2 * kMaps)) << "left over: " << names.size();
    for (int map = 0; map < kMaps; ++map) {
      SCOPED_TRACE(MapName(map));
      EXPECT_EQ(HoldsAt(disk.point() + "/" + MapName(map), old[map], converted[map]),
                Holds::kNewBytes);
      EXPECT_EQ(HoldsAt(disk.point() + "/" + BackupName(map), old[map], converted[map]),
                Holds::kOldBytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCut,
                         ::testing::Values(Kind::kExt4, Kind::kXfs, Kind::kBtrfs),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return std::string(NameOf(info.param));
                         });

}  // namespace
