// A run takes the maps of a folder a group at a time, each step for every
// map of the group before the next. What the user sees must not tell: a
// failure at any map, in any phase of its group, prints what runs that take
// the maps one by one print, and leaves the maps after it as they were;
// runs that take the same maps in opposite orders never wait for each other.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "reliability/pass_scene.h"
#include "replace/batch.h"
#include "support/fault_cases.h"
#include "support/scratch.h"
#include "support/tool_run.h"

namespace {

using fault_cases::Fail;

constexpr int kMaps = 5;
constexpr int kFailing = 2;  // LEVEL3.MAP, counted from 0
const char* const kBanner = "Vakro Map 4 Converter\n";

struct GroupFailure {
  const char* label;
  const char* step;  // the failing step, without its count
  int error;
};

void PrintTo(const GroupFailure& failure, std::ostream* out) { *out << failure.label; }

// One phase of the group's commit each, and the staging before them.
const GroupFailure kFailures[] = {
    {"Staging", "write:temporary", ENOSPC},
    {"DataFlush", "flush:temporary", EIO},
    {"OldFileFlush", "flush:map", EIO},
    {"Backup", "link:backup", EIO},
    {"FinalMove", "exchange:map", EIO},
    {"Proof", "read:map#", EIO},
};

// `text` with the random part of every temporary name masked.
std::string MaskTemporaryNames(std::string text) {
  const std::string mark = ".mapup4-";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    text.replace(at + mark.size(), 8, "xxxxxxxx");
  }
  return text;
}

class GroupFailsAtOneMap : public ::testing::TestWithParam<GroupFailure> {};

// The run over the whole folder against runs of one map each, the failing
// one meeting the same failure at its own first such step.
TEST_P(GroupFailsAtOneMap, PrintsWhatOneByOnePrintsAndLeavesTheRestAsTheyWere) {
  const GroupFailure& failure = GetParam();
  const std::string step = failure.step;
  // The proof reads each map a second time, once the whole group has been
  // read: the failing map's is the read after all of theirs and its own.
  const bool proof = step.back() == '#';
  const std::string base = proof ? step.substr(0, step.size() - 1) : step;
  const std::string inGroup =
      Fail(base + "#" + std::to_string(proof ? kMaps + kFailing + 1 : kFailing + 1), failure.error);
  const std::string alone = Fail(base + (proof ? "#2" : ""), failure.error);

  const BatchScene group(kMaps);
  const ToolRun grouped = group.Run(inGroup);

  const BatchScene single(kMaps);
  std::string oneByOne = kBanner;
  std::string errors;
  for (int map = 0; map <= kFailing; ++map) {
    const ToolRun run = support::RunTool(
        {kFaultTool, single.MapName(map)}, single.folder().path(),
        FaultEnvironment(single.folder().path().string(), map == kFailing ? alone : "", ""));
    ASSERT_EQ(run.output.rfind(kBanner, 0), 0u) << run.output;
    oneByOne += run.output.substr(std::string(kBanner).size());
    errors += run.errors;
  }
  EXPECT_EQ(grouped.output, oneByOne);
  EXPECT_EQ(MaskTemporaryNames(grouped.errors), MaskTemporaryNames(errors));
  EXPECT_EQ(grouped.exitCode, 1);
  for (int map = 0; map < kMaps; ++map) {
    SCOPED_TRACE(group.MapName(map));
    const bool converted = map < kFailing;
    EXPECT_EQ(group.MapHolds(map), converted ? Holds::kNewBytes : Holds::kOldBytes);
    EXPECT_EQ(group.BackupHolds(map), converted ? Holds::kOldBytes : Holds::kNothing);
  }
  EXPECT_EQ(group.Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Phases, GroupFailsAtOneMap, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<GroupFailure>& info) {
                           return std::string(info.param.label);
                         });

// A map that is no version-3 map, and one that is cut short, inside a
// group: the first is skipped in its place, the second stops the run there.
TEST(GroupOfMaps, SkipsAndStopsInListOrder) {
  const BatchScene scene(kMaps);
  scene.folder().Put(scene.MapName(1), support::Bytes{'V', 'K', 'R', 0x1A, 0, 4});
  scene.folder().Put(scene.MapName(3), support::Bytes{'V', 'K', 'R'});
  const ToolRun run = scene.RunPlain();
  EXPECT_EQ(run.output, std::string(kBanner) +
                            "LEVEL1.MAP => LEVEL1.MAP OK.\n"
                            "LEVEL2.MAP not expected format, skipping\n"
                            "LEVEL3.MAP => LEVEL3.MAP OK.\n"
                            "LEVEL4.MAP IOB (1): Read buffer overflow");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(scene.MapHolds(0), Holds::kNewBytes);
  EXPECT_EQ(scene.MapHolds(2), Holds::kNewBytes);
  EXPECT_EQ(scene.MapHolds(4), Holds::kOldBytes);
  EXPECT_EQ(scene.BackupHolds(4), Holds::kNothing);
  EXPECT_EQ(scene.BackupHolds(1), Holds::kNothing);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

// Two runs over the same many maps, one in list order and one in the
// opposite order, and a third over an overlapping pattern: each map is
// converted by exactly one of them, and none waits for another that waits
// for it (a deadlock would end in the time limit).
TEST(RunsAtOnce, InOppositeOrdersAndOverlappingPatternsNeverWaitForEachOther) {
  constexpr int kMany = 150;
  const BatchScene scene(kMany);
  std::vector<std::string> forward = {"timeout", "60", MAPUP4_EXE};
  std::vector<std::string> backward = {"timeout", "60", MAPUP4_EXE};
  for (int map = 0; map < kMany; ++map) {
    forward.push_back(scene.MapName(map));
    backward.push_back(scene.MapName(kMany - 1 - map));
  }
  const std::vector<std::string> pattern = {"timeout", "60", MAPUP4_EXE, "LEVEL1*"};
  const std::vector<std::vector<std::string>> commands = {forward, backward, pattern};
  std::vector<ToolRun> runs(commands.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    threads.emplace_back([&, i] { runs[i] = support::RunTool(commands[i], scene.folder().path()); });
  }
  for (std::thread& thread : threads) thread.join();

  for (const ToolRun& run : runs) {
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  }
  for (int map = 0; map < kMany; ++map) {
    SCOPED_TRACE(scene.MapName(map));
    const std::string ok = scene.MapName(map) + " => " + scene.MapName(map) + " OK.\n";
    int converted = 0;
    for (const ToolRun& run : runs) {
      converted += run.output.find("\n" + ok) != std::string::npos;
    }
    EXPECT_EQ(converted, 1);
    EXPECT_EQ(scene.MapHolds(map), Holds::kNewBytes);
    EXPECT_EQ(scene.BackupHolds(map), Holds::kOldBytes);
  }
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

// Ctrl-C while the last map fails: the run ends by the signal, as every
// stopped run does, after the map's report, not with the report's status.
TEST(StoppedRun, ThatEndsAtAFailureEndsByTheSignal) {
  const BatchScene scene(1);
  scene.folder().Put(scene.MapName(0), support::Bytes{'V', 'K', 'R'});
  const ToolRun run = scene.Run("read:map:raise-after:" + std::to_string(SIGINT));
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(run.output, std::string(kBanner) + "LEVEL1.MAP IOB (1): Read buffer overflow");
}

// A map whose line never comes, for the group's failure before it, was
// swept all the same: what its sweep could not remove is named after the
// failure's reason. It stopped before it was staged (the group before it
// committed first), or it was staged after the map that failed.
struct LaterMap {
  const char* label;
  std::string itsFault;  // beside the sweep's and the first map's
};

void PrintTo(const LaterMap& later, std::ostream* out) { *out << later.label; }

class FailureOfTheGroup : public ::testing::TestWithParam<LaterMap> {};

TEST_P(FailureOfTheGroup, NamesWhatTheSweepBesideALaterMapLeft) {
  const BatchScene scene(2);
  const std::string deadRunsFile = scene.MapName(1) + ".mapup4-0123abcd.tmp";
  scene.folder().Put(deadRunsFile, support::Bytes());
  // The sweep's removal beside LEVEL2.MAP, then LEVEL1.MAP's final move.
  std::string faults = Fail("remove:temporary", EACCES) + "," + Fail("exchange:map", EIO);
  if (!GetParam().itsFault.empty()) faults += "," + GetParam().itsFault;
  const ToolRun run = scene.Run(faults);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            std::string(kBanner) + "LEVEL1.MAP => LEVEL1.MAP DB (1): Error write MAP file");
  EXPECT_EQ(run.errors, "mapup4: LEVEL1.MAP: " + std::string(std::strerror(EIO)) + "\n" +
                            "mapup4: " + deadRunsFile + ": not removed: " +
                            std::strerror(EACCES) + "\n");
  EXPECT_EQ(scene.MapHolds(0), Holds::kOldBytes);
  EXPECT_EQ(scene.MapHolds(1), Holds::kOldBytes);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{deadRunsFile});
}

INSTANTIATE_TEST_SUITE_P(
    LaterMaps, FailureOfTheGroup,
    ::testing::Values(
        // Its new file's write fails (the run's second new file).
        LaterMap{"StoppedBeforeItWasStaged", Fail("write:temporary#2", ENOSPC)},
        LaterMap{"StagedAfterTheMapThatFailed", ""}),
    [](const ::testing::TestParamInfo<LaterMap>& info) { return std::string(info.param.label); });

// More maps than a group holds, on a file system that refuses links (the
// fault library refuses every link, as FAT does): once a link was refused,
// the maps of the later groups take the copy road from the start, their
// copies made with their new files and flushed with the group's. Every map
// converts, every backup holds its map's old bytes, nothing is left over.
TEST(GroupOfMaps, AfterARefusedLinkLaterGroupsCopyTheirBackupsTogether) {
  const int count = static_cast<int>(Batch::kMaxMaps) + 3;
  const BatchScene scene(count);
  const ToolRun run = scene.Run(Fail("link:backup", EPERM));
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  for (int map = 0; map < count; ++map) {
    SCOPED_TRACE(scene.MapName(map));
    EXPECT_EQ(scene.MapHolds(map), Holds::kNewBytes);
    EXPECT_EQ(scene.BackupHolds(map), Holds::kOldBytes);
  }
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

}  // namespace
