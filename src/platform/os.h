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

// The system's own message for a failure's code, in UTF-8, as the system
// words it (POSIX: strerror; Windows: FormatMessage); empty where it has
// none. DescribeSystemError makes a reason of it.
std::string SystemMessage(std::uint32_t systemCode);

// A system's code and the kind of failure that it stands for, in the tables
// by which each system's file tells the failures that callers act on.
struct CodeKind {
  std::uint32_t code;
  Status::Kind kind;
};

// The kind that `table` gives `code`; kFailed where it gives none.
template <std::size_t N>
Status::Kind KindOf(std::uint32_t code, const CodeKind (&table)[N]) {
  for (const CodeKind& entry : table) {
    if (entry.code == code) return entry.kind;
  }
  return Status::Kind::kFailed;
}

// Whether `stream` goes to a terminal (Windows: a console).
bool IsTerminal(Stream stream);

}  // namespace os
}  // namespace platform
