// The conversion of map files on disk: load each, convert it in memory,
// name the new file and the backup, write the new file, and put the new
// files of a group of maps in place of the old ones together (batch.h),
// which keeps every map whole whatever happens.
#include "mapup4/pass.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "crc32/crc32.h"
#include "error/failures.h"
#include "error/outcome.h"
#include "mapup4/change_extension.h"
#include "mapup4/convert.h"
#include "mapup4/log_line.h"
#include "platform/platform.h"
#include "replace/batch.h"
#include "replace/map_in_work.h"
#include "replace/replacement.h"
#include "replace/run_lock.h"
#include "replace/temporary_names.h"

namespace {

using platform::Status;

const char* const kNotRegular = "not a regular file";
const char* const kInUse = "in use by another program";
const char* const kShrunk = "the map became shorter while it was read";
const char* const kConvertedUnlogged = "converted, but its line could not be written";

// The plain name of `path`, a file of `folder`.
const char* PlainName(const platform::Folder& folder, const char* path) {
  return path + folder.prefix().size();
}

// The folder part of `shown`, the map's name as the log shows it, for
// `plain`, its name in its folder: the folder as it was typed.
std::string ShownFolderOf(const char* shown, const char* plain) {
  const std::size_t shownSize = std::strlen(shown);
  const std::size_t plainSize = std::strlen(plain);
  return shownSize >= plainSize ? std::string(shown, shownSize - plainSize) : std::string();
}

// Whether the run's folder in work is the folder of `path`.
bool HoldsFolderOf(const platform::Folder& folder, const char* path) {
  platform::PathParts parts;
  platform::SplitPath(path, &parts);
  return folder.isOpen() && folder.prefix() == std::string(parts.drive) + parts.dir;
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
         ChangeExtension(names->backup, IsLowerCaseWord(parts.ext) ? "ma3" : "MA3");
}

// Blocks as large as a whole map, once freed, stay with the program for the
// next maps instead of going back to the system, so that a run pays once,
// not for every block, for fresh pages that the system must fault in and
// zero one by one. Above 4 MiB lies only what no map needs. Where the
// system takes that choice, room is also kept for the small blocks of the
// run below the first map's block: what is allocated while that block is
// held (a folder's first listing) would otherwise lie above it, and the
// larger version-4 block, which cannot grow into the freed one past it,
// would take fresh pages beyond. The room is freed at once; the byte after
// it stays the process's, so that the room does not merge back into the top
// of the heap. Both pointers are volatile: the compiler would otherwise drop
// the pair of calls it can see through, and the store of the byte that a
// leak checker must find. Once for the process, whose heap it shapes.
void KeepMapBlocks() {
  static void* volatile const pin = []() -> void* {
    if (!platform::KeepFreedBlocksBelow(4 << 20)) return nullptr;
    void* volatile room = std::malloc(256 << 10);
    void* after = std::malloc(1);
    std::free(room);
    return after;
  }();
  static_cast<void>(pin);
}

// Reads the whole map, or as much of it as a version-3 map within the table
// limits can use: whatever lies beyond that is never looked at. Notes the
// CRC-32 of what was read, for the proof before the final move.
Outcome ReadMap(MapInWork& map, const char* shown, MapImage* image) {
  const auto size = static_cast<std::int32_t>(
      std::min<std::int64_t>(map.info().size, kMaxVersion3Size));
  KeepMapBlocks();
  image->bytes.reset(new (std::nothrow) char[size]);
  if (!image->bytes) return Outcome(failures::kNoMemory);
  platform::PrefaultBlock(image->bytes.get(), static_cast<std::size_t>(size));
  image->size = size;
  const Status read = platform::ReadFully(map.handle(), image->bytes.get(),
                                          static_cast<std::size_t>(image->size));
  // Cut short after its size was taken: another program writes it.
  if (!read.ok() && read.systemCode() == 0) return Outcome(failures::kMapChanged, kShrunk, shown);
  if (!read.ok()) return Outcome(failures::kCannotRead, read, shown);
  map.NoteRead(size, CRC32(image->bytes.get(), static_cast<std::uint32_t>(size)));
  return Outcome();
}

// Notes what the file under a map's name holds, where the map was loaded
// from another name: its bytes are the backup's, and the proof's.
Outcome NoteTargetBytes(MapInWork& target, const char* shown) {
  if (!target.isOpen()) return Outcome();
  const auto size = static_cast<std::size_t>(
      std::min<std::int64_t>(target.info().size, kMaxVersion3Size));
  std::string bytes(size, '\0');
  const Status read = platform::ReadFullyAt(target.handle(), 0, bytes.data(), size);
  if (!read.ok()) return Outcome(failures::kCannotBackUp, read, shown);
  target.NoteRead(static_cast<std::int64_t>(size),
                  CRC32(bytes.data(), static_cast<std::uint32_t>(size)));
  return Outcome();
}

// Removes what dead runs left beside the map `path`, open (or not) as
// `map`: done for every map opened, converted or not, since a run killed
// after its final move leaves a converted map that a rerun skips. What such
// a run's files can hold is known: a part of `image` (the map's new image,
// or the map itself where it is converted already), of the open map's
// bytes, or of its backup's under `backup`. A leftover that cannot go, or a
// removal that cannot be forced to disk, is named in the outcome; a rerun
// sweeps it again.
Outcome SweepBeside(const char* path, MapInWork& map, const MapImage& image,
                    const char* backup, PassRun& run) {
  map.NoteSwept();
  Outcome swept;
  const char* const near = PlainName(run.folder, path);
  if (!run.sweep.AnyBeside(run.folder, near)) return swept;
  std::vector<temporary::Witness> witnesses;
  if (image.bytes) witnesses.push_back({image.bytes.get(), platform::kNoFile, image.size});
  if (map.isOpen()) witnesses.push_back({nullptr, map.handle(), map.info().size});
  platform::FileHandle backupFile = platform::kNoFile;
  platform::FileInfo backupInfo;
  if (backup != nullptr &&
      run_lock::OpenRegular(run.folder, PlainName(run.folder, backup), &backupFile,
                            &backupInfo, platform::FileRole::kBackup).ok()) {
    witnesses.push_back({nullptr, backupFile, backupInfo.size});
  }
  // No file has the owner -1: where the name holds no file, only the
  // user's own leftovers go.
  const std::uint32_t owner = map.wasOpened() ? map.info().owner : 0xFFFFFFFFu;
  const int removed = run.sweep.Sweep(run.folder, near, owner, witnesses, &swept);
  if (backupFile != platform::kNoFile) platform::CloseFile(backupFile);  // only read from
  if (removed > 0) {
    const Status flushed = run.folder.Flush(map.isOpen() ? map.handle() : platform::kNoFile);
    if (!flushed.ok()) {
      swept.AddCleanUp(platform::FolderForMessage(path), NotFlushed(flushed));
    }
  }
  return swept;
}

// How far a map's line goes before its end: its name, what the sweep
// said, and, once its replacement has begun, the new name and what the
// replacement said.
void PrintLineStart(const MapLine& line, const Outcome* said) {
  platform::PrintOut("%s ", line.shown.c_str());
  SayCleanUps(line.swept);
  if (said == nullptr) return;
  platform::PrintOut("=> %s ", line.shownNew.c_str());
  SayCleanUps(*said);
}

// Names, after the line of a map left as it was, each clean-up that failed.
void SayLeftBehind(const Outcome& cleanUps) {
  for (const Outcome::CleanUp& cleanUp : cleanUps.cleanUps()) {
    platform::PutError(ReasonLine(cleanUp.file, cleanUp.reason).c_str());
  }
}

void ClearGroup(PassRun& run) {
  run.staged.clear();
  run.lines.clear();
}

// Stops the run for an interruption once every map staged is as it was: the
// skipped maps' lines before the first of them, then its line, naming each
// clean-up that failed (a file that giving up could not remove, which a
// rerun sweeps). `line`, where given, is the map in hand, not yet staged,
// whose line is printed when the group is empty. False: the run stops, and
// its end (ConverterMain) ends it as the request would have.
bool EndLeavingTheMaps(PassRun& run, const MapLine* line) {
  Outcome cleanUps;
  for (auto& staged : run.staged) {
    if (staged->replacement) cleanUps.AddCleanUps(staged->replacement->GiveUp());
  }
  const MapLine* first = line;
  const Outcome* firstSaid = nullptr;
  for (const MapLine& pending : run.lines) {
    if (pending.staged != MapLine::kSkipped) {
      first = &pending;
      firstSaid = &run.staged[pending.staged]->said;
      break;
    }
    PrintLineStart(pending, nullptr);
    platform::PrintOut("not expected format, skipping\n");
  }
  if (first != nullptr) {
    PrintLineStart(*first, firstSaid);
    platform::PrintOut("%s\n", stops::kMapLeftAsItWas);
  }
  SayLeftBehind(cleanUps);
  ClearGroup(run);
  return false;
}

// What is said of the maps after line `i` once the group stops there:
// what the sweeps beside the group's later maps could not do (their lines
// never come), then `carried`, the map in hand's.
Outcome LeftAfter(const PassRun& run, std::size_t i, const Outcome& carried) {
  Outcome left;
  for (std::size_t later = i + 1; later < run.lines.size(); ++later) {
    left.AddCleanUps(run.lines[later].swept);
  }
  left.AddCleanUps(carried);
  return left;
}

// Prints the lines of the group once it is committed, up to the map it
// stopped at, and raises that map's failure, with `carried`: the clean-ups
// that failed for the map in hand, whose line follows the group's. False
// once the run is to stop.
bool PrintGroup(PassRun& run, Batch::End& end, const Outcome& carried) {
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    const MapLine& line = run.lines[i];
    const std::size_t at = line.staged;
    if (at == MapLine::kSkipped) {
      PrintLineStart(line, nullptr);
      platform::PrintOut("not expected format, skipping\n");
    } else {
      PrintLineStart(line, &run.staged[at]->said);
      if (at == end.converted && end.interrupted) {
        platform::PrintOut("%s\n", stops::kMapLeftAsItWas);
        SayLeftBehind(end.cleanUps[at]);
        SayLeftBehind(LeftAfter(run, i, carried));
        return false;
      }
      if (at == end.converted) {
        end.failure.AddCleanUps(end.cleanUps[at]);
        end.failure.AddCleanUps(LeftAfter(run, i, carried));
        RaiseIfFailed(end.failure);
        return false;
      }
      // Converted: what its clean-ups could not do is said with its line.
      SayCleanUps(end.cleanUps[at]);
      platform::PrintOut("OK.\n");
    }
    Outcome flushed = FlushLine();
    if (flushed.failed()) {
      // The group's later maps are converted too, on disk; their lines
      // cannot reach the log, so standard error names them.
      for (std::size_t later = i + 1; later < run.lines.size(); ++later) {
        // A skipped map's place, kSkipped, is beyond every converted one.
        if (run.lines[later].staged < end.converted) {
          flushed.AddCleanUp(run.lines[later].shown, kConvertedUnlogged);
        }
      }
      flushed.AddCleanUps(LeftAfter(run, i, carried));
      RaiseIfFailed(flushed);
      return false;
    }
  }
  return true;
}

// Commits the maps staged and prints their lines; a failure among them is
// raised with `carried`, the clean-ups that failed for the map in hand
// (its sweep's), whose line is then never printed. False once the run is
// to stop.
bool CommitGroup(PassRun& run, const Outcome& carried) {
  if (run.lines.empty()) return true;
  bool go = true;
  try {
    // A group of skipped maps alone has nothing to commit.
    Batch::End end =
        run.staged.empty() ? Batch::End() : Batch(run.folder, run.flusher).Commit(run.staged);
    for (const auto& staged : run.staged) {
      if (staged->replacement->linksRefused()) run.folderWithoutLinks = run.folder.prefix();
    }
    go = PrintGroup(run, end, carried);
  } catch (const std::bad_alloc&) {
    // Given up as the group goes: nothing of it is printed.
    ClearGroup(run);
    RaiseIfFailed(Outcome(failures::kNoMemory));
    return false;
  }
  ClearGroup(run);
  return go;
}

// A map that stops before it is staged: the maps staged before it are
// committed first and their lines printed, as they would have been had the
// maps been taken one after the other; then its own line, as far as it
// came, and its failure.
bool FailAt(PassRun& run, const MapLine& line, const Outcome* said, Outcome failure) {
  if (!CommitGroup(run, line.swept)) return false;
  PrintLineStart(line, said);
  RaiseIfFailed(failure);
  return false;
}

// Stages the map `filespec`: loaded, converted, and its new image written
// beside it, for the group's commit.
bool Stage(const char* shown, const char* filespec, PassRun& run) {
  MapLine line;
  line.shown = shown;
  // A name as long as the longest path cannot name a file, and would not
  // leave room for the names formed from it.
  if (std::strlen(filespec) >= static_cast<std::size_t>(platform::kMaxPath)) {
    return FailAt(run, line, nullptr, Outcome(failures::kCannotOpen));
  }
  if (!HoldsFolderOf(run.folder, filespec)) {
    // The maps staged are named in the folder held now.
    if (!FinishFiles(run)) return false;
    const Status held = run.folder.Open(filespec);
    if (!held.ok()) return FailAt(run, line, nullptr, Outcome(failures::kCannotOpen, held, shown));
  }
  const platform::Folder& folder = run.folder;
  auto staged = std::make_unique<StagedMap>();
  MapInWork& map = staged->map;
  bool byProgram = false;
  Status opened = map.Open(folder, PlainName(folder, filespec), shown,
                           MapInWork::Waiting::kDontWait, &byProgram);
  if (opened.kind() == Status::Kind::kBusy && !byProgram && !platform::Interrupted()) {
    // No run waits while it holds maps that another run may wait for.
    if (!FinishFiles(run)) return false;
    opened = map.Open(folder, PlainName(folder, filespec), shown, MapInWork::Waiting::kWait,
                      &byProgram);
  }
  // Stopped while another run held the map: nothing was begun.
  if (opened.kind() == Status::Kind::kBusy && !byProgram) return EndLeavingTheMaps(run, &line);
  if (!opened.ok()) {
    const Outcome refused =
        opened.kind() == Status::Kind::kNotRegular ? Outcome(failures::kCannotOpen, kNotRegular, shown)
        : opened.kind() == Status::Kind::kBusy     ? Outcome(failures::kCannotOpen, kInUse, shown)
        // No locks (kNotSupported): no second run could be kept off the map.
                                                   : Outcome(failures::kCannotOpen, opened, shown);
    return FailAt(run, line, nullptr, refused);
  }
  MapImage image;
  const Outcome read = ReadMap(map, shown, &image);
  if (read.failed()) return FailAt(run, line, nullptr, read);

  const Conversion conversion = ConvertImage(image);
  PassNames names;
  PassNames shownNames;  // the same last component behind the folder as shown
  const bool named = FormNames(filespec, &names) && FormNames(shown, &shownNames);
  if (!conversion.failed()) {
    line.swept = SweepBeside(filespec, map, image, named ? names.backup : nullptr, run);
  }
  if (conversion.notVersion3()) {
    run.lines.push_back(std::move(line));
    // Alone, its line is printed at once, as the group's lines are.
    if (run.staged.empty()) return FinishFiles(run);
    return true;
  }
  if (conversion.failed()) {
    return FailAt(run, line, nullptr, Outcome(conversion.fault));
  }
  if (platform::Interrupted()) return EndLeavingTheMaps(run, &line);

  if (!named) return FailAt(run, line, nullptr, Outcome(failures::kCannotCreate));
  line.shownNew = shownNames.map;
  const bool loadedIsMap = std::strcmp(names.map, filespec) == 0;
  MapInWork& old = loadedIsMap ? map : staged->target;
  if (!loadedIsMap) {
    // A map loaded from another name is a group of its own: the file under
    // the map's name is opened and locked here, and swept beside.
    if (!CommitGroup(run, line.swept)) return false;
    map.Close();
    opened = old.Open(folder, PlainName(folder, names.map), shownNames.map,
                      MapInWork::Waiting::kWait, &byProgram);
    if (opened.kind() == Status::Kind::kMissing) old.OpenedNothing();
    if (!opened.ok() && opened.kind() != Status::Kind::kMissing) {
      const Outcome refused =
          opened.kind() == Status::Kind::kNotRegular
              ? Outcome(failures::kCannotBackUp, kNotRegular, shownNames.map)
              : Outcome(failures::kCannotBackUp, opened, shownNames.map);
      return FailAt(run, line, nullptr, refused);
    }
    Outcome noted = NoteTargetBytes(old, shownNames.map);
    if (noted.failed()) return FailAt(run, line, nullptr, noted);
    line.swept.AddCleanUps(SweepBeside(names.map, old, image, names.backup, run));
  }
  staged->replacement = std::make_unique<Replacement>(
      folder, run.names, PlainName(folder, names.map), PlainName(folder, names.backup),
      ShownFolderOf(shown, PlainName(folder, filespec)), old, &staged->said);
  if (run.folderWithoutLinks == folder.prefix()) staged->replacement->PlanCopy();
  Outcome written =
      staged->replacement->Write(image.bytes.get(), static_cast<std::size_t>(image.size));
  if (written.failed()) {
    written.AddCleanUps(staged->replacement->GiveUp());
    return FailAt(run, line, &staged->said, written);
  }
  // Its image is on its way to disk: memory stays that of one map.
  image.bytes.reset();
  // Room for both first, so that a line never names a map not staged.
  run.lines.reserve(run.lines.size() + 1);
  run.staged.reserve(run.staged.size() + 1);
  line.staged = run.staged.size();
  run.lines.push_back(std::move(line));
  run.staged.push_back(std::move(staged));
  if (run.staged.size() >= Batch::kMaxMaps) return FinishFiles(run);
  return true;
}

}  // namespace

PassRun::~PassRun() = default;

bool StageFile(const char* shown, const char* filespec, PassRun& run) {
  if (filespec == nullptr) filespec = shown;
  // Between two maps nothing of the map in hand is begun.
  if (platform::Interrupted()) return EndLeavingTheMaps(run, nullptr);
  // Out of memory anywhere in the map's steps is one failure like the
  // others: the steps taken for it are undone on the way out, and it is
  // raised after the maps before it.
  try {
    return Stage(shown, filespec, run);
  } catch (const std::bad_alloc&) {
    // Nothing more is allocated for its line.
    if (!FinishFiles(run)) return false;
    platform::PrintOut("%s ", shown);
    RaiseIfFailed(Outcome(failures::kNoMemory));
    return false;
  }
}

bool FinishFiles(PassRun& run) { return CommitGroup(run, Outcome()); }

bool ProcessFile(const char* shown, const char* filespec, PassRun& run) {
  return StageFile(shown, filespec, run) && FinishFiles(run);
}
