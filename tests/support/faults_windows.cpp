// The fault library's wrappers on Windows: each watched call is named by its
// step (faults.h) and meets what the plan says, around the real call that
// the table held before. A kill ends the process at once, with exit code
// kKilledExitCode, as TerminateProcess ends it; stopping or raising a
// signal has no Windows counterpart here, and such a fault ends the process
// at its start as a malformed one does.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/windows_calls.h"
#include "support/fault_plan.h"
#include "support/fault_steps.h"
#include "support/fault_table.h"
#include "support/faults.h"

namespace faults {

namespace {

namespace calls = platform::windows_calls;

// What a process killed by the library exits with.
constexpr UINT kKilledExitCode = 0xDEAD;

// The calls that the table held before the wrappers took their places.
struct RealCalls {
// The type of each member comes from the same list entry as its name, so a call added to the
// platform's list gets its place here without further work. It stays null until Replace stores the
// real call.
#define MAPUP4_SAVED_CALL(name, result, parameters, arguments) calls::name##_t name = nullptr;
  MAPUP4_WINDOWS_CALLS(MAPUP4_SAVED_CALL)
#undef MAPUP4_SAVED_CALL
};

// What the library knows of the watched folder: one test program, one run.
struct Watch {
  std::wstring folder;             // as Comparable gives it
  // FaultyCreateFile adds entries and FaultyCloseHandle removes them. Windows reuses handle
  // values, so a leftover entry would give a later, unrelated handle this role.
  std::map<HANDLE, Role> handles;  // open on watched files, by their role
  // Search handles are closed by FindClose, not CloseHandle, and so are kept apart from the file
  // handles.
  std::set<HANDLE> searches;       // listings of the watched folder
};

RealCalls real;
Watch watch;

int ErrorNamed(const std::string& name) {
  // EIO is listed so that a fault without an argument, for which Parse asks for "EIO", and lists
  // shared with other systems find a Windows error.
  const struct {
    const char* name;
    int error;
  } kErrors[] = {{"EIO", ERROR_WRITE_FAULT},
                 {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT},
                 {"ERROR_READ_FAULT", ERROR_READ_FAULT},
                 {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED},
                 {"ERROR_DISK_FULL", ERROR_DISK_FULL},
                 {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL},
                 {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS},
                 {"ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED},
                 {"ERROR_INVALID_FUNCTION", ERROR_INVALID_FUNCTION},
                 {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION},
                 {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION},
                 {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND}};
  for (const auto& known : kErrors) {
    if (name == known.name) return known.error;
  }
  return -1;
}

// Parse takes the -1 as malformed, so a raise that names a signal aborts while the list is loaded.
int NoSignal(const std::string&) { return -1; }

// A path as compared here: without "\\?\", '\\' between parts, ASCII
// letters in lower case, no separator at its end.
std::wstring Comparable(const wchar_t* path) {
  // For example "\\?\C:/Maps/" becomes "c:\maps". Both the watched folder and every path tested
  // against it go through here, so two spellings of one place compare equal.
  std::wstring text = path;
  if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
    // Only A to Z are folded; other letters have to match exactly.
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  // "c:\maps\." names the folder itself. This follows the loop over trailing separators, so that
  // "c:\maps\.\" ends up as "c:\maps" too. The loop's limit of three characters keeps the
  // separator of a drive root such as "c:\".
  if (text.size() > 2 && text.compare(text.size() - 2, 2, L"\\.") == 0) {
    text.erase(text.size() - 2);
  }
  return text;
}

bool InFolder(const wchar_t* path) {
  if (path == nullptr) return false;
  const std::wstring text = Comparable(path);
  const std::wstring& folder = watch.folder;
  // With the folder "c:\maps", "c:\maps\x.map" is inside but "c:\maps2" is not. The prefix test
  // fails first for a shorter text, so the index stays in range.
  return text.compare(0, folder.size(), folder) == 0 &&
         (text.size() == folder.size() || text[folder.size()] == L'\\');
}

std::string Utf8(const std::wstring& text) {
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return std::string();
  const int wideLength = static_cast<int>(text.size());
  // The first call only measures. As the length is given explicitly, no terminator is counted or
  // written. If the conversion fails, the result is empty.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), wideLength, &narrow[0], length, nullptr,
                        nullptr);
  }
  return narrow;
}

// The path's last part, compared as Comparable compares, in UTF-8.
std::string PlainName(const wchar_t* path) {
  const std::wstring text = Comparable(path);
  // The empty name is what RoleOfName takes for the folder. Without this, "c:\maps" would give
  // "maps" and count as a map.
  if (text == watch.folder) return "";
  const std::size_t slash = text.rfind(L'\\');
  return Utf8(slash != std::wstring::npos ? text.substr(slash + 1) : text);
}

Role RoleOfPath(const wchar_t* path) { return RoleOfName(PlainName(path)); }

// Records a fresh name with its role, so it is meant for watched names only, just before they are
// made.
Role RoleOfMadePath(const wchar_t* path) { return RoleOfMadeName(PlainName(path)); }

Role RoleOfHandle(HANDLE handle) {
  const auto found = watch.handles.find(handle);
  return found != watch.handles.end() ? found->second : Role::kNone;
}

// ---- Steps -------------------------------------------------------------------

Step Begin(const char* operation, Role role) {
  // Writing the trace may change the last error, which the tool might still want to read.
  const DWORD errorSaved = GetLastError();
  // No name is handed on, so the trace shows "-" in its place.
  const Step step = BeginStep(operation, role, nullptr);
  for (const Decision& decision : step.around) {
    if (decision.action == Action::kKillBefore) {
      // Ends the process without exit handlers and without writing out buffered C streams, much as
      // a crash would. The trace line is already in its file, because Trace closes the file each
      // time.
      TerminateProcess(GetCurrentProcess(), kKilledExitCode);
    } else if (decision.action != Action::kKillAfter) {
      // Reached by the stops and raises that got through parsing: the process ends when their step
      // is taken, before the real call.
      std::abort();
    }
  }
  SetLastError(errorSaved);
  return step;
}

void End(const Step& step) {
  for (const Decision& decision : step.around) {
    if (decision.action == Action::kKillAfter) {
      TerminateProcess(GetCurrentProcess(), kKilledExitCode);
    }
  }
}

// The step `operation` on a file of `role` around `call`, which takes
// whether the transfer is to be short; a failure instead gives `failed`.
template <typename Result, typename Call>
Result Around(const char* operation, Role role, Result failed, Call call) {
  const Step step = Begin(operation, role);
  // A failing step skips both the real call and End, so the file stays as it was and a kill-after
  // on the same step does nothing.
  if (step.fails) {
    SetLastError(static_cast<DWORD>(step.error));
    return failed;
  }
  const Result result = call(step.shortens);
  // Fetched right after the real call and put back last, so that the tool sees the real call's
  // error whatever End does in between.
  const DWORD error = GetLastError();
  End(step);
  SetLastError(error);
  return result;
}

template <typename Result, typename Call>
Result OnHandle(const char* operation, HANDLE handle, Result failed, Call call) {
  const Role role = RoleOfHandle(handle);
  // An unknown handle goes straight to the real call, with no trace and no effect on the counts.
  if (role == Role::kNone) return call(false);
  return Around(operation, role, failed, call);
}

template <typename Call>
BOOL OnName(const char* operation, const wchar_t* name, Role role, Call call) {
  // The caller has already computed `role`, which is harmless with RoleOfPath, as that only reads.
  if (!InFolder(name)) return call(false);
  return Around(operation, role, FALSE, call);
}

// 4096 becomes 2048, and 1 stays 1: a transfer that asks for bytes never turns into one of 0,
// which a reader would take for the end of the file.
DWORD Shortened(bool shortens, DWORD size) { return shortens && size > 1 ? size / 2 : size; }

// ---- The wrappers --------------------------------------------------------------

HANDLE WINAPI FaultyCreateFile(LPCWSTR name, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition,
                               DWORD attributes, HANDLE model) {
  const auto open = [&](bool) {
    return real.CreateFileW(name, access, share, security, disposition, attributes, model);
  };
  if (!InFolder(name)) return open(false);
  // A look at what a name holds opens it for its attributes alone.
  if (access == FILE_READ_ATTRIBUTES) {
    // The handle is not recorded, so what is later done with it, its closing included, is not a
    // step. The access must be exactly this one right; with more it counts as an open.
    return Around("look", RoleOfPath(name), INVALID_HANDLE_VALUE, open);
  }
  // Other dispositions count as "open", even one that may create the file.
  const bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS;
  const Role role = creates ? RoleOfMadePath(name) : RoleOfPath(name);
  const HANDLE opened = Around(creates ? "create" : "open", role, INVALID_HANDLE_VALUE, open);
  // Only a handle that was really opened is recorded. Its role stays fixed until it is closed,
  // even if the file is moved meanwhile.
  if (opened != INVALID_HANDLE_VALUE) watch.handles[opened] = role;
  return opened;
}

BOOL WINAPI FaultyCloseHandle(HANDLE handle) {
  const Role role = RoleOfHandle(handle);
  if (role == Role::kNone) return real.CloseHandle(handle);
  // The handle is gone whatever the close reports.
  const Step step = Begin("close", role);
  // The real close happens even when the step is to fail; otherwise the handle would stay open
  // while the tool believes it gone, and the file would remain in use.
  const BOOL closed = real.CloseHandle(handle);
  watch.handles.erase(handle);
  if (step.fails) {
    SetLastError(static_cast<DWORD>(step.error));
    return FALSE;
  }
  End(step);
  return closed;
}

BOOL WINAPI FaultyReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD got,
                           LPOVERLAPPED where) {
  return OnHandle("read", file, FALSE, [&](bool shortens) {
    // A shortened read still succeeds; the smaller count arrives through `got`, so the tool has to
    // look there and not only at the result.
    return real.ReadFile(file, data, Shortened(shortens, size), got, where);
  });
}

BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                            LPOVERLAPPED where) {
  return OnHandle("write", file, FALSE, [&](bool shortens) {
    return real.WriteFile(file, data, Shortened(shortens, size), put, where);
  });
}

BOOL WINAPI FaultyFlushFileBuffers(HANDLE file) {
  return OnHandle("flush", file, FALSE, [&](bool) { return real.FlushFileBuffers(file); });
}

BOOL WINAPI FaultyGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  return OnHandle("describe", file, FALSE,
                  [&](bool) { return real.GetFileInformationByHandle(file, info); });
}

BOOL WINAPI FaultySetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                             LPVOID info, DWORD size) {
  // Deleting through an open handle counts as "remove", as deleting by name does. Each other kind
  // of information counts as "set-attributes".
  const char* operation = kind == FileDispositionInfo ? "remove" : "set-attributes";
  return OnHandle(operation, file, FALSE,
                  [&](bool) { return real.SetFileInformationByHandle(file, kind, info, size); });
}

BOOL WINAPI FaultySetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                              const FILETIME* written) {
  return OnHandle("set-times", file, FALSE,
                  [&](bool) { return real.SetFileTime(file, created, accessed, written); });
}

BOOL WINAPI FaultyLockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                             LPOVERLAPPED where) {
  return OnHandle("lock", file, FALSE, [&](bool) {
    return real.LockFileEx(file, flags, reserved, low, high, where);
  });
}

BOOL WINAPI FaultyCreateHardLink(LPCWSTR added, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
  const auto link = [&](bool) { return real.CreateHardLinkW(added, existing, security); };
  // Tested here already, since RoleOfMadePath would record the name even for a link outside the
  // folder.
  if (!InFolder(added)) return link(false);
  return OnName("link", added, RoleOfMadePath(added), link);
}

BOOL WINAPI FaultyMoveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // The flag alone decides the step's name, whether or not the target exists. The file meant is
  // the target, so moving a watched file out of the folder is not a step.
  const char* operation = (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? "replace" : "move";
  return OnName(operation, to, RoleOfPath(to),
                [&](bool) { return real.MoveFileExW(from, to, flags); });
}

BOOL WINAPI FaultyDeleteFile(LPCWSTR name) {
  // The same operation as a deletion by handle, so "remove:backup#2" counts both kinds together.
  return OnName("remove", name, RoleOfPath(name), [&](bool) { return real.DeleteFileW(name); });
}

HANDLE WINAPI FaultyFindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  const auto find = [&](bool) { return real.FindFirstFileW(pattern, found); };
  // A pattern such as "c:\maps\*" lies in the folder by its prefix, so the wildcard needs no
  // special care.
  if (!InFolder(pattern)) return find(false);
  // This call already returns the first entry, which therefore belongs to "list"; "read-entry"
  // starts with the second one.
  const HANDLE search = Around("list", Role::kFolder, INVALID_HANDLE_VALUE, find);
  if (search != INVALID_HANDLE_VALUE) watch.searches.insert(search);
  return search;
}

BOOL WINAPI FaultyFindNextFile(HANDLE search, LPWIN32_FIND_DATAW found) {
  const auto next = [&](bool) { return real.FindNextFileW(search, found); };
  if (watch.searches.count(search) == 0) return next(false);
  // At the end of the listing Around keeps the last error of the real call, by which the tool
  // tells the end from a failure.
  return Around("read-entry", Role::kFolder, FALSE, next);
}

BOOL WINAPI FaultyFindClose(HANDLE search) {
  // Taken out before the real close, after which the value may be handed out again. Ending a
  // search is not a step.
  watch.searches.erase(search);
  return real.FindClose(search);
}

std::wstring Wide(const char* text) {
  // The length of -1 makes the count include the terminator: four ASCII characters give 5. The
  // resize below cuts that extra place off again. If the conversion fails, the length is 0, one
  // null character is reserved, the second call writes nothing, and the result is empty.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
  wide.resize(std::wcslen(wide.c_str()));
  return wide;
}

}  // namespace

void InstallFromEnvironment() {
  const char* folder = std::getenv("MAPUP4_FAULT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  // Brought into comparable form once, so InFolder has to convert only the path it is given.
  watch.folder = Comparable(Wide(folder).c_str());
  // Comes before the wrappers are set, so that a malformed list aborts before the tool has touched
  // a file.
  LoadPlan(ErrorNamed, NoSignal);
  // To be run once per process: the saved pointers would otherwise be overwritten with the
  // wrappers themselves, which would then call themselves without end.
  Replace("CreateFileW", &FaultyCreateFile, &real.CreateFileW);
  Replace("CloseHandle", &FaultyCloseHandle, &real.CloseHandle);
  Replace("ReadFile", &FaultyReadFile, &real.ReadFile);
  Replace("WriteFile", &FaultyWriteFile, &real.WriteFile);
  Replace("FlushFileBuffers", &FaultyFlushFileBuffers, &real.FlushFileBuffers);
  Replace("GetFileInformationByHandle", &FaultyGetFileInformationByHandle,
          &real.GetFileInformationByHandle);
  Replace("SetFileInformationByHandle", &FaultySetFileInformationByHandle,
          &real.SetFileInformationByHandle);
  Replace("SetFileTime", &FaultySetFileTime, &real.SetFileTime);
  Replace("LockFileEx", &FaultyLockFileEx, &real.LockFileEx);
  Replace("CreateHardLinkW", &FaultyCreateHardLink, &real.CreateHardLinkW);
  Replace("MoveFileExW", &FaultyMoveFileEx, &real.MoveFileExW);
  Replace("DeleteFileW", &FaultyDeleteFile, &real.DeleteFileW);
  Replace("FindFirstFileW", &FaultyFindFirstFile, &real.FindFirstFileW);
  Replace("FindNextFileW", &FaultyFindNextFile, &real.FindNextFileW);
  Replace("FindClose", &FaultyFindClose, &real.FindClose);
}

}  // namespace faults
