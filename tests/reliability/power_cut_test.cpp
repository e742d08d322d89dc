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
#include "reliability/pass_scene.h"
#include "reliability/paused_run.h"
#include "reliability/shell_command.h"
#include "support/conversion.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

constexpr int kMaps = 3;

// A file system of its own on a loop device, mounted in a scratch folder.
class LoopFileSystem {
 public:
  explicit LoopFileSystem(const std::string& type)
      : type_(type), image_(scratch_ / "image"), mountPoint_(scratch_ / "mnt") {
    scratch_.MakeFolder("mnt");
    // xfs wants 300 MiB at least; the image is sparse.
    made_ = Shell("command -v xfs_io") && Shell("truncate -s 320M " + image_) &&
            Shell("mkfs." + type_ + " -q " + image_) && Mount();
  }
  ~LoopFileSystem() {
    if (mounted_) Shell("umount " + mountPoint_);
  }

  bool made() const { return made_; }
  const std::string& path() const { return mountPoint_; }

  // The power fails: nothing more reaches the disk.
  bool Cut() { return Shell("xfs_io -x -c shutdown " + mountPoint_); }
  // The machine is up again: the file system is mounted afresh.
  bool Remount() {
    mounted_ = !Shell("umount " + mountPoint_);
    return !mounted_ && Mount();
  }

 private:
  bool Mount() {
    mounted_ = Shell("mount -o loop -t " + type_ + " " + image_ + " " + mountPoint_);
    return mounted_;
  }

  support::ScratchFolder scratch_;
  std::string type_;
  std::string image_;
  std::string mountPoint_;
  bool made_ = false;
  bool mounted_ = false;
};

std::string MapName(int map) { return "LEVEL" + std::to_string(map + 1) + ".MAP"; }
std::string BackupName(int map) { return "LEVEL" + std::to_string(map + 1) + ".MA3"; }

Holds HoldsAt(const std::string& path, const Bytes& old, const Bytes& converted) {
  if (!fs::exists(path)) return Holds::kNothing;
  const Bytes bytes = support::ReadBytes(path);
  if (bytes == old) return Holds::kOldBytes;
  if (bytes == converted) return Holds::kNewBytes;
  return Holds::kOtherBytes;
}

class PowerCut : public ::testing::TestWithParam<const char*> {};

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
    LoopFileSystem disk(GetParam());
    if (!disk.made()) GTEST_SKIP() << "cannot make and mount a " << GetParam() << " file system here";
    for (int map = 0; map < kMaps; ++map) {
      const std::string path = disk.path() + "/" + MapName(map);
      ASSERT_TRUE(support::WriteBytes(path, old[map]));
      // As in the traced run: bits that the creation mask takes away.
      fs::permissions(path, fs::perms(0666));
    }
    sync();  // the maps themselves are on disk before the run

    PausedRun run({kFaultTool, "*.MAP"}, disk.path(),
                  FaultEnvironment(disk.path(),
                                   call.Point() + ":raise-after:" + std::to_string(SIGSTOP)));
    ASSERT_TRUE(run.WaitUntilStopped(20));
    if (!disk.Cut()) {
      run.Kill();
      GTEST_SKIP() << GetParam() << " cannot be shut down here";
    }
    const std::string logged = run.Kill().output;
    ASSERT_TRUE(disk.Remount());

    for (int map = 0; map < kMaps; ++map) {
      SCOPED_TRACE(MapName(map));
      const Holds holds = HoldsAt(disk.path() + "/" + MapName(map), old[map], converted[map]);
      const Holds backup = HoldsAt(disk.path() + "/" + BackupName(map), old[map], converted[map]);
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

    const ToolRun rerun = support::RunTool({MAPUP4_EXE, "*.MAP"}, disk.path());
    SCOPED_TRACE("rerun output: " + rerun.output);
    EXPECT_EQ(rerun.exitCode, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "lost+found") names.push_back(name);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(2 * kMaps)) << "left over: " << names.size();
    for (int map = 0; map < kMaps; ++map) {
      SCOPED_TRACE(MapName(map));
      EXPECT_EQ(HoldsAt(disk.path() + "/" + MapName(map), old[map], converted[map]),
                Holds::kNewBytes);
      EXPECT_EQ(HoldsAt(disk.path() + "/" + BackupName(map), old[map], converted[map]),
                Holds::kOldBytes);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCut, ::testing::Values("ext4", "xfs", "btrfs"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
