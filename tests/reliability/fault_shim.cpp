// A preloaded library that stands between the converter and the C library's
// file calls, so that a test can see every call the conversion of one map
// makes and make one of them go wrong. Only calls on the folder under test
// count: paths inside it, and descriptors that were opened on such paths.
//
// Driven by the environment:
//   MAPUP4_SHIM_DIR     absolute folder whose files are watched (required);
//                       relative paths are taken from the working folder
//   MAPUP4_SHIM_TRACE   file to which each watched call appends "kind path"
//   MAPUP4_SHIM_FAULTS  what to do, a comma-separated list of
//                       kind:nth:action[:errno] where kind is open, create,
//                       open-folder, fstat, lstat (a look at a name that
//                       follows no link), read, pread, close, fchmod,
//                       fchown, futimens, write, fsync (syncfs too), link,
//                       rename, unlink, opendir or readdir (a folder listed,
//                       one entry of it read), lock (flock), copy
//                       (copy_file_range), listxattr or setxattr (on a
//                       descriptor); nth counts the
//                       calls of that kind from 1; action is fail (with
//                       errno), short (a read or write moves half the bytes,
//                       at least one), kill-before or kill-after (SIGKILL
//                       around the real call), stop-before or stop-after
//                       (SIGSTOP, for a test that changes the folder while
//                       the tool waits, then lets it go on with SIGCONT), or
//                       raise-before or raise-after (the signal numbered in
//                       the errno's place, such as 2 for SIGINT, around the
//                       real call; the call itself succeeds).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Action {
  kNone,
  kFail,
  kShort,
  kKillBefore,
  kKillAfter,
  kStopBefore,
  kStopAfter,
  kRaiseBefore,
  kRaiseAfter
};

const char* const kKinds[] = {"open",   "create",  "open-folder", "fstat",
                              "lstat",  "read",    "pread",       "close",
                              "fchmod", "fchown",  "futimens",    "write",
                              "fsync",  "link",    "rename",      "unlink",
                              "opendir", "readdir", "lock",        "copy",
                              "listxattr", "setxattr"};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

struct Fault {
  int kind = -1;
  long nth = 0;
  Action action = Action::kNone;
  int error = EIO;  // the errno of a failure, the signal of a raise
};

struct Config {
  bool loaded = false;
  const char* folder = nullptr;
  std::size_t folderLength = 0;
  const char* trace = nullptr;
  char workingFolder[4096] = "";
  Fault faults[8];
  int faultCount = 0;
};

Config config;
long counts[kKindCount];
bool watched[4096];  // descriptors opened on a watched path
DIR* watchedListings[16];  // folders of the watched folder being listed
int injectedError = 0;
int signalAfter = 0;  // the signal to raise once the real call is made

int KindIndex(const char* name, std::size_t length) {
  for (int k = 0; k < kKindCount; ++k) {
    if (std::strlen(kKinds[k]) == length &&
        std::strncmp(kKinds[k], name, length) == 0) {
      return k;
    }
  }
  return -1;
}

Action ActionNamed(const char* name, std::size_t length) {
  const struct {
    const char* name;
    Action action;
  } kActions[] = {{"fail", Action::kFail},
                  {"short", Action::kShort},
                  {"kill-before", Action::kKillBefore},
                  {"kill-after", Action::kKillAfter},
                  {"stop-before", Action::kStopBefore},
                  {"stop-after", Action::kStopAfter},
                  {"raise-before", Action::kRaiseBefore},
                  {"raise-after", Action::kRaiseAfter}};
  for (const auto& known : kActions) {
    if (std::strlen(known.name) == length &&
        std::strncmp(known.name, name, length) == 0) {
      return known.action;
    }
  }
  return Action::kNone;
}

// One entry of the fault list, up to its comma. A malformed entry ends the
// process: a test that meant to inject a fault must not pass without it.
const char* ParseFault(const char* text, Fault* fault) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) std::abort();
  fault->kind = KindIndex(text, static_cast<std::size_t>(colon - text));
  char* end = nullptr;
  fault->nth = std::strtol(colon + 1, &end, 10);
  if (fault->kind < 0 || fault->nth < 1 || *end != ':') std::abort();
  const char* action = end + 1;
  const char* actionEnd = action + std::strcspn(action, ":,");
  fault->action = ActionNamed(action, static_cast<std::size_t>(actionEnd - action));
  if (fault->action == Action::kNone) std::abort();
  if (*actionEnd == ':') {
    fault->error = static_cast<int>(std::strtol(actionEnd + 1, &end, 10));
    actionEnd = end;
  }
  return *actionEnd == ',' ? actionEnd + 1 : actionEnd;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Load() {
  if (config.loaded) return;
  config.loaded = true;
  config.folder = std::getenv("MAPUP4_SHIM_DIR");
  config.folderLength = config.folder ? std::strlen(config.folder) : 0;
  config.trace = std::getenv("MAPUP4_SHIM_TRACE");
  if (getcwd(config.workingFolder, sizeof config.workingFolder) == nullptr) {
    config.workingFolder[0] = '\0';
  }
  const char* faults = std::getenv("MAPUP4_SHIM_FAULTS");
  while (faults != nullptr && *faults != '\0') {
    if (config.faultCount == 8) std::abort();
    faults = ParseFault(faults, &config.faults[config.faultCount++]);
  }
}

bool UnderFolder(const char* path) {
  return std::strncmp(path, config.folder, config.folderLength) == 0 &&
         (path[config.folderLength] == '/' || path[config.folderLength] == '\0');
}

bool InFolder(const char* path) {
  Load();
  if (config.folder == nullptr || path == nullptr) return false;
  if (path[0] == '/') return UnderFolder(path);
  char full[8200];
  std::snprintf(full, sizeof full, "%s/%s", config.workingFolder, path);
  return UnderFolder(full);
}

bool IsWatched(int fd) {
  return fd >= 0 && fd < static_cast<int>(sizeof watched) && watched[fd];
}

void Watch(int fd, bool on) {
  if (fd >= 0 && fd < static_cast<int>(sizeof watched)) watched[fd] = on;
}

bool IsWatchedListing(DIR* listing) {
  if (listing == nullptr) return false;
  for (DIR* watchedListing : watchedListings) {
    if (watchedListing == listing) return true;
  }
  return false;
}

void WatchListing(DIR* listing, bool on) {
  for (DIR*& slot : watchedListings) {
    if (on ? slot == nullptr : slot == listing) {
      slot = on ? listing : nullptr;
      return;
    }
  }
}

void Trace(const char* kind, const char* path) {
  if (config.trace == nullptr) return;
  static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
  static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
  static auto realClose = Next<int (*)(int)>("close");
  const int log = realOpen(config.trace, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (log < 0) return;
  char line[4200];
  const int length =
      std::snprintf(line, sizeof line, "%s %s\n", kind, path ? path : "-");
  if (length > 0) realWrite(log, line, static_cast<size_t>(length));
  realClose(log);
}

// What to do with this call of `kind`: counts it and returns the action
// when a fault names it.
Action Decide(const char* kind, const char* path) {
  const int errorSaved = errno;
  Trace(kind, path);
  const int index = KindIndex(kind, std::strlen(kind));
  const long count = ++counts[index];
  Action result = Action::kNone;
  for (int f = 0; f < config.faultCount; ++f) {
    const Fault& fault = config.faults[f];
    if (fault.kind == index && fault.nth == count) {
      result = fault.action;
      injectedError = fault.error;
      if (result == Action::kKillBefore) raise(SIGKILL);
      if (result == Action::kStopBefore) raise(SIGSTOP);
      if (result == Action::kRaiseBefore) raise(fault.error);
      if (result == Action::kRaiseAfter) signalAfter = fault.error;
    }
  }
  errno = errorSaved;
  return result;
}

void AfterCall(Action action) {
  if (action == Action::kKillAfter) raise(SIGKILL);
  if (action == Action::kStopAfter) raise(SIGSTOP);
  if (action == Action::kRaiseAfter) {
    const int errorSaved = errno;
    raise(signalAfter);
    errno = errorSaved;
  }
}

int Failed() {
  errno = injectedError;
  return -1;
}

const char* OpenKind(int flags) {
  if (flags & O_CREAT) return "create";
  if (flags & O_DIRECTORY) return "open-folder";
  return "open";
}

// A path named in a folder that was opened on a watched path is watched
// too, as is a path inside the watched folder.
bool InFolderAt(int folder, const char* path) {
  if (path != nullptr && path[0] != '/' && folder != AT_FDCWD) return IsWatched(folder);
  return InFolder(path);
}

int OpenWatched(int folder, const char* path, int flags, mode_t mode) {
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  if (!InFolderAt(folder, path)) return real(folder, path, flags, mode);
  const Action action = Decide(OpenKind(flags), path);
  if (action == Action::kFail) return Failed();
  const int fd = real(folder, path, flags, mode);
  Watch(fd, true);
  AfterCall(action);
  return fd;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int))
                                          : 0;
}

template <typename Real, typename... Args>
int CountedCall(const char* kind, const char* path, Real real, Args... args) {
  const Action action = Decide(kind, path);
  if (action == Action::kFail) return Failed();
  const int result = real(args...);
  AfterCall(action);
  return result;
}

// A call that names paths counts when either of them is watched.
template <typename Real, typename... Args>
int PathCall(const char* kind, const char* first, const char* second,
             Real real, Args... args) {
  if (!InFolder(first) && !InFolder(second)) return real(args...);
  return CountedCall(kind, first, real, args...);
}

// The same for paths named in folders, each path in its own.
template <typename Real, typename... Args>
int PathAtCall(const char* kind, int firstFolder, const char* first, int secondFolder,
               const char* second, Real real, Args... args) {
  if (!InFolderAt(firstFolder, first) && !InFolderAt(secondFolder, second)) {
    return real(args...);
  }
  return CountedCall(kind, first, real, args...);
}

template <typename Real, typename... Args>
int DescriptorCall(const char* kind, int fd, Real real, Args... args) {
  if (!IsWatched(fd)) return real(args...);
  const Action action = Decide(kind, nullptr);
  if (action == Action::kFail) return Failed();
  const int result = real(args...);
  AfterCall(action);
  return result;
}

template <typename Real, typename Buffer>
ssize_t TransferCall(const char* kind, int fd, Buffer buffer, size_t size,
                     Real real) {
  if (!IsWatched(fd)) return real(fd, buffer, size);
  const Action action = Decide(kind, nullptr);
  if (action == Action::kFail) return Failed();
  if (action == Action::kShort && size > 1) size /= 2;
  const ssize_t result = real(fd, buffer, size);
  AfterCall(action);
  return result;
}

// A failed read of a folder gives no entry, as its end does, but sets errno.
template <typename Entry>
Entry* ReadEntry(DIR* listing, Entry* (*real)(DIR*)) {
  if (!IsWatchedListing(listing)) return real(listing);
  const Action action = Decide("readdir", nullptr);
  if (action == Action::kFail) {
    errno = injectedError;
    return nullptr;
  }
  Entry* entry = real(listing);
  AfterCall(action);
  return entry;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenWatched(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenWatched(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenWatched(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenWatched(folder, path, flags, mode);
}

int fstat(int fd, struct stat* info) {
  static auto real = Next<int (*)(int, struct stat*)>("fstat");
  return DescriptorCall("fstat", fd, real, fd, info);
}

ssize_t read(int fd, void* data, size_t size) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return TransferCall("read", fd, data, size, real);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (!IsWatched(fd)) return real(fd, data, size, offset);
  const Action action = Decide("pread", nullptr);
  if (action == Action::kFail) return Failed();
  if (action == Action::kShort && size > 1) size /= 2;
  const ssize_t result = real(fd, data, size, offset);
  AfterCall(action);
  return result;
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset) {
  return pread(fd, data, size, static_cast<off_t>(offset));
}

int fstatat(int folder, const char* path, struct stat* info, int flags) {
  static auto real =
      Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  if ((flags & AT_SYMLINK_NOFOLLOW) == 0) return real(folder, path, info, flags);
  return PathAtCall("lstat", folder, path, AT_FDCWD, nullptr, real, folder, path, info, flags);
}

int fstatat64(int folder, const char* path, struct stat64* info, int flags) {
  static auto real =
      Next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  if ((flags & AT_SYMLINK_NOFOLLOW) == 0) return real(folder, path, info, flags);
  return PathAtCall("lstat", folder, path, AT_FDCWD, nullptr, real, folder, path, info, flags);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
  return DescriptorCall("fchown", fd, real, fd, owner, group);
}

int futimens(int fd, const struct timespec times[2]) {
  static auto real = Next<int (*)(int, const struct timespec*)>("futimens");
  return DescriptorCall("futimens", fd, real, fd, times);
}

ssize_t write(int fd, const void* data, size_t size) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return TransferCall("write", fd, data, size, real);
}

int close(int fd) {
  static auto real = Next<int (*)(int)>("close");
  if (!IsWatched(fd)) return real(fd);
  // The descriptor is gone whatever close reports.
  const Action action = Decide("close", nullptr);
  const int result = real(fd);
  Watch(fd, false);
  if (action == Action::kFail) return Failed();
  AfterCall(action);
  return result;
}

int fchmod(int fd, mode_t mode) {
  static auto real = Next<int (*)(int, mode_t)>("fchmod");
  return DescriptorCall("fchmod", fd, real, fd, mode);
}

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  return DescriptorCall("fsync", fd, real, fd);
}

int flock(int fd, int operation) {
  static auto real = Next<int (*)(int, int)>("flock");
  return DescriptorCall("lock", fd, real, fd, operation);
}

int link(const char* existing, const char* added) {
  static auto real = Next<int (*)(const char*, const char*)>("link");
  return PathCall("link", existing, added, real, existing, added);
}

int linkat(int fromFolder, const char* existing, int toFolder,
           const char* added, int flags) {
  static auto real =
      Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return PathAtCall("link", fromFolder, existing, toFolder, added, real, fromFolder,
                    existing, toFolder, added, flags);
}

int rename(const char* from, const char* to) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  return PathCall("rename", from, to, real, from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*,
                                  unsigned)>("renameat2");
  return PathAtCall("rename", fromFolder, from, toFolder, to, real, fromFolder, from,
                    toFolder, to, flags);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return PathAtCall("rename", fromFolder, from, toFolder, to, real, fromFolder, from,
                    toFolder, to);
}

int unlink(const char* path) {
  static auto real = Next<int (*)(const char*)>("unlink");
  return PathCall("unlink", path, nullptr, real, path);
}

int unlinkat(int folder, const char* path, int flags) {
  static auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  return PathAtCall("unlink", folder, path, AT_FDCWD, nullptr, real, folder, path, flags);
}

// Watched when either file is; a short copy moves half the bytes asked.
ssize_t copy_file_range(int from, loff_t* fromOffset, int to, loff_t* toOffset, size_t size,
                        unsigned int flags) {
  static auto real =
      Next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned int)>("copy_file_range");
  if (!IsWatched(from) && !IsWatched(to)) {
    return real(from, fromOffset, to, toOffset, size, flags);
  }
  const Action action = Decide("copy", nullptr);
  if (action == Action::kFail) return Failed();
  if (action == Action::kShort && size > 1) size /= 2;
  const ssize_t result = real(from, fromOffset, to, toOffset, size, flags);
  AfterCall(action);
  return result;
}

ssize_t flistxattr(int fd, char* names, size_t size) {
  static auto real = Next<ssize_t (*)(int, char*, size_t)>("flistxattr");
  if (!IsWatched(fd)) return real(fd, names, size);
  const Action action = Decide("listxattr", nullptr);
  if (action == Action::kFail) return Failed();
  const ssize_t result = real(fd, names, size);
  AfterCall(action);
  return result;
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  static auto real = Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  return DescriptorCall("setxattr", fd, real, fd, name, value, size, flags);
}

int syncfs(int fd) {
  static auto real = Next<int (*)(int)>("syncfs");
  return DescriptorCall("fsync", fd, real, fd);
}

// The C library opens a listed folder with internal calls that pass by open
// above, so listings are watched from opendir on.
DIR* opendir(const char* path) {
  static auto real = Next<DIR* (*)(const char*)>("opendir");
  if (!InFolder(path)) return real(path);
  const Action action = Decide("opendir", path);
  if (action == Action::kFail) {
    errno = injectedError;
    return nullptr;
  }
  DIR* listing = real(path);
  WatchListing(listing, true);
  AfterCall(action);
  return listing;
}

// A held folder is listed from its descriptor.
DIR* fdopendir(int fd) {
  static auto real = Next<DIR* (*)(int)>("fdopendir");
  if (!IsWatched(fd)) return real(fd);
  const Action action = Decide("opendir", nullptr);
  if (action == Action::kFail) {
    errno = injectedError;
    return nullptr;
  }
  DIR* listing = real(fd);
  WatchListing(listing, true);
  AfterCall(action);
  return listing;
}

int closedir(DIR* listing) {
  static auto real = Next<int (*)(DIR*)>("closedir");
  WatchListing(listing, false);
  return real(listing);
}

dirent* readdir(DIR* listing) {
  static auto real = Next<dirent* (*)(DIR*)>("readdir");
  return ReadEntry(listing, real);
}

dirent64* readdir64(DIR* listing) {
  static auto real = Next<dirent64* (*)(DIR*)>("readdir64");
  return ReadEntry(listing, real);
}

}  // extern "C"
