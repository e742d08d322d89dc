// The tool is killed before and after each file-system call that the
// conversion of one map makes. A temporary file may stay behind after a
// kill; a damaged map never: its name holds its old or its new bytes, and
// the old bytes are kept under the backup name before the new ones arrive.
// A rerun then finishes the job, or says why it will not.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "reliability/pass_scene.h"

namespace {

// Kills the tool at one call and checks the folder, then reruns the tool.
// `faults` come first, for a run that takes another road.
void KillAndRerun(const Call& call, const char* when,
                  const std::string& faults = "", bool secondName = false) {
  SCOPED_TRACE(std::string("killed ") + when + " " + call.kind + " " +
               std::to_string(call.nth) + " " + faults);
  const PassScene scene(false, secondName);
  const ToolRun killed =
      scene.Run((faults.empty() ? "" : faults + ",") + call.kind + ":" +
                std::to_string(call.nth) + ":kill-" + when);
  ASSERT_FALSE(killed.exited) << "not killed; output: " << killed.output;
  ASSERT_EQ(killed.signal, SIGKILL);

  const Holds map = scene.MapHolds();
  const Holds backup = scene.BackupHolds();
  ASSERT_TRUE(map == Holds::kOldBytes || map == Holds::kNewBytes)
      << "the map holds " << Describe(map);
  ASSERT_TRUE(backup == Holds::kNothing || backup == Holds::kOldBytes)
      << "the backup holds " << Describe(backup);
  // The new bytes never reach the map's name before the old ones are safe.
  if (map == Holds::kNewBytes) {
    ASSERT_EQ(backup, Holds::kOldBytes);
  }

  const ToolRun rerun = scene.RunPlain();
  SCOPED_TRACE("rerun output: " + rerun.output);
  ASSERT_TRUE(rerun.exited);
  if (map == Holds::kNewBytes) {
    // Converted already: the rerun sees a version-4 map and leaves it.
    EXPECT_EQ(rerun.exitCode, 0);
    EXPECT_NE(rerun.output.find("not expected format, skipping"),
              std::string::npos);
  } else if (backup == Holds::kOldBytes) {
    // Killed between keeping the backup and moving the new file in: the
    // rerun refuses to replace the backup and changes nothing. With the
    // backup removed (it holds the map's own bytes) the next run converts.
    EXPECT_EQ(rerun.exitCode, 1);
    EXPECT_NE(rerun.output.find("DB (2): backup file already exists"),
              std::string::npos);
    EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
    EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes);
    scene.RemoveBackup();
    const ToolRun third = scene.RunPlain();
    EXPECT_EQ(third.exitCode, 0) << third.output;
  } else {
    EXPECT_EQ(rerun.exitCode, 0);
    EXPECT_NE(rerun.output.find("OK.\n"), std::string::npos);
  }
  EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes) << Describe(scene.MapHolds());
  EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes)
      << Describe(scene.BackupHolds());
  EXPECT_TRUE(scene.SecondNameIntact());
}

// The kill points come from tracing a clean conversion, so a call added to
// the pass is killed at too.
TEST(KilledConversion, NeverDamagesTheMapAndARerunFinishes) {
  const std::vector<Call> calls = PassScene().TraceCalls();
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    KillAndRerun(call, "before");
    KillAndRerun(call, "after");
  }
}

// On a file system without links the old file is moved to the backup name.
TEST(KilledConversion, WithoutLinksNeverDamagesTheMap) {
  const std::string noLinks = "link:1:fail:" + std::to_string(EPERM);
  const std::vector<Call> calls = PassScene().TraceCalls(noLinks);
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    if (call.kind == "link") continue;
    KillAndRerun(call, "before", noLinks);
    KillAndRerun(call, "after", noLinks);
  }
}

// A map whose file has a further name gets a copy of its own as its backup,
// never a third name of the file that the other name keeps.
TEST(KilledConversion, WithAnotherNameNeverDamagesTheMap) {
  const std::vector<Call> calls = PassScene(false, true).TraceCalls();
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    KillAndRerun(call, "before", "", true);
    KillAndRerun(call, "after", "", true);
  }
}

}  // namespace
