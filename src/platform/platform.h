// The operating system as the converter sees it: a handful of file, folder,
// console and process services.
//
// Only the system is here: which files a pattern lists is the listing's
// rule (src/listing), what a screen file must be the debug channel's
// (src/debug4g). What is the same on every system is written once (path.cpp,
// folder.cpp, transfer.cpp, system_calls.cpp, printable.cpp, process.cpp,
// print_out.cpp, copy_by_reading.cpp, system_error.cpp) over a few
// primitives that each operating system's file provides (os.h; posix.cpp,
// windows.cpp). No other file of the program includes an operating system
// header; its calls to the system go through the table of system calls
// (system_calls.h, which says what does not).
//
// Where the systems differ:
// - Letter case: file names tell case apart on POSIX systems (LEVEL1.MA3
//   and level1.ma3 are two files) and ignore it on Windows (they are one,
//   in every script: über and Über too): FoldNameCase, CompareNames.
// - Names: UTF-8 inside the program on every system. POSIX systems take
//   names as the bytes they are; Windows in UTF-16, converted at the
//   boundary, and it also matches a file by its short 8.3 name (MYBIGL~1).
// - Order of names: POSIX systems compare names as bytes (LEVEL1.MAP
//   before Level2.Map before level1.map); Windows as NTFS does, in upper
//   case (AB before A_B), whatever the file system.
// - Hidden files: on POSIX systems the names that begin with a dot
//   (kDotNamesHidden); on Windows the files with the hidden or system
//   attribute (FolderEntry::hidden).
// - Links: symbolic links (Windows: reparse points) are never listed by
//   ReadFolder. Hard links exist on both where the file system has them; FAT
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
// the DOS manner there too, and what they type is converted first.
struct PathParts {
  char drive[3];
  char dir[kMaxPath];
  char name[kMaxPath];
  char ext[kMaxPath];
};

// Whether '\\' separates folders as '/' does (Windows), rather than being a
// character that a name may hold (POSIX systems).
#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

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

// ---- Roles of files --------------------------------------------------------

// What a file is to the tool, as it says whenever it names one to the
// system (opens, creates, links, looks up, moves or removes it), so that a
// program that replaces the table of system calls (system_calls.h) can tell
// the files apart by what they are rather than by their names: a map (a
// typed name too, before it is opened), the new image of one under a fresh
// name (a dead run's too, swept away), its backup, the copy that becomes a
// backup, the debug screen file.
enum class FileRole { kOther, kMap, kNewFile, kBackup, kCopy, kScreen };

// ---- Folder listings -------------------------------------------------------

// One file of a folder, as the system lists it.
struct FolderEntry {
  std::string name;  // the plain name, as the folder holds it
  // Windows: the file's short 8.3 name, by which the system finds it too;
  // empty where it has none, and on POSIX systems.
  std::string shortName;
  // The system marks it hidden (Windows: the hidden or system attribute).
  bool hidden = false;
};

// Whether the system's own listings hide the names that begin with a dot
// (POSIX systems, as ls does) rather than by a mark of the file.
#ifdef _WIN32
constexpr bool kDotNamesHidden = false;
#else
constexpr bool kDotNamesHidden = true;
#endif

// Appends to `entries` every ordinary file of the folder `folder` (a drive
// and directory as SplitPath gives them, with the trailing separator; empty
// for the working folder): no folders, links or devices, in no particular
// order. kMissing when there is no such folder; any other failure when the
// folder cannot be read to its end, and then `entries` is not to be used.
Status ReadFolder(const char* folder, std::vector<FolderEntry>* entries);

// The ordinary file that `path` names, looked up by that name alone, without
// reading its folder (which may grant search but not read permission), as
// ReadFolder would list it (on Windows its name's letter case may differ
// from the path's, and the path may give its short name). kMissing when the
// name holds no such file: none, a folder, a link.
Status FindFile(const char* path, FolderEntry* entry, FileRole role = FileRole::kOther);

// What stands under `path` where FindFile takes nothing, so that the user is
// told why a name typed exactly is not converted. Looked up without
// following a last symbolic link (Windows: a reparse point).
enum class NameHolds {
  kNothing,     // no such name, or it cannot be looked at
  kFile,        // an ordinary file (one FindFile takes, or its short name)
  kHiddenFile,  // Windows: a file with the hidden or system attribute
  kFolder,
  kLink,        // a symbolic link (Windows: any reparse point)
  kFifo,        // POSIX: a named pipe
  kOther,       // POSIX: a device or a socket
};
NameHolds WhatNameHolds(const char* path, FileRole role = FileRole::kOther);

// Whether the file system takes names that differ in letter case only for
// one name (Windows) rather than for two (POSIX systems).
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// `name` with letter case folded as the file system folds it when it
// compares names: on Windows in upper case, in every script (über and Über
// are one name), never changing a character's length; on POSIX
// systems, whose names tell case apart, as it is.
std::string FoldNameCase(const std::string& name);

// How the file system orders the names `a` and `b` when it compares them:
// negative, zero (one name to it) or positive. POSIX systems compare bytes;
// Windows compares the UTF-16 code units in upper case, as NTFS sorts them.
int CompareNames(const std::string& a, const std::string& b);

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
  // What the name holds: only DescribeFile and Folder::Describe tell the
  // kinds apart; every call that opens a file opens a regular one.
  enum class Kind { kRegular, kLink, kOther };
  Kind kind = Kind::kRegular;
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

// Whether `a` and `b` describe the same file, whatever its names: the same
// device and number.
inline bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.number == b.number;
}

// Whether `then` and `now` describe the same file with the same contents as
// far as the system tells: the same file, size, modification and change
// times. A program that writes the file in place, truncates it, or changes
// its owner or bits changes one of them.
inline bool SameFileUnchanged(const FileInfo& then, const FileInfo& now) {
  return SameFile(then, now) && then.size == now.size &&
         then.modified.seconds == now.modified.seconds &&
         then.modified.nanoseconds == now.modified.nanoseconds &&
         then.changed.seconds == now.changed.seconds &&
         then.changed.nanoseconds == now.changed.nanoseconds;
}

// One try at the lock that tells the file is in work (POSIX: flock,
// exclusive; Windows: a byte-range lock beyond any data, which readers
// never meet). Held while `file` stays open. kBusy when another process
// holds it, kNotSupported where the file system has no locks: the file then
// goes unlocked. On Windows a map that Folder::OpenRegular found in another
// run's work is held for its attributes alone: the lock, once had, opens it
// for reading.
Status LockFile(FileHandle file);

// The mark of work of a file that another run holds locked, as a run that
// waits for that run looks at it (Windows: the holder's named mutex, opened,
// not owned). POSIX systems have none: there is nothing to look at.
class HolderMark {
 public:
  HolderMark() = default;
  ~HolderMark() { Close(); }
  HolderMark(const HolderMark&) = delete;
  HolderMark& operator=(const HolderMark&) = delete;

  // Whether there is a mark to look at.
  bool found() const { return mark_ != nullptr; }
  // One look: whether the mark is free, or comes free within
  // `milliseconds`; had so, it is let go of again at once. True where there
  // is no mark.
  bool Free(int milliseconds);
  void Close();

 private:
  friend Status StandBack(FileHandle file, HolderMark* holder);
  void* mark_ = nullptr;  // the system's handle of the mark
};

// Steps back from `file`, whose lock LockFile found taken by another run,
// so that the holder can get on with its work. Windows moves no name over
// an open file: there the file is let go of (its handle and its own mark),
// and `*holder` opens the holder's mark, to be waited for; a file that
// cannot be looked at so is kept as it is, with no mark found, and the
// caller pauses between its tries. POSIX systems need nothing of the
// waiting run: nothing happens there.
Status StandBack(FileHandle file, HolderMark* holder);

// Holds again the name of a file that StandBack let go of, for its
// attributes alone (it may hold the holder's new file by then); nothing
// where the file was kept. kBusy while another process has the name in a
// way that refuses even that, for a moment (the holder moving its new file
// in); kMissing when the name holds nothing.
Status HoldAgain(FileHandle file);

// The mark that tells a run's lock from any other program's: taken by a run
// on its map before LockFile (POSIX: a shared lock of one byte far beyond
// any data, through the open file, which no program takes by accident),
// held while `file` stays open. Windows tells runs apart by its own marks
// (LockFile): nothing happens there. A file system without such locks
// leaves the file unmarked, and a run that waits for it takes the holder
// for another program.
// `writable`: the file is open for writing only (a run's own new file).
Status MarkAsRun(FileHandle file, bool writable);

// Whether the holder of a lock that LockFile found taken is a run of the
// tool, by its mark (POSIX); on Windows, where LockFile meets runs alone
// (another program's hold is refused when the file is opened), always.
bool HeldByRun(FileHandle file);

// The mark of a file in work that a locked file holds (LockFile; Windows: a
// named mutex for the file, owned by the process, which other runs look
// for), taken over from the file so that it outlasts the file's close.
// Windows moves no name over an open file: a run closes its map before the
// final move, and the mark keeps the other runs off the map until it goes.
// On POSIX systems the lock is the mark and goes with the file: a KeptMark
// holds nothing there. Let go of as it goes, or by LetGo().
class KeptMark {
 public:
  KeptMark() = default;
  ~KeptMark() { LetGo(); }
  KeptMark(const KeptMark&) = delete;
  KeptMark& operator=(const KeptMark&) = delete;

  // Takes over the mark that `file` holds, letting go of any held before;
  // the file then closes without letting go of it.
  void TakeFrom(FileHandle file);
  void LetGo();
  bool held() const { return mark_ != nullptr; }

 private:
  void* mark_ = nullptr;  // the system's handle of the mark
};

// Waits `milliseconds`, or less when the user asks the run to stop.
void Pause(int milliseconds);

// Gives an open file like's access and modification times. kNotSupported
// where its file system keeps no such times (POSIX: ENOSYS, ENOTSUP).
Status SetFileTimes(FileHandle file, const FileInfo& like);

// Gives the open file `file`, which `*now` describes, like's owner and
// group where they differ; the owner is asked for only when run by root,
// since no other user may give a file away. kNotSupported where the file
// system or the user cannot set them (POSIX: EPERM, as for a group the user
// is not in, EINVAL, ENOSYS, ENOTSUP). `*now` follows what was set. Windows
// keeps no owners: nothing happens.
Status GiveOwnerAndGroup(FileHandle file, const FileInfo& like, FileInfo* now);

// Gives the open file `file`, which `*now` describes, exactly the
// permission bits `bits` (0777) where it has others. kNotSupported where
// its file system keeps no bits (POSIX: ENOSYS, ENOTSUP); EPERM, a file of
// another user's, is a failure like any other. `*now` follows what was set.
// Windows keeps no bits: nothing happens.
Status GiveBits(FileHandle file, std::uint32_t bits, FileInfo* now);

// Reads exactly `size` bytes starting `offset` bytes into the file, where
// the file's position does not matter. A file that ends first is a failure.
Status ReadFullyAt(FileHandle file, std::int64_t offset, void* data,
                   std::size_t size);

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
// for instance). The handle is gone either way, and so is the lock of the
// file (LockFile) with the mark of it in work, unless a KeptMark took the
// mark over. Closing allocates nothing.
Status CloseFile(FileHandle file);

// How a copy from one file into another ended, and, where it failed,
// which of the two it failed on: reading the one copied from, or writing
// (or otherwise changing) the one copied to.
struct CopyStatus {
  enum class Side { kFrom, kTo };
  static CopyStatus OfReading(const Status& status) { return {status, Side::kFrom}; }
  static CopyStatus OfWriting(const Status& status) { return {status, Side::kTo}; }

  bool ok() const { return status.ok(); }

  Status status;
  Side side = Side::kTo;
};

// Copies the first `size` bytes of `from` into `to`, which is empty, with
// the system's own copy (Linux: copy_file_range, which shares the blocks
// where the file system can), data only: the holes of a sparse file stay
// holes, and `to` ends `size` bytes long. Where the system cannot copy
// between the two it reads and writes them. A failure of the system's copy
// cannot tell which side it was, and counts as writing. A file that ends
// first is a failure of reading. Windows reads and writes, holes and all.
CopyStatus CopyFileData(FileHandle from, FileHandle to, std::int64_t size);

// An extended attribute that a file was not given, and the system's reason:
// kNotSupported where the file cannot take it (a file system without them,
// a namespace that only root may set, a value too large for it; POSIX:
// ENOTSUP, EPERM, EACCES, E2BIG, ERANGE, EINVAL), another kind where the
// setting failed.
struct AttributeNotKept {
  std::string name;
  Status reason;
};

// Gives `to` the extended attributes of `from` (Linux: every one the user
// may read, the POSIX ACL among them), its permission bits staying as they
// are. Each one that `to` is not given goes into `notKept`, and the copy
// goes on with the next. Returned are a failure to read `from`'s, and one to
// keep `to`'s bits as they were (on the side of `to`; kNotSupported where
// its file system keeps no bits, as GiveBits). A file system that keeps no
// attributes holds none: `from` has nothing to copy. Windows keeps no such
// attributes: nothing happens.
CopyStatus CopyExtendedAttributes(FileHandle from, FileHandle to,
                                  std::vector<AttributeNotKept>* notKept);

// Whether a name can be moved over a file that the program holds open.
// Windows refuses to; POSIX systems move names whatever is open.
#ifdef _WIN32
constexpr bool kOpenFilesBlockMoves = true;
#else
constexpr bool kOpenFilesBlockMoves = false;
#endif

// Who may open a file that Folder::CreateFile makes, until it is given
// other bits: on POSIX systems whoever the creation mask lets (0666 less the
// mask), or its maker alone (0600), for a file that is to get another's
// owner, group and bits (GiveOwnerAndGroup, GiveBits) before its first byte
// is written, so that nobody who opened it meanwhile could go on reading it.
// Windows gives a new file the permissions its folder hands down either way.
enum class NewFileAccess { kPlain, kMakerAlone };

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
  // holds open, a file that somebody else holds open in any way that takes
  // part in sharing gives kBusy, before anything is written (one that
  // another run holds locked opens, for LockFile to wait for); it is opened
  // with the right to delete it, so that while it stays open no program can
  // open it without sharing that right.
  Status OpenRegular(const char* name, FileHandle* file, FileInfo* info,
                     FileRole role = FileRole::kOther) const;
  // Describes what `name` holds, a symbolic link not followed. kMissing when
  // it holds nothing.
  Status Describe(const char* name, FileInfo* info, FileRole role = FileRole::kOther) const;
  // Whether `name` holds the file that `info` describes (the same device
  // and number). kMissing when the name holds nothing.
  Status NamesFile(const char* name, const FileInfo& info, bool* same,
                   FileRole role = FileRole::kOther) const;
  // Creates `name`, which must not exist yet (kExists, and nothing changed,
  // when it does), and opens it for writing in binary mode into `file`,
  // open to those that `access` names (NewFileAccess).
  // With `made`, the new file is described into it as it stands once made
  // (which file it is: no second look is needed for that).
  // `role` (for Link the role of the name added; for the moves and the
  // exchange one for each name) is what the file is to the tool (FileRole).
  Status CreateFile(const char* name, NewFileAccess access, FileHandle* file,
                    FileInfo* made = nullptr, FileRole role = FileRole::kOther) const;
  // Removes the name.
  Status Remove(const char* name, FileRole role = FileRole::kOther) const;
  // Gives the file `existing` the further name `added`, without moving it.
  // kExists, kMissing (no `existing`) or kNotSupported.
  Status Link(const char* existing, const char* added,
              FileRole role = FileRole::kOther) const;
  // Moves `from` to `to`, refusing when `to` exists already. kExists,
  // kMissing (no `from`) or kNotSupported.
  Status RenameNoReplace(const char* from, const char* to,
                         FileRole fromRole = FileRole::kOther,
                         FileRole toRole = FileRole::kOther) const;
  // Moves `from` over `to` in one atomic step, replacing `to` if it exists.
  // `keptAs`, when given, names the file that keeps the old bytes of `to`
  // (another link of it, or a copy): on Windows, which must clear the
  // read-only attribute of `to` for the move, it keeps that attribute.
  // kBusy, and nothing changed, where another process has either file open
  // in a way that refuses the move (Windows: access denied to it, say,
  // while a second run looks at it), which may be for a moment only.
  // `*restored`, when given, tells how that attribute was given back (after
  // the move to the old file and `keptAs`, after a failed one to `to`): a
  // failure there leaves the move as it ended, with a file writable that
  // was read-only.
  Status Replace(const char* from, const char* to, const char* keptAs = nullptr,
                 Status* restored = nullptr, FileRole fromRole = FileRole::kOther,
                 FileRole toRole = FileRole::kOther) const;
  // Swaps what the names `a` and `b` hold, in one atomic step; both must
  // exist. kNotSupported where the system or the file system cannot (every
  // file system on Windows).
  Status Exchange(const char* a, const char* b, FileRole aRole = FileRole::kOther,
                  FileRole bRole = FileRole::kOther) const;
  // Opens the regular file `name` for reading and for its removal into
  // `file`, sharing everything, so that a file that another process holds
  // open for writing opens too (for LockFile to tell). A symbolic link in the
  // last component is not followed and a FIFO or a device is not waited for:
  // they, and what else is no regular file, give kNotRegular. kMissing when
  // the name holds nothing. On Windows LockFile asks such a file for its lock
  // alone, not for the mark of a file in work.
  Status OpenToRemove(const char* name, FileHandle* file,
                      FileRole role = FileRole::kOther) const;
  // Removes `name` while it holds `file`, opened by OpenToRemove (Windows:
  // through that handle, which holds the file it opened). kBusy, and nothing
  // removed, when the name holds another file now; kMissing when it holds
  // nothing.
  Status RemoveOpened(const char* name, FileHandle file,
                      FileRole role = FileRole::kOther) const;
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
#ifdef _WIN32
  // The folder as the system's wide calls are given it, for names in it.
  std::wstring systemPrefix_;
#endif
  FileHandle handle_ = kNoFile;
  bool readable_ = false;  // opened for reading: it can be listed and flushed
};

// Freed blocks smaller than `size` stay with the program for the next ones
// instead of going back to the system (the C library of GNU systems: its
// thresholds for blocks with pages of their own and for trimming the heap),
// for blocks allocated after the call. False where the system keeps no such
// choice (Windows' heap keeps freed blocks by itself).
bool KeepFreedBlocksBelow(std::size_t size);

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

// Whether `stream` goes to a terminal (Windows: a console), asked once for
// the process.
bool IsTerminal(Stream stream);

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

// ---- Files of the user's own -----------------------------------------------

// Whether files have an owner and permission bits that the program can
// check and set (POSIX systems). Windows keeps a user's own files in the
// user's own folders, whose permissions it hands down.
#ifdef _WIN32
constexpr bool kFilesHaveOwners = false;
#else
constexpr bool kFilesHaveOwners = true;
#endif

// The user the program runs as, as FileInfo::owner names users (POSIX: the
// effective user ID; Windows: 0).
std::uint32_t CurrentUser();

// The system's folder for temporary files, with its trailing separator:
// /tmp/ on POSIX systems, which every user shares; on Windows the user's
// own. A failure where its name leaves no room (Windows), with `*folder`
// naming it as users do ("%TEMP%\\").
Status TemporaryFolder(std::string* folder);

// Whether the temporary folder is shared with other users (POSIX systems).
#ifdef _WIN32
constexpr bool kTemporaryFolderShared = false;
#else
constexpr bool kTemporaryFolderShared = true;
#endif

// Opens the file `path` for reading, or for reading and writing, into
// `file`; with `create`, a file that does not exist is made (POSIX: readable
// and writable by the user alone). No symbolic link in the last component is
// followed, and a FIFO or a device is neither waited for nor made the
// controlling terminal. Other programs may open, write and remove it
// meanwhile. kMissing when nothing is there (and nothing was to be made).
Status OpenSharedFile(const char* path, bool write, bool create, FileHandle* file,
                      FileRole role = FileRole::kOther);

// Gives an open file exactly the permission bits `bits` (07777: the set-ID
// and sticky bits too), leaving one that has them untouched (POSIX; Windows
// keeps none, and nothing happens).
Status SetPermissions(FileHandle file, std::uint32_t bits);

// Makes the file, open for writing, at least `size` bytes long with its
// blocks reserved, so that a full file system refuses here and not at a
// later write through the mapping (which would end the program), and maps
// its first `size` bytes into memory for reading and writing, shared with
// every program that maps it, into `*mapped`. The mapping outlives `file`
// and stays to the end of the process.
Status MapFileShared(FileHandle file, std::size_t size, void** mapped);

// Reads up to `size` bytes starting `offset` bytes into the file with one
// request, whatever the file's position; `*got` says how many came (0 at
// its end).
Status ReadAtMost(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                  std::size_t* got);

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

// Ends the program with `code` after writing out buffered output; as
// EndForInterruption() does instead, when a request to stop was noted.
[[noreturn]] void Exit(int code);

#ifdef _WIN32
// The program's start on Windows, from wmain: runs `programMain` with the
// arguments that the system passes in UTF-16 converted to UTF-8, so that
// every name a user can type reaches the program as typed.
int RunWithUtf8Arguments(int argc, wchar_t* argv[],
                         int (*programMain)(int argc, char* argv[]));
#endif

}  // namespace platform
