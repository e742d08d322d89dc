// The roads by which a replacement gives the backup name the old bytes: a
// second name of the old file, a copy moved to the name, a copy moved over
// a placeholder (FAT), or a backup found in place that is provably this
// map's (replacement.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "replace/kept_from_old.h"
#include "replace/replacement.h"
#include "replace/run_lock.h"

namespace {

using platform::FileHandle;
using platform::FileInfo;
using platform::Status;

const char* const kForeignCopy =
    "holds the map's bytes but is not its backup: another owner, or wider permissions";

}  // namespace

// The backup name is taken: it is never replaced. What an interrupted run
// made of this map is the backup made, though not by this run, which leaves
// it in place whatever happens next; so is a placeholder to be filled (FAT).
// Anything else there may be the user's, or another user's, and stops the
// run.
Outcome Replacement::TakeFoundBackup(const Outcome& refused) {
  const Outcome taken = FailureOn(failures::kBackupExists, refused.reason(), backup_);
  FileInfo found;
  const Status described = folder_.Describe(backup_.c_str(), &found, platform::FileRole::kBackup);
  if (described.kind() == Status::Kind::kMissing) return taken;
  if (!described.ok()) {
    return FailureOn(failures::kCannotBackUp, described, backup_);
  }
  if (platform::SameFile(found, old_.info())) return Outcome();
  if (IsPlaceholder(found) && !FileSystemHasLinks()) {
    const Outcome filled = CopyBackup(true);
    return filled.failed() && filled.reason().kind() == Status::Kind::kExists ? taken
                                                                              : filled;
  }
  // A copy counts only where it is as private as the map, and its owner's:
  // one that another user made, or may read or change, is not the backup.
  const FileInfo& map = old_.info();
  if (found.size != map.size) return taken;
  const bool foreign =
      found.owner != map.owner || (found.permissions & ~map.permissions & 0777) != 0;
  FileHandle file = platform::kNoFile;
  FileInfo opened;
  const Status open = run_lock::OpenRegular(folder_, backup_.c_str(), &file, &opened,
                                            platform::FileRole::kBackup);
  if (open.kind() == Status::Kind::kMissing || open.kind() == Status::Kind::kNotRegular) {
    return taken;
  }
  if (!open.ok()) return FailureOn(failures::kCannotBackUp, open, backup_);
  const Comparison compared = platform::SameFile(opened, found) ? CompareWithOld(file) : Comparison();
  platform::CloseFile(file);  // only read from
  if (compared.failure.failed()) return compared.failure;
  if (compared.same && foreign) {
    return FailureOn(failures::kBackupExists, kForeignCopy, backup_);
  }
  return compared.same ? Outcome() : taken;
}

// Whether the open file `found` holds exactly the old file's bytes. A read
// that fails is a failure, with its reason, not a difference.
Replacement::Comparison Replacement::CompareWithOld(FileHandle found) const {
  const std::int64_t size = old_.info().size;
  char chunks[2][16384];
  for (std::int64_t done = 0; done < size;) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(
        size - done, static_cast<std::int64_t>(sizeof chunks[0])));
    Status read = platform::ReadFullyAt(old_.handle(), done, chunks[0], part);
    if (!read.ok()) return {FailureOn(failures::kCannotBackUp, read, map_)};
    read = platform::ReadFullyAt(found, done, chunks[1], part);
    if (!read.ok()) {
      // A file cut short is another file, not a failure to read one.
      if (read.systemCode() == 0) return {};
      return {FailureOn(failures::kCannotBackUp, read, backup_)};
    }
    if (std::memcmp(chunks[0], chunks[1], part) != 0) return {};
    done += static_cast<std::int64_t>(part);
  }
  return {Outcome(), true};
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
  const Status linked =
      folder_.Link(temporary_.c_str(), probe.c_str(), platform::FileRole::kNewFile);
  if (linked.ok()) {
    const Status gone = folder_.Remove(probe.c_str(), platform::FileRole::kNewFile);
    if (!gone.ok()) cleanUps_.AddCleanUp(Shown(probe), NotRemoved(gone));
  }
  return linked.kind() != Status::Kind::kNotSupported;
}

// The backup as a second name of the old file. Its bytes, perhaps written
// moments before the run and not yet on disk, go there first: a power cut
// must not leave the backup name on an empty file.
Outcome Replacement::LinkBackup() {
  const Status linked = folder_.Link(map_.c_str(), backup_.c_str(), platform::FileRole::kBackup);
  if (linked.kind() == Status::Kind::kNotSupported) {
    linksRefused_ = true;
    return CopyBackup(false);
  }
  // Moved away in the last instant: the name holds nothing to link.
  if (linked.kind() == Status::Kind::kMissing) {
    return FailureOn(failures::kMapChanged, kNameMoved, map_);
  }
  if (!linked.ok()) return FailureOn(failures::kCannotBackUp, linked, backup_);
  // The name is linked, not the open file: what it holds is this run's to
  // remove again, and it must be the map that was read.
  FileInfo backupInfo = old_.info();  // what the map's name held a moment ago
  Leave(Undo::Kind::kRemoveBackup, &backup_, platform::FileRole::kBackup, backupInfo);
  const Status named = folder_.Describe(backup_.c_str(), &backupInfo, platform::FileRole::kBackup);
  undo_.back().file = backupInfo;
  if (!named.ok()) return FailureOn(failures::kCannotBackUp, named, backup_);
  if (!platform::SameFile(backupInfo, old_.info())) {
    return FailureOn(failures::kMapChanged, kNameMoved, map_);
  }
  // The link changed the file's change time, and nothing else may have. The
  // backup name holds the file, so what it said is the file's description.
  const FileInfo& before = old_.info();
  if (backupInfo.size != before.size ||
      backupInfo.modified.seconds != before.modified.seconds ||
      backupInfo.modified.nanoseconds != before.modified.nanoseconds) {
    return FailureOn(failures::kMapChanged, kChangedSinceRead, map_);
  }
  old_.Redescribe(backupInfo);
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
                              &copied, &cleanUps_, platform::FileRole::kCopy);
  if (!created.ok()) {
    // Fresh names that keep being taken say nothing about the backup name.
    return FolderFailure(failures::kCannotBackUp,
                         Status(Status::Kind::kFailed, created.systemCode()));
  }
  Outcome outcome;
  try {
    outcome = MoveCopyToBackup(copy, file, overPlaceholder);
  } catch (const std::bad_alloc&) {
    // The copy goes like after any failure of its steps.
    outcome = Outcome(failures::kNoMemory);
  }
  if (outcome.failed()) {
    const Status gone = folder_.Remove(copy.c_str(), platform::FileRole::kCopy);
    if (!gone.ok() && gone.kind() != Status::Kind::kMissing) {
      cleanUps_.AddCleanUp(Shown(copy), NotRemoved(gone));
    }
    Leave(Undo::Kind::kFlush, nullptr, platform::FileRole::kOther, copied);
  } else {
    Leave(Undo::Kind::kRemoveBackup, &backup_, platform::FileRole::kBackup, copied);
  }
  // Forced to disk before it was moved, or removed: closing it loses nothing.
  platform::CloseFile(file);
  return outcome;
}

// Fills the copy `copy`, open as `file`, and gives it the backup name.
Outcome Replacement::MoveCopyToBackup(const std::string& copy, FileHandle file,
                                      bool overPlaceholder) {
  const Outcome filled = CopyOldInto(file, copy, true);
  if (filled.failed()) return filled;
  return overPlaceholder ? MoveOverPlaceholder(copy.c_str()) : GiveCopyTheBackupName(copy);
}

// Moves the complete copy `copy` to the backup name, only if that name is
// free; where the file system has no such move, over a placeholder.
Outcome Replacement::GiveCopyTheBackupName(const std::string& copy) {
  const Status moved =
      folder_.RenameNoReplace(copy.c_str(), backup_.c_str(), platform::FileRole::kCopy,
                              platform::FileRole::kBackup);
  if (moved.ok()) return Outcome();
  if (moved.kind() == Status::Kind::kNotSupported) return MoveOverPlaceholder(copy.c_str());
  // The copy itself cannot be missing unless something else took it.
  return FailureOn(failures::kCannotBackUp,
                   moved.kind() == Status::Kind::kMissing
                       ? Status(Status::Kind::kFailed, moved.systemCode())
                       : moved,
                   backup_);
}

// Without a move that refuses an existing name (FAT): the backup name is
// taken, only if free, by an empty placeholder, which the complete copy then
// replaces in one step, so that the name never holds part of a copy. A run
// killed in between leaves the placeholder, which carries no data: a rerun
// that finds it under the backup name fills it the same way. A placeholder
// this run made is its own, and goes again on any failure.
Outcome Replacement::MoveOverPlaceholder(const char* copy) {
  FileHandle placeholder = platform::kNoFile;
  const Status created =
      folder_.CreateFile(backup_.c_str(), platform::NewFileAccess::kPlain, &placeholder, nullptr,
                         platform::FileRole::kBackup);
  if (created.ok()) {
    FileInfo made;
    const Status described = platform::DescribeFile(placeholder, &made);
    platform::CloseFile(placeholder);  // empty: closing loses nothing
    if (!described.ok()) {
      // Just made, and empty: it goes by its name.
      const Status gone = folder_.Remove(backup_.c_str(), platform::FileRole::kBackup);
      if (!gone.ok() && gone.kind() != Status::Kind::kMissing) {
        cleanUps_.AddCleanUp(Shown(backup_), NotRemoved(gone));
      }
      Leave(Undo::Kind::kFlush, nullptr, platform::FileRole::kOther, made);
      return FailureOn(failures::kCannotBackUp, described, backup_);
    }
    // The placeholder is this run's until the copy is over it.
    Leave(Undo::Kind::kRemoveBackup, &backup_, platform::FileRole::kBackup, made);
  } else {
    FileInfo found;
    if (created.kind() != Status::Kind::kExists ||
        !folder_.Describe(backup_.c_str(), &found, platform::FileRole::kBackup).ok() ||
        !IsPlaceholder(found)) {
      return FailureOn(failures::kCannotBackUp, created, backup_);
    }
  }
  const Status moved = run_lock::MoveOver(folder_, copy, backup_.c_str(), nullptr, nullptr,
                                          platform::FileRole::kCopy, platform::FileRole::kBackup);
  if (!moved.ok()) return FailureOn(failures::kCannotBackUp, moved, backup_);
  return Outcome();
}

// Copies the whole open old file into `copy` (named `name` in messages),
// holes kept, with the old file's attributes and times, forced to disk; the
// caller closes it.
Outcome Replacement::CopyOldInto(FileHandle copy, const std::string& name, bool flush) {
  const platform::CopyStatus copied = platform::CopyFileData(old_.handle(), copy, old_.info().size);
  if (!copied.ok()) return FailureOfCopy(failures::kCannotBackUp, copied, name);
  const Outcome given = GiveAttributes(copy, name, backup_, failures::kCannotBackUp);
  if (given.failed()) return given;
  Status finished = kept_from_old::AsFarAsGiven(platform::SetFileTimes(copy, old_.info()));
  if (finished.ok() && flush) finished = platform::FlushFile(copy);
  if (finished.ok()) return Outcome();
  return FailureOn(failures::kCannotBackUp, finished, name);
}

// The copy road of a group: the copy is made and filled with the new file,
// flushed with the group's files, and moved to the backup name here.
Outcome Replacement::PrepareCopy() {
  FileInfo copied;
  const Status created =
      temporary::CreateBeside(names_, folder_, map_.c_str(), &old_.info(), &copy_,
                              copyFile_.receive(), &copied, &cleanUps_,
                              platform::FileRole::kCopy);
  if (!created.ok()) {
    copy_.clear();
    // Fresh names that keep being taken say nothing about the backup name.
    return FolderFailure(failures::kCannotBackUp,
                         Status(Status::Kind::kFailed, created.systemCode()));
  }
  Leave(Undo::Kind::kRemove, &copy_, platform::FileRole::kCopy, copied);
  return CopyOldInto(copyFile_.handle(), copy_, false);
}

Outcome Replacement::MovePreparedCopy() {
  const Outcome outcome = GiveCopyTheBackupName(copy_);
  if (outcome.failed()) return outcome;
  // The copy is the backup now: what undoes it is what undoes a backup.
  for (Undo& undo : undo_) {
    if (undo.name == &copy_) {
      undo.kind = Undo::Kind::kRemoveBackup;
      undo.name = &backup_;
      undo.role = platform::FileRole::kBackup;
    }
  }
  // Forced to disk before it was moved: closing it loses nothing.
  copyFile_.Close();
  return outcome;
}

void Replacement::DropPreparedCopy() {
  for (Undo& undo : undo_) {
    if (undo.name != &copy_) continue;
    const Status gone = RemoveIfHolds(copy_, undo.file, platform::FileRole::kCopy);
    if (!gone.ok()) cleanUps_.AddCleanUp(Shown(copy_), NotRemoved(gone));
    undo.kind = Undo::Kind::kFlush;  // removed: only the folder's flush is left
  }
  copyFile_.Close();
}
