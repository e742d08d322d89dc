// The platform services on Windows. Paths go to the system as they are typed:
// it takes '\\' and '/' alike, drive letters, and names in any letter case.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // the C++ library may have asked for it already
#define NOMINMAX
#endif
#include <windows.h>
// The system's own ReplaceFile would rename ours.
#undef ReplaceFile

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle AsFileHandle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

Status ErrorStatus(DWORD error, Status::Kind kind = Status::Kind::kFailed) {
  return Status(kind, error);
}

// The failure that GetLastError names now.
Status LastFailure() { return ErrorStatus(GetLastError()); }

// The most bytes one ReadFile or WriteFile call is asked to move.
constexpr std::size_t kMaxTransfer = 1u << 30;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// The last component of a pattern: after the last separator or the drive.
const char* NamePatternOf(const char* pattern) {
  const char* name = pattern;
  if (pattern[0] != '\0' && pattern[1] == ':') name = pattern + 2;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  return name;
}

bool IsOrdinaryFile(DWORD attributes) {
  constexpr DWORD kNotOrdinary =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
      FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  return (attributes & kNotOrdinary) == 0;
}

bool SetAttributesOf(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO info = {};  // zero times: left as they are
  info.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info) !=
         0;
}

// Removes a read-only name, as POSIX systems do, where only the folder's
// permission counts. The attribute belongs to the file, not to the name, so
// when the file has further names it is cleared through a handle that puts it
// back once this name is gone.
Status RemoveReadOnly(const char* path, DWORD attributes) {
  const HANDLE file = CreateFileA(
      path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastFailure();
  BY_HANDLE_FILE_INFORMATION info;
  const bool keepsNames =
      GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1;
  Status removed;
  if (!SetAttributesOf(file, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    removed = LastFailure();
  } else {
    if (!DeleteFileA(path)) removed = LastFailure();
    if (keepsNames || !removed.ok()) SetAttributesOf(file, attributes);
  }
  CloseHandle(file);
  return removed;
}

// The failure of a call that makes a new name.
Status NameFailure(DWORD error) {
  switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrorStatus(error, Status::Kind::kExists);
    case ERROR_FILE_NOT_FOUND:
      return ErrorStatus(error, Status::Kind::kMissing);
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return ErrorStatus(error, Status::Kind::kNotSupported);
    default:
      return ErrorStatus(error);
  }
}

// The screen file in the user's temporary folder; false when the folder's
// name leaves no room.
bool ScreenFilePath(char* path) {
  static const char kName[] = "mapup4-mda";
  const DWORD length = GetTempPathA(kMaxPath, path);
  if (length == 0 || length + sizeof kName > static_cast<DWORD>(kMaxPath)) {
    return false;
  }
  std::memcpy(path + length, kName, sizeof kName);
  return true;
}

}  // namespace

// ---- Primitives of the common code -----------------------------------------

namespace os {

Status PathTooLong() { return ErrorStatus(ERROR_FILENAME_EXCED_RANGE); }

// A new file is an ordinary writable one, whatever its neighbour is; its
// permissions are those that the folder hands down.
NewFileMode ModeBeside(const char*) { return NewFileMode(); }

// The handle lets others read the file but not write it for as long as it
// is open, which marks it as a live run's (LockNewFile); it shares deleting,
// so that the file can be moved to its final name while it is held.
Status CreateNewFile(const char* path, const NewFileMode&, FileHandle* file) {
  const HANDLE created = CreateFileA(path, GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE,
                                     nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool taken =
        error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return ErrorStatus(error, taken ? Status::Kind::kExists
                                    : Status::Kind::kFailed);
  }
  *file = AsFileHandle(created);
  return Status();
}

// The lock is the handle that made the file, open for writing: nobody can
// open the file while it is held without sharing the writing.
bool LockNewFile(const char*, FileHandle) { return true; }

// Opened without sharing the writing, which the writing handle of a live
// run's file refuses, and removed through that same handle, so that what
// goes is the file examined.
bool RemoveIfLeftover(const char* path, const char* signature,
                      std::size_t size) {
  const HANDLE file = CreateFileA(path, GENERIC_READ | DELETE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool leftover = GetFileType(file) == FILE_TYPE_DISK &&
                  GetFileInformationByHandle(file, &info) &&
                  (info.dwFileAttributes &
                   (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                    FILE_ATTRIBUTE_READONLY)) == 0;
  if (leftover && (info.nFileSizeHigh != 0 || info.nFileSizeLow != 0)) {
    char first[16];
    DWORD got = 0;
    leftover = size <= sizeof first && info.nFileSizeHigh == 0 &&
               info.nFileSizeLow >= size &&
               ReadFile(file, first, static_cast<DWORD>(size), &got, nullptr) &&
               got == size && std::memcmp(first, signature, size) == 0;
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  const bool removed =
      leftover && SetFileInformationByHandle(file, FileDispositionInfo,
                                             &disposition, sizeof disposition);
  CloseHandle(file);
  return removed;
}

void ListMatchingFiles(const char* pattern, std::vector<std::string>* names) {
  const char* namePattern = NamePatternOf(pattern);
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // The system's search also matches the short 8.3 names of files, so that
    // *.MAP finds LEVEL1.MAPX through LEVE~1.MAP; every match is therefore
    // checked again against its long name.
    if (IsOrdinaryFile(found.dwFileAttributes) &&
        MatchesWildCard(namePattern, found.cFileName)) {
      names->emplace_back(found.cFileName);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// NTFS lists names sorted, FAT in the order they were made: sorted here, the
// NTFS way, on every file system. NTFS compares names in upper case, so A_B
// comes after AB; names that differ in letter case only keep a fixed order
// among themselves.
bool ListsBefore(const std::string& a, const std::string& b) {
  std::string upperA(a);
  std::string upperB(b);
  for (char& c : upperA) c = UpperAscii(c);
  for (char& c : upperB) c = UpperAscii(c);
  return upperA != upperB ? upperA < upperB : a < b;
}

}  // namespace os

// ---- Results ---------------------------------------------------------------

std::string DescribeSystemError(std::uint32_t systemCode) {
  char text[512];
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      systemCode, 0, text, sizeof text, nullptr);
  // The system's messages end in a full stop and a line end.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.' || text[length - 1] == ' ')) {
    --length;
  }
  if (length == 0) return "system error " + std::to_string(systemCode);
  return std::string(text, length);
}

// ---- Files -----------------------------------------------------------------

Status OpenForReading(const char* path, FileHandle* file) {
  const HANDLE opened = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastFailure();
  *file = AsFileHandle(opened);
  return Status();
}

Status FileLength(FileHandle file, std::int64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(file), &size)) return LastFailure();
  *length = size.QuadPart;
  return Status();
}

Status ReadFully(FileHandle file, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    DWORD got = 0;
    const auto ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
    if (!ReadFile(AsHandle(file), at, ask, &got, nullptr)) return LastFailure();
    if (got == 0) return Status(Status::Kind::kFailed, 0);  // the file ended
    at += got;
    size -= got;
  }
  return Status();
}

Status WriteFully(FileHandle file, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    DWORD put = 0;
    const auto ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
    if (!WriteFile(AsHandle(file), at, ask, &put, nullptr)) return LastFailure();
    if (put == 0) return Status(Status::Kind::kFailed, 0);
    at += put;
    size -= put;
  }
  return Status();
}

Status FlushFile(FileHandle file) {
  return FlushFileBuffers(AsHandle(file)) ? Status() : LastFailure();
}

Status CloseFile(FileHandle file) {
  return CloseHandle(AsHandle(file)) ? Status() : LastFailure();
}

Status RemoveFile(const char* path) {
  if (DeleteFileA(path)) return Status();
  const Status failed = LastFailure();
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return failed;
  }
  return RemoveReadOnly(path, attributes);
}

namespace {

// The volume and file number of the file `path`; false when it cannot be
// examined.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE file = CreateFileA(
      path, FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

bool IsSameFile(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return FileIdentity(a, &first) && FileIdentity(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

Status HardLink(const char* existing, const char* added) {
  if (CreateHardLinkA(added, existing, nullptr)) return Status();
  return NameFailure(GetLastError());
}

Status RenameNoReplace(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return Status();
  return NameFailure(GetLastError());
}

// Windows refuses to replace a read-only file. A read-only map is converted
// all the same, as on POSIX systems, where the folder's permission decides:
// the target's attribute is cleared for the move (and put back if the move
// fails), and the file that takes its place keeps its own attributes.
Status ReplaceFile(const char* from, const char* to) {
  constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  const DWORD attributes = GetFileAttributesA(to);
  const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (!readOnly) {
    return MoveFileExA(from, to, kMove) ? Status() : LastFailure();
  }

  const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
  if (!SetFileAttributesA(to, writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) {
    return LastFailure();
  }
  if (MoveFileExA(from, to, kMove)) return Status();
  const Status failed = LastFailure();
  SetFileAttributesA(to, attributes);
  return failed;
}

// Windows offers no flush of a folder's entries; the moves above are made
// with write-through instead.
FolderFlusher::~FolderFlusher() = default;

Status FolderFlusher::FlushFolderOf(const char*) { return Status(); }

// The heap keeps freed blocks for the next ones by itself, and pages come as
// they are written.
void KeepFreedBlocks() {}

void PrefaultBlock(void*, std::size_t) {}

// ---- Console, screen, environment, process ---------------------------------

void ConsoleWrite(const char* text, std::size_t size) {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  if (console == nullptr || console == INVALID_HANDLE_VALUE) return;
  while (size > 0) {
    DWORD put = 0;
    const auto ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
    // A closed console takes nothing: debug text is lost.
    if (!WriteFile(console, text, ask, &put, nullptr) || put == 0) return;
    text += put;
    size -= put;
  }
}

bool OutputsShareTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
}

void ConsoleReset() {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  // Only a real console has attributes; a pipe or a file has none to reset.
  if (GetConsoleScreenBufferInfo(console, &screen)) {
    SetConsoleTextAttribute(console,
                            FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
  }
}

namespace {

constexpr DWORD kScreenBytes = kScreenCells * 2;

// The system's own words for a failure, for messages.
const char* SystemErrorText(DWORD error) {
  static char text[256];
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, text, sizeof text, nullptr);
  if (length == 0) {
    std::snprintf(text, sizeof text, "system error %lu",
                  static_cast<unsigned long>(error));
    return text;
  }
  // The text ends with a full stop and a line break.
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == '.' || text[length - 1] == ' ')) {
    text[--length] = '\0';
  }
  return text;
}

// The screen file opened for `access`; INVALID_HANDLE_VALUE, with `problem`
// filled in, when it cannot be had. The file lives in the user's own
// temporary folder, so it is not checked for owner, names and mode as on
// POSIX systems.
HANDLE OpenScreenFile(DWORD access, bool create, ScreenProblem* problem) {
  problem->missing = false;
  if (!ScreenFilePath(problem->path)) {
    std::snprintf(problem->path, sizeof problem->path, "%%TEMP%%\\mapup4-mda");
    problem->reason = "the temporary folder's name is too long";
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file = CreateFileA(
      problem->path, access,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    problem->missing = error == ERROR_FILE_NOT_FOUND;
    problem->reason = SystemErrorText(error);
  }
  return file;
}

}  // namespace

std::uint16_t* MapScreen(bool create, ScreenProblem* problem) {
  ScreenProblem unasked;
  if (problem == nullptr) problem = &unasked;
  const HANDLE file =
      OpenScreenFile(GENERIC_READ | GENERIC_WRITE, create, problem);
  if (file == INVALID_HANDLE_VALUE) return nullptr;

  // A mapping longer than the file makes the file that long, its space
  // allocated, so a full disk refuses the screen here and not at a write; a
  // screen file cut short by something else is mended the same way.
  void* cells = nullptr;
  const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0,
                                            kScreenBytes, nullptr);
  if (mapping != nullptr) {
    cells = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kScreenBytes);
    CloseHandle(mapping);  // the view keeps the mapping and the file
  }
  if (cells == nullptr) problem->reason = SystemErrorText(GetLastError());
  CloseHandle(file);
  return static_cast<std::uint16_t*>(cells);
}

bool ReadScreen(std::uint16_t* cells, ScreenProblem* problem) {
  const HANDLE file = OpenScreenFile(GENERIC_READ, false, problem);
  if (file == INVALID_HANDLE_VALUE) return false;
  char* bytes = reinterpret_cast<char*>(cells);
  std::memset(bytes, 0, kScreenBytes);
  DWORD got = 0;
  bool read = true;
  while (got < kScreenBytes) {
    DWORD chunk = 0;
    read = ReadFile(file, bytes + got, kScreenBytes - got, &chunk, nullptr) != 0;
    if (!read || chunk == 0) break;
    got += chunk;
  }
  if (!read) problem->reason = SystemErrorText(GetLastError());
  CloseHandle(file);
  return read;
}

const char* GetEnvironment(const char* name) { return std::getenv(name); }

void Exit(int code) {
  std::fflush(stdout);
  std::exit(code);
}

// ---- Interruptions ---------------------------------------------------------

namespace {

// Set from the console's own thread, read by the program's.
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
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchInterruptions() { SetConsoleCtrlHandler(NoteConsoleEvent, TRUE); }

bool Interrupted() { return stopAsked; }

void EndForInterruption() {
  std::fflush(stdout);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void StopCatchingInterruptions() {
  // What the run printed must not be lost to a request that now ends the
  // program at once, before the buffers are written out at its end.
  std::fflush(stdout);
  SetConsoleCtrlHandler(NoteConsoleEvent, FALSE);
  if (stopAsked) EndForInterruption();
}

}  // namespace platform
