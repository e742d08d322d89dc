// The debug channel's text on the screen: where each character lands, how
// text wraps and scrolls, and what a failed format leaves. The channel reads
// DEBUG once per run, so every case runs in a child process of its own; the
// parent then looks at the screen the child left.
#include "debug4g/debug4g.h"

#include <gtest/gtest.h>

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

constexpr int kColumns = support::kScreenColumns;
constexpr int kRows = support::kScreenRows;

using DebugChannelTest = support::PrivateScreenTest;

struct ScreenCase {
  const char* name;
  void (*write)();  // runs in the child, with DEBUG chosen for the screen
  Rows rows;
  std::string output;  // what the child printed on standard output
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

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
                         support::CaseName());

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

}  // namespace
