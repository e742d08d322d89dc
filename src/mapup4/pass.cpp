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

#include "error/failures.h"
#include "mapup4/convert.h"
#include "mapup4/driver.h"
#include "platform/platform.h"

namespace {

using Kind = platform::Status::Kind;

// The folder flushes of the whole run: a run converts the maps of a folder
// one after the other, so the folder stays open from one map to the next. It
// is closed as the program ends.
platform::FolderFlusher runFolders;

// Reports a failure. The default handler ends the run here; a handler that
// returns gets a pass that stops at once, so the result is always false.
bool RaiseAndStop(const Failure& failure) {
  Raise(failure);
  return false;
}

// Reads the whole map, or as much of it as a version-3 map within the table
// limits can use: whatever lies beyond that is never looked at.
bool LoadMap(const char* path, MapImage* image) {
  platform::FileHandle file = platform::kNoFile;
  if (!platform::OpenForReading(path, &file).ok()) {
    return RaiseAndStop(failures::kCannotOpen);
  }

  std::int64_t length = 0;
  if (!platform::FileLength(file, &length).ok()) {
    platform::CloseFile(file);
    return RaiseAndStop(failures::kCannotRead);
  }
  const auto size = static_cast<std::int32_t>(
      std::min<std::int64_t>(length, kMaxVersion3Size));
  image->bytes.reset(new (std::nothrow) char[size]);
  if (!image->bytes) {
    platform::CloseFile(file);
    return RaiseAndStop(failures::kNoMemory);
  }
  image->size = size;

  const bool read =
      platform::ReadFully(file, image->bytes.get(), image->size).ok();
  platform::CloseFile(file);  // only read from: closing cannot lose anything
  return read || RaiseAndStop(failures::kCannotRead);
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
  platform::FileHandle file = platform::kNoFile;
  if (!platform::CreateFileBeside(map, created, &file).ok()) {
    return RaiseAndStop(failures::kCannotCreate);
  }

  const bool stored =
      platform::WriteFully(file, image.bytes.get(),
                           static_cast<std::size_t>(image.size)).ok() &&
      platform::FlushFile(file).ok();
  if (platform::CloseFile(file).ok() && stored) return true;
  platform::RemoveFile(created);
  return RaiseAndStop(failures::kCannotWrite);
}

// Copies the whole old file to a fresh file beside it and forces the copy to
// disk. On failure nothing of it is left.
bool CopyBeside(const char* map, char* created) {
  platform::FileHandle from = platform::kNoFile;
  if (!platform::OpenForReading(map, &from).ok()) return false;
  platform::FileHandle to = platform::kNoFile;
  if (!platform::CreateFileBeside(map, created, &to).ok()) {
    platform::CloseFile(from);
    return false;
  }

  std::int64_t left = 0;
  bool copied = platform::FileLength(from, &left).ok();
  char chunk[16384];
  while (copied && left > 0) {
    const auto size = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(sizeof chunk)));
    copied = platform::ReadFully(from, chunk, size).ok() &&
             platform::WriteFully(to, chunk, size).ok();
    left -= static_cast<std::int64_t>(size);
  }
  copied = copied && platform::FlushFile(to).ok();
  platform::CloseFile(from);
  if (platform::CloseFile(to).ok() && copied) return true;
  platform::RemoveFile(created);
  return false;
}

// Where the file system has no links: a complete copy of the old file takes
// the backup name in one step, and only if no file has that name yet.
Kind CopyToBackup(const PassNames& names) {
  char copy[platform::kMaxPath];
  if (!CopyBeside(names.map, copy)) return Kind::kFailed;
  const Kind result = platform::RenameNoReplace(copy, names.backup).kind();
  if (result == Kind::kOk) return result;
  platform::RemoveFile(copy);
  // The copy itself cannot be missing unless something else took it.
  return result == Kind::kMissing ? Kind::kFailed : result;
}

// Gives the old bytes the backup name without taking them from the map's
// name, and never replaces a file that has the backup name already: a second
// link to the old file, or a copy where links are not to be had. Returns the
// failure, or nullptr with `kept` telling whether there was an old file.
const Failure* MakeBackup(const PassNames& names, bool* kept) {
  Kind result = platform::HardLink(names.map, names.backup).kind();
  if (result == Kind::kNotSupported) result = CopyToBackup(names);
  *kept = result == Kind::kOk;
  switch (result) {
    case Kind::kOk:
      break;
    case Kind::kMissing:
      return nullptr;  // the map's name held no file: nothing to keep
    case Kind::kExists:
      return &failures::kBackupExists;
    default:
      return &failures::kCannotBackUp;
  }
  // The new file must not reach the map's name on disk before the backup
  // name does, or a power failure in between would lose the old bytes.
  if (runFolders.FlushFolderOf(names.backup).ok()) return nullptr;
  platform::RemoveFile(names.backup);
  *kept = false;
  return &failures::kCannotBackUp;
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
    return RaiseAndStop(*failure);
  }
  if (!platform::ReplaceFile(created, names.map).ok()) {
    if (kept) platform::RemoveFile(names.backup);
    platform::RemoveFile(created);
    return RaiseAndStop(failures::kCannotWrite);
  }
  return runFolders.FlushFolderOf(names.map).ok() ||
         RaiseAndStop(failures::kCannotWrite);
}

}  // namespace

void ProcessFile(const char* filespec) {
  std::printf("%s ", filespec);
  // A name as long as the longest path cannot name a file.
  if (std::strlen(filespec) >= static_cast<std::size_t>(platform::kMaxPath)) {
    RaiseAndStop(failures::kCannotOpen);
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
    RaiseAndStop(failures::kCannotCreate);
    return;
  }
  std::printf("=> %s ", names.map);
  if (PutInPlace(names, image)) std::printf("OK.\n");
}
