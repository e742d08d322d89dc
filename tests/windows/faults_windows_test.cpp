// The fault cases of the Windows build: mapup4-faults.exe converts one map
// while a named step fails or the process is killed there. The road is
// Windows's own: a folder cannot be flushed (moves are written through
// instead) and two names cannot be exchanged, so the new file is moved over
// the map's name; those steps never appear. Whatever fails, the map's name
// holds its old or its new bytes, no temporary file stays behind, and the
// report names what went wrong with the system's own words.
//
// A backup found in place is never replaced, links or not, whatever fails on
// the way to finding it; a map whose file has another name gets a backup of
// its own. A subset of the POSIX cases so far: not yet here are the actions
// that stop the tool or raise a signal in it (so the tests of runs held or
// interrupted midway stay POSIX-only).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "generator.h"
#include "platform/platform.h"
#include "support/conversion.h"
#include "support/fault_cases.h"
#include "windows/windows_api.h"
#include "windows/windows_support.h"

namespace windows_test {
namespace {

using namespace fault_cases;

// What the fault library's kill makes the process exit with.
constexpr int kKilledExitCode = 0xDEAD;

struct FaultCase {
  std::string faults;  // for the fault library: step:action[:error],...
  const char* report;  // the failure report, nullptr for a clean conversion
  After after;
  const char* names = nullptr;  // the file the reason names
  DWORD reason = 0;             // the system's code the reason gives
  bool staleBackup = false;     // an older file holds the backup name already
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << '"' << fault.faults << '"' << (fault.staleBackup ? " with backup" : "");
}

// The further name that a map's file may have (a hard link).
constexpr char kSecondName[] = "OTHER.MAP";

// One map in a scratch folder and the tool with the fault library; with
// `staleBackup` an older file holds the backup's name already, with
// `secondName` the map's file has a further name.
class FaultScene {
 public:
  // With `readOnly` the map's file is read-only.
  explicit FaultScene(bool staleBackup = false, bool secondName = false, bool readOnly = false)
      : old_(GenerateMap(7, SmallShape())), new_(support::ConvertInMemory(old_)),
        secondName_(secondName) {
    folder_.Put(kMap, old_);
    if (readOnly) AddAttributes(folder_.Path(kMap), FILE_ATTRIBUTE_READONLY);
    if (secondName) {
      support::fs::create_hard_link(folder_.path() / kMap, folder_.path() / kSecondName);
    }
    if (staleBackup) {
      stale_ = GenerateMap(8, SmallShape());
      folder_.Put(kBackup, stale_);
    }
  }

  ToolRun Run(const std::string& faults, const std::string& trace = "") const {
    support::Environment environment = {{"MAPUP4_FAULT_DIR", folder_.path().u8string()},
                                        {"MAPUP4_FAULTS", faults}};
    if (!trace.empty()) environment.emplace_back("MAPUP4_FAULT_TRACE", trace);
    return support::RunTool({MAPUP4_FAULTS_EXE, kMap}, folder_.path(), environment);
  }

  ToolRun RunPlain() const { return support::RunTool({MAPUP4_EXE, kMap}, folder_.path()); }

  // The steps on the folder and its files of a run that converts under
  // `faults`, each as a fault names it ("look:map#2"); those on the
  // process's own streams, marks and clock are left out.
  std::vector<std::string> TraceSteps(const std::string& faults = "") const {
    const ScratchFolder traceFolder;
    const std::string trace = traceFolder.Path("trace");
    const ToolRun run = Run(faults, trace);
    EXPECT_EQ(0, run.exitCode) << run.output;
    std::vector<std::string> steps;
    std::vector<std::string> seen;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      const std::string step = line.substr(0, line.find(' '));
      if (!IsOnTheFolder(step)) continue;
      int nth = 1;
      for (const std::string& earlier : seen) nth += earlier == step;
      seen.push_back(step);
      steps.push_back(nth == 1 ? step : step + "#" + std::to_string(nth));
    }
    return steps;
  }

  bool MapHoldsOld() const { return ReadBytes(folder_.Path(kMap)) == old_; }
  bool MapHoldsNew() const { return ReadBytes(folder_.Path(kMap)) == new_; }
  bool BackupHoldsOld() const { return ReadBytes(folder_.Path(kBackup)) == old_; }
  bool StaleBackupIntact() const { return ReadBytes(folder_.Path(kBackup)) == stale_; }
  // The further name still holds the old bytes, and the backup (if any) is
  // a file of its own, never a third name of the file the further name keeps.
  bool SecondNameIntact() const {
    if (!secondName_) return true;
    const support::fs::path backup = folder_.path() / kBackup;
    const support::fs::path second = folder_.path() / kSecondName;
    return ReadBytes(second) == old_ &&
           !(support::fs::exists(backup) && support::fs::equivalent(backup, second));
  }
  bool ReadOnly(const char* name) const { return IsReadOnly(folder_.Path(name)); }
  std::vector<std::string> Files() const { return FilesIn(folder_); }
  // What Files() gives when the backup's name holds a file or not.
  std::vector<std::string> FilesWith(bool backup) const {
    std::vector<std::string> files = {kMap};
    if (backup) files.push_back(kBackup);
    if (secondName_) files.push_back(kSecondName);
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  ScratchFolder folder_;
  Bytes old_;
  Bytes new_;
  Bytes stale_;
  bool secondName_;
};

const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases = {
      {Fail("read:map", ERROR_READ_FAULT), kCannotRead, After::kUnchanged, kMap,
       ERROR_READ_FAULT},
      {"read:map:short", nullptr, After::kConverted},
      {Fail("lock:map", ERROR_ACCESS_DENIED), kCannotOpen, After::kUnchanged, kMap,
       ERROR_ACCESS_DENIED},
      // The sweep's listing of the folder fails: none of the dead runs'
      // files is found, and the map converts all the same.
      {Fail("list:folder:after-read-map", ERROR_ACCESS_DENIED), nullptr, After::kConverted},
      // The sweep's listing fails halfway: the map converts all the same.
      {Fail("read-entry:folder", ERROR_ACCESS_DENIED), nullptr, After::kConverted},
      {Fail("create:temporary", ERROR_DISK_FULL), kCannotCreate, After::kUnchanged, kFolder,
       ERROR_DISK_FULL},
      {Fail("describe:temporary", ERROR_WRITE_FAULT), kCannotCreate, After::kUnchanged, kFolder,
       ERROR_WRITE_FAULT},
      // Another holds the fresh file's lock (a sweeping run): the empty file
      // goes, and another name is drawn.
      {Fail("lock:temporary", ERROR_LOCK_VIOLATION), nullptr, After::kConverted},
      // A fresh name taken meanwhile: another one is drawn.
      {Fail("create:temporary", ERROR_FILE_EXISTS), nullptr, After::kConverted},
      {Fail("write:temporary", ERROR_DISK_FULL), kCannotWrite, After::kUnchanged, kTemporary,
       ERROR_DISK_FULL},
      {"write:temporary:short", nullptr, After::kConverted},
      {Fail("flush:temporary", ERROR_WRITE_FAULT), kCannotWrite, After::kUnchanged, kTemporary,
       ERROR_WRITE_FAULT},
      {Fail("link:backup", ERROR_WRITE_FAULT), kCannotBackUp, After::kUnchanged, kBackup,
       ERROR_WRITE_FAULT},
      {Fail("link:backup", ERROR_FILE_EXISTS), kBackupExists, After::kUnchanged, kBackup,
       ERROR_FILE_EXISTS},
      // A volume without links: a copy of the old bytes takes the backup
      // name, and a failure on its way removes it again.
      {Fail("link:backup", ERROR_NOT_SUPPORTED), nullptr, After::kConverted},
      {Fail("link:backup", ERROR_NOT_SUPPORTED) + "," + Fail("create:copy", ERROR_DISK_FULL),
       kCannotBackUp, After::kUnchanged, kFolder, ERROR_DISK_FULL},
      {Fail("link:backup", ERROR_NOT_SUPPORTED) + "," + Fail("set-times:copy", ERROR_WRITE_FAULT),
       kCannotBackUp, After::kUnchanged, kTemporary, ERROR_WRITE_FAULT},
      {Fail("link:backup", ERROR_NOT_SUPPORTED) + "," + Fail("write:copy", ERROR_DISK_FULL),
       kCannotBackUp, After::kUnchanged, kTemporary, ERROR_DISK_FULL},
      {Fail("link:backup", ERROR_NOT_SUPPORTED) + "," + Fail("flush:copy", ERROR_WRITE_FAULT),
       kCannotBackUp, After::kUnchanged, kTemporary, ERROR_WRITE_FAULT},
      // The final move refused for a moment, as while a second run looks at
      // the map: it is made again.
      {Fail("replace:map", ERROR_SHARING_VIOLATION), nullptr, After::kConverted},
      {Fail("replace:map", ERROR_ACCESS_DENIED), nullptr, After::kConverted},
      // The final move, written through: where it fails the backup goes
      // again; a flush lost after it is still reported.
      {Fail("replace:map", ERROR_WRITE_FAULT), kCannotWrite, After::kUnchanged, kMap,
       ERROR_WRITE_FAULT},
      // Undoing the backup fails too: that is reported, not passed over.
      {Fail("replace:map", ERROR_WRITE_FAULT) + "," + Fail("remove:backup", ERROR_ACCESS_DENIED),
       kCannotWrite, After::kBackupLeft, kMap, ERROR_WRITE_FAULT},
      {Fail("flush:temporary:after-replace-map", ERROR_WRITE_FAULT), kCannotWrite,
       After::kConverted, kMap, ERROR_WRITE_FAULT},
      // The new file, forced to disk before, is closed once it is in place:
      // that loses nothing.
      {Fail("close:temporary", ERROR_WRITE_FAULT), nullptr, After::kConverted},
  };
  return cases;
}

const std::string kNoLinks = Fail("link:backup", ERROR_NOT_SUPPORTED);

// An older file under the backup name: it is never replaced, found by the
// link or by the move of the copy that refuses a taken name, and nothing
// that fails before or on the way changes that.
const std::vector<FaultCase>& BackupTakenCases() {
  static const std::vector<FaultCase> cases = {
      {"", kBackupExists, After::kUnchanged, kBackup, ERROR_ALREADY_EXISTS, true},
      {kNoLinks, kBackupExists, After::kUnchanged, kBackup, ERROR_ALREADY_EXISTS, true},
      {Fail("read:map", ERROR_READ_FAULT), kCannotRead, After::kUnchanged, kMap,
       ERROR_READ_FAULT, true},
      {Fail("lock:map", ERROR_ACCESS_DENIED), kCannotOpen, After::kUnchanged, kMap,
       ERROR_ACCESS_DENIED, true},
      {Fail("create:temporary", ERROR_DISK_FULL), kCannotCreate, After::kUnchanged, kFolder,
       ERROR_DISK_FULL, true},
      {Fail("write:temporary", ERROR_DISK_FULL), kCannotWrite, After::kUnchanged, kTemporary,
       ERROR_DISK_FULL, true},
      {Fail("flush:temporary", ERROR_WRITE_FAULT), kCannotWrite, After::kUnchanged, kTemporary,
       ERROR_WRITE_FAULT, true},
      {Fail("link:backup", ERROR_WRITE_FAULT), kCannotBackUp, After::kUnchanged, kBackup,
       ERROR_WRITE_FAULT, true},
      // The taken name is looked at before it is called taken.
      {Fail("look:backup", ERROR_WRITE_FAULT), kCannotBackUp, After::kUnchanged, kBackup,
       ERROR_WRITE_FAULT, true},
      // The new file, given up, is closed: that loses nothing.
      {Fail("close:temporary", ERROR_WRITE_FAULT), kBackupExists, After::kUnchanged, kBackup,
       ERROR_ALREADY_EXISTS, true},
      {kNoLinks + "," + Fail("create:copy", ERROR_DISK_FULL), kCannotBackUp, After::kUnchanged,
       kFolder, ERROR_DISK_FULL, true},
      {kNoLinks + "," + Fail("set-times:copy", ERROR_WRITE_FAULT), kCannotBackUp,
       After::kUnchanged, kTemporary, ERROR_WRITE_FAULT, true},
      {kNoLinks + "," + Fail("write:copy", ERROR_DISK_FULL), kCannotBackUp, After::kUnchanged,
       kTemporary, ERROR_DISK_FULL, true},
      {kNoLinks + "," + Fail("flush:copy", ERROR_WRITE_FAULT), kCannotBackUp, After::kUnchanged,
       kTemporary, ERROR_WRITE_FAULT, true},
      {kNoLinks + "," + Fail("move:backup", ERROR_WRITE_FAULT), kCannotBackUp, After::kUnchanged,
       kBackup, ERROR_WRITE_FAULT, true},
  };
  return cases;
}

class WindowsFaults : public ::testing::TestWithParam<FaultCase> {};

// The steps ("link:backup") that the fault list `faults` names.
std::vector<std::string> StepsNamed(const std::string& faults) {
  std::vector<std::string> steps;
  for (const std::string& entry : Entries(faults)) {
    const std::size_t colon = entry.find(':');
    steps.push_back(entry.substr(0, entry.find_first_of(":#", colon + 1)));
  }
  return steps;
}

TEST_P(WindowsFaults, LeaveTheOldOrTheNewMapAndNameTheFailure) {
  const FaultCase& fault = GetParam();
  const FaultScene scene(fault.staleBackup);
  const ScratchFolder traceFolder;
  const std::string trace = traceFolder.Path("trace");
  const ToolRun run = scene.Run(fault.faults, trace);
  SCOPED_TRACE("output: " + run.output + run.errors);
  ASSERT_NE(kKilledExitCode, run.exitCode);
  // The run took every step that the case names: a fault that meets no step
  // would pass for a clean conversion.
  const std::string taken = support::ReadFile(trace);
  for (const std::string& step : StepsNamed(fault.faults)) {
    EXPECT_NE(std::string::npos, taken.find(step + " ")) << "no step " << step;
  }
  if (fault.report == nullptr) {
    EXPECT_EQ(0, run.exitCode);
    EXPECT_NE(std::string::npos, run.output.find("OK."));
  } else {
    EXPECT_EQ(1, run.exitCode);
    EXPECT_NE(std::string::npos, run.output.find(fault.report)) << "expected " << fault.report;
    ExpectReasonLine(WithoutCarriageReturns(run.errors),
                     ": " + platform::DescribeSystemError(fault.reason) + "\n", fault.names);
  }
  if (fault.after == After::kBackupLeft) {
    EXPECT_NE(std::string::npos, run.errors.find("LEVEL1.MA3: not removed: ")) << run.errors;
  }
  const Left left = LeftAfter(fault.after);
  EXPECT_TRUE(left.mapConverted ? scene.MapHoldsNew() : scene.MapHoldsOld());
  if (left.backup) {
    EXPECT_TRUE(scene.BackupHoldsOld());
  } else if (fault.staleBackup) {
    EXPECT_TRUE(scene.StaleBackupIntact());
  }
  EXPECT_EQ(scene.FilesWith(left.backup || fault.staleBackup), scene.Files());
}

std::string NameOf(const ::testing::TestParamInfo<FaultCase>& info) {
  return CaseName(info.param.faults);
}

INSTANTIATE_TEST_SUITE_P(Steps, WindowsFaults, ::testing::ValuesIn(Cases()), NameOf);
INSTANTIATE_TEST_SUITE_P(BackupTaken, WindowsFaults, ::testing::ValuesIn(BackupTakenCases()),
                         NameOf);

// The Windows road has no folder flush and no exchange of names: the trace
// of a clean run shows neither, and shows the final move written through
// over the map's name.
TEST(WindowsFaultTrace, TakesTheWindowsRoad) {
  const std::vector<std::string> steps = FaultScene().TraceSteps();
  ASSERT_GE(steps.size(), 10u) << "the fault library saw too few calls";
  for (const std::string& step : steps) {
    EXPECT_NE(0u, step.rfind("flush:folder", 0)) << step;
    EXPECT_NE(0u, step.rfind("exchange:", 0)) << step;
  }
  EXPECT_NE(steps.end(), std::find(steps.begin(), steps.end(), "replace:map"));
}

// A read-only map: the attribute, cleared for the final move, goes back to
// the old file, under the backup's name and every other; where that fails,
// the map converts (or fails) all the same, and the file left writable is
// named, never passed over.
struct ReadOnlyCase {
  std::string faults;
  bool secondName;
  bool converted;
  bool leftWritable;      // the old file lost its attribute, and is named
  const char* oldIsNamed;  // the name that holds the old file afterwards
};

void PrintTo(const ReadOnlyCase& fault, std::ostream* out) {
  *out << '"' << fault.faults << '"' << (fault.secondName ? " with another name" : "");
}

class WindowsReadOnlyFaults : public ::testing::TestWithParam<ReadOnlyCase> {};

TEST_P(WindowsReadOnlyFaults, NameAnOldFileLeftWritable) {
  const ReadOnlyCase& fault = GetParam();
  const FaultScene scene(false, fault.secondName, true);
  const ToolRun run = scene.Run(fault.faults);
  SCOPED_TRACE("output: " + run.output + run.errors);
  EXPECT_EQ(fault.converted ? 0 : 1, run.exitCode);
  EXPECT_TRUE(fault.converted ? scene.MapHoldsNew() : scene.MapHoldsOld());
  EXPECT_EQ(fault.converted, scene.BackupHoldsOld());
  EXPECT_TRUE(scene.SecondNameIntact());
  EXPECT_EQ(!fault.leftWritable, scene.ReadOnly(fault.oldIsNamed));
  EXPECT_EQ(fault.leftWritable,
            run.errors.find("LEVEL1.MAP: its old file left writable") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WindowsReadOnlyFaults,
    ::testing::Values(
        ReadOnlyCase{"", false, true, false, kBackup},
        // The backup is the old file: given back under its name, the
        // attribute is the file's under every name.
        ReadOnlyCase{Fail("open-by-id:backup", ERROR_ACCESS_DENIED), false, true, false, kBackup},
        ReadOnlyCase{Fail("open-by-id:backup", ERROR_ACCESS_DENIED) + "," +
                         Fail("set-attributes:backup", ERROR_ACCESS_DENIED),
                     false, true, true, kBackup},
        // A copy is the backup: the old file keeps the map's other name.
        ReadOnlyCase{Fail("open-by-id:backup", ERROR_ACCESS_DENIED), true, true, true,
                     kSecondName},
        // The move fails: the map's name keeps the old file.
        ReadOnlyCase{Fail("replace:map", ERROR_WRITE_FAULT) + "," +
                         Fail("set-attributes:map#2", ERROR_ACCESS_DENIED),
                     false, false, true, kMap}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& info) {
      return CaseName(info.param.faults) + (info.param.secondName ? "_SecondName" : "");
    });

// Kills the tool at `point` (a step, then "kill-before" or "kill-after"),
// with `road` before it, and checks that the map is whole and that a plain
// rerun finishes with nothing left over. With `secondName` the map's file has
// another name, which keeps the old bytes throughout.
void KillAndRerun(const std::string& point, const std::string& road = "",
                  bool secondName = false) {
  SCOPED_TRACE("killed at " + point + " " + road);
  const FaultScene scene(false, secondName);
  const ToolRun killed = scene.Run((road.empty() ? "" : road + ",") + point);
  ASSERT_EQ(kKilledExitCode, killed.exitCode) << killed.output;
  EXPECT_TRUE(scene.MapHoldsOld() || (scene.MapHoldsNew() && scene.BackupHoldsOld()));
  EXPECT_TRUE(scene.SecondNameIntact());
  const ToolRun rerun = scene.RunPlain();
  EXPECT_EQ(0, rerun.exitCode) << rerun.output << rerun.errors;
  EXPECT_TRUE(scene.MapHoldsNew());
  EXPECT_TRUE(scene.BackupHoldsOld());
  EXPECT_TRUE(scene.SecondNameIntact());
  EXPECT_EQ(scene.FilesWith(true), scene.Files());
}

// Killed before and after each step of a clean run in turn.
TEST(WindowsKilledConversion, NeverDamagesTheMapAndARerunFinishes) {
  const std::vector<std::string> steps = FaultScene().TraceSteps();
  ASSERT_GE(steps.size(), 10u) << "the fault library saw too few calls";
  for (const std::string& step : steps) {
    KillAndRerun(step + ":kill-before");
    KillAndRerun(step + ":kill-after");
  }
}

// On a volume without links a copy of the old bytes takes the backup name.
TEST(WindowsKilledConversion, WithoutLinksNeverDamagesTheMap) {
  const std::vector<std::string> steps = FaultScene().TraceSteps(kNoLinks);
  ASSERT_GE(steps.size(), 10u) << "the fault library saw too few calls";
  for (const std::string& step : steps) {
    if (step.rfind("link:", 0) == 0) continue;  // the road's own
    KillAndRerun(step + ":kill-before", kNoLinks);
    KillAndRerun(step + ":kill-after", kNoLinks);
  }
}

// A map whose file has another name gets a copy of its own as its backup,
// never a third name of the file that the other name keeps.
TEST(WindowsKilledConversion, WithAnotherNameNeverDamagesTheMap) {
  const std::vector<std::string> steps = FaultScene(false, true).TraceSteps();
  ASSERT_GE(steps.size(), 10u) << "the fault library saw too few calls";
  // No link to the old file: a copy is moved under the backup name.
  EXPECT_EQ(steps.end(), std::find(steps.begin(), steps.end(), "link:backup"));
  EXPECT_NE(steps.end(), std::find(steps.begin(), steps.end(), "move:backup"));
  for (const std::string& step : steps) {
    KillAndRerun(step + ":kill-before", "", true);
    KillAndRerun(step + ":kill-after", "", true);
  }
}

}  // namespace
}  // namespace windows_test
