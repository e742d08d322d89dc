// The tool is killed, or interrupted as a user would (Ctrl-C, SIGTERM),
// before and after each file-system call that a conversion makes, or that
// call fails. A damaged
// map never results: its name holds its old or its new bytes, and the old
// bytes are kept under the backup name before the new ones arrive. A plain
// rerun then finishes the job, with nothing left over: every map converted,
// every backup exactly its map's old bytes, no temporary file.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "reliability/pass_scene.h"

namespace {

const char* const kLeftAsItWas = "interrupted, map left as it was";

// The fault that meets the traced step `call` with `action`.
std::string Fault(const Call& call, const std::string& action) {
  return call.Point() + ":" + action;
}

// What any run may leave of one map: its old bytes, with nothing under the
// backup name or (killed after the backup was made) the old bytes there
// too; or its new bytes with the old ones under the backup name.
void ExpectWhole(Holds map, Holds backup) {
  ASSERT_TRUE(map == Holds::kOldBytes || map == Holds::kNewBytes)
      << "the map holds " << Describe(map);
  ASSERT_TRUE(backup == Holds::kNothing || backup == Holds::kOldBytes)
      << "the backup holds " << Describe(backup);
  // The new bytes never reach the map's name before the old ones are safe.
  if (map == Holds::kNewBytes) {
    ASSERT_EQ(backup, Holds::kOldBytes);
  }
}

// A plain rerun after whatever stopped the first one; with `road`, the
// faults that make it take the same road as the first.
template <typename Scene>
void ExpectRerunFinishes(const Scene& scene, const std::string& road = "") {
  const ToolRun rerun = road.empty() ? scene.RunPlain() : scene.Run(road);
  SCOPED_TRACE("rerun output: " + rerun.output);
  ASSERT_TRUE(rerun.exited);
  EXPECT_EQ(rerun.exitCode, 0);
  EXPECT_EQ(rerun.output.find(" DB ("), std::string::npos);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

// Kills the tool at one call and checks the folder, then reruns the tool.
// `faults` come first, for a run that takes another road.
void KillAndRerun(const Call& call, const char* when,
                  const std::string& faults = "", bool secondName = false,
                  bool rerunOnTheRoad = false) {
  SCOPED_TRACE(std::string("killed ") + when + " " + call.Point() + " " + faults);
  const PassScene scene(false, secondName);
  const ToolRun killed = scene.Run((faults.empty() ? "" : faults + ",") +
                                   Fault(call, std::string("kill-") + when));
  ASSERT_FALSE(killed.exited) << "not killed; output: " << killed.output;
  ASSERT_EQ(killed.signal, SIGKILL);
  if (rerunOnTheRoad && scene.BackupEmpty()) {
    // The placeholder that holds the backup name for the copy: the map is
    // untouched.
    ASSERT_EQ(scene.MapHolds(), Holds::kOldBytes) << Describe(scene.MapHolds());
  } else {
    ExpectWhole(scene.MapHolds(), scene.BackupHolds());
  }

  ExpectRerunFinishes(scene, rerunOnTheRoad ? faults : "");
  EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes) << Describe(scene.MapHolds());
  EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes)
      << Describe(scene.BackupHolds());
  EXPECT_TRUE(scene.SecondNameIntact());
}

// The kill points come from tracing a clean conversion, so a call added to
// the pass is killed at too; each is named by its step ("flush:folder#2", the
// second flush of the folder).
TEST(KilledConversion, NeverDamagesTheMapAndARerunFinishes) {
  const std::vector<Call> calls = PassScene().TraceCalls();
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    KillAndRerun(call, "before");
    KillAndRerun(call, "after");
  }
}

// On a file system without links a copy of the old bytes takes the backup
// name.
TEST(KilledConversion, WithoutLinksNeverDamagesTheMap) {
  const std::string noLinks = "link:backup:fail:" + std::to_string(EPERM);
  const std::vector<Call> calls = PassScene().TraceCalls(noLinks);
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    if (call.operation() == "link") continue;
    KillAndRerun(call, "before", noLinks);
    KillAndRerun(call, "after", noLinks);
  }
}

// Nor a move that refuses an existing name (FAT through FUSE): an empty
// placeholder takes the backup name, and the complete copy replaces it. A
// rerun on such a file system takes the same road, and must finish whatever
// the kill left, the placeholder included.
TEST(KilledConversion, WithoutARefusingMoveNeverDamagesTheMap) {
  const std::string road = "link:backup:fail:" + std::to_string(EPERM) +
                           ",move:backup:fail:" + std::to_string(EINVAL) +
                           ",link:backup:after-move-backup:fail:" + std::to_string(EPERM);
  const std::vector<Call> calls = PassScene().TraceCalls(road);
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    if (call.operation() == "link" || call.Point() == "move:backup") continue;
    KillAndRerun(call, "before", road, false, true);
    KillAndRerun(call, "after", road, false, true);
  }
}

// A map whose file has a further name gets a copy of its own as its backup,
// never a third name of the file that the other name keeps.
TEST(KilledConversion, WithAnotherNameNeverDamagesTheMap) {
  const std::vector<Call> calls = PassScene(false, true).TraceCalls();
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    KillAndRerun(call, "before", "", true);
    KillAndRerun(call, "after", "", true);
  }
}

// Every map of the batch converted, each backup its map's old bytes.
void ExpectBatchConverted(const BatchScene& scene) {
  for (int map = 0; map < scene.maps(); ++map) {
    SCOPED_TRACE(scene.MapName(map));
    EXPECT_EQ(scene.MapHolds(map), Holds::kNewBytes)
        << Describe(scene.MapHolds(map));
    EXPECT_EQ(scene.BackupHolds(map), Holds::kOldBytes)
        << Describe(scene.BackupHolds(map));
  }
}

// A kill in the middle of a batch: the maps before it converted, the one in
// hand whole, the rest untouched; the rerun converts what is left.
TEST(KilledConversion, AnywhereInABatchARerunFinishesEveryMap) {
  const std::vector<Call> calls = BatchScene().TraceCalls();
  ASSERT_GE(calls.size(), 30u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    for (const char* when : {"before", "after"}) {
      SCOPED_TRACE(std::string("killed ") + when + " " + call.Point());
      const BatchScene scene;
      const ToolRun killed = scene.Run(Fault(call, std::string("kill-") + when));
      ASSERT_FALSE(killed.exited) << "not killed; output: " << killed.output;
      for (int map = 0; map < scene.maps(); ++map) {
        ExpectWhole(scene.MapHolds(map), scene.BackupHolds(map));
      }
      ExpectRerunFinishes(scene);
      ExpectBatchConverted(scene);
    }
  }
}

// A failure of one call of a batch, the N-th step of the run for every N:
// every map holds exactly its old or its new bytes, a converted one with its
// old bytes under the backup name, one left as it was with no backup of this
// run's; nothing stays beside them that standard error does not name; a run
// that ends in failure says why, in the system's words, and one that ends
// well converted every map. The rerun converts what is left.
TEST(FailedConversion, AnywhereInABatchLeavesEveryMapWholeAndReportsTheFailure) {
  const std::vector<Call> calls = BatchScene().TraceCalls();
  ASSERT_GE(calls.size(), 30u) << "the fault library saw too few calls";
  const std::string reason = std::string(": ") + std::strerror(EIO) + "\n";
  for (const Call& call : calls) {
    SCOPED_TRACE("failed " + call.Point());
    const BatchScene scene;
    const ToolRun failed = scene.Run(Fault(call, "fail:" + std::to_string(EIO)));
    SCOPED_TRACE("output: " + failed.output + failed.errors);
    ASSERT_TRUE(failed.exited) << "signal " << failed.signal;
    for (int map = 0; map < scene.maps(); ++map) {
      SCOPED_TRACE(scene.MapName(map));
      const Holds holds = scene.MapHolds(map);
      ASSERT_TRUE(holds == Holds::kOldBytes || holds == Holds::kNewBytes) << Describe(holds);
      EXPECT_EQ(scene.BackupHolds(map),
                holds == Holds::kNewBytes ? Holds::kOldBytes : Holds::kNothing)
          << Describe(scene.BackupHolds(map));
    }
    for (const std::string& left : scene.Leftovers()) {
      EXPECT_NE(failed.errors.find(left), std::string::npos) << left << " left unnamed";
    }
    if (failed.exitCode == 0) {
      ExpectBatchConverted(scene);
    } else {
      EXPECT_EQ(failed.exitCode, 1);
      EXPECT_NE(failed.errors.find(reason), std::string::npos) << "no reason given";
    }
    ExpectRerunFinishes(scene);
    ExpectBatchConverted(scene);
  }
}

// The output lines after the banner: each one complete, saying what became
// of its map.
std::vector<std::string> MapLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  std::getline(in, line);  // the banner
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Ctrl-C, SIGTERM or SIGHUP at any call of a batch: the run ends by that signal
// once the map in hand is left as it was (no temporary file, no backup made
// for it) or, when its final move was made, converted; its line says which.
// The rerun converts the rest.
TEST(InterruptedConversion, AnywhereInABatchStopsCleanlyAndARerunFinishes) {
  const std::vector<Call> calls = BatchScene().TraceCalls();
  ASSERT_GE(calls.size(), 30u) << "the fault library saw too few calls";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Call& call : calls) {
      for (const char* when : {"before", "after"}) {
        SCOPED_TRACE("signal " + std::to_string(signal) + " " + when + " " + call.Point());
        const BatchScene scene;
        const ToolRun stopped = scene.Run(Fault(
            call, std::string("raise-") + when + ":" + std::to_string(signal)));
        SCOPED_TRACE("output: " + stopped.output);
        ASSERT_FALSE(stopped.exited) << "exit status " << stopped.exitCode;
        EXPECT_EQ(stopped.signal, signal);
        EXPECT_TRUE(EndsWith(stopped.output, "\n"));
        for (const std::string& line : MapLines(stopped.output)) {
          EXPECT_TRUE(EndsWith(line, " OK.") || EndsWith(line, kLeftAsItWas))
              << line;
        }
        EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
        for (int map = 0; map < scene.maps(); ++map) {
          SCOPED_TRACE(scene.MapName(map));
          const Holds holds = scene.MapHolds(map);
          EXPECT_TRUE(holds == Holds::kOldBytes || holds == Holds::kNewBytes)
              << Describe(holds);
          // A map left as it was has no backup of this run's making.
          EXPECT_EQ(scene.BackupHolds(map),
                    holds == Holds::kNewBytes ? Holds::kOldBytes : Holds::kNothing)
              << Describe(scene.BackupHolds(map));
        }
        ExpectRerunFinishes(scene);
        ExpectBatchConverted(scene);
      }
    }
  }
}

// A second Ctrl-C while the first is being heeded ends the run at once, as
// a kill would: what it leaves, the rerun finishes.
TEST(InterruptedConversion, SecondRequestEndsTheRunAtOnce) {
  const PassScene scene;
  const std::string sigint = ":raise-after:" + std::to_string(SIGINT);
  const ToolRun stopped = scene.Run("create:temporary" + sigint + ",write:temporary" + sigint);
  ASSERT_FALSE(stopped.exited) << stopped.output;
  EXPECT_EQ(stopped.signal, SIGINT);
  EXPECT_EQ(stopped.output.find(kLeftAsItWas), std::string::npos) << stopped.output;
  EXPECT_EQ(scene.Leftovers().size(), 1u) << "the temporary file stays, as after a kill";
  EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
  ExpectRerunFinishes(scene);
  EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes);
  EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes);
}

}  // namespace
