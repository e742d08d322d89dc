#include "support/fault_steps.h"

#include <cstring>
#include <map>
#include <string>

namespace faults {

namespace {

// What the library knows of the watched files' names: one test program, one
// run.
struct Names {
  std::map<std::string, Role> made;  // fresh names the run made, by name
  bool backupUsed = false;  // since the map was opened, its backup name was
};

Names names;

bool EndsWith(const std::string& text, const char* end) {
  const std::size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// A fresh name of the tool's: the map's name, ".mapup4-", digits, ".tmp".
bool IsFresh(const std::string& name) {
  return EndsWith(name, ".tmp") && name.find(".mapup4-") != std::string::npos;
}

}  // namespace

const char* RoleName(Role role) {
  switch (role) {
    case Role::kFolder:
      return "folder";
    case Role::kMap:
      return "map";
    case Role::kBackup:
      return "backup";
    case Role::kTemporary:
      return "temporary";
    case Role::kCopy:
      return "copy";
    case Role::kScreen:
      return "screen";
    case Role::kInput:
      return "input";
    case Role::kOutput:
      return "output";
    case Role::kErrors:
      return "errors";
    case Role::kProcess:
      return "process";
    case Role::kMemory:
      return "memory";
    case Role::kClock:
      return "clock";
    case Role::kNone:
      break;
  }
  return "none";
}

Role RoleOfName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return Role::kFolder;
  const auto made = names.made.find(name);
  if (made != names.made.end()) return made->second;
  if (IsFresh(name)) return Role::kTemporary;
  if (name.rfind("mapup4-mda", 0) == 0) return Role::kScreen;
  if (EndsWith(name, ".MA3") || EndsWith(name, ".ma3")) return Role::kBackup;
  return Role::kMap;
}

Role RoleOfMadeName(const std::string& name) {
  if (!IsFresh(name)) return RoleOfName(name);
  const Role role = names.backupUsed ? Role::kCopy : Role::kTemporary;
  names.made[name] = role;
  return role;
}

Step BeginStep(const char* operation, Role role, const char* name, const char* entry) {
  if (role == Role::kMap && std::strcmp(operation, "open") == 0) names.backupUsed = false;
  if (role == Role::kBackup) names.backupUsed = true;
  Step step;
  for (const Decision& decision : TakeStep(operation, RoleName(role), name, entry)) {
    switch (decision.action) {
      case Action::kFail:
        step.fails = true;
        step.error = decision.argument;
        break;
      case Action::kShort:
        step.shortens = true;
        break;
      case Action::kNone:
        break;
      default:
        step.around.push_back(decision);
        break;
    }
  }
  return step;
}

}  // namespace faults
