// One map in a scratch folder, converted by the tool with the fault library
// in it (mapup4-faults), and the checks every outcome must pass.
#pragma once

#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/tool_run.h"

using support::ToolRun;

// The tool with the fault library in it, which the environment below drives.
extern const char* const kFaultTool;

// The environment for the fault library (support/faults.h), watching
// `folder` (absolute), with `faults` and, when not empty, a `trace` file.
support::Environment FaultEnvironment(const std::string& folder, const std::string& faults,
                                     const std::string& trace = "");

// What a file name holds after a run.
enum class Holds { kNothing, kOldBytes, kNewBytes, kOtherBytes };
const char* Describe(Holds holds);

// A watched call of the tool: the step it is ("flush:folder") and its number
// among the steps of that name, counting from 1.
struct Call {
  std::string step;
  int nth = 1;

  // What the step does: "flush".
  std::string operation() const { return step.substr(0, step.find(':')); }
  // The step as a fault names it: "flush:folder", then "flush:folder#2".
  std::string Point() const { return nth == 1 ? step : step + "#" + std::to_string(nth); }
};

// The watched calls on the folder and its files, in order, that a run wrote
// to the file `trace`; the steps on the process's own streams, signals,
// memory and clock are left out.
std::vector<Call> CallsTraced(const std::string& trace);

// Every step that a run wrote to the file `trace`, in order, with the entry
// of the table of system calls it was made through.
struct TracedStep {
  std::string step;   // "flush:folder"
  std::string entry;  // "fsync"
};
std::vector<TracedStep> StepsTraced(const std::string& trace);

// Where the faults of a run hit, as the fault library wrote to the file
// `trace`: "flush:folder#2 fail", in order.
std::vector<std::string> HitsTraced(const std::string& trace);

// The watched calls, in order, of a clean run of the tool on `argument` in
// `folder` that watches the folder `watched` (absolute).
std::vector<Call> TraceToolCalls(const std::string& folder, const std::string& argument,
                                 const std::string& watched);

class PassScene {
 public:
  // A generated version-3 map under LEVEL1.MAP; `staleBackup` puts an
  // unrelated older file under the backup name first; `secondName` gives the
  // map's file the further name OTHER.MAP, which must keep the old bytes.
  explicit PassScene(bool staleBackup = false, bool secondName = false);

  // Runs the tool on the map with the given fault list (empty: none); with
  // `trace`, the watched calls go to that file.
  ToolRun Run(const std::string& faults = "", const std::string& trace = "") const;
  // Runs the plain tool, as a user would after a failure.
  ToolRun RunPlain() const;
  // The watched calls of a run under `faults` that still converts, in order.
  std::vector<Call> TraceCalls(const std::string& faults = "") const;

  const std::string& map() const { return map_; }
  const support::ScratchFolder& folder() const { return folder_; }

  Holds MapHolds() const { return HoldsAt(map_); }
  Holds BackupHolds() const { return HoldsAt(backup_); }
  bool StaleBackupIntact() const;
  // True when the backup name holds an empty file.
  bool BackupEmpty() const;
  // True where there is no second name, or it holds the old bytes in a file
  // of its own, not the backup's.
  bool SecondNameIntact() const;
  // Names in the folder other than the map and its backup.
  std::vector<std::string> Leftovers() const;
  void RemoveBackup() const;
  // Gives the map to another user and group; false when that is not allowed.
  bool GiveMapTo(unsigned owner, unsigned group) const;

  const std::vector<char>& oldBytes() const { return oldBytes_; }
  const std::vector<char>& newBytes() const { return newBytes_; }

 private:
  Holds HoldsAt(const std::string& path) const;

  support::ScratchFolder folder_;
  std::string map_;
  std::string backup_;
  std::string secondName_;
  std::vector<char> oldBytes_;
  std::vector<char> newBytes_;
  std::vector<char> staleBytes_;
};

// Several maps in one folder, converted by one run of the tool over all of
// them ("*.MAP"), as users convert a game's levels.
class BatchScene {
 public:
  explicit BatchScene(int maps = 3);

  ToolRun Run(const std::string& faults = "") const;
  ToolRun RunPlain() const;
  std::vector<Call> TraceCalls() const;

  int maps() const { return static_cast<int>(oldBytes_.size()); }
  // LEVEL1.MAP, LEVEL2.MAP, ...; their backups LEVEL1.MA3, ...
  std::string MapName(int map) const;
  std::string BackupName(int map) const;
  Holds MapHolds(int map) const;
  Holds BackupHolds(int map) const;
  // Names in the folder other than the maps and their backups.
  std::vector<std::string> Leftovers() const;
  const support::ScratchFolder& folder() const { return folder_; }

 private:
  Holds HoldsAt(int map, const std::string& name) const;

  support::ScratchFolder folder_;
  std::vector<std::vector<char>> oldBytes_;
  std::vector<std::vector<char>> newBytes_;
};
