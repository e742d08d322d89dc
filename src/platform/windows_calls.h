// The entries of the Windows table of system calls (system_calls.h): for
// each, its name, its result and its parameters. windows.cpp makes its table
// and its calls from this list, and a program that replaces an entry takes
// its type from here: platform::windows_calls::CreateFileW_t, say.
//
// The named mutexes are the marks of maps in work, which other runs look
// for; Sleep is the pause between two tries of a lock; the console's calls
// show the program's text on a console and catch the user's requests to
// stop there.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// X(name, result, (parameters), (arguments)) for every entry.
#define MAPUP4_WINDOWS_CALLS(X)                                                          \
  X(CreateFileW, HANDLE,                                                                 \
    (LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,            \
     DWORD disposition, DWORD attributes, HANDLE model),                                 \
    (name, access, share, security, disposition, attributes, model))                     \
  X(OpenFileById, HANDLE,                                                                \
    (HANDLE volume, LPFILE_ID_DESCRIPTOR id, DWORD access, DWORD share,                  \
     LPSECURITY_ATTRIBUTES security, DWORD attributes),                                  \
    (volume, id, access, share, security, attributes))                                   \
  X(CloseHandle, BOOL, (HANDLE handle), (handle))                                        \
  X(ReadFile, BOOL,                                                                      \
    (HANDLE file, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED where),             \
    (file, data, size, got, where))                                                      \
  X(WriteFile, BOOL,                                                                     \
    (HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED where),            \
    (file, data, size, put, where))                                                      \
  X(FlushFileBuffers, BOOL, (HANDLE file), (file))                                       \
  X(GetFileType, DWORD, (HANDLE file), (file))                                           \
  X(GetFileInformationByHandle, BOOL,                                                    \
    (HANDLE file, LPBY_HANDLE_FILE_INFORMATION info), (file, info))                      \
  X(GetFileInformationByHandleEx, BOOL,                                                  \
    (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size),              \
    (file, kind, info, size))                                                            \
  X(SetFileInformationByHandle, BOOL,                                                    \
    (HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size),              \
    (file, kind, info, size))                                                            \
  X(GetFinalPathNameByHandleW, DWORD,                                                    \
    (HANDLE file, LPWSTR path, DWORD size, DWORD flags), (file, path, size, flags))      \
  X(GetVolumeInformationByHandleW, BOOL,                                                 \
    (HANDLE file, LPWSTR volume, DWORD volumeSize, LPDWORD serial, LPDWORD longest,      \
     LPDWORD flags, LPWSTR system, DWORD systemSize),                                    \
    (file, volume, volumeSize, serial, longest, flags, system, systemSize))              \
  X(SetFileTime, BOOL,                                                                   \
    (HANDLE file, const FILETIME* created, const FILETIME* accessed,                     \
     const FILETIME* written),                                                           \
    (file, created, accessed, written))                                                  \
  X(LockFileEx, BOOL,                                                                    \
    (HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,                    \
     LPOVERLAPPED where),                                                                \
    (file, flags, reserved, low, high, where))                                           \
  X(UnlockFileEx, BOOL,                                                                  \
    (HANDLE file, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED where),            \
    (file, reserved, low, high, where))                                                  \
  X(GetFileAttributesW, DWORD, (LPCWSTR name), (name))                                   \
  X(SetFileAttributesW, BOOL, (LPCWSTR name, DWORD attributes), (name, attributes))      \
  X(CreateHardLinkW, BOOL,                                                               \
    (LPCWSTR added, LPCWSTR existing, LPSECURITY_ATTRIBUTES security),                   \
    (added, existing, security))                                                         \
  X(MoveFileExW, BOOL, (LPCWSTR from, LPCWSTR to, DWORD flags), (from, to, flags))       \
  X(DeleteFileW, BOOL, (LPCWSTR name), (name))                                           \
  X(FindFirstFileW, HANDLE, (LPCWSTR pattern, LPWIN32_FIND_DATAW found),                 \
    (pattern, found))                                                                    \
  X(FindNextFileW, BOOL, (HANDLE search, LPWIN32_FIND_DATAW found), (search, found))     \
  X(FindClose, BOOL, (HANDLE search), (search))                                          \
  X(CreateFileMappingW, HANDLE,                                                          \
    (HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection, DWORD high,          \
     DWORD low, LPCWSTR name),                                                           \
    (file, security, protection, high, low, name))                                       \
  X(MapViewOfFile, LPVOID,                                                               \
    (HANDLE mapping, DWORD access, DWORD high, DWORD low, SIZE_T size),                  \
    (mapping, access, high, low, size))                                                  \
  X(GetTempPathW, DWORD, (DWORD size, LPWSTR path), (size, path))                        \
  X(CreateMutexW, HANDLE, (LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name),    \
    (security, owned, name))                                                             \
  X(WaitForSingleObject, DWORD, (HANDLE object, DWORD milliseconds),                     \
    (object, milliseconds))                                                              \
  X(ReleaseMutex, BOOL, (HANDLE mutex), (mutex))                                         \
  X(Sleep, VOID, (DWORD milliseconds), (milliseconds))                                   \
  X(GetFullPathNameW, DWORD, (LPCWSTR name, DWORD size, LPWSTR path, LPWSTR* part),      \
    (name, size, path, part))                                                            \
  X(GetEnvironmentVariableW, DWORD, (LPCWSTR name, LPWSTR value, DWORD size),            \
    (name, value, size))                                                                 \
  X(GetStdHandle, HANDLE, (DWORD stream), (stream))                                      \
  X(GetConsoleMode, BOOL, (HANDLE console, LPDWORD mode), (console, mode))               \
  X(SetConsoleMode, BOOL, (HANDLE console, DWORD mode), (console, mode))                 \
  X(WriteConsoleW, BOOL,                                                                 \
    (HANDLE console, const VOID* text, DWORD size, LPDWORD put, LPVOID reserved),        \
    (console, text, size, put, reserved))                                                \
  X(GetConsoleScreenBufferInfo, BOOL,                                                    \
    (HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO screen), (console, screen))             \
  X(SetConsoleTextAttribute, BOOL, (HANDLE console, WORD attributes),                    \
    (console, attributes))                                                               \
  X(SetConsoleCtrlHandler, BOOL, (PHANDLER_ROUTINE handler, BOOL add), (handler, add))

namespace platform {
namespace windows_calls {

// Turns one entry of the list into a pointer type: X(CloseHandle, BOOL, (HANDLE handle), (handle))
// becomes using CloseHandle_t = BOOL(WINAPI*) (HANDLE handle). The parameters keep their own
// parentheses, which both stop their commas from splitting the macro's arguments and serve as the
// parameter list of the type; their names have no effect on it. WINAPI has to be part of the type,
// since on 32-bit x86 the calling convention decides who clears the stack. The call arguments go
// unused here, but the macro must still accept them, because the list hands four items to whatever
// X it is given.
#define MAPUP4_WINDOWS_CALL_TYPE(name, result, parameters, arguments) \
  using name##_t = result(WINAPI*) parameters;
// Declares the whole set of types in one expansion, so an entry added to the list gets its type
// with no change here. No semicolon follows, because each expansion ends with its own. The types
// come from the text of the list alone and are not compared here with the declarations in
// windows.h: a wrong parameter in an entry still compiles at this point, and shows only where the
// real function is assigned to the type without a cast. An entry repeated word for word would pass
// here too, as an alias may be declared again for the same type, while a repeat with another
// signature is an error.
MAPUP4_WINDOWS_CALLS(MAPUP4_WINDOWS_CALL_TYPE)
#undef MAPUP4_WINDOWS_CALL_TYPE

}  // namespace windows_calls
}  // namespace platform
