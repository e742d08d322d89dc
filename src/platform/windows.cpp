// The platform services on Windows. The program carries names in UTF-8; they
// meet the system through its wide (UTF-16) functions only, converted here,
// so that every name a user can have reaches the file system as it was typed:
// no code page stands between them. Paths go to the system in their full form
// behind the prefix "\\?\" (SystemPath): the folder resolved as typed ('\\'
// and '/' alike, drive letters, names in any letter case), the last name as
// the folder lists it, never taken for a device; up to 32,767 characters.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>
// The system's own ReplaceFile and CreateFile would rename ours.
#undef ReplaceFile
#undef CreateFile
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/system_calls.h"
#include "platform/windows_calls.h"

namespace platform {

// ---- The table of system calls ----------------------------------------------

#define MAPUP4_CALL_LIST MAPUP4_WINDOWS_CALLS
#define MAPUP4_CALL_TYPES windows_calls
#define MAPUP4_CALLING WINAPI
#include "platform/call_table.inc"
#undef MAPUP4_CALLING
#undef MAPUP4_CALL_TYPES
#undef MAPUP4_CALL_LIST

namespace {

Status ErrorStatus(DWORD error, Status::Kind kind = Status::Kind::kFailed) {
  return Status(kind, error);
}

// The failure that GetLastError names now.
Status LastFailure() { return ErrorStatus(GetLastError()); }

// The last failure of an open, telling a name that holds nothing apart.
Status MissingOrFailed() {
  const DWORD error = GetLastError();
  return ErrorStatus(error, error == ERROR_FILE_NOT_FOUND ? Status::Kind::kMissing
                                                          : Status::Kind::kFailed);
}

// The most bytes one ReadFile or WriteFile call is asked to move.
constexpr std::size_t kMaxTransfer = 1u << 30;

// ---- Names: UTF-8 inside the program, UTF-16 for the system ----------------

// `length` UTF-8 bytes as UTF-16. Bytes that are not UTF-8 become U+FFFD,
// which no name that a user typed holds, so they match no file.
std::wstring Utf16(const char* text, std::size_t length) {
  if (length == 0) return std::wstring();
  const int size = static_cast<int>(length);
  const int units = MultiByteToWideChar(CP_UTF8, 0, text, size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text, size, &wide[0], units);
  return wide;
}

std::wstring Utf16(const char* text) { return Utf16(text, std::strlen(text)); }

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return std::string();
  const int size = static_cast<int>(length);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  if (bytes > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, size, &narrow[0], bytes, nullptr,
                        nullptr);
  }
  return narrow;
}

std::string Utf8(const wchar_t* text) { return Utf8(text, std::wcslen(text)); }

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The last component of a path: after the last separator or the drive.
const wchar_t* NamePatternOf(const wchar_t* pattern) {
  const wchar_t* name = pattern;
  if (pattern[0] != L'\0' && pattern[1] == L':') name = pattern + 2;
  for (const wchar_t* p = name; *p != L'\0'; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }
  return name;
}

// Whether a search's failure says that the name names nothing: no such file
// or folder, a folder part that is a file (C.MAP\\x) or that holds a wild card
// (maps*\\*), which no folder's name can: POSIX systems find nothing there too.
bool NamesNothing(DWORD error) {
  constexpr os::CodeKind kNothing[] = {{ERROR_FILE_NOT_FOUND, Status::Kind::kMissing},
                                       {ERROR_PATH_NOT_FOUND, Status::Kind::kMissing},
                                       {ERROR_INVALID_NAME, Status::Kind::kMissing},
                                       {ERROR_DIRECTORY, Status::Kind::kMissing}};
  return os::KindOf(error, kNothing) == Status::Kind::kMissing;
}

// The name that the wide functions are given for the UTF-8 path `path`: its
// full form behind "\\?\", or "\\?\UNC\" for a share ("\\server\share\..."),
// with the folder resolved as the system resolves a typed one (drive, working
// folder, '/', "." and "..") and the last component appended as it is. So a
// name reaches the file that its folder lists under it, where the classic
// form would reach something else: a device for AUX.MAP, CON or LPT1.TXT,
// another file for a name that ends in dots or blanks, which that form cuts
// off; and paths up to 32,767 characters long.
//
// `folder` is the folder part of such a path (up to its last separator, or
// empty for the working folder): its full form, to which the last component
// is appended as it is; as given where the system cannot resolve it (its
// own call will then say why).
std::wstring SystemFolder(const std::wstring& folder) {
  const std::wstring resolved = folder.empty() ? L"." : folder;
  const DWORD needed = sys::GetFullPathNameW(resolved.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return folder;
  std::wstring full(needed, L'\0');
  const DWORD length = sys::GetFullPathNameW(resolved.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return folder;
  full.resize(length);
  if (full.back() != L'\\') full += L'\\';
  if (StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool IsSystemForm(const std::wstring& path) {
  return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\");
}

std::wstring SystemPath(const char* path) {
  const std::wstring typed = Utf16(path);
  if (typed.empty() || IsSystemForm(typed)) return typed;
  const wchar_t* name = NamePatternOf(typed.c_str());
  std::wstring folder(typed.c_str(), static_cast<std::size_t>(name - typed.c_str()));
  std::wstring last(name);
  if (last == L"." || last == L"..") {  // a folder of its own
    folder = typed;
    last.clear();
  }
  return SystemFolder(folder) + last;
}

// The name `name` of a held folder as the system is given it, built in a
// buffer of its own: the folder's system form, worked out as it was opened,
// and the name, so that a removal or a look at a name, as the undoing of a
// step makes them, needs no memory of the heap, which may have run out.
class NameInFolder {
 public:
  NameInFolder(const std::wstring& folder, const char* name) {
    const std::size_t room = sizeof path_ / sizeof *path_;
    const std::size_t bytes = std::strlen(name);
    if (folder.size() >= room || bytes >= room - folder.size()) return;
    std::copy(folder.begin(), folder.end(), path_);
    int units = 0;
    if (bytes > 0) {
      units = MultiByteToWideChar(CP_UTF8, 0, name, static_cast<int>(bytes),
                                  path_ + folder.size(),
                                  static_cast<int>(room - 1 - folder.size()));
      if (units == 0) return;
    }
    path_[folder.size() + static_cast<std::size_t>(units)] = L'\0';
    fits_ = true;
  }
  bool fits() const { return fits_; }
  const wchar_t* c_str() const { return path_; }

 private:
  wchar_t path_[kMaxPath];
  bool fits_ = false;
};

// `text` in upper case, code unit by code unit, as the file system compares
// names: every script's letters, not only A to Z, and never a change of
// length (no ß to SS).
std::wstring Upper(const std::wstring& text) {
  if (text.empty()) return text;
  std::wstring upper(text.size(), L'\0');
  const int size = static_cast<int>(text.size());
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), size,
                   &upper[0], size) != size) {
    return text;
  }
  return upper;
}

// The attributes of what is no regular file: a folder, a link (any reparse
// point), a device.
constexpr DWORD kNotRegular =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

// A file that a listing gives: no folder, link or device.
bool IsOrdinaryFile(DWORD attributes) { return (attributes & kNotRegular) == 0; }

// A found file as the listings give it.
FolderEntry EntryOf(const WIN32_FIND_DATAW& found) {
  constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return FolderEntry{Utf8(found.cFileName), Utf8(found.cAlternateFileName),
                     (found.dwFileAttributes & kHidden) != 0};
}

bool SetAttributesOf(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO info = {};  // zero times: left as they are
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return sys::SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) !=
         0;
}

// Removes a read-only name, as POSIX systems do, where only the folder's
// permission counts. The attribute belongs to the file, not to the name, so
// when the file has further names it is cleared through a handle that puts it
// back once this name is gone. Windows opens that handle on a read-only file;
// Wine, which keeps the attribute as the file's missing write permission,
// refuses it to a user who is not root (the permission checked is the
// file's), so there the attribute is cleared by name first and the handle
// opened then.
Status RemoveReadOnly(const wchar_t* path, DWORD attributes) {
  const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
  const auto openForAttributes = [path] {
    return sys::CreateFileW(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE file = openForAttributes();
  bool cleared = false;
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_ACCESS_DENIED) return LastFailure();
    if (!sys::SetFileAttributesW(path, writable)) return LastFailure();
    cleared = true;
    file = openForAttributes();
    if (file == INVALID_HANDLE_VALUE) {
      const Status failed = LastFailure();
      sys::SetFileAttributesW(path, attributes);
      return failed;
    }
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool keepsNames =
      sys::GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1;
  Status removed;
  if (!cleared && !SetAttributesOf(file, writable)) {
    removed = LastFailure();
  } else {
    if (!sys::DeleteFileW(path)) removed = LastFailure();
    if (keepsNames || !removed.ok()) SetAttributesOf(file, attributes);
  }
  sys::CloseHandle(file);
  return removed;
}

// The failure of a call that makes a new name.
Status NameFailure(DWORD error) {
  constexpr os::CodeKind kNameFailures[] = {
      {ERROR_ALREADY_EXISTS, Status::Kind::kExists},
      {ERROR_FILE_EXISTS, Status::Kind::kExists},
      {ERROR_FILE_NOT_FOUND, Status::Kind::kMissing},
      {ERROR_INVALID_FUNCTION, Status::Kind::kNotSupported},
      {ERROR_NOT_SUPPORTED, Status::Kind::kNotSupported},
  };
  return ErrorStatus(error, os::KindOf(error, kNameFailures));
}

}  // namespace

// ---- Primitives of the common code -----------------------------------------

namespace os {

Status PathTooLong() { return ErrorStatus(ERROR_FILENAME_EXCED_RANGE); }

}  // namespace os

// ---- Folder listings -------------------------------------------------------

// Closes a search on every way out: the names it gives may find no memory.
struct SearchCloser {
  HANDLE search;
  ~SearchCloser() { sys::FindClose(search); }
};

Status ReadFolder(const char* folder, std::vector<FolderEntry>* entries) {
  const std::string everything = std::string(folder) + "*";
  WIN32_FIND_DATAW found;
  const HANDLE search = sys::FindFirstFileW(SystemPath(everything.c_str()).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // No such folder, or a drive's root without a single entry.
    return ErrorStatus(error, NamesNothing(error) ? Status::Kind::kMissing
                                                  : Status::Kind::kFailed);
  }
  const SearchCloser closer{search};
  do {
    if (IsOrdinaryFile(found.dwFileAttributes)) {
      entries->push_back(EntryOf(found));
    }
  } while (sys::FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? Status() : ErrorStatus(error);
}

Status FindFile(const char* path, FolderEntry* entry, FileRole role) {
  const os::RoleOfCalls calls(role, path);
  WIN32_FIND_DATAW found;
  const HANDLE search = sys::FindFirstFileW(SystemPath(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return ErrorStatus(error, NamesNothing(error) ? Status::Kind::kMissing
                                                  : Status::Kind::kFailed);
  }
  sys::FindClose(search);
  if (!IsOrdinaryFile(found.dwFileAttributes)) {
    return ErrorStatus(ERROR_FILE_NOT_FOUND, Status::Kind::kMissing);
  }
  *entry = EntryOf(found);
  return Status();
}

NameHolds WhatNameHolds(const char* path, FileRole role) {
  const os::RoleOfCalls calls(role, path);
  // Looked up as FindFile looks it up, so that both speak of the same name
  // (a link's own entry, not what it points to).
  WIN32_FIND_DATAW found;
  const HANDLE search = sys::FindFirstFileW(SystemPath(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return NameHolds::kNothing;
  sys::FindClose(search);
  const DWORD attributes = found.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NameHolds::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NameHolds::kFolder;
  if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
    return NameHolds::kHiddenFile;
  }
  return NameHolds::kFile;
}

std::string FoldNameCase(const std::string& name) {
  const std::wstring upper = Upper(Utf16(name.data(), name.size()));
  return Utf8(upper.data(), upper.size());
}

// NTFS compares names in upper case, so A_B comes after AB.
int CompareNames(const std::string& a, const std::string& b) {
  return Upper(Utf16(a.data(), a.size())).compare(Upper(Utf16(b.data(), b.size())));
}

// ---- Results ---------------------------------------------------------------

std::string os::SystemMessage(std::uint32_t systemCode) {
  wchar_t text[512];
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      systemCode, 0, text, sizeof text / sizeof *text, nullptr);
  return Utf8(text, length);
}

// ---- Files -----------------------------------------------------------------

namespace {

// What the program's FileHandle stands for on Windows: the system's handle,
// which a waiting lock lets go of and takes again (LockFile), and the mark
// of the file in work that its lock holds, let go of as the file is closed
// unless a KeptMark took it over. A map that another run has in work is
// held, until its mark is had, for its attributes alone.
// The record is made before the file is opened, so that memory that runs
// out leaves no handle behind.
struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE inWork = nullptr;
  bool attributesOnly = false;
  // Opened to be removed (Folder::OpenToRemove): locked by its range alone,
  // since its mark belongs to whichever run has it in work.
  bool toRemove = false;
  // Let go of for another run (StandBack): the name to hold it again by.
  std::wstring name;
};

OpenFile* OpenFileOf(FileHandle file) { return reinterpret_cast<OpenFile*>(file); }

HANDLE AsHandle(FileHandle file) { return OpenFileOf(file)->handle; }

// A record for a file about to be opened.
std::unique_ptr<OpenFile> NewRecord() { return std::unique_ptr<OpenFile>(new OpenFile); }

// The program's handle of the file that `record` now holds as `handle`.
FileHandle Adopt(std::unique_ptr<OpenFile> record, HANDLE handle) {
  record->handle = handle;
  return reinterpret_cast<FileHandle>(record.release());
}

// How the program opens a map, and a run's files, for reading: others may go
// on reading it, and may remove or replace it (the program itself does,
// while its map is open); nobody may write to it. The right to delete it is
// asked for too, which a program that holds it open without sharing that
// right (as the C runtime's fopen does) refuses, and which, once had, keeps
// any program from opening it so.
constexpr DWORD kMapAccess = GENERIC_READ | DELETE;
constexpr DWORD kMapSharing = FILE_SHARE_READ | FILE_SHARE_DELETE;

HANDLE OpenMapHandle(const std::wstring& path) {
  return sys::CreateFileW(path.c_str(), kMapAccess, kMapSharing, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A map opened for its attributes alone takes no part in sharing: it neither
// refuses nor is refused by anybody's open.
HANDLE OpenAttributesHandle(const std::wstring& path) {
  return sys::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

Status OpenExisting(const char* path, DWORD access, FileHandle* file) {
  std::unique_ptr<OpenFile> record = NewRecord();
  const HANDLE opened = sys::CreateFileW(SystemPath(path).c_str(), access, kMapSharing,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastFailure();
  *file = Adopt(std::move(record), opened);
  return Status();
}

// FILETIME and the change time count 100-nanosecond steps.
FileTime TimeOf(std::int64_t ticks) { return {ticks / 10000000, (ticks % 10000000) * 100}; }

FileTime TimeOf(const FILETIME& time) {
  return TimeOf((static_cast<std::int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME FileTimeOf(const FileTime& time) {
  const auto ticks = static_cast<std::uint64_t>(time.seconds * 10000000 +
                                                time.nanoseconds / 100);
  FILETIME converted;
  converted.dwLowDateTime = static_cast<DWORD>(ticks);
  converted.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return converted;
}

// Which file the system's description names: its volume and number.
void Identify(const BY_HANDLE_FILE_INFORMATION& described, FileInfo* info) {
  info->device = described.dwVolumeSerialNumber;
  info->number = (static_cast<std::uint64_t>(described.nFileIndexHigh) << 32) |
                 described.nFileIndexLow;
}

Status DescribeHandle(HANDLE file, FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION described;
  FILE_BASIC_INFO basic;
  if (!sys::GetFileInformationByHandle(file, &described) ||
      !sys::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return LastFailure();
  }
  Identify(described, info);
  info->kind = (described.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                   ? FileInfo::Kind::kLink
               : (described.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? FileInfo::Kind::kOther
                   : FileInfo::Kind::kRegular;
  info->links = described.nNumberOfLinks;
  info->size = (static_cast<std::int64_t>(described.nFileSizeHigh) << 32) |
               described.nFileSizeLow;
  info->accessed = TimeOf(described.ftLastAccessTime);
  info->modified = TimeOf(described.ftLastWriteTime);
  info->changed = TimeOf(basic.ChangeTime.QuadPart);
  return Status();
}

// Whether what `file` opened is a regular file: not a folder, a reparse
// point (a link) or a device.
Status CheckRegular(HANDLE file) {
  if (sys::GetFileType(file) != FILE_TYPE_DISK) return Status(Status::Kind::kNotRegular, 0);
  BY_HANDLE_FILE_INFORMATION described;
  if (!sys::GetFileInformationByHandle(file, &described)) return LastFailure();
  if (!IsOrdinaryFile(described.dwFileAttributes)) {
    return Status(Status::Kind::kNotRegular, 0);
  }
  return Status();
}

// ---- The lock of a file in work ----
//
// The lock is a byte-range lock far beyond any data, so that readers never
// meet it. A byte-range lock goes with its handle, and Windows moves no name
// over a file that anybody holds open, the run itself included: a run lets
// go of its map just before the final move. So that no second run takes the
// map in that moment, the lock also holds a mark of the file in work, a
// named mutex owned by the process (not by the handle), which the run takes
// over from the file before it closes it (KeptMark) and keeps until the
// move is made. The system releases it should the run die. A run that
// waits for another stands back from the file (StandBack) and looks at the
// holder's mark without holding the file open, so that its wait never
// stops the other run's move.
//
// A run opens a map only once it owns the map's mark (Folder::OpenRegular,
// LockFile), and lets go of the mark only after the map: so a run that owns
// the mark and still finds the map held knows the holder for another
// program, never for a run between its open and its lock.

constexpr DWORD kLockOffsetHigh = 0xFFFFFFFF;  // offset 0xFFFFFFFF00000000

bool TakeRange(HANDLE file, DWORD* error) {
  OVERLAPPED where = {};
  where.OffsetHigh = kLockOffsetHigh;
  if (sys::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &where)) {
    return true;
  }
  *error = GetLastError();
  return false;
}

void LetGoOfRange(HANDLE file) {
  OVERLAPPED where = {};
  where.OffsetHigh = kLockOffsetHigh;
  sys::UnlockFileEx(file, 0, 1, 0, &where);
}

// Whether the byte-range lock of `file` is held through another handle.
bool RangeHeldElsewhere(HANDLE file) {
  DWORD error = 0;
  if (TakeRange(file, &error)) {
    LetGoOfRange(file);
    return false;
  }
  return error == ERROR_LOCK_VIOLATION;
}

// The mark of the file that `info` describes, shared by every run of every
// session; nullptr when it cannot be had, with the error in `*error`
// (ERROR_ACCESS_DENIED: another user's run holds it).
HANDLE InWorkMark(const FileInfo& info, DWORD* error) {
  wchar_t name[80];
  for (const wchar_t* scope : {L"Global", L"Local"}) {
    std::swprintf(name, sizeof name / sizeof *name, L"%ls\\mapup4-in-work-%08llx-%016llx",
                  scope, static_cast<unsigned long long>(info.device),
                  static_cast<unsigned long long>(info.number));
    const HANDLE mark = sys::CreateMutexW(nullptr, FALSE, name);
    if (mark != nullptr) return mark;
    *error = GetLastError();
    if (*error == ERROR_ACCESS_DENIED) return nullptr;
  }
  return nullptr;
}

bool Owns(HANDLE mark, DWORD wait) {
  const DWORD got = sys::WaitForSingleObject(mark, wait);
  return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
}

void LetGoOfMark(HANDLE mark) {
  sys::ReleaseMutex(mark);
  sys::CloseHandle(mark);
}

// Takes the mark of the file that `info` describes, when nobody else owns
// it. kBusy when another run does (ERROR_ACCESS_DENIED: another user's run).
Status TakeMark(const FileInfo& info, HANDLE* mark) {
  DWORD error = 0;
  *mark = InWorkMark(info, &error);
  if (*mark == nullptr) {
    return ErrorStatus(error, error == ERROR_ACCESS_DENIED ? Status::Kind::kBusy
                                                           : Status::Kind::kFailed);
  }
  if (Owns(*mark, 0)) return Status();
  sys::CloseHandle(*mark);
  *mark = nullptr;
  return ErrorStatus(ERROR_LOCK_VIOLATION, Status::Kind::kBusy);
}

std::wstring PathOfHandle(HANDLE file);

// Opens the map that `open` holds for its attributes alone, now that its
// mark is had, as the map is opened. kBusy, and nothing changed, while
// another program keeps it from opening so, or when its name has moved on
// to another file meanwhile.
Status OpenUnderMark(OpenFile* open, const FileInfo& info) {
  const std::wstring path = PathOfHandle(open->handle);
  if (path.empty()) return LastFailure();
  const HANDLE opened = OpenMapHandle(path);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return ErrorStatus(error, Status::Kind::kBusy);
    return ErrorStatus(error, error == ERROR_FILE_NOT_FOUND ? Status::Kind::kMissing
                                                            : Status::Kind::kFailed);
  }
  FileInfo now;
  const Status described = DescribeHandle(opened, &now);
  if (!described.ok() || !SameFile(now, info)) {
    sys::CloseHandle(opened);
    return described.ok() ? ErrorStatus(ERROR_LOCK_VIOLATION, Status::Kind::kBusy)
                          : described;
  }
  sys::CloseHandle(open->handle);
  open->handle = opened;
  open->attributesOnly = false;
  return Status();
}

// One attempt at the lock of `open`: the range and the mark, both or none
// of what it does not hold yet. kBusy when another run holds either.
Status TryLock(OpenFile* open) {
  HANDLE mark = open->inWork;
  if (mark == nullptr) {
    FileInfo info;
    Status status = DescribeHandle(open->handle, &info);
    if (status.ok()) status = TakeMark(info, &mark);
    if (status.ok() && open->attributesOnly) {
      status = OpenUnderMark(open, info);
      if (!status.ok()) LetGoOfMark(mark);
    }
    if (!status.ok()) return status;
  }
  DWORD error = 0;
  if (!TakeRange(open->handle, &error)) {
    if (open->inWork == nullptr) LetGoOfMark(mark);
    switch (error) {
      case ERROR_LOCK_VIOLATION:
        return ErrorStatus(error, Status::Kind::kBusy);
      case ERROR_INVALID_FUNCTION:
      case ERROR_NOT_SUPPORTED:
        return ErrorStatus(error, Status::Kind::kNotSupported);
      default:
        return ErrorStatus(error);
    }
  }
  open->inWork = mark;
  return Status();
}

// The name of the open file, to open it again by.
std::wstring PathOfHandle(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = sys::GetFinalPathNameByHandleW(file, &path[0],
                                                        static_cast<DWORD>(path.size()), 0);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

}  // namespace

namespace {


// Takes the mark of the file that `path` names, before the file is opened.
// kBusy, with `*file` the file held for its attributes alone, while another
// run owns it; with no mark, and nothing held, when the name cannot be
// looked at so (the open that follows tells why).
Status MarkBeforeOpen(const std::wstring& path, HANDLE* mark, HANDLE* file,
                      FileInfo* info) {
  *mark = nullptr;
  const HANDLE named = OpenAttributesHandle(path);
  if (named == INVALID_HANDLE_VALUE) return Status();
  Status status = DescribeHandle(named, info);
  if (status.ok()) status = TakeMark(*info, mark);
  if (status.kind() == Status::Kind::kBusy) {
    if (CheckRegular(named).ok()) {
      *file = named;
      return status;
    }
    status = Status();  // not a map at all: the open says so
  }
  sys::CloseHandle(named);
  return status;
}

// One look at the file `path`, as Folder::OpenRegular describes it, made
// once the file's mark is had (or while another run owns it: LockFile then
// waits for that run). The probe asks for deletion sharing nothing: it
// fails while anybody holds the file open. Unless this process holds it
// locked, that is another program, since a run opens a map only under its
// mark, and the final move would fail, since Windows moves no name over an
// open file: kBusy, as for a program that does not share deletion, whose
// open refuses ours.
Status LookAtRegular(const std::wstring& path, OpenFile* open, FileInfo* info) {
  HANDLE mark = nullptr;
  FileInfo marked;
  const Status premarked = MarkBeforeOpen(path, &mark, &open->handle, &marked);
  if (premarked.kind() == Status::Kind::kBusy && open->handle != INVALID_HANDLE_VALUE) {
    *info = marked;
    open->attributesOnly = true;
    return Status();
  }
  if (!premarked.ok()) return premarked;
  Status status = Status();
  const HANDLE probe = sys::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const bool heldElsewhere =
      probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
  if (probe != INVALID_HANDLE_VALUE) sys::CloseHandle(probe);

  const HANDLE opened = OpenMapHandle(path);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    status = ErrorStatus(error, error == ERROR_SHARING_VIOLATION ? Status::Kind::kBusy
                                : error == ERROR_FILE_NOT_FOUND  ? Status::Kind::kMissing
                                                                 : Status::Kind::kFailed);
  } else {
    // What was opened is asked, not the name, which may have changed since.
    status = CheckRegular(opened);
    if (status.ok() && heldElsewhere && !RangeHeldElsewhere(opened)) {
      status = ErrorStatus(ERROR_SHARING_VIOLATION, Status::Kind::kBusy);
    }
    if (status.ok()) status = DescribeHandle(opened, info);
    // A mark had for a file that the name no longer holds is not this one's.
    if (status.ok() && mark != nullptr && !SameFile(*info, marked)) {
      status = ErrorStatus(ERROR_LOCK_VIOLATION, Status::Kind::kBusy);
    }
    if (!status.ok()) sys::CloseHandle(opened);
  }
  if (!status.ok()) {
    if (mark != nullptr) LetGoOfMark(mark);
    return status;
  }
  open->handle = opened;
  open->inWork = mark;
  return Status();
}

}  // namespace

Status Folder::OpenRegular(const char* name, FileHandle* file, FileInfo* info,
                           FileRole role) const {
  const os::RoleOfCalls calls(role, name);
  const std::wstring path = SystemPath((prefix_ + name).c_str());
  std::unique_ptr<OpenFile> record = NewRecord();
  const Status status = LookAtRegular(path, record.get(), info);
  if (status.ok()) *file = reinterpret_cast<FileHandle>(record.release());
  return status;
}

Status DescribeFile(FileHandle file, FileInfo* info) {
  return DescribeHandle(AsHandle(file), info);
}

// Runs are told apart by the marks of the files in work (LockFile).
Status MarkAsRun(FileHandle, bool) { return Status(); }

bool HeldByRun(FileHandle) { return true; }

void os::Sleep(int milliseconds) { sys::Sleep(static_cast<DWORD>(milliseconds)); }

Status LockFile(FileHandle file) {
  OpenFile* open = OpenFileOf(file);
  if (open->toRemove) {
    DWORD error = 0;
    if (TakeRange(open->handle, &error)) return Status();
    return ErrorStatus(error, error == ERROR_LOCK_VIOLATION ? Status::Kind::kBusy
                                                            : Status::Kind::kFailed);
  }
  return TryLock(open);
}

// The holder's final move cannot be made while the file is held open, nor
// may its mark be held meanwhile: both are let go of, and the name is kept
// to be held again, as it may by then hold the holder's new file (or, for a
// moment, be in its hands), for its attributes alone until its mark is had.
Status StandBack(FileHandle file, HolderMark* holder) {
  holder->Close();
  OpenFile* open = OpenFileOf(file);
  FileInfo info;
  std::wstring path = PathOfHandle(open->handle);
  if (path.empty() || !DescribeHandle(open->handle, &info).ok()) return Status();
  DWORD error = 0;
  const HANDLE mark = InWorkMark(info, &error);
  open->name.swap(path);
  sys::CloseHandle(open->handle);
  open->handle = INVALID_HANDLE_VALUE;
  if (open->inWork != nullptr) LetGoOfMark(open->inWork);
  open->inWork = nullptr;
  holder->mark_ = mark;
  return Status();
}

bool HolderMark::Free(int milliseconds) {
  if (mark_ == nullptr) return true;
  const HANDLE mark = static_cast<HANDLE>(mark_);
  if (!Owns(mark, static_cast<DWORD>(milliseconds))) return false;
  sys::ReleaseMutex(mark);
  return true;
}

void HolderMark::Close() {
  if (mark_ == nullptr) return;
  sys::CloseHandle(static_cast<HANDLE>(mark_));
  mark_ = nullptr;
}

Status HoldAgain(FileHandle file) {
  OpenFile* open = OpenFileOf(file);
  if (open->handle != INVALID_HANDLE_VALUE) return Status();
  const HANDLE named = OpenAttributesHandle(open->name);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION ? ErrorStatus(error, Status::Kind::kBusy)
                                            : MissingOrFailed();
  }
  open->handle = named;
  open->attributesOnly = true;
  return Status();
}

Status SetFileTimes(FileHandle file, const FileInfo& like) {
  const FILETIME accessed = FileTimeOf(like.accessed);
  const FILETIME modified = FileTimeOf(like.modified);
  return sys::SetFileTime(AsHandle(file), nullptr, &accessed, &modified)
             ? Status()
             : LastFailure();
}

// Files keep no owners or bits: a new one has what its folder hands down.
Status GiveOwnerAndGroup(FileHandle, const FileInfo&, FileInfo*) { return Status(); }

Status GiveBits(FileHandle, std::uint32_t, FileInfo*) { return Status(); }

Status os::ReadOnce(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                    std::size_t* got) {
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  const auto ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
  if (!sys::ReadFile(AsHandle(file), data, ask, &read,
                     offset == kAtPosition ? nullptr : &where)) {
    const DWORD error = GetLastError();
    // A read at an offset past the end says so; the end it is.
    if (error != ERROR_HANDLE_EOF) return ErrorStatus(error);
    read = 0;
  }
  *got = read;
  return Status();
}

Status OpenForReading(const char* path, FileHandle* file) {
  return OpenExisting(path, GENERIC_READ, file);
}


Status os::WriteOnce(FileHandle file, const void* data, std::size_t size,
                     std::size_t* put) {
  DWORD written = 0;
  const auto ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
  if (!sys::WriteFile(AsHandle(file), data, ask, &written, nullptr)) return LastFailure();
  *put = written;
  return Status();
}

Status FlushFile(FileHandle file) {
  return sys::FlushFileBuffers(AsHandle(file)) ? Status() : LastFailure();
}

// Windows flushes a file only through a handle that may write it, which a
// read-only map does not give.
Status FlushReadFile(FileHandle) { return Status(); }

Status CloseFile(FileHandle file) {
  OpenFile* open = OpenFileOf(file);
  const bool closed = open->handle == INVALID_HANDLE_VALUE || sys::CloseHandle(open->handle);
  const DWORD error = closed ? 0 : GetLastError();
  // The file first, then its mark: no run holds a map open without it.
  if (open->inWork != nullptr) LetGoOfMark(open->inWork);
  delete open;
  return closed ? Status() : ErrorStatus(error);
}

void KeptMark::TakeFrom(FileHandle file) {
  LetGo();
  OpenFile* open = OpenFileOf(file);
  mark_ = open->inWork;
  open->inWork = nullptr;
}

void KeptMark::LetGo() {
  if (mark_ == nullptr) return;
  LetGoOfMark(static_cast<HANDLE>(mark_));
  mark_ = nullptr;
}

// ---- The held folder -------------------------------------------------------

namespace {

// Whether the volume that holds the file `path` says it has no hard links
// (FAT and exFAT). A volume that does not say is taken to have them, and so
// is one that calls itself NTFS, which has had them from the start: Wine,
// for one, leaves the flag out. The link itself then gives the final answer.
bool VolumeLacksLinks(const std::wstring& path) {
  const HANDLE file = sys::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  wchar_t fileSystem[MAX_PATH + 1];
  const bool told = sys::GetVolumeInformationByHandleW(
                        file, nullptr, 0, nullptr, nullptr, &flags, fileSystem,
                        MAX_PATH + 1) != 0;
  sys::CloseHandle(file);
  return told && (flags & FILE_SUPPORTS_HARD_LINKS) == 0 &&
         std::wcscmp(fileSystem, L"NTFS") != 0;
}


}  // namespace

// Held without sharing its removal, which renaming it needs as well: while
// it is held, the folder can be neither renamed nor removed.
Status Folder::Open(const char* path) {
  Close();
  if (std::strlen(path) >= static_cast<std::size_t>(kMaxPath)) return os::PathTooLong();
  PathParts parts;
  SplitPath(path, &parts);
  std::string folder = std::string(parts.drive) + parts.dir;
  std::string prefix = folder;
  if (folder.empty() || folder.back() == ':') folder += '.';
  const std::wstring name = SystemPath(folder.c_str());
  const std::wstring typedPrefix = Utf16(prefix.c_str());
  std::wstring systemPrefix = IsSystemForm(typedPrefix) ? typedPrefix : SystemFolder(typedPrefix);
  std::unique_ptr<OpenFile> record = NewRecord();
  // A folder that may not be listed is held all the same, only not listed.
  bool readable = true;
  HANDLE opened = INVALID_HANDLE_VALUE;
  for (const DWORD access : {FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                             FILE_TRAVERSE | SYNCHRONIZE}) {
    opened = sys::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
    readable = false;
  }
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return ErrorStatus(error, missing ? Status::Kind::kMissing : Status::Kind::kFailed);
  }
  prefix_.swap(prefix);
  systemPrefix_.swap(systemPrefix);
  handle_ = Adopt(std::move(record), opened);
  readable_ = readable;
  return Status();
}

void Folder::Close() {
  if (handle_ == kNoFile) return;
  CloseFile(handle_);
  handle_ = kNoFile;
  readable_ = false;
}

Status Folder::Describe(const char* name, FileInfo* info, FileRole role) const {
  const os::RoleOfCalls calls(role, name);
  const NameInFolder path(systemPrefix_, name);
  if (!path.fits()) return os::PathTooLong();
  const HANDLE named = sys::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return MissingOrFailed();
  const Status described = DescribeHandle(named, info);
  sys::CloseHandle(named);
  return described;
}

// A new file is an ordinary writable one, whoever is to open it; its
// permissions are those that the folder hands down. The handle lets others
// read the file but not write it; it shares deleting, so that the file can
// be moved to its final name while it is held.
Status Folder::CreateFile(const char* name, NewFileAccess, FileHandle* file,
                          FileInfo* made, FileRole role) const {
  const os::RoleOfCalls calls(role, name);
  std::unique_ptr<OpenFile> record = NewRecord();
  const HANDLE created = sys::CreateFileW(
      SystemPath((prefix_ + name).c_str()).c_str(), GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return ErrorStatus(error, taken ? Status::Kind::kExists : Status::Kind::kFailed);
  }
  *file = Adopt(std::move(record), created);
  if (made == nullptr) return Status();
  const Status described = DescribeHandle(created, made);
  if (!described.ok()) {
    CloseFile(*file);
    *file = kNoFile;
    sys::DeleteFileW(SystemPath((prefix_ + name).c_str()).c_str());
  }
  return described;
}

Status Folder::Remove(const char* name, FileRole role) const {
  const os::RoleOfCalls calls(role, name);
  const NameInFolder path(systemPrefix_, name);
  if (!path.fits()) return os::PathTooLong();
  if (sys::DeleteFileW(path.c_str())) return Status();
  const Status failed = MissingOrFailed();
  const DWORD attributes = sys::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return failed;
  }
  return RemoveReadOnly(path.c_str(), attributes);
}

Status Folder::Link(const char* existing, const char* added, FileRole role) const {
  const os::RoleOfCalls calls(role, added);
  const std::wstring from = SystemPath((prefix_ + existing).c_str());
  if (VolumeLacksLinks(from)) {
    return ErrorStatus(ERROR_NOT_SUPPORTED, Status::Kind::kNotSupported);
  }
  if (sys::CreateHardLinkW(SystemPath((prefix_ + added).c_str()).c_str(), from.c_str(), nullptr)) {
    return Status();
  }
  return NameFailure(GetLastError());
}

Status Folder::RenameNoReplace(const char* from, const char* to, FileRole fromRole,
                               FileRole toRole) const {
  const os::RoleOfCalls calls(toRole, to, fromRole, from);
  if (sys::MoveFileExW(SystemPath((prefix_ + from).c_str()).c_str(),
                       SystemPath((prefix_ + to).c_str()).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return Status();
  }
  return NameFailure(GetLastError());
}

// Windows refuses to replace a read-only file. A read-only map is converted
// all the same, as on POSIX systems, where the folder's permission decides:
// the target's attribute is cleared for the move (and put back if the move
// fails), and the file that takes its place keeps its own attributes. The
// attribute belongs to the file, not to a name, so clearing it clears it
// under every other name of the old file too (its linked backup, other hard
// links): once the move is made, the old file gets it back, reached by its
// number through the held folder, and so does `keptAs`, a copy. The move
// itself cannot wait for that: the system refuses to replace a file that is
// open, even by us.
Status Folder::Replace(const char* from, const char* to, const char* keptAs,
                       Status* restored, FileRole fromRole, FileRole toRole) const {
  const os::RoleOfCalls calls(toRole, to, fromRole, from);
  if (restored != nullptr) *restored = Status();
  const std::wstring source = SystemPath((prefix_ + from).c_str());
  const std::wstring target = SystemPath((prefix_ + to).c_str());
  const DWORD attributes = sys::GetFileAttributesW(target.c_str());
  const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  FileInfo old;
  if (readOnly) {
    const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (!Describe(to, &old).ok() ||
        !sys::SetFileAttributesW(target.c_str(),
                                 writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) {
      return LastFailure();
    }
  }
  Status putBack;
  if (!sys::MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (readOnly && !sys::SetFileAttributesW(target.c_str(), attributes)) {
      putBack = LastFailure();
    }
    if (restored != nullptr) *restored = putBack;
    // Refused while another process has either file open for a moment.
    return ErrorStatus(error, error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                                  ? Status::Kind::kBusy
                                  : Status::Kind::kFailed);
  }
  // The move is made, and a failure now must not undo it: at worst the old
  // file, whole, stays writable, which the caller is told.
  if (readOnly) {
    Status byNumber;
    if (old.links > 1) {
      FILE_ID_DESCRIPTOR id = {};
      id.dwSize = sizeof id;
      id.Type = FileIdType;
      id.FileId.QuadPart = static_cast<LONGLONG>(old.number);
      const HANDLE kept = sys::OpenFileById(AsHandle(handle_), &id, FILE_WRITE_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, FILE_FLAG_OPEN_REPARSE_POINT);
      if (kept == INVALID_HANDLE_VALUE) {
        byNumber = LastFailure();
      } else {
        if (!SetAttributesOf(kept, attributes)) byNumber = LastFailure();
        sys::CloseHandle(kept);
      }
    }
    Status byName;
    if (keptAs != nullptr &&
        !sys::SetFileAttributesW(SystemPath((prefix_ + keptAs).c_str()).c_str(), attributes)) {
      byName = LastFailure();
    }
    // A linked backup is the old file: given back under its name, the
    // attribute is the old file's under all of them.
    FileInfo kept;
    if (!byNumber.ok() && keptAs != nullptr && byName.ok() && Describe(keptAs, &kept).ok() &&
        SameFile(kept, old)) {
      byNumber = Status();
    }
    putBack = byNumber.ok() ? byName : byNumber;
  }
  if (restored != nullptr) *restored = putBack;
  return Status();
}

// No file system of Windows swaps two names in one step.
Status Folder::Exchange(const char*, const char*, FileRole, FileRole) const {
  return ErrorStatus(ERROR_NOT_SUPPORTED, Status::Kind::kNotSupported);
}

// Opened sharing everything, so that a live run's file, held for writing,
// opens too, and asked for its lock; removed through that same handle, so
// that what goes is the file examined.
Status Folder::OpenToRemove(const char* name, FileHandle* file, FileRole role) const {
  const os::RoleOfCalls calls(role, name);
  std::unique_ptr<OpenFile> record = NewRecord();
  const HANDLE opened = sys::CreateFileW(
      SystemPath((prefix_ + name).c_str()).c_str(), GENERIC_READ | DELETE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return MissingOrFailed();
  const Status regular = CheckRegular(opened);
  if (!regular.ok()) {
    sys::CloseHandle(opened);
    return regular;
  }
  record->toRemove = true;
  *file = Adopt(std::move(record), opened);
  return Status();
}

Status Folder::RemoveOpened(const char*, FileHandle file, FileRole) const {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return sys::SetFileInformationByHandle(AsHandle(file), FileDispositionInfo, &disposition,
                                         sizeof disposition)
             ? Status()
             : LastFailure();
}

Status Folder::ListFiles(std::vector<std::string>* names) const {
  if (!readable_) return ErrorStatus(ERROR_ACCESS_DENIED, Status::Kind::kNotSupported);
  WIN32_FIND_DATAW found;
  const HANDLE search =
      sys::FindFirstFileW(SystemPath((prefix_ + "*").c_str()).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return LastFailure();
  const SearchCloser closer{search};
  do {
    if (IsOrdinaryFile(found.dwFileAttributes)) names->push_back(Utf8(found.cFileName));
  } while (sys::FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? Status() : ErrorStatus(error);
}

// Windows offers no flush of a folder's entries; the moves above are made
// with write-through instead.
Status Folder::Flush(FileHandle) const { return Status(); }

// The heap keeps freed blocks for the next ones by itself, and pages come as
// they are written.
bool KeepFreedBlocksBelow(std::size_t) { return false; }

void PrefaultBlock(void*, std::size_t) {}

// Read and written in chunks through the handles; holes are written out.
CopyStatus CopyFileData(FileHandle from, FileHandle to, std::int64_t size) {
  return os::CopyByReading(from, to, 0, size);
}

// The new file has the security its folder hands down; see docs/windows.md.
CopyStatus CopyExtendedAttributes(FileHandle, FileHandle, std::vector<AttributeNotKept>*) {
  return CopyStatus();
}

// ---- Console, screen, environment, process ---------------------------------

namespace {

// The console that `stream` writes to; nullptr when it goes to a file, a
// pipe or nowhere.
HANDLE ConsoleOf(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !sys::GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

// Shows UTF-8 text on a console, in UTF-16, with CR LF line ends when asked.
// A console that takes nothing loses the rest.
void WriteToConsole(HANDLE console, const char* text, std::size_t size,
                    bool crlf) {
  const std::wstring wide = Utf16(text, size);
  std::wstring shown;
  shown.reserve(wide.size());
  for (const wchar_t c : wide) {
    if (crlf && c == L'\n') shown += L'\r';
    shown += c;
  }
  const wchar_t* at = shown.data();
  std::size_t left = shown.size();
  while (left > 0) {
    DWORD put = 0;
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 14));
    if (!sys::WriteConsoleW(console, at, ask, &put, nullptr) || put == 0) return;
    at += put;
    left -= put;
  }
}

// Text for `stream`: the bytes to a file or a pipe, through the C runtime
// (which turns LF into CR LF there); the letters to a console.
void WriteText(std::FILE* stream, const char* text, std::size_t size) {
  const HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    std::fwrite(text, 1, size, stream);
    return;
  }
  std::fflush(stream);  // whatever the stream holds comes first
  WriteToConsole(console, text, size, true);
}

}  // namespace

bool os::IsTerminal(Stream stream) {
  return ConsoleOf(stream == Stream::kOutput ? stdout : stderr) != nullptr;
}

int VPrintOut(const char* format, std::va_list args) {
  char small[512];
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    WriteText(stdout, small, static_cast<std::size_t>(length));
  } else {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    WriteText(stdout, text.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return length;
}

void PutError(const char* text) {
  WriteText(stderr, text, std::strlen(text));
  std::fflush(stderr);
}

// Windows hands out handles, never the number of a closed standard stream.
void OpenStandardStreams() {}

// The C runtime keeps the system's code of the write that failed in
// _doserrno; GetLastError() by then tells of later calls (the console probe
// of the next print says "Invalid handle" for every file).
Status FlushStandardOutput() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return Status();
  const auto error = static_cast<DWORD>(_doserrno);
  return ErrorStatus(error != 0 ? error : ERROR_WRITE_FAULT);
}

void ConsoleWrite(const char* text, std::size_t size) {
  const HANDLE console = sys::GetStdHandle(STD_ERROR_HANDLE);
  if (console == nullptr || console == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (sys::GetConsoleMode(console, &mode)) {
    WriteToConsole(console, text, size, false);
    return;
  }
  while (size > 0) {
    DWORD put = 0;
    const auto ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
    // A closed console takes nothing: debug text is lost.
    if (!sys::WriteFile(console, text, ask, &put, nullptr) || put == 0) return;
    text += put;
    size -= put;
  }
}

// Both on a console, or both on the same file (`>log 2>&1`).
bool OutputsShareLines() {
  const HANDLE output = sys::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE errors = sys::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (sys::GetConsoleMode(output, &mode) && sys::GetConsoleMode(errors, &mode)) return true;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!sys::GetFileInformationByHandle(output, &a) ||
      !sys::GetFileInformationByHandle(errors, &b)) {
    return false;
  }
  FileInfo first, second;
  Identify(a, &first);
  Identify(b, &second);
  return SameFile(first, second);
}

void ConsoleReset() {
  const HANDLE console = sys::GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  // Only a real console has attributes; a pipe or a file has none to reset.
  if (sys::GetConsoleScreenBufferInfo(console, &screen)) {
    sys::SetConsoleTextAttribute(console,
                            FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
  }
}

bool EnableTerminalEscapes() {
  const HANDLE console = ConsoleOf(stdout);
  if (console == nullptr) return true;  // a file or a pipe keeps the bytes
  DWORD mode = 0;
  sys::GetConsoleMode(console, &mode);
  return sys::SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT |
                                     ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// ---- Files of the user's own -----------------------------------------------

std::uint32_t CurrentUser() { return 0; }

Status TemporaryFolder(std::string* folder) {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = sys::GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) {
    *folder = "%TEMP%\\";
    return length == 0 ? LastFailure() : ErrorStatus(ERROR_FILENAME_EXCED_RANGE);
  }
  *folder = Utf8(temporary, length);
  return Status();
}

Status OpenSharedFile(const char* path, bool write, bool create, FileHandle* file,
                      FileRole role) {
  const os::RoleOfCalls calls(role, path);
  std::unique_ptr<OpenFile> record = NewRecord();
  const HANDLE opened = sys::CreateFileW(
      SystemPath(path).c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return MissingOrFailed();
  *file = Adopt(std::move(record), opened);
  return Status();
}

Status SetPermissions(FileHandle, std::uint32_t) { return Status(); }

// A mapping longer than the file makes the file that long, its space
// allocated, so a full disk refuses it here and not at a write; a file cut
// short by something else is mended the same way.
Status MapFileShared(FileHandle file, std::size_t size, void** mapped) {
  const HANDLE mapping = sys::CreateFileMappingW(AsHandle(file), nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(size), nullptr);
  if (mapping == nullptr) return LastFailure();
  void* view = sys::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  const Status mappedStatus = view != nullptr ? Status() : LastFailure();
  sys::CloseHandle(mapping);  // the view keeps the mapping and the file
  if (view != nullptr) *mapped = view;
  return mappedStatus;
}


// Each value handed out stays valid until the next lookup of the same name,
// as the C library's getenv keeps its values for the process.
const char* GetEnvironment(const char* name) {
  static std::map<std::string, std::string> values;
  const std::wstring wideName = Utf16(name);
  const DWORD needed = sys::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return nullptr;
  std::wstring value(needed, L'\0');
  const DWORD length =
      sys::GetEnvironmentVariableW(wideName.c_str(), &value[0], needed);
  if (length >= needed) return nullptr;  // changed in between
  std::string& kept = values[name];
  kept = Utf8(value.c_str(), length);
  return kept.c_str();
}

// ---- Interruptions ---------------------------------------------------------

namespace {

// Set from the console's own thread, read by the program's: a handler's
// flag, static as the handler is.
std::atomic<bool> stopAsked{false};

BOOL WINAPI NoteConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // Asked twice: the system's default handler ends the program.
      return stopAsked.exchange(true) ? FALSE : TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends as soon as this returns: it waits instead, until
      // the program's thread has cleaned up and ends the process itself,
      // or the system's own time (some five seconds) runs out.
      stopAsked = true;
      sys::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterruptions() { sys::SetConsoleCtrlHandler(NoteConsoleEvent, TRUE); }

bool Interrupted() { return stopAsked; }

void os::EndAsRequested() { ExitProcess(STATUS_CONTROL_C_EXIT); }

void os::StopNotingRequests() { sys::SetConsoleCtrlHandler(NoteConsoleEvent, FALSE); }

// ---- The entry point -------------------------------------------------------

int RunWithUtf8Arguments(int argc, wchar_t* argv[],
                         int (*programMain)(int argc, char* argv[])) {
  // Kept to the end of the process, which may hold on to its arguments.
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8(argv[i]));
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  return programMain(argc, pointers.data());
}

}  // namespace platform
