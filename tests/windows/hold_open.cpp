// Holds a file open as another program would, until told to let go. Used by
// the tests as the other program that has a map open, and as a run of
// mapup4 that has it in work.
//
//   hold_open FILE MARKER [SHARING]
//
// SHARING is what the holder lets others do meanwhile: the letters r, w and
// d (reading, writing, deletion), or "-" for nothing; without it, reading and
// writing, as most programs open files (the C runtime's fopen among them).
// SHARING "lock" holds the file as a run holds the map it converts: opened
// and locked through the program's own platform layer; "open" holds it as a
// run holds it for the moment between its open and its lock: opened through
// that layer, not locked.
//
// Opens FILE, then makes the file MARKER to say so, and keeps FILE open until
// MARKER is gone (at most a minute). Exit status 0, or 2 when FILE cannot be
// opened or MARKER made.
#include "windows/windows_api.h"

#include <cwchar>
#include <string>

#include "platform/platform.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], bytes, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

DWORD SharingOf(const wchar_t* letters) {
  DWORD sharing = 0;
  for (const wchar_t* letter = letters; *letter != L'\0'; ++letter) {
    if (*letter == L'r') sharing |= FILE_SHARE_READ;
    if (*letter == L'w') sharing |= FILE_SHARE_WRITE;
    if (*letter == L'd') sharing |= FILE_SHARE_DELETE;
  }
  return sharing;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc != 3 && argc != 4) return 2;
  const wchar_t* sharing = argc == 4 ? argv[3] : L"rw";
  HANDLE held = INVALID_HANDLE_VALUE;
  platform::Folder folder;
  platform::FileHandle locked = platform::kNoFile;
  const bool locks = std::wcscmp(sharing, L"lock") == 0;
  if (locks || std::wcscmp(sharing, L"open") == 0) {
    const std::string path = Utf8(argv[1]);
    platform::PathParts parts;
    platform::SplitPath(path.c_str(), &parts);
    platform::FileInfo info;
    if (!folder.Open(path.c_str()).ok() ||
        !folder.OpenRegular((std::string(parts.name) + parts.ext).c_str(), &locked, &info).ok() ||
        (locks && !platform::LockFile(locked).ok())) {
      return 2;
    }
  } else {
    held = CreateFileW(argv[1], GENERIC_READ, SharingOf(sharing), nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 2;
  }
  const HANDLE marker = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(marker);
  for (int waited = 0; waited < 6000; ++waited) {
    if (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(10);
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  if (locked != platform::kNoFile) platform::CloseFile(locked);
  return 0;
}
