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

// Copies the bytes of `from` from `offset` up to `end` by reading and
// writing them in chunks, to where `to` stands; `*readFailed` tells whether
// a failure was one of reading. Written once, for every system's
// CopyFileData.
Status CopyByReading(FileHandle from, FileHandle to, std::int64_t offset, std::int64_t end,
                     bool* readFailed);

// Lets the user's requests to stop end the program at once again.
void StopNotingRequests();

// Ends the process as the request noted (or, when none was, a request to
// stop) would have ended it: see EndForInterruption.
[[noreturn]] void EndAsRequested();

// Whether `stream` goes to a terminal (Windows: a console).
bool IsTerminal(Stream stream);

}  // namespace os
}  // namespace platform
