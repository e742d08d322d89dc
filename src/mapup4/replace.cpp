#include "mapup4/replace.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using platform::FileHandle;
using platform::Status;

// For a call that is made whatever came before it (a close): its result
// counts only where everything before it went well.
void KeepFirstFailure(Status* first, const Status& next) {
  if (first->ok()) *first = next;
}

// The folder that holds `path`, for a report about a file that could not be
// made there: "." for a name without one.
std::string FolderOf(const char* path) {
  platform::PathParts parts;
  platform::SplitPath(path, &parts);
  std::string folder = std::string(parts.drive) + parts.dir;
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
    folder.pop_back();
  }
  return folder.empty() ? "." : folder;
}

const char* const kNameMoved = "the name no longer holds the map that was read";

}  // namespace

Status MapFile::Open(const char* path) {
  Close();
  return platform::OpenRegularFile(path, &handle_, &info_);
}

void MapFile::Close() {
  if (handle_ == platform::kNoFile) return;
  platform::CloseFile(handle_);  // only read from: closing cannot lose anything
  handle_ = platform::kNoFile;
}

Replacement::Replacement(const char* map, const char* backup, MapFile& old,
                         platform::FolderFlusher& folders)
    : map_(map), backup_(backup), old_(old), folders_(folders) {}

Replacement::~Replacement() {
  const char* left = nullptr;
  GiveUp(&left);  // after a failure that has been reported already
}

Status Replacement::GiveUp(const char** left) {
  Status undone;
  if (committed_) return undone;
  bool removed = removedUnflushed_;
  if (backupMade_) {
    undone = platform::RemoveFile(backup_);
    if (!undone.ok()) *left = backup_;
    removed = removed || undone.ok();
    backupMade_ = false;
  }
  if (temporaryMade_) {
    const Status gone = platform::RemoveFile(temporary_);
    if (undone.ok() && !gone.ok()) {
      undone = gone;
      *left = temporary_;
    }
    removed = removed || gone.ok();
    temporaryMade_ = false;
  }
  removedUnflushed_ = false;
  // Names that may have reached the disk must not come back after a power
  // cut; the failure being reported is the one that counts.
  if (removed) folders_.FlushFolderOf(map_);
  return undone;
}

Outcome Replacement::WriteNew(const char* bytes, std::size_t size) {
  // The new map follows the old one: its owner, group and bits, plus write
  // permission for its owner.
  platform::FileInfo like = old_.info();
  like.permissions |= 0200;
  FileHandle file = platform::kNoFile;
  const Status created = platform::CreateFileBeside(
      map_, temporary_, &file, old_.isOpen() ? &like : nullptr);
  if (!created.ok()) {
    return Outcome(failures::kCannotCreate, created, FolderOf(map_).c_str());
  }
  temporaryMade_ = true;

  Status stored = platform::WriteFully(file, bytes, size);
  if (stored.ok()) stored = platform::FlushFile(file);
  KeepFirstFailure(&stored, platform::CloseFile(file));
  if (stored.ok()) return Outcome();
  return Outcome(failures::kCannotWrite, stored, temporary_);
}

Outcome Replacement::CheckMapName(const Failure& unreadable) const {
  bool same = false;
  const Status named = platform::NamesFile(map_, old_.info(), &same);
  const bool missing = named.kind() == Status::Kind::kMissing;
  if (!named.ok() && !missing) return Outcome(unreadable, named, map_);
  // Where no map was there to keep, none may have come meanwhile.
  const bool unchanged = old_.isOpen() ? named.ok() && same : missing;
  if (unchanged) return Outcome();
  return Outcome(failures::kMapChanged, kNameMoved, map_);
}

Outcome Replacement::KeepOld() {
  if (!old_.isOpen()) return Outcome();  // the map's name held no file
  Outcome kept = CheckMapName(failures::kCannotBackUp);
  if (!kept.failed()) {
    // A second name of a file with further names would change with them.
    kept = old_.info().links == 1 ? LinkBackup() : CopyBackup();
  }
  if (kept.failed() && kept.reason().kind() == Status::Kind::kExists) {
    // The backup name is taken: it is never replaced.
    return Outcome(failures::kBackupExists, kept.reason(), backup_);
  }
  if (kept.failed()) return kept;
  // The new file must not reach the map's name on disk before the backup
  // name does, or a power failure in between would lose the old bytes.
  const Status flushed = folders_.FlushFolderOf(backup_);
  if (flushed.ok()) return Outcome();
  return Outcome(failures::kCannotBackUp, flushed, backup_);
}

// The backup as a second name of the old file. Its bytes, perhaps written
// moments before the run and not yet on disk, go there first: a power cut
// must not leave the backup name on an empty file.
Outcome Replacement::LinkBackup() {
  const Status settled = platform::FlushReadFile(old_.handle());
  if (!settled.ok()) return Outcome(failures::kCannotBackUp, settled, map_);
  const Status linked = platform::HardLink(map_, backup_);
  if (linked.kind() == Status::Kind::kNotSupported) return CopyBackup();
  if (!linked.ok()) return Outcome(failures::kCannotBackUp, linked, backup_);
  backupMade_ = true;
  // The name is linked, not the open file: it must have held that file.
  bool same = false;
  const Status named = platform::NamesFile(backup_, old_.info(), &same);
  if (!named.ok()) return Outcome(failures::kCannotBackUp, named, backup_);
  if (!same) return Outcome(failures::kMapChanged, kNameMoved, map_);
  return Outcome();
}

// The backup as a copy of the open file, moved to the backup name complete,
// and only if that name is free.
Outcome Replacement::CopyBackup() {
  char copy[platform::kMaxPath];
  FileHandle file = platform::kNoFile;
  const Status created =
      platform::CreateFileBeside(map_, copy, &file, &old_.info());
  if (!created.ok()) {
    // Fresh names that keep being taken say nothing about the backup name.
    return Outcome(failures::kCannotBackUp,
                   Status(Status::Kind::kFailed, created.systemCode()),
                   FolderOf(map_).c_str());
  }
  Outcome copied = CopyOldInto(file, copy);
  Status moved;
  if (!copied.failed()) {
    moved = platform::RenameNoReplace(copy, backup_);
    if (moved.ok()) {
      backupMade_ = true;
      return Outcome();
    }
  }
  platform::RemoveFile(copy);
  removedUnflushed_ = true;
  if (copied.failed()) return copied;
  if (moved.kind() == Status::Kind::kNotSupported) return CopyIntoBackupName();
  // The copy itself cannot be missing unless something else took it.
  return Outcome(failures::kCannotBackUp,
                 moved.kind() == Status::Kind::kMissing
                     ? Status(Status::Kind::kFailed, moved.systemCode())
                     : moved,
                 backup_);
}

// Without links and without a move that refuses an existing name (FAT): the
// backup name is created, only if free, and the copy is written into it.
// The name is the run's own from then on, and goes again on any failure.
Outcome Replacement::CopyIntoBackupName() {
  FileHandle file = platform::kNoFile;
  const Status created =
      platform::CreateFileNamed(backup_, &file, &old_.info());
  if (!created.ok()) return Outcome(failures::kCannotBackUp, created, backup_);
  backupMade_ = true;
  return CopyOldInto(file, backup_);
}

// Copies the whole open old file into `copy` (named `name`), with the old
// file's times, forced to disk, and closes it.
Outcome Replacement::CopyOldInto(FileHandle copy, const char* name) {
  std::int64_t done = 0;
  const std::int64_t size = old_.info().size;
  char chunk[16384];
  Outcome outcome;
  while (!outcome.failed() && done < size) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(
        size - done, static_cast<std::int64_t>(sizeof chunk)));
    const Status read =
        platform::ReadFullyAt(old_.handle(), done, chunk, part);
    if (!read.ok()) {
      outcome = Outcome(failures::kCannotBackUp, read, map_);
      break;
    }
    const Status written = platform::WriteFully(copy, chunk, part);
    if (!written.ok()) outcome = Outcome(failures::kCannotBackUp, written, name);
    done += static_cast<std::int64_t>(part);
  }
  Status finished;
  if (!outcome.failed()) finished = platform::SetFileTimes(copy, old_.info());
  if (!outcome.failed() && finished.ok()) finished = platform::FlushFile(copy);
  KeepFirstFailure(&finished, platform::CloseFile(copy));
  if (!outcome.failed() && !finished.ok()) {
    outcome = Outcome(failures::kCannotBackUp, finished, name);
  }
  return outcome;
}

Outcome Replacement::Commit() {
  const Outcome unchanged = CheckMapName(failures::kCannotWrite);
  if (unchanged.failed()) return unchanged;
  // Windows moves no name over a file that is held open.
  old_.Close();
  const Status moved =
      platform::ReplaceFile(temporary_, map_, backupMade_ ? backup_ : nullptr);
  if (!moved.ok()) return Outcome(failures::kCannotWrite, moved, map_);
  temporaryMade_ = false;
  committed_ = true;
  // Both files are complete by now; a lost flush is reported all the same.
  const Status flushed = folders_.FlushFolderOf(map_);
  if (flushed.ok()) return Outcome();
  return Outcome(failures::kCannotWrite, flushed, map_);
}
