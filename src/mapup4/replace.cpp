#include "mapup4/replace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "mapup4/layout.h"

namespace {

using platform::FileHandle;
using platform::Status;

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
  backupKept_ = false;
  if (temporaryMade_) {
    const Status gone = platform::RemoveFile(temporary_);
    if (undone.ok() && !gone.ok()) {
      undone = gone;
      *left = temporary_;
    }
    removed = removed || gone.ok();
    temporaryMade_ = false;
  }
  // Removed first: the file is held locked, as a live run's, until it goes;
  // one that could not be removed is then a dead run's, which a rerun sweeps.
  if (temporaryFile_ != platform::kNoFile) {
    platform::CloseFile(temporaryFile_);
    temporaryFile_ = platform::kNoFile;
  }
  removedUnflushed_ = false;
  // Names that may have reached the disk must not come back after a power
  // cut; the failure being reported is the one that counts.
  if (removed) folders_.FlushFolderOf(map_);
  return undone;
}

void Replacement::RemoveLeftovers() {
  // Both kinds of file a replacement writes beside the map begin with the
  // map signature: the new image, and a copy of the old bytes.
  if (platform::RemoveLeftoversBeside(map_, kMapSignature,
                                      sizeof kMapSignature) > 0) {
    // Best effort: a removal lost to a power failure is swept again.
    folders_.FlushFolderOf(map_);
  }
}

Outcome Replacement::WriteNew(const char* bytes, std::size_t size) {
  RemoveLeftovers();
  // The new map follows the old one: its owner, group and bits, plus write
  // permission for its owner.
  platform::FileInfo like = old_.info();
  like.permissions |= 0200;
  const Status created = platform::CreateFileBeside(
      map_, temporary_, &temporaryFile_, old_.isOpen() ? &like : nullptr);
  if (!created.ok()) {
    return Outcome(failures::kCannotCreate, created, platform::FolderForMessage(map_).c_str());
  }
  temporaryMade_ = true;

  // The file stays open, and so locked, until it is moved or removed.
  Status stored = platform::WriteFully(temporaryFile_, bytes, size);
  if (stored.ok()) stored = platform::FlushFile(temporaryFile_);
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
    // The backup name is taken: it is never replaced. Kept by an
    // interrupted run, it is the backup made, though not by this run, which
    // leaves it in place whatever happens next.
    if (!IsBackupAlready()) {
      return Outcome(failures::kBackupExists, kept.reason(), backup_);
    }
    kept = Outcome();
  }
  if (kept.failed()) return kept;
  backupKept_ = true;
  // The new file must not reach the map's name on disk before the backup
  // name does, or a power failure in between would lose the old bytes.
  const Status flushed = folders_.FlushFolderOf(backup_);
  if (flushed.ok()) return Outcome();
  return Outcome(failures::kCannotBackUp, flushed, backup_);
}

// Whether the file under the backup name is provably the backup that an
// earlier run of the tool made of this map and could not finish with: the
// open map's own file under a second name, or a complete copy of exactly
// its bytes (the map is still the one that run read, or the pass would
// have skipped it). Anything else under that name, or a file that cannot be
// read to the end, may be the user's, and is not.
bool Replacement::IsBackupAlready() const {
  bool same = false;
  if (platform::NamesFile(backup_, old_.info(), &same).ok() && same) {
    return true;
  }
  MapFile backup;
  const std::int64_t size = old_.info().size;
  if (!backup.Open(backup_).ok() || backup.info().size != size) return false;
  char chunks[2][16384];
  for (std::int64_t done = 0; done < size;) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(
        size - done, static_cast<std::int64_t>(sizeof chunks[0])));
    if (!platform::ReadFullyAt(old_.handle(), done, chunks[0], part).ok() ||
        !platform::ReadFullyAt(backup.handle(), done, chunks[1], part).ok() ||
        std::memcmp(chunks[0], chunks[1], part) != 0) {
      return false;
    }
    done += static_cast<std::int64_t>(part);
  }
  return true;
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
// and only if that name is free. The copy stays open, and so locked as a
// live run's file, until it has been moved or removed.
Outcome Replacement::CopyBackup() {
  char copy[platform::kMaxPath];
  FileHandle file = platform::kNoFile;
  const Status created =
      platform::CreateFileBeside(map_, copy, &file, &old_.info());
  if (!created.ok()) {
    // Fresh names that keep being taken say nothing about the backup name.
    return Outcome(failures::kCannotBackUp,
                   Status(Status::Kind::kFailed, created.systemCode()),
                   platform::FolderForMessage(map_).c_str());
  }
  Outcome copied = CopyOldInto(file, copy);
  if (!copied.failed()) {
    const Status moved = platform::RenameNoReplace(copy, backup_);
    if (moved.ok()) {
      backupMade_ = true;
    } else if (moved.kind() == Status::Kind::kNotSupported) {
      copied = MoveOverPlaceholder(copy);
    } else {
      // The copy itself cannot be missing unless something else took it.
      copied = Outcome(failures::kCannotBackUp,
                       moved.kind() == Status::Kind::kMissing
                           ? Status(Status::Kind::kFailed, moved.systemCode())
                           : moved,
                       backup_);
    }
  }
  if (copied.failed()) {
    platform::RemoveFile(copy);
    removedUnflushed_ = true;
  }
  // Forced to disk before it was moved, or removed: closing it loses nothing.
  platform::CloseFile(file);
  return copied;
}

// Without a move that refuses an existing name (FAT): the backup name is
// taken, only if free, by an empty placeholder, which the complete copy then
// replaces in one step, so that the name never holds part of a copy. A run
// killed in between leaves the placeholder, which carries no data: a rerun
// that finds an empty file under the backup name replaces it the same way.
// The name is the run's own from then on, and goes again on any failure.
Outcome Replacement::MoveOverPlaceholder(const char* copy) {
  FileHandle placeholder = platform::kNoFile;
  const Status created = platform::CreateFileNamed(backup_, &placeholder);
  if (created.ok()) {
    platform::CloseFile(placeholder);  // empty: closing loses nothing
  } else if (created.kind() != Status::Kind::kExists || !HoldsPlaceholder()) {
    return Outcome(failures::kCannotBackUp, created, backup_);
  }
  backupMade_ = true;
  const Status moved = platform::ReplaceFile(copy, backup_);
  if (!moved.ok()) return Outcome(failures::kCannotBackUp, moved, backup_);
  return Outcome();
}

// Whether the backup name holds an empty regular file.
bool Replacement::HoldsPlaceholder() const {
  MapFile found;
  return found.Open(backup_).ok() && found.info().size == 0;
}

// Copies the whole open old file into `copy` (named `name`), with the old
// file's times, forced to disk; the caller closes it.
Outcome Replacement::CopyOldInto(FileHandle copy, const char* name) {
  std::int64_t done = 0;
  const std::int64_t size = old_.info().size;
  char chunk[16384];
  while (done < size) {
    const auto part = static_cast<std::size_t>(std::min<std::int64_t>(
        size - done, static_cast<std::int64_t>(sizeof chunk)));
    const Status read =
        platform::ReadFullyAt(old_.handle(), done, chunk, part);
    if (!read.ok()) return Outcome(failures::kCannotBackUp, read, map_);
    const Status written = platform::WriteFully(copy, chunk, part);
    if (!written.ok()) return Outcome(failures::kCannotBackUp, written, name);
    done += static_cast<std::int64_t>(part);
  }
  Status finished = platform::SetFileTimes(copy, old_.info());
  if (finished.ok()) finished = platform::FlushFile(copy);
  if (finished.ok()) return Outcome();
  return Outcome(failures::kCannotBackUp, finished, name);
}

Outcome Replacement::Commit() {
  const Outcome unchanged = CheckMapName(failures::kCannotWrite);
  if (unchanged.failed()) return unchanged;
  // Windows moves no name over a file that is held open.
  old_.Close();
  const Status moved =
      platform::ReplaceFile(temporary_, map_, backupKept_ ? backup_ : nullptr);
  if (!moved.ok()) return Outcome(failures::kCannotWrite, moved, map_);
  temporaryMade_ = false;
  committed_ = true;
  // Its bytes were forced to disk before the move: closing it loses
  // nothing, and lets its lock go.
  platform::CloseFile(temporaryFile_);
  temporaryFile_ = platform::kNoFile;
  // Both files are complete by now; a lost flush is reported all the same.
  const Status flushed = folders_.FlushFolderOf(map_);
  if (flushed.ok()) return Outcome();
  return Outcome(failures::kCannotWrite, flushed, map_);
}
