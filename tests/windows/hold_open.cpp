// Holds a file open the way most programs do (the C runtime's fopen among
// them): for reading, sharing reading and writing but not deletion, until
// told to let go. Used by the tests as the other program that has a map open.
//
//   hold_open FILE MARKER
//
// Opens FILE, then makes the file MARKER to say so, and keeps FILE open until
// MARKER is gone (at most a minute). Exit status 0, or 2 when FILE cannot be
// opened or MARKER made.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int wmain(int argc, wchar_t* argv[]) {
  if (argc != 3) return 2;
  const HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 2;
  const HANDLE marker = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(marker);
  for (int waited = 0; waited < 6000; ++waited) {
    if (GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(10);
  }
  CloseHandle(held);
  return 0;
}
