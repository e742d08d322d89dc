// The operating system as the converter sees it: a handful of file, folder,
// console and process services.
//
// What is the same on every system is written once (path.cpp,
// file_search.cpp) over a few primitives that each operating system's file
// provides (os.h; posix.cpp, windows.cpp). No other file of the program
// includes an operating system header.
//
// Where the systems differ:
// - Letter case: wild cards match without regard to case: ASCII case on
//   POSIX systems, the case of every script on Windows (über finds
//   Über.MAP), as the file system itself compares names there. File names
//   themselves tell case apart on POSIX systems (LEVEL1.MA3 and level1.ma3
//   are two files) and ignore it on Windows (they are one).
// - Names: UTF-8 inside the program on every system. POSIX systems take
//   names as the bytes they are; Windows in UTF-16, converted at the
//   boundary, and it also matches a file by its short 8.3 name (MYBIGL~1).
// - Order of matches: POSIX systems list the matches of a search in byte
//   order (LEVEL1.MAP before Level2.Map before level1.map); Windows in the
//   order of NTFS, which compares names in upper case (AB before A_B), on
//   every file system.
// - Hidden files: on POSIX systems names that begin with a dot, listed only
//   by a pattern that begins with one; on Windows files with the hidden or
//   system attribute, never listed.
// - Links: symbolic links (Windows: reparse points) are never listed by a
//   search. Hard links exist on both where the file system has them; FAT
//   has none (HardLink gives kNotSupported).
// - Permission bits and owners: on POSIX systems a new file can be given
//   another file's permission bits, owner and group; on Windows it is an
//   ordinary writable file with the permissions its folder hands down. Windows removes and replaces read-only names as POSIX systems do,
//   where only the folder's permission counts.
// - Folder flushes: POSIX systems force a folder's entries to disk with
//   fsync; Windows has no such call, and moves names with write-through
//   instead.
// - Held folders: POSIX systems name files relative to an open folder;
//   Windows keeps the open folder from being renamed or removed.
// - Exchanging two names in one step: Linux only (ext4, xfs, btrfs, tmpfs).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The longest path the file system accepts, terminator included. Every path
// buffer of the program has this size, so no path is ever cut short. Windows
// takes 32,767 UTF-16 characters through its wide functions; the program
// counts the UTF-8 bytes, so names outside ASCII reach the limit sooner.
#ifdef _WIN32
constexpr int kMaxPath = 32768;
#else
constexpr int kMaxPath = 4096;
#endif

// ---- Results ---------------------------------------------------------------

// How a request to the system ended. A failure carries the system's own code
// for its cause (errno on POSIX systems, GetLastError() on Windows), for the
// report to name, and its kind, for the few failures that callers act on.
// Functions below give kFailed for every failure but those they name.
class Status {
 public:
  enum class Kind {
    kOk,
    kExists,        // the name to be made is taken already: nothing changed
    kMissing,       // the file named does not exist: nothing changed
    kNotSupported,  // the file system cannot do it: nothing changed
    kNotRegular,    // the name holds no regular file (a FIFO, a folder, a
                    // symbolic link): nothing opened
    kBusy,          // another process holds the file locked: nothing changed
    kFailed,        // any other failure
  };

  Status() = default;  // success
  Status(Kind kind, std::uint32_t systemCode)
      : kind_(kind), systemCode_(systemCode) {}

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  // 0 for success, and for a failure that the system gave no code for: a
  // file that ends before the bytes asked for, a write that stores nothing.
  std::uint32_t systemCode() const { return systemCode_; }

 private:
  Kind kind_ = Kind::kOk;
  std::uint32_t systemCode_ = 0;
};

// The system's own words for a failure's code, as Unix tools show them ("No
// space left on device"); on Windows the system's message for the code.
std::string DescribeSystemError(std::uint32_t systemCode);

// ---- Paths -----------------------------------------------------------------

// A path taken apart: the drive, the directory (up to and including the last
// separator), the file name, and the extension (from the last dot of the last
// component on, empty when it has none). On Windows the drive is "C:" when
// the second character is a colon, and '/' and '\\' both separate. POSIX
// systems have no drives and one separator, '/': "a:level" is a file name,
// and so is "odd\\name", which a folder may well hold. Users type names in
// the DOS manner there too; what they type goes through TypedPath first.
struct PathParts {
  char drive[3];
  char dir[kMaxPath];
  char name[kMaxPath];
  char ext[kMaxPath];
};

// What the user typed, in the system's form, rewritten in place: on POSIX
// systems every '\\' becomes '/', so that MAPS\\*.* names the folder MAPS;
// Windows takes the text as it is. Only typed text is ever converted, never a
// name that a folder lists.
void TypedPath(char* path);

// Splits `path`, which must be shorter than kMaxPath.
void SplitPath(const char* path, PathParts* parts);

// Joins the four parts into `out` (kMaxPath bytes); any part may be empty.
// False, with `out` left unchanged, when the result would not fit.
bool JoinPath(char* out, const char* drive, const char* dir, const char* name,
              const char* ext);

// The folder that holds `path`, as a message names it: "maps" for
// "maps/LEVEL1.MAP" and for "maps/", "." for a name without a folder; a
// root ("/", "C:\\") whole.
std::string FolderForMessage(const char* path);

// True when the file name `name` matches `pattern`: '*' matches any run of
// characters, '?' exactly one, and letters are compared without regard to
// ASCII case, since users type level1 for LEVEL1.MAP. Neither text is a path:
// separators and dots are ordinary characters here. The searches of POSIX
// systems match with it; Windows compares names as its file system does.
bool MatchesWildCard(const char* pattern, const char* name);

// ---- Directory search ------------------------------------------------------

// Lists the ordinary files that match a wild-card pattern ('*' and '?' in the
// last path component, as MatchesWildCard takes them), in the system's order.
// Directories, links, hidden and system files are never listed.
//
// A pattern without wild cards that names such a file exactly finds it by
// that name, without reading the folder: so a folder that grants search but
// not read permission still yields the maps named in it, and a thousand
// names cost a thousand lookups, not a thousand listings. Only when the name
// itself is not there is the folder listed, for the same name in other
// letter case. Each folder is read once for as many patterns as the search
// is started on: the listing is kept for the search's life, so a search must
// not outlive changes to the folders it read.
class FileSearch {
 public:
  FileSearch();
  // Starts at once on `pattern`; status() tells how that went.
  explicit FileSearch(const char* pattern);
  ~FileSearch();
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

  // Starts on `pattern`, dropping the matches of the pattern before. A folder
  // that does not exist lists nothing; one that cannot be read, or fails
  // while it is read, is a failure, with no matches.
  Status Start(const char* pattern);
  const Status& status() const { return status_; }

  // The plain name (no directory) of the next match, or nullptr when there is
  // none left. The text stays valid until the next Start.
  const char* Next();

 private:
  struct Listing;  // one folder's files, in the system's order
  Listing* ListingOf(const std::string& folder);

  std::map<std::string, std::unique_ptr<Listing>> listings_;  // by folder
  std::vector<std::string> matches_;
  std::size_t next_ = 0;
  Status status_;
};

// ---- Files -----------------------------------------------------------------

// An open file; kNoFile where none was opened.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// Opens an existing file for reading, in binary mode, into `file`.
Status OpenForReading(const char* path, FileHandle* file);

// A point in time as the file system keeps it.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

// What the system says about an open file: which file it is (the same
// device and number: the same file, whatever its names), how many names it
// has, and what a file that takes its place or copies it takes from it.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::uint32_t links = 1;
  std::int64_t size = 0;
  // POSIX only: the permission bits (0777), the owner and group.
  std::uint32_t permissions = 0666;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  FileTime accessed;
  FileTime modified;
  // When the file itself last changed: its bytes, its names, its owner or
  // bits (POSIX ctime; Windows: the change time).
  FileTime changed;
};

// Describes an open file.
Status DescribeFile(FileHandle file, FileInfo* info);

// Whether `then` and `now` describe the same file with the same contents as
// far as the system tells: the same device and number, size, modification
// and change times. A program that writes the file in place, truncates it,
// or changes its owner or bits changes one of them.
inline bool SameFileUnchanged(const FileInfo& then, const FileInfo& now) {
  return then.device == now.device && then.number == now.number &&
         then.size == now.size &&
         then.modified.seconds == now.modified.seconds &&
         then.modified.nanoseconds == now.modified.nanoseconds &&
         then.changed.seconds == now.changed.seconds &&
         then.changed.nanoseconds == now.changed.nanoseconds;
}

// Takes the lock that tells the file is in work (POSIX: flock, exclusive;
// Windows: a byte-range lock beyond any data, which readers never meet).
// Held while `file` stays open. Without `wait`, kBusy when another process
// holds it; with `wait`, waits for it, and gives kBusy only when the user
// asks the run to stop meanwhile (Interrupted()). kNotSupported where the
// file system has no locks: the file then goes unlocked. On Windows a map
// that Folder::OpenRegular found in another run's work is held for its
// attributes alone: the lock, once had, opens it for reading.
Status LockFile(FileHandle file, bool wait);

// Gives an open file like's access and modification times, as far as the
// file system keeps them.
Status SetFileTimes(FileHandle file, const FileInfo& like);

// Reads exactly `size` bytes starting `offset` bytes into the file, where
// the file's position does not matter. A file that ends first is a failure.
Status ReadFullyAt(FileHandle file, std::int64_t offset, void* data,
                   std::size_t size);

// The length of an open file in bytes.
Status FileLength(FileHandle file, std::int64_t* length);

// Reads exactly `size` bytes, looping over short transfers. A file that ends
// first is a failure.
Status ReadFully(FileHandle file, void* data, std::size_t size);

// Writes exactly `size` bytes, looping over short transfers.
Status WriteFully(FileHandle file, const void* data, std::size_t size);

// Forces the file's contents and size to stable storage. On a file system
// that has failed (shut down, its device gone) it fails, even for a file
// flushed before: a flush after the folder's is the proof that the folder's
// reached the disk.
Status FlushFile(FileHandle file);

// The same for a file opened only for reading, whose bytes another program
// may have written moments before. Windows flushes only through a handle that
// may write, which a read-only map does not give: there it does nothing.
Status FlushReadFile(FileHandle file);

// Closes the file; a failure is one the system reports late (a write error,
// for instance). The handle is gone either way.
Status CloseFile(FileHandle file);

// Copies the first `size` bytes of `from` into `to`, which is empty, with
// the system's own copy (Linux: copy_file_range, which shares the blocks
// where the file system can), data only: the holes of a sparse file stay
// holes, and `to` ends `size` bytes long. Where the system cannot copy
// between the two it reads and writes them. `*readFailed` tells whether a
// failure was one of reading `from`; the system's copy cannot tell, and
// counts as writing. A file that ends first is a failure. Windows reads and
// writes, holes and all.
Status CopyFileData(FileHandle from, FileHandle to, std::int64_t size,
                    bool* readFailed);

// An extended attribute that a file could not be given, and why.
struct AttributeNotKept {
  std::string name;
  Status reason;
};

// Gives `to` the extended attributes of `from` (Linux: every one the user
// may read, the POSIX ACL among them), its permission bits staying as they
// are. One that `to` cannot take (a file system without them, a namespace
// that only root may set) goes into `notKept`; a failure to read `from`'s,
// or to set one for any other reason, is returned, with `*readFailed`
// telling which it was. Windows keeps no such attributes: nothing happens.
Status CopyExtendedAttributes(FileHandle from, FileHandle to,
                              std::vector<AttributeNotKept>* notKept,
                              bool* readFailed);

// Whether a name can be moved over a file that the program holds open.
// Windows refuses to; POSIX systems move names whatever is open.
#ifdef _WIN32
constexpr bool kOpenFilesBlockMoves = true;
#else
constexpr bool kOpenFilesBlockMoves = false;
#endif

// A folder held open, in which files are named by their plain names (no
// separator): every call resolves the name in the folder that was opened,
// so renaming or replacing any folder of its path meanwhile cannot redirect
// a create, link, move or removal (POSIX: the *at calls on the folder's
// descriptor; Windows: the folder is held open without sharing its removal,
// so that it can be neither renamed nor removed while it is held). No
// symbolic link in a name's last component is ever followed.
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder that holds `path` (its drive and directory as
  // SplitPath gives them; the working folder when there are none). A folder
  // that grants search and write but not read permission opens too: it can
  // then not be listed, and Flush() forces it to disk another way.
  Status Open(const char* path);
  void Close();
  bool isOpen() const { return handle_ != kNoFile; }
  // The drive and directory it was opened for, as given ("maps/", "" for the
  // working folder): what a message puts before a plain name.
  const std::string& prefix() const { return prefix_; }

  // Opens the regular file `name` for reading into `file` and describes it.
  // A symbolic link in the last component is not followed and a FIFO or a
  // device is not waited for: they give kNotRegular. kMissing when the name
  // holds nothing. On Windows, which moves no name over a file that anybody
  // holds open, a file that another program holds open in any way that
  // takes part in sharing gives kBusy, before anything is written (one that
  // another run holds locked opens, for LockFile to wait for); it is opened
  // with the right to delete it, so that while it stays open no program can
  // open it without sharing that right.
  Status OpenRegular(const char* name, FileHandle* file, FileInfo* info) const;
  // Describes what `name` holds, a symbolic link not followed. kMissing when
  // it holds nothing.
  Status Describe(const char* name, FileInfo* info) const;
  // Whether `name` holds the file that `info` describes (the same device
  // and number). kMissing when the name holds nothing.
  Status NamesFile(const char* name, const FileInfo& info, bool* same) const;
  // Creates `name`, which must not exist yet (kExists, and nothing changed,
  // when it does), and opens it for writing in binary mode into `file`.
  // With `like`, on POSIX systems, it gets exactly like's permission bits,
  // owner and group, as far as the system lets (the owner only when run by
  // root, a group only among the user's own), settled before the first byte
  // is written: until then only its maker may open it.
  Status CreateFile(const char* name, const FileInfo* like,
                    FileHandle* file) const;
  // Removes the name.
  Status Remove(const char* name) const;
  // Gives the file `existing` the further name `added`, without moving it.
  // kExists, kMissing (no `existing`) or kNotSupported.
  Status Link(const char* existing, const char* added) const;
  // Moves `from` to `to`, refusing when `to` exists already. kExists,
  // kMissing (no `from`) or kNotSupported.
  Status RenameNoReplace(const char* from, const char* to) const;
  // Moves `from` over `to` in one atomic step, replacing `to` if it exists.
  // `keptAs`, when given, names the file that keeps the old bytes of `to`
  // (another link of it, or a copy): on Windows, which must clear the
  // read-only attribute of `to` for the move, it keeps that attribute.
  Status Replace(const char* from, const char* to,
                 const char* keptAs = nullptr) const;
  // Swaps what the names `a` and `b` hold, in one atomic step; both must
  // exist. kNotSupported where the system or the file system cannot (every
  // file system on Windows).
  Status Exchange(const char* a, const char* b) const;
  // Removes `name` when it holds a regular file, reached without a link, of
  // the user's own or of `owner` (POSIX; Windows has no such check), that
  // nobody holds locked (LockFile), and the name still holds that file when
  // it goes. kBusy when it is locked, kNotRegular when it is not a regular
  // file or belongs to someone else, kMissing when nothing is there.
  Status RemoveUnlocked(const char* name, std::uint32_t owner) const;
  // Appends the plain names of its regular files (no folders, no links) to
  // `names`, in no particular order; kNotSupported when the folder could not
  // be opened for reading.
  Status ListFiles(std::vector<std::string>* names) const;
  // Forces the folder's entries (creations, moves, removals) to stable
  // storage. Where the folder could not be opened for reading, through the
  // file system that holds `onSameVolume` (POSIX: syncfs), which flushes
  // every file of it. Windows has no such call and moves with write-through
  // instead: there it does nothing.
  Status Flush(FileHandle onSameVolume = kNoFile) const;

 private:
  std::string prefix_;
  FileHandle handle_ = kNoFile;
  bool readable_ = false;  // opened for reading: it can be listed and flushed
};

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

// Formatted text on standard output. The program's texts are UTF-8: POSIX
// systems get the bytes as they are, and so does a file or a pipe on Windows
// (with CR LF line ends, as the C runtime writes them there), while a Windows
// console is given them in UTF-16 through its own output, since in its code
// page it would show other letters for every name outside ASCII.
int PrintOut(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
int VPrintOut(const char* format, std::va_list args);

// Text on standard error, written out at once, the same way.
void PutError(const char* text);

// The two streams that the program writes its lines to.
enum class Stream { kOutput, kError };

// `text` (a name, or a line that holds one) as it is to be written to
// `stream`: on a terminal (a console) every control character, and every byte
// that begins no UTF-8 sequence, becomes '?', as ls shows names there, so
// that no name can recolour, move or split the lines that a user reads; into
// a file or a pipe the bytes as they are.
std::string Printable(const std::string& text, Stream stream);

// Makes sure that standard input, output and error are open before the
// program opens any file: on POSIX systems a closed one would lend its number
// to the next file opened, and text meant for it would land in that file.
// Each closed one is opened on the null device instead, and a standard
// output that was closed fails every FlushStandardOutput. Called first thing
// in main.
void OpenStandardStreams();

// Writes out what was printed to standard output so far; the failure when it
// cannot take it: a full device, a pipe without a reader (where SIGPIPE does
// not end the program first), a stream closed when the program started.
Status FlushStandardOutput();

// Writes text to the console (standard error) at once, unbuffered and
// untranslated (bare LF line ends), bypassing the standard output stream; a
// Windows console is given it in UTF-16, as above.
void ConsoleWrite(const char* text, std::size_t size);

// True when what standard output prints shares the lines of standard error:
// both go to a terminal, or to the same file or pipe (`>log 2>&1`).
bool OutputsShareLines();

// Puts the console back into its plain text mode: attributes reset.
void ConsoleReset();

// Lets standard output take the terminal's escape sequences (cursor moves,
// erasing): a Windows console is switched to processing them. POSIX
// terminals, and files and pipes everywhere, take them as they are. False
// where the console cannot (Windows before 10), for the caller to do without.
bool EnableTerminalEscapes();

// The monochrome screen: 25 rows of 80 16-bit cells, row after row, kept in a
// file of the user's own that is mapped into memory, so that it survives the
// run and another program (mapup4-screen) can show it.
//
// On POSIX systems the file sits in a folder that others may share (/tmp), so
// it is used only when it is a regular file owned by the user, with a single
// name and mode 0600: it is opened without following a symbolic link and
// checked on the open file, and a file of the user's own that others may read
// or write is made private first (tightening takes nothing from the user).
// Its blocks are reserved before it is mapped, so that a full file system
// refuses the screen instead of killing the program at its first write.
// Windows keeps the file in the user's own temporary folder; the checks of
// owner, names and mode are POSIX-only.
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;

// Why the screen cannot be had.
struct ScreenProblem {
  char path[kMaxPath];  // the screen file's name
  std::string reason;   // what is wrong with it, such as "owned by another user"
  bool missing;         // there is no screen file, and none was to be made
};

// The screen's cells, mapped for writing. `create` makes the file when it does
// not exist. nullptr when the screen cannot be had; `problem`, when given,
// then says why.
std::uint16_t* MapScreen(bool create, ScreenProblem* problem = nullptr);

// Copies the screen's cells into `cells` (kScreenCells of them) without
// mapping the file, for a reader that must outlive whatever happens to it:
// cells beyond the end of a file cut short read as 0. Never makes or changes
// the file's contents. False when the screen cannot be had, with `problem`
// saying why.
bool ReadScreen(std::uint16_t* cells, ScreenProblem* problem);

// The value of an environment variable, or nullptr when it is unset.
const char* GetEnvironment(const char* name);

// ---- Interruptions ---------------------------------------------------------

// From CatchInterruptions() on, the user's requests to stop (POSIX: SIGINT
// as Ctrl-C sends it, SIGTERM, SIGHUP; Windows: Ctrl-C, Ctrl-Break, closing
// the console window, logging off) no longer end the program at once: they
// are noted, Interrupted() tells, and the program stops where it has cleaned
// up, with EndForInterruption(). A second request ends the program at once;
// so does one that the process was started to ignore (POSIX: it stays
// ignored). A blocking call in progress (a flush, say) is waited for.
void CatchInterruptions();

// True once a request to stop has been noted.
bool Interrupted();

// Ends the program as the request would have, after writing out buffered
// output: POSIX systems raise the signal again with its default action (a
// shell reports the status 128 + its number: 130 for SIGINT, 143 for
// SIGTERM); Windows exits with STATUS_CONTROL_C_EXIT (0xC000013A).
[[noreturn]] void EndForInterruption();

// Writes out buffered output, lets the requests to stop end the program at
// once again, and ends it with EndForInterruption() when one was noted
// meanwhile.
void StopCatchingInterruptions();

// Ends the program with `code` after writing out buffered output.
[[noreturn]] void Exit(int code);

#ifdef _WIN32
// The program's start on Windows, from wmain: runs `programMain` with the
// arguments that the system passes in UTF-16 converted to UTF-8, so that
// every name a user can type reaches the program as typed.
int RunWithUtf8Arguments(int argc, wchar_t* argv[],
                         int (*programMain)(int argc, char* argv[]));
#endif

}  // namespace platform
