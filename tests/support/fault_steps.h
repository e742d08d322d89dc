// The steps of the fault library's wrappers, apart from any system: the
// role of the file a call is about (faults.h), as the tool tells it, and
// what a step on a file of a role is to meet. Each system's wrappers see their calls, find the plain
// name a call is about, and carry out what a step says.
#pragma once

#include <string>
#include <vector>

#include "support/fault_plan.h"

namespace faults {

// The files of the watched folder, and the process's own things that a
// call is about: its standard streams, the process itself (its user, its
// signals, its environment), its memory and the clock.
enum class Role {
  kNone,
  kFolder,
  kMap,
  kBackup,
  kTemporary,
  kCopy,
  kScreen,
  kInput,
  kOutput,
  kErrors,
  kProcess,
  kMemory,
  kClock,
};

// "folder", "map", ..., as steps name the files.
const char* RoleName(Role role);

// The role of the file by the plain name `name` (the path's last part,
// UTF-8; empty for the watched folder itself): the one the tool gives it in
// the call being made (platform::system_calls::RoleOfCall, either name of
// a move), which the name then keeps, or the one it gave the name before;
// kNone for a name it never gave one.
Role RoleOfName(const std::string& name);

// A step under way: what it is to meet instead of the real call, and the
// kills, stops and signals around it (in the list's order), which the
// system carries out before or after the real call as each one says.
struct Step {
  bool fails = false;
  int error = 0;
  bool shortens = false;
  std::vector<Decision> around;
};

// Takes the step `operation` on a file of `role` by the name `name` (a path,
// or nothing), made through the table's entry `entry`, and says what it is
// to meet.
Step BeginStep(const char* operation, Role role, const char* name, const char* entry);

}  // namespace faults
