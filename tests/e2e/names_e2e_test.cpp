// How the log names the maps: the folder as the user typed it, the file's
// name as its folder lists it; on a terminal without the control characters
// that a hostile name may hold, in a file or a pipe byte for byte.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "generator.h"
#include "support/tool_run.h"

namespace e2e {
namespace {

const std::string kBanner = "Vakro Map 4 Converter\n";

// Runs mapup4 in `folder` with standard output and error on one new
// terminal, which passes the bytes on as they are (no CR added); the run's
// output is everything the terminal was given.
support::ToolRun RunOnTerminal(const std::vector<std::string>& arguments, const fs::path& folder) {
  std::vector<std::string> command = {MAPUP4_EXE};
  command.insert(command.end(), arguments.begin(), arguments.end());
  support::ToolOptions onTerminal;
  onTerminal.output = support::OutputTo::kTerminal;
  return support::RunTool(command, folder, {}, onTerminal);
}

// ---- Folders as typed -------------------------------------------------------

struct TypedCase {
  const char* name;
  std::vector<std::string> files;  // made, each a version-3 map
  std::string argument;
  std::string output;  // after the banner
};

void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

class TypedFolder : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedFolder, IsShownAsTyped) {
  const TypedCase& c = GetParam();
  ScratchFolder folder;
  const Bytes map = GenerateMap(51, SmallShape());
  for (const std::string& file : c.files) {
    fs::create_directories(fs::path(folder.Path(file)).parent_path());
    folder.Put(file, map);
  }
  const support::ToolRun run = support::RunTool({MAPUP4_EXE, c.argument}, folder.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, kBanner + c.output);
  for (const std::string& file : c.files) {
    EXPECT_TRUE(ReadBytes(folder.Path(file)) == ConvertInMemory(map)) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TypedFolder,
    testing::Values(
        TypedCase{"BackslashFolder", {"sub/level.map"}, "sub\\LEVEL",
                  "sub\\level.map => sub\\level.map OK.\n"},
        TypedCase{"DriveLikeFolders", {"C:/GAME/LEVEL1.MAP", "C:/GAME/level2.map"},
                  "C:\\GAME\\LEVEL?", "C:\\GAME\\LEVEL1.MAP => C:\\GAME\\LEVEL1.MAP OK.\n"
                  "C:\\GAME\\level2.map => C:\\GAME\\level2.map OK.\n"},
        TypedCase{"MixedSeparatorsAndListedBackslash", {"a/b/odd\\name.MAP"}, "a\\b/*name",
                  "a\\b/odd\\name.MAP => a\\b/odd\\name.MAP OK.\n"},
        TypedCase{"DotFolders", {"sub/LEVEL1.MAP"}, ".\\sub\\..\\sub\\level1",
                  ".\\sub\\..\\sub\\LEVEL1.MAP => .\\sub\\..\\sub\\LEVEL1.MAP OK.\n"}),
    [](const testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// ---- Control characters -----------------------------------------------------

class HostileNames : public testing::Test {
 protected:
  HostileNames() {
    folder_.Put("esc\x1b[31mred.MAP", map_);
    folder_.Put("new\nline.MAP", map_);
    folder_.Put("c1\xc2\x9b" "2J.MAP", map_);  // U+009B, the one-character CSI
  }
  ScratchFolder folder_;
  const Bytes map_ = GenerateMap(52, SmallShape());
};

TEST_F(HostileNames, ShowAsQuestionMarksOnATerminal) {
  const support::ToolRun run = RunOnTerminal({"*", "gone\x07\x1b[2J"}, folder_.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 2);  // the second argument named nothing
  EXPECT_EQ(run.output, kBanner +
                           "gone??[2J not found\n"
                           "c1?2J.MAP => c1?2J.MAP OK.\n"
                           "esc?[31mred.MAP => esc?[31mred.MAP OK.\n"
                           "new?line.MAP => new?line.MAP OK.\n");
  // Shown otherwise, converted all the same.
  EXPECT_TRUE(ReadBytes(folder_.Path("new\nline.MAP")) == ConvertInMemory(map_));
}

TEST_F(HostileNames, KeepTheirBytesInAPipe) {
  const support::ToolRun run = support::RunTool({MAPUP4_EXE, "*"}, folder_.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.output, kBanner +
                            "c1\xc2\x9b" "2J.MAP => c1\xc2\x9b" "2J.MAP OK.\n"
                            "esc\x1b[31mred.MAP => esc\x1b[31mred.MAP OK.\n"
                            "new\nline.MAP => new\nline.MAP OK.\n");
}

// The reason line on standard error too, where it is a terminal.
TEST_F(HostileNames, InAReasonLineOnATerminal) {
  folder_.Put("esc\x1b[31mred.MA3", Bytes{'x'});
  const support::ToolRun run = RunOnTerminal({"esc*"}, folder_.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, kBanner +
                           "esc?[31mred.MAP => esc?[31mred.MAP DB (2): backup file already exists\n"
                           "mapup4: esc?[31mred.MA3: " + std::strerror(EEXIST) + "\n");
}

}  // namespace
}  // namespace e2e
#endif
