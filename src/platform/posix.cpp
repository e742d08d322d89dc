// The platform services on Linux and other POSIX systems.
#include <dirent.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// Names typed in the DOS manner use '\\' between directories; the system
// only knows '/'. False when the path does not fit.
bool NativePath(const char* path, char* native) {
  const std::size_t length = std::strlen(path);
  if (length >= static_cast<std::size_t>(kMaxPath)) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (std::size_t i = 0; i <= length; ++i) {
    native[i] = path[i] == '\\' ? '/' : path[i];
  }
  return true;
}

// The folder part of a native path, "." when it has none.
std::string FolderOf(const char* native) {
  const char* slash = std::strrchr(native, '/');
  if (slash == nullptr) return ".";
  if (slash == native) return "/";
  return std::string(native, slash);
}

// The process's file-creation mask, read once: reading it means setting it.
mode_t CreationMask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

// Most file systems say in the folder entry itself what kind of file it
// names; only where they do not is the file asked (one call per match).
bool IsRegularEntry(int folder, const dirent& entry) {
#ifdef DT_REG
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
#endif
  struct stat info;
  return fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

NameResult ResultOfLinkFailure(int error, const char* existing) {
  switch (error) {
    case EEXIST:
      return NameResult::kExists;
    case ENOENT: {
      struct stat info;
      return lstat(existing, &info) != 0 ? NameResult::kMissing
                                         : NameResult::kFailed;
    }
    case EPERM:
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
    case EXDEV:
    case EMLINK:
      return NameResult::kNotSupported;
    default:
      return NameResult::kFailed;
  }
}

NameResult LinkNative(const char* existing, const char* added) {
  if (linkat(AT_FDCWD, existing, AT_FDCWD, added, 0) == 0) {
    return NameResult::kDone;
  }
  return ResultOfLinkFailure(errno, existing);
}

// The screen file: in the user's runtime folder, else in /tmp under a name
// that carries the user's number.
std::string ScreenFilePath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') {
    return std::string(runtime) + "/mapup4-mda";
  }
  return "/tmp/mapup4-mda-" + std::to_string(geteuid());
}

}  // namespace

// ---- Directory search ------------------------------------------------------

struct FileSearch::State {
  std::vector<std::string> matches;
  std::size_t next = 0;
};

FileSearch::FileSearch(const char* pattern) : state_(new State) {
  char native[kMaxPath];
  if (!NativePath(pattern, native)) return;
  const char* slash = std::strrchr(native, '/');
  const char* namePattern = slash != nullptr ? slash + 1 : native;
  const std::string folderName = slash != nullptr ? FolderOf(native) : ".";

  DIR* folder = opendir(folderName.c_str());
  if (folder == nullptr) return;
  // Hidden names (a leading dot) are listed only when asked for by name.
  const bool wantsHidden = namePattern[0] == '.';
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && !wantsHidden) continue;
    if (!MatchesWildCard(namePattern, name)) continue;
    if (!IsRegularEntry(dirfd(folder), *entry)) continue;
    state_->matches.emplace_back(name);
  }
  closedir(folder);
  // The system hands out names in no useful order; users expect a sorted one.
  std::sort(state_->matches.begin(), state_->matches.end());
}

FileSearch::~FileSearch() { delete state_; }

const char* FileSearch::Next() {
  if (state_->next >= state_->matches.size()) return nullptr;
  return state_->matches[state_->next++].c_str();
}

// ---- Files -----------------------------------------------------------------

FileHandle OpenForReading(const char* path) {
  char native[kMaxPath];
  if (!NativePath(path, native)) return kNoFile;
  return open(native, O_RDONLY | O_CLOEXEC);
}

FileHandle CreateFileBeside(const char* near, char* created) {
  char native[kMaxPath];
  if (!NativePath(near, native)) return kNoFile;
  struct stat source;
  const bool hasSource = stat(native, &source) == 0;

  // Seeded once per run: setting up the entropy source and the generator's
  // state cost more than the rest of a small map's conversion.
  static std::mt19937 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[kMaxPath];
    const int length = std::snprintf(name, sizeof name, "%s.%08lx.tmp", near,
                                     static_cast<unsigned long>(generator()));
    if (length < 0 || length >= kMaxPath) {
      errno = ENAMETOOLONG;
      return kNoFile;
    }
    char nativeName[kMaxPath];
    NativePath(name, nativeName);
    // The source's bits plus owner write; ordinary bits without a source.
    // The creation mask can only take bits away, so the file is never more
    // open than it ends up, and only where the mask took some of the
    // source's bits away must they be given back.
    const mode_t wanted = hasSource ? (source.st_mode & 0777) | S_IWUSR : 0666;
    const int file =
        open(nativeName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, wanted);
    if (file < 0) {
      if (errno == EEXIST) continue;
      return kNoFile;
    }
    if (hasSource && (wanted & ~CreationMask()) != wanted &&
        fchmod(file, wanted) != 0) {
      const int error = errno;
      close(file);
      unlink(nativeName);
      errno = error;
      return kNoFile;
    }
    std::memcpy(created, name, static_cast<std::size_t>(length) + 1);
    return file;
  }
  return kNoFile;
}

bool FileLength(FileHandle file, std::int64_t* length) {
  struct stat info;
  if (fstat(static_cast<int>(file), &info) != 0) return false;
  *length = info.st_size;
  return true;
}

bool ReadFully(FileHandle file, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(static_cast<int>(file), at, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteFully(FileHandle file, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = write(static_cast<int>(file), at, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool FlushFile(FileHandle file) { return fsync(static_cast<int>(file)) == 0; }

bool CloseFile(FileHandle file) { return close(static_cast<int>(file)) == 0; }

bool RemoveFile(const char* path) {
  char native[kMaxPath];
  return NativePath(path, native) && unlink(native) == 0;
}

NameResult HardLink(const char* existing, const char* added) {
  char from[kMaxPath];
  char to[kMaxPath];
  if (!NativePath(existing, from) || !NativePath(added, to)) {
    return NameResult::kFailed;
  }
  return LinkNative(from, to);
}

NameResult RenameNoReplace(const char* from, const char* to) {
  char source[kMaxPath];
  char target[kMaxPath];
  if (!NativePath(from, source) || !NativePath(to, target)) {
    return NameResult::kFailed;
  }
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) {
    return NameResult::kDone;
  }
  // Older kernels and some file systems lack the flag; everything else is
  // the real answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return ResultOfLinkFailure(errno, source);
  }
#endif
  // A link refuses an existing target, as a plain rename would not.
  const NameResult linked = LinkNative(source, target);
  if (linked != NameResult::kDone) return linked;
  if (unlink(source) != 0) {
    unlink(target);
    return NameResult::kFailed;
  }
  return NameResult::kDone;
}

bool ReplaceFile(const char* from, const char* to) {
  char source[kMaxPath];
  char target[kMaxPath];
  return NativePath(from, source) && NativePath(to, target) &&
         rename(source, target) == 0;
}

bool FlushFolderOf(const char* path) {
  char native[kMaxPath];
  if (!NativePath(path, native)) return false;
  // The folder flushed last stays open: a run flushes the same folder twice
  // for every map it converts there, and opening and closing it each time
  // cost more than the flush.
  static std::string openName;
  static int openFolder = -1;
  const std::string name = FolderOf(native);
  if (openFolder < 0 || name != openName) {
    if (openFolder >= 0) close(openFolder);
    openFolder = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (openFolder < 0) return false;
    openName = name;
  }
  // Some file systems cannot flush a folder; their entries are as safe as
  // they get already.
  return fsync(openFolder) == 0 || errno == EINVAL || errno == ENOTSUP;
}

void KeepFreedBlocks() {
#ifdef __GLIBC__
  // The C library gives every block from 128 KiB up pages of its own and
  // returns them when the block is freed. Above both limits here lies only
  // what no map needs: a map's blocks come from the heap, and a freed one
  // stays there for the next.
  static const bool kept = mallopt(M_MMAP_THRESHOLD, 4 << 20) != 0 &&
                           mallopt(M_TRIM_THRESHOLD, 4 << 20) != 0;
  static_cast<void>(kept);
#endif
}

void PrefaultBlock(void* block, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  // The request must start on a page boundary; the pages it takes in on
  // either side of the block are the program's own already. Systems before
  // Linux 5.14 refuse it, and the pages come one fault at a time as before.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(block) + size;
  madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  static_cast<void>(block);
  static_cast<void>(size);
#endif
}

// ---- Console, screen, environment, process ---------------------------------

void ConsoleWrite(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(STDERR_FILENO, text, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // a closed console takes nothing: debug text is lost
    text += put;
    size -= static_cast<std::size_t>(put);
  }
}

void ConsoleReset() {
  static const char kResetAttributes[] = "\x1b[0m";
  ConsoleWrite(kResetAttributes, sizeof kResetAttributes - 1);
}

std::uint16_t* MapScreen(bool create) {
  constexpr off_t kScreenBytes = kScreenColumns * kScreenRows * 2;
  const std::string path = ScreenFilePath();
  // Never follow a link planted under the name, never use another user's file.
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  const int file = open(path.c_str(), flags, S_IRUSR | S_IWUSR);
  if (file < 0) return nullptr;

  void* cells = MAP_FAILED;
  struct stat info;
  if (fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_uid == geteuid() &&
      (info.st_size >= kScreenBytes || ftruncate(file, kScreenBytes) == 0)) {
    cells = mmap(nullptr, kScreenBytes, PROT_READ | PROT_WRITE, MAP_SHARED,
                 file, 0);
  }
  close(file);  // the mapping keeps the file
  return cells == MAP_FAILED ? nullptr : static_cast<std::uint16_t*>(cells);
}

const char* GetEnvironment(const char* name) { return std::getenv(name); }

void Exit(int code) {
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace platform
