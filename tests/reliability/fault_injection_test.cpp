// Every file-system call that the conversion of one map makes is made to
// fail in turn. Whatever fails, the map's name holds exactly its old or its
// new bytes, an existing backup is never replaced, no temporary file stays
// behind, and the report names what went wrong.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "reliability/pass_scene.h"

namespace {

enum class After {
  kUnchanged,  // the folder as before the run
  kConverted,  // new bytes under the map's name, old ones under the backup's
};

std::string Fail(const char* call, int nth, int error) {
  return std::string(call) + ":" + std::to_string(nth) + ":fail:" +
         std::to_string(error);
}

const std::string kNoLinks = Fail("link", 1, EPERM);

const char* const kCannotOpen = "MAP (0): unable to open MAP file";
const char* const kCannotRead = "DB (16): Error reading map file";
const char* const kCannotCreate = "DB (0): Error opening MAP file";
const char* const kCannotWrite = "DB (1): Error write MAP file";
const char* const kBackupExists = "DB (2): backup file already exists";
const char* const kCannotBackUp = "DB (3): unable to make backup file";

struct FaultCase {
  std::string faults;  // for the fault library: kind:nth:action[:errno],...
  bool staleBackup;    // an older file holds the backup name already
  const char* report;  // the failure report, nullptr for a clean conversion
  After after;
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << '"' << fault.faults << '"' << (fault.staleBackup ? " with backup" : "");
}

// In call order: load the map, write the new image beside it (its
// permission bits set after creation, since the creation mask took some
// away; then, once locked, the file checked to be still under its name),
// link the backup and flush the folder (opened once and kept open for the
// run), move the new file over the map and close it, flush the folder again;
// close the folder as the run ends.
const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases = {
      {Fail("open", 1, EACCES), false, kCannotOpen, After::kUnchanged},
      {Fail("fstat", 1, EIO), false, kCannotRead, After::kUnchanged},
      {Fail("read", 1, EIO), false, kCannotRead, After::kUnchanged},
      {"read:1:short", false, nullptr, After::kConverted},
      {Fail("read", 1, EINTR), false, nullptr, After::kConverted},
      // Closing a file that was only read loses nothing.
      {Fail("close", 1, EIO), false, nullptr, After::kConverted},
      {Fail("create", 1, ENOSPC), false, kCannotCreate, After::kUnchanged},
      // A temporary name taken meanwhile: another one is tried.
      {Fail("create", 1, EEXIST), false, nullptr, After::kConverted},
      {Fail("fchmod", 1, EPERM), false, kCannotCreate, After::kUnchanged},
      // A file system without locks: the new file goes unlocked.
      {Fail("lock", 1, ENOLCK), false, nullptr, After::kConverted},
      // The locked file cannot be checked to be still under its name: it is
      // taken to be, as it all but always is.
      {Fail("fstat", 2, EIO), false, nullptr, After::kConverted},
      {Fail("write", 1, ENOSPC), false, kCannotWrite, After::kUnchanged},
      {"write:1:short", false, nullptr, After::kConverted},
      {Fail("write", 1, EINTR), false, nullptr, After::kConverted},
      {Fail("fsync", 1, EIO), false, kCannotWrite, After::kUnchanged},

      {Fail("link", 1, EIO), false, kCannotBackUp, After::kUnchanged},
      {Fail("link", 1, EEXIST), false, kBackupExists, After::kUnchanged},
      {Fail("open-folder", 1, EIO), false, kCannotBackUp, After::kUnchanged},
      {Fail("fsync", 2, EIO), false, kCannotBackUp, After::kUnchanged},
      {Fail("rename", 1, EIO), false, kCannotWrite, After::kUnchanged},
      // The new file, forced to disk before, is closed once it is in place:
      // that loses nothing.
      {Fail("close", 2, EIO), false, nullptr, After::kConverted},
      // After the final move both files are complete; the lost flush is
      // still reported.
      {Fail("fsync", 3, EIO), false, kCannotWrite, After::kConverted},
      // A folder opened only to be flushed loses nothing when its close
      // fails.
      {Fail("close", 3, EIO), false, nullptr, After::kConverted},
      // A backup that exists already is never replaced, links or not.
      {"", true, kBackupExists, After::kUnchanged},
      {kNoLinks, true, kBackupExists, After::kUnchanged},
      // Without links a flushed copy of the old bytes takes the backup name;
      // every failure on the way removes the copy again.
      {kNoLinks, false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("rename", 1, EIO), false, kCannotBackUp,
       After::kUnchanged},
      {kNoLinks + "," + Fail("fsync", 2, EIO), false, kCannotBackUp,
       After::kUnchanged},
      {kNoLinks + "," + Fail("rename", 2, EIO), false, kCannotWrite,
       After::kUnchanged},
  };
  return cases;
}

// The system's code behind a reported failure: that of the last injected
// failure, or the taken backup name's.
int ReasonOf(const FaultCase& fault) {
  if (fault.report == kBackupExists) return EEXIST;
  const std::size_t at = fault.faults.rfind(":fail:");
  return std::stoi(fault.faults.substr(at + 6));
}

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, LeavesTheOldOrTheNewMapAndNamesTheFailure) {
  const FaultCase& fault = GetParam();
  const PassScene scene(fault.staleBackup);
  const ToolRun run = scene.Run(fault.faults);
  SCOPED_TRACE("faults \"" + fault.faults + "\", output: " + run.output);

  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  if (fault.report == nullptr) {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("OK.\n"), std::string::npos);
  } else {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(fault.report), std::string::npos)
        << "expected " << fault.report;
    // Standard error says why, as Unix tools do: the file, the reason.
    const std::string reason = std::string(": ") + std::strerror(ReasonOf(fault)) + "\n";
    EXPECT_EQ(run.errors.rfind("mapup4: ", 0), 0u) << run.errors;
    ASSERT_GE(run.errors.size(), reason.size()) << run.errors;
    EXPECT_EQ(run.errors.substr(run.errors.size() - reason.size()), reason);
  }

  if (fault.after == After::kConverted) {
    EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes) << Describe(scene.MapHolds());
    EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes)
        << Describe(scene.BackupHolds());
  } else {
    EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes) << Describe(scene.MapHolds());
    if (fault.staleBackup) {
      EXPECT_TRUE(scene.StaleBackupIntact());
    } else {
      EXPECT_EQ(scene.BackupHolds(), Holds::kNothing)
          << Describe(scene.BackupHolds());
    }
  }
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

// "link:1:fail:1" with a backup is named link_1_fail_1_backup.
std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  std::string name = info.param.faults.empty() ? "none" : info.param.faults;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + (info.param.staleBackup ? "_backup" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultInjection, ::testing::ValuesIn(Cases()),
                         CaseName);

// The table above must reach every call a conversion makes: a call added to
// the pass without a case here is a call whose failure nobody has checked.
TEST(FaultInjectionCoverage, EveryCallOfAConversionFailsInSomeCase) {
  std::set<std::string> failed;
  for (const FaultCase& fault : Cases()) {
    std::string list = fault.faults;
    while (!list.empty()) {
      const std::string entry = list.substr(0, list.find(','));
      list.erase(0, entry.size() + (entry.size() < list.size() ? 1 : 0));
      const std::size_t action = entry.find(':', entry.find(':') + 1);
      if (entry.compare(action, 6, ":fail:") == 0) {
        failed.insert(entry.substr(0, action));
      }
    }
  }
  const PassScene scene;
  const std::vector<Call> calls = scene.TraceCalls();
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    const std::string name = call.kind + ":" + std::to_string(call.nth);
    EXPECT_EQ(failed.count(name), 1u) << "no case fails " << name;
  }
}

}  // namespace
