// The monochrome screen: 25 rows of 80 16-bit cells, row after row, kept in a
// file of the user's own that is mapped into memory, so that it survives the
// run and another program (mapup4-screen) can show it. Its place is chosen
// here, over the system's temporary folder: where that folder is shared,
// $XDG_RUNTIME_DIR/mapup4-mda when the variable holds an absolute path, else
// mapup4-mda-UID in the shared folder; elsewhere mapup4-mda in it.
//
// Where files have owners (POSIX systems) the file may sit in a folder that
// others share (/tmp), so it is used only when it is a regular file owned by
// the user, with a single name and mode 0600: it is opened without following
// a symbolic link and checked on the open file, and a file of the user's own
// that others may read or write is made private first (tightening takes
// nothing from the user). Its blocks are reserved before it is mapped, so
// that a full file system refuses the screen instead of killing the program
// at its first write. Windows keeps the file in the user's own temporary
// folder, which no other user shares.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace debug4g {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// Why the screen cannot be had.
struct ScreenProblem {
  std::string path;    // the screen file's name
  std::string reason;  // what is wrong with it, such as "owned by another user"
};

// Maps the screen's cells for writing into `*cells`. `create` makes the file
// when it does not exist. kMissing when there is no screen file and none was
// to be made; another failure when the file is refused or cannot be mapped,
// and `problem`, when given, then says why. A file made by this call that
// cannot be mapped (no room for its cells) is removed again.
platform::Status MapScreen(bool create, std::uint16_t** cells, ScreenProblem* problem = nullptr);

// Copies the screen's cells into `cells` (kScreenCells of them) without
// mapping the file, for a reader that must outlive whatever happens to it:
// cells beyond the end of a file cut short read as 0. Never makes or changes
// the file's contents. Fails as MapScreen does, with `problem` saying why.
platform::Status ReadScreen(std::uint16_t* cells, ScreenProblem* problem = nullptr);

}  // namespace debug4g
