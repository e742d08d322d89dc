// The primitives that the common platform code (file_search.cpp,
// system_calls.cpp, transfer.cpp) is built on. posix.cpp and windows.cpp
// each define all of them; nothing outside src/platform includes this
// header.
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

// One file of a folder that a search may list.
struct FolderEntry {
  std::string name;  // the plain name, as the folder holds it
  // Listed only by a pattern that begins with a dot as well: on POSIX
  // systems, the names that begin with one.
  bool dotHidden = false;
  // Windows: the file's short 8.3 name, by which a search finds it too;
  // empty where it has none, and on POSIX systems.
  std::string shortName;
};

// Whether a search lists `entry` for the last component `pattern`: on
// POSIX systems by MatchesWildCard on its name; on Windows with letter case
// ignored in every script, by its long name or by its short name, but always
// with the long name's extension (the short name of LEVEL1.MAPX ends in
// .MAP, yet *.MAP must not list it).
bool EntryMatches(const char* pattern, const FolderEntry& entry);

// Appends to `entries` every ordinary file of the folder `folder` (a drive
// and directory as SplitPath gives them, with the trailing separator; empty
// for the working folder): no folders, links, hidden or system files, in no
// particular order. kMissing when there is no such folder; any other failure
// when the folder cannot be read to its end, and then `entries` is not to be
// used.
Status ReadFolder(const char* folder, std::vector<FolderEntry>* entries);

// The ordinary file that `path` names, looked up by that name alone, without
// reading its folder (which may grant search but not read permission): its
// plain name as the folder holds it goes to `name` (on Windows its letter
// case may differ from the path's). kMissing when the name is not that of a
// file a search would list: none, a folder, a link, a hidden file.
Status FindFile(const char* path, std::string* name);

// One entry of the system's table of system calls: its name, the real call
// and what the entry holds now.
struct SystemCallEntry {
  const char* name;
  system_calls::Call real;
  system_calls::Call current;
};

// The system's table, and in `count` how many entries it has.
SystemCallEntry* SystemCallTable(std::size_t* count);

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

// Whether a search lists the name `a` before the name `b`.
bool ListsBefore(const std::string& a, const std::string& b);

}  // namespace os
}  // namespace platform
