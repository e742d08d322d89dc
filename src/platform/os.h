// The primitives that the common platform code (printable.cpp, process.cpp)
// is built on. posix.cpp and windows.cpp each define all of them; nothing
// outside src/platform includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace os {

// The failure of a path longer than the file system takes.
Status PathTooLong();

// Whether `stream` goes to a terminal (Windows: a console).
bool IsTerminal(Stream stream);

}  // namespace os
}  // namespace platform
