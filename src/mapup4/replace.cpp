#include "mapup4/replace.h"

#include <algorithm>
#include <cstdint>

namespace {

using platform::FileHandle;
using platform::Status;

// For a call that is made whatever came before it (a close): its result
// counts only where everything before it went well.
void KeepFirstFailure(Status* first, const Status& next) {
  if (first->ok()) *first = next;
}

// Copies the whole file `map` to a fresh file beside it and forces the copy
// to disk. On failure nothing of it is left.
Status CopyBeside(const char* map, char* created) {
  FileHandle from = platform::kNoFile;
  const Status opened = platform::OpenForReading(map, &from);
  if (!opened.ok()) return opened;
  FileHandle to = platform::kNoFile;
  const Status made = platform::CreateFileBeside(map, created, &to);
  if (!made.ok()) {
    platform::CloseFile(from);
    return made;
  }

  std::int64_t left = 0;
  Status copied = platform::FileLength(from, &left);
  char chunk[16384];
  while (copied.ok() && left > 0) {
    const auto size = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(sizeof chunk)));
    copied = platform::ReadFully(from, chunk, size);
    if (copied.ok()) copied = platform::WriteFully(to, chunk, size);
    left -= static_cast<std::int64_t>(size);
  }
  if (copied.ok()) copied = platform::FlushFile(to);
  platform::CloseFile(from);  // only read from: closing cannot lose anything
  KeepFirstFailure(&copied, platform::CloseFile(to));
  if (!copied.ok()) platform::RemoveFile(created);
  return copied;
}

// Where the file system has no links: a complete copy of the map's file
// takes the backup name in one step, and only if no file has that name yet.
// Gives kExists when it has, and kFailed for every other failure.
Status CopyToBackup(const char* map, const char* backup) {
  char copy[platform::kMaxPath];
  const Status copied = CopyBeside(map, copy);
  if (!copied.ok()) return Status(Status::Kind::kFailed, copied.systemCode());
  const Status moved = platform::RenameNoReplace(copy, backup);
  if (moved.ok()) return moved;
  platform::RemoveFile(copy);
  // The copy itself cannot be missing unless something else took it.
  return moved.kind() == Status::Kind::kMissing
             ? Status(Status::Kind::kFailed, moved.systemCode())
             : moved;
}

}  // namespace

Replacement::Replacement(const char* map, const char* backup,
                         platform::FolderFlusher& folders)
    : map_(map), backup_(backup), folders_(folders) {}

Replacement::~Replacement() {
  const char* left = nullptr;
  GiveUp(&left);  // after a failure that has been reported already
}

Status Replacement::GiveUp(const char** left) {
  Status undone;
  if (committed_) return undone;
  if (backupMade_) {
    undone = platform::RemoveFile(backup_);
    if (!undone.ok()) *left = backup_;
    backupMade_ = false;
  }
  if (temporaryMade_) {
    const Status removed = platform::RemoveFile(temporary_);
    if (undone.ok() && !removed.ok()) {
      undone = removed;
      *left = temporary_;
    }
    temporaryMade_ = false;
  }
  return undone;
}

Outcome Replacement::WriteNew(const char* bytes, std::size_t size) {
  FileHandle file = platform::kNoFile;
  const Status created = platform::CreateFileBeside(map_, temporary_, &file);
  if (!created.ok()) return Outcome(failures::kCannotCreate, created, map_);

  Status stored = platform::WriteFully(file, bytes, size);
  if (stored.ok()) stored = platform::FlushFile(file);
  KeepFirstFailure(&stored, platform::CloseFile(file));
  if (stored.ok()) {
    temporaryMade_ = true;
    return Outcome();
  }
  platform::RemoveFile(temporary_);
  return Outcome(failures::kCannotWrite, stored, temporary_);
}

Outcome Replacement::KeepOld() {
  Status kept = platform::HardLink(map_, backup_);
  if (kept.kind() == Status::Kind::kNotSupported) {
    kept = CopyToBackup(map_, backup_);
  }
  switch (kept.kind()) {
    case Status::Kind::kOk:
      break;
    case Status::Kind::kMissing:
      return Outcome();  // the map's name held no file: nothing to keep
    case Status::Kind::kExists:
      return Outcome(failures::kBackupExists, kept, backup_);
    default:
      return Outcome(failures::kCannotBackUp, kept, backup_);
  }
  backupMade_ = true;
  // The new file must not reach the map's name on disk before the backup
  // name does, or a power failure in between would lose the old bytes.
  const Status flushed = folders_.FlushFolderOf(backup_);
  if (flushed.ok()) return Outcome();
  return Outcome(failures::kCannotBackUp, flushed, backup_);
}

Outcome Replacement::Commit() {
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
