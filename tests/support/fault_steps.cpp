#include "support/fault_steps.h"

#include <cstring>
#include <map>
#include <string>

#include "platform/system_calls.h"

namespace faults {

namespace {

// The role that the tool gave each name it opened, created or linked: one
// test program, one run.
std::map<std::string, Role> told;

// The step's name for what the tool said a file is.
Role RoleOf(platform::FileRole role) {
  switch (role) {
    case platform::FileRole::kMap:
      return Role::kMap;
    case platform::FileRole::kNewFile:
      return Role::kTemporary;
    case platform::FileRole::kBackup:
      return Role::kBackup;
    case platform::FileRole::kCopy:
      return Role::kCopy;
    case platform::FileRole::kScreen:
      return Role::kScreen;
    case platform::FileRole::kOther:
      break;
  }
  return Role::kNone;
}

// Whether the plain name `name`, as the wrappers give it, is the last part
// of `told`, as the tool gave it: on Windows letter case aside, as the
// wrappers fold it.
bool IsNamed(const std::string& name, const char* told) {
  if (told == nullptr) return false;
  const char* last = told;
  for (const char* at = told; *at != '\0'; ++at) {
    if (*at == '/' || (platform::kBackslashSeparates && *at == '\\')) last = at + 1;
  }
  std::string plain = last;
#ifdef _WIN32
  for (char& c : plain) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  return plain == name;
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
  for (int which = 0; which < platform::system_calls::kNamesOfCall; ++which) {
    const Role now = RoleOf(platform::system_calls::RoleOfCall(which));
    if (now != Role::kNone && IsNamed(name, platform::system_calls::NameOfCall(which))) {
      return told[name] = now;
    }
  }
  const auto earlier = told.find(name);
  return earlier != told.end() ? earlier->second : Role::kNone;
}

Step BeginStep(const char* operation, Role role, const char* name, const char* entry) {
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
