// The screen viewer, run as a program on a screen file made for it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/case_name.h"
#include "support/in_process.h"
#include "support/mapped_screen.h"
#include "support/reachable_copy.h"
#include "support/scratch.h"
#include "support/tool_run.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

namespace {

using support::ScratchFolder;
using support::ToolRun;
namespace fs = support::fs;

// The words of `text`, split at blanks.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream split(text);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

// Runs the viewer (`viewer`) with the screen in `folder` and `arguments`
// (words split at blanks). `prefix` comes before the program on its
// command line (setpriv and its options, to run it as another user; a time
// limit).
ToolRun RunViewer(const ScratchFolder& folder, const std::string& arguments,
                  const std::string& prefix = "", const std::string& viewer = MAPUP4_SCREEN_EXE,
                  const support::ToolOptions& options = {}) {
  std::vector<std::string> command = Words(prefix);
  command.push_back(viewer);
  for (const std::string& word : Words(arguments)) command.push_back(word);
  return support::RunTool(command, folder.path(), {{"XDG_RUNTIME_DIR", folder.path().string()}},
                          options);
}

void PutText(std::uint16_t* cells, int row, int column, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    cells[row * 80 + column + static_cast<int>(i)] =
        static_cast<std::uint16_t>(0x0700 | static_cast<unsigned char>(text[i]));
  }
}

TEST(ScreenViewerTest, PrintsTheRowsOnceWithoutTrailingBlanks) {
  ScratchFolder folder;
  support::ScreenInFolder screen(folder.path());
  std::uint16_t* cells = support::MappedScreen(true);
  ASSERT_NE(cells, nullptr);
  for (int i = 0; i < 2000; ++i) cells[i] = 0x0720;
  PutText(cells, 0, 0, "first row");
  PutText(cells, 2, 4, "indented \xb0\xc4\xdb");
  PutText(cells, 24, 0, std::string(80, 'z'));

  const ToolRun result = RunViewer(folder, "--once");
  EXPECT_EQ(result.exitCode, 0);
  std::string expected = "first row\n\n    indented \u2591\u2500\u2588\n";
  for (int row = 3; row < 24; ++row) expected += "\n";
  expected += std::string(80, 'z') + "\n";
  EXPECT_EQ(result.output, expected);
}

// The code points of UTF-8 text, one a line; fails the test on any byte
// sequence that is not valid UTF-8 (overlong forms included).
std::vector<std::u32string> DecodedLines(const std::string& text) {
  std::vector<std::u32string> lines(1);
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int length = lead < 0x80 ? 1 : lead >= 0xc2 && lead < 0xe0 ? 2 : lead >= 0xe0 && lead < 0xf0 ? 3 : 0;
    if (length == 0 || at + length > text.size()) {
      ADD_FAILURE() << "invalid lead byte " << int(lead) << " at " << at;
      return lines;
    }
    char32_t code = length == 1 ? lead : lead & (length == 2 ? 0x1f : 0x0f);
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xc0) != 0x80) {
        ADD_FAILURE() << "invalid continuation byte at " << at + i;
        return lines;
      }
      code = (code << 6) | (next & 0x3f);
    }
    if (length == 3 && code < 0x800) ADD_FAILURE() << "overlong sequence at " << at;
    at += length;
    if (code == U'\n') {
      lines.emplace_back();
    } else {
      lines.back() += code;
    }
  }
  return lines;
}

TEST(ScreenViewerTest, PrintsEveryCellAsOneValidCharacter) {
  ScratchFolder folder;
  support::ScreenInFolder screen(folder.path());
  std::uint16_t* cells = support::MappedScreen(true);
  ASSERT_NE(cells, nullptr);
  for (int i = 0; i < 2000; ++i) cells[i] = 0x0720;
  // Rows 0 to 2 hold the bytes 32 to 271 (cut to 255), each row full; the
  // last row ends in a non-breaking space, which is no trailing blank.
  for (int i = 0; i < 240; ++i) cells[i] = static_cast<std::uint16_t>(0x0700 | std::min(32 + i, 255));
  cells[24 * 80] = 0x07ff;

  const ToolRun result = RunViewer(folder, "--once");
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<std::u32string> lines = DecodedLines(result.output);
  ASSERT_EQ(lines.size(), 26u);  // 25 rows, each ended
  for (int row = 0; row < 3; ++row) EXPECT_EQ(lines[row].size(), 80u) << row;
  EXPECT_EQ(lines[0].substr(0, 3), U" !\"");
  EXPECT_EQ(lines[1][176 - 32 - 80], U'\u2591');  // the PC's light shade
  EXPECT_EQ(lines[2][79], U'\u00a0');
  EXPECT_EQ(lines[24], U"\u00a0");
}

// Output that cannot be written is a failure, said on standard error, for
// every kind of output the viewer gives.
TEST(ScreenViewerTest, FailsWhenItsOutputCannotBeWritten) {
  ScratchFolder folder;
  support::ScreenInFolder screen(folder.path());
  ASSERT_NE(support::MappedScreen(true), nullptr);
  support::ToolOptions fullDevice;
  fullDevice.output = support::OutputTo::kFile;
  fullDevice.outputFile = "/dev/full";
  for (const char* arguments : {"--once", "--help", ""}) {
    // The live view would run until stopped.
    const ToolRun result = RunViewer(folder, arguments, "timeout 10", MAPUP4_SCREEN_EXE, fullDevice);
    EXPECT_EQ(result.exitCode, 1) << arguments;
    EXPECT_EQ(result.errors, "mapup4-screen: standard output: No space left on device\n")
        << arguments;
  }
}

TEST(ScreenViewerTest, SaysSoWhenThereIsNoScreen) {
  ScratchFolder folder;
  const ToolRun result = RunViewer(folder, "--once");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("no monochrome screen"), std::string::npos);
}

TEST(ScreenViewerTest, PrintsTheProjectsVersion) {
  ScratchFolder folder;
  const ToolRun result = RunViewer(folder, "--version");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "mapup4-screen " MAPUP4_VERSION "\n");
  EXPECT_EQ(result.errors, "");
}

// The live view draws each screen over the last with escape sequences only
// on a terminal that takes them; a file, a pipe or a dumb terminal gets
// plain rows, each new screen below the last.
struct LiveOutputCase {
  const char* name;
  support::OutputTo output;
  const char* terminalType;
  bool placed;  // escape sequences expected
};

void PrintTo(const LiveOutputCase& c, std::ostream* out) { *out << c.name; }

class LiveOutputTest : public testing::TestWithParam<LiveOutputCase> {};

TEST_P(LiveOutputTest, DrawsInPlaceOnlyOnATerminalThatTakesEscapes) {
  const LiveOutputCase& c = GetParam();
  ScratchFolder folder;
  support::ScreenInFolder screen(folder.path());
  std::uint16_t* cells = support::MappedScreen(true);
  ASSERT_NE(cells, nullptr);
  for (int i = 0; i < 2000; ++i) cells[i] = 0x0720;
  PutText(cells, 0, 0, "live row");
  support::ToolOptions options;
  options.output = c.output;
  options.outputFile = folder / "live";
  // Stopped by SIGTERM once it has drawn the screen.
  const ToolRun result = support::RunTool(
      {"timeout", "1", MAPUP4_SCREEN_EXE}, folder.path(),
      {{"XDG_RUNTIME_DIR", folder.path().string()}, {"TERM", c.terminalType}}, options);
  const std::string output =
      c.output == support::OutputTo::kFile ? support::ReadFile(folder / "live") : result.output;
  EXPECT_EQ(output.find("live row") != std::string::npos, true) << output;
  EXPECT_EQ(output.find('\x1b') != std::string::npos, c.placed) << output;
  if (!c.placed) {
    EXPECT_EQ(output.rfind("live row" + std::string(25, '\n'), 0), 0u) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiveOutputTest,
    testing::Values(LiveOutputCase{"Terminal", support::OutputTo::kTerminal, "xterm", true},
                    LiveOutputCase{"DumbTerminal", support::OutputTo::kTerminal, "dumb", false},
                    LiveOutputCase{"File", support::OutputTo::kFile, "xterm", false},
                    LiveOutputCase{"Pipe", support::OutputTo::kCaptured, "xterm", false}),
    [](const testing::TestParamInfo<LiveOutputCase>& info) { return std::string(info.param.name); });

TEST(ScreenViewerTest, UnknownArgumentsShowTheUsage) {
  ScratchFolder folder;
  const ToolRun result = RunViewer(folder, "--twice");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errors.rfind("Usage: mapup4-screen [--once]\n", 0), 0u);
  EXPECT_EQ(RunViewer(folder, "--help").output.rfind("Usage: mapup4-screen [--once]\n", 0), 0u);
}

// A user with no account: only its number matters to the file system.
constexpr uid_t kOtherUser = 4321;
const std::string kAsOtherUser = "setpriv --reuid=4321 --regid=4321 --clear-groups";

struct ForeignCase {
  const char* name;
  uid_t owner;         // of the screen file, 0600
  std::string prefix;  // how the viewer is run
};

void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.name; }

class ForeignScreenTest : public testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignScreenTest, IsNotShownAndTheViewerSaysWhose) {
  const ForeignCase& foreign = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  ScratchFolder folder;
  // The viewer, run as another user, must be able to read the folder.
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  const std::string screen = folder / "mapup4-mda";
  support::WriteFile(screen, std::string(4000, 'x'));
  ASSERT_EQ(chmod(screen.c_str(), 0600), 0);
  ASSERT_EQ(chown(screen.c_str(), foreign.owner, foreign.owner), 0);

  // Another user runs a copy of the viewer that it can reach.
  const ToolRun result =
      RunViewer(folder, "--once", foreign.prefix,
                foreign.prefix.empty() ? MAPUP4_SCREEN_EXE
                                       : support::CopyForOtherUsers(MAPUP4_SCREEN_EXE));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
  const std::string errors = result.errors;
  const std::string expected = ": cannot show the debug screen: " + screen +
                               ": owned by another user\n";
  EXPECT_TRUE(errors.size() > expected.size() &&
              errors.compare(errors.size() - expected.size(), expected.size(), expected) == 0)
      << errors;
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;  // one line
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForeignScreenTest,
    testing::Values(ForeignCase{"ReadableToTheViewer", kOtherUser, ""},
                    ForeignCase{"UnreadableToTheViewer", 0, kAsOtherUser}),
    support::CaseName());

TEST(ScreenViewerTest, ShowsAShortFileAsBlankCellsAndLeavesItAlone) {
  ScratchFolder folder;
  const std::string screen = folder / "mapup4-mda";
  std::string bytes;
  for (char c : std::string(80, 'r') + "ab") bytes += std::string{c, '\x07'};
  support::WriteFile(screen, bytes);
  ASSERT_EQ(chmod(screen.c_str(), 0600), 0);

  const ToolRun result = RunViewer(folder, "--once");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, std::string(80, 'r') + "\nab\n" + std::string(23, '\n'));
  EXPECT_EQ(support::ReadFile(screen), bytes);  // a viewer never writes
}

// The live viewer, started in the background with its output in a file.
class LiveViewer {
 public:
  explicit LiveViewer(const ScratchFolder& folder)
      : outputPath_(folder / "live"),
        viewer_({MAPUP4_SCREEN_EXE}, folder.path(), {{"XDG_RUNTIME_DIR", folder.path().string()}},
                IntoFile(outputPath_)) {}

  // True once the output since the last call holds `text`; waits up to five
  // seconds for it.
  bool Shows(const std::string& text) {
    for (int tries = 0; tries < 100; ++tries) {
      const std::string output = support::ReadFile(outputPath_);
      if (output.find(text, seen_) != std::string::npos) {
        seen_ = output.size();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Ends the viewer; the signal that ended it (SIGTERM unless it had died
  // already of another).
  int Stop() {
    viewer_.Signal(SIGTERM);
    const ToolRun run = viewer_.Wait();
    return run.exited ? -1 : run.signal;
  }

 private:
  static support::ToolOptions IntoFile(const std::string& path) {
    support::ToolOptions options;
    options.output = support::OutputTo::kFile;
    options.outputFile = path;
    return options;
  }

  std::string outputPath_;
  support::StartedTool viewer_;
  std::size_t seen_ = 0;
};

std::string ScreenWithFirstRow(const std::string& text) {
  std::string bytes;
  for (int i = 0; i < 2000; ++i) {
    bytes += i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : ' ';
    bytes += '\x07';
  }
  return bytes;
}

TEST(ScreenViewerTest, LiveViewSurvivesTheFileBeingCutShort) {
  ScratchFolder folder;
  const std::string screen = folder / "mapup4-mda";
  support::WriteFile(screen, ScreenWithFirstRow("before the cut"));
  ASSERT_EQ(chmod(screen.c_str(), 0600), 0);
  LiveViewer viewer(folder);
  ASSERT_TRUE(viewer.Shows("before the cut"));

  ASSERT_EQ(truncate(screen.c_str(), 0), 0);
  // Nothing of the old row is left: a screen of 25 blank rows follows.
  EXPECT_TRUE(viewer.Shows(std::string(25, '\n')));
  // Written anew and shorter than a screen, as a plain rewrite would leave it.
  support::WriteFile(screen, ScreenWithFirstRow("after the cut").substr(0, 100));
  EXPECT_TRUE(viewer.Shows("after the cut\n"));
  EXPECT_EQ(viewer.Stop(), SIGTERM);
  // Into a file, plain text: no escape sequence, no carriage return.
  EXPECT_EQ(support::ReadFile(folder / "live").find_first_of("\r\x1b"), std::string::npos);
}

}  // namespace
#endif
