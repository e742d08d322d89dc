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
// Each entry of the list becomes one function pointer member, so CreateFileW gives
// calls::CreateFileW_t CreateFileW = nullptr. The parameters and arguments that the list also
// carries are not used here.
#define MAPUP4_SAVED_CALL(name, result, parameters, arguments) calls::name##_t name = nullptr;
  MAPUP4_WINDOWS_CALLS(MAPUP4_SAVED_CALL)
#undef MAPUP4_SAVED_CALL
};

// What the library knows of the watched folder: one test program, one run.
struct Watch {
  // Compared as text by InFolder, so it has to be in the same form as the paths that are tested
  // against it.
  std::wstring folder;             // as Comparable gives it
  // Mappings made from watched files are kept here too, under the role of their file. Windows may
  // give a closed handle's value to a new object, so an entry has to go when its handle closes.
  std::map<HANDLE, Role> handles;  // open on watched files, by their role
  // Opened to look at a watched file, by its role: only the volume is
  // asked through them, and that is a step; they close without one.
  std::map<HANDLE, Role> looks;
  // Kept apart from the file handles because a search is closed by FindClose, not by CloseHandle.
  std::set<HANDLE> searches;       // listings of the watched folder
  std::set<HANDLE> marks;          // the marks of maps in work
};

// The members stay null until InstallFromEnvironment fills them. The wrappers call through them
// and not through the table, where they would meet themselves again.
RealCalls real;
Watch watch;

// The system's errors by their names, and EIO for the plain failure that
// the cases of every system name alike.
int ErrorNamed(const std::string& name) {
// Gives a pair of the name as text and its value, so ERROR_DISK_FULL becomes {"ERROR_DISK_FULL",
// 112}. The comma is part of the macro, which is why the entries below stand without one between
// them.
#define MAPUP4_ERROR(error) {#error, error},
  const struct {
    const char* name;
    int error;
  } kErrors[] = {{"EIO", ERROR_WRITE_FAULT},
                 MAPUP4_ERROR(ERROR_ACCESS_DENIED) MAPUP4_ERROR(ERROR_ALREADY_EXISTS)
                 MAPUP4_ERROR(ERROR_BAD_NETPATH) MAPUP4_ERROR(ERROR_BUSY)
                 MAPUP4_ERROR(ERROR_CANT_ACCESS_FILE) MAPUP4_ERROR(ERROR_CRC)
                 MAPUP4_ERROR(ERROR_DEV_NOT_EXIST) MAPUP4_ERROR(ERROR_DIR_NOT_EMPTY)
                 MAPUP4_ERROR(ERROR_DIRECTORY) MAPUP4_ERROR(ERROR_DISK_FULL)
                 MAPUP4_ERROR(ERROR_FILE_EXISTS)
                 MAPUP4_ERROR(ERROR_FILE_NOT_FOUND) MAPUP4_ERROR(ERROR_FILENAME_EXCED_RANGE)
                 MAPUP4_ERROR(ERROR_GEN_FAILURE) MAPUP4_ERROR(ERROR_HANDLE_DISK_FULL)
                 MAPUP4_ERROR(ERROR_HANDLE_EOF) MAPUP4_ERROR(ERROR_INVALID_FUNCTION)
                 MAPUP4_ERROR(ERROR_INVALID_HANDLE) MAPUP4_ERROR(ERROR_INVALID_NAME)
                 MAPUP4_ERROR(ERROR_INVALID_PARAMETER) MAPUP4_ERROR(ERROR_IO_DEVICE)
                 MAPUP4_ERROR(ERROR_LOCK_VIOLATION) MAPUP4_ERROR(ERROR_NETNAME_DELETED)
                 MAPUP4_ERROR(ERROR_NETWORK_ACCESS_DENIED) MAPUP4_ERROR(ERROR_NO_MORE_FILES)
                 MAPUP4_ERROR(ERROR_NOT_ENOUGH_MEMORY) MAPUP4_ERROR(ERROR_NOT_ENOUGH_QUOTA)
                 MAPUP4_ERROR(ERROR_NOT_READY) MAPUP4_ERROR(ERROR_NOT_SAME_DEVICE)
                 MAPUP4_ERROR(ERROR_NOT_SUPPORTED) MAPUP4_ERROR(ERROR_OPERATION_ABORTED)
                 MAPUP4_ERROR(ERROR_OUTOFMEMORY) MAPUP4_ERROR(ERROR_PATH_NOT_FOUND)
                 MAPUP4_ERROR(ERROR_READ_FAULT) MAPUP4_ERROR(ERROR_SEM_TIMEOUT)
                 MAPUP4_ERROR(ERROR_SHARING_VIOLATION) MAPUP4_ERROR(ERROR_TOO_MANY_LINKS)
                 MAPUP4_ERROR(ERROR_TOO_MANY_OPEN_FILES) MAPUP4_ERROR(ERROR_UNEXP_NET_ERR)
                 MAPUP4_ERROR(ERROR_USER_MAPPED_FILE) MAPUP4_ERROR(ERROR_WRITE_FAULT)
                 MAPUP4_ERROR(ERROR_WRITE_PROTECT)};
#undef MAPUP4_ERROR
  // The first match wins and the comparison heeds case. EIO gives the same code as
  // ERROR_WRITE_FAULT, so a plan can use either name for it.
  for (const auto& known : kErrors) {
    if (name == known.name) return known.error;
  }
  // No error in the table has this value, so it can stand for a name that is not known.
  return -1;
}

// Gives every signal name the answer that ErrorNamed gives for an unknown error.
int NoSignal(const std::string&) { return -1; }

// A path as compared here: without "\\?\", '\\' between parts, ASCII
// letters in lower case, no separator at its end.
std::wstring Comparable(const wchar_t* path) {
  // Works on the text alone and asks the file system nothing: "\\?\C:\Work/Sub\" becomes
  // "c:\work\sub", while a relative path stays relative and ".." stays as it is.
  std::wstring text = path;
  // Only a prefix at the very start counts, since rfind with position 0 looks nowhere else. This
  // comes before the loop below, so the prefix is known only when written with backslashes.
  if (text.rfind(L"\\\\?\\", 0) == 0) text.erase(0, 4);
  for (wchar_t& c : text) {
    // The separator is changed first; the line after it leaves a backslash alone, as it is no
    // letter.
    if (c == L'/') c = L'\\';
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  while (text.size() > 3 && text.back() == L'\\') text.pop_back();
  // A last part of "." names the folder itself, so "c:\work\." becomes "c:\work". The separators
  // at the end are gone by now, so "c:\work\.\" ends the same way.
  if (text.size() > 2 && text.compare(text.size() - 2, 2, L"\\.") == 0) {
    text.erase(text.size() - 2);
  }
  return text;
}

// True for the watched folder itself and for what lies at any depth below it. A null path is in no
// folder.
bool InFolder(const wchar_t* path) {
  if (path == nullptr) return false;
  const std::wstring text = Comparable(path);
  const std::wstring& folder = watch.folder;
  // The prefix alone is not enough: with the folder "c:\work", "c:\workshop\a" begins alike but
  // has 's' where a separator must follow. Equal lengths mean the folder itself, and that test
  // comes first so that the index after it is within the text.
  return text.compare(0, folder.size(), folder) == 0 &&
         (text.size() == folder.size() || text[folder.size()] == L'\\');
}

// Converts in two passes, the first to learn the length and the second to fill the string. The
// length of the input is given, so no terminating zero is counted or written. A conversion that
// fails gives an empty string.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int wideLength = static_cast<int>(text.size());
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
  // For "C:\Work\Map.TXT" this gives "map.txt". Roles are therefore found from names in lower
  // case, however the caller wrote them.
  const std::wstring text = Comparable(path);
  // The folder has no name of its own among the watched files, so it gives an empty one and not
  // its last part.
  if (text == watch.folder) return "";
  const std::size_t slash = text.rfind(L'\\');
  return Utf8(slash != std::wstring::npos ? text.substr(slash + 1) : text);
}

// Only the last part of the path decides the role. Whether the path is in the watched folder at
// all is a separate question, which InFolder answers.
Role RoleOfPath(const wchar_t* path) { return RoleOfName(PlainName(path)); }


// Looks only among the handles, not among the looks, so a handle opened for its attributes alone
// gives kNone here.
Role RoleOfHandle(HANDLE handle) {
  const auto found = watch.handles.find(handle);
  return found != watch.handles.end() ? found->second : Role::kNone;
}

// ---- Steps -------------------------------------------------------------------

Step Begin(const char* operation, Role role, const char* entry) {
  // The last error is put back before the real call, because a call that succeeds may leave it
  // untouched, and the program should then find what it would find without the wrapper.
  const DWORD errorSaved = GetLastError();
  const Step step = BeginStep(operation, role, nullptr, entry);
  // Only what happens around the call is dealt with here. A failure or a short transfer is left in
  // the step for the caller to carry out, and a kill after the call waits for End.
  for (const Decision& decision : step.around) {
    if (decision.action == Action::kKillBefore) {
      TerminateProcess(GetCurrentProcess(), kKilledExitCode);
    } else if (decision.action != Action::kKillAfter) {
      // Stopping and raising end up here.
      std::abort();
    }
  }
  SetLastError(errorSaved);
  return step;
}

// To be called once the real call has returned, so that its effect is in place when the process
// dies: a kill after "replace" leaves the new file under the name.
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
Result Around(const char* operation, Role role, const char* entry, Result failed, Call call) {
  const Step step = Begin(operation, role, entry);
  // A planned failure never reaches the real call, so nothing changes on disk. It also returns
  // without End, so a kill after the call is not carried out for it.
  if (step.fails) {
    SetLastError(static_cast<DWORD>(step.error));
    return failed;
  }
  const Result result = call(step.shortens);
  // Success can carry a last error too, as when CreateMutexW reports ERROR_ALREADY_EXISTS with a
  // good handle, so it is kept across End whatever the result.
  const DWORD error = GetLastError();
  End(step);
  SetLastError(error);
  return result;
}

// The standard stream that `handle` is, if any.
Role RoleOfStream(HANDLE handle) {
  // GetStdHandle itself can give either of these values when there is no stream, and a call on
  // such a handle must not be taken for one on a stream.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Role::kNone;
  // Asked through the real call, as the wrapper would count a step of its own. When output and
  // errors share one handle, it counts as output, because that is compared first.
  if (handle == real.GetStdHandle(STD_OUTPUT_HANDLE)) return Role::kOutput;
  if (handle == real.GetStdHandle(STD_ERROR_HANDLE)) return Role::kErrors;
  if (handle == real.GetStdHandle(STD_INPUT_HANDLE)) return Role::kInput;
  return Role::kNone;
}

// A call on an open handle: a step when it is a watched file's or a
// standard stream's.
template <typename Result, typename Call>
Result OnHandle(const char* operation, const char* entry, HANDLE handle, Result failed,
                Call call) {
  // A watched file's role goes before a stream's, so a handle that is both is named by its file.
  Role role = RoleOfHandle(handle);
  if (role == Role::kNone) role = RoleOfStream(handle);
  // Other handles go straight to the real call at full size, and no step is counted.
  if (role == Role::kNone) return call(false);
  return Around(operation, role, entry, failed, call);
}

// A call on a path: a step only when the path lies in the watched folder. The caller works out the
// role.
template <typename Result, typename Call>
Result OnName(const char* operation, const char* entry, const wchar_t* name, Role role,
              Result failed, Call call) {
  if (!InFolder(name)) return call(false);
  return Around(operation, role, entry, failed, call);
}

// A call about the process itself, always a step.
template <typename Result, typename Call>
Result OnProcess(const char* operation, Role role, const char* entry, Result failed, Call call) {
  return Around(operation, role, entry, failed, call);
}

// Halves a transfer, rounding down: 10 becomes 5 and 7 becomes 3. Sizes 1 and 0 stay as they are,
// since half of 1 would be 0, and a read of no bytes looks like the end of the file. The real call
// then succeeds and reports the smaller count, as a genuine short transfer does.
DWORD Shortened(bool shortens, DWORD size) { return shortens && size > 1 ? size / 2 : size; }

// ---- The wrappers --------------------------------------------------------------

HANDLE WINAPI FaultyCreateFile(LPCWSTR name, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition,
                               DWORD attributes, HANDLE model) {
  // The flag for a short transfer means nothing for an open, so it is ignored here, as in the
  // other wrappers that move no data.
  const auto open = [&](bool) {
    return real.CreateFileW(name, access, share, security, disposition, attributes, model);
  };
  if (!InFolder(name)) return open(false);
  // A look at what a name holds opens it for its attributes alone.
  if (access == FILE_READ_ATTRIBUTES) {
    const Role role = RoleOfPath(name);
    const HANDLE looking = Around("look", role, "CreateFileW", INVALID_HANDLE_VALUE, open);
    // Kept out of the handles, so that closing it is no step and most calls through it pass
    // unseen.
    if (looking != INVALID_HANDLE_VALUE) watch.looks[looking] = role;
    return looking;
  }
  // The other dispositions count as "open", including OPEN_ALWAYS, which may create the file as
  // well.
  const bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS;
  const Role role = RoleOfPath(name);
  const HANDLE opened =
      Around(creates ? "create" : "open", role, "CreateFileW", INVALID_HANDLE_VALUE, open);
  // A failed open gives no handle to follow. After a good one, this entry is what makes later
  // reads, writes and the close steps of the same role.
  if (opened != INVALID_HANDLE_VALUE) watch.handles[opened] = role;
  return opened;
}

BOOL WINAPI FaultyCloseHandle(HANDLE handle) {
  // Does nothing for a handle that was no look. For one that was, no role is found below, and the
  // close goes straight to the real call.
  watch.looks.erase(handle);
  const Role role = RoleOfHandle(handle);
  if (role == Role::kNone) return real.CloseHandle(handle);
  // The handle is gone whatever the close reports.
  const Step step = Begin("close", role, "CloseHandle");
  // The real close is made even when the plan makes the step fail, so Around cannot be used here.
  // The program is told of a failure, yet no handle stays open to hold the file against later
  // steps.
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
  // The caller learns of a short read from the count in `got`, with success as the result.
  return OnHandle("read", "ReadFile", file, FALSE, [&](bool shortens) {
    return real.ReadFile(file, data, Shortened(shortens, size), got, where);
  });
}

BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD put,
                            LPOVERLAPPED where) {
  return OnHandle("write", "WriteFile", file, FALSE, [&](bool shortens) {
    return real.WriteFile(file, data, Shortened(shortens, size), put, where);
  });
}

BOOL WINAPI FaultyFlushFileBuffers(HANDLE file) {
  return OnHandle("flush", "FlushFileBuffers", file, FALSE,
                  [&](bool) { return real.FlushFileBuffers(file); });
}

BOOL WINAPI FaultyGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  return OnHandle("describe", "GetFileInformationByHandle", file, FALSE,
                  [&](bool) { return real.GetFileInformationByHandle(file, info); });
}

BOOL WINAPI FaultySetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                             LPVOID info, DWORD size) {
  // Marking a file for deletion through its handle shares the name "remove" with DeleteFileW.
  // Every other kind of information counts as "set-attributes".
  const char* operation = kind == FileDispositionInfo ? "remove" : "set-attributes";
  return OnHandle(operation, "SetFileInformationByHandle", file, FALSE,
                  [&](bool) { return real.SetFileInformationByHandle(file, kind, info, size); });
}

BOOL WINAPI FaultySetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                              const FILETIME* written) {
  return OnHandle("set-times", "SetFileTime", file, FALSE,
                  [&](bool) { return real.SetFileTime(file, created, accessed, written); });
}

BOOL WINAPI FaultyLockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                             LPOVERLAPPED where) {
  return OnHandle("lock", "LockFileEx", file, FALSE, [&](bool) {
    return real.LockFileEx(file, flags, reserved, low, high, where);
  });
}

BOOL WINAPI FaultyCreateHardLink(LPCWSTR added, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
  const auto link = [&](bool) { return real.CreateHardLinkW(added, existing, security); };
  // Judged by the new name alone: a link made outside the folder to a watched file is no step.
  if (!InFolder(added)) return link(false);
  return OnName("link", "CreateHardLinkW", added, RoleOfPath(added), FALSE, link);
}

BOOL WINAPI FaultyMoveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // The flag tells a move that may overwrite its target from one that fails when the target
  // exists, so that a plan can address them apart.
  const char* operation = (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? "replace" : "move";
  // The step takes its role from the target, and a move out of the watched folder to another place
  // is not one.
  return OnName(operation, "MoveFileExW", to, RoleOfPath(to), FALSE,
                [&](bool) { return real.MoveFileExW(from, to, flags); });
}

BOOL WINAPI FaultyDeleteFile(LPCWSTR name) {
  return OnName("remove", "DeleteFileW", name, RoleOfPath(name), FALSE,
                [&](bool) { return real.DeleteFileW(name); });
}

HANDLE WINAPI FaultyFindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  const auto find = [&](bool) { return real.FindFirstFileW(pattern, found); };
  // The pattern is a path whose last part may hold wildcards, so "c:\work\*" counts as in the
  // folder "c:\work".
  if (!InFolder(pattern)) return find(false);
  const HANDLE search =
      Around("list", Role::kFolder, "FindFirstFileW", INVALID_HANDLE_VALUE, find);
  // Later calls carry only the search handle and no path, so this set is how they are known to
  // belong to the watched folder.
  if (search != INVALID_HANDLE_VALUE) watch.searches.insert(search);
  return search;
}

BOOL WINAPI FaultyFindNextFile(HANDLE search, LPWIN32_FIND_DATAW found) {
  const auto next = [&](bool) { return real.FindNextFileW(search, found); };
  // A search begun outside the watched folder is not in the set and passes through.
  if (watch.searches.count(search) == 0) return next(false);
  return Around("read-entry", Role::kFolder, "FindNextFileW", FALSE, next);
}

BOOL WINAPI FaultyFindClose(HANDLE search) {
  // The erase tests and forgets in one go: it gives 0 for a search that was not watched and 1 for
  // one that was.
  if (watch.searches.erase(search) == 0) return real.FindClose(search);
  // The search is gone whatever FindClose reports.
  const Step step = Begin("close-listing", Role::kFolder, "FindClose");
  // Made even when the step is to fail, as in FaultyCloseHandle, so that the search does not stay
  // open.
  const BOOL closed = real.FindClose(search);
  if (step.fails) {
    SetLastError(static_cast<DWORD>(step.error));
    return FALSE;
  }
  End(step);
  return closed;
}

// The old file, opened by its number to give back its attributes: the file
// that keeps the old bytes under its other names.
HANDLE WINAPI FaultyOpenFileById(HANDLE volume, LPFILE_ID_DESCRIPTOR id, DWORD access,
                                 DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD attributes) {
  const auto open = [&](bool) {
    return real.OpenFileById(volume, id, access, share, security, attributes);
  };
  // An id says nothing of the folder, so the call is known by the handle given for the volume: it
  // is a step when that handle is open on a watched file. A handle from a look does not count.
  if (RoleOfHandle(volume) == Role::kNone) return open(false);
  const HANDLE opened =
      Around("open-by-id", Role::kBackup, "OpenFileById", INVALID_HANDLE_VALUE, open);
  if (opened != INVALID_HANDLE_VALUE) watch.handles[opened] = Role::kBackup;
  return opened;
}

DWORD WINAPI FaultyGetFileType(HANDLE file) {
  // FILE_TYPE_UNKNOWN can also be a true answer, so the caller needs the last error, which Around
  // sets, to see that the call failed.
  return OnHandle("ask-type", "GetFileType", file, static_cast<DWORD>(FILE_TYPE_UNKNOWN),
                  [&](bool) { return real.GetFileType(file); });
}

BOOL WINAPI FaultyGetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind,
                                               LPVOID info, DWORD size) {
  return OnHandle("ask-attributes", "GetFileInformationByHandleEx", file, FALSE,
                  [&](bool) { return real.GetFileInformationByHandleEx(file, kind, info, size); });
}

DWORD WINAPI FaultyGetFinalPathNameByHandle(HANDLE file, LPWSTR path, DWORD size, DWORD flags) {
  // Zero is what this call returns on failure; on success it returns a length.
  return OnHandle("ask-path", "GetFinalPathNameByHandleW", file, DWORD{0},
                  [&](bool) { return real.GetFinalPathNameByHandleW(file, path, size, flags); });
}

BOOL WINAPI FaultyGetVolumeInformationByHandle(HANDLE file, LPWSTR volume, DWORD volumeSize,
                                               LPDWORD serial, LPDWORD longest, LPDWORD flags,
                                               LPWSTR system, DWORD systemSize) {
  const auto ask = [&](bool) {
    return real.GetVolumeInformationByHandleW(file, volume, volumeSize, serial, longest, flags,
                                              system, systemSize);
  };
  // The volume is asked through a handle opened to look at the file.
  const auto looked = watch.looks.find(file);
  // The looks are searched first because OnHandle does not know them and would let the call pass
  // without a step.
  if (looked != watch.looks.end()) {
    return Around("ask-volume", looked->second, "GetVolumeInformationByHandleW", FALSE, ask);
  }
  return OnHandle("ask-volume", "GetVolumeInformationByHandleW", file, FALSE, ask);
}

BOOL WINAPI FaultyUnlockFileEx(HANDLE file, DWORD reserved, DWORD low, DWORD high,
                               LPOVERLAPPED where) {
  return OnHandle("unlock", "UnlockFileEx", file, FALSE,
                  [&](bool) { return real.UnlockFileEx(file, reserved, low, high, where); });
}

DWORD WINAPI FaultyGetFileAttributes(LPCWSTR name) {
  // The failure value is INVALID_FILE_ATTRIBUTES and not 0, as the result is a set of flags.
  return OnName("ask-attributes", "GetFileAttributesW", name, RoleOfPath(name),
                INVALID_FILE_ATTRIBUTES, [&](bool) { return real.GetFileAttributesW(name); });
}

BOOL WINAPI FaultySetFileAttributes(LPCWSTR name, DWORD attributes) {
  return OnName("set-attributes", "SetFileAttributesW", name, RoleOfPath(name), FALSE,
                [&](bool) { return real.SetFileAttributesW(name, attributes); });
}

// The screen file's mapping, and the view of it.
HANDLE WINAPI FaultyCreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES security,
                                      DWORD protection, DWORD high, DWORD low, LPCWSTR name) {
  const Role role = RoleOfHandle(file);
  const auto map = [&](bool) {
    return real.CreateFileMappingW(file, security, protection, high, low, name);
  };
  // A mapping with no watched file behind it, such as one backed by the paging file, is no step.
  if (role == Role::kNone) return map(false);
  // A failed mapping is null, unlike a failed CreateFileW, which gives INVALID_HANDLE_VALUE.
  const HANDLE mapping = Around("map-memory", role, "CreateFileMappingW", HANDLE{nullptr}, map);
  // Filed with the file handles, so that FaultyMapViewOfFile finds its role and closing it is a
  // "close" step of that role.
  if (mapping != nullptr) watch.handles[mapping] = role;
  return mapping;
}

LPVOID WINAPI FaultyMapViewOfFile(HANDLE mapping, DWORD access, DWORD high, DWORD low,
                                  SIZE_T size) {
  return OnHandle("map-view", "MapViewOfFile", mapping, LPVOID{nullptr},
                  [&](bool) { return real.MapViewOfFile(mapping, access, high, low, size); });
}

DWORD WINAPI FaultyGetTempPath(DWORD size, LPWSTR path) {
  return OnProcess("ask-temporary-folder", Role::kProcess, "GetTempPathW", DWORD{0},
                   [&](bool) { return real.GetTempPathW(size, path); });
}

HANDLE WINAPI FaultyCreateMutex(LPSECURITY_ATTRIBUTES security, BOOL owned, LPCWSTR name) {
  const HANDLE mark = OnProcess("mark", Role::kProcess, "CreateMutexW", HANDLE{nullptr},
                                [&](bool) { return real.CreateMutexW(security, owned, name); });
  // A mutex that existed already is entered as well, since the call gives a handle to it too. Only
  // handles in this set make waits and releases into steps.
  if (mark != nullptr) watch.marks.insert(mark);
  return mark;
}

DWORD WINAPI FaultyWaitForSingleObject(HANDLE object, DWORD milliseconds) {
  const auto wait = [&](bool) { return real.WaitForSingleObject(object, milliseconds); };
  // Waits on other objects, such as threads or processes, go through unwatched.
  if (watch.marks.count(object) == 0) return wait(false);
  // A planned failure returns at once, without waiting and without taking the mutex.
  return Around("wait-mark", Role::kProcess, "WaitForSingleObject", WAIT_FAILED, wait);
}

BOOL WINAPI FaultyReleaseMutex(HANDLE mutex) {
  const auto release = [&](bool) { return real.ReleaseMutex(mutex); };
  if (watch.marks.count(mutex) == 0) return release(false);
  return Around("unmark", Role::kProcess, "ReleaseMutex", FALSE, release);
}

VOID WINAPI FaultySleep(DWORD milliseconds) {
  const Step step = Begin("pause", Role::kClock, "Sleep");
  // Sleep has no result to report a failure with, so a step that fails just skips the wait. End
  // follows in both cases, so a kill after the call still works.
  if (!step.fails) real.Sleep(milliseconds);
  End(step);
}

DWORD WINAPI FaultyGetFullPathName(LPCWSTR name, DWORD size, LPWSTR path, LPWSTR* part) {
  // Always a step, even for a name outside the folder, which then has the role of the process. A
  // relative name is compared as written, so it does not match a watched folder given in full.
  return OnProcess("full-path", InFolder(name) ? RoleOfPath(name) : Role::kProcess,
                   "GetFullPathNameW", DWORD{0},
                   [&](bool) { return real.GetFullPathNameW(name, size, path, part); });
}

DWORD WINAPI FaultyGetEnvironmentVariable(LPCWSTR name, LPWSTR value, DWORD size) {
  // Zero is also what a variable that is not set gives, so only the last error tells the two
  // apart.
  return OnProcess("ask-environment", Role::kProcess, "GetEnvironmentVariableW", DWORD{0},
                   [&](bool) { return real.GetEnvironmentVariableW(name, value, size); });
}

HANDLE WINAPI FaultyGetStdHandle(DWORD stream) {
  // Whatever is neither output nor errors is taken for input.
  const Role role = stream == STD_OUTPUT_HANDLE  ? Role::kOutput
                    : stream == STD_ERROR_HANDLE ? Role::kErrors
                                                 : Role::kInput;
  return OnProcess("ask-stream", role, "GetStdHandle", INVALID_HANDLE_VALUE,
                   [&](bool) { return real.GetStdHandle(stream); });
}

BOOL WINAPI FaultyGetConsoleMode(HANDLE console, LPDWORD mode) {
  return OnHandle("console-mode", "GetConsoleMode", console, FALSE,
                  [&](bool) { return real.GetConsoleMode(console, mode); });
}

BOOL WINAPI FaultySetConsoleMode(HANDLE console, DWORD mode) {
  return OnHandle("set-console-mode", "SetConsoleMode", console, FALSE,
                  [&](bool) { return real.SetConsoleMode(console, mode); });
}

BOOL WINAPI FaultyWriteConsole(HANDLE console, const VOID* text, DWORD size, LPDWORD put,
                               LPVOID reserved) {
  // Named "write" like WriteFile, so a plan for a stream's writes holds whether it is a console or
  // a file; the entry tells them apart. The size counts UTF-16 units here, not bytes.
  return OnHandle("write", "WriteConsoleW", console, FALSE, [&](bool shortens) {
    return real.WriteConsoleW(console, text, Shortened(shortens, size), put, reserved);
  });
}

BOOL WINAPI FaultyGetConsoleScreenBufferInfo(HANDLE console,
                                             PCONSOLE_SCREEN_BUFFER_INFO screen) {
  return OnHandle("ask-colours", "GetConsoleScreenBufferInfo", console, FALSE,
                  [&](bool) { return real.GetConsoleScreenBufferInfo(console, screen); });
}

BOOL WINAPI FaultySetConsoleTextAttribute(HANDLE console, WORD attributes) {
  return OnHandle("console-colours", "SetConsoleTextAttribute", console, FALSE,
                  [&](bool) { return real.SetConsoleTextAttribute(console, attributes); });
}

BOOL WINAPI FaultySetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  return OnProcess("catch-requests", Role::kProcess, "SetConsoleCtrlHandler", FALSE,
                   [&](bool) { return real.SetConsoleCtrlHandler(handler, add); });
}

// The input length of -1 makes both passes count the terminating zero: "ab" gives a length of 3,
// and the resize cuts the string back to 2. If the conversion fails, the one zero held leaves an
// empty string.
std::wstring Wide(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
  wide.resize(std::wcslen(wide.c_str()));
  return wide;
}

}  // namespace

void InstallFromEnvironment() {
  const char* folder = std::getenv("MAPUP4_FAULT_DIR");
  // Without a folder the table stays as it is, and the program runs on the real calls with no step
  // counted.
  if (folder == nullptr || *folder == '\0') return;
  // Set before the first Replace, because from then on a wrapper may be called and needs the
  // folder to tell what is watched.
  watch.folder = Comparable(Wide(folder).c_str());
  LoadPlan(ErrorNamed, NoSignal);
  // Each line names a table entry, the wrapper to put there and the member that receives the call
  // held before. The three must belong together, as the wrapper goes on to call through that
  // member. A new wrapper needs its line here and an entry in the list that RealCalls is built
  // from.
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
  Replace("OpenFileById", &FaultyOpenFileById, &real.OpenFileById);
  Replace("GetFileType", &FaultyGetFileType, &real.GetFileType);
  Replace("GetFileInformationByHandleEx", &FaultyGetFileInformationByHandleEx,
          &real.GetFileInformationByHandleEx);
  Replace("GetFinalPathNameByHandleW", &FaultyGetFinalPathNameByHandle,
          &real.GetFinalPathNameByHandleW);
  Replace("GetVolumeInformationByHandleW", &FaultyGetVolumeInformationByHandle,
          &real.GetVolumeInformationByHandleW);
  Replace("UnlockFileEx", &FaultyUnlockFileEx, &real.UnlockFileEx);
  Replace("GetFileAttributesW", &FaultyGetFileAttributes, &real.GetFileAttributesW);
  Replace("SetFileAttributesW", &FaultySetFileAttributes, &real.SetFileAttributesW);
  Replace("CreateFileMappingW", &FaultyCreateFileMapping, &real.CreateFileMappingW);
  Replace("MapViewOfFile", &FaultyMapViewOfFile, &real.MapViewOfFile);
  Replace("GetTempPathW", &FaultyGetTempPath, &real.GetTempPathW);
  Replace("CreateMutexW", &FaultyCreateMutex, &real.CreateMutexW);
  Replace("WaitForSingleObject", &FaultyWaitForSingleObject, &real.WaitForSingleObject);
  Replace("ReleaseMutex", &FaultyReleaseMutex, &real.ReleaseMutex);
  Replace("Sleep", &FaultySleep, &real.Sleep);
  Replace("GetFullPathNameW", &FaultyGetFullPathName, &real.GetFullPathNameW);
  Replace("GetEnvironmentVariableW", &FaultyGetEnvironmentVariable,
          &real.GetEnvironmentVariableW);
  // The wrappers of calls on handles depend on this one as well, since RoleOfStream asks the real
  // GetStdHandle for any handle that is not a watched file's. The table should therefore not be
  // used until all the lines here have run.
  Replace("GetStdHandle", &FaultyGetStdHandle, &real.GetStdHandle);
  Replace("GetConsoleMode", &FaultyGetConsoleMode, &real.GetConsoleMode);
  Replace("SetConsoleMode", &FaultySetConsoleMode, &real.SetConsoleMode);
  Replace("WriteConsoleW", &FaultyWriteConsole, &real.WriteConsoleW);
  Replace("GetConsoleScreenBufferInfo", &FaultyGetConsoleScreenBufferInfo,
          &real.GetConsoleScreenBufferInfo);
  Replace("SetConsoleTextAttribute", &FaultySetConsoleTextAttribute,
          &real.SetConsoleTextAttribute);
  Replace("SetConsoleCtrlHandler", &FaultySetConsoleCtrlHandler, &real.SetConsoleCtrlHandler);
}

}  // namespace faults
