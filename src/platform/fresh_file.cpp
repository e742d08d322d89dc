// A new file under a fresh name beside another, the same on every system:
// names are drawn at random until one is free, and a name that another
// process takes meanwhile only costs another draw.
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

namespace {

// A name that keeps being taken is not going to come free.
constexpr int kAttempts = 100;

// The next name to try: `near` followed by eight random hexadecimal digits
// and ".tmp". False when it does not fit a path.
bool DrawNameBeside(const char* near, char* name) {
  // Seeded once per run: setting up the entropy source and the generator's
  // state cost more than the rest of a small map's conversion.
  static std::mt19937 generator{std::random_device{}()};
  const int length = std::snprintf(name, kMaxPath, "%s.%08lx.tmp", near,
                                   static_cast<unsigned long>(generator()));
  return length >= 0 && length < kMaxPath;
}

}  // namespace

Status CreateFileBeside(const char* near, char* created, FileHandle* file,
                        const FileInfo* like) {
  const os::NewFileMode mode = os::ModeLike(like);
  Status made;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char name[kMaxPath];
    if (!DrawNameBeside(near, name)) return os::PathTooLong();
    made = os::CreateNewFile(name, mode, file);
    if (made.kind() == Status::Kind::kExists) continue;
    if (made.ok()) std::strcpy(created, name);
    return made;
  }
  return made;
}

Status CreateFileNamed(const char* path, FileHandle* file,
                       const FileInfo* like) {
  if (std::strlen(path) >= static_cast<std::size_t>(kMaxPath)) {
    return os::PathTooLong();
  }
  return os::CreateNewFile(path, os::ModeLike(like), file);
}

}  // namespace platform
