// What the fault cases of every system share: how a case's run ends up,
// how a fault list names a failing step, the reports and the files that a
// failed run names, and the check of the reason it gives.
#pragma once

#include <string>
#include <vector>

namespace fault_cases {

enum class After {
  kUnchanged,  // the folder as before the run
  kConverted,  // new bytes under the map's name, old ones under the backup's
  kBackupLeft,  // as before but for the backup, which could not be removed
  // Converted, but the old file's temporary name, which the final exchange
  // gave it, could not be removed: a rerun sweeps it.
  kConvertedTemporaryLeft,
};

// What a case leaves in its folder.
struct Left {
  bool mapConverted;  // the map's name holds the new bytes, else the old ones
  bool backup;        // the backup's name holds the old bytes, else nothing
  bool temporary;     // one fresh name stays beside them
};
Left LeftAfter(After after);

// The step `step` ("flush:folder", "look:map:after-flush-folder") fails
// with the system's `error`.
std::string Fail(const std::string& step, unsigned long error);

// Whether the traced step `step` ("flush:folder") is one on the watched
// folder or one of its files (a map, a backup, a new file, a copy), rather
// than on the process's own streams, signals, marks, memory or clock.
bool IsOnTheFolder(const std::string& step);

// The entries of a fault list, in order.
std::vector<std::string> Entries(const std::string& faults);

// A test's name for a fault list: "link:backup:fail:1" is
// link_backup_fail_1, no list at all "none".
std::string CaseName(const std::string& faults);

inline constexpr char kCannotOpen[] = "MAP (0): unable to open MAP file";
inline constexpr char kCannotRead[] = "DB (16): Error reading map file";
inline constexpr char kCannotCreate[] = "DB (0): Error opening MAP file";
inline constexpr char kCannotWrite[] = "DB (1): Error write MAP file";
inline constexpr char kBackupExists[] = "DB (2): backup file already exists";
inline constexpr char kCannotBackUp[] = "DB (3): unable to make backup file";

// The file that the reason on standard error names.
inline constexpr char kMap[] = "LEVEL1.MAP";
inline constexpr char kBackup[] = "LEVEL1.MA3";
inline constexpr char kFolder[] = ".";
inline constexpr char kTemporary[] = "LEVEL1.MAP.mapup4-XXXXXXXX.tmp";  // any fresh name

// Checks the first line of a failed run's standard error (`errors`, lines
// ending in LF): "mapup4: FILE" and then `reason` (": ", the system's words
// and LF), where FILE is `names`, any fresh name standing for kTemporary.
void ExpectReasonLine(const std::string& errors, const std::string& reason, const char* names);

}  // namespace fault_cases
