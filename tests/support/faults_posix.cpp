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
// Makes one pointer for each call in the platform's list, under the call's own name. It stays null
// until Replace stores the table's call there, so no wrapper may run before it is installed.
#define MAPUP4_SAVED_CALL(name, result, parameters, arguments) calls::name##_t name = nullptr;
  MAPUP4_POSIX_CALLS(MAPUP4_SAVED_CALL)
#undef MAPUP4_SAVED_CALL
};

// What the library knows of the watched folder: one test program, one run.
struct Watch {
  std::string folder;         // absolute
  std::string workingFolder;  // for relative paths
  // OpenAt adds an entry and Close or Closedir takes it away. The system reuses descriptor
  // numbers, so an entry left behind would give a later, unrelated file the old role.
  std::map<int, Role> descriptors;  // open on watched files, by their role
  std::set<DIR*> listings;          // listings of watched folders
};

// Filled by InstallFromEnvironment; the wrappers reach the system through it and not through the
// table, which would lead them back to themselves.
RealCalls real;
Watch watch;

// Every error the system defines, by its name.
int ErrorNamed(const std::string& name) {
// The # operator takes the argument as spelt, before it is expanded, so one mention gives both the
// text "EIO" and the system's number. The comma is part of the macro, which is why the list below
// has none.
#define MAPUP4_ERROR(error) {#error, error},
  const struct {
    const char* name;
    int error;
  } kErrors[] = {MAPUP4_ERROR(E2BIG) MAPUP4_ERROR(EACCES) MAPUP4_ERROR(EADDRINUSE)
      MAPUP4_ERROR(EADDRNOTAVAIL) MAPUP4_ERROR(EAFNOSUPPORT) MAPUP4_ERROR(EAGAIN)
      MAPUP4_ERROR(EALREADY) MAPUP4_ERROR(EBADF) MAPUP4_ERROR(EBADMSG) MAPUP4_ERROR(EBUSY)
      MAPUP4_ERROR(ECANCELED) MAPUP4_ERROR(ECHILD) MAPUP4_ERROR(ECONNABORTED)
      MAPUP4_ERROR(ECONNREFUSED) MAPUP4_ERROR(ECONNRESET) MAPUP4_ERROR(EDEADLK)
      MAPUP4_ERROR(EDESTADDRREQ) MAPUP4_ERROR(EDOM) MAPUP4_ERROR(EDQUOT) MAPUP4_ERROR(EEXIST)
      MAPUP4_ERROR(EFAULT) MAPUP4_ERROR(EFBIG) MAPUP4_ERROR(EHOSTUNREACH) MAPUP4_ERROR(EIDRM)
      MAPUP4_ERROR(EILSEQ) MAPUP4_ERROR(EINPROGRESS) MAPUP4_ERROR(EINTR) MAPUP4_ERROR(EINVAL)
      MAPUP4_ERROR(EIO) MAPUP4_ERROR(EISCONN) MAPUP4_ERROR(EISDIR) MAPUP4_ERROR(ELOOP)
      MAPUP4_ERROR(EMFILE) MAPUP4_ERROR(EMLINK) MAPUP4_ERROR(EMSGSIZE) MAPUP4_ERROR(EMULTIHOP)
      MAPUP4_ERROR(ENAMETOOLONG) MAPUP4_ERROR(ENETDOWN) MAPUP4_ERROR(ENETRESET)
      MAPUP4_ERROR(ENETUNREACH) MAPUP4_ERROR(ENFILE) MAPUP4_ERROR(ENOBUFS) MAPUP4_ERROR(ENODATA)
      MAPUP4_ERROR(ENODEV) MAPUP4_ERROR(ENOENT) MAPUP4_ERROR(ENOEXEC) MAPUP4_ERROR(ENOLCK)
      MAPUP4_ERROR(ENOLINK) MAPUP4_ERROR(ENOMEM) MAPUP4_ERROR(ENOMSG) MAPUP4_ERROR(ENOPROTOOPT)
      MAPUP4_ERROR(ENOSPC) MAPUP4_ERROR(ENOSYS) MAPUP4_ERROR(ENOTCONN) MAPUP4_ERROR(ENOTDIR)
      MAPUP4_ERROR(ENOTEMPTY) MAPUP4_ERROR(ENOTRECOVERABLE) MAPUP4_ERROR(ENOTSOCK)
      MAPUP4_ERROR(ENOTSUP) MAPUP4_ERROR(ENOTTY) MAPUP4_ERROR(ENXIO) MAPUP4_ERROR(EOPNOTSUPP)
      MAPUP4_ERROR(EOVERFLOW) MAPUP4_ERROR(EOWNERDEAD) MAPUP4_ERROR(EPERM) MAPUP4_ERROR(EPIPE)
      MAPUP4_ERROR(EPROTO) MAPUP4_ERROR(EPROTONOSUPPORT) MAPUP4_ERROR(EPROTOTYPE)
      MAPUP4_ERROR(ERANGE) MAPUP4_ERROR(EROFS) MAPUP4_ERROR(ESPIPE) MAPUP4_ERROR(ESRCH)
      MAPUP4_ERROR(ESTALE) MAPUP4_ERROR(ETIMEDOUT) MAPUP4_ERROR(ETXTBSY)
      MAPUP4_ERROR(EWOULDBLOCK) MAPUP4_ERROR(EXDEV)};
#undef MAPUP4_ERROR
  for (const auto& known : kErrors) {
    if (name == known.name) return known.error;
  }
  // Parse takes a negative argument as malformed. An error missing from the list can still be
  // given by its number, which NumberOf tries before the name.
  return -1;
}

// Knows only the signals listed here; another has to be given by number, and an unknown name gives
// the -1 that Parse refuses.
int SignalNamed(const std::string& name) {
#define MAPUP4_SIGNAL(signal) {#signal, signal},
  const struct {
    const char* name;
    int signal;
  } kSignals[] = {MAPUP4_SIGNAL(SIGINT) MAPUP4_SIGNAL(SIGTERM) MAPUP4_SIGNAL(SIGHUP)
      MAPUP4_SIGNAL(SIGQUIT) MAPUP4_SIGNAL(SIGPIPE) MAPUP4_SIGNAL(SIGALRM)
      MAPUP4_SIGNAL(SIGUSR1) MAPUP4_SIGNAL(SIGUSR2) MAPUP4_SIGNAL(SIGCHLD)
      MAPUP4_SIGNAL(SIGCONT) MAPUP4_SIGNAL(SIGSTOP) MAPUP4_SIGNAL(SIGKILL)};
#undef MAPUP4_SIGNAL
  for (const auto& known : kSignals) {
    if (name == known.name) return known.signal;
  }
  return -1;
}

// ---- Which files are watched, and what they are ----------------------------

bool UnderFolder(const std::string& path) {
  const std::string& folder = watch.folder;
  // The prefix must end where a path part ends: with "/tmp/run" watched, "/tmp/run/LEVEL1.MAP"
  // matches but "/tmp/run2/LEVEL1.MAP" does not. Paths are compared as text, with no link or ".."
  // resolved, and the folder has to come without a slash at its end.
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

bool InFolder(const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '/') return UnderFolder(path);
  // Relative paths are joined to the working folder noted at installation, so a later change of
  // folder is not followed.
  return UnderFolder(watch.workingFolder + "/" + path);
}

Role RoleOfDescriptor(int file) {
  const auto found = watch.descriptors.find(file);
  // kNone stands both for a descriptor not in the map and for a file opened in the folder without
  // a role; the callers pass both straight on.
  return found != watch.descriptors.end() ? found->second : Role::kNone;
}

// A path named in a watched folder that is held open is watched too.
bool InFolderAt(int folder, const char* path) {
  if (path != nullptr && path[0] != '/' && folder != AT_FDCWD) {
    // Here the path is relative to an open folder, whose own path is not known, so the
    // descriptor's role decides. An absolute path ignores the descriptor, as the system does, and
    // goes by its text.
    return RoleOfDescriptor(folder) != Role::kNone;
  }
  return InFolder(path);
}

std::string PlainName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // A path that ends in a slash gives an empty name, which RoleOfName takes as the folder itself.
  return slash != nullptr ? slash + 1 : path;
}

Role RoleOfPath(const char* path) { return RoleOfName(PlainName(path)); }


// ---- Steps -------------------------------------------------------------------

Step Begin(const char* operation, Role role, const char* name, const char* entry) {
  // Tracing and raising signals may change errno, and the tool must see only what the real call or
  // the injected failure sets.
  const int errorSaved = errno;
  const Step step = BeginStep(operation, role, name, entry);
  for (const Decision& decision : step.around) {
    // This is the C library's raise and not the table's, so an injected signal is not traced as a
    // step of the tool. SIGKILL does not return; after SIGSTOP the run goes on from here once it
    // is continued.
    if (decision.action == Action::kKillBefore) raise(SIGKILL);
    if (decision.action == Action::kStopBefore) raise(SIGSTOP);
    if (decision.action == Action::kRaiseBefore) raise(decision.argument);
  }
  errno = errorSaved;
  return step;
}

void End(const Step& step) {
  // The real call has just set errno if it failed, and the caller reads it after this returns.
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
Result Around(const char* operation, Role role, const char* name, const char* entry,
              Result failed, Call call) {
  const Step step = Begin(operation, role, name, entry);
  // A failing step leaves the real call out, so the file is untouched. Actions before the call
  // have already happened in Begin, while those after it are dropped, as there was no call for
  // them to follow.
  if (step.fails) {
    errno = step.error;
    return failed;
  }
  const Result result = call(step.shortens);
  End(step);
  return result;
}

std::size_t Shortened(bool shortens, std::size_t size) {
  // Half, rounded down, but at least one byte of a transfer that asked for any: 7 gives 3 and 1
  // stays 1. A read cut to 0 would look like the end of the file.
  return shortens && size > 1 ? size / 2 : size;
}

// The standard streams are the process's own, whatever they lead to.
Role RoleOfStream(int file) {
  if (file == STDIN_FILENO) return Role::kInput;
  if (file == STDOUT_FILENO) return Role::kOutput;
  if (file == STDERR_FILENO) return Role::kErrors;
  return Role::kNone;
}

// The role of an open file: a watched one's, or a standard stream's.
Role RoleOfOpen(int file) {
  // The watched role goes first, because a file opened after a standard stream was closed may get
  // that stream's number.
  const Role role = RoleOfDescriptor(file);
  return role != Role::kNone ? role : RoleOfStream(file);
}

// ---- The wrappers --------------------------------------------------------------

int OpenAt(int folder, const char* path, int flags, mode_t mode, bool fromWorkingFolder) {
  // Open and Openat share this body, yet each reaches its own real call, so the entry named in the
  // trace is the one that was used.
  const auto open = [&](bool) {
    return fromWorkingFolder ? real.open(path, flags, mode)
                             : real.openat(folder, path, flags, mode);
  };
  if (!InFolderAt(folder, path)) return open(false);
  // Goes by the flag alone: an open with O_CREAT is "create" even when the file is already there.
  const bool creates = (flags & O_CREAT) != 0;
  const Role role = RoleOfPath(path);
  const int opened = Around(creates ? "create" : "open", role, path,
                            fromWorkingFolder ? "open" : "openat", -1, open);
  // Noted only on success, since an injected or real failure gives no descriptor. From here on,
  // calls that have just the number find the role through it.
  if (opened >= 0) watch.descriptors[opened] = role;
  return opened;
}

int Open(const char* path, int flags, mode_t mode) {
  return OpenAt(AT_FDCWD, path, flags, mode, true);
}

int Openat(int folder, const char* path, int flags, mode_t mode) {
  return OpenAt(folder, path, flags, mode, false);
}

// A call on an open file, a step when the file is watched or is a standard
// stream.
template <typename Result, typename Call>
Result OnFile(const char* operation, const char* entry, int file, Result failed, Call call) {
  const Role role = RoleOfOpen(file);
  // Files outside the folder are neither traced nor counted, so they cannot shift the N of a
  // fault's "#N".
  if (role == Role::kNone) return call(false);
  return Around(operation, role, nullptr, entry, failed, call);
}

// A call about the process itself, always a step.
template <typename Result, typename Call>
Result OnProcess(const char* operation, Role role, const char* entry, Result failed, Call call) {
  // No file is looked up, so these steps are taken whatever folder is watched; the trace shows "-"
  // for the name.
  return Around(operation, role, nullptr, entry, failed, call);
}

int Close(int file) {
  // Asks for the descriptor's role only, so closing a standard stream is not a step unless its
  // number now belongs to a watched file.
  const Role role = RoleOfDescriptor(file);
  if (role == Role::kNone) return real.close(file);
  // The descriptor is gone whatever close reports.
  const Step step = Begin("close", role, nullptr, "close");
  // Done even when the step is to fail, which is why Around does not serve here: the caller gives
  // the descriptor up after a failed close, and it would stay open.
  const int closed = real.close(file);
  // Must follow at once, before the number can be handed out again to a file with another role.
  watch.descriptors.erase(file);
  if (step.fails) {
    errno = step.error;
    return -1;
  }
  End(step);
  return closed;
}

ssize_t Read(int file, void* data, size_t size) {
  // A short read asks the system for less, so the count returned matches the bytes really moved,
  // and the next read goes on from there.
  return OnFile("read", "read", file, ssize_t{-1},
                [&](bool shortens) { return real.read(file, data, Shortened(shortens, size)); });
}

ssize_t Pread(int file, void* data, size_t size, off_t offset) {
  return OnFile("read", "pread", file, ssize_t{-1}, [&](bool shortens) {
    return real.pread(file, data, Shortened(shortens, size), offset);
  });
}

ssize_t Write(int file, const void* data, size_t size) {
  // A short write likewise puts its smaller count into the file; the caller has to write the rest
  // itself.
  return OnFile("write", "write", file, ssize_t{-1},
                [&](bool shortens) { return real.write(file, data, Shortened(shortens, size)); });
}

off_t Lseek(int file, off_t offset, int whence) {
  return OnFile("seek", "lseek", file, off_t{-1},
                [&](bool) { return real.lseek(file, offset, whence); });
}

int Ftruncate(int file, off_t length) {
  return OnFile("truncate", "ftruncate", file, -1,
                [&](bool) { return real.ftruncate(file, length); });
}

int Fstat(int file, struct stat* info) {
  return OnFile("describe", "fstat", file, -1, [&](bool) { return real.fstat(file, info); });
}

int Fstatat(int folder, const char* path, struct stat* info, int flags) {
  const auto look = [&](bool) { return real.fstatat(folder, path, info, flags); };
  // Only a look that does not follow links is a step; one that follows them goes through untraced,
  // even on a watched name.
  if ((flags & AT_SYMLINK_NOFOLLOW) == 0 || !InFolderAt(folder, path)) return look(false);
  return Around("look", RoleOfPath(path), path, "fstatat", -1, look);
}

int Lstat(const char* path, struct stat* info) {
  const auto look = [&](bool) { return real.lstat(path, info); };
  if (!InFolder(path)) return look(false);
  return Around("look", RoleOfPath(path), path, "lstat", -1, look);
}

int Fchmod(int file, mode_t mode) {
  return OnFile("chmod", "fchmod", file, -1, [&](bool) { return real.fchmod(file, mode); });
}

int Fchown(int file, uid_t owner, gid_t group) {
  return OnFile("chown", "fchown", file, -1,
                [&](bool) { return real.fchown(file, owner, group); });
}

int Futimens(int file, const struct timespec* times) {
  return OnFile("set-times", "futimens", file, -1,
                [&](bool) { return real.futimens(file, times); });
}

int Fsync(int file) {
  return OnFile("flush", "fsync", file, -1, [&](bool) { return real.fsync(file); });
}

int Syncfs(int file) {
  return OnFile("flush-volume", "syncfs", file, -1, [&](bool) { return real.syncfs(file); });
}

int Flock(int file, int operation) {
  return OnFile("lock", "flock", file, -1, [&](bool) { return real.flock(file, operation); });
}

// The runs' marks (set, or looked at), and the check that a standard
// stream is open.
int Fcntl(int file, int command, struct flock* lock) {
  // Any command other than the two lock commands falls to "check-open", so a new use of fcntl in
  // the tool would need a name of its own here.
  const char* operation = command == F_OFD_SETLK   ? "mark"
                          : command == F_OFD_GETLK ? "look-mark"
                                                   : "check-open";
  return OnFile(operation, "fcntl", file, -1,
                [&](bool) { return real.fcntl(file, command, lock); });
}

ssize_t CopyFileRange(int from, off64_t* fromOffset, int to, off64_t* toOffset, size_t size,
                      unsigned flags) {
  const auto copy = [&](bool shortens) {
    return real.copy_file_range(from, fromOffset, to, toOffset, Shortened(shortens, size),
                                flags);
  };
  // A copy has two files but is one step, named for the file written to; the source gives the role
  // only when the target is not watched. For a map copied into a new file, that is the new file's
  // role.
  const Role role = RoleOfDescriptor(to) != Role::kNone ? RoleOfDescriptor(to)
                                                        : RoleOfDescriptor(from);
  if (role == Role::kNone) return copy(false);
  return Around("copy-data", role, nullptr, "copy_file_range", ssize_t{-1}, copy);
}

ssize_t Flistxattr(int file, char* names, size_t size) {
  return OnFile("list-attributes", "flistxattr", file, ssize_t{-1},
                [&](bool) { return real.flistxattr(file, names, size); });
}

ssize_t Fgetxattr(int file, const char* name, void* value, size_t size) {
  return OnFile("get-attribute", "fgetxattr", file, ssize_t{-1},
                [&](bool) { return real.fgetxattr(file, name, value, size); });
}

int Fsetxattr(int file, const char* name, const void* value, size_t size, int flags) {
  return OnFile("set-attribute", "fsetxattr", file, -1,
                [&](bool) { return real.fsetxattr(file, name, value, size, flags); });
}

// A call that names a file in a folder: a step on that name's file when it
// is watched.
template <typename Call>
int OnName(const char* operation, const char* entry, int folder, const char* path, Role role,
           Call call) {
  // The caller has worked out `role` already, but it is used only if the path lies in the watched
  // folder.
  if (!InFolderAt(folder, path)) return call(false);
  return Around(operation, role, path, entry, -1, call);
}

int Linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  const auto link = [&](bool) { return real.linkat(fromFolder, from, toFolder, to, flags); };
  // Tested before RoleOfPath is asked, because RoleOfName remembers the role of a name, and a link
  // made elsewhere should leave no such record.
  if (!InFolderAt(toFolder, to)) return link(false);
  return OnName("link", "linkat", toFolder, to, RoleOfPath(to), link);
}

int Renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  // The step is about the name that is replaced, not the one given up; whether it is watched is
  // also decided by the target alone.
  return OnName("replace", "renameat", toFolder, to, RoleOfPath(to),
                [&](bool) { return real.renameat(fromFolder, from, toFolder, to); });
}

int Renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  // Both come through renameat2 and differ only in the flag: with RENAME_EXCHANGE the two names
  // swap files, and other flags count as "move".
  const char* operation = (flags & RENAME_EXCHANGE) != 0 ? "exchange" : "move";
  return OnName(operation, "renameat2", toFolder, to, RoleOfPath(to),
                [&](bool) { return real.renameat2(fromFolder, from, toFolder, to, flags); });
}

int Unlinkat(int folder, const char* path, int flags) {
  return OnName("remove", "unlinkat", folder, path, RoleOfPath(path),
                [&](bool) { return real.unlinkat(folder, path, flags); });
}

// A listing of a watched folder, watched from its start on.
template <typename Call>
DIR* List(bool watched, const char* name, const char* entry, Call call) {
  if (!watched) return call();
  const Step step = Begin("list", Role::kFolder, name, entry);
  // The listing is not opened at all, so there is nothing for the caller to close, though a folder
  // descriptor meant for fdopendir remains the caller's.
  if (step.fails) {
    errno = step.error;
    return nullptr;
  }
  DIR* listing = call();
  // Readdir and Closedir know a watched listing only by this entry, as the pointer tells them
  // nothing of its folder.
  if (listing != nullptr) watch.listings.insert(listing);
  End(step);
  return listing;
}

DIR* Opendir(const char* path) {
  return List(InFolder(path), path, "opendir", [&] { return real.opendir(path); });
}

DIR* Fdopendir(int folder) {
  // There is no path here, so the folder counts as watched if its descriptor was opened through
  // the wrappers with a role. The descriptor keeps its entry, and names opened relative to it are
  // still recognised.
  return List(RoleOfDescriptor(folder) != Role::kNone, nullptr, "fdopendir",
              [&] { return real.fdopendir(folder); });
}

// A failed read of a folder gives no entry, as its end does, but sets errno.
struct dirent* Readdir(DIR* listing) {
  // A null result means the end of the folder if errno is unchanged, and a failure if not. Begin
  // and End both put errno back, so tracing does not turn an end into an error.
  if (watch.listings.count(listing) == 0) return real.readdir(listing);
  const Step step = Begin("read-entry", Role::kFolder, nullptr, "readdir");
  if (step.fails) {
    errno = step.error;
    return nullptr;
  }
  struct dirent* entry = real.readdir(listing);
  End(step);
  return entry;
}

int Closedir(DIR* listing) {
  // The descriptor goes with the listing, and may be handed out again.
  const int file = dirfd(listing);
  // The erase is test and removal in one: 0 means the listing was not watched. It also keeps a new
  // listing at the same address from being taken for this one.
  if (watch.listings.erase(listing) == 0) return real.closedir(listing);
  watch.descriptors.erase(file);
  // The listing is gone whatever closedir reports.
  const Step step = Begin("close-listing", Role::kFolder, nullptr, "closedir");
  // As in Close, the real call is made even for a failing step, so that the listing and its
  // descriptor are released.
  const int closed = real.closedir(listing);
  if (step.fails) {
    errno = step.error;
    return -1;
  }
  End(step);
  return closed;
}

// posix_fallocate gives its failure as its result, errno untouched.
int PosixFallocate(int file, off_t offset, off_t length) {
  const Role role = RoleOfDescriptor(file);
  if (role == Role::kNone) return real.posix_fallocate(file, offset, length);
  const Step step = Begin("reserve", role, nullptr, "posix_fallocate");
  // The error goes back as the result, so Around, which would put it into errno, is not used.
  if (step.fails) return step.error;
  const int error = real.posix_fallocate(file, offset, length);
  End(step);
  return error;
}

void* Mmap(void* address, size_t length, int protection, int flags, int file, off_t offset) {
  // Failure is MAP_FAILED and not null. An anonymous mapping made with descriptor -1 has no role
  // and goes straight to the system.
  return OnFile("map-memory", "mmap", file, MAP_FAILED, [&](bool) {
    return real.mmap(address, length, protection, flags, file, offset);
  });
}

int Nanosleep(const struct timespec* pause, struct timespec* left) {
  // An injected failure returns without sleeping and leaves `left` unwritten.
  return OnProcess("pause", Role::kClock, "nanosleep", -1,
                   [&](bool) { return real.nanosleep(pause, left); });
}

int Madvise(void* address, size_t length, int advice) {
  // Each madvise is taken as "prefault", whatever its advice, so a different use of the call would
  // be counted with it.
  return OnProcess("prefault", Role::kMemory, "madvise", -1,
                   [&](bool) { return real.madvise(address, length, advice); });
}

// A failed isatty says "not a terminal", with its reason in errno.
int Isatty(int file) {
  return OnFile("is-terminal", "isatty", file, 0, [&](bool) { return real.isatty(file); });
}

// geteuid cannot fail; failed, it names nobody.
uid_t Geteuid() {
  return OnProcess("ask-user", Role::kProcess, "geteuid", static_cast<uid_t>(-1),
                   [&](bool) { return real.geteuid(); });
}

int Sigaction(int signal, const struct sigaction* action, struct sigaction* before) {
  // One step for each call, whether it sets a handler or only asks for it; a fault on a later one
  // needs "#N".
  return OnProcess("signal-action", Role::kProcess, "sigaction", -1,
                   [&](bool) { return real.sigaction(signal, action, before); });
}

int Sigprocmask(int how, const sigset_t* set, sigset_t* before) {
  return OnProcess("signal-mask", Role::kProcess, "sigprocmask", -1,
                   [&](bool) { return real.sigprocmask(how, set, before); });
}

int Raise(int signal) {
  // Sees the signals the tool raises itself; the ones that Begin and End raise do not pass through
  // here.
  return OnProcess("raise", Role::kProcess, "raise", -1,
                   [&](bool) { return real.raise(signal); });
}

}  // namespace

// Sets the watch and the plan before the first wrapper goes in, since a wrapper reads both. It is
// to run once: a second run would save the wrappers themselves as the real calls, and each would
// then call itself without end.
void InstallFromEnvironment() {
  const char* folder = std::getenv("MAPUP4_FAULT_DIR");
  if (folder == nullptr || *folder == '\0') return;
  watch.folder = folder;
  char working[4096];
  // If this fails the working folder stays empty, and a relative path is compared as if it began
  // at the root.
  if (getcwd(working, sizeof working) != nullptr) watch.workingFolder = working;
  // Comes before the table is changed, so a malformed list ends the process with the real calls
  // still in place.
  LoadPlan(ErrorNamed, SignalNamed);
  // Each line ties a table name to a wrapper and the pointer it calls through. The compiler checks
  // that the last two have the same type, but not that the name fits them: the table's call is
  // cast, so a wrong name would show only when run.
  Replace("open", &Open, &real.open);
  Replace("openat", &Openat, &real.openat);
  Replace("close", &Close, &real.close);
  Replace("read", &Read, &real.read);
  Replace("pread", &Pread, &real.pread);
  Replace("write", &Write, &real.write);
  Replace("lseek", &Lseek, &real.lseek);
  Replace("ftruncate", &Ftruncate, &real.ftruncate);
  Replace("fstat", &Fstat, &real.fstat);
  Replace("fstatat", &Fstatat, &real.fstatat);
  Replace("lstat", &Lstat, &real.lstat);
  Replace("fchmod", &Fchmod, &real.fchmod);
  Replace("fchown", &Fchown, &real.fchown);
  Replace("futimens", &Futimens, &real.futimens);
  Replace("fsync", &Fsync, &real.fsync);
  Replace("syncfs", &Syncfs, &real.syncfs);
  Replace("flock", &Flock, &real.flock);
  Replace("fcntl", &Fcntl, &real.fcntl);
  Replace("copy_file_range", &CopyFileRange, &real.copy_file_range);
  Replace("flistxattr", &Flistxattr, &real.flistxattr);
  Replace("fgetxattr", &Fgetxattr, &real.fgetxattr);
  Replace("fsetxattr", &Fsetxattr, &real.fsetxattr);
  Replace("linkat", &Linkat, &real.linkat);
  Replace("renameat", &Renameat, &real.renameat);
  Replace("renameat2", &Renameat2, &real.renameat2);
  Replace("unlinkat", &Unlinkat, &real.unlinkat);
  // The four listing calls belong together: a listing opened past the wrappers would not be in
  // `listings`, and its reads and its close would go unseen.
  Replace("opendir", &Opendir, &real.opendir);
  Replace("fdopendir", &Fdopendir, &real.fdopendir);
  Replace("readdir", &Readdir, &real.readdir);
  Replace("closedir", &Closedir, &real.closedir);
  Replace("posix_fallocate", &PosixFallocate, &real.posix_fallocate);
  Replace("mmap", &Mmap, &real.mmap);
  Replace("nanosleep", &Nanosleep, &real.nanosleep);
  Replace("madvise", &Madvise, &real.madvise);
  Replace("isatty", &Isatty, &real.isatty);
  Replace("geteuid", &Geteuid, &real.geteuid);
  Replace("sigaction", &Sigaction, &real.sigaction);
  Replace("sigprocmask", &Sigprocmask, &real.sigprocmask);
  Replace("raise", &Raise, &real.raise);
}

}  // namespace faults
