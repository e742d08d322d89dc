// The table of system calls: every call that the platform makes to the
// operating system for files, folders, locks, listings, the screen file and
// the clock goes through one entry of a table, one table per system
// (posix.cpp, windows.cpp), each entry named after the call it makes and
// holding that real call until a program replaces it. Nothing above the
// platform sees the table; the tool's code calls the platform as ever.
//
// The contract for a program that replaces entries:
// - What: any entry that Names() lists, by that name. A replacement has the
//   entry's exact type, which posix_calls.h and windows_calls.h give, and
//   does the real work, where it does any, through the entry it replaced
//   (Get before Set), so that replacements can stack.
// - When: before the calls it is to see, while no other thread is inside
//   the platform. Entries are read on every call, without a lock.
// - Where: the table is the process's, one for all; a replacement holds
//   until it is set again or ResetAll.
// - Who: tests, and tools that test the tool (a fault library linked with
//   the tool's own main). The tool itself never replaces an entry.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace system_calls {

// An entry's function, its type taken away; cast back to the entry's type.
using Call = void (*)();

// Puts `call` in the entry `name`. False, with nothing changed, when there
// is no such entry or `call` is nullptr.
bool Set(const char* name, Call call);

// What the entry `name` holds now; nullptr when there is no such entry.
Call Get(const char* name);

// Puts the real call back into every entry.
void ResetAll();

// The names of every entry, in the table's order.
std::vector<std::string> Names();

// What the file of the call that the platform makes now through an entry
// is to the tool: the role it gave when it opened, created or linked the
// file (platform.h, FileRole), and FileRole::kFolder where the platform
// opens a folder. kOther for every other call. Read by a replacement of an
// entry during its call, as the entries are, without a lock.
FileRole RoleOfCall();

// Makes a Flusher (platform.h) flush its files one after the other, in their order,
// in the calling thread (`oneAtATime`), or several at once again. For a
// program that replaces entries with calls that keep a record of their
// order, or are not made for threads: set it with the entries, before the
// calls it is to see.
void FlushOneAtATime(bool oneAtATime);
bool FlushesOneAtATime();

}  // namespace system_calls
}  // namespace platform
