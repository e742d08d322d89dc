// The debug channel reads DEBUG once per run, so every case runs in a child
// process of its own; the parent then looks at the screen the child left and
// at what it wrote on standard error. The parent itself never prints debug
// text.
#include "debug4g/debug4g.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "debug4g/screen_file.h"
#include "platform/platform.h"
#include "support/in_process.h"
#include "support/mapped_screen.h"
#include "support/scratch.h"

namespace {

using support::ScopedEnvironment;
using support::ScratchFolder;

constexpr int kColumns = debug4g::kScreenColumns;
constexpr int kRows = debug4g::kScreenRows;

// Rows given by number, every other row blank.
using Rows = std::map<int, std::string>;

std::vector<std::string> Padded(const Rows& rows) {
  std::vector<std::string> screen(kRows, std::string(kColumns, ' '));
  for (const auto& [row, text] : rows) screen.at(row).replace(0, text.size(), text);
  return screen;
}

class DebugChannelTest : public testing::Test {
 protected:
  DebugChannelTest() : screen_(folder_.path()) {}

  // Leaves something on the screen, as an earlier run would.
  void FillScreen(char c) {
    std::uint16_t* cells = support::MappedScreen(true);
    ASSERT_NE(cells, nullptr);
    for (int i = 0; i < kColumns * kRows; ++i) cells[i] = static_cast<std::uint16_t>(0x0700 | c);
  }

  // The screen's characters row by row; every cell must carry the normal
  // attribute.
  std::vector<std::string> ScreenRows() {
    const std::uint16_t* cells = support::MappedScreen(false);
    if (cells == nullptr) return {};
    std::vector<std::string> rows;
    for (int row = 0; row < kRows; ++row) {
      std::string text;
      for (int column = 0; column < kColumns; ++column) {
        const std::uint16_t cell = cells[row * kColumns + column];
        EXPECT_EQ(cell >> 8, 0x07) << "row " << row << " column " << column;
        text += static_cast<char>(cell & 0xff);
      }
      rows.push_back(text);
    }
    return rows;
  }

  std::string StdoutPath() const { return folder_ / "stdout"; }

  ScratchFolder folder_;
  support::ScreenInFolder screen_;
};

// ---- The screen ------------------------------------------------------------

struct ScreenCase {
  const char* name;
  void (*write)();  // runs in the child, with DEBUG chosen for the screen
  Rows rows;
  std::string output;  // what the child printed on standard output
};

const std::string k80(80, 'a');

const ScreenCase kScreenCases[] = {
    {"FirstOutputBlanksTheScreen", [] { debug4g::dprintf("hello"); }, {{0, "hello"}}, ""},
    {"TextContinuesWhereTheLastEnded",
     [] {
       debug4g::dprintf("ab");
       debug4g::dprintf("cd\n");
       debug4g::dprintf("ef");
     },
     {{0, "abcd"}, {1, "ef"}},
     ""},
    {"LongTextWrapsOntoTheNextRow",
     [] { debug4g::dprintf("%s", std::string(100, 'x').c_str()); },
     {{0, std::string(80, 'x')}, {1, std::string(20, 'x')}},
     ""},
    {"FullRowWrapsBeforeTheNextCharacter",
     [] {
       debug4g::dprintf("%s", k80.c_str());
       debug4g::dprintf("b");
     },
     {{0, k80}, {1, "b"}},
     ""},
    {"FullRowThenLineFeedSkipsARow",
     [] {
       debug4g::dprintf("%s\n", k80.c_str());
       debug4g::dprintf("b");
     },
     {{0, k80}, {2, "b"}},
     ""},
    {"ControlCharactersAreDroppedWithoutMoving",
     [] { debug4g::dprintf("a\rb\tc\x01\x1b" "d\x7f\ne"); },
     {{0, "abcd\x7f"}, {1, "e"}},
     ""},
    {"HighCodesAreShownLikeAnyOther", [] { debug4g::dprintf("\x80\xb0\xdb\xff"); },
     {{0, "\x80\xb0\xdb\xff"}}, ""},
    {"BottomRowScrollsUpAndStartsBlank",
     [] {
       for (int i = 0; i < 24; ++i) debug4g::dprintf("line %d\n", i);
       debug4g::dprintf("line 24 with a long tail\n");
       debug4g::dprintf("last");
     },
     [] {
       Rows rows;
       for (int i = 0; i < 23; ++i) rows[i] = "line " + std::to_string(i + 1);
       rows[23] = "line 24 with a long tail";
       rows[24] = "last";
       return rows;
     }(),
     ""},
    {"TextOf255IsShownAnd256IsDropped",
     [] {
       const int shown = debug4g::dprintf("%s", std::string(255, 'y').c_str());
       const int dropped = debug4g::dprintf("%s", std::string(256, 'z').c_str());
       std::printf("%d %d", shown, dropped);
     },
     {{0, std::string(80, 'y')}, {1, std::string(80, 'y')}, {2, std::string(80, 'y')},
      {3, std::string(15, 'y')}},
     "255 -2147483648"},
    {"FirstPlacedTextKeepsItsPosition",
     [] {
       debug4g::dprintfxy(10, 5, "hi");
       debug4g::dprintf("!");
     },
     {{5, "          hi!"}},
     ""},
    {"PositionIsClamped",
     [] {
       debug4g::dprintfxy(-3, -3, "a");
       debug4g::dprintfxy(500, 3, "d");  // column 80: the row is full
       debug4g::dprintfxy(79, 99, "bc");
     },
     {{3, "d"}, {23, std::string(79, ' ') + "b"}, {24, "c"}},
     ""},
    {"DroppedTextLeavesTheCursor",
     [] {
       debug4g::dprintf("ab");
       std::printf("%d", debug4g::dprintfxy(40, 10, "%s", std::string(300, 'z').c_str()));
       debug4g::dprintf("c");
     },
     {{0, "abc"}},
     "-2147483648"},
    {"ClearingBlanksAndGoesHome",
     [] {
       debug4g::dprintf("junk\njunk");
       debug4g::dprintf_clrscr();
       debug4g::dprintf("x");
       debug4g::dprintf_newline();
       debug4g::dprintf("y");
     },
     {{0, "x"}, {1, "y"}},
     ""},
};

class ScreenTest : public DebugChannelTest,
                   public testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenTest, CellsFollowTheCursorRules) {
  const ScreenCase& expected = GetParam();
  FillScreen('#');
  ScopedEnvironment debug("DEBUG", "MDA");
  const std::string stdoutPath = StdoutPath();
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        expected.write();
        std::exit(0);
      },
      testing::ExitedWithCode(0), support::Exactly(""));
  EXPECT_EQ(ScreenRows(), Padded(expected.rows));
  EXPECT_EQ(support::ReadFile(stdoutPath), expected.output);
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenTest, testing::ValuesIn(kScreenCases),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                           return std::string(info.param.name);
                         });

#ifndef _WIN32
// The GNU C library fails a format whose wide character the C locale cannot
// encode.
TEST_F(DebugChannelTest, FailedFormatIsDroppedWithItsCount) {
  FillScreen('#');
  ScopedEnvironment debug("DEBUG", "MDA");
  const std::string stdoutPath = StdoutPath();
  EXPECT_EXIT(
      {
        support::SendStdoutTo(stdoutPath);
        // A character the C locale cannot encode makes the format fail.
        std::printf("%d", debug4g::dprintf("%ls", L"\u0100"));
        std::exit(0);
      },
      testing::ExitedWithCode(0), support::Exactly(""));
  EXPECT_EQ(support::ReadFile(stdoutPath), "-1");
  // Nothing reached the screen, so it was not even chosen and cleared.
  EXPECT_EQ(ScreenRows(), std::vector<std::string>(kRows, std::string(kColumns, '#')));
}
#endif

// ---- Console and silence ---------------------------------------------------

struct ModeCase {
  const char* name;
  const char* debug;  // nullptr: unset
  std::string console;
};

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
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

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
