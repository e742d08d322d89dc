// A whole run in the test program under an error handler that returns, as
// an embedder may install one: the run stops at its first failure all the
// same, with exit status 1, and no later map is touched.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "generator.h"
#include "getopt/getopt_testing.h"
#include "mapup4/driver.h"
#include "support/case_name.h"
#include "support/error_recorder.h"
#include "support/file_list.h"
#include "support/in_process.h"
#include "support/map_bytes.h"
#include "support/scratch.h"

namespace {

using support::Bytes;
using support::ScratchFolder;

// A run whose arguments meet a failure before the good map B.MAP: in the
// expansion of the command line, or at the map A.MAP, which `plant` puts
// beside it.
struct StopCase {
  const char* name;
  std::vector<std::string> arguments;
  void (*plant)(std::map<std::string, Bytes>* files);
  std::string output;  // after the banner
  support::Report report;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

void CutInsideFirstSector(std::map<std::string, Bytes>* files) {
  Bytes map = GenerateMap(41, SmallShape());
  map.resize(support::Version3Elements(map).at(5).offset + 1);
  (*files)["A.MAP"] = map;
}

void BackupNameTaken(std::map<std::string, Bytes>* files) {
  (*files)["A.MAP"] = GenerateMap(42, SmallShape());
  (*files)["A.MA3"] = GenerateMap(43, SmallShape());
}

#ifndef _WIN32
void NothingMore(std::map<std::string, Bytes>*) {}

// A folder part longer than a file name may be: the folder cannot be read.
const std::string kUnreadableFolder = std::string(300, 'f') + "/x";
#endif

class ReturningHandlerRun : public testing::TestWithParam<StopCase> {
 protected:
  ~ReturningHandlerRun() override { support::ClearFileList(); }
};

TEST_P(ReturningHandlerRun, StopsAtTheFirstFailure) {
  const StopCase& c = GetParam();
  ScratchFolder folder;
  std::map<std::string, Bytes> before{{"B.MAP", GenerateMap(44, SmallShape())}};
  c.plant(&before);
  for (const auto& file : before) folder.Put(file.first, file.second);

  int status = 0;
  std::string output;
  std::vector<support::Report> raised;
  {
    const support::WorkingFolder inside(folder.path());
    const support::ErrorRecorder recorder;
    support::Args args(c.arguments);
    ResetOptionScanner();
    testing::internal::CaptureStdout();
    status = ConverterMain(args.argc(), args.argv());
    output = testing::internal::GetCapturedStdout();
    raised = recorder.reports();
  }

  EXPECT_EQ(status, 1);
  EXPECT_EQ(output, "Vakro Map 4 Converter\n" + c.output);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].subSystem, c.report.subSystem);
  EXPECT_EQ(raised[0].code, c.report.code);
  EXPECT_EQ(raised[0].description, c.report.description);
  // B.MAP as it was, and no backup of it.
  support::ExpectFolderHolds(folder.path(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReturningHandlerRun,
    testing::Values(
        // Stopped while the map is staged, before any commit.
        StopCase{"MapCutShort", {"A", "B"}, CutInsideFirstSector, "A.MAP ",
                 {"IOB", 6, "Read buffer overflow"}},
        // Stopped in the commit of the group that holds both maps.
        StopCase{"BackupNameTaken", {"A", "B"}, BackupNameTaken, "A.MAP => A.MAP ",
                 {"DB", 2, "backup file already exists"}}
#ifndef _WIN32
        // Stopped while the command line is expanded: no map is touched.
        , StopCase{"FolderUnreadable", {kUnreadableFolder, "B"}, NothingMore, "",
                   {"DB", 20, "Error reading folder"}}
#endif
        ),
    support::CaseName());

}  // namespace
