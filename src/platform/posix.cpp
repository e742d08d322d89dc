// The platform services on Linux and other POSIX systems.
#include <dirent.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "platform/system_calls.h"

namespace platform {

// ---- The table of system calls ----------------------------------------------

#define MAPUP4_CALL_LIST MAPUP4_POSIX_CALLS
#define MAPUP4_CALL_TYPES posix_calls
#define MAPUP4_CALLING
#include "platform/call_table.inc"
#undef MAPUP4_CALLING
#undef MAPUP4_CALL_TYPES
#undef MAPUP4_CALL_LIST

namespace {

Status ErrnoStatus(int error, Status::Kind kind = Status::Kind::kFailed) {
  return Status(kind, static_cast<std::uint32_t>(error));
}

// The failure that errno names now.
Status LastFailure() { return ErrnoStatus(errno); }

// Whether `result` is how a call says it failed: -1, or a null pointer for
// a call that gives a pointer (opendir, fdopendir).
template <typename Result>
bool IsFailure(Result result) {
  if constexpr (std::is_pointer_v<Result>) {
    return result == nullptr;
  } else {
    return result == -1;
  }
}

// Makes `call` again for as long as it fails with EINTR, and gives what the
// last try gave, errno as it left it. A signal whose handler was installed
// without SA_RESTART (by a program that embeds the platform, say), or a file
// system that gives up a call on a signal (NFS, FUSE), interrupts the calls
// that can wait: open (of files and of folders' listings), reads, writes
// (standard error's too), flushes of files and of file systems, seeks,
// truncation, locks and the runs' marks, copies, attributes, changes of
// owner, bits and times. Every such call of this file goes through here,
// whatever it is and whatever it gives; a call that fails by returning its
// error (posix_fallocate) through RetriedCode. Standard output's writes
// are the C library's (VPrintOut). Not close: the descriptor is gone
// even when close says EINTR, and a second close could take a descriptor
// opened meanwhile. Nor the calls that change names (linkat, renameat,
// unlinkat): their man pages give no EINTR, and a second try after one that
// took effect would report a name missing that the first moved.
template <typename Call>
auto Retried(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!IsFailure(result) || errno != EINTR) return result;
  }
}

template <typename Call>
int RetriedCode(Call call) {
  for (;;) {
    const int error = call();
    if (error != EINTR) return error;
  }
}

// Whether the system takes `path` as it is. Every path reaching the
// platform is in the system's form already: typed text went through
// TypedPath, and a '\\' that remains belongs to a name (odd\\name.MAP is
// one file). False when the path is longer than any path of the program.
bool Fits(const char* path) {
  return std::strlen(path) < static_cast<std::size_t>(kMaxPath);
}

// The failure that errno names now, of the kind that `table` gives it.
template <std::size_t N>
Status LastFailureOf(const os::CodeKind (&table)[N]) {
  return ErrnoStatus(errno, os::KindOf(static_cast<std::uint32_t>(errno), table));
}

// A file system without owners, or a user who may not give a file to that
// owner or group.
constexpr os::CodeKind kOwnerFailures[] = {
    {EPERM, Status::Kind::kNotSupported},
    {EINVAL, Status::Kind::kNotSupported},
    {ENOSYS, Status::Kind::kNotSupported},
    {ENOTSUP, Status::Kind::kNotSupported},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, Status::Kind::kNotSupported},
#endif
};

// A file system that keeps no permission bits, times or attributes (FAT
// through FUSE).
constexpr os::CodeKind kNotKeptFailures[] = {
    {ENOSYS, Status::Kind::kNotSupported},
    {ENOTSUP, Status::Kind::kNotSupported},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, Status::Kind::kNotSupported},
#endif
};

// Most file systems say in the folder entry itself what kind of file it
// names; only where they do not is the file asked (one call per entry).
bool IsRegularEntry(int folder, const dirent& entry) {
#ifdef DT_REG
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
#endif
  struct stat info;
  return sys::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

// Hands `take` the name of every regular file of the open listing, and
// closes it. The end of the folder and a failure to read both give no
// entry; only errno tells them apart.
template <typename Take>
Status ReadRegularEntries(DIR* listing, Take take) {
  // Closed on every way out: `take` may throw when memory runs out.
  struct Closer {
    DIR* listing;
    ~Closer() { sys::closedir(listing); }
  } closer{listing};
  Status read;
  for (;;) {
    errno = 0;
    const dirent* entry = sys::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) read = LastFailure();
      break;
    }
    if (IsRegularEntry(dirfd(listing), *entry)) take(entry->d_name);
  }
  return read;
}

// The failures of a call that makes a name that callers act on.
constexpr os::CodeKind kNameFailures[] = {
    {EEXIST, Status::Kind::kExists},
    {EPERM, Status::Kind::kNotSupported},
    {ENOTSUP, Status::Kind::kNotSupported},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, Status::Kind::kNotSupported},
#endif
    {EXDEV, Status::Kind::kNotSupported},
    {EMLINK, Status::Kind::kNotSupported},
};

// The failure of a call that makes a name for `existing` in `folder`.
Status NameFailure(int error, int folder, const char* existing) {
  if (error == ENOENT) {
    // Either name's folder may be what is missing.
    struct stat info;
    return ErrnoStatus(error, sys::fstatat(folder, existing, &info,
                                      AT_SYMLINK_NOFOLLOW) != 0
                                  ? Status::Kind::kMissing
                                  : Status::Kind::kFailed);
  }
  return ErrnoStatus(error, os::KindOf(static_cast<std::uint32_t>(error), kNameFailures));
}

Status LinkIn(int folder, const char* existing, const char* added) {
  if (sys::linkat(folder, existing, folder, added, 0) == 0) return Status();
  return NameFailure(errno, folder, existing);
}

}  // namespace

// ---- Primitives of the common code -----------------------------------------

namespace os {

Status PathTooLong() { return ErrnoStatus(ENAMETOOLONG); }

// A name or folder that is not there; anything else went wrong.
Status::Kind AbsentOrFailed(int error) {
  constexpr CodeKind kAbsent[] = {{ENOENT, Status::Kind::kMissing},
                                  {ENOTDIR, Status::Kind::kMissing}};
  return KindOf(static_cast<std::uint32_t>(error), kAbsent);
}

bool IsTerminal(Stream stream) {
  return sys::isatty(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace os

// ---- Folder listings -------------------------------------------------------

Status ReadFolder(const char* folder, std::vector<FolderEntry>* entries) {
  const char* const native = folder;
  if (!Fits(native)) return os::PathTooLong();
  DIR* listing = Retried([&] { return sys::opendir(native[0] != '\0' ? native : "."); });
  if (listing == nullptr) return ErrnoStatus(errno, os::AbsentOrFailed(errno));
  return ReadRegularEntries(listing, [entries](const char* name) {
    entries->push_back(FolderEntry{name, std::string(), false});
  });
}

Status FindFile(const char* path, FolderEntry* entry, FileRole role) {
  const char* const native = path;
  if (!Fits(native)) return os::PathTooLong();
  const os::RoleOfCalls calls(role, path);
  struct stat info;
  if (sys::lstat(native, &info) != 0) return ErrnoStatus(errno, os::AbsentOrFailed(errno));
  if (!S_ISREG(info.st_mode)) return ErrnoStatus(ENOENT, Status::Kind::kMissing);
  const char* slash = std::strrchr(native, '/');
  *entry = FolderEntry{slash != nullptr ? slash + 1 : native, std::string(), false};
  return Status();
}

NameHolds WhatNameHolds(const char* path, FileRole role) {
  const os::RoleOfCalls calls(role, path);
  struct stat info;
  if (!Fits(path) || sys::lstat(path, &info) != 0) return NameHolds::kNothing;
  if (S_ISREG(info.st_mode)) return NameHolds::kFile;
  if (S_ISLNK(info.st_mode)) return NameHolds::kLink;
  if (S_ISDIR(info.st_mode)) return NameHolds::kFolder;
  if (S_ISFIFO(info.st_mode)) return NameHolds::kFifo;
  return NameHolds::kOther;
}

std::string FoldNameCase(const std::string& name) { return name; }

int CompareNames(const std::string& a, const std::string& b) { return a.compare(b); }

// ---- Results ---------------------------------------------------------------

std::string os::SystemMessage(std::uint32_t systemCode) {
  return std::strerror(static_cast<int>(systemCode));
}

// ---- Files -----------------------------------------------------------------

Status OpenForReading(const char* path, FileHandle* file) {
  const char* const native = path;
  if (!Fits(native)) return os::PathTooLong();
  const int opened = Retried([&] { return sys::open(native, O_RDONLY | O_CLOEXEC, 0); });
  if (opened < 0) return LastFailure();
  *file = opened;
  return Status();
}

namespace {

void Describe(const struct stat& from, FileInfo* info) {
  info->kind = S_ISREG(from.st_mode)   ? FileInfo::Kind::kRegular
               : S_ISLNK(from.st_mode) ? FileInfo::Kind::kLink
                                       : FileInfo::Kind::kOther;
  info->device = static_cast<std::uint64_t>(from.st_dev);
  info->number = static_cast<std::uint64_t>(from.st_ino);
  info->links = static_cast<std::uint32_t>(from.st_nlink);
  info->size = from.st_size;
  info->permissions = from.st_mode & 0777;
  info->owner = from.st_uid;
  info->group = from.st_gid;
  info->accessed = {from.st_atim.tv_sec, from.st_atim.tv_nsec};
  info->modified = {from.st_mtim.tv_sec, from.st_mtim.tv_nsec};
  info->changed = {from.st_ctim.tv_sec, from.st_ctim.tv_nsec};
}

// Opens the regular file `name` of `folder` for reading, as
// Folder::OpenRegular says.
Status OpenRegularAt(int folder, const char* name, FileHandle* file,
                     FileInfo* info) {
  if (!Fits(name)) return os::PathTooLong();
  // Regular files ignore O_NONBLOCK; a FIFO opens at once instead of waiting
  // for a writer, and is refused below.
  const int opened = Retried([&] {
    return sys::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                       0);
  });
  if (opened < 0) {
    const int error = errno;
    struct stat named;
    if (error == ELOOP &&
        sys::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(named.st_mode)) {
      return Status(Status::Kind::kNotRegular, 0);
    }
    return ErrnoStatus(error, os::AbsentOrFailed(error));
  }
  struct stat described;
  if (sys::fstat(opened, &described) != 0) {
    const Status failed = LastFailure();
    sys::close(opened);
    return failed;
  }
  if (!S_ISREG(described.st_mode)) {
    sys::close(opened);
    return Status(Status::Kind::kNotRegular, 0);
  }
  Describe(described, info);
  *file = opened;
  return Status();
}

}  // namespace

Status DescribeFile(FileHandle file, FileInfo* info) {
  struct stat described;
  if (sys::fstat(static_cast<int>(file), &described) != 0) return LastFailure();
  Describe(described, info);
  return Status();
}

Status SetFileTimes(FileHandle file, const FileInfo& like) {
  const struct timespec times[2] = {
      {static_cast<time_t>(like.accessed.seconds),
       static_cast<long>(like.accessed.nanoseconds)},
      {static_cast<time_t>(like.modified.seconds),
       static_cast<long>(like.modified.nanoseconds)}};
  if (Retried([&] { return sys::futimens(static_cast<int>(file), times); }) == 0) {
    return Status();
  }
  return LastFailureOf(kNotKeptFailures);
}

// Only root gives a file away; a user may still set one of its groups.
Status GiveOwnerAndGroup(FileHandle file, const FileInfo& like, FileInfo* now) {
  const bool ownerDiffers = now->owner != like.owner && sys::geteuid() == 0;
  const bool groupDiffers = now->group != like.group;
  if (!ownerDiffers && !groupDiffers) return Status();
  if (Retried([&] {
        return sys::fchown(static_cast<int>(file),
                           ownerDiffers ? like.owner : static_cast<uid_t>(-1),
                           groupDiffers ? like.group : static_cast<gid_t>(-1));
      }) != 0) {
    return LastFailureOf(kOwnerFailures);
  }
  if (ownerDiffers) now->owner = like.owner;
  now->group = like.group;
  return Status();
}

Status GiveBits(FileHandle file, std::uint32_t bits, FileInfo* now) {
  const auto permissions = static_cast<mode_t>(bits & 0777);
  if (now->permissions == permissions) return Status();
  if (Retried([&] { return sys::fchmod(static_cast<int>(file), permissions); }) != 0) {
    return LastFailureOf(kNotKeptFailures);
  }
  now->permissions = permissions;
  return Status();
}

Status os::ReadOnce(FileHandle file, std::int64_t offset, void* data, std::size_t size,
                    std::size_t* got) {
  const int opened = static_cast<int>(file);
  const ssize_t read = Retried([&] {
    return offset == kAtPosition ? sys::read(opened, data, size)
                                 : sys::pread(opened, data, size, static_cast<off_t>(offset));
  });
  if (read < 0) return LastFailure();
  *got = static_cast<std::size_t>(read);
  return Status();
}

Status os::WriteOnce(FileHandle file, const void* data, std::size_t size,
                     std::size_t* put) {
  const ssize_t written = Retried([&] { return sys::write(static_cast<int>(file), data, size); });
  if (written < 0) return LastFailure();
  *put = static_cast<std::size_t>(written);
  return Status();
}

Status FlushFile(FileHandle file) {
  return Retried([&] { return sys::fsync(static_cast<int>(file)); }) == 0 ? Status()
                                                                        : LastFailure();
}

Status FlushReadFile(FileHandle file) { return FlushFile(file); }

Status CloseFile(FileHandle file) {
  return sys::close(static_cast<int>(file)) == 0 ? Status() : LastFailure();
}

Status LockFile(FileHandle file) {
  if (Retried([&] { return sys::flock(static_cast<int>(file), LOCK_EX | LOCK_NB); }) == 0) {
    return Status();
  }
  const int error = errno;
  if (error == EWOULDBLOCK) return ErrnoStatus(error, Status::Kind::kBusy);
  return ErrnoStatus(error, error == ENOLCK || error == EINVAL || error == ENOSYS ||
                                    error == ENOTSUP
                                ? Status::Kind::kNotSupported
                                : Status::Kind::kFailed);
}

// The lock is the mark, and goes with the file.
void KeptMark::TakeFrom(FileHandle) {}

void KeptMark::LetGo() {}

// A lock is held through the open file alone: the holder needs nothing of a
// run that waits for it, which has no mark to look at.
bool HolderMark::Free(int) { return true; }

void HolderMark::Close() {}

Status StandBack(FileHandle, HolderMark*) { return Status(); }

Status HoldAgain(FileHandle) { return Status(); }

namespace {

// The byte that the runs' mark locks: far beyond the data of any map, and
// of any file a program locks a range of by accident.
constexpr off_t kRunMarkByte = static_cast<off_t>(0x7FFFFFFFFFFFFF00LL);

struct flock RunMark(short type) {
  struct flock mark = {};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = kRunMarkByte;
  mark.l_len = 1;
  return mark;
}

}  // namespace

Status MarkAsRun(FileHandle file, bool writable) {
  // A lock of the open file, not of the process, so that it goes with the
  // file and no other lock of the process meets it. Shared where the file
  // is open for reading (two runs may mark one map), exclusive where it is
  // open for writing only (a run's own new file, which no other run marks).
  struct flock mark = RunMark(writable ? F_WRLCK : F_RDLCK);
  const int marked =
      Retried([&] { return sys::fcntl(static_cast<int>(file), F_OFD_SETLK, &mark); });
  return marked == 0 ? Status() : LastFailure();
}

bool HeldByRun(FileHandle file) {
  struct flock mark = RunMark(F_WRLCK);
  if (Retried([&] { return sys::fcntl(static_cast<int>(file), F_OFD_GETLK, &mark); }) != 0) {
    return false;
  }
  return mark.l_type != F_UNLCK;
}

void os::Sleep(int milliseconds) {
  const struct timespec pause = {milliseconds / 1000,
                                 static_cast<long>(milliseconds % 1000) * 1000 * 1000};
  sys::nanosleep(&pause, nullptr);
}

namespace {

// The failures of copy_file_range that say it cannot copy between these two
// files (another file system, an older kernel), not that the copy failed.
bool CannotCopyBetween(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EINVAL;
}

// Copies the bytes from `offset` up to `end` by reading and writing them.
CopyStatus ReadAndWrite(int from, int to, off_t offset, off_t end) {
  if (Retried([&] { return sys::lseek(to, offset, SEEK_SET); }) < 0) {
    return CopyStatus::OfWriting(LastFailure());
  }
  return os::CopyByReading(from, to, offset, end);
}

// Copies one run of data, from `offset` up to `end`: by the system while it
// can (`*systemCopies`), by reading and writing from the first refusal on.
CopyStatus CopyRun(int from, int to, off_t offset, off_t end, bool* systemCopies) {
  while (offset < end && *systemCopies) {
    loff_t in = offset;
    loff_t out = offset;
    const ssize_t copied = Retried([&] {
      return sys::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(end - offset), 0);
    });
    if (copied > 0) {
      offset += copied;
    } else if (copied == 0) {
      return CopyStatus::OfReading(Status(Status::Kind::kFailed, 0));  // the file ended
    } else {
      if (!CannotCopyBetween(errno)) return CopyStatus::OfWriting(LastFailure());
      *systemCopies = false;
    }
  }
  return offset < end ? ReadAndWrite(from, to, offset, end) : CopyStatus();
}

}  // namespace

CopyStatus CopyFileData(FileHandle source, FileHandle target, std::int64_t size) {
  const int from = static_cast<int>(source);
  const int to = static_cast<int>(target);
  const auto end = static_cast<off_t>(size);
  // Holes are found as holes only up to the file's end; a file cut short
  // must fail, not come out padded with zeros.
  const off_t length = Retried([&] { return sys::lseek(from, 0, SEEK_END); });
  if (length < 0 || length < end) {
    return CopyStatus::OfReading(length < 0 ? LastFailure() : Status(Status::Kind::kFailed, 0));
  }
  // copy_file_range writes the zeros of a hole it meets on most file systems
  // (ext4, tmpfs): only the runs of data are copied. A file system that
  // knows no holes has data throughout.
  bool systemCopies = true;
  off_t copiedUpTo = 0;
  for (off_t offset = 0; offset < end;) {
    off_t data = Retried([&] { return sys::lseek(from, offset, SEEK_DATA); });
    if (data < 0) data = errno == ENXIO ? end : offset;
    if (data >= end) break;
    off_t hole = Retried([&] { return sys::lseek(from, data, SEEK_HOLE); });
    if (hole < 0 || hole > end) hole = end;
    const CopyStatus copied = CopyRun(from, to, data, hole, &systemCopies);
    if (!copied.ok()) return copied;
    offset = copiedUpTo = hole;
  }
  // A hole at the end is a length, not data.
  if (copiedUpTo == end || Retried([&] { return sys::ftruncate(to, end); }) == 0) {
    return CopyStatus();
  }
  return CopyStatus::OfWriting(LastFailure());
}

namespace {

// The attribute that holds a file's POSIX ACL, which sets its permission
// bits too.
const char kAccessAcl[] = "system.posix_acl_access";

// An attribute that the file cannot take: not on this file system, not for
// this user, too large for it.
constexpr os::CodeKind kAttributeFailures[] = {
    {ENOTSUP, Status::Kind::kNotSupported},
#if EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, Status::Kind::kNotSupported},
#endif
    {EPERM, Status::Kind::kNotSupported},
    {EACCES, Status::Kind::kNotSupported},
    {E2BIG, Status::Kind::kNotSupported},
    {ERANGE, Status::Kind::kNotSupported},
    {EINVAL, Status::Kind::kNotSupported},
};

// The names of the file's attributes, one after another, each ended by a
// zero byte; none where its file system keeps none.
Status ListAttributes(int file, std::vector<char>* names) {
  for (;;) {
    const ssize_t size = Retried([&] { return sys::flistxattr(file, nullptr, 0); });
    if (size < 0) {
      const Status failed = LastFailureOf(kNotKeptFailures);
      return failed.kind() == Status::Kind::kNotSupported ? Status() : failed;
    }
    names->resize(static_cast<std::size_t>(size));
    if (size == 0) return Status();
    const ssize_t listed =
        Retried([&] { return sys::flistxattr(file, names->data(), names->size()); });
    if (listed >= 0) {
      names->resize(static_cast<std::size_t>(listed));
      return Status();
    }
    if (errno != ERANGE) return LastFailure();  // grown meanwhile: asked again
  }
}

// The value of the attribute `name`; `*gone` where it was removed meanwhile.
Status ReadAttribute(int file, const char* name, std::vector<char>* value, bool* gone) {
  *gone = false;
  for (;;) {
    const ssize_t size = Retried([&] { return sys::fgetxattr(file, name, nullptr, 0); });
    if (size < 0 && errno == ENODATA) *gone = true;
    if (size < 0) return *gone ? Status() : LastFailure();
    value->resize(static_cast<std::size_t>(size));
    const ssize_t got =
        Retried([&] { return sys::fgetxattr(file, name, value->data(), value->size()); });
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return Status();
    }
    if (errno != ERANGE) return LastFailure();
  }
}

}  // namespace

CopyStatus CopyExtendedAttributes(FileHandle source, FileHandle target,
                                  std::vector<AttributeNotKept>* notKept) {
  const int from = static_cast<int>(source);
  const int to = static_cast<int>(target);
  std::vector<char> names;
  const Status listed = ListAttributes(from, &names);
  if (!listed.ok()) return CopyStatus::OfReading(listed);
  struct stat before;
  bool bitsBefore = false;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    const char* const name = &names[at];
    std::vector<char> value;
    bool gone = false;
    const Status read = ReadAttribute(from, name, &value, &gone);
    if (!read.ok()) return CopyStatus::OfReading(read);
    if (gone) continue;
    const bool acl = std::strcmp(name, kAccessAcl) == 0;
    if (acl && !bitsBefore) {
      if (sys::fstat(to, &before) != 0) return CopyStatus::OfWriting(LastFailure());
      bitsBefore = true;
    }
    if (Retried([&] { return sys::fsetxattr(to, name, value.data(), value.size(), 0); }) != 0) {
      notKept->push_back(AttributeNotKept{name, LastFailureOf(kAttributeFailures)});
    }
  }
  // The ACL brought the old file's bits for owner, group and others; the new
  // file keeps its own (owner write added, say), which the ACL then follows.
  if (bitsBefore && Retried([&] { return sys::fchmod(to, before.st_mode & 07777); }) != 0) {
    return CopyStatus::OfWriting(LastFailureOf(kNotKeptFailures));
  }
  return CopyStatus();
}

// ---- Folders ---------------------------------------------------------------

namespace {

int FolderDescriptor(FileHandle handle) { return static_cast<int>(handle); }

}  // namespace

void Folder::Close() {
  if (handle_ == kNoFile) return;
  sys::close(FolderDescriptor(handle_));  // only read: closing loses nothing
  handle_ = kNoFile;
}

Status Folder::Open(const char* path) {
  Close();
  if (!Fits(path)) return os::PathTooLong();
  PathParts parts;
  SplitPath(path, &parts);
  prefix_ = std::string(parts.drive) + parts.dir;
  const char* const native = prefix_.empty() ? "." : prefix_.c_str();
  int opened = Retried([&] { return sys::open(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  readable_ = opened >= 0;
  // A folder that grants search but not read permission can still be held,
  // and its files named in it.
  if (opened < 0 && errno == EACCES) {
    opened = Retried([&] { return sys::open(native, O_PATH | O_DIRECTORY | O_CLOEXEC, 0); });
  }
  if (opened < 0) return ErrnoStatus(errno, os::AbsentOrFailed(errno));
  handle_ = opened;
  return Status();
}

Status Folder::OpenRegular(const char* name, FileHandle* file, FileInfo* info,
                           FileRole role) const {
  const os::RoleOfCalls calls(role, name);
  return OpenRegularAt(FolderDescriptor(handle_), name, file, info);
}

Status Folder::Describe(const char* name, FileInfo* info, FileRole role) const {
  if (!Fits(name)) return os::PathTooLong();
  const os::RoleOfCalls calls(role, name);
  struct stat named;
  if (sys::fstatat(FolderDescriptor(handle_), name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return ErrnoStatus(errno, os::AbsentOrFailed(errno));
  }
  platform::Describe(named, info);
  return Status();
}

Status Folder::CreateFile(const char* name, NewFileAccess access, FileHandle* file,
                          FileInfo* made, FileRole role) const {
  if (!Fits(name)) return os::PathTooLong();
  const int folder = FolderDescriptor(handle_);
  const os::RoleOfCalls calls(role, name);
  const mode_t bits = access == NewFileAccess::kMakerAlone ? S_IRUSR | S_IWUSR : 0666;
  const int created = Retried([&] {
    return sys::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
  });
  if (created < 0) {
    return ErrnoStatus(errno, errno == EEXIST ? Status::Kind::kExists
                                              : Status::Kind::kFailed);
  }
  if (made != nullptr) {
    struct stat described;
    if (sys::fstat(created, &described) != 0) {
      const Status failed = LastFailure();
      sys::close(created);
      sys::unlinkat(folder, name, 0);
      return failed;
    }
    platform::Describe(described, made);
  }
  *file = created;
  return Status();
}

Status Folder::Remove(const char* name, FileRole role) const {
  if (!Fits(name)) return os::PathTooLong();
  const os::RoleOfCalls calls(role, name);
  return sys::unlinkat(FolderDescriptor(handle_), name, 0) == 0 ? Status() : LastFailure();
}

Status Folder::Link(const char* existing, const char* added, FileRole role) const {
  if (!Fits(existing) || !Fits(added)) return os::PathTooLong();
  const os::RoleOfCalls calls(role, added);
  return LinkIn(FolderDescriptor(handle_), existing, added);
}

Status Folder::RenameNoReplace(const char* from, const char* to, FileRole fromRole,
                               FileRole toRole) const {
  if (!Fits(from) || !Fits(to)) return os::PathTooLong();
  const os::RoleOfCalls calls(toRole, to, fromRole, from);
  const int folder = FolderDescriptor(handle_);
#ifdef RENAME_NOREPLACE
  if (sys::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return Status();
  // Older kernels and some file systems lack the flag; everything else is
  // the real answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    return NameFailure(errno, folder, from);
  }
#endif
  // A link refuses an existing target, as a plain rename would not.
  const Status linked = LinkIn(folder, from, to);
  if (!linked.ok()) return linked;
  if (sys::unlinkat(folder, from, 0) != 0) {
    const Status failed = LastFailure();
    sys::unlinkat(folder, to, 0);
    return failed;
  }
  return Status();
}

// A link keeps its permission bits; nothing is to be given back to `keptAs`.
Status Folder::Replace(const char* from, const char* to, const char*, Status* restored,
                       FileRole fromRole, FileRole toRole) const {
  if (restored != nullptr) *restored = Status();
  if (!Fits(from) || !Fits(to)) return os::PathTooLong();
  const os::RoleOfCalls calls(toRole, to, fromRole, from);
  const int folder = FolderDescriptor(handle_);
  return sys::renameat(folder, from, folder, to) == 0 ? Status() : LastFailure();
}

Status Folder::Exchange(const char* a, const char* b, FileRole aRole, FileRole bRole) const {
  if (!Fits(a) || !Fits(b)) return os::PathTooLong();
  const os::RoleOfCalls calls(bRole, b, aRole, a);
#ifdef RENAME_EXCHANGE
  const int folder = FolderDescriptor(handle_);
  if (sys::renameat2(folder, a, folder, b, RENAME_EXCHANGE) == 0) return Status();
  const int error = errno;
  if (error == ENOENT) return ErrnoStatus(error, Status::Kind::kMissing);
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return ErrnoStatus(error);
  return ErrnoStatus(error, Status::Kind::kNotSupported);
#else
  return ErrnoStatus(ENOSYS, Status::Kind::kNotSupported);
#endif
}

// Opened as a map is: its descriptor shares everything already.
Status Folder::OpenToRemove(const char* name, FileHandle* file, FileRole role) const {
  FileInfo info;
  return OpenRegular(name, file, &info, role);
}

Status Folder::RemoveOpened(const char* name, FileHandle file, FileRole role) const {
  if (!Fits(name)) return os::PathTooLong();
  const os::RoleOfCalls calls(role, name);
  FileInfo opened;
  const Status described = DescribeFile(file, &opened);
  if (!described.ok()) return described;
  bool same = false;
  const Status named = NamesFile(name, opened, &same, role);
  if (!named.ok()) return named;
  if (!same) return ErrnoStatus(EBUSY, Status::Kind::kBusy);
  return Remove(name, role);
}

Status Folder::ListFiles(std::vector<std::string>* names) const {
  if (!readable_) return ErrnoStatus(EACCES, Status::Kind::kNotSupported);
  // A descriptor of its own, whose position the listing may move.
  const int copy = Retried([&] {
    return sys::openat(FolderDescriptor(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  });
  if (copy < 0) return LastFailure();
  DIR* listing = Retried([&] { return sys::fdopendir(copy); });
  if (listing == nullptr) {
    const Status failed = LastFailure();
    sys::close(copy);
    return failed;
  }
  return ReadRegularEntries(listing, [names](const char* name) { names->push_back(name); });
}

Status Folder::Flush(FileHandle onSameVolume) const {
  if (!readable_) {
    // Without read permission the folder cannot be flushed alone: its file
    // system is, with everything on it.
    if (onSameVolume == kNoFile) return ErrnoStatus(EACCES);
    return Retried([&] { return sys::syncfs(static_cast<int>(onSameVolume)); }) == 0
               ? Status()
               : LastFailure();
  }
  if (Retried([&] { return sys::fsync(FolderDescriptor(handle_)); }) == 0) return Status();
  // Some file systems cannot flush a folder; their entries are as safe as
  // they get already.
  return errno == EINVAL || errno == ENOTSUP ? Status() : LastFailure();
}

bool KeepFreedBlocksBelow(std::size_t size) {
#ifdef __GLIBC__
  const int limit = static_cast<int>(size);
  return mallopt(M_MMAP_THRESHOLD, limit) != 0 && mallopt(M_TRIM_THRESHOLD, limit) != 0;
#else
  static_cast<void>(size);
  return false;
#endif
}

void PrefaultBlock(void* block, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  // The request must start on a page boundary; the pages it takes in on
  // either side of the block are the program's own already. Systems before
  // Linux 5.14 refuse it, and the pages come one fault at a time as before.
  // The blocks of a run reuse the heap's pages (KeepFreedBlocksBelow), which stay
  // present once faulted in: only what lies beyond the pages asked for
  // before is requested, and a batch of maps no longer has the system walk
  // the same present pages again for every map. The pages are the
  // process's, kept from run to run as its heap is, hence static.
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  static std::uintptr_t presentStart = 0;
  static std::uintptr_t presentEnd = 0;
  auto start = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(block) + size;
  const bool joins = start >= presentStart && start <= presentEnd;
  if (joins) start = presentEnd;
  if (end <= start) return;
  if (sys::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0) return;
  if (!joins) presentStart = start;
  presentEnd = (end + page - 1) & ~(page - 1);
#else
  static_cast<void>(block);
  static_cast<void>(size);
#endif
}

// ---- Console, screen, environment, process ---------------------------------

// The C library makes the writes of standard output, not the table: its
// buffer, flushed where it is full, at a line's end on a terminal and at
// the end, is the output's, which every print and flush of the program
// shares. A write that a signal interrupts marks the stream failed, which
// FlushStandardOutput reports; the tool's own handlers restart what they
// interrupt (SA_RESTART), so a request to stop never fails them.
int VPrintOut(const char* format, std::va_list args) {
  return std::vprintf(format, args);
}

// Standard error keeps no buffer: the text goes out at once, as the C
// library's unbuffered stream would write it, through the table.
void PutError(const char* text) { ConsoleWrite(text, std::strlen(text)); }

namespace {

// Standard output was closed when the program started: a fact of the
// process's start, which no run can change.
bool outputWasClosed = false;

}  // namespace

void OpenStandardStreams() {
  // In ascending order, so that the null device takes the closed number.
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (sys::fcntl(stream, F_GETFD, nullptr) != -1 || errno != EBADF) continue;
    const int opened = Retried([&] {
      return sys::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    });
    if (opened >= 0 && opened != stream) sys::close(opened);
    if (stream == STDOUT_FILENO) outputWasClosed = true;
  }
}

Status FlushStandardOutput() {
  if (outputWasClosed) return ErrnoStatus(EBADF);
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return Status();
  // A write that failed earlier, inside a print, may have left no code.
  return ErrnoStatus(errno != 0 ? errno : EIO);
}

void ConsoleWrite(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t put = Retried([&] { return sys::write(STDERR_FILENO, text, size); });
    if (put <= 0) return;  // a closed console takes nothing: debug text is lost
    text += put;
    size -= static_cast<std::size_t>(put);
  }
}

bool OutputsShareLines() {
  if (sys::isatty(STDOUT_FILENO) == 1 && sys::isatty(STDERR_FILENO) == 1) return true;
  FileInfo output, errors;
  return DescribeFile(STDOUT_FILENO, &output).ok() && DescribeFile(STDERR_FILENO, &errors).ok() &&
         SameFile(output, errors);
}

void ConsoleReset() {
  static const char kResetAttributes[] = "\x1b[0m";
  ConsoleWrite(kResetAttributes, sizeof kResetAttributes - 1);
}

bool EnableTerminalEscapes() { return true; }

// ---- Files of the user's own -----------------------------------------------

std::uint32_t CurrentUser() { return sys::geteuid(); }

Status TemporaryFolder(std::string* folder) {
  *folder = "/tmp/";
  return Status();
}

Status OpenSharedFile(const char* path, bool write, bool create, FileHandle* file,
                      FileRole role) {
  if (!Fits(path)) return os::PathTooLong();
  const os::RoleOfCalls calls(role, path);
  const int flags = (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                    O_CLOEXEC | (create ? O_CREAT : 0);
  const int opened = Retried([&] { return sys::open(path, flags, S_IRUSR | S_IWUSR); });
  if (opened < 0) {
    return ErrnoStatus(errno, errno == ENOENT ? Status::Kind::kMissing : Status::Kind::kFailed);
  }
  *file = opened;
  return Status();
}

Status SetPermissions(FileHandle file, std::uint32_t bits) {
  struct stat info;
  if (sys::fstat(static_cast<int>(file), &info) != 0) return LastFailure();
  if ((info.st_mode & 07777) == bits) return Status();
  const auto mode = static_cast<mode_t>(bits);
  const int changed = Retried([&] { return sys::fchmod(static_cast<int>(file), mode); });
  return changed == 0 ? Status() : LastFailure();
}

Status MapFileShared(FileHandle file, std::size_t size, void** mapped) {
  // Real blocks, not just a size: the pages of a sparse file that find no
  // room on a full file system when first written kill the program with
  // SIGBUS, where a failure here only refuses the mapping.
  const int error = RetriedCode(
      [&] { return sys::posix_fallocate(static_cast<int>(file), 0, static_cast<off_t>(size)); });
  if (error != 0) return ErrnoStatus(error);
  void* cells = sys::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(file), 0);
  if (cells == MAP_FAILED) return LastFailure();
  *mapped = cells;
  return Status();
}

const char* GetEnvironment(const char* name) { return std::getenv(name); }

// ---- Interruptions ---------------------------------------------------------

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal that asked the run to stop; 0 while none has. Static, as only
// a signal handler's flag can be.
volatile std::sig_atomic_t stopSignal = 0;
// Which of kStopSignals the run catches: not those it was started to ignore.
// The process's dispositions, beside the handler that they install.
bool caught[sizeof kStopSignals / sizeof kStopSignals[0]];

struct sigaction DefaultAction() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  return action;
}

void TakeDefaultAction(int signal) {
  const struct sigaction action = DefaultAction();
  sys::sigaction(signal, &action, nullptr);
}

extern "C" void NoteStopSignal(int signal) {
  if (stopSignal != 0) {
    // Asked twice: the default action, as soon as this handler returns. The
    // system's own calls, not the table's: what a program put in an entry
    // need not be safe to call inside a signal handler.
    const struct sigaction action = DefaultAction();
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    return;
  }
  stopSignal = signal;
}

}  // namespace

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  // The handler only notes the signal, so interrupted calls may as well go
  // on; Retried makes again any call that an interruption fails all the same.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
    struct sigaction before {};
    caught[i] = sys::sigaction(kStopSignals[i], nullptr, &before) == 0 &&
                before.sa_handler != SIG_IGN &&
                sys::sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
}

bool Interrupted() { return stopSignal != 0; }

void os::EndAsRequested() {
  const int signal = stopSignal != 0 ? static_cast<int>(stopSignal) : SIGTERM;
  TakeDefaultAction(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sys::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sys::raise(signal);
  _exit(128 + signal);  // not reached: the default action ends the process
}

void os::StopNotingRequests() {
  for (std::size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
    if (caught[i]) TakeDefaultAction(kStopSignals[i]);
    caught[i] = false;
  }
}

}  // namespace platform
