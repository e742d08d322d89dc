// A new file under a fresh name beside another, the same on every system:
// names are drawn at random until one is free, and a name that another
// process takes meanwhile only costs another draw. The file is locked while
// its maker lives, so that the files which dead runs left can be told from
// those of runs at work, and removed.
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/platform.h"

namespace platform {

namespace {

// A name that keeps being taken is not going to come free.
constexpr int kAttempts = 100;

// What a drawn name adds to the name of the file it is made beside: a dot,
// eight hexadecimal digits and ".tmp".
constexpr int kDigits = 8;
const char kSuffix[] = ".tmp";

// The longest file name, in bytes, that the file systems the tool meets
// take (most Unix ones count 255 bytes; NTFS and FAT count 255 UTF-16 units,
// never fewer than 255 bytes of UTF-8).
constexpr std::size_t kMaxNameBytes = 255;

// The part of a drawn name that comes from the plain name `near`: all of it
// where the whole drawn name fits a file name, else as much of its start as
// leaves room for the rest, cut before a character, not inside one, so that
// a map whose name is as long as a name may be converts too.
std::string StemOf(const std::string& near) {
  const std::size_t room = kMaxNameBytes - (1 + kDigits + sizeof kSuffix - 1);
  if (near.size() <= room) return near;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(near[cut]) & 0xC0) == 0x80) --cut;
  return near.substr(0, cut);
}

// What every name drawn beside `near` begins with: its drive and folder and
// the stem of its name. False when `near` is longer than any path.
bool DrawnNamePrefix(const char* near, std::string* prefix) {
  if (std::strlen(near) >= static_cast<std::size_t>(kMaxPath)) return false;
  PathParts parts;
  SplitPath(near, &parts);
  *prefix = std::string(parts.drive) + parts.dir + StemOf(std::string(parts.name) + parts.ext);
  return true;
}

// The next name to try: `prefix` followed by a dot, eight random
// hexadecimal digits and ".tmp". False when it does not fit a path.
bool DrawNameBeside(const std::string& prefix, char* name) {
  // Seeded once per run: setting up the entropy source and the generator's
  // state cost more than the rest of a small map's conversion.
  static std::mt19937 generator{std::random_device{}()};
  // The generator's numbers have 32 bits: exactly eight digits.
  const int length = std::snprintf(name, kMaxPath, "%s.%08lx%s", prefix.c_str(),
                                   static_cast<unsigned long>(generator()), kSuffix);
  return length >= 0 && length < kMaxPath;
}

bool IsLowerHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether the plain name `name` is one that DrawNameBeside forms from the
// stem `near` of a plain name, letter case and all.
bool IsDrawnFrom(const std::string& name, const std::string& near) {
  const std::size_t suffix = sizeof kSuffix - 1;
  if (name.size() != near.size() + 1 + kDigits + suffix ||
      name.compare(0, near.size(), near) != 0 || name[near.size()] != '.' ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0) {
    return false;
  }
  for (int digit = 1; digit <= kDigits; ++digit) {
    if (!IsLowerHexDigit(name[near.size() + static_cast<std::size_t>(digit)])) {
      return false;
    }
  }
  return true;
}

}  // namespace

Status CreateFileBeside(const char* near, char* created, FileHandle* file,
                        const FileInfo* like) {
  const os::NewFileMode mode = os::ModeLike(like);
  std::string prefix;
  if (!DrawnNamePrefix(near, &prefix)) return os::PathTooLong();
  Status made;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    char name[kMaxPath];
    if (!DrawNameBeside(prefix, name)) return os::PathTooLong();
    made = os::CreateNewFile(name, mode, file);
    if (made.kind() == Status::Kind::kExists) continue;
    if (!made.ok()) return made;
    if (!os::LockNewFile(name, *file)) {
      // A sweeping run has it, and removes it: it was empty and unlocked.
      CloseFile(*file);
      *file = kNoFile;
      made = Status(Status::Kind::kExists, 0);
      continue;
    }
    std::strcpy(created, name);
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

int RemoveLeftoversBeside(const char* near, const char* signature,
                          std::size_t size) {
  PathParts parts;
  SplitPath(near, &parts);
  // A folder is looked at once in a run, not once for every map in it, which
  // would cost a batch time that grows with the square of its size: the
  // names found at the first look serve every later map of the folder. Dead
  // runs make no new files meanwhile.
  static bool looked = false;
  static std::string folderLooked;
  static std::vector<std::string> drawnNames;
  const std::string folder = std::string(parts.drive) + parts.dir;
  if (!looked || folder != folderLooked) {
    drawnNames.clear();
    std::vector<os::FolderEntry> entries;
    // A folder that cannot be read has no leftovers to be found: the sweep
    // only ever saves room, and the conversion itself will meet the failure.
    if (os::ReadFolder(folder.c_str(), &entries).ok()) {
      const std::string pattern = std::string("*.????????") + kSuffix;
      for (const os::FolderEntry& entry : entries) {
        if (os::EntryMatches(pattern.c_str(), entry)) drawnNames.push_back(entry.name);
      }
    }
    looked = true;
    folderLooked = folder;
  }

  const std::string stem = StemOf(std::string(parts.name) + parts.ext);
  int removed = 0;
  for (const std::string& name : drawnNames) {
    char path[kMaxPath];
    if (!IsDrawnFrom(name, stem) ||
        !JoinPath(path, parts.drive, parts.dir, name.c_str(), "")) {
      continue;
    }
    if (os::RemoveIfLeftover(path, signature, size)) ++removed;
  }
  return removed;
}

}  // namespace platform
