/*
 * Plants maps whose old and converted bytes are known, runs the tool on them in their folder, and
 * tells afterwards which of those bytes each file holds. The expected new bytes are computed in
 * memory when a scene is built, so later checks do not depend on what a run left on disk. Runs
 * under the fault library get their folder, faults and trace path through environment variables,
 * and the trace is read back as hits, steps or numbered calls. A traced run works on the scene's
 * own folder, so checks made after it see its results.
 */
#include "reliability/pass_scene.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "generator.h"
#include "support/conversion.h"
#include "support/fault_cases.h"

namespace {

// The tool is run in the map's folder, on the names as users type them.
const char* const kMapName = "LEVEL1.MAP";
const char* const kBackupName = "LEVEL1.MA3";
const char* const kSecondName = "OTHER.MAP";

}  // namespace

const char* const kFaultTool = MAPUP4_FAULTS_EXE;

// A trace that cannot be opened gives an empty list, not an error; the same holds for the other
// two readers of traces.
std::vector<std::string> HitsTraced(const std::string& trace) {
  std::vector<std::string> hits;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("hit ", 0) == 0) hits.push_back(line.substr(4));
  }
  return hits;
}

std::vector<TracedStep> StepsTraced(const std::string& trace) {
  std::vector<TracedStep> steps;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("hit ", 0) == 0) continue;
    // Keeps the text before the first space and the text after the last one, dropping what lies
    // between. In a line without a space both are the whole line, since npos + 1 wraps to 0.
    steps.push_back({line.substr(0, line.find(' ')), line.substr(line.rfind(' ') + 1)});
  }
  return steps;
}

support::Environment FaultEnvironment(const std::string& folder, const std::string& faults,
                                      const std::string& trace) {
  support::Environment environment = {{"MAPUP4_FAULT_DIR", folder},
                                      {"MAPUP4_FAULTS", faults}};
  if (!trace.empty()) environment.emplace_back("MAPUP4_FAULT_TRACE", trace);
  return environment;
}

std::vector<Call> CallsTraced(const std::string& trace) {
  std::vector<Call> calls;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    Call call;
    call.step = line.substr(0, line.find(' '));
    // Skipped before the counting below, so a step that is left out takes no number.
    if (!fault_cases::IsOnTheFolder(call.step)) continue;
    // Adds one for each earlier call of the same step: the third call of a step gets a number two
    // higher than the first.
    for (const Call& earlier : calls) call.nth += earlier.step == call.step;
    calls.push_back(call);
  }
  return calls;
}

// The tool runs in `folder`, while the fault library is given `watched`, which may be another
// folder. A failed run throws, since its trace could end early and pass for a complete list of
// calls.
std::vector<Call> TraceToolCalls(const std::string& folder, const std::string& argument,
                                 const std::string& watched) {
  const support::ScratchFolder traceFolder;
  const std::string trace = traceFolder / "trace";
  const ToolRun run = support::RunTool({kFaultTool, argument}, folder,
                                       FaultEnvironment(watched, "", trace));
  if (!run.exited || run.exitCode != 0) {
    throw std::runtime_error("the traced run failed: " + run.output);
  }
  return CallsTraced(trace);
}

const char* Describe(Holds holds) {
  switch (holds) {
    case Holds::kNothing:
      return "nothing";
    case Holds::kOldBytes:
      return "the old bytes";
    case Holds::kNewBytes:
      return "the new bytes";
    case Holds::kOtherBytes:
      return "damaged bytes";
  }
  return "?";
}

PassScene::PassScene(bool staleBackup, bool secondName)
    : map_(folder_ / kMapName), backup_(folder_ / kBackupName) {
  // The dead run's file in leftover_test.cpp is cut from a map generated with this same 7 and
  // shape, so the two must change together.
  oldBytes_ = GenerateMap(7, SmallShape());
  newBytes_ = support::ConvertInMemory(oldBytes_);
  folder_.Put(kMapName, oldBytes_);
  // Bits that the usual creation mask takes away, so that the new file's
  // permissions must be set after its creation: that call is watched too.
  umask(022);
  // Under the mask 022 a file created with 0666 ends up with 0644; setting permissions on an
  // existing file is not subject to the mask.
  std::filesystem::permissions(map_, std::filesystem::perms(0666));
  if (secondName) {
    secondName_ = folder_ / kSecondName;
    // Both names lead to one file, so a map overwritten in place would change under this name too,
    // which SecondNameIntact detects.
    std::filesystem::create_hard_link(map_, secondName_);
  }
  if (staleBackup) {
    staleBytes_ = GenerateMap(8, SmallShape());
    folder_.Put(kBackupName, staleBytes_);
  }
}

ToolRun PassScene::Run(const std::string& faults, const std::string& trace) const {
  return support::RunTool({kFaultTool, kMapName}, folder_.path(),
                          FaultEnvironment(folder_.path().string(), faults, trace));
}

ToolRun PassScene::RunPlain() const {
  return support::RunTool({MAPUP4_EXE, kMapName}, folder_.path());
}

// The trace is kept in a scratch folder of its own, so it does not turn up among the scene's
// leftovers.
std::vector<Call> PassScene::TraceCalls(const std::string& faults) const {
  const support::ScratchFolder traceFolder;
  const std::string trace = traceFolder / "trace";
  const ToolRun run = support::RunTool({kFaultTool, kMapName}, folder_.path(),
                                       FaultEnvironment(folder_.path().string(), faults, trace));
  if (!run.exited || run.exitCode != 0) {
    throw std::runtime_error("the traced run failed: " + run.output);
  }
  return CallsTraced(trace);
}

bool PassScene::BackupEmpty() const {
  std::error_code error;
  // With the error code passed, a missing backup gives false instead of an exception.
  return std::filesystem::is_regular_file(backup_, error) &&
         std::filesystem::file_size(backup_, error) == 0;
}

bool PassScene::StaleBackupIntact() const {
  // Empty staleBytes_ means that no stale backup was planted, so there is nothing to lose.
  return staleBytes_.empty() || support::ReadBytes(backup_) == staleBytes_;
}

bool PassScene::SecondNameIntact() const {
  if (secondName_.empty()) return true;
  return support::ReadBytes(secondName_) == oldBytes_ &&
         !(std::filesystem::exists(backup_) && std::filesystem::equivalent(backup_, secondName_));
}

std::vector<std::string> PassScene::Leftovers() const {
  std::vector<std::string> others;
  for (const std::string& name : folder_.Files()) {
    // The second name is expected only when the scene made it; otherwise a file of that name
    // counts as a leftover.
    if (name == kSecondName && !secondName_.empty()) continue;
    if (name != kMapName && name != kBackupName) others.push_back(name);
  }
  return others;
}

void PassScene::RemoveBackup() const { std::remove(backup_.c_str()); }

bool PassScene::GiveMapTo(unsigned owner, unsigned group) const {
  return chown(map_.c_str(), owner, group) == 0;
}

// Bytes equal to neither image give kOtherBytes, so an untouched stale backup is told from damage
// by StaleBackupIntact, not here.
Holds PassScene::HoldsAt(const std::string& path) const {
  if (!std::filesystem::exists(path)) return Holds::kNothing;
  const std::vector<char> bytes = support::ReadBytes(path);
  if (bytes == oldBytes_) return Holds::kOldBytes;
  if (bytes == newBytes_) return Holds::kNewBytes;
  return Holds::kOtherBytes;
}

BatchScene::BatchScene(int maps) {
  umask(022);
  for (int map = 0; map < maps; ++map) {
    // Map 0 is generated from 20, map 1 from 21 and so on, giving each map a number of its own.
    oldBytes_.push_back(GenerateMap(static_cast<std::uint32_t>(20 + map), SmallShape()));
    newBytes_.push_back(support::ConvertInMemory(oldBytes_.back()));
    folder_.Put(MapName(map), oldBytes_.back());
    std::filesystem::permissions(folder_ / MapName(map), std::filesystem::perms(0666));
  }
}

// Indices start at 0 and names at 1: map 0 is LEVEL1.MAP. The tool takes a pattern's matches in
// byte order, so from ten maps on LEVEL10.MAP comes before LEVEL2.MAP and the run no longer
// follows the indices.
std::string BatchScene::MapName(int map) const {
  return "LEVEL" + std::to_string(map + 1) + ".MAP";
}

std::string BatchScene::BackupName(int map) const {
  return "LEVEL" + std::to_string(map + 1) + ".MA3";
}

ToolRun BatchScene::Run(const std::string& faults) const {
  // The tool expands the pattern itself, and backups, ending in .MA3, do not match it.
  return support::RunTool({kFaultTool, "*.MAP"}, folder_.path(),
                          FaultEnvironment(folder_.path().string(), faults, ""));
}

ToolRun BatchScene::RunPlain() const {
  return support::RunTool({MAPUP4_EXE, "*.MAP"}, folder_.path());
}

std::vector<Call> BatchScene::TraceCalls() const {
  const support::ScratchFolder traceFolder;
  const std::string trace = traceFolder / "trace";
  const ToolRun run = support::RunTool({kFaultTool, "*.MAP"}, folder_.path(),
                                       FaultEnvironment(folder_.path().string(), "", trace));
  if (!run.exited || run.exitCode != 0) {
    throw std::runtime_error("the traced run failed: " + run.output);
  }
  return CallsTraced(trace);
}

Holds BatchScene::MapHolds(int map) const { return HoldsAt(map, MapName(map)); }

Holds BatchScene::BackupHolds(int map) const { return HoldsAt(map, BackupName(map)); }

std::vector<std::string> BatchScene::Leftovers() const {
  std::vector<std::string> others;
  for (const std::string& name : folder_.Files()) {
    bool known = false;
    for (int map = 0; map < maps(); ++map) {
      known = known || name == MapName(map) || name == BackupName(map);
    }
    if (!known) others.push_back(name);
  }
  return others;
}

// Compares with the bytes of this one map, so another map's image written under the wrong name
// shows as kOtherBytes.
Holds BatchScene::HoldsAt(int map, const std::string& name) const {
  const std::string path = folder_ / name;
  if (!std::filesystem::exists(path)) return Holds::kNothing;
  const std::vector<char> bytes = support::ReadBytes(path);
  if (bytes == oldBytes_[static_cast<std::size_t>(map)]) return Holds::kOldBytes;
  if (bytes == newBytes_[static_cast<std::size_t>(map)]) return Holds::kNewBytes;
  return Holds::kOtherBytes;
}
