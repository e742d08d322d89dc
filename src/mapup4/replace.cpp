#include "mapup4/replace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "error/error.h"

namespace {

using platform::FileHandle;
using platform::FileInfo;
using platform::Status;

const char* const kNameMoved = "the name no longer holds the map that was read";
const char* const kChangedSinceRead = "the map was changed after it was read";
const char* const kOutOfTurn = "a step of the replacement was taken out of its turn";

bool IsSame(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.number == b.number;
}

// Says, each on a line of its own, which attributes `shown` goes without.
void SayNotKept(const std::string& shown,
                const std::vector<platform::AttributeNotKept>& notKept) {
  bool first = true;
  for (const platform::AttributeNotKept& attribute : notKept) {
    const std::string reason = "attribute " + attribute.name + " not kept: " +
                               platform::DescribeSystemError(attribute.reason.systemCode());
    // The first leaves the map's line; the others follow it.
    if (first) SayAside(shown, reason);
    else platform::PutError(ReasonLine(shown, reason).c_str());
    first = false;
  }
}

}  // namespace

Replacement::Replacement(const platform::Folder& folder, temporary::NameSource& names,
                         const char* map, const char* backup, MapFile& old)
    : folder_(folder), names_(names), map_(map), backup_(backup), old_(old) {}

Replacement::~Replacement() {
  // Given up by the caller already, but where the steps were left for
  // running out of memory: what cannot be undone then is said at once, as
  // far as there is memory to say it.
  try {
    SayCleanUps(GiveUp());
  } catch (const std::bad_alloc&) {
  }
}

std::string Replacement::Shown(const std::string& name) const {
  return folder_.prefix() + name;
}

std::string Replacement::ShownFolder() const {
  return platform::FolderForMessage(Shown(map_).c_str());
}

Outcome Replacement::InTurn(Stage before, const Failure& failure) const {
  if (stage_ == before) return Outcome();
  return Outcome(failure, kOutOfTurn, Shown(map_).c_str());
}

Outcome Replacement::Finish(Stage reached, Outcome outcome) {
  stage_ = outcome.failed() ? Stage::kStopped : reached;
  return outcome;
}

Status Replacement::RemoveIfHolds(const std::string& name,
                                  const FileInfo& file) const {
  bool same = false;
  const Status named = folder_.NamesFile(name.c_str(), file, &same);
  if (named.kind() == Status::Kind::kMissing) return Status();
  if (!named.ok()) return named;
  // Another file under the name is not this run's to remove.
  return same ? folder_.Remove(name.c_str()) : Status();
}

Status Replacement::MapNameHolds(const FileInfo& file, bool* holds) const {
  *holds = false;
  const Status named = folder_.NamesFile(map_.c_str(), file, holds);
  return named.kind() == Status::Kind::kMissing ? Status() : named;
}

Outcome Replacement::GiveUp() {
  if (stage_ == Stage::kCommitted) return std::exchange(cleanUps_, Outcome());
  stage_ = Stage::kStopped;  // no step follows
  // The removals come first and are only told afterwards, so that even a
  // run out of memory undoes them.
  bool removed = removedUnflushed_;
  Status backupGone;
  if (backupMade_) {
    // Removing the backup loses nothing only while the map's name still
    // holds the old bytes; otherwise it may be their only copy left (a run
    // that took it for its own has replaced the map since, say), and stays.
    // A map's name that cannot be looked at keeps the backup too, which is
    // then told; one that holds nothing keeps it as the only copy.
    bool mapHoldsOld = false;
    bool mapHoldsBackup = false;
    const Status lookedForOld = MapNameHolds(old_.info(), &mapHoldsOld);
    const Status lookedForBackup =
        mapHoldsOld ? Status() : MapNameHolds(backupInfo_, &mapHoldsBackup);
    if (mapHoldsOld || mapHoldsBackup) {
      backupGone = RemoveIfHolds(backup_, backupInfo_);
      removed = removed || backupGone.ok();
    } else {
      backupGone = lookedForOld.ok() ? lookedForBackup : lookedForOld;
    }
    backupMade_ = false;
  }
  backupKept_ = false;
  Status temporaryGone;
  if (temporaryMade_) {
    temporaryGone = RemoveIfHolds(temporary_, temporaryInfo_);
    removed = removed || temporaryGone.ok();
    temporaryMade_ = false;
  }
  removedUnflushed_ = false;
  // Names that may have reached the disk must not come back after a power
  // cut. A folder that cannot be flushed alone is flushed through a file
  // still open in it.
  const Status flushed =
      removed ? folder_.Flush(old_.isOpen() ? old_.handle() : temporaryFile_) : Status();
  // Removed first: the file is held locked, as a live run's, until it goes;
  // one that could not be removed is then a dead run's, which a rerun sweeps.
  if (temporaryFile_ != platform::kNoFile) {
    platform::CloseFile(temporaryFile_);
    temporaryFile_ = platform::kNoFile;
  }
  if (!backupGone.ok()) cleanUps_.AddCleanUp(Shown(backup_), NotRemoved(backupGone));
  if (!temporaryGone.ok()) cleanUps_.AddCleanUp(Shown(temporary_), NotRemoved(temporaryGone));
  if (!flushed.ok()) cleanUps_.AddCleanUp(ShownFolder(), NotFlushed(flushed));
  return std::exchange(cleanUps_, Outcome());
}

Outcome Replacement::WriteNew(const char* bytes, std::size_t size) {
  const Outcome turn = InTurn(Stage::kMade, failures::kCannotCreate);
  if (turn.failed()) return turn;
  // The new map follows the old one: its owner, group and bits, plus write
  // permission for its owner.
  FileInfo like = old_.info();
  like.permissions |= 0200;
  const Status created = temporary::CreateBeside(
      names_, folder_, map_.c_str(), old_.isOpen() ? &like : nullptr, &temporary_, &temporaryFile_,
      &temporaryInfo_, &cleanUps_);
  if (!created.ok()) {
    return Finish(Stage::kStopped,
                  Outcome(failures::kCannotCreate, created,
                          ShownFolder().c_str()));
  }
  temporaryMade_ = true;
  if (old_.isOpen()) {
    const Outcome given = GiveAttributes(temporaryFile_, Shown(temporary_).c_str(),
                                         Shown(map_), failures::kCannotWrite);
    if (given.failed()) return Finish(Stage::kStopped, given);
  }
  // The file stays open, and so locked, until it is moved or removed.
  Status stored = platform::WriteFully(temporaryFile_, bytes, size);
  if (stored.ok()) stored = platform::FlushFile(temporaryFile_);
  if (stored.ok()) return Finish(Stage::kWritten, Outcome());
  return Finish(Stage::kStopped,
                Outcome(failures::kCannotWrite, stored, Shown(temporary_).c_str()));
}

// The name is described, not the open file: where the name still holds the
// file, that is the file's own description, and a second look at the open
// file could tell nothing more.
Outcome Replacement::CheckMap(const Failure& unreadable) const {
  FileInfo now;
  const Status named = folder_.Describe(map_.c_str(), &now);
  const bool missing = named.kind() == Status::Kind::kMissing;
  if (!named.ok() && !missing) return Outcome(unreadable, named, Shown(map_).c_str());
  // Where no map was there to keep, none may have come meanwhile.
  if (!old_.wasOpened()) {
    return missing ? Outcome()
                   : Outcome(failures::kMapChanged, kNameMoved, Shown(map_).c_str());
  }
  if (!named.ok() || !IsSame(now, old_.info())) {
    return Outcome(failures::kMapChanged, kNameMoved, Shown(map_).c_str());
  }
  if (!platform::SameFileUnchanged(old_.info(), now)) {
    return Outcome(failures::kMapChanged, kChangedSinceRead, Shown(map_).c_str());
  }
  return Outcome();
}

Outcome Replacement::KeepOld() {
  const Outcome turn = InTurn(Stage::kWritten, failures::kCannotBackUp);
  if (turn.failed()) return turn;
  if (!old_.wasOpened()) return Finish(Stage::kKept, Outcome());  // nothing to keep
  Outcome kept = CheckMap(failures::kCannotBackUp);
  if (!kept.failed()) {
    // A second name of a file with further names would change with them.
    kept = old_.info().links == 1 ? LinkBackup() : CopyBackup(false);
  }
  if (kept.failed() && kept.reason().kind() == Status::Kind::kExists) {
    kept = TakeFoundBackup(kept);
  }
  if (kept.failed()) return Finish(Stage::kStopped, kept);
  backupKept_ = true;
  // The new file must not reach the map's name on disk before the backup
  // name does, or a power failure in between would lose the old bytes.
  const Status flushed = folder_.Flush(old_.handle());
  if (flushed.ok()) return Finish(Stage::kKept, Outcome());
  return Finish(Stage::kStopped, Outcome(failures::kCannotBackUp, flushed, ShownFolder().c_str()));
}

// The backup name is taken: it is never replaced. What an interrupted run
// made of this map is the backup made, though not by this run, which leaves
// it in place whatever happens next; so is a placeholder to be filled (FAT).
// Anything else there may be the user's, or another user's, and stops the
// run.
Outcome Replacement::TakeFoundBackup(const Outcome& refused) {
  const Outcome taken(failures::kBackupExists, refused.reason(), Shown(backup_).c_str());
  FileInfo found;
  const Status described = folder_.Describe(backup_.c_str(), &found);
  if (described.kind() == Status::Kind::kMissing) return taken;
  if (!described.ok()) {
    return Outcome(failures::kCannotBackUp, described, Shown(backup_).c_str());
  }
  if (IsSame(found, old_.info())) return Outcome();
  if (IsPlaceholder(found) && !FileSystemHasLinks()) {
    const Outcome filled = CopyBackup(true);
    return filled.failed() && filled.reason().kind() == Status::Kind::kExists ? taken
                                                                              : filled;
  }
  // A copy counts only where it is as private as the map, and its owner's:
  // one that another user made, or may read or change, is not the backup.
  const FileInfo& map = old_.info();
  if (found.owner != map.owner || (found.permissions & ~map.permissions & 0777) != 0 ||
      found.size != map.size) {
    return taken;
  }
  FileHandle file = platform::kNoFile;
  FileInfo opened;
  const Status open = folder_.OpenRegular(backup_.c_str(), &file, &opened);
  if (open.kind() == Status::Kind::kMissing || open.kind() == Status::Kind::kNotRegular) {
    return taken;
  }
  if (!open.ok()) return Outcome(failures::kCannotBackUp, open, Shown(backup_).c_str());
  bool same = false;
  Outcome compared = IsSame(opened, found) ? CompareWithOld(file, &same) : Outcome();
  platform::CloseFile(file);  // only read from
  if (compared.failed()) return compared;
  return same ? Outcome() : taken;
}

// Whether the open file `found` holds exactly the old file's bytes. A read
// that fails is a failure, with its reason, not a difference.
Outcome Replacement::CompareWithOld(FileHandle found, bool* same) const {
  *same = false;
  const std::int64_t size = old_.info().size;
  char chunks[2][16384];
  for (std::int64_t done = 0; done < size;) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(
        size - done, static_cast<std::int64_t>(sizeof chunks[0])));
    Status read = platform::ReadFullyAt(old_.handle(), done, chunks[0], part);
    if (!read.ok()) return Outcome(failures::kCannotBackUp, read, Shown(map_).c_str());
    read = platform::ReadFullyAt(found, done, chunks[1], part);
    if (!read.ok()) {
      // A file cut short is another file, not a failure to read one.
      if (read.systemCode() == 0) return Outcome();
      return Outcome(failures::kCannotBackUp, read, Shown(backup_).c_str());
    }
    if (std::memcmp(chunks[0], chunks[1], part) != 0) return Outcome();
    done += static_cast<std::int64_t>(part);
  }
  *same = true;
  return Outcome();
}

// An empty regular file of the map's owner: what a run on FAT puts under the
// backup name before the copy moves over it.
bool Replacement::IsPlaceholder(const FileInfo& found) const {
  return found.size == 0 && found.owner == old_.info().owner;
}

// Whether the folder's file system makes links. Asked only of a folder
// whose backup name holds a placeholder, where a link's refusal of a taken
// name says nothing: a link of the new file under a fresh name tells, and
// goes again at once.
bool Replacement::FileSystemHasLinks() {
  const std::string probe = temporary::FreshName(names_, map_.c_str());
  const Status linked = folder_.Link(temporary_.c_str(), probe.c_str());
  if (linked.ok()) {
    const Status gone = folder_.Remove(probe.c_str());
    if (!gone.ok()) cleanUps_.AddCleanUp(Shown(probe), NotRemoved(gone));
  }
  return linked.kind() != Status::Kind::kNotSupported;
}

// The backup as a second name of the old file. Its bytes, perhaps written
// moments before the run and not yet on disk, go there first: a power cut
// must not leave the backup name on an empty file.
Outcome Replacement::LinkBackup() {
  const Status settled = platform::FlushReadFile(old_.handle());
  if (!settled.ok()) return Outcome(failures::kCannotBackUp, settled, Shown(map_).c_str());
  const Status linked = folder_.Link(map_.c_str(), backup_.c_str());
  if (linked.kind() == Status::Kind::kNotSupported) return CopyBackup(false);
  if (!linked.ok()) return Outcome(failures::kCannotBackUp, linked, Shown(backup_).c_str());
  // The name is linked, not the open file: what it holds is this run's to
  // remove again, and it must be the map that was read.
  backupMade_ = true;
  backupInfo_ = old_.info();  // what the map's name held a moment ago
  const Status named = folder_.Describe(backup_.c_str(), &backupInfo_);
  if (!named.ok()) return Outcome(failures::kCannotBackUp, named, Shown(backup_).c_str());
  if (!IsSame(backupInfo_, old_.info())) {
    return Outcome(failures::kMapChanged, kNameMoved, Shown(map_).c_str());
  }
  // The link changed the file's change time, and nothing else may have. The
  // backup name holds the file, so what it said is the file's description.
  const FileInfo& before = old_.info();
  if (backupInfo_.size != before.size ||
      backupInfo_.modified.seconds != before.modified.seconds ||
      backupInfo_.modified.nanoseconds != before.modified.nanoseconds) {
    return Outcome(failures::kMapChanged, kChangedSinceRead, Shown(map_).c_str());
  }
  old_.Redescribe(backupInfo_);
  return Outcome();
}

// The backup as a copy of the open file, moved to the backup name complete,
// and only if that name is free (or, with `overPlaceholder`, over the
// placeholder found there). The copy stays open, and so locked as a live
// run's file, until it has been moved or removed.
Outcome Replacement::CopyBackup(bool overPlaceholder) {
  std::string copy;
  FileHandle file = platform::kNoFile;
  FileInfo copied;
  const Status created =
      temporary::CreateBeside(names_, folder_, map_.c_str(), &old_.info(), &copy, &file,
                              &copied, &cleanUps_);
  if (!created.ok()) {
    // Fresh names that keep being taken say nothing about the backup name.
    return Outcome(failures::kCannotBackUp,
                   Status(Status::Kind::kFailed, created.systemCode()),
                   ShownFolder().c_str());
  }
  Outcome outcome;
  try {
    outcome = MoveCopyToBackup(copy, file, overPlaceholder);
  } catch (const std::bad_alloc&) {
    // The copy goes like after any failure of its steps.
    outcome = Outcome(failures::kNoMemory);
  }
  if (outcome.failed()) {
    const Status gone = folder_.Remove(copy.c_str());
    if (!gone.ok() && gone.kind() != Status::Kind::kMissing) {
      cleanUps_.AddCleanUp(Shown(copy), NotRemoved(gone));
    }
    removedUnflushed_ = true;
  } else {
    backupInfo_ = copied;
  }
  // Forced to disk before it was moved, or removed: closing it loses nothing.
  platform::CloseFile(file);
  return outcome;
}

// Fills the copy `copy`, open as `file`, and gives it the backup name.
Outcome Replacement::MoveCopyToBackup(const std::string& copy, FileHandle file,
                                      bool overPlaceholder) {
  Outcome outcome = CopyOldInto(file, Shown(copy).c_str());
  if (!outcome.failed() && overPlaceholder) {
    outcome = MoveOverPlaceholder(copy.c_str());
  } else if (!outcome.failed()) {
    const Status moved = folder_.RenameNoReplace(copy.c_str(), backup_.c_str());
    if (moved.ok()) {
      backupMade_ = true;
    } else if (moved.kind() == Status::Kind::kNotSupported) {
      outcome = MoveOverPlaceholder(copy.c_str());
    } else {
      // The copy itself cannot be missing unless something else took it.
      outcome = Outcome(failures::kCannotBackUp,
                        moved.kind() == Status::Kind::kMissing
                            ? Status(Status::Kind::kFailed, moved.systemCode())
                            : moved,
                        Shown(backup_).c_str());
    }
  }
  return outcome;
}

// Without a move that refuses an existing name (FAT): the backup name is
// taken, only if free, by an empty placeholder, which the complete copy then
// replaces in one step, so that the name never holds part of a copy. A run
// killed in between leaves the placeholder, which carries no data: a rerun
// that finds it under the backup name fills it the same way. A placeholder
// this run made is its own, and goes again on any failure.
Outcome Replacement::MoveOverPlaceholder(const char* copy) {
  FileHandle placeholder = platform::kNoFile;
  const Status created = folder_.CreateFile(backup_.c_str(), nullptr, &placeholder);
  if (created.ok()) {
    const Status described = platform::DescribeFile(placeholder, &backupInfo_);
    platform::CloseFile(placeholder);  // empty: closing loses nothing
    if (!described.ok()) {
      // Just made, and empty: it goes by its name.
      const Status gone = folder_.Remove(backup_.c_str());
      if (!gone.ok() && gone.kind() != Status::Kind::kMissing) {
        cleanUps_.AddCleanUp(Shown(backup_), NotRemoved(gone));
      }
      removedUnflushed_ = true;
      return Outcome(failures::kCannotBackUp, described, Shown(backup_).c_str());
    }
    backupMade_ = true;
  } else {
    FileInfo found;
    if (created.kind() != Status::Kind::kExists ||
        !folder_.Describe(backup_.c_str(), &found).ok() || !IsPlaceholder(found)) {
      return Outcome(failures::kCannotBackUp, created, Shown(backup_).c_str());
    }
  }
  const Status moved = folder_.Replace(copy, backup_.c_str());
  if (!moved.ok()) return Outcome(failures::kCannotBackUp, moved, Shown(backup_).c_str());
  backupMade_ = true;
  return Outcome();
}

// Copies the whole open old file into `copy` (named `name` in messages),
// holes kept, with the old file's attributes and times, forced to disk; the
// caller closes it.
Outcome Replacement::CopyOldInto(FileHandle copy, const char* name) {
  bool readFailed = false;
  const Status copied =
      platform::CopyFileData(old_.handle(), copy, old_.info().size, &readFailed);
  if (!copied.ok()) {
    return Outcome(failures::kCannotBackUp, copied, readFailed ? Shown(map_).c_str() : name);
  }
  const Outcome given = GiveAttributes(copy, name, Shown(backup_), failures::kCannotBackUp);
  if (given.failed()) return given;
  Status finished = platform::SetFileTimes(copy, old_.info());
  if (finished.ok()) finished = platform::FlushFile(copy);
  if (finished.ok()) return Outcome();
  return Outcome(failures::kCannotBackUp, finished, name);
}

// Gives `file` (named `name` in messages) the old file's extended
// attributes, its ACL among them. One that it cannot take is named on
// standard error for `keeper`, the name that goes without it, and the run
// goes on; any other failure fails the step.
Outcome Replacement::GiveAttributes(FileHandle file, const char* name,
                                    const std::string& keeper,
                                    const Failure& failure) const {
  std::vector<platform::AttributeNotKept> notKept;
  bool readFailed = false;
  const Status copied =
      platform::CopyExtendedAttributes(old_.handle(), file, &notKept, &readFailed);
  if (!copied.ok()) {
    return Outcome(failure, copied, readFailed ? Shown(map_).c_str() : name);
  }
  SayNotKept(keeper, notKept);
  return Outcome();
}

Outcome Replacement::Commit() {
  const Outcome turn = InTurn(Stage::kKept, failures::kCannotWrite);
  if (turn.failed()) return turn;
  const Outcome unchanged = CheckMap(failures::kCannotWrite);
  if (unchanged.failed()) return Finish(Stage::kStopped, unchanged);
  Outcome moved = MoveNewIntoPlace();
  if (stage_ != Stage::kCommitted) return Finish(Stage::kStopped, moved);
  if (moved.failed()) return moved;
  // Both files are complete by now; a lost flush is reported all the same.
  Status flushed = folder_.Flush(temporaryFile_);
  const bool folderFlushed = flushed.ok();
  // A file system that failed after the move (shut down, its device gone)
  // may still say the folder's flush went well; the new file's flush does
  // not, and costs nothing more when it did.
  if (flushed.ok()) flushed = platform::FlushFile(temporaryFile_);
  // Forced to disk before the move: closing it loses nothing, and lets its
  // lock go.
  platform::CloseFile(temporaryFile_);
  temporaryFile_ = platform::kNoFile;
  if (flushed.ok()) return Outcome();
  return Outcome(failures::kCannotWrite, flushed,
                 folderFlushed ? Shown(map_).c_str() : ShownFolder().c_str());
}

// The final move. It marks the replacement committed the moment the new
// file has the map's name; a failure after that leaves it there.
Outcome Replacement::MoveNewIntoPlace() {
  const char* const temporary = temporary_.c_str();
  const char* const map = map_.c_str();
  if (!old_.wasOpened()) {
    // The map's name held nothing, and nothing may be moved over a file
    // that came meanwhile.
    Status moved = folder_.RenameNoReplace(temporary, map);
    if (moved.kind() == Status::Kind::kNotSupported) moved = folder_.Replace(temporary, map);
    if (moved.kind() == Status::Kind::kExists) {
      return Outcome(failures::kMapChanged, kNameMoved, Shown(map_).c_str());
    }
    if (!moved.ok()) return Outcome(failures::kCannotWrite, moved, Shown(map_).c_str());
    stage_ = Stage::kCommitted;
    temporaryMade_ = false;
    return Outcome();
  }
  const Status swapped = platform::kOpenFilesBlockMoves
                             ? Status(Status::Kind::kNotSupported, 0)
                             : folder_.Exchange(temporary, map);
  if (swapped.kind() == Status::Kind::kNotSupported) {
    if (platform::kOpenFilesBlockMoves) old_.Close();
    const Status moved = folder_.Replace(temporary, map, backupKept_ ? backup_.c_str() : nullptr);
    if (!moved.ok()) return Outcome(failures::kCannotWrite, moved, Shown(map_).c_str());
    stage_ = Stage::kCommitted;
    temporaryMade_ = false;
    return Outcome();
  }
  if (!swapped.ok()) return Outcome(failures::kCannotWrite, swapped, Shown(map_).c_str());
  // What the map's name gave up must be the map that was read; a file saved
  // under the name in the last instant goes back where its program put it.
  bool same = false;
  const Status named = folder_.NamesFile(temporary, old_.info(), &same);
  if (!named.ok() || !same) {
    const Status back = folder_.Exchange(temporary, map);
    if (!back.ok()) {
      // The new map stays in place, and the file that was saved keeps the
      // temporary name, which is never removed now: the user is told where.
      stage_ = Stage::kCommitted;
      temporaryMade_ = false;
      cleanUps_.AddCleanUp(Shown(temporary_), NotRemoved(back));
      return Outcome(failures::kMapChanged, back, Shown(map_).c_str());
    }
    if (!named.ok()) return Outcome(failures::kCannotWrite, named, Shown(temporary_).c_str());
    return Outcome(failures::kMapChanged, kNameMoved, Shown(map_).c_str());
  }
  stage_ = Stage::kCommitted;
  temporaryMade_ = false;
  // The old file's extra name goes; its bytes stay under the backup name.
  const Status gone = folder_.Remove(temporary);
  if (!gone.ok()) return Outcome(failures::kCannotWrite, gone, Shown(temporary_).c_str());
  return Outcome();
}
