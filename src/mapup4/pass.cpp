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
#include <string>

#include "error/failures.h"
#include "error/outcome.h"
#include "mapup4/change_extension.h"
#include "mapup4/convert.h"
#include "mapup4/log_line.h"
#include "mapup4/map_file.h"
#include "mapup4/replace.h"
#include "mapup4/temporary_names.h"
#include "platform/platform.h"

namespace {

const char* const kNotRegular = "not a regular file";
const char* const kInUse = "in use by another program";

// The plain name of `path`, a file of `folder`.
const char* PlainName(const platform::Folder& folder, const char* path) {
  return path + folder.prefix().size();
}

// Holds the folder of `path` open, as the run's folder in work.
platform::Status HoldFolderOf(const char* path, platform::Folder* folder) {
  platform::PathParts parts;
  platform::SplitPath(path, &parts);
  if (folder->isOpen() && folder->prefix() == std::string(parts.drive) + parts.dir) {
    return platform::Status();
  }
  return folder->Open(path);
}

// Reads the whole map, or as much of it as a version-3 map within the table
// limits can use: whatever lies beyond that is never looked at. The file
// stays open, and locked, for its replacement.
Outcome LoadMap(const char* path, const char* shown, platform::Folder* folder,
                MapFile* file, MapImage* image) {
  // A name as long as the longest path cannot name a file, and would not
  // leave room for the names formed from it.
  if (std::strlen(path) >= static_cast<std::size_t>(platform::kMaxPath)) {
    return Outcome(failures::kCannotOpen);
  }
  platform::Status opened = HoldFolderOf(path, folder);
  if (opened.ok()) opened = file->Open(*folder, PlainName(*folder, path), shown);
  if (opened.kind() == platform::Status::Kind::kNotRegular) {
    return Outcome(failures::kCannotOpen, kNotRegular, path);
  }
  if (opened.kind() == platform::Status::Kind::kBusy && !platform::Interrupted()) {
    return Outcome(failures::kCannotOpen, kInUse, path);
  }
  if (!opened.ok()) return Outcome(failures::kCannotOpen, opened, path);

  const auto size = static_cast<std::int32_t>(
      std::min<std::int64_t>(file->info().size, kMaxVersion3Size));
  platform::KeepFreedBlocks();
  image->bytes.reset(new (std::nothrow) char[size]);
  if (!image->bytes) return Outcome(failures::kNoMemory);
  platform::PrefaultBlock(image->bytes.get(), static_cast<std::size_t>(size));
  image->size = size;

  const platform::Status read = platform::ReadFully(
      file->handle(), image->bytes.get(), static_cast<std::size_t>(image->size));
  return read.ok() ? Outcome() : Outcome(failures::kCannotRead, read, path);
}

// Removes what dead runs left beside the map `path`, open (or not) as
// `map`: done for every map opened, converted or not, since a run killed
// after its final move leaves a converted map that a rerun skips. A
// leftover that cannot go, or a removal that cannot be forced to disk, is
// named in the outcome; a rerun sweeps it again.
Outcome SweepBeside(const char* path, const MapFile& map, PassRun& run) {
  // No file has the owner -1: where the name holds no file, only the
  // user's own leftovers go.
  const std::uint32_t owner = map.wasOpened() ? map.info().owner : 0xFFFFFFFFu;
  Outcome swept;
  if (run.sweep.Sweep(run.folder, PlainName(run.folder, path), owner, &swept) > 0) {
    const platform::Status flushed =
        run.folder.Flush(map.isOpen() ? map.handle() : platform::kNoFile);
    if (!flushed.ok()) {
      swept.AddCleanUp(platform::FolderForMessage(path), NotFlushed(flushed));
    }
  }
  return swept;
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

// Whether the user asked the run to stop, noted in `interrupted` for the
// caller: the next step is then not taken.
bool StopsHere(bool* interrupted) {
  *interrupted = platform::Interrupted();
  return *interrupted;
}

// The new image in the map's place, its old bytes under the backup name:
// the calling sequence of a Replacement, which undoes its steps on failure
// before the failure is raised. `loaded` is the file the image came from;
// where the map's name is another one, the file under it is opened here. An
// interruption is heeded between the steps, the last time just before the
// final move, and then the replacement gives up the same way.
Outcome ReplaceMap(const PassNames& names, const MapImage& image,
                   bool loadedIsMap, MapFile& loaded, PassRun& run,
                   bool* interrupted) {
  const platform::Folder& folder = run.folder;
  MapFile other;
  if (!loadedIsMap) {
    loaded.Close();
    const platform::Status opened =
        other.Open(folder, PlainName(folder, names.map), names.map);
    if (opened.kind() == platform::Status::Kind::kNotRegular) {
      return Outcome(failures::kCannotBackUp, kNotRegular, names.map);
    }
    if (!opened.ok() && opened.kind() != platform::Status::Kind::kMissing) {
      return Outcome(failures::kCannotBackUp, opened, names.map);
    }
  }
  const Outcome swept = loadedIsMap ? Outcome() : SweepBeside(names.map, other, run);
  Replacement replacement(folder, run.names, PlainName(folder, names.map),
                          PlainName(folder, names.backup),
                          loadedIsMap ? loaded : other);
  Outcome outcome = replacement.WriteNew(
      image.bytes.get(), static_cast<std::size_t>(image.size));
  if (!outcome.failed() && !StopsHere(interrupted)) {
    outcome = replacement.KeepOld();
    if (!outcome.failed() && !StopsHere(interrupted)) {
      outcome = replacement.Commit();
    }
  }
  // What giving up could not undo is told after what the steps left.
  outcome.AddCleanUps(replacement.GiveUp());
  outcome.AddCleanUps(swept);
  return outcome;
}

// Ends the run for an interruption once the map in hand is as it was, naming
// each clean-up that failed (a file that giving up could not remove, which a
// rerun sweeps).
[[noreturn]] void EndLeavingTheMap(const Outcome& outcome) {
  platform::PrintOut("%s\n", stops::kMapLeftAsItWas);
  for (const Outcome::CleanUp& cleanUp : outcome.cleanUps()) {
    platform::PutError(ReasonLine(cleanUp.file, cleanUp.reason).c_str());
  }
  platform::EndForInterruption();
}

// The conversion of one map, up to its "OK.": every step hands its outcome
// back, and the first failure comes back here to be raised once.
Outcome ConvertFile(const char* shown, const char* filespec, PassRun& run) {
  platform::PrintOut("%s ", shown);
  MapFile file;
  MapImage image;
  const Outcome loaded = LoadMap(filespec, shown, &run.folder, &file, &image);
  // Stopped while another run held the map: nothing was begun.
  if (loaded.failed() && loaded.reason().kind() == platform::Status::Kind::kBusy) {
    EndLeavingTheMap(Outcome());
  }
  if (loaded.failed()) return loaded;
  const Outcome swept = SweepBeside(filespec, file, run);

  const Conversion conversion = ConvertImage(image);
  if (conversion.status == MapStatus::kNotVersion3) {
    SayCleanUps(swept);
    platform::PrintOut("not expected format, skipping\n");
    return FlushLine();
  }
  if (conversion.status == MapStatus::kFailed) {
    Outcome failed(conversion.fault);
    failed.AddCleanUps(swept);
    return failed;
  }
  if (platform::Interrupted()) EndLeavingTheMap(swept);

  PassNames names;
  if (const Outcome formed = FormNames(filespec, &names); formed.failed()) return formed;
  PassNames shownNames;  // the same last component behind the folder as shown
  if (const Outcome formed = FormNames(shown, &shownNames); formed.failed()) return formed;
  SayCleanUps(swept);
  platform::PrintOut("=> %s ", shownNames.map);
  const bool loadedIsMap = std::strcmp(names.map, filespec) == 0;
  bool interrupted = false;
  Outcome outcome = ReplaceMap(names, image, loadedIsMap, file, run, &interrupted);
  if (outcome.failed()) return outcome;
  if (interrupted) EndLeavingTheMap(outcome);
  // Converted: an interruption that came during the final move stops the
  // run before the next map.
  SayCleanUps(outcome);
  platform::PrintOut("OK.\n");
  return FlushLine();
}

}  // namespace

void ProcessFile(const char* shown, const char* filespec, PassRun& run) {
  if (filespec == nullptr) filespec = shown;
  // Between two maps no line is begun and nothing is left to undo.
  if (platform::Interrupted()) platform::EndForInterruption();
  // Out of memory anywhere in the map's steps is one failure like the
  // others: the steps taken are undone on the way out, and it is raised.
  Outcome outcome;
  try {
    outcome = ConvertFile(shown, filespec, run);
  } catch (const std::bad_alloc&) {
    outcome = Outcome(failures::kNoMemory);
  }
  RaiseIfFailed(outcome);
}
