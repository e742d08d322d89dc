// The pass called directly, for what the command line never hands it: a name
// with another extension, and an error handler that returns.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "generator.h"
#include "mapup4/pass.h"
#include "support/case_name.h"
#include "support/conversion.h"
#include "support/error_recorder.h"
#include "support/in_process.h"
#include "support/map_bytes.h"
#include "support/scratch.h"

namespace pass {
namespace {

using support::Bytes;
using support::ConvertInMemory;
using support::ExpectFolderHolds;
using support::ScratchFolder;

// Returns all that the pass printed for one name, without a separate system name. The name is
// relative, so the scratch folder is the working folder until this returns.
std::string ProcessInFolder(const ScratchFolder& folder, const char* name) {
  const support::WorkingFolder inside(folder.path());
  ::testing::internal::CaptureStdout();
  PassRun run;
  // The result is kept, not tested here, because a test's own printing would land in the captured
  // text.
  const bool goesOn = ProcessFile(name, nullptr, run);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The run goes on exactly where no failure was raised: where the line is
  // whole.
  EXPECT_EQ(goesOn, !printed.empty() && printed.back() == '\n') << printed;
  return printed;
}

// A list entry's line shows its folder as the user typed it, while the
// system's calls take the folder converted.
struct ShownCase {
  const char* name;  // of the case
  // First argument of the pass: the name its line shows, for both the input and the map written.
  const char* shown;
  // Second argument: the same file with a slash. Where a backslash is no separator, opening the
  // shown name would miss the folder, so a good run proves this one was used.
  const char* system;
  const char* line;
};

void PrintTo(const ShownCase& c, std::ostream* out) { *out << c.name; }

class ShownName : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownName, IsPrintedWhileTheSystemsNameIsConverted) {
  const ShownCase& c = GetParam();
  ScratchFolder folder;
  const Bytes map = GenerateMap(33, SmallShape());
  support::fs::create_directory(folder.Path("maps"));
  folder.Put("maps/LEVEL1.MAP", map);
  // Both files hold the same bytes, so either case leaves the same LEVEL1.MAP and LEVEL1.MA3: the
  // old map backed up is equal to the input even when the input is LEVEL1.DAT.
  folder.Put("maps/LEVEL1.DAT", map);
  const support::WorkingFolder inside(folder.path());
  ::testing::internal::CaptureStdout();
  PassRun run;
  EXPECT_TRUE(ProcessFile(c.shown, c.system, run));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
  EXPECT_TRUE(support::ReadBytes(folder.Path("maps/LEVEL1.MAP")) == ConvertInMemory(map));
  EXPECT_TRUE(support::ReadBytes(folder.Path("maps/LEVEL1.MA3")) == map);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShownName,
    testing::Values(ShownCase{"MapExtension", "maps\\LEVEL1.MAP", "maps/LEVEL1.MAP",
                              "maps\\LEVEL1.MAP => maps\\LEVEL1.MAP OK.\n"},
                    ShownCase{"OtherExtension", "maps\\LEVEL1.DAT", "maps/LEVEL1.DAT",
                              "maps\\LEVEL1.DAT => maps\\LEVEL1.MAP OK.\n"}),
    support::CaseName());

// Input and old map come from different seeds, so the folder check can tell a backup of the
// replaced map from a copy of the input.
TEST(OtherExtension, BacksUpTheMapOfTheSameNameAndLeavesInputAlone) {
  ScratchFolder folder;
  const Bytes input = GenerateMap(31, SmallShape());
  const Bytes oldMap = GenerateMap(32, SmallShape());
  folder.Put("LEVEL1.DAT", input);
  folder.Put("LEVEL1.MAP", oldMap);

  EXPECT_EQ("LEVEL1.DAT => LEVEL1.MAP OK.\n",
            ProcessInFolder(folder, "LEVEL1.DAT"));
  ExpectFolderHolds(folder.path(), {{"LEVEL1.DAT", input},
                             {"LEVEL1.MAP", ConvertInMemory(input)},
                             {"LEVEL1.MA3", oldMap}});
}

TEST(OtherExtension, WithoutMapOfTheSameNameNeedsNoBackup) {
  ScratchFolder folder;
  const Bytes input = GenerateMap(33, SmallShape());
  folder.Put("LEVEL1.DAT", input);

  EXPECT_EQ("LEVEL1.DAT => LEVEL1.MAP OK.\n",
            ProcessInFolder(folder, "LEVEL1.DAT"));
  ExpectFolderHolds(folder.path(), {{"LEVEL1.DAT", input},
                             {"LEVEL1.MAP", ConvertInMemory(input)}});
}

struct ReturningCase {
  const char* label;
  bool backupTaken;  // else the map is cut inside its first sector
  // Shows how far the line got: a taken backup name is met after " => LEVEL1.MAP " is out, a cut
  // map while only "LEVEL1.MAP " is. Neither ends in a line feed, which ProcessInFolder matches
  // with a false result.
  const char* printed;
  const char* subSystem;
  int code;
  const char* description;
};

// Names the case in test listings.
void PrintTo(const ReturningCase& c, std::ostream* os) { *os << c.label; }

class ReturningHandler : public ::testing::TestWithParam<ReturningCase> {};

TEST_P(ReturningHandler, PassStopsAtOnceAndLeavesFolderAsItWas) {
  const ReturningCase& expected = GetParam();
  ScratchFolder folder;
  std::map<std::string, Bytes> before;
  Bytes map = GenerateMap(34, SmallShape());
  if (expected.backupTaken) {
    // Another seed than the map's, so an overwritten backup would show in the folder check.
    before["LEVEL1.MA3"] = GenerateMap(35, SmallShape());
  } else {
    // Keeps one byte of element 5: with an offset of 100 the map would be 101 bytes long.
    map.resize(support::Version3Elements(map).at(5).offset + 1);
  }
  // Set after the cut, since these bytes are both what goes into the folder and what must still be
  // there afterwards.
  before["LEVEL1.MAP"] = map;
  for (const auto& file : before) folder.Put(file.first, file.second);

  std::vector<support::Report> raised;
  std::string printed;
  {
    // Must exist before the pass runs; the reports are copied out before the block ends it.
    const support::ErrorRecorder recorder;
    printed = ProcessInFolder(folder, "LEVEL1.MAP");
    raised = recorder.reports();
  }

  EXPECT_EQ(expected.printed, printed);
  // Exactly one report shows that the pass raised nothing more once the handler had returned. It
  // must hold before raised[0] is read.
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(expected.subSystem, raised[0].subSystem);
  EXPECT_EQ(expected.code, raised[0].code);
  EXPECT_EQ(expected.description, raised[0].description);
  ExpectFolderHolds(folder.path(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReturningHandler,
    ::testing::Values(
        ReturningCase{"BackupTaken", true, "LEVEL1.MAP => LEVEL1.MAP ", "DB",
                      2, "backup file already exists"},
        ReturningCase{"Truncated", false, "LEVEL1.MAP ", "IOB", 6,
                      "Read buffer overflow"}),
    [](const ::testing::TestParamInfo<ReturningCase>& info) {
      // The label becomes part of the test's name, so it must be unique and hold only letters,
      // digits and underscores.
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace pass
