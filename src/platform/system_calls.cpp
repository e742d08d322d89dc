// The interface to the table of system calls, the same on every system
// over the table that each system's file keeps.
#include "platform/system_calls.h"

#include <cstring>

#include "platform/os.h"

namespace platform {
namespace system_calls {

namespace {

// The role of the file of the calls being made, and its name: the
// process's, as the table is, and like it read without a lock by a
// replacement during its call.
FileRole roleOfCall = FileRole::kOther;
const char* nameOfCall = nullptr;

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

FileRole RoleOfCall() { return roleOfCall; }

const char* NameOfCall() { return nameOfCall; }

std::vector<std::string> Names() {
  std::size_t count = 0;
  const os::SystemCallEntry* table = os::SystemCallTable(&count);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.emplace_back(table[i].name);
  return names;
}

}  // namespace system_calls

os::RoleOfCalls::RoleOfCalls(FileRole role, const char* name) {
  system_calls::roleOfCall = role;
  system_calls::nameOfCall = name;
}

os::RoleOfCalls::~RoleOfCalls() {
  system_calls::roleOfCall = FileRole::kOther;
  system_calls::nameOfCall = nullptr;
}

}  // namespace platform
