// The primitives that the common platform code (fresh_file.cpp,
// file_search.cpp) is built on. posix.cpp and windows.cpp each define all of
// them; nothing outside src/platform includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace os {

// What a new file made beside another takes from it. POSIX systems use both
// fields; Windows neither, since its new files are ordinary writable ones.
struct NewFileMode {
  std::uint32_t permissions = 0666;  // the permission bits
  // Whether the bits that the creation mask takes away are set all the same
  // (they are those of the neighbour, which had them).
  bool beyondMask = false;
};

// The mode of a new file beside `near`.
NewFileMode ModeBeside(const char* near);

// Creates the file `path` and opens it for writing in binary mode into
// `file`, with `mode`. kExists when the name is taken, and then nothing
// changed.
Status CreateNewFile(const char* path, const NewFileMode& mode,
                     FileHandle* file);

// The failure of a path longer than the file system takes.
Status PathTooLong();

// One file of a folder that a search may list.
struct FolderEntry {
  std::string name;  // the plain name, as the folder holds it
  // Listed only by a pattern that begins with a dot as well: on POSIX
  // systems, the names that begin with one.
  bool dotHidden = false;
};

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

// Whether a search lists the name `a` before the name `b`.
bool ListsBefore(const std::string& a, const std::string& b);

}  // namespace os
}  // namespace platform
