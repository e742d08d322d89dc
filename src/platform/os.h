// The primitives that the common platform code (fresh_file.cpp,
// file_search.cpp) is built on. posix.cpp and windows.cpp each define all of
// them; nothing outside src/platform includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace os {

// What a new file takes from the file it follows or copies. POSIX systems
// use every field; Windows none, since its new files are ordinary writable
// ones.
struct NewFileMode {
  bool like = false;  // false: a plain new file, with the bits 0666 that
                      // the creation mask leaves
  std::uint32_t permissions = 0666;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// The mode of a new file that follows `like`; a plain one for nullptr.
NewFileMode ModeLike(const FileInfo* like);

// Creates the file `path` and opens it for writing in binary mode into
// `file`, with `mode`. kExists when the name is taken, and then nothing
// changed.
Status CreateNewFile(const char* path, const NewFileMode& mode,
                     FileHandle* file);

// Locks the file just made under `path`, open as `file`, for as long as it
// stays open. False when the name no longer holds that file, or another
// holds it locked: a run sweeping leftovers (RemoveLeftoversBeside) came
// between the creation and the lock, and a fresh name must be drawn. True
// also where the file system has no locks: the file goes unlocked.
bool LockNewFile(const char* path, FileHandle file);

// Removes the file `path` when it is what a dead run left: a regular file
// (POSIX: of the user's own, reached without a symbolic link) that nobody
// holds locked, empty or beginning with `signature`. True when it removed
// it.
bool RemoveIfLeftover(const char* path, const char* signature,
                      std::size_t size);

// The failure of a path longer than the file system takes.
Status PathTooLong();

// Appends to `names` the plain name of every ordinary file that is not
// hidden in the folder that `pattern` names, and whose name matches the
// pattern's last component (MatchesWildCard). The order is the system's.
void ListMatchingFiles(const char* pattern, std::vector<std::string>* names);

// Whether a search lists the name `a` before the name `b`.
bool ListsBefore(const std::string& a, const std::string& b);

}  // namespace os
}  // namespace platform
