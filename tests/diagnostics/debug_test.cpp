// The debug channel: where DEBUG sends its text, and its assertions. The
// channel reads DEBUG once per run, so every case runs in a child process of
// its own; the parent then looks at the screen the child left and at what it
// wrote on standard error. The parent itself never prints debug text. How
// text is laid out on the screen is tested beside the other screen tests.
#include "debug4g/debug4g.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/case_name.h"
#include "support/in_process.h"
#include "support/mapped_screen.h"
#include "support/scratch.h"
#include "support/screen_cells.h"

namespace {

using support::FillScreen;
using support::Padded;
using support::ScopedEnvironment;
using support::ScreenRows;
using Rows = support::ScreenText;

using DebugChannelTest = support::PrivateScreenTest;

// ---- Console and silence ---------------------------------------------------

struct ModeCase {
  const char* name;
  const char* debug;  // nullptr: unset
  std::string console;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class ModeTest : public DebugChannelTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, TextGoesOnlyWhereDebugSays) {
  const ModeCase& mode = GetParam();
  ScopedEnvironment debug("DEBUG", mode.debug);
  const std::string stdoutPath = StdoutPath();
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        const int first = debug4g::dprintf("a\r\tb\n%d%%", 5);
        const int placed = debug4g::dprintfxy(30, 7, "c");
        std::printf("%d %d", first, placed);
        std::exit(0);
      },
      testing::ExitedWithCode(0), support::Exactly(mode.console));
  EXPECT_EQ(support::ReadFile(stdoutPath), "7 1");
  // The screen is made only when it is chosen.
  EXPECT_EQ(support::MappedScreen(false), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModeTest,
    testing::Values(ModeCase{"Unset", nullptr, ""},
                    ModeCase{"Console", "CONSOLE", "a\r\tb\n5%c"},
                    ModeCase{"ConsoleInLowerCase", "console", "a\r\tb\n5%c"},
                    ModeCase{"ConsoleInMixedCase", "CoNsOlE", "a\r\tb\n5%c"}),
    support::CaseName());

TEST_F(DebugChannelTest, AnyOtherValueChoosesTheScreen) {
  for (const char* value : {"1", "CONSOLE2", " console", "mda"}) {
    FillScreen('#');
    ScopedEnvironment debug("DEBUG", value);
    EXPECT_EXIT(
        {
          debug4g::dprintf("on screen");
          std::exit(0);
        },
        testing::ExitedWithCode(0), support::Exactly(""))
        << "DEBUG=" << value;
    EXPECT_EQ(ScreenRows(), Padded({{0, "on screen"}})) << "DEBUG=" << value;
  }
}

// ---- Assertions ------------------------------------------------------------

constexpr int kAssertionLine = __LINE__ + 1;
void FailAnAssertion() { dassert(1 + 1 == 3); }

std::string AssertionReport() {
  return std::string("Assertion failed: 1 + 1 == 3 in file ") + __FILE__ + " at line " +
         std::to_string(kAssertionLine) + "\n";
}

TEST_F(DebugChannelTest, AssertionEndsTheRunSilentlyWithoutDebug) {
  ScopedEnvironment debug("DEBUG", nullptr);
  const std::string stdoutPath = StdoutPath();
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        dassert(2 + 2 == 4);  // holds: goes on
        std::printf("went on");
        FailAnAssertion();
      },
      testing::ExitedWithCode(1), support::Exactly(""));
  EXPECT_EQ(support::ReadFile(stdoutPath), "went on");
  EXPECT_EQ(support::MappedScreen(false), nullptr);
}

TEST_F(DebugChannelTest, AssertionOnTheConsoleResetsItFirst) {
  ScopedEnvironment debug("DEBUG", "Console");
#ifdef _WIN32
  const std::string reset;  // a console that is not a terminal has no attributes
#else
  const std::string reset = "\x1b[0m";
#endif
  EXPECT_EXIT(FailAnAssertion(), testing::ExitedWithCode(1),
              support::Exactly(reset + AssertionReport()));
}

TEST_F(DebugChannelTest, AssertionOnTheScreen) {
  FillScreen('#');
  ScopedEnvironment debug("DEBUG", "MDA");
  EXPECT_EXIT(FailAnAssertion(), testing::ExitedWithCode(1), support::Exactly(""));
  const std::string report = AssertionReport();
  Rows rows;
  for (std::size_t at = 0; at * 80 < report.size() - 1; ++at) {
    rows[static_cast<int>(at)] = report.substr(at * 80, std::min<std::size_t>(80, report.size() - 1 - at * 80));
  }
  EXPECT_EQ(ScreenRows(), Padded(rows));
}

}  // namespace
