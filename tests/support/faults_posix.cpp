// The fault library's wrappers on POSIX systems: each watched call is named
// by its step (faults.h) and meets what the plan says, around the real call
// that the table held before.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/posix_calls.h"
#include "support/fault_plan.h"
#include "support/fault_steps.h"
#include "support/fault_table.h"
#include "support/faults.h"

namespace faults {

namespace {

namespace calls = platform::posix_calls;

// The calls that the table held before the wrappers took their places.
struct RealCalls {
// Each call in the platform's list becomes a pointer member of that call's own type, null until
// Replace fills it. Replace saves the real call before it sets the wrapper, so a wrapper never
// finds its own pointer null.
#define MAPUP4_SAVED_CALL(name, result, parameters, arguments) calls::name##_t name = nullptr;
  MAPUP4_POSIX_CALLS(MAPUP4_SAVED_CALL)
#undef MAPUP4_SAVED_CALL
};

// What the library knows of the watched folder: one test program, one run.
struct Watch {
  // Compared as text, just as the environment gives it: a path is watched only when it spells the
  // folder the same way.
  std::string folder;         // absolute
  std::string workingFolder;  // for relative paths
  // Filled by OpenAt, emptied by Close and Closedir. The system hands out descriptor numbers
  // again, so an entry left behind would turn an unrelated file into a watched one.
  std::map<int, Role> descriptors;  // open on watched files, by their role
  std::set<DIR*> listings;          // listings of watched folders
};

RealCalls real;
Watch watch;

// The -1 for an unknown name makes Parse abort. An error missing here can still be given by its
// number.
int ErrorNamed(const std::string& name) {
  const struct {
    const char* name;
    int error;
  } kErrors[] = {{"EIO", EIO},       {"EACCES", EACCES},   {"ENOSPC", ENOSPC},
                 {"EEXIST", EEXIST}, {"EPERM", EPERM},     {"EINVAL", EINVAL},
                 {"ENOSYS", ENOSYS}, {"ENOLCK", ENOLCK},   {"EWOULDBLOCK", EWOULDBLOCK},
                 {"EINTR", EINTR},   {"EXDEV", EXDEV},     {"ENOTSUP", ENOTSUP},
                 {"EBUSY", EBUSY},   {"ENOENT", ENOENT},   {"EROFS", EROFS}};
  for (const auto& known : kErrors) {
    if (name == known.name) return known.error;
  }
  return -1;
}

int SignalNamed(const std::string& name) {
  const struct {
    const char* name;
    int signal;
  } kSignals[] = {{"SIGINT", SIGINT},   {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},
                  {"SIGSTOP", SIGSTOP}, {"SIGKILL", SIGKILL}};
  for (const auto& known : kSignals) {
    if (name == known.name) return known.signal;
  }
  return -1;
}

// ---- Which files are watched, and what they are ----------------------------

bool UnderFolder(const std::string& path) {
  const std::string& folder = watch.folder;
  // For the folder "/tmp/a" this takes "/tmp/a" and "/tmp/a/x" but not "/tmp/ab". The compare
  // comes first because it fails for a path shorter than the folder, which keeps the index in
  // range.
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

bool InFolder(const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '/') return UnderFolder(path);
  return UnderFolder(watch.workingFolder + "/" + path);
}

Role RoleOfDescriptor(int file) {
  const auto found = watch.descriptors.find(file);
  return found != watch.descriptors.end() ? found->second : Role::kNone;
}

// A path named in a watched folder that is held open is watched too.
bool InFolderAt(int folder, const char* path) {
  // An absolute path ignores the folder descriptor, and AT_FDCWD stands for the working folder, so
  // both are judged by their text in InFolder. For other relative paths the descriptor's role
  // decides, since the path alone does not tell which folder it is in.
  if (path != nullptr && path[0] != '/' && folder != AT_FDCWD) {
    return RoleOfDescriptor(folder) != Role::kNone;
  }
  return InFolder(path);
}

std::string PlainName(const char* path) {
  // "/tmp/a/x" gives "x", and a path that ends in a slash gives the empty name, which RoleOfName
  // takes for the folder. The path must not be null.
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

Role RoleOfPath(const char* path) { return RoleOfName(PlainName(path)); }

// Unlike RoleOfPath this changes state: it records a fresh name with its role. Call it only for a
// watched path that is about to be made.
Role RoleOfMadePath(const char* path) { return RoleOfMadeName(PlainName(path)); }

// ---- Steps -------------------------------------------------------------------

Step Begin(const char* operation, Role role, const char* name) {
  // Writing the trace and running signal handlers can change errno. The tool must see it as it
  // was, above all around readdir, where an unchanged errno tells the end of a folder from a
  // failure.
  const int errorSaved = errno;
  const Step step = BeginStep(operation, role, name);
  for (const Decision& decision : step.around) {
    if (decision.action == Action::kKillBefore) raise(SIGKILL);
    // The process halts inside this call and goes on with the next decision once it is continued.
    if (decision.action == Action::kStopBefore) raise(SIGSTOP);
    if (decision.action == Action::kRaiseBefore) raise(decision.argument);
  }
  errno = errorSaved;
  return step;
}

void End(const Step& step) {
  // Here errno is the real call's result, which a handler run by raise could overwrite.
  const int errorSaved = errno;
  for (const Decision& decision : step.around) {
    if (decision.action == Action::kKillAfter) raise(SIGKILL);
    if (decision.action == Action::kStopAfter) raise(SIGSTOP);
    if (decision.action == Action::kRaiseAfter) raise(decision.argument);
  }
  errno = errorSaved;
}

// The step `operation` on a file of `role` around `call`, which takes
// whether the transfer is to be short; a failure instead gives `failed`.
template <typename Result, typename Call>
Result Around(const char* operation, Role role, const char* name, Result failed, Call call) {
  const Step step = Begin(operation, role, name);
  // A failing step never reaches the real call, so the file stays untouched, and End is skipped: a
  // kill-after that hits the same step has no effect. The kills, stops and signals before the call
  // have already happened in Begin.
  if (step.fails) {
    errno = step.error;
    return failed;
  }
  const Result result = call(step.shortens);
  End(step);
  return result;
}

std::size_t Shortened(bool shortens, std::size_t size) {
  // 10 becomes 5 and 3 becomes 1, while 1 stays 1. A transfer of at least one byte is never cut to
  // 0, because a read of 0 bytes would look like the end of the file.
  return shortens && size > 1 ? size / 2 : size;
}

// ---- The wrappers --------------------------------------------------------------

int OpenAt(int folder, const char* path, int flags, mode_t mode, bool fromWorkingFolder) {
  // Open and Openat share this body, but each still ends in its own real call. The mode is always
  // passed on; the system ignores it when nothing is created.
  const auto open = [&](bool) {
    return fromWorkingFolder ? real.open(path, flags, mode)
                             : real.openat(folder, path, flags, mode);
  };
  if (!InFolderAt(folder, path)) return open(false);
  const bool creates = (flags & O_CREAT) != 0;
  // O_DIRECTORY is looked at first because the folder's own path ends in an ordinary name:
  // "/tmp/a" gives "a", which RoleOfName would call a map. The role is settled before the call, as
  // the step needs it.
  const Role role = (flags & O_DIRECTORY) != 0 ? Role::kFolder
                    : creates                  ? RoleOfMadePath(path)
                                               : RoleOfPath(path);
  const int opened = Around(creates ? "create" : "open", role, path, -1, open);
  // From here on calls on the descriptor find their role by its number. The role stays the one the
  // file was opened with, even if the file is renamed later.
  if (opened >= 0) watch.descriptors[opened] = role;
  return opened;
}

int Open(const char* path, int flags, mode_t mode) {
  return OpenAt(AT_FDCWD, path, flags, mode, true);
}

int Openat(int folder, const char* path, int flags, mode_t mode) {
  return OpenAt(folder, path, flags, mode, false);
}

// A call on an open file, a step when the file is watched.
template <typename Result, typename Call>
Result OnFile(const char* operation, int file, Result failed, Call call) {
  const Role role = RoleOfDescriptor(file);
  // Calls on unwatched files leave no trace and advance no fault's count.
  if (role == Role::kNone) return call(false);
  return Around(operation, role, nullptr, failed, call);
}

int Close(int file) {
  const Role role = RoleOfDescriptor(file);
  if (role == Role::kNone) return real.close(file);
  // The descriptor is gone whatever close reports.
  const Step step = Begin("close", role, nullptr);
  // Not done through Around, because a fault here must still close the file. Skipping the real
  // close would leak the descriptor while the tool takes it for closed.
  const int closed = real.close(file);
  watch.descriptors.erase(file);
  if (step.fails) {
    errno = step.error;
    return -1;
  }
  End(step);
  return closed;
}

ssize_t Read(int file, void* data, size_t size) {
  return OnFile("read", file, ssize_t{-1},
                [&](bool shortens) { return real.read(file, data, Shortened(shortens, size)); });
}

ssize_t Pread(int file, void* data, size_t size, off_t offset) {
  // The same step name as in Read, so "read:map#3" counts the calls of both together.
  return OnFile("read", file, ssize_t{-1}, [&](bool shortens) {
    return real.pread(file, data, Shortened(shortens, size), offset);
  });
}

ssize_t Write(int file, const void* data, size_t size) {
  return OnFile("write", file, ssize_t{-1},
                [&](bool shortens) { return real.write(file, data, Shortened(shortens, size)); });
}

int Fstat(int file, struct stat* info) {
  return OnFile("describe", file, -1, [&](bool) { return real.fstat(file, info); });
}

int Fstatat(int folder, const char* path, struct stat* info, int flags) {
  const auto look = [&](bool) { return real.fstatat(folder, path, info, flags); };
  // A look that follows links passes through without a step, even inside the folder.
  if ((flags & AT_SYMLINK_NOFOLLOW) == 0 || !InFolderAt(folder, path)) return look(false);
  return Around("look", RoleOfPath(path), path, -1, look);
}

int Fchmod(int file, mode_t mode) {
  return OnFile("chmod", file, -1, [&](bool) { return real.fchmod(file, mode); });
}

int Fchown(int file, uid_t owner, gid_t group) {
  return OnFile("chown", file, -1, [&](bool) { return real.fchown(file, owner, group); });
}

int Futimens(int file, const struct timespec* times) {
  return OnFile("set-times", file, -1, [&](bool) { return real.futimens(file, times); });
}

int Fsync(int file) {
  return OnFile("flush", file, -1, [&](bool) { return real.fsync(file); });
}

int Syncfs(int file) {
  return OnFile("flush-volume", file, -1, [&](bool) { return real.syncfs(file); });
}

int Flock(int file, int operation) {
  return OnFile("lock", file, -1, [&](bool) { return real.flock(file, operation); });
}

ssize_t CopyFileRange(int from, off64_t* fromOffset, int to, off64_t* toOffset, size_t size,
                      unsigned flags) {
  const auto copy = [&](bool shortens) {
    return real.copy_file_range(from, fromOffset, to, toOffset, Shortened(shortens, size),
                                flags);
  };
  // The file written to gives the step its role, and the source counts only when the target is not
  // watched. Copying from the map to the new image is thus "copy-data:temporary".
  const Role role = RoleOfDescriptor(to) != Role::kNone ? RoleOfDescriptor(to)
                                                        : RoleOfDescriptor(from);
  if (role == Role::kNone) return copy(false);
  return Around("copy-data", role, nullptr, ssize_t{-1}, copy);
}

ssize_t Flistxattr(int file, char* names, size_t size) {
  return OnFile("list-attributes", file, ssize_t{-1},
                [&](bool) { return real.flistxattr(file, names, size); });
}

int Fsetxattr(int file, const char* name, const void* value, size_t size, int flags) {
  return OnFile("set-attribute", file, -1,
                [&](bool) { return real.fsetxattr(file, name, value, size, flags); });
}

// A call that names a file in a folder: a step on that name's file when it
// is watched.
template <typename Call>
int OnName(const char* operation, int folder, const char* path, Role role, Call call) {
  // The caller has worked out `role` before this test, so it must do so without side effects or
  // test the path itself first.
  if (!InFolderAt(folder, path)) return call(false);
  return Around(operation, role, path, -1, call);
}

int Linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  const auto link = [&](bool) { return real.linkat(fromFolder, from, toFolder, to, flags); };
  // Tested before OnName because RoleOfMadePath would otherwise record a fresh name from an
  // unwatched folder.
  if (!InFolderAt(toFolder, to)) return link(false);
  return OnName("link", toFolder, to, RoleOfMadePath(to), link);
}

int Renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  // Only the target decides whether this is a step and on which file. RoleOfPath merely reads the
  // known names, so it may run before OnName has tested the folder.
  return OnName("replace", toFolder, to, RoleOfPath(to),
                [&](bool) { return real.renameat(fromFolder, from, toFolder, to); });
}

int Renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  // Without the exchange flag the call counts as a move, whatever its other flags are.
  const char* operation = (flags & RENAME_EXCHANGE) != 0 ? "exchange" : "move";
  return OnName(operation, toFolder, to, RoleOfPath(to),
                [&](bool) { return real.renameat2(fromFolder, from, toFolder, to, flags); });
}

int Unlinkat(int folder, const char* path, int flags) {
  return OnName("remove", folder, path, RoleOfPath(path),
                [&](bool) { return real.unlinkat(folder, path, flags); });
}

// A listing of a watched folder, watched from its start on.
template <typename Call>
DIR* List(bool watched, const char* name, Call call) {
  if (!watched) return call();
  const Step step = Begin("list", Role::kFolder, name);
  // On a fault the real call is not made, so after a failing Fdopendir the descriptor is still
  // open, still watched and still the caller's to close.
  if (step.fails) {
    errno = step.error;
    return nullptr;
  }
  DIR* listing = call();
  // Readdir knows a watched listing only by this entry, and Closedir has to take it out before the
  // address can be used again.
  if (listing != nullptr) watch.listings.insert(listing);
  End(step);
  return listing;
}

DIR* Opendir(const char* path) {
  return List(InFolder(path), path, [&] { return real.opendir(path); });
}

DIR* Fdopendir(int folder) {
  return List(RoleOfDescriptor(folder) != Role::kNone, nullptr,
              [&] { return real.fdopendir(folder); });
}

// A failed read of a folder gives no entry, as its end does, but sets errno.
struct dirent* Readdir(DIR* listing) {
  if (watch.listings.count(listing) == 0) return real.readdir(listing);
  const Step step = Begin("read-entry", Role::kFolder, nullptr);
  if (step.fails) {
    errno = step.error;
    return nullptr;
  }
  // Begin has put errno back, so a null entry with errno unchanged still means the end of the
  // folder.
  struct dirent* entry = real.readdir(listing);
  End(step);
  return entry;
}

int Closedir(DIR* listing) {
  // The descriptor goes with the listing, and may be handed out again.
  const int file = dirfd(listing);
  // Both entries go before the real call, and the descriptor is read before it too, since closedir
  // frees the listing. For a listing from Opendir the second erase finds nothing, as its
  // descriptor was never recorded. Closing a listing is not a step.
  if (watch.listings.erase(listing) != 0) watch.descriptors.erase(file);
  return real.closedir(listing);
}

}  // namespace

void InstallFromEnvironment() {
  const char* folder = std::getenv("MAPUP4_FAULT_DIR");
  // The table keeps its own calls, and the tool runs as it would without the library.
  if (folder == nullptr || *folder == '\0') return;
  watch.folder = folder;
  char working[4096];
  // Read once, so relative paths are judged by the folder the process started in, even after a
  // later change of folder.
  if (getcwd(working, sizeof working) != nullptr) watch.workingFolder = working;
  // Loaded before the first wrapper is in place, so a malformed list ends the process before a
  // watched call is made.
  LoadPlan(ErrorNamed, SignalNamed);
  // Must be done only once: a second round would save the wrappers as the real calls, and each
  // would then call itself without end.
  Replace("open", &Open, &real.open);
  Replace("openat", &Openat, &real.openat);
  Replace("close", &Close, &real.close);
  Replace("read", &Read, &real.read);
  Replace("pread", &Pread, &real.pread);
  Replace("write", &Write, &real.write);
  Replace("fstat", &Fstat, &real.fstat);
  Replace("fstatat", &Fstatat, &real.fstatat);
  Replace("fchmod", &Fchmod, &real.fchmod);
  Replace("fchown", &Fchown, &real.fchown);
  Replace("futimens", &Futimens, &real.futimens);
  Replace("fsync", &Fsync, &real.fsync);
  Replace("syncfs", &Syncfs, &real.syncfs);
  Replace("flock", &Flock, &real.flock);
  Replace("copy_file_range", &CopyFileRange, &real.copy_file_range);
  Replace("flistxattr", &Flistxattr, &real.flistxattr);
  Replace("fsetxattr", &Fsetxattr, &real.fsetxattr);
  Replace("linkat", &Linkat, &real.linkat);
  Replace("renameat", &Renameat, &real.renameat);
  Replace("renameat2", &Renameat2, &real.renameat2);
  Replace("unlinkat", &Unlinkat, &real.unlinkat);
  Replace("opendir", &Opendir, &real.opendir);
  Replace("fdopendir", &Fdopendir, &real.fdopendir);
  Replace("readdir", &Readdir, &real.readdir);
  Replace("closedir", &Closedir, &real.closedir);
}

}  // namespace faults
