// The table of system calls: the platform makes its calls to the operating
// system through one entry of a table, one table per system (posix.cpp,
// windows.cpp), each entry named after the call it makes and holding that
// real call until a program replaces it: the calls for files, folders,
// locks and the marks of work, listings, the screen file, the pause, the
// pages of a map's block, the user's identity, the standard streams' checks
// and standard error's writes (Windows: to a console), the console, the
// environment, the temporary folder and full paths (Windows) and the
// requests to stop. The README ("Development") names the calls that it
// makes otherwise: standard output's writes, the signal handler's own, the
// process's end, the words of a failure's code, and the C library's and the
// C++ runtime's own. Nothing above the platform sees the table; the tool's
// code calls the platform as ever.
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

// What the files are to the tool while the platform makes the calls that
// open, create, link, look up, move or remove them through the table's
// entries: the role the tool gave (platform.h, FileRole) and the name of the
// file it is for (the name or path the tool gave). A call is about one name
// (`which` 0: the file made by a link is the name added) or two (a move's,
// an exchange's: 0 the name moved to, 1 the name moved from), and a call of
// the same while may name another beside them (the existing name of a link),
// which keeps its own. kOther and nullptr for every other call, and for a
// `which` beyond kNamesOfCall. Read by a replacement of an entry during its
// call, as the entries are, without a lock.
constexpr int kNamesOfCall = 2;
FileRole RoleOfCall(int which = 0);
const char* NameOfCall(int which = 0);

}  // namespace system_calls
}  // namespace platform
