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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle AsFileHandle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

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

// The order of NTFS, which compares names in upper case: A_B comes after AB.
// Names that differ in letter case only keep a fixed order among themselves.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  std::string upperA(a);
  std::string upperB(b);
  for (char& c : upperA) c = UpperAscii(c);
  for (char& c : upperB) c = UpperAscii(c);
  return upperA != upperB ? upperA < upperB : a < b;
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
bool RemoveReadOnly(const char* path, DWORD attributes) {
  const HANDLE file = CreateFileA(
      path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool keepsNames =
      GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 1;
  bool removed = false;
  if (SetAttributesOf(file, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    removed = DeleteFileA(path) != 0;
    if (keepsNames || !removed) SetAttributesOf(file, attributes);
  }
  CloseHandle(file);
  return removed;
}

NameResult ResultOfNameFailure(DWORD error) {
  switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return NameResult::kExists;
    case ERROR_FILE_NOT_FOUND:
      return NameResult::kMissing;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return NameResult::kNotSupported;
    default:
      return NameResult::kFailed;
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

// ---- Directory search ------------------------------------------------------

struct FileSearch::State {
  std::vector<std::string> matches;
  std::size_t next = 0;
};

FileSearch::FileSearch(const char* pattern) : state_(new State) {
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
      state_->matches.emplace_back(found.cFileName);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // NTFS lists names sorted, FAT in the order they were made: sorted here,
  // the NTFS way, on every file system.
  std::sort(state_->matches.begin(), state_->matches.end(), LessIgnoringCase);
}

FileSearch::~FileSearch() { delete state_; }

const char* FileSearch::Next() {
  if (state_->next >= state_->matches.size()) return nullptr;
  return state_->matches[state_->next++].c_str();
}

// ---- Files -----------------------------------------------------------------

FileHandle OpenForReading(const char* path) {
  return AsFileHandle(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
}

// The new file is an ordinary writable one, whatever the attributes of
// `map`; its permissions are those that the folder hands down to new files.
// (`near` is a macro of the system headers, hence another name here.)
FileHandle CreateFileBeside(const char* map, char* created) {
  // Seeded once per run: setting up the entropy source costs more than the
  // rest of a small map's conversion.
  static std::mt19937 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[kMaxPath];
    const int length = std::snprintf(name, sizeof name, "%s.%08lx.tmp", map,
                                     static_cast<unsigned long>(generator()));
    if (length < 0 || length >= kMaxPath) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return kNoFile;
    }
    const HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return kNoFile;
    }
    std::memcpy(created, name, static_cast<std::size_t>(length) + 1);
    return AsFileHandle(file);
  }
  return kNoFile;
}

bool FileLength(FileHandle file, std::int64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(file), &size)) return false;
  *length = size.QuadPart;
  return true;
}

bool ReadFully(FileHandle file, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    DWORD got = 0;
    const auto ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
    if (!ReadFile(AsHandle(file), at, ask, &got, nullptr) || got == 0) {
      return false;
    }
    at += got;
    size -= got;
  }
  return true;
}

bool WriteFully(FileHandle file, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    DWORD put = 0;
    const auto ask = static_cast<DWORD>(std::min(size, kMaxTransfer));
    if (!WriteFile(AsHandle(file), at, ask, &put, nullptr) || put == 0) {
      return false;
    }
    at += put;
    size -= put;
  }
  return true;
}

bool FlushFile(FileHandle file) { return FlushFileBuffers(AsHandle(file)) != 0; }

bool CloseFile(FileHandle file) { return CloseHandle(AsHandle(file)) != 0; }

bool RemoveFile(const char* path) {
  if (DeleteFileA(path)) return true;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         RemoveReadOnly(path, attributes);
}

NameResult HardLink(const char* existing, const char* added) {
  if (CreateHardLinkA(added, existing, nullptr)) return NameResult::kDone;
  return ResultOfNameFailure(GetLastError());
}

NameResult RenameNoReplace(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return NameResult::kDone;
  return ResultOfNameFailure(GetLastError());
}

// Windows refuses to replace a read-only file. A read-only map is converted
// all the same, as on POSIX systems, where the folder's permission decides:
// the target's attribute is cleared for the move (and put back if the move
// fails), and the file that takes its place keeps its own attributes.
bool ReplaceFile(const char* from, const char* to) {
  constexpr DWORD kMove = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  const DWORD attributes = GetFileAttributesA(to);
  const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (!readOnly) return MoveFileExA(from, to, kMove) != 0;

  const DWORD writable = attributes & ~FILE_ATTRIBUTE_READONLY;
  if (!SetFileAttributesA(to, writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) {
    return false;
  }
  if (MoveFileExA(from, to, kMove)) return true;
  SetFileAttributesA(to, attributes);
  return false;
}

// Windows offers no flush of a folder's entries; the moves above are made
// with write-through instead.
bool FlushFolderOf(const char*) { return true; }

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

void ConsoleReset() {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO screen;
  // Only a real console has attributes; a pipe or a file has none to reset.
  if (GetConsoleScreenBufferInfo(console, &screen)) {
    SetConsoleTextAttribute(console,
                            FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
  }
}

std::uint16_t* MapScreen(bool create) {
  constexpr DWORD kScreenBytes = kScreenColumns * kScreenRows * 2;
  char path[kMaxPath];
  if (!ScreenFilePath(path)) return nullptr;
  const HANDLE file = CreateFileA(
      path, GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;

  // A mapping longer than the file makes the file that long: a screen file
  // cut short by something else is mended the same way.
  void* cells = nullptr;
  const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0,
                                            kScreenBytes, nullptr);
  if (mapping != nullptr) {
    cells = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kScreenBytes);
    CloseHandle(mapping);  // the view keeps the mapping and the file
  }
  CloseHandle(file);
  return static_cast<std::uint16_t*>(cells);
}

const char* GetEnvironment(const char* name) { return std::getenv(name); }

void Exit(int code) {
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace platform
