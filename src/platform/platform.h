// The operating system as the converter sees it: a handful of file, folder,
// console and process services. Each operating system has one implementation
// file (posix.cpp, windows.cpp); no other file of the program includes an
// operating system header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The longest path the file system accepts, terminator included. Every path
// buffer of the program has this size, so no path is ever cut short.
#ifdef _WIN32
constexpr int kMaxPath = 260;
#else
constexpr int kMaxPath = 4096;
#endif

// ---- Paths -----------------------------------------------------------------

// A path taken apart: the drive ("C:" when the second character is a colon,
// else empty), the directory (up to and including the last '/' or '\\'),
// the file name, and the extension (from the last dot of the last component
// on, empty when it has none). Both separators count on every system, so
// names typed in the DOS manner work everywhere.
struct PathParts {
  char drive[3];
  char dir[kMaxPath];
  char name[kMaxPath];
  char ext[kMaxPath];
};

// Splits `path`, which must be shorter than kMaxPath.
void SplitPath(const char* path, PathParts* parts);

// Joins the four parts into `out` (kMaxPath bytes); any part may be empty.
// False, with `out` left unchanged, when the result would not fit.
bool JoinPath(char* out, const char* drive, const char* dir, const char* name,
              const char* ext);

// True when the file name `name` matches `pattern`: '*' matches any run of
// characters, '?' exactly one, and letters are compared without regard to
// ASCII case, since users type level1 for LEVEL1.MAP. Neither text is a path:
// separators and dots are ordinary characters here.
bool MatchesWildCard(const char* pattern, const char* name);

// ---- Directory search ------------------------------------------------------

// Lists the ordinary files that match a wild-card pattern ('*' and '?' in the
// last path component). Directories, links, hidden and system files are never
// listed. The search ends when the object is destroyed.
class FileSearch {
 public:
  explicit FileSearch(const char* pattern);
  ~FileSearch();
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  // The plain name (no directory) of the next match, or nullptr when there is
  // none left. The text stays valid until the next call.
  const char* Next();

 private:
  struct State;
  State* state_;
};

// ---- Files -----------------------------------------------------------------

// An open file; kNoFile when an open or a create failed.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// Opens an existing file for reading, in binary mode.
FileHandle OpenForReading(const char* path);

// Creates a new file, next to `near` (in the same folder), under a fresh name
// that no file had; the name is stored in `created` (kMaxPath bytes). The file
// is open for writing in binary mode and carries the permission bits of
// `near`, plus write permission for its owner (the default bits when `near`
// does not exist).
FileHandle CreateFileBeside(const char* near, char* created);

// The length of an open file in bytes; false when it cannot be had.
bool FileLength(FileHandle file, std::int64_t* length);

// Reads exactly `size` bytes, looping over short transfers. False on an error
// or when the file ends first.
bool ReadFully(FileHandle file, void* data, std::size_t size);

// Writes exactly `size` bytes, looping over short transfers. False on error.
bool WriteFully(FileHandle file, const void* data, std::size_t size);

// Forces the file's contents and size to stable storage.
bool FlushFile(FileHandle file);

// Closes the file; false when the system reports a failure (a late write
// error, for instance). The handle is gone either way.
bool CloseFile(FileHandle file);

// Removes a file name; false when it cannot be removed.
bool RemoveFile(const char* path);

// What happened to a request for a new name.
enum class NameResult {
  kDone,          // the new name exists now
  kExists,        // the new name was taken already: nothing changed
  kMissing,       // the source does not exist: nothing changed
  kNotSupported,  // the file system cannot do it: nothing changed
  kFailed,        // any other failure: nothing changed
};

// Gives the file `existing` the further name `added`, without moving it.
NameResult HardLink(const char* existing, const char* added);

// Moves `from` to `to`, refusing when `to` exists already.
NameResult RenameNoReplace(const char* from, const char* to);

// Moves `from` over `to` in one atomic step, replacing `to` if it exists.
bool ReplaceFile(const char* from, const char* to);

// Forces the folder that holds `path` (its entries: creations, renames,
// removals) to stable storage.
bool FlushFolderOf(const char* path);

// Blocks as large as a whole map, once freed, stay with the program for the
// next ones instead of going back to the system, so that a run pays once, not
// for every block, for fresh pages that the system must fault in and zero one
// by one. Holds for blocks allocated after the first call; later calls do
// nothing. Only a hint: some systems keep no such choice.
void KeepFreedBlocks();

// Makes every page of the block present at once, in one request to the
// system, instead of one fault per page when it is first written. Only a
// hint: nothing happens where the system cannot.
void PrefaultBlock(void* block, std::size_t size);

// ---- Console, screen, environment, process ---------------------------------

// Writes text to the console (standard error) at once, unbuffered and
// untranslated, bypassing the standard output stream.
void ConsoleWrite(const char* text, std::size_t size);

// Puts the console back into its plain text mode: attributes reset.
void ConsoleReset();

// The monochrome screen: 25 rows of 80 16-bit cells, row after row, kept in a
// file of the user's own that is mapped into memory, so that it survives the
// run and another program (mdaview) can show it. `create` makes the file when
// it does not exist. nullptr when the screen cannot be had.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
std::uint16_t* MapScreen(bool create);

// The value of an environment variable, or nullptr when it is unset.
const char* GetEnvironment(const char* name);

// Ends the program with `code` after writing out buffered output.
[[noreturn]] void Exit(int code);

}  // namespace platform
