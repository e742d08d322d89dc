// The conversion of one map file on disk: load it, convert it in memory,
// name the new file and the backup, and put the new file in place of the
// old one (replace.h), which keeps the map whole whatever happens.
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
#include "mapup4/outcome.h"
#include "mapup4/replace.h"
#include "platform/platform.h"

namespace {

// The folder flushes of the whole run: a run converts the maps of a folder
// one after the other, so the folder stays open from one map to the next. It
// is closed as the program ends.
platform::FolderFlusher runFolders;

// The map's file, held open from its load until just before the new image
// takes its name (platform::OpenToReplace): on Windows no other program can
// take hold of it meanwhile in a way that would stop the replacement, and the
// final move needs it closed.
class HeldMap {
 public:
  HeldMap() = default;
  ~HeldMap() { Release(); }
  HeldMap(const HeldMap&) = delete;
  HeldMap& operator=(const HeldMap&) = delete;

  platform::FileHandle* handle() { return &file_; }
  platform::FileHandle file() const { return file_; }
  // Only read from: closing it cannot lose anything.
  void Release() {
    if (file_ != platform::kNoFile) platform::CloseFile(file_);
    file_ = platform::kNoFile;
  }

 private:
  platform::FileHandle file_ = platform::kNoFile;
};

// Reads the whole map, or as much of it as a version-3 map within the table
// limits can use: whatever lies beyond that is never looked at.
Outcome LoadMap(const char* path, MapImage* image, HeldMap* map) {
  // A name as long as the longest path cannot name a file, and would not
  // leave room for the names formed from it.
  if (std::strlen(path) >= static_cast<std::size_t>(platform::kMaxPath)) {
    return Outcome(failures::kCannotOpen);
  }
  const platform::Status opened = platform::OpenToReplace(path, map->handle());
  if (!opened.ok()) return Outcome(failures::kCannotOpen, opened, path);
  const platform::FileHandle file = map->file();

  std::int64_t length = 0;
  const platform::Status measured = platform::FileLength(file, &length);
  if (!measured.ok()) return Outcome(failures::kCannotRead, measured, path);
  const auto size = static_cast<std::int32_t>(
      std::min<std::int64_t>(length, kMaxVersion3Size));
  platform::KeepFreedBlocks();
  image->bytes.reset(new (std::nothrow) char[size]);
  if (!image->bytes) return Outcome(failures::kNoMemory);
  platform::PrefaultBlock(image->bytes.get(), static_cast<std::size_t>(size));
  image->size = size;

  const platform::Status read = platform::ReadFully(
      file, image->bytes.get(), static_cast<std::size_t>(image->size));
  return read.ok() ? Outcome() : Outcome(failures::kCannotRead, read, path);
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
Outcome FormNames(const char* input, PassNames* names) {
  platform::PathParts parts;
  platform::SplitPath(input, &parts);
  std::strcpy(names->map, input);
  std::strcpy(names->backup, input);
  const bool formed =
      (IsMapExtension(parts.ext) || ChangeExtension(names->map, "MAP")) &&
      ChangeExtension(names->backup, IsLowerCaseWord(parts.ext) ? "ma3" : "MA3");
  return formed ? Outcome() : Outcome(failures::kCannotCreate);
}

// The new image in the map's place, its old bytes under the backup name:
// the calling sequence of a Replacement, which undoes its steps on failure
// before the failure is raised.
Outcome ReplaceMap(const PassNames& names, const MapImage& image,
                   HeldMap* map) {
  Replacement replacement(names.map, names.backup, runFolders);
  Outcome outcome = replacement.WriteNew(
      image.bytes.get(), static_cast<std::size_t>(image.size));
  if (!outcome.failed()) outcome = replacement.KeepOld();
  if (!outcome.failed()) {
    map->Release();
    outcome = replacement.Commit();
  }
  const char* left = nullptr;
  const platform::Status undone = replacement.GiveUp(&left);
  if (!undone.ok()) outcome.SetLeftBehind(left, undone);
  return outcome;
}

}  // namespace

void ProcessFile(const char* filespec) {
  platform::PrintOut("%s ", filespec);
  HeldMap map;
  MapImage image;
  if (RaiseIfFailed(LoadMap(filespec, &image, &map))) return;

  switch (ConvertMap(image)) {
    case MapStatus::kConverted:
      break;
    case MapStatus::kNotVersion3:
      platform::PrintOut("not expected format, skipping\n");
      return;
    case MapStatus::kFailed:  // raised by the conversion
      return;
  }

  PassNames names;
  if (RaiseIfFailed(FormNames(filespec, &names))) return;
  platform::PrintOut("=> %s ", names.map);
  if (!RaiseIfFailed(ReplaceMap(names, image, &map))) platform::PrintOut("OK.\n");
}
