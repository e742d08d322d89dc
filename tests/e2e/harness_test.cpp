// The harness that runs the built programs: a child still running at its
// limit is ended there, whatever it has done with its output, and the test
// fails naming the program and its arguments.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "support/case_name.h"
#include "support/scratch.h"
#include "support/tool_run.h"

namespace {

using support::OutputTo;

struct LimitCase {
  const char* name;
  OutputTo output;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ChildLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(ChildLimit, EndsAChildThatOutlivesItAndFailsNamingIt) {
  const support::ScratchFolder folder;
  support::ToolOptions options;
  options.output = GetParam().output;
  options.outputFile = folder / "output";
  options.limit = std::chrono::milliseconds(500);
  support::ToolRun run;
  EXPECT_NONFATAL_FAILURE(
      run = support::RunTool({NEVER_ENDS_EXE, "LEVEL1", "LEVEL2"}, folder.path(), {}, options),
      std::string("and ended: ") + NEVER_ENDS_EXE + " LEVEL1 LEVEL2");
  EXPECT_TRUE(run.outlived);
  EXPECT_FALSE(run.exited);
#ifndef _WIN32
  EXPECT_EQ(run.signal, SIGKILL);
#endif
}

// Its output kept, in a file, or the test program's own (and so CTest's).
INSTANTIATE_TEST_SUITE_P(Outputs, ChildLimit,
                         testing::Values(LimitCase{"Captured", OutputTo::kCaptured},
                                         LimitCase{"IntoAFile", OutputTo::kFile},
                                         LimitCase{"Inherited", OutputTo::kInherited}),
                         support::CaseName());

#ifndef _WIN32
// Whether the process `pid` is gone (or has ended and waits to be reaped)
// within a few seconds.
bool EndsSoon(const std::string& pid) {
  for (int tries = 0; tries < 500; ++tries) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string state;
    if (!stat) return true;
    std::getline(stat, state);
    if (state.find(") Z") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A program that the child started and left running, which holds the
// child's output open after the child's own end: ended at the limit too,
// else it would hold the test's output, and so CTest's, for ever.
TEST(ChildLimit, EndsWhatTheChildLeftRunningHoldingItsOutput) {
  const support::ScratchFolder folder;
  support::ToolOptions options;
  options.limit = std::chrono::milliseconds(500);
  const std::string command = std::string(NEVER_ENDS_EXE) + " & echo $! >left";
  support::ToolRun run;
  EXPECT_NONFATAL_FAILURE(run = support::RunTool({"/bin/sh", "-c", command}, folder.path(), {},
                                                 options),
                          "and ended: /bin/sh -c " + command);
  EXPECT_TRUE(run.outlived);
  std::string left;
  std::getline(std::ifstream(folder / "left"), left);
  ASSERT_FALSE(left.empty());
  EXPECT_TRUE(EndsSoon(left)) << "process " << left << " still runs";
}
#endif

}  // namespace
