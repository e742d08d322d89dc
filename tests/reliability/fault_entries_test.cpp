// Some named step of some run of the tool reaches every entry of the table
// of system calls (each of which the fault library takes: system_calls_test),
// so that a test can make any call of the tool fail: an entry that no step
// is made through is a call whose failure nobody can inject.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "reliability/pass_scene.h"
#include "support/fault_cases.h"

namespace {

namespace calls = platform::system_calls;
using fault_cases::Fail;

// A run of the tool, the road it takes and how it is started.
struct Road {
  const char* why;          // what the road is, and the entries it is for
  std::string faults;       // for the fault library
  bool batch = false;       // "*.MAP" over three maps, else one map by name
  bool screen = false;      // debug text on the screen file, in the folder
  bool attribute = false;   // the map has an extended attribute of a user
  bool givenAway = false;   // the map belongs to another user
};

// Only root can give a map to another user, so only root's run reaches the
// entry that gives the new file the map's owner back.
constexpr const char* kRootsEntry = "fchown";

std::vector<Road> Roads() {
  const std::string noLinks = Fail("link:backup", EPERM);
  return {
      {"a clean conversion", ""},
      {"a pattern, whose folder is listed by its name (opendir)", "", true},
      {"a copied backup (lseek, copy_file_range, futimens) of a map with an attribute "
       "(fgetxattr, fsetxattr)",
       noLinks, false, false, true},
      {"no refusing move: a placeholder replaced (renameat)",
       noLinks + "," + Fail("move:backup", EINVAL) + "," +
           Fail("link:backup:after-move-backup", EPERM)},
      {"a copy that finds no data, only a length (ftruncate)",
       noLinks + "," + Fail("seek:map#2", ENXIO)},
      {"a folder that cannot be read, flushed with its file system (syncfs)",
       Fail("open:folder", EACCES)},
      {"a failure shown on the screen file (posix_fallocate, mmap, geteuid)",
       Fail("read:map", EIO), false, true},
      // Skipped while busy, the map is come back to and waited for.
      {"a lock that another holds for a moment (nanosleep)",
       Fail("lock:map", EWOULDBLOCK) + "," + Fail("lock:map#2", EWOULDBLOCK)},
      {"a request to stop (sigprocmask, raise)", "read:map:raise-after:SIGINT"},
      {"a map of another user's, given to the new file (fchown)", "", false, false, false, true},
  };
}

// The entries that the road's run made its steps through.
std::set<std::string> EntriesReached(const Road& road) {
  const BatchScene batch;
  const PassScene single;
  const support::ScratchFolder& folder = road.batch ? batch.folder() : single.folder();
  if (road.attribute &&
      setxattr(single.map().c_str(), "user.note", "v", 1, 0) != 0) {
    ADD_FAILURE() << "no user attributes here: " << std::strerror(errno);
  }
  if (road.givenAway) {
    EXPECT_TRUE(single.GiveMapTo(65534, 65534)) << "only root gives a map away";
  }
  const support::ScratchFolder traceFolder;
  const std::string trace = traceFolder / "trace";
  support::Environment environment =
      FaultEnvironment(folder.path().string(), road.faults, trace);
  if (road.screen) {
    environment.emplace_back("DEBUG", "1");
    environment.emplace_back("XDG_RUNTIME_DIR", folder.path().string());
  }
  const ToolRun run = support::RunTool({kFaultTool, road.batch ? "*.MAP" : "LEVEL1.MAP"},
                                       folder.path(), environment);
  EXPECT_TRUE(run.exited || run.signal == SIGINT) << run.output;
  std::set<std::string> entries;
  for (const TracedStep& step : StepsTraced(trace)) entries.insert(step.entry);
  return entries;
}

TEST(FaultLibrary, ReachesEveryEntryByANamedStep) {
  std::map<std::string, std::string> reachedOn;
  const bool root = geteuid() == 0;
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.why);
    if (road.givenAway && !root) continue;
    for (const std::string& entry : EntriesReached(road)) reachedOn.emplace(entry, road.why);
  }
  for (const std::string& name : calls::Names()) {
    if (name == kRootsEntry && !root) continue;
    EXPECT_EQ(1u, reachedOn.count(name)) << "no step of any road reaches " << name;
  }
}

// A fault names its error as the system does; the run reports that very
// error, in the system's words, for the file the failed call was about.
TEST(FaultLibrary, TakesEachErrorByItsName) {
  const struct {
    const char* step;
    const char* name;
    int error;
    const char* report;
  } kCases[] = {
      {"write:temporary", "EDQUOT", EDQUOT, fault_cases::kCannotWrite},
      {"read:map", "ENOMEM", ENOMEM, fault_cases::kCannotRead},
      {"create:temporary", "ENAMETOOLONG", ENAMETOOLONG, fault_cases::kCannotCreate},
      {"flush:temporary", "ESTALE", ESTALE, fault_cases::kCannotWrite},
      {"link:backup", "EROFS", EROFS, fault_cases::kCannotBackUp},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.step) + " " + c.name);
    const PassScene scene;
    const ToolRun run = scene.Run(std::string(c.step) + ":fail:" + c.name);
    ASSERT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(c.report), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find(std::string(": ") + std::strerror(c.error) + "\n"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
  }
}

// A name that the system gives no error is refused: the run would
// otherwise pass for one that met its fault.
TEST(FaultLibrary, RefusesAnErrorOfNoName) {
  const PassScene scene;
  const ToolRun run = scene.Run("read:map:fail:ENOSUCHERROR");
  EXPECT_FALSE(run.exited && run.exitCode == 0) << run.output;
  EXPECT_EQ(scene.MapHolds(), Holds::kOldBytes);
}

}  // namespace
