// The faults a run is to meet and the trace of its steps, as faults.h
// describes them, apart from any system: the wrappers of each system name
// the steps and carry out what this says.
#pragma once

#include <string>
#include <vector>

namespace faults {

enum class Action {
  kNone,
  kFail,
  kShort,
  kKillBefore,
  kKillAfter,
  kStopBefore,
  kStopAfter,
  kRaiseBefore,
  kRaiseAfter,
};

// What a step is to meet: the action, and the error or signal it carries.
struct Decision {
  Action action = Action::kNone;
  int argument = 0;
};

// Reads MAPUP4_FAULTS and MAPUP4_FAULT_TRACE. `errorNamed` and `signalNamed`
// give the system's number for a name (EIO, SIGINT), -1 for none.
void LoadPlan(int (*errorNamed)(const std::string&), int (*signalNamed)(const std::string&));

// Notes that the step `operation` on the file of role `file` is taken, by
// the name `name` (a path, or nothing), through the table's entry `entry`:
// in the trace, as "STEP NAME ENTRY", which the library writes with the C
// library's own calls, never through the table, and for each fault that
// hits it a line "hit POINT ACTION" (POINT the step as a fault names it,
// "flush:folder#2"). Says what the step is to meet: one decision for each
// fault that hits it, in the list's order.
std::vector<Decision> TakeStep(const char* operation, const char* file, const char* name,
                               const char* entry);

}  // namespace faults
