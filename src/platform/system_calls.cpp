// The interface to the table of system calls, the same on every system
// over the table that each system's file keeps.
#include "platform/system_calls.h"

#include <cstring>

#include "platform/os.h"

namespace platform {
namespace system_calls {

namespace {

// The roles of the files of the calls being made, and their names: the
// process's, as the table is, and like it read without a lock by a
// replacement during its call.
FileRole roleOfCall[kNamesOfCall] = {FileRole::kOther, FileRole::kOther};
const char* nameOfCall[kNamesOfCall] = {nullptr, nullptr};

bool IsName(int which) { return which >= 0 && which < kNamesOfCall; }

os::SystemCallEntry* EntryNamed(const char* name) {
  std::size_t count = 0;
  os::SystemCallEntry* table = os::SystemCallTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(table[i].name, name) == 0) return &table[i];
  }
  return nullptr;
}

}  // namespace

bool Set(const char* name, Call call) {
  os::SystemCallEntry* entry = EntryNamed(name);
  if (entry == nullptr || call == nullptr) return false;
  entry->current = call;
  return true;
}

Call Get(const char* name) {
  const os::SystemCallEntry* entry = EntryNamed(name);
  return entry != nullptr ? entry->current : nullptr;
}

void ResetAll() {
  std::size_t count = 0;
  os::SystemCallEntry* table = os::SystemCallTable(&count);
  for (std::size_t i = 0; i < count; ++i) table[i].current = table[i].real;
}

FileRole RoleOfCall(int which) { return IsName(which) ? roleOfCall[which] : FileRole::kOther; }

const char* NameOfCall(int which) { return IsName(which) ? nameOfCall[which] : nullptr; }

std::vector<std::string> Names() {
  std::size_t count = 0;
  const os::SystemCallEntry* table = os::SystemCallTable(&count);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.emplace_back(table[i].name);
  return names;
}

}  // namespace system_calls

os::RoleOfCalls::RoleOfCalls(FileRole role, const char* name, FileRole otherRole,
                             const char* otherName)
    : before_{{system_calls::roleOfCall[0], system_calls::nameOfCall[0]},
              {system_calls::roleOfCall[1], system_calls::nameOfCall[1]}} {
  // Given no role, a call made inside another (a move's look at its
  // target) leaves the roles of the one around it.
  if (role == FileRole::kOther && otherRole == FileRole::kOther) return;
  system_calls::roleOfCall[0] = role;
  system_calls::nameOfCall[0] = name;
  system_calls::roleOfCall[1] = otherRole;
  system_calls::nameOfCall[1] = otherName;
}

os::RoleOfCalls::~RoleOfCalls() {
  for (int which = 0; which < system_calls::kNamesOfCall; ++which) {
    system_calls::roleOfCall[which] = before_[which].role;
    system_calls::nameOfCall[which] = before_[which].name;
  }
}

}  // namespace platform
