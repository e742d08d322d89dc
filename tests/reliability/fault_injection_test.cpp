// Every file-system call that the conversion of one map makes is made to
// fail in turn. Whatever fails, the map's name holds exactly its old or its
// new bytes, an existing backup is never replaced, no temporary file stays
// behind, and the report names what went wrong.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "reliability/pass_scene.h"
#include "support/fault_cases.h"

namespace {

using namespace fault_cases;

const std::string kNoLinks = Fail("link:backup", EPERM);
// Nor a move that refuses an existing name (FAT through FUSE): the refusing
// move is not supported, and neither is the link it falls back to.
const std::string kNoRefusingMove = kNoLinks + "," + Fail("move:backup", EINVAL) + "," +
                                    Fail("link:backup:after-move-backup", EPERM);
// Nor the system's copy between the two files: the copy is read and written.
const std::string kNoSystemCopy = kNoLinks + "," + Fail("copy-data:copy", EXDEV);

struct FaultCase {
  std::string faults;  // for the fault library: step:action[:errno],...
  bool staleBackup;    // an older file holds the backup name already
  const char* report;  // the failure report, nullptr for a clean conversion
  After after;
  const char* names = nullptr;  // the file the reason names
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << '"' << fault.faults << '"' << (fault.staleBackup ? " with backup" : "");
}

// In call order: look up the name typed, which a failure leaves to the
// folder's listing; hold the folder; open the map, look at it, mark and
// lock it, check
// that its name still holds it (and take that name's description as the
// file's); read it. List the folder for dead runs' files. Write the new
// image beside it (made private, looked at, its permission bits set, since
// they are the map's; then, once locked, looked at and checked to be still
// under its name; given the map's extended attributes, which it lists),
// not yet forced to disk. Then, as for every map of a group: flush the new
// file and the map. Link the backup, check that the backup names the map
// as it was read (its description has the link's change time), flush the
// folder. Exchange the new file with the map's name, check that the
// temporary name now holds the old map and that the open map still holds
// the bytes read (read again), and remove that name; flush the folder and
// the new file; close the new file, the map, and the folder as the run ends.
const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases = {
      {Fail("open:folder", EIO), false, kCannotOpen, After::kUnchanged, kMap},
      {Fail("open:map", EACCES), false, kCannotOpen, After::kUnchanged, kMap},
      {Fail("describe:map", EIO), false, kCannotOpen, After::kUnchanged, kMap},
      {Fail("look:map", EIO), false, nullptr, After::kConverted},
      // The runs' mark is only a hint to other runs: a file system without
      // it leaves the lock alone to keep them off.
      {Fail("mark:map", EIO), false, nullptr, After::kConverted},
      {Fail("lock:map", EIO), false, kCannotOpen, After::kUnchanged, kMap},
      // A file system without locks: no second run could be kept off the
      // map, which is refused.
      {Fail("lock:map", ENOLCK), false, kCannotOpen, After::kUnchanged, kMap},
      {Fail("look:map#2", EIO), false, kCannotOpen, After::kUnchanged, kMap},
      {Fail("read:map", EIO), false, kCannotRead, After::kUnchanged, kMap},
      {"read:map:short", false, nullptr, After::kConverted},
      {Fail("read:map", EINTR), false, nullptr, After::kConverted},
      // Before the new file is made the folder is listed for the temporary
      // files of dead runs; a listing that fails finds none to remove, and
      // the map converts all the same.
      {Fail("open:folder:after-read-map", EACCES), false, nullptr, After::kConverted},
      {Fail("list:folder", EACCES), false, nullptr, After::kConverted},
      {Fail("read-entry:folder", EIO), false, nullptr, After::kConverted},
      {Fail("read-entry:folder#2", EIO), false, nullptr, After::kConverted},
      {Fail("read-entry:folder#3", EIO), false, nullptr, After::kConverted},
      {Fail("read-entry:folder#4", EIO), false, nullptr, After::kConverted},
      {Fail("close-listing:folder", EIO), false, nullptr, After::kConverted},
      {Fail("create:temporary", ENOSPC), false, kCannotCreate, After::kUnchanged, kFolder},
      // A temporary name taken meanwhile: another one is tried.
      {Fail("create:temporary", EEXIST), false, nullptr, After::kConverted},
      {Fail("describe:temporary", EIO), false, kCannotCreate, After::kUnchanged, kFolder},
      {Fail("chmod:temporary", EPERM), false, kCannotCreate, After::kUnchanged, kFolder},
      // A file system without permission bits keeps what it has.
      {Fail("chmod:temporary", ENOSYS), false, nullptr, After::kConverted},
      {Fail("mark:temporary", EIO), false, nullptr, After::kConverted},
      // A file system without locks: the new file goes unlocked.
      {Fail("lock:temporary", ENOLCK), false, nullptr, After::kConverted},
      // Another holds the fresh file's lock (a sweeping run): the empty file
      // goes, and another name is drawn.
      {Fail("lock:temporary", EWOULDBLOCK), false, nullptr, After::kConverted},
      // A lock that fails outright: the empty file goes too.
      {Fail("lock:temporary", EIO), false, kCannotCreate, After::kUnchanged, kFolder},
      // The locked file cannot be checked to be still under its name: it is
      // taken to be, as it all but always is.
      {Fail("look:temporary", EIO), false, nullptr, After::kConverted},
      // The map's extended attributes cannot be read: the new file would
      // lose them (a collaborator's ACL), so nothing is replaced. A file
      // system without them has none to keep.
      {Fail("list-attributes:map", EIO), false, kCannotWrite, After::kUnchanged, kMap},
      {Fail("list-attributes:map", ENOTSUP), false, nullptr, After::kConverted},
      {Fail("write:temporary", ENOSPC), false, kCannotWrite, After::kUnchanged, kTemporary},
      {"write:temporary:short", false, nullptr, After::kConverted},
      {Fail("write:temporary", EINTR), false, nullptr, After::kConverted},
      {Fail("flush:temporary", EIO), false, kCannotWrite, After::kUnchanged, kTemporary},
      {Fail("flush:map", EIO), false, kCannotBackUp, After::kUnchanged, kMap},
      {Fail("link:backup", EIO), false, kCannotBackUp, After::kUnchanged, kBackup},
      {Fail("link:backup", EEXIST), false, kBackupExists, After::kUnchanged, kBackup},
      {Fail("look:backup", EIO), false, kCannotBackUp, After::kUnchanged, kBackup},
      {Fail("flush:folder:after-link-backup", EIO), false, kCannotBackUp, After::kUnchanged,
       kFolder},
      {Fail("exchange:map", EIO), false, kCannotWrite, After::kUnchanged, kMap},
      // Undoing the backup fails too: that is reported, not passed over.
      {Fail("exchange:map", EIO) + "," + Fail("remove:backup", EACCES), false, kCannotWrite,
       After::kBackupLeft, kMap},
      // A file system that cannot exchange names: a plain move.
      {Fail("exchange:map", EINVAL), false, nullptr, After::kConverted},
      // What the exchange put under the temporary name cannot be looked at:
      // the names are exchanged back.
      {Fail("look:temporary:after-exchange-map", EIO), false, kCannotWrite, After::kUnchanged,
       kTemporary},
      // The old bytes, read again through the open map for the proof after
      // the exchange, cannot be: the names are exchanged back, and the
      // failure is the system's, not a change of the map.
      {Fail("read:map#2", EIO), false, kCannotWrite, After::kUnchanged, kMap},
      // The map is converted; the old file's temporary name that stays is
      // named.
      {Fail("remove:temporary", EACCES), false, nullptr, After::kConvertedTemporaryLeft},
      // After the final move both files are complete; the lost flushes are
      // still reported.
      {Fail("flush:folder:after-exchange-map", EIO), false, kCannotWrite, After::kConverted,
       kFolder},
      {Fail("flush:temporary:after-exchange-map", EIO), false, kCannotWrite, After::kConverted,
       kMap},
      // The new file, forced to disk before, is closed once it is in place,
      // the map only read, the folder only flushed: that loses nothing.
      {Fail("close:temporary", EIO), false, nullptr, After::kConverted},
      {Fail("close:map", EIO), false, nullptr, After::kConverted},
      {Fail("close:folder", EIO), false, nullptr, After::kConverted},
      // A call that a signal interrupts (a handler without SA_RESTART, a
      // network file system) is made again, whichever call it is.
      {Fail("open:folder", EINTR), false, nullptr, After::kConverted},
      {Fail("open:map", EINTR), false, nullptr, After::kConverted},
      {Fail("mark:map", EINTR), false, nullptr, After::kConverted},
      {Fail("lock:map", EINTR), false, nullptr, After::kConverted},
      {Fail("create:temporary", EINTR), false, nullptr, After::kConverted},
      {Fail("chmod:temporary", EINTR), false, nullptr, After::kConverted},
      {Fail("mark:temporary", EINTR), false, nullptr, After::kConverted},
      {Fail("lock:temporary", EINTR), false, nullptr, After::kConverted},
      {Fail("list-attributes:map", EINTR), false, nullptr, After::kConverted},
      {Fail("flush:temporary", EINTR), false, nullptr, After::kConverted},
      {Fail("flush:map", EINTR), false, nullptr, After::kConverted},
      {Fail("flush:folder", EINTR), false, nullptr, After::kConverted},
      {Fail("read:map#2", EINTR), false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("seek:map", EINTR), false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("copy-data:copy", EINTR), false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("set-times:copy", EINTR), false, nullptr, After::kConverted},
      {kNoSystemCopy + "," + Fail("seek:copy", EINTR), false, nullptr, After::kConverted},
      {kNoSystemCopy + "," + Fail("write:copy", EINTR), false, nullptr, After::kConverted},
      // A backup that exists already is never replaced, links or not.
      {"", true, kBackupExists, After::kUnchanged, kBackup},
      {kNoLinks, true, kBackupExists, After::kUnchanged, kBackup},
      {kNoRefusingMove, true, kBackupExists, After::kUnchanged, kBackup},
      // Without links a flushed copy of the old bytes, read from the open
      // map, takes the backup name; every failure on the way removes the
      // copy again.
      {kNoLinks, false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("create:copy", ENOSPC), false, kCannotBackUp, After::kUnchanged,
       kFolder},
      {kNoLinks + "," + Fail("describe:copy", EIO), false, kCannotBackUp, After::kUnchanged,
       kFolder},
      {kNoLinks + "," + Fail("chmod:copy", EPERM), false, kCannotBackUp, After::kUnchanged,
       kFolder},
      // The copy is locked as the new file is, or goes unlocked.
      {kNoLinks + "," + Fail("lock:copy", ENOLCK), false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("look:copy", EIO), false, nullptr, After::kConverted},
      // The system's copy: where it cannot copy between the files, they are
      // read and written; a failure it reports is the copy's.
      {kNoLinks + ",copy-data:copy:short", false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("copy-data:copy", ENOSPC), false, kCannotBackUp,
       After::kUnchanged, kTemporary},
      {kNoSystemCopy, false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("copy-data:copy", ENOSYS), false, nullptr, After::kConverted},
      {kNoSystemCopy + "," + Fail("read:map:after-copy-data-copy", EIO), false, kCannotBackUp,
       After::kUnchanged, kMap},
      {kNoSystemCopy + ",read:map:after-copy-data-copy:short", false, nullptr,
       After::kConverted},
      {kNoSystemCopy + "," + Fail("write:copy", ENOSPC), false, kCannotBackUp,
       After::kUnchanged, kTemporary},
      // The copy is given the map's attributes, listed again.
      {kNoLinks + "," + Fail("list-attributes:map:after-create-copy", EIO), false,
       kCannotBackUp, After::kUnchanged, kMap},
      {kNoLinks + "," + Fail("set-times:copy", EIO), false, kCannotBackUp, After::kUnchanged,
       kTemporary},
      // A file system without times, or without bits: the copy keeps those
      // it was made with.
      {kNoLinks + "," + Fail("set-times:copy", ENOSYS), false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("chmod:copy", ENOTSUP), false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("flush:copy", EIO), false, kCannotBackUp, After::kUnchanged,
       kTemporary},
      {kNoLinks + "," + Fail("move:backup", EIO), false, kCannotBackUp, After::kUnchanged,
       kBackup},
      // The copy, forced to disk before, is closed once it has the backup
      // name: that loses nothing.
      {kNoLinks + "," + Fail("close:copy", EIO), false, nullptr, After::kConverted},
      {kNoLinks + "," + Fail("flush:folder", EIO), false, kCannotBackUp, After::kUnchanged,
       kFolder},
      {kNoLinks + "," + Fail("exchange:map", EIO), false, kCannotWrite, After::kUnchanged,
       kMap},
      // Nor a refusing move: the backup name itself is taken, only if free,
      // by an empty placeholder that the complete copy replaces; on failure
      // both go again.
      {kNoRefusingMove, false, nullptr, After::kConverted},
      {kNoRefusingMove + "," + Fail("create:backup", EACCES), false, kCannotBackUp,
       After::kUnchanged, kBackup},
      {kNoRefusingMove + "," + Fail("create:backup", EEXIST), false, kBackupExists,
       After::kUnchanged, kBackup},
      {kNoRefusingMove + "," + Fail("describe:backup", EIO), false, kCannotBackUp,
       After::kUnchanged, kBackup},
      // The placeholder is empty, and the copy was forced to disk: closing
      // either loses nothing.
      {kNoRefusingMove + "," + Fail("close:backup", EIO), false, nullptr, After::kConverted},
      {kNoRefusingMove + "," + Fail("replace:backup", EIO), false, kCannotBackUp,
       After::kUnchanged, kBackup},
      {kNoRefusingMove + "," + Fail("close:copy", EIO), false, nullptr, After::kConverted},
      {kNoRefusingMove + "," + Fail("flush:folder", EIO), false, kCannotBackUp,
       After::kUnchanged, kFolder},
  };
  return cases;
}

// The system's code behind a reported failure: that of the last injected
// failure, or the taken backup name's.
int ReasonOf(const FaultCase& fault) {
  if (fault.report == kBackupExists) return EEXIST;
  // Where undoing fails as well, that is told on a line of its own after the
  // reason of the failure itself, the first one injected.
  const std::size_t at = fault.after == After::kBackupLeft ? fault.faults.find(":fail:")
                                                           : fault.faults.rfind(":fail:");
  return std::stoi(fault.faults.substr(at + 6));
}

class FaultInjection : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjection, LeavesTheOldOrTheNewMapAndNamesTheFailure) {
  const FaultCase& fault = GetParam();
  const PassScene scene(fault.staleBackup);
  const support::ScratchFolder traceFolder;
  const std::string trace = traceFolder / "trace";
  const ToolRun run = scene.Run(fault.faults, trace);
  SCOPED_TRACE("faults \"" + fault.faults + "\", output: " + run.output);

  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  // Every fault met a step of the run: one that met none would pass for a
  // clean conversion.
  const std::vector<std::string> hits = HitsTraced(trace);
  EXPECT_EQ(hits.size(), Entries(fault.faults).size())
      << "the faults hit only " << ::testing::PrintToString(hits);
  if (fault.report == nullptr) {
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("OK.\n"), std::string::npos);
  } else {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(fault.report), std::string::npos)
        << "expected " << fault.report;
    // Standard error says why, as Unix tools do: the file, the reason.
    ExpectReasonLine(run.errors, std::string(": ") + std::strerror(ReasonOf(fault)) + "\n",
                     fault.names);
  }

  if (fault.after == After::kBackupLeft) {
    EXPECT_NE(run.errors.find("LEVEL1.MA3: not removed: "), std::string::npos)
        << run.errors;
  }
  if (fault.after == After::kConvertedTemporaryLeft) {
    EXPECT_NE(run.errors.find(".tmp: not removed: "), std::string::npos) << run.errors;
  }
  const Left left = LeftAfter(fault.after);
  EXPECT_EQ(scene.MapHolds(), left.mapConverted ? Holds::kNewBytes : Holds::kOldBytes)
      << Describe(scene.MapHolds());
  if (left.backup) {
    EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes) << Describe(scene.BackupHolds());
  } else if (fault.staleBackup) {
    EXPECT_TRUE(scene.StaleBackupIntact());
  } else {
    EXPECT_EQ(scene.BackupHolds(), Holds::kNothing) << Describe(scene.BackupHolds());
  }
  EXPECT_EQ(scene.Leftovers().size(), left.temporary ? 1u : 0u);
}

// "link:1:fail:1" with a backup is named link_1_fail_1_backup.
std::string NameOf(const ::testing::TestParamInfo<FaultCase>& info) {
  return CaseName(info.param.faults) + (info.param.staleBackup ? "_backup" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultInjection, ::testing::ValuesIn(Cases()), NameOf);

// A map of another user, converted by root: the new file is given the
// map's owner and group. Where the system refuses (EPERM, as a file system
// without owners does), it keeps what a plain creation gives; any other
// failure is reported and nothing stays behind.
TEST(FaultInjectionOwner, GivingTheNewFileAwayFailsCleanly) {
  struct Case {
    std::string faults;
    const char* report;
  };
  for (const Case& owner : {Case{Fail("chown:temporary", EIO), kCannotCreate},
                            Case{Fail("chown:temporary", EPERM), nullptr},
                            Case{kNoLinks + "," + Fail("chown:copy", EIO), kCannotBackUp}}) {
    SCOPED_TRACE(owner.faults);
    const PassScene scene;
    if (!scene.GiveMapTo(61001, 61000)) GTEST_SKIP() << "needs root to give a map away";
    const std::vector<Call> calls = scene.TraceCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const Call& call) { return call.operation() == "chown"; }),
              1);
    const PassScene fresh;
    ASSERT_TRUE(fresh.GiveMapTo(61001, 61000));
    const ToolRun run = fresh.Run(owner.faults);
    ASSERT_TRUE(run.exited);
    if (owner.report == nullptr) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(fresh.MapHolds(), Holds::kNewBytes);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.output.find(owner.report), std::string::npos) << run.output;
      EXPECT_EQ(run.errors, std::string("mapup4: .: ") + std::strerror(EIO) + "\n");
      EXPECT_EQ(fresh.MapHolds(), Holds::kOldBytes);
      EXPECT_EQ(fresh.BackupHolds(), Holds::kNothing);
    }
    EXPECT_EQ(fresh.Leftovers(), std::vector<std::string>{});
  }
}

// A map with an extended attribute: one that a file cannot take (EPERM, as
// for a namespace that only root may set; ENOTSUP, as on a file system
// without them) is named on standard error and the map converts; any other
// failure to set it is the step's.
TEST(FaultInjectionAttributes, OneThatCannotBeKeptIsNamedAndTheRunGoesOn) {
  struct Case {
    std::string faults;
    const char* report;  // nullptr for a conversion
    std::string errors;
  };
  const std::string attribute = "mapup4: LEVEL1.MAP: attribute user.note not kept: ";
  for (const Case& c :
       {Case{Fail("set-attribute:temporary", EPERM), nullptr,
             attribute + std::strerror(EPERM) + "\n"},
        Case{Fail("set-attribute:temporary", ENOTSUP), nullptr,
             attribute + std::strerror(ENOTSUP) + "\n"},
        Case{Fail("set-attribute:temporary", EIO), kCannotWrite,
             std::string(": ") + std::strerror(EIO)},
        // The copied backup is named for what it goes without.
        Case{kNoLinks + "," + Fail("set-attribute:copy", EPERM), nullptr,
             "mapup4: LEVEL1.MA3: attribute user.note not kept: " +
                 std::string(std::strerror(EPERM)) + "\n"}}) {
    SCOPED_TRACE(c.faults);
    const PassScene scene;
    if (setxattr(scene.map().c_str(), "user.note", "v", 1, 0) != 0) {
      GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    const ToolRun run = scene.Run(c.faults);
    ASSERT_TRUE(run.exited);
    if (c.report == nullptr) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(run.errors, c.errors);
      EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes);
      EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
      EXPECT_EQ(run.errors.rfind("mapup4: LEVEL1.MAP.mapup4-", 0), 0u) << run.errors;
      EXPECT_NE(run.errors.find(c.errors), std::string::npos) << run.errors;
      EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
      EXPECT_EQ(scene.BackupHolds(), Holds::kNothing);
    }
    EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
  }
}

// A map with an ACL, which sets the bits of the file it is given: the new
// file's own bits are put back after it. Where the file system keeps no
// bits, the new file goes without them, and the map converts; any other
// failure to put them back is the step's.
TEST(FaultInjectionAttributes, BitsThatTheAclChangedArePutBackWhereTheyAreKept) {
  struct Case {
    std::string faults;
    const char* report;  // nullptr for a conversion
  };
  for (const Case& c : {Case{Fail("chmod:temporary#2", ENOTSUP), nullptr},
                        Case{Fail("chmod:temporary#2", EIO), kCannotWrite}}) {
    SCOPED_TRACE(c.faults);
    const PassScene scene;
    if (support::RunTool({"setfacl", "-m", "u:4321:rw", scene.map()}, scene.folder().path())
            .exitCode != 0) {
      GTEST_SKIP() << "no ACLs here (or no setfacl)";
    }
    const support::ScratchFolder traceFolder;
    const std::string trace = traceFolder / "trace";
    const ToolRun run = scene.Run(c.faults, trace);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(HitsTraced(trace).size(), 1u) << "the fault met no step";
    if (c.report == nullptr) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes);
      EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
      ExpectReasonLine(run.errors, std::string(": ") + std::strerror(EIO) + "\n", kTemporary);
      EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
      EXPECT_EQ(scene.BackupHolds(), Holds::kNothing);
    }
    EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
  }
}

// The table above must reach every call a conversion makes: a call added to
// the pass without a case here is a call whose failure nobody has checked.
// A case fails a call of the clean run where its first fault hits a run
// that is the clean one up to there, as the fault library reports the hit.
TEST(FaultInjectionCoverage, EveryCallOfAConversionFailsInSomeCase) {
  const std::vector<Call> calls = PassScene().TraceCalls();
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  std::set<std::string> failed;
  const std::string kFail = " fail";
  for (const FaultCase& fault : Cases()) {
    if (fault.staleBackup) continue;  // another road from the start
    const PassScene scene;
    const support::ScratchFolder traceFolder;
    const std::string trace = traceFolder / "trace";
    scene.Run(fault.faults, trace);
    const std::vector<std::string> hits = HitsTraced(trace);
    if (hits.empty() || hits.front().size() <= kFail.size() ||
        hits.front().compare(hits.front().size() - kFail.size(), kFail.size(), kFail) != 0) {
      continue;
    }
    failed.insert(hits.front().substr(0, hits.front().size() - kFail.size()));
  }
  for (const Call& call : calls) {
    EXPECT_EQ(failed.count(call.Point()), 1u) << "no case fails " << call.Point();
  }
}

}  // namespace
