// Some named step reaches every entry of the Windows table of system calls
// (each of which the fault library takes: system_calls_test), so that a
// test can make any call of the tool fail: an entry that no step is made
// through is a call whose failure nobody can inject. The roads below are
// runs of mapup4-faults.exe with its output in pipes; the few entries that
// no such run reaches are named with the program and the step that reach
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "generator.h"
#include "platform/system_calls.h"
#include "support/fault_cases.h"
#include "windows/windows_api.h"
#include "windows/windows_support.h"

namespace windows_test {
namespace {

namespace calls = platform::system_calls;
using fault_cases::Fail;

// A run of the converter, the road it takes and how it is started.
struct Road {
  const char* why;         // what the road is, and the entries it is for
  std::string faults;      // for the fault library
  int exitCode = 0;        // how the run ends
  const char* debug = "";  // DEBUG for the run ("" for none)
  bool batch = false;      // "*.MAP" over two maps, else one map by name
  bool readOnly = false;   // the map is marked read-only
};

std::vector<Road> Roads() {
  const std::string cannotRead = Fail("read:map", ERROR_READ_FAULT);
  const std::string runHolds = Fail("lock:map", ERROR_LOCK_VIOLATION);
  return {
      {"a clean conversion", ""},
      {"a pattern, its folder listed (FindFirstFileW, FindNextFileW, FindClose)", "", 0, "",
       true},
      {"a copied backup on a volume without links", Fail("link:backup", ERROR_NOT_SUPPORTED)},
      {"a failure once the new file is made, which removes it again (DeleteFileW)",
       Fail("flush:temporary", ERROR_WRITE_FAULT), 1},
      {"a read-only map, its attribute cleared for the move and given back through the "
       "linked backup (SetFileAttributesW, OpenFileById)",
       "", 0, "", false, true},
      {"a failure told on the screen file in TMP (GetEnvironmentVariableW, GetTempPathW, "
       "CreateFileMappingW, MapViewOfFile) and on standard error (GetStdHandle)",
       cannotRead, 1, "1"},
      {"a map that another program holds open without sharing its deletion for a moment: its "
       "lock range tried and let go of (UnlockFileEx), the open made again after a pause "
       "(Sleep)",
       Fail("open:map", ERROR_SHARING_VIOLATION)},
      {"a map that another run holds locked: the map let go of and held again by its path "
       "(GetFinalPathNameByHandleW) once the run's mark is had (WaitForSingleObject)",
       runHolds + "," + Fail("lock:map#2", ERROR_LOCK_VIOLATION) + "," +
           Fail("lock:map#3", ERROR_LOCK_VIOLATION)},
  };
}

// The entries that no road above reaches, and the program and the step
// that reach them: on a console, which a run with its output in pipes
// never has, or in no run of the converter at all.
const std::map<std::string, std::string>& ReachedElsewhere() {
  static const std::map<std::string, std::string> entries = {
      {"WriteConsoleW",
       "mapup4-faults.exe on a console: write:output, each line of its report (the script "
       "console-steps-are-named shows it)"},
      // The console's colours are reset only before a failed assertion of
      // the debug channel is shown, which no run of the converter meets.
      {"GetConsoleScreenBufferInfo",
       "diagnostics_tests.exe, a failed dassert with DEBUG=CONSOLE: ask-colours:errors"},
      {"SetConsoleTextAttribute",
       "diagnostics_tests.exe on a console, a failed dassert with DEBUG=CONSOLE: "
       "console-colours:errors"},
      {"SetConsoleMode",
       "mapup4-screen.exe (the viewer) on a console: set-console-mode:output, before it draws "
       "the screen; the converter never asks for escapes"},
  };
  return entries;
}

// The entries that the trace `trace` names, each step's last field.
std::set<std::string> EntriesIn(const std::string& trace) {
  std::set<std::string> entries;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("hit ", 0) == 0) continue;
    entries.insert(line.substr(line.rfind(' ') + 1));
  }
  return entries;
}

std::set<std::string> EntriesReached(const Road& road) {
  const ScratchFolder folder;
  folder.Put("LEVEL1.MAP", GenerateMap(7, SmallShape()));
  if (road.batch) folder.Put("LEVEL2.MAP", GenerateMap(8, SmallShape()));
  if (road.readOnly) AddAttributes(folder.Path("LEVEL1.MAP"), FILE_ATTRIBUTE_READONLY);
  const ScratchFolder traceFolder;
  const std::string trace = traceFolder.Path("trace");
  support::Environment environment = {{"MAPUP4_FAULT_DIR", folder.path().u8string()},
                                      {"MAPUP4_FAULTS", road.faults},
                                      {"MAPUP4_FAULT_TRACE", trace}};
  if (*road.debug != '\0') {
    environment.emplace_back("DEBUG", road.debug);
    environment.emplace_back("TMP", folder.path().u8string());
  }
  const ToolRun run = support::RunTool(
      {MAPUP4_FAULTS_EXE, road.batch ? "*.MAP" : "LEVEL1.MAP"}, folder.path(), environment);
  EXPECT_EQ(road.exitCode, run.exitCode) << run.output << run.errors;
  return EntriesIn(trace);
}

TEST(WindowsFaultLibrary, ReachesEveryEntryByANamedStep) {
  std::map<std::string, std::string> reachedOn;
  for (const Road& road : Roads()) {
    SCOPED_TRACE(road.why);
    for (const std::string& entry : EntriesReached(road)) reachedOn.emplace(entry, road.why);
  }
  const std::vector<std::string> names = calls::Names();
  for (const std::string& name : names) {
    const bool elsewhere = ReachedElsewhere().count(name) == 1;
    EXPECT_TRUE(reachedOn.count(name) == 1 || elsewhere)
        << "no step of any road reaches " << name;
    // An entry that a road reaches is shown reached there: one that is
    // said to be reached elsewhere only is then to be taken off that list.
    EXPECT_FALSE(reachedOn.count(name) == 1 && elsewhere)
        << name << " is reached by " << reachedOn[name];
  }
  for (const auto& entry : ReachedElsewhere()) {
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), entry.first))
        << entry.first << " is no entry of the table";
  }
}

}  // namespace
}  // namespace windows_test
