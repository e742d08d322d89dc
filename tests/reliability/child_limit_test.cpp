// The children that the reliability tests start beside the harness's own:
// the held run, an action as another user and a shell command. Each one
// still running at its limit is ended there, and the test fails naming it.
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include "reliability/paused_run.h"
#include "reliability/shell_command.h"
#include "support/scratch.h"

namespace {

using namespace std::chrono_literals;

TEST(HeldRunLimit, NeverEndingRunIsKilledAtItsFinishAndNamed) {
  const support::ScratchFolder folder;
  PausedRun run({NEVER_ENDS_EXE, "LEVEL1"}, folder.path(), {});
  support::ToolRun finished;
  EXPECT_NONFATAL_FAILURE(finished = run.Finish(1),
                          std::string("and ended: ") + NEVER_ENDS_EXE + " LEVEL1");
  EXPECT_FALSE(finished.exited);
  EXPECT_EQ(finished.signal, SIGKILL);
}

TEST(HeldRunLimit, RunThatNeverStopsFailsTheWaitNamed) {
  const support::ScratchFolder folder;
  PausedRun run({NEVER_ENDS_EXE, "LEVEL1"}, folder.path(), {});
  bool stopped = true;
  EXPECT_NONFATAL_FAILURE(stopped = run.WaitUntilStopped(1),
                          std::string("of waiting for a stop: ") + NEVER_ENDS_EXE + " LEVEL1");
  EXPECT_FALSE(stopped);
  EXPECT_EQ(run.Kill().signal, SIGKILL);
}

TEST(OtherUserLimit, ActionThatNeverReturnsIsKilledAndNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user";
  const RunAs nobody = {65534, 65534, {}};
  bool done = true;
  EXPECT_NONFATAL_FAILURE(done = RunAsUser(
                              nobody,
                              [] {
                                for (;;) pause();
                                return true;
                              },
                              300ms),
                          "and ended: the child running as user 65534");
  EXPECT_FALSE(done);
}

TEST(ShellLimit, CommandThatNeverEndsIsEndedAndNamed) {
  bool ran = true;
  EXPECT_NONFATAL_FAILURE(ran = Shell(std::string(NEVER_ENDS_EXE) + " LEVEL1", 300ms),
                          std::string("and ended: /bin/sh -c ") + NEVER_ENDS_EXE + " LEVEL1");
  EXPECT_FALSE(ran);
}

}  // namespace
