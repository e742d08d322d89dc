// Every clean-up of a conversion that fails in turn: removing what a step
// made before it failed, giving a replacement up, sweeping a dead run's
// leftover. Each clean-up that fails is named on standard error,
// "mapup4: FILE: REASON", after the reason of the failure that caused it,
// whose report stays what it is; and what it could not remove stays on disk,
// for a rerun to sweep, while the map holds its old or its new bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/pass_scene.h"

namespace {

std::string Fail(const std::string& step, int error) {
  return step + ":fail:" + std::to_string(error);
}

const std::string kNoLinks = Fail("link:backup", EPERM);
const std::string kNoRefusingMove = kNoLinks + "," + Fail("move:backup", EINVAL) + "," +
                                    Fail("link:backup:after-move-backup", EPERM);

// A file that a killed run left beside the map.
const char* const kDeadRunsFile = "LEVEL1.MAP.mapup4-0123abcd.tmp";

std::string Line(const std::string& file, int error, const char* what = "") {
  return "mapup4: " + file + ": " + what + std::strerror(error);
}

const char* const kNotRemoved = "not removed: ";
const char* const kNotOnDisk = "removal not forced to disk: ";
const std::string kTemporary = "LEVEL1.MAP.mapup4-X.tmp";  // any fresh name

struct CleanUpCase {
  const char* what;     // the clean-up that fails
  std::string faults;   // for the fault library: the failure, then the clean-up's
  bool staleBackup;     // an older file holds the backup name already
  bool deadRunsFile;    // a killed run left a file beside the map
  const char* report;   // the report of the failure, nullptr: converted
  std::vector<std::string> errors;  // standard error, line by line
  Holds map;
  const char* backup;   // "old", "stale", "empty" or "none"
  unsigned leftovers;   // files beside the map and its backup
};

void PrintTo(const CleanUpCase& c, std::ostream* out) { *out << c.what; }

const std::vector<CleanUpCase>& Cases() {
  static const std::vector<CleanUpCase> cases = {
      {"the copy made for a backup whose name is taken",
       kNoLinks + "," + Fail("remove:copy", EACCES), true, false,
       "DB (2): backup file already exists",
       {Line("LEVEL1.MA3", EEXIST), Line(kTemporary, EACCES, kNotRemoved)},
       Holds::kOldBytes, "stale", 1},
      {"the copy made for a backup that cannot be moved",
       kNoLinks + "," + Fail("move:backup", EIO) + "," + Fail("remove:copy", EACCES), false, false,
       "DB (3): unable to make backup file",
       {Line("LEVEL1.MA3", EIO), Line(kTemporary, EACCES, kNotRemoved)},
       Holds::kOldBytes, "none", 1},
      {"the backup and the new file, both, on giving up",
       Fail("exchange:map", EIO) + "," + Fail("remove:backup", EACCES) + "," +
           Fail("remove:temporary", EACCES),
       false, false, "DB (1): Error write MAP file",
       {Line("LEVEL1.MAP", EIO), Line("LEVEL1.MA3", EACCES, kNotRemoved),
        Line(kTemporary, EACCES, kNotRemoved)},
       Holds::kOldBytes, "old", 1},
      {"the looks at the map's name before the backup goes",
       Fail("exchange:map", EIO) + "," + Fail("look:map:after-exchange-map", EIO) + "," +
           Fail("look:map#2:after-exchange-map", EIO),
       false, false,
       "DB (1): Error write MAP file",
       {Line("LEVEL1.MAP", EIO), Line("LEVEL1.MA3", EIO, kNotRemoved)}, Holds::kOldBytes,
       "old", 0},
      {"the flush of the folder after giving up",
       Fail("exchange:map", EIO) + "," + Fail("flush:folder:after-exchange-map", EIO), false, false,
       "DB (1): Error write MAP file",
       {Line("LEVEL1.MAP", EIO), Line(".", EIO, kNotOnDisk)}, Holds::kOldBytes, "none", 0},
      {"the fresh file that cannot be locked",
       Fail("lock:temporary", EIO) + "," + Fail("remove:temporary", EACCES), false, false,
       "DB (0): Error opening MAP file",
       {Line(".", EIO), Line(kTemporary, EACCES, kNotRemoved)}, Holds::kOldBytes, "none", 1},
      {"the placeholder made for the backup",
       kNoRefusingMove + "," + Fail("describe:backup", EIO) + "," + Fail("remove:backup", EACCES), false,
       false, "DB (3): unable to make backup file",
       {Line("LEVEL1.MA3", EIO), Line("LEVEL1.MA3", EACCES, kNotRemoved)}, Holds::kOldBytes,
       "empty", 0},
      {"a dead run's file beside the map", Fail("remove:temporary", EACCES), false, true, nullptr,
       {Line(kTemporary, EACCES, kNotRemoved)}, Holds::kNewBytes, "old", 1},
      {"the flush of the folder after the sweep", Fail("flush:folder:after-remove-temporary", EIO), false, true, nullptr,
       {Line(".", EIO, kNotOnDisk)}, Holds::kNewBytes, "old", 0},
  };
  return cases;
}

// `line` with the random part of a temporary name in it masked.
std::string Masked(std::string line) {
  const std::string mark = ".mapup4-";
  const std::size_t at = line.find(mark);
  const std::size_t digits = at + mark.size();
  if (at == std::string::npos || line.size() < digits + 12 ||
      line.compare(digits + 8, 4, ".tmp") != 0) {
    return line;
  }
  return line.replace(digits, 8, "X");
}

// Standard error as lines, each temporary name's random part masked.
std::vector<std::string> MaskedLines(const std::string& errors) {
  std::vector<std::string> lines;
  std::istringstream in(errors);
  for (std::string line; std::getline(in, line);) lines.push_back(Masked(line));
  return lines;
}

class CleanUpFailure : public ::testing::TestWithParam<CleanUpCase> {};

TEST_P(CleanUpFailure, IsNamedAfterTheFailureAndWhatItLeftStays) {
  const CleanUpCase& c = GetParam();
  const PassScene scene(c.staleBackup);
  if (c.deadRunsFile) scene.folder().Put(kDeadRunsFile, scene.oldBytes());
  const ToolRun run = scene.Run(c.faults);
  SCOPED_TRACE("faults \"" + c.faults + "\", output: " + run.output);

  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  if (c.report == nullptr) {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output.substr(run.output.find('\n') + 1),
              "LEVEL1.MAP => LEVEL1.MAP OK.\n");
  } else {
    EXPECT_EQ(run.exitCode, 1);
    // The report is the failure's, unchanged, ending the map's line.
    const std::string line = "LEVEL1.MAP => LEVEL1.MAP " + std::string(c.report);
    const std::string early = "LEVEL1.MAP " + std::string(c.report);
    const std::string last = run.output.substr(run.output.find('\n') + 1);
    EXPECT_TRUE(last == line || last == early) << last;
  }
  EXPECT_EQ(MaskedLines(run.errors), c.errors) << run.errors;

  EXPECT_EQ(scene.MapHolds(), c.map) << Describe(scene.MapHolds());
  const std::string backup = c.backup;
  if (backup == "old") {
    EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes) << Describe(scene.BackupHolds());
  } else if (backup == "stale") {
    EXPECT_TRUE(scene.StaleBackupIntact());
  } else if (backup == "empty") {
    EXPECT_TRUE(scene.BackupEmpty());
  } else {
    EXPECT_EQ(scene.BackupHolds(), Holds::kNothing) << Describe(scene.BackupHolds());
  }
  EXPECT_EQ(scene.Leftovers().size(), c.leftovers);
}

std::string CaseName(const ::testing::TestParamInfo<CleanUpCase>& info) {
  std::string name = info.param.what;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCleanUp, CleanUpFailure, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
