// How the fault library's wrappers take their places in the platform's
// table of system calls (platform/system_calls.h), on any system.
#pragma once

#include <cstdlib>

#include "platform/system_calls.h"
#include "replace/flusher.h"

namespace faults {

// Puts `wrapper` in the table's place `name`, keeping the call that the
// place held in `saved`. A table that lacks the call ends the process: the
// library would not see what the tool does.
// The wrappers keep a record of the calls' order and are not made for
// threads: the flushes of a group of maps go one after the other under them.
template <typename Function>
void Replace(const char* name, Function wrapper, Function* saved) {
  Flusher::FlushOneAtATime(true);
  *saved = reinterpret_cast<Function>(platform::system_calls::Get(name));
  if (*saved == nullptr ||
      !platform::system_calls::Set(name, reinterpret_cast<platform::system_calls::Call>(wrapper))) {
    std::abort();
  }
}

}  // namespace faults
