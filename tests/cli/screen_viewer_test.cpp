// The screen viewer, run as a program on a screen file made for it.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "support/in_process.h"
#include "support/scratch.h"

#ifndef _WIN32
#include <stdio.h>
#include <sys/wait.h>

namespace {

using support::ScratchFolder;

// The viewer's standard output and exit status; -1 stands for a pipe that could not be opened or a
// process that did not exit normally.
struct Result {
  std::string output;
  int status;
};

// Runs the viewer with the screen in `folder`; standard error is kept apart.
Result RunViewer(const ScratchFolder& folder, const std::string& arguments) {
  // The variable is set for this one command, so the test's own environment stays as it is.
  // SCREEN_VIEWER_EXE must be a string literal, as it is joined to its neighbours by the compiler.
  const std::string command = "XDG_RUNTIME_DIR='" + folder.path().string() +
                              "' '" SCREEN_VIEWER_EXE "' " + arguments + " 2>'" +
                              (folder / "stderr") + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  Result result;
  char buffer[4096];
  // Reads to the end before pclose, so the viewer can neither block on a full pipe nor lose its
  // reader.
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.output.append(buffer, got);
  }
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The character goes into the low byte of a cell, the half the viewer reads: 'f' (0x66) is stored
// as 0x0766. Without the cast to unsigned char, 0xb0 could be extended to 0xffb0 and overwrite the
// high byte. The caller keeps the text within the 2000 cells.
void PutText(std::uint16_t* cells, int row, int column, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    cells[row * 80 + column + static_cast<int>(i)] =
        static_cast<std::uint16_t>(0x0700 | static_cast<unsigned char>(text[i]));
  }
}

TEST(ScreenViewerTest, PrintsTheRowsOnceWithoutTrailingBlanks) {
  ScratchFolder folder;
  support::ScreenInFolder screen(folder.path());
  std::uint16_t* cells = platform::MapScreen(true);
  ASSERT_NE(cells, nullptr);
  for (int i = 0; i < 2000; ++i) cells[i] = 0x0720;
  PutText(cells, 0, 0, "first row");
  // The three high bytes are entries 48, 68 and 91 of the viewer's table of look-alikes.
  PutText(cells, 2, 4, "indented \xb0\xc4\xdb");
  // Fills the last row to its last cell, number 1999, so there is no blank to cut.
  PutText(cells, 24, 0, std::string(80, 'z'));

  const Result result = RunViewer(folder, "--once");
  EXPECT_EQ(result.status, 0);
  std::string expected = "first row\n\n    indented \u2591\u2500\u2588\n";
  // Rows 3 to 23 are blank and still print their line ends, 21 of them, which makes 25 lines in
  // all.
  for (int row = 3; row < 24; ++row) expected += "\n";
  expected += std::string(80, 'z') + "\n";
  EXPECT_EQ(result.output, expected);
}

// The folder holds no screen file, so the read fails as missing, and the reason must go to
// standard error alone.
TEST(ScreenViewerTest, SaysSoWhenThereIsNoScreen) {
  ScratchFolder folder;
  const Result result = RunViewer(folder, "--once");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(support::ReadFile(folder / "stderr").find("no monochrome screen"), std::string::npos);
}

TEST(ScreenViewerTest, UnknownArgumentsShowTheUsage) {
  ScratchFolder folder;
  const Result result = RunViewer(folder, "--twice");
  EXPECT_EQ(result.status, 1);
  // rfind with position 0 tests whether the text begins with the usage. A wrong argument sends it
  // to standard error, while --help prints it on standard output.
  EXPECT_EQ(support::ReadFile(folder / "stderr").rfind("Usage: mapup4-screen [--once]\n", 0), 0u);
  EXPECT_EQ(RunViewer(folder, "--help").output.rfind("Usage: mapup4-screen [--once]\n", 0), 0u);
}

}  // namespace
#endif
