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

bool EndsWith(const std::string& text, const char* end) {
  const std::size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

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
  const Role now = RoleOf(platform::system_calls::RoleOfCall());
  if (now != Role::kNone && IsNamed(name, platform::system_calls::NameOfCall())) {
    return told[name] = now;
  }
  const auto earlier = told.find(name);
  if (earlier != told.end()) return earlier->second;
  // A name that the tool never opened, created nor linked by a role: a
  // typed name looked up before its map is opened, a backup name looked at
  // before it is opened, a dead run's leftover swept away. Its shape says.
  if (IsFresh(name)) return Role::kTemporary;
  if (EndsWith(name, ".MA3") || EndsWith(name, ".ma3")) return Role::kBackup;
  if (name.rfind("mapup4-mda", 0) == 0) return Role::kScreen;
  return Role::kMap;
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
