// The conversion of one map file on disk. The map's name holds, at every
// instant, either its complete old bytes or its complete new bytes, even if
// the run is killed or the power fails: the new image is written and flushed
// under a fresh name beside the map, the old bytes get the backup name as a
// second link to the same file (or as a flushed copy where the file system
// has no links), and only then does the new file move over the map's name in
// one atomic step. Every failure before that last move leaves the folder as
// it was.
#include "mapup4/pass.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "error/error.h"
#include "mapup4/convert.h"
#include "mapup4/driver.h"
#include "platform/platform.h"

namespace {

struct Failure {
  const char* subSystem;
  int code;
  const char* description;
};

constexpr Failure kCannotOpen{"MAP", 0, "unable to open MAP file"};
constexpr Failure kCannotRead{"DB", 16, "Error reading map file"};
constexpr Failure kNoMemory{"DB", 10, "not enough memory"};
constexpr Failure kCannotCreate{"DB", 0, "Error opening MAP file"};
constexpr Failure kCannotWrite{"DB", 1, "Error write MAP file"};
constexpr Failure kBackupExists{"DB", 2, "backup file already exists"};
constexpr Failure kCannotBackUp{"DB", 3, "unable to make backup file"};

// Reports a failure. The default handler ends the run here; a handler that
// returns gets a pass that stops at once, so the result is always false.
bool Raise(const Failure& failure) {
  ThrowError(failure.subSystem, failure.code, failure.description, ES_ERROR);
  return false;
}

// Reads the whole map, or as much of it as a version-3 map within the table
// limits can use: whatever lies beyond that is never looked at.
bool LoadMap(const char* path, MapImage* image) {
  const platform::FileHandle file = platform::OpenForReading(path);
  if (file == platform::kNoFile) return Raise(kCannotOpen);

  std::int64_t length = 0;
  if (!platform::FileLength(file, &length)) {
    platform::CloseFile(file);
    return Raise(kCannotRead);
  }
  const auto size = static_cast<std::int32_t>(
      std::min<std::int64_t>(length, kMaxVersion3Size));
  platform::KeepFreedBlocks();
  image->bytes.reset(new (std::nothrow) char[size]);
  if (!image->bytes) {
    platform::CloseFile(file);
    return Raise(kNoMemory);
  }
  platform::PrefaultBlock(image->bytes.get(), static_cast<std::size_t>(size));
  image->size = size;

  const bool read = platform::ReadFully(file, image->bytes.get(), image->size);
  platform::CloseFile(file);  // only read from: closing cannot lose anything
  return read || Raise(kCannotRead);
}

// The two names a conversion writes under.
struct PassNames {
  char map[platform::kMaxPath];     // the new file; the old one it replaces
  char backup[platform::kMaxPath];  // where the old bytes stay
};

bool IsMapExtension(const char* ext) {
  const char kMap[] = ".MAP";
  for (int i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(ext[i])) != kMap[i]) {
      return false;
    }
  }
  return ext[4] == '\0';
}

bool IsLowerCaseWord(const char* text) {
  bool anyLetter = false;
  for (; *text != '\0'; ++text) {
    const auto c = static_cast<unsigned char>(*text);
    if (std::isupper(c)) return false;
    anyLetter = anyLetter || std::islower(c) != 0;
  }
  return anyLetter;
}

// Where file names tell letter case apart, a map keeps its own name when its
// extension is MAP in any spelling, and its backup follows the extension's
// case: level1.map is kept as level1.ma3, LEVEL1.MAP and Level1.Map as
// LEVEL1.MA3 and Level1.MA3. Another extension names the map file that
// carries the same name with the extension MAP.
bool FormNames(const char* input, PassNames* names) {
  platform::PathParts parts;
  platform::SplitPath(input, &parts);
  std::strcpy(names->map, input);
  std::strcpy(names->backup, input);
  return (IsMapExtension(parts.ext) || ChangeExtension(names->map, "MAP")) &&
         ChangeExtension(names->backup,
                         IsLowerCaseWord(parts.ext) ? "ma3" : "MA3");
}

// Writes the image to a fresh file beside the map and forces it to disk.
// On failure nothing of it is left.
bool WriteBeside(const char* map, const MapImage& image, char* created) {
  const platform::FileHandle file = platform::CreateFileBeside(map, created);
  if (file == platform::kNoFile) return Raise(kCannotCreate);

  const bool stored =
      platform::WriteFully(file, image.bytes.get(),
                           static_cast<std::size_t>(image.size)) &&
      platform::FlushFile(file);
  if (platform::CloseFile(file) && stored) return true;
  platform::RemoveFile(created);
  return Raise(kCannotWrite);
}

// Copies the whole old file to a fresh file beside it and forces the copy to
// disk. On failure nothing of it is left.
bool CopyBeside(const char* map, char* created) {
  const platform::FileHandle from = platform::OpenForReading(map);
  if (from == platform::kNoFile) return false;
  const platform::FileHandle to = platform::CreateFileBeside(map, created);
  if (to == platform::kNoFile) {
    platform::CloseFile(from);
    return false;
  }

  std::int64_t left = 0;
  bool copied = platform::FileLength(from, &left);
  char chunk[16384];
  while (copied && left > 0) {
    const auto size = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(sizeof chunk)));
    copied = platform::ReadFully(from, chunk, size) &&
             platform::WriteFully(to, chunk, size);
    left -= static_cast<std::int64_t>(size);
  }
  copied = copied && platform::FlushFile(to);
  platform::CloseFile(from);
  if (platform::CloseFile(to) && copied) return true;
  platform::RemoveFile(created);
  return false;
}

// Where the file system has no links: a complete copy of the old file takes
// the backup name in one step, and only if no file has that name yet.
platform::NameResult CopyToBackup(const PassNames& names) {
  char copy[platform::kMaxPath];
  if (!CopyBeside(names.map, copy)) return platform::NameResult::kFailed;
  const platform::NameResult result =
      platform::RenameNoReplace(copy, names.backup);
  if (result == platform::NameResult::kDone) return result;
  platform::RemoveFile(copy);
  // The copy itself cannot be missing unless something else took it.
  return result == platform::NameResult::kMissing
             ? platform::NameResult::kFailed
             : result;
}

// Gives the old bytes the backup name without taking them from the map's
// name, and never replaces a file that has the backup name already: a second
// link to the old file, or a copy where links are not to be had. Returns the
// failure, or nullptr with `kept` telling whether there was an old file.
const Failure* MakeBackup(const PassNames& names, bool* kept) {
  platform::NameResult result = platform::HardLink(names.map, names.backup);
  if (result == platform::NameResult::kNotSupported) {
    result = CopyToBackup(names);
  }
  *kept = result == platform::NameResult::kDone;
  switch (result) {
    case platform::NameResult::kDone:
      break;
    case platform::NameResult::kMissing:
      return nullptr;  // the map's name held no file: nothing to keep
    case platform::NameResult::kExists:
      return &kBackupExists;
    default:
      return &kCannotBackUp;
  }
  // The new file must not reach the map's name on disk before the backup
  // name does, or a power failure in between would lose the old bytes.
  if (platform::FlushFolderOf(names.backup)) return nullptr;
  platform::RemoveFile(names.backup);
  *kept = false;
  return &kCannotBackUp;
}

// Puts the new image under the map's name and keeps the old bytes under the
// backup name. Any failure before the final move undoes every step taken, in
// reverse order. A failure to flush the folder after that move is reported
// too, though both files are complete by then.
bool PutInPlace(const PassNames& names, const MapImage& image) {
  char created[platform::kMaxPath];
  if (!WriteBeside(names.map, image, created)) return false;

  bool kept = false;
  if (const Failure* failure = MakeBackup(names, &kept)) {
    platform::RemoveFile(created);
    return Raise(*failure);
  }
  if (!platform::ReplaceFile(created, names.map)) {
    if (kept) platform::RemoveFile(names.backup);
    platform::RemoveFile(created);
    return Raise(kCannotWrite);
  }
  return platform::FlushFolderOf(names.map) || Raise(kCannotWrite);
}

}  // namespace

void ProcessFile(const char* filespec) {
  std::printf("%s ", filespec);
  // A name as long as the longest path cannot name a file.
  if (std::strlen(filespec) >= static_cast<std::size_t>(platform::kMaxPath)) {
    Raise(kCannotOpen);
    return;
  }

  MapImage image;
  if (!LoadMap(filespec, &image)) return;
  switch (ConvertMap(image)) {
    case MapStatus::kConverted:
      break;
    case MapStatus::kNotVersion3:
      std::printf("not expected format, skipping\n");
      return;
    case MapStatus::kFailed:
      return;
  }

  PassNames names;
  if (!FormNames(filespec, &names)) {
    Raise(kCannotCreate);
    return;
  }
  std::printf("=> %s ", names.map);
  if (PutInPlace(names, image)) std::printf("OK.\n");
}
