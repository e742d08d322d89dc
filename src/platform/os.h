// The primitives that the common platform code (copy_by_reading.cpp,
// printable.cpp, process.cpp, system_calls.cpp, system_error.cpp,
// transfer.cpp) is built on. posix.cpp and windows.cpp each define those
// that differ between the systems; CopyByReading (copy_by_reading.cpp),
// RoleOfCalls (system_calls.cpp) and KindOf are written once. Nothing
// outside src/platform includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_calls.h"

namespace platform {
namespace os {

// The failure of a path longer than the file system takes.
Status PathTooLong();

// Copies the bytes of `from` from `offset` up to `end` by reading and
// writing them in chunks, to where `to` stands. Written once, for every
// system's CopyFileData.
CopyStatus CopyByReading(FileHandle from, FileHandle to, std::int64_t offset, std::int64_t end);

// Lets the user's requests to stop end the program at once again.
void StopNotingRequests();

// Sleeps `milliseconds`, whatever requests to stop come meanwhile.
void Sleep(int milliseconds);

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

// One entry of the system's table of system calls: its name, the real call
// and what the entry holds now.
struct SystemCallEntry {
  const char* name;
  system_calls::Call real;
  system_calls::Call current;
};

// The system's table, and in `count` how many entries it has.
SystemCallEntry* SystemCallTable(std::size_t* count);

// Gives the file named `name` (a plain name or a path) the role `role`, and
// for a call about two names the other one `otherName` the role
// `otherRole`, for the calls made through the table while it lives
// (system_calls::RoleOfCall), and then the roles that held before it again:
// a call that makes another with roles of its own (NamesFile's Describe)
// keeps its own around it. Given kOther for both, it changes nothing, so
// that a call made inside another without roles keeps the outer's.
class RoleOfCalls {
 public:
  RoleOfCalls(FileRole role, const char* name, FileRole otherRole = FileRole::kOther,
              const char* otherName = nullptr);
  ~RoleOfCalls();
  RoleOfCalls(const RoleOfCalls&) = delete;
  RoleOfCalls& operator=(const RoleOfCalls&) = delete;

 private:
  struct Held {
    FileRole role;
    const char* name;
  };
  Held before_[system_calls::kNamesOfCall];
};

// Where a read starts: at `offset` bytes into the file, or, for
// kAtPosition, at the file's position, which it moves on.
constexpr std::int64_t kAtPosition = -1;

// One read of at most `size` bytes, as the system makes it: how many came
// go to `got`, 0 where the file ended. A transfer interrupted before it
// moved anything is made again.
Status ReadOnce(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                std::size_t* got);

// One write of at most `size` bytes at the file's position: how many went
// go to `put`.
Status WriteOnce(FileHandle file, const void* data, std::size_t size, std::size_t* put);

// Whether `stream` goes to a terminal (Windows: a console).
bool IsTerminal(Stream stream);

}  // namespace os
}  // namespace platform
