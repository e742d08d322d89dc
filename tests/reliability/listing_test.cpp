// The command line's listing of folders under the fault library: a folder
// that fails while it is read stops the run before any map is touched, and
// each folder is read once, however many arguments name it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "generator.h"
#include "replace/batch.h"
#include "reliability/pass_scene.h"
#include "support/conversion.h"
#include "support/scratch.h"
#include "support/tool_run.h"

namespace {

using support::Bytes;
using support::ScratchFolder;

// A folder of small version-3 maps, L01.MAP and on.
class MapsFolder {
 public:
  explicit MapsFolder(int count) {
    for (int i = 1; i <= count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "L%02d.MAP", i);
      maps_.emplace_back(name, GenerateMap(static_cast<std::uint32_t>(i), SmallShape()));
      folder_.Put(name, maps_.back().second);
    }
  }

  // Runs `program` (the tool unless given) in the folder under the fault
  // library.
  support::ToolRun Run(const std::vector<std::string>& arguments, const std::string& faults,
                       const std::string& trace = "",
                       const std::string& program = kFaultTool) const {
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return support::RunTool(command, folder_.path(),
                            FaultEnvironment(folder_.path().string(), faults, trace));
  }

  // The name of map `i`, counted from 1.
  const std::string& Name(int i) const { return maps_[static_cast<std::size_t>(i - 1)].first; }

  // Whether the map holds its converted bytes and its backup the old ones.
  bool IsConverted(const std::string& name) const {
    for (const auto& map : maps_) {
      if (map.first != name) continue;
      const std::string backup = name.substr(0, name.size() - 3) + "MA3";
      return support::ReadBytes(folder_ / name) == support::ConvertInMemory(map.second) &&
             support::ReadBytes(folder_ / backup) == map.second;
    }
    return false;
  }

  // Every map holds its old bytes, and nothing else is in the folder.
  void ExpectUntouched() const {
    std::map<std::string, Bytes> expected(maps_.begin(), maps_.end());
    support::ExpectFolderHolds(folder_.path(), expected);
  }

 private:
  ScratchFolder folder_;
  std::vector<std::pair<std::string, Bytes>> maps_;
};

struct ListingFault {
  const char* name;
  std::string faults;
  int error;
};

void PrintTo(const ListingFault& fault, std::ostream* out) { *out << fault.faults; }

class ListingFaultTest : public testing::TestWithParam<ListingFault> {};

// A folder that cannot be opened, or whose reading fails on the way (the
// end of a listing and a failed read both give no entry), is neither "not
// found" nor a shorter list: the run stops, naming the folder and the reason.
TEST_P(ListingFaultTest, StopsTheRunBeforeAnyMapIsTouched) {
  const ListingFault& fault = GetParam();
  const MapsFolder maps(30);
  const support::ToolRun run = maps.Run({"*"}, fault.faults);
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "Vakro Map 4 Converter\nDB (20): Error reading folder");
  EXPECT_EQ(run.errors, std::string("mapup4: .: ") + std::strerror(fault.error) + "\n");
  maps.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListingFaultTest,
    testing::Values(ListingFault{"OpenFails", "list:folder:fail:" + std::to_string(EACCES), EACCES},
                    ListingFault{"FirstReadFails", "read-entry:folder:fail:" + std::to_string(EIO),
                                 EIO},
                    ListingFault{"ReadFailsHalfway",
                                 "read-entry:folder#12:fail:" + std::to_string(EIO), EIO}),
    [](const testing::TestParamInfo<ListingFault>& info) { return std::string(info.param.name); });

// A folder's listing that a signal interrupts as it opens is opened again:
// the pattern finds every map, and each is converted.
TEST(InterruptedListing, IsOpenedAgainAndEveryMapConverted) {
  const MapsFolder maps(3);
  const support::ToolRun run = maps.Run({"*"}, "list:folder:fail:" + std::to_string(EINTR));
  ASSERT_TRUE(run.exited) << "signal " << run.signal;
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(maps.IsConverted(maps.Name(i))) << maps.Name(i);
}

// The plain name at the start of each line after the banner.
std::vector<std::string> NamesVisited(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);  // the banner
  std::vector<std::string> names;
  while (std::getline(lines, line)) names.push_back(line.substr(0, line.find(' ')));
  return names;
}

// Names typed one by one are looked up by name; patterns, and names that
// exist only in another letter case, share one listing of the folder. The
// order stays that of the arguments, each one's matches in byte order. The
// conversion lists the folder once more, for the temporary files of dead
// runs, once for all its maps.
TEST(ListingOnce, ManyArgumentsReadTheFolderOnce) {
  const MapsFolder maps(25);
  const ScratchFolder traceFolder;
  const std::string trace = traceFolder / "trace";
  const support::ToolRun run =
      maps.Run({"L03", "L01.MAP", "L2?", "l05", "absent", "L1*", "L02"}, "", trace);
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 2) << run.output;  // "absent" named nothing
  EXPECT_EQ(NamesVisited(run.output),
            (std::vector<std::string>{"absent",  // said while the command line is expanded
                                      "L03.MAP", "L01.MAP", "L20.MAP", "L21.MAP", "L22.MAP",
                                      "L23.MAP", "L24.MAP", "L25.MAP", "L05.MAP", "L10.MAP", "L11.MAP", "L12.MAP", "L13.MAP", "L14.MAP",
                                      "L15.MAP", "L16.MAP", "L17.MAP", "L18.MAP", "L19.MAP",
                                      "L02.MAP"}));
  std::ifstream calls(trace);
  int listings = 0;
  for (std::string line; std::getline(calls, line);) listings += line.rfind("list:folder ", 0) == 0;
  EXPECT_EQ(listings, 2);
}

// The sweep for dead runs' files lists each folder once for the whole run,
// however the maps of its folders alternate on the command line.
TEST(ListingOnce, FoldersNamedInTurnAreEachListedOnce) {
  const ScratchFolder root;
  const ScratchFolder traceFolder;
  const std::string trace = traceFolder / "trace";
  root.MakeFolder("a");
  root.MakeFolder("b");
  for (const char* map : {"a/L01.MAP", "b/L02.MAP", "a/L03.MAP"}) {
    root.Put(map, GenerateMap(static_cast<std::uint32_t>(map[4] - '0'), SmallShape()));
  }
  const support::ToolRun run =
      support::RunTool({kFaultTool, "a/L01", "b/L02", "a/L03"}, root.path(),
                       FaultEnvironment(root.path().string(), "", trace));
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(NamesVisited(run.output),
            (std::vector<std::string>{"a/L01.MAP", "b/L02.MAP", "a/L03.MAP"}));
  std::ifstream calls(trace);
  int listings = 0;
  for (std::string line; std::getline(calls, line);) listings += line.rfind("list:folder ", 0) == 0;
  EXPECT_EQ(listings, 2);
}

// Standard output redirected to a file is written out line by line: a run
// killed halfway has logged exactly the maps it converted, a whole group of
// them, and left the maps of the group it was staging as they were.
TEST(KilledRunLog, ListsEveryMapConverted) {
  const int group = static_cast<int>(Batch::kMaxMaps);
  const MapsFolder maps(group + 2);
  const ScratchFolder logFolder;
  const std::string log = logFolder / "log";
  // Killed as it opens the second map of the second group.
  const support::ToolRun run =
      maps.Run({"-c", "exec \"$0\" \"$@\" >\"" + log + "\"", kFaultTool, "*"},
               "open:map#" + std::to_string(group + 2) + ":kill-before", "", "/bin/sh");
  ASSERT_FALSE(run.exited);
  std::string expected = "Vakro Map 4 Converter\n";
  int converted = 0;
  for (int i = 1; i <= group + 2; ++i) {
    const std::string name = maps.Name(i);
    const bool isConverted = maps.IsConverted(name);
    converted += isConverted;
    if (i <= group) {
      EXPECT_TRUE(isConverted) << name;
      expected += name + " => " + name + " OK.\n";
    }
  }
  EXPECT_EQ(converted, group);
  EXPECT_EQ(support::ReadFile(log), expected);
}

}  // namespace
