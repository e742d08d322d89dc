// The entries of the POSIX table of system calls (system_calls.h): for each,
// its name, its result and its parameters. posix.cpp makes its table and its
// calls from this list, and a program that replaces an entry takes its type
// from here: platform::posix_calls::openat_t, say.
//
// open and openat take the mode always, as the system reads it only with
// O_CREAT; fcntl takes a lock's description, as the runs' mark needs it
// (nullptr where the command takes none); mmap is there for the screen
// file, nanosleep for the pause between two tries of a lock, madvise for
// the pages of a map's block, isatty for the standard streams, geteuid for
// the user whose files a sweep and the screen file may take, sigaction,
// sigprocmask and raise for the requests to stop.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

// X(name, result, (parameters), (arguments)) for every entry.
#define MAPUP4_POSIX_CALLS(X)                                                          \
  X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode))        \
  X(openat, int, (int folder, const char* path, int flags, mode_t mode),              \
    (folder, path, flags, mode))                                                       \
  X(close, int, (int file), (file))                                                    \
  X(read, ssize_t, (int file, void* data, size_t size), (file, data, size))            \
  X(pread, ssize_t, (int file, void* data, size_t size, off_t offset),                 \
    (file, data, size, offset))                                                        \
  X(write, ssize_t, (int file, const void* data, size_t size), (file, data, size))     \
  X(lseek, off_t, (int file, off_t offset, int whence), (file, offset, whence))        \
  X(ftruncate, int, (int file, off_t length), (file, length))                          \
  X(fstat, int, (int file, struct stat* info), (file, info))                           \
  X(fstatat, int, (int folder, const char* path, struct stat* info, int flags),        \
    (folder, path, info, flags))                                                       \
  X(lstat, int, (const char* path, struct stat* info), (path, info))                   \
  X(fchmod, int, (int file, mode_t mode), (file, mode))                                \
  X(fchown, int, (int file, uid_t owner, gid_t group), (file, owner, group))           \
  X(futimens, int, (int file, const struct timespec* times), (file, times))            \
  X(fsync, int, (int file), (file))                                                    \
  X(syncfs, int, (int file), (file))                                                   \
  X(flock, int, (int file, int operation), (file, operation))                          \
  X(fcntl, int, (int file, int command, struct flock* lock), (file, command, lock))    \
  X(copy_file_range, ssize_t,                                                          \
    (int from, off64_t* fromOffset, int to, off64_t* toOffset, size_t size,            \
     unsigned flags),                                                                  \
    (from, fromOffset, to, toOffset, size, flags))                                     \
  X(flistxattr, ssize_t, (int file, char* names, size_t size), (file, names, size))    \
  X(fgetxattr, ssize_t, (int file, const char* name, void* value, size_t size),        \
    (file, name, value, size))                                                         \
  X(fsetxattr, int,                                                                    \
    (int file, const char* name, const void* value, size_t size, int flags),           \
    (file, name, value, size, flags))                                                  \
  X(linkat, int,                                                                       \
    (int fromFolder, const char* from, int toFolder, const char* to, int flags),       \
    (fromFolder, from, toFolder, to, flags))                                           \
  X(renameat, int, (int fromFolder, const char* from, int toFolder, const char* to),   \
    (fromFolder, from, toFolder, to))                                                  \
  X(renameat2, int,                                                                    \
    (int fromFolder, const char* from, int toFolder, const char* to, unsigned flags),  \
    (fromFolder, from, toFolder, to, flags))                                           \
  X(unlinkat, int, (int folder, const char* path, int flags), (folder, path, flags))   \
  X(opendir, DIR*, (const char* path), (path))                                         \
  X(fdopendir, DIR*, (int folder), (folder))                                           \
  X(readdir, struct dirent*, (DIR * listing), (listing))                               \
  X(closedir, int, (DIR * listing), (listing))                                         \
  X(posix_fallocate, int, (int file, off_t offset, off_t length),                      \
    (file, offset, length))                                                            \
  X(mmap, void*,                                                                       \
    (void* address, size_t length, int protection, int flags, int file, off_t offset), \
    (address, length, protection, flags, file, offset))                                \
  X(nanosleep, int, (const struct timespec* pause, struct timespec* left),             \
    (pause, left))                                                                     \
  X(madvise, int, (void* address, size_t length, int advice), (address, length, advice)) \
  X(isatty, int, (int file), (file))                                                   \
  X(geteuid, uid_t, (), ())                                                            \
  X(sigaction, int,                                                                    \
    (int signal, const struct sigaction* action, struct sigaction* before),            \
    (signal, action, before))                                                          \
  X(sigprocmask, int, (int how, const sigset_t* set, sigset_t* before),                \
    (how, set, before))                                                                \
  X(raise, int, (int signal), (signal))

namespace platform {
namespace posix_calls {

// Turns one entry of the list into an alias for a pointer to function: close becomes using close_t
// = int(*)(int file), and opendir becomes using opendir_t = DIR*(*)(const char* path). The
// parameter list arrives in its own parentheses, which keep its commas from splitting it into
// several macro arguments and then serve as the parentheses of the function type. The arguments
// column has no part in a type, but it must be accepted here, since each entry passes four values.
// As name stands next to ##, it is pasted as written, even if a system header defines a macro of
// that name.
#define MAPUP4_POSIX_CALL_TYPE(name, result, parameters, arguments) \
  using name##_t = result(*) parameters;
// Expands to one alias per entry, so a new entry in the list gets its type here with no further
// edit; each alias brings its own semicolon. Only the types in the signatures must be known at
// this point, not the functions. The includes matter for that: if struct stat or struct timespec
// were not yet declared, the parameter list would quietly declare a new type of that name inside
// posix_calls, and the alias would compile but not match the system's function. open_t and
// openat_t have a fixed mode parameter, so a variadic function does not convert to them; a
// replacement must take exactly the listed parameters.
MAPUP4_POSIX_CALLS(MAPUP4_POSIX_CALL_TYPE)
#undef MAPUP4_POSIX_CALL_TYPE

}  // namespace posix_calls
}  // namespace platform
