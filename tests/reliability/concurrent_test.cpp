// Runs of the tool and other programs alive in the map's folder at the same
// time: a second and a third run on the same maps, a folder of the path
// swapped for a link to another folder, a map rewritten in place or saved
// by rename while it is converted. The first run is held after one of its
// calls (the fault library's stop actions) while the other does its work,
// then goes on. Whatever comes between, every map is converted once, every
// backup holds exactly its map's old bytes, a user's file is never lost, and
// nothing is left over.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "generator.h"
#include "reliability/pass_scene.h"
#include "reliability/paused_run.h"
#include "support/conversion.h"
#include "support/reachable_copy.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using support::Bytes;

const char* const kWaiting = "mapup4: LEVEL1.MAP: in use by another run; waiting for it\n";
const char* const kChanged = "DB (4): map file changed during conversion";

std::string Stop(const Call& call, const char* when) {
  return call.Point() + ":stop-" + when;
}

std::string Named(const Call& call) { return call.Point(); }

// Whether another process holds locked the file that `path` names: a run
// that opens it now must wait.
bool HeldLocked(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) return false;
  const bool held = flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(file);
  return held;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::unique_ptr<PausedRun> StartOn(const PassScene& scene, const std::string& faults = "") {
  return std::make_unique<PausedRun>(
      std::vector<std::string>{kFaultTool, "LEVEL1.MAP"}, scene.folder().path(),
      FaultEnvironment(scene.folder().path().string(), faults));
}

// Run A is held after each of its calls in turn while `others` more runs
// convert the same map; then A goes on. One run converts the map, the
// others find it converted; a run waits exactly where A holds the map.
void HoldOneWhileOthersConvert(int others) {
  const std::vector<Call> calls = PassScene().TraceCalls();
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    SCOPED_TRACE("run A held after " + Named(call));
    const PassScene scene;
    const auto held = StartOn(scene, Stop(call, "after"));
    ASSERT_TRUE(held->WaitUntilStopped(20));
    const bool mustWait = HeldLocked(scene.map());

    std::vector<std::unique_ptr<PausedRun>> runs;
    for (int other = 0; other < others; ++other) runs.push_back(StartOn(scene));
    for (const auto& run : runs) {
      // Each one finishes while A is held, or says that it waits for A.
      ASSERT_TRUE(run->WaitUntilEndedOrSays(kWaiting, 20)) << "a run neither ended nor waited";
    }
    std::vector<ToolRun> finished = {held->Finish(20)};
    for (const auto& run : runs) finished.push_back(run->Finish(20));

    std::string outputs;
    for (std::size_t r = 0; r < finished.size(); ++r) {
      SCOPED_TRACE("run " + std::string(1, static_cast<char>('A' + r)) + ": " +
                   finished[r].output + finished[r].errors);
      ASSERT_TRUE(finished[r].exited);
      EXPECT_EQ(finished[r].exitCode, 0);
      outputs += finished[r].output;
      if (r == 0) {
        EXPECT_EQ(finished[r].errors, "");
      } else if (mustWait) {
        EXPECT_EQ(finished[r].errors, kWaiting);
      } else if (others == 1) {
        EXPECT_EQ(finished[r].errors, "");
      } else {
        // The other runs may have waited for each other.
        EXPECT_TRUE(finished[r].errors.empty() || finished[r].errors == kWaiting);
      }
    }
    EXPECT_EQ(Count(outputs, "LEVEL1.MAP => LEVEL1.MAP OK.\n"), 1) << outputs;
    EXPECT_EQ(Count(outputs, "LEVEL1.MAP not expected format, skipping\n"), others) << outputs;
    EXPECT_EQ(scene.MapHolds(), Holds::kNewBytes) << Describe(scene.MapHolds());
    EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes) << Describe(scene.BackupHolds());
    EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
  }
}

TEST(RunsAtOnce, TwoRunsOneHeldAfterEachCallConvertOnceAndKeepTheBackup) {
  HoldOneWhileOthersConvert(1);
}

TEST(RunsAtOnce, ThreeRunsOneHeldAfterEachCallConvertOnceAndKeepTheBackup) {
  HoldOneWhileOthersConvert(2);
}

// Runs started together over a folder of many small maps, in rounds, as a
// script and a user (or a batch file started twice) do.
TEST(RunsAtOnce, FreeRunningRoundsOverManyMapsConvertEachOnce) {
  constexpr int kMaps = 300;
  std::vector<Bytes> old;
  std::vector<Bytes> converted;
  for (int map = 0; map < kMaps; ++map) {
    old.push_back(GenerateMap(static_cast<std::uint32_t>(300 + map), SmallShape()));
    converted.push_back(support::ConvertInMemory(old.back()));
  }
  for (const int runs : {2, 3, 2, 3, 2}) {
    SCOPED_TRACE(std::to_string(runs) + " runs");
    const support::ScratchFolder folder;
    for (int map = 0; map < kMaps; ++map) {
      folder.Put("M" + std::to_string(map) + ".MAP", old[static_cast<std::size_t>(map)]);
    }
    std::vector<std::unique_ptr<PausedRun>> started;
    for (int run = 0; run < runs; ++run) {
      started.push_back(std::make_unique<PausedRun>(
          std::vector<std::string>{MAPUP4_EXE, "*.MAP"}, folder.path(),
          support::Environment{}));
    }
    std::string outputs;
    for (const auto& run : started) {
      const ToolRun finished = run->Finish(60);
      ASSERT_TRUE(finished.exited);
      EXPECT_EQ(finished.exitCode, 0) << finished.output << finished.errors;
      EXPECT_EQ(finished.output.find(" DB ("), std::string::npos) << finished.output;
      outputs += finished.output;
    }
    EXPECT_EQ(Count(outputs, " OK.\n"), kMaps);
    EXPECT_EQ(Count(outputs, " not expected format, skipping\n"), (runs - 1) * kMaps);
    EXPECT_EQ(folder.Files().size(), static_cast<std::size_t>(2 * kMaps)) << "left over";
    for (int map = 0; map < kMaps; ++map) {
      const std::string name = "M" + std::to_string(map);
      SCOPED_TRACE(name);
      ASSERT_EQ(support::ReadBytes(folder / (name + ".MAP")), converted[static_cast<std::size_t>(map)]);
      ASSERT_EQ(support::ReadBytes(folder / (name + ".MA3")), old[static_cast<std::size_t>(map)]);
    }
  }
}

// The map's folder, held by the run, is renamed and a symbolic link to a
// victim's folder put in its place after each of the run's calls. The
// victim's map and backup are never touched; the run fails or finishes in
// the folder that it opened, which holds the map whole.
TEST(FolderSwapped, ForALinkAfterEachCallNeverTouchesTheFolderLinkedTo) {
  const auto build = [](const support::ScratchFolder& root) {
    root.MakeFolder("maps");
    root.MakeFolder("victim");
    root.Put("maps/LEVEL1.MAP", GenerateMap(71, SmallShape()));
    root.Put("victim/LEVEL1.MAP", GenerateMap(72, SmallShape()));
    root.Put("victim/LEVEL1.MA3", GenerateMap(73, SmallShape()));
  };
  const Bytes old = GenerateMap(71, SmallShape());
  const Bytes converted = support::ConvertInMemory(old);
  std::vector<Call> calls;
  {
    const support::ScratchFolder root;
    build(root);
    calls = TraceToolCalls(root.path().string(), "maps/LEVEL1.MAP", root / "maps");
  }
  ASSERT_GE(calls.size(), 10u) << "the fault library saw too few calls";
  for (const Call& call : calls) {
    SCOPED_TRACE("swapped after " + Named(call));
    const support::ScratchFolder root;
    build(root);
    const Bytes victimMap = support::ReadBytes(root / "victim/LEVEL1.MAP");
    const Bytes victimBackup = support::ReadBytes(root / "victim/LEVEL1.MA3");
    PausedRun run({kFaultTool, "maps/LEVEL1.MAP"}, root.path(),
                  FaultEnvironment(root / "maps", Stop(call, "after")));
    ASSERT_TRUE(run.WaitUntilStopped(20));
    fs::rename(root / "maps", root / "moved");
    fs::create_directory_symlink("victim", root / "maps");
    const ToolRun finished = run.Finish(20);
    ASSERT_TRUE(finished.exited) << "output: " << finished.output;

    EXPECT_EQ(support::ReadBytes(root / "victim/LEVEL1.MAP"), victimMap);
    EXPECT_EQ(support::ReadBytes(root / "victim/LEVEL1.MA3"), victimBackup);
    std::vector<std::string> victimNames;
    for (const auto& entry : fs::directory_iterator(root / "victim")) {
      victimNames.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(victimNames.size(), 2u) << "a file was made in the folder linked to";

    const Bytes map = support::ReadBytes(root / "moved/LEVEL1.MAP");
    const bool backedUp = fs::exists(root / "moved/LEVEL1.MA3");
    if (finished.exitCode == 0) {
      EXPECT_EQ(map, converted) << finished.output;
    } else {
      EXPECT_EQ(map, old) << finished.output;
    }
    if (map == converted || backedUp) {
      EXPECT_EQ(support::ReadBytes(root / "moved/LEVEL1.MA3"), old);
    }
    std::size_t names = 0;
    for (const auto& entry : fs::directory_iterator(root / "moved")) {
      ++names;
      (void)entry;
    }
    EXPECT_EQ(names, backedUp ? 2u : 1u) << "left over in the map's folder";
  }
}

// A program that writes the map in place (an editor that saves into the
// same file) while the run holds it: the run stops with "DB (4)" and leaves
// the map as the program wrote it and no backup; a rerun converts the newer
// bytes.
struct InPlaceCase {
  const char* label;
  const char* held;  // the call after which the map is rewritten
  bool truncated;    // cut to half its length, else rewritten as another map
};

void PrintTo(const InPlaceCase& change, std::ostream* out) { *out << change.label; }

class ChangedInPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(ChangedInPlace, StopsTheRunAndARerunConvertsTheNewerBytes) {
  const InPlaceCase& change = GetParam();
  const PassScene scene;
  const auto run = StartOn(scene, change.held);
  ASSERT_TRUE(run->WaitUntilStopped(20));
  Bytes newer = GenerateMap(74, SmallShape());
  if (change.truncated) {
    newer = scene.oldBytes();
    newer.resize(newer.size() / 2);
  }
  {
    // In place: the same file, opened for writing and emptied.
    const int file = open(scene.map().c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, newer.data(), newer.size()), static_cast<ssize_t>(newer.size()));
    close(file);
  }
  const ToolRun finished = run->Finish(20);
  SCOPED_TRACE(finished.output + finished.errors);
  ASSERT_TRUE(finished.exited);
  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_NE(finished.output.find(kChanged), std::string::npos);
  EXPECT_EQ(support::ReadBytes(scene.map()), newer);
  EXPECT_EQ(scene.BackupHolds(), Holds::kNothing);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
  if (change.truncated) return;

  const ToolRun rerun = scene.RunPlain();
  EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
  EXPECT_EQ(support::ReadBytes(scene.map()), support::ConvertInMemory(newer));
  EXPECT_EQ(support::ReadBytes(scene.folder() / "LEVEL1.MA3"), newer);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedInPlace,
    ::testing::Values(InPlaceCase{"TruncatedBeforeTheRead", "look:map#2:stop-after", true},
                      InPlaceCase{"RewrittenAfterTheRead", "read:map:stop-after", false},
                      InPlaceCase{"TruncatedAfterTheRead", "read:map:stop-after", true},
                      InPlaceCase{"RewrittenAfterTheBackupLink", "link:backup:stop-after", false},
                      // The last instant: only the bytes, read again, can tell.
                      InPlaceCase{"RewrittenJustBeforeTheExchange", "exchange:map:stop-before",
                                  false}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) {
      return std::string(info.param.label);
    });

// A program saves the map by writing a new file and moving it over the
// map's name, in the instant before the run's final move: the save stays
// under the map's name exactly as written, the old bytes stay under the
// backup name, and the run says that the map changed.
// A program's save: a new file written beside the map and moved over its
// name, while the run is held just before its final exchange.
Bytes SaveByRename(const PassScene& scene, std::uint32_t seed) {
  const Bytes saved = GenerateMap(seed, SmallShape());
  scene.folder().Put("LEVEL1.MAP.saving", saved);
  fs::rename(scene.folder() / "LEVEL1.MAP.saving", scene.map());
  return saved;
}

TEST(SavedByRename, JustBeforeTheFinalMoveIsNeverOverwritten) {
  const PassScene scene;
  const auto run = StartOn(scene, "exchange:map:stop-before");
  ASSERT_TRUE(run->WaitUntilStopped(20));
  const Bytes saved = SaveByRename(scene, 75);

  const ToolRun finished = run->Finish(20);
  SCOPED_TRACE(finished.output + finished.errors);
  ASSERT_TRUE(finished.exited);
  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_NE(finished.output.find(kChanged), std::string::npos);
  EXPECT_EQ(support::ReadBytes(scene.map()), saved);
  EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes) << Describe(scene.BackupHolds());
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

// A save by rename in the instant before the final exchange, and the run
// killed right after it, before it could put the save back: the save sits
// under the temporary name. The next run never removes it: it is kept, out
// of every sweep's way, and named.
TEST(SavedByRename, CaughtUnderTheTemporaryNameByAKillIsKept) {
  const PassScene scene;
  const auto run = StartOn(scene, "exchange:map:stop-before,exchange:map:kill-after");
  ASSERT_TRUE(run->WaitUntilStopped(20));
  const Bytes saved = SaveByRename(scene, 76);
  const ToolRun killed = run->Finish(20);
  ASSERT_FALSE(killed.exited);
  const std::vector<std::string> caught = scene.Leftovers();
  ASSERT_EQ(caught.size(), 1u);
  ASSERT_EQ(support::ReadBytes(scene.folder() / caught[0]), saved);

  const ToolRun rerun = scene.RunPlain();
  SCOPED_TRACE(rerun.output + rerun.errors);
  const std::string kept = caught[0].substr(0, caught[0].size() - 4) + ".kept";
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{kept});
  EXPECT_EQ(support::ReadBytes(scene.folder() / kept), saved);
  EXPECT_NE(rerun.errors.find(kept + ": kept: "), std::string::npos);
  EXPECT_EQ(scene.BackupHolds(), Holds::kOldBytes);
}

// Another program holds the map locked (flock, as any user who may read it
// can), without the runs' mark: the run does not wait for it without end,
// but refuses the map after a few seconds, naming the holder for what it
// is, and changes nothing.
TEST(HeldByAnotherProgram, IsRefusedAfterAWhileNotWaitedForWithoutEnd) {
  const PassScene scene;
  const int holder = open(scene.map().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  PausedRun run({kFaultTool, "LEVEL1.MAP"}, scene.folder().path(),
                FaultEnvironment(scene.folder().path().string(), ""));
  const ToolRun finished = run.Finish(30);
  close(holder);
  ASSERT_TRUE(finished.exited) << "the run waited without end";
  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_EQ(finished.output, "Vakro Map 4 Converter\nLEVEL1.MAP MAP (0): unable to open MAP file");
  EXPECT_EQ(finished.errors, "mapup4: LEVEL1.MAP: in use by another program\n");
  EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
  EXPECT_EQ(scene.BackupHolds(), Holds::kNothing);
  EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

// A file under the backup name that is not provably the map's own old
// bytes is never taken for its backup: in a shared sticky folder another
// user's exact copy (made before the run or while it is held before its
// backup link), or the owner's copy that more users may write.
constexpr uid_t kOwner = 61011;
constexpr uid_t kOther = 61012;
const RunAs kAsOwner{kOwner, kOwner, {}};
const RunAs kAsOther{kOther, kOther, {}};

struct FoundCopyCase {
  const char* label;
  const RunAs* maker;  // who copies the map to the backup name
  mode_t bits;         // the copy's permission bits; the map has 0644
  const char* held;    // where the run is held while the copy is made; "" before it
  bool adopted;        // taken for the backup made
};

void PrintTo(const FoundCopyCase& copy, std::ostream* out) { *out << copy.label; }

class CopyFoundAsBackup : public ::testing::TestWithParam<FoundCopyCase> {};

TEST_P(CopyFoundAsBackup, IsTakenOnlyWhenProvablyTheMapsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as two other users";
  const FoundCopyCase& copy = GetParam();
  const support::ScratchFolder root;
  fs::permissions(root.path(), fs::perms(0755));
  root.MakeFolder("shared");
  const std::string folder = root / "shared";
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  const Bytes old = GenerateMap(76, SmallShape());
  root.Put("shared/LEVEL.MAP", old);
  const std::string map = folder + "/LEVEL.MAP";
  const std::string backup = folder + "/LEVEL.MA3";
  ASSERT_EQ(chown(map.c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(chmod(map.c_str(), 0644), 0);
  const auto makeCopy = [&] {
    return RunAsUser(*copy.maker, [&] {
      const int file = open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      const bool made = file >= 0 &&
                        write(file, old.data(), old.size()) == static_cast<ssize_t>(old.size()) &&
                        fchmod(file, copy.bits) == 0;
      return close(file) == 0 && made;
    });
  };

  if (*copy.held == '\0') {
    ASSERT_TRUE(makeCopy());
  }
  PausedRun run({support::CopyForOtherUsers(kFaultTool), "LEVEL"}, folder,
                FaultEnvironment(folder, *copy.held == '\0' ? "" : std::string(copy.held)),
                &kAsOwner);
  if (*copy.held != '\0') {
    ASSERT_TRUE(run.WaitUntilStopped(20)) << "never held at " << copy.held;
    ASSERT_TRUE(makeCopy());
  }
  struct stat made;
  ASSERT_EQ(lstat(backup.c_str(), &made), 0);
  const ToolRun finished = run.Finish(20);
  SCOPED_TRACE(finished.output + finished.errors);
  ASSERT_TRUE(finished.exited);

  struct stat after;
  ASSERT_EQ(lstat(backup.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, made.st_ino);
  EXPECT_EQ(after.st_uid, made.st_uid);
  EXPECT_EQ(support::ReadBytes(backup), old);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names.size(), 2u) << "left over";
  if (copy.adopted) {
    EXPECT_EQ(finished.exitCode, 0);
    EXPECT_NE(finished.output.find("LEVEL.MAP => LEVEL.MAP OK."), std::string::npos);
    EXPECT_EQ(support::ReadBytes(map), support::ConvertInMemory(old));
  } else {
    EXPECT_EQ(finished.exitCode, 1);
    EXPECT_NE(finished.output.find("DB (2): backup file already exists"), std::string::npos);
    EXPECT_EQ(support::ReadBytes(map), old);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyFoundAsBackup,
    ::testing::Values(
        FoundCopyCase{"AnotherUsersBeforeTheRun", &kAsOther, 0644, "", false},
        FoundCopyCase{"AnotherUsersWhileTheRunIsHeld", &kAsOther, 0644, "link:backup:stop-before",
                      false},
        FoundCopyCase{"TheOwnersThatAllMayWrite", &kAsOwner, 0666, "", false},
        // The owner's own exact copy, as private as the map: the backup made.
        FoundCopyCase{"TheOwnersAsPrivateAsTheMap", &kAsOwner, 0644, "", true}),
    [](const ::testing::TestParamInfo<FoundCopyCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
