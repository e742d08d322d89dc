// The pass called directly, for what the command line never hands it: a name
// with another extension, and an error handler that returns.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "e2e/harness.h"
#include "error/error.h"
#include "generator.h"
#include "mapup4/pass.h"

namespace e2e {
namespace {

std::string ProcessInFolder(const ScratchFolder& folder, const char* name) {
  std::string printed;
  InFolder(folder, [&] {
    ::testing::internal::CaptureStdout();
    ProcessFile(name);
    printed = ::testing::internal::GetCapturedStdout();
  });
  return printed;
}

TEST(OtherExtension, BacksUpTheMapOfTheSameNameAndLeavesInputAlone) {
  ScratchFolder folder;
  const Bytes input = GenerateMap(31, SmallShape());
  const Bytes oldMap = GenerateMap(32, SmallShape());
  folder.Put("LEVEL1.DAT", input);
  folder.Put("LEVEL1.MAP", oldMap);

  EXPECT_EQ("LEVEL1.DAT => LEVEL1.MAP OK.\n",
            ProcessInFolder(folder, "LEVEL1.DAT"));
  ExpectFolderHolds(folder.maps(), {{"LEVEL1.DAT", input},
                             {"LEVEL1.MAP", ConvertInMemory(input)},
                             {"LEVEL1.MA3", oldMap}});
}

TEST(OtherExtension, WithoutMapOfTheSameNameNeedsNoBackup) {
  ScratchFolder folder;
  const Bytes input = GenerateMap(33, SmallShape());
  folder.Put("LEVEL1.DAT", input);

  EXPECT_EQ("LEVEL1.DAT => LEVEL1.MAP OK.\n",
            ProcessInFolder(folder, "LEVEL1.DAT"));
  ExpectFolderHolds(folder.maps(), {{"LEVEL1.DAT", input},
                             {"LEVEL1.MAP", ConvertInMemory(input)}});
}

struct Raised {
  int calls = 0;
  std::string subSystem;
  int code = -1;
  std::string description;
};
Raised raised;

ErrorResult RecordingHandler(const Error& error) {
  ++raised.calls;
  raised.subSystem = error.subSystem;
  raised.code = error.code;
  raised.description = error.description;
  return ER_IGNORE;
}

struct ReturningCase {
  const char* label;
  bool backupTaken;  // else the map is cut inside its first sector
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
    before["LEVEL1.MA3"] = GenerateMap(35, SmallShape());
  } else {
    map.resize(ElementsOf(map).at(5).offset + 1);
  }
  before["LEVEL1.MAP"] = map;
  for (const auto& file : before) folder.Put(file.first, file.second);

  raised = Raised{};
  const EHF previous = errSetHandler(RecordingHandler);
  const std::string printed = ProcessInFolder(folder, "LEVEL1.MAP");
  errSetHandler(previous);

  EXPECT_EQ(expected.printed, printed);
  EXPECT_EQ(1, raised.calls);
  EXPECT_EQ(expected.subSystem, raised.subSystem);
  EXPECT_EQ(expected.code, raised.code);
  EXPECT_EQ(expected.description, raised.description);
  ExpectFolderHolds(folder.maps(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReturningHandler,
    ::testing::Values(
        ReturningCase{"BackupTaken", true, "LEVEL1.MAP => LEVEL1.MAP ", "DB",
                      2, "backup file already exists"},
        ReturningCase{"Truncated", false, "LEVEL1.MAP ", "IOB", 6,
                      "Read buffer overflow"}),
    [](const ::testing::TestParamInfo<ReturningCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace e2e
