// The command line: banner and usage text, the expansion of every argument
// (a map name or wild-card pattern) into the file list, and the visit of each
// listed file.
#pragma once

#include <functional>

#include "listing/file_search.h"
#include "platform/platform.h"

// One entry of the file list, under two names: the name the log shows, the
// folder as the user typed it and the file's name as its folder lists it (on
// a terminal with control characters as '?'), and the name that the system's
// calls take, where the typed folder had to be converted (POSIX systems: a
// typed '\\' is '/'). A node is allocated with room for exactly its names
// behind the link; nodes live until the program ends.
struct FNODE {
  FNODE* next;         // the following entry; the last one points back to head
  const char* system;  // the name for the system: behind `name`, or `name` itself
  char name[1];        // the name as shown
};

// The list is circular: it starts and ends at the sentinel head, which holds
// no name; tail is the last entry (head itself while the list is empty).
extern FNODE head;
extern FNODE* tail;

// The exit status of a normal run in which an argument named no map (its
// "not found" line printed); 0 when every argument named one. A failure
// ends the run with 1 wherever it happens.
constexpr int kSomethingNotFound = 2;

// The whole run: banner, usage text or the expansion of the command line,
// then every listed file converted. Returns the run's exit status: that of
// a normal run, or 1 after a refused command line or a failure raised
// through a handler that returned.
int ConverterMain(int argc, char* argv[]);

// What the expansion of an argument, or of the whole command line, came to.
enum class Expansion {
  kMaps,     // every argument named a map
  kNothing,  // an argument named nothing (its "not found" line printed)
  kStopped,  // a failure was raised, or the command line refused: the run
             // stops, whatever the handler did
};

// Prints the usage text; the exit status of the run that printed it.
int ShowUsage();

// Refuses the command line: prints the formatted message, unchanged and
// without a newline added, and hands back that the run stops, with exit
// status 1 and nothing converted.
Expansion RefuseCommandLine(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Walks the whole command line, expanding each plain argument into the list
// with `search`, the run's: the whole command line is expanded before any
// map is touched, so a folder it has listed once serves every argument.
// A switch group refuses the command line; a switch character alone ends
// the scan, and so does the first argument whose expansion stopped.
[[nodiscard]] Expansion ParseOptions(int argc, char* argv[], listing::FileSearch& search);

// Appends every ordinary file that the plain argument `s` names, with the
// extension MAP, to the list, searched with `search`; says so when there is
// none, and where a name typed exactly holds something that is no map (a
// link, a FIFO, a folder, a hidden file) says on standard error what and
// why. A folder that cannot be read, and a "not found" line that standard
// output cannot take, are raised, and a path too long refused: each stops
// the expansion.
[[nodiscard]] Expansion ProcessArgument(const char* s, listing::FileSearch& search);

// Appends one entry to the list: `shown`, and `system` where the system's
// calls take another name (nullptr: the same).
void InsertFilename(const char* shown, const char* system = nullptr);

// Calls `visit` with the two names of every entry of the list, in list
// order, until it returns false; whether it went through the whole list.
[[nodiscard]] bool VisitFileList(
    const std::function<bool(const char* shown, const char* system)>& visit);
