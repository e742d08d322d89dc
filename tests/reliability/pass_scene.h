// One map in a scratch folder, converted by the real tool under the fault
// library, and the checks every outcome must pass.
#pragma once

#include <string>
#include <vector>

#include "support/scratch.h"
#include "support/tool_run.h"

using support::ToolRun;

// The environment that runs the tool under the fault library, watching the
// files of `folder`, with the fault list `faults` and, unless empty, a trace
// of the watched calls appended to the file `trace`.
support::Environment ShimEnvironment(const std::string& folder, const std::string& faults,
                                     const std::string& trace);

// What a file name holds after a run.
enum class Holds { kNothing, kOldBytes, kNewBytes, kOtherBytes };
const char* Describe(Holds holds);

// A watched call of the tool: its kind and its number among calls of that
// kind, counting from 1.
struct Call {
  std::string kind;
  int nth = 0;
};

class PassScene {
 public:
  // A generated version-3 map under LEVEL1.MAP; `staleBackup` puts an
  // unrelated older file under the backup name first.
  explicit PassScene(bool staleBackup = false);

  // Runs the tool on the map with the given fault list (empty: none).
  ToolRun Run(const std::string& faults = "") const;
  // Runs it without the fault library, as a user would after a failure.
  ToolRun RunPlain() const;
  // The watched calls of a run under `faults` that still converts, in order.
  std::vector<Call> TraceCalls(const std::string& faults = "") const;

  Holds MapHolds() const { return HoldsAt(map_); }
  Holds BackupHolds() const { return HoldsAt(backup_); }
  bool StaleBackupIntact() const;
  // Names in the folder other than the map and its backup.
  std::vector<std::string> Leftovers() const;
  void RemoveBackup() const;

  const std::vector<char>& oldBytes() const { return oldBytes_; }
  const std::vector<char>& newBytes() const { return newBytes_; }

 private:
  Holds HoldsAt(const std::string& path) const;

  support::ScratchFolder folder_;
  std::string map_;
  std::string backup_;
  std::vector<char> oldBytes_;
  std::vector<char> newBytes_;
  std::vector<char> staleBytes_;
};
