#include "mapup4/replace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mapup4/layout.h"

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

// Whether the file under the backup name is provably the backup that an
// earlier run of the tool made of this map and could not finish with: the
// map's own file under a second name, or a complete copy of exactly the
// map's bytes (the map is still the one that run read, or the pass would
// have skipped it). Anything else under that name, or a file that cannot be
// read to the end, may be the user's, and is not.
bool IsBackupAlready(const char* map, const char* backup) {
  if (platform::IsSameFile(map, backup)) return true;
  FileHandle files[2] = {platform::kNoFile, platform::kNoFile};
  std::int64_t sizes[2] = {0, 0};
  bool same = true;
  const char* const names[2] = {map, backup};
  for (int i = 0; i < 2 && same; ++i) {
    same = platform::OpenForReading(names[i], &files[i]).ok() &&
           platform::FileLength(files[i], &sizes[i]).ok();
  }
  same = same && sizes[0] == sizes[1];
  char chunks[2][16384];
  for (std::int64_t left = sizes[0]; same && left > 0;) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(
        left, static_cast<std::int64_t>(sizeof chunks[0])));
    same = platform::ReadFully(files[0], chunks[0], size).ok() &&
           platform::ReadFully(files[1], chunks[1], size).ok() &&
           std::memcmp(chunks[0], chunks[1], size) == 0;
    left -= static_cast<std::int64_t>(size);
  }
  for (const FileHandle file : files) {
    if (file != platform::kNoFile) platform::CloseFile(file);  // only read
  }
  return same;
}

}  // namespace

Replacement::Replacement(const char* map, const char* backup,
                         platform::FolderFlusher& folders)
    : map_(map), backup_(backup), folders_(folders) {}

Replacement::~Replacement() {
  if (!committed_) {
    if (backupMade_) platform::RemoveFile(backup_);
    if (temporaryMade_) platform::RemoveFile(temporary_);
  }
  // Removed first: the file is held locked, as a live run's, until it goes.
  if (temporaryFile_ != platform::kNoFile) platform::CloseFile(temporaryFile_);
  // The folder as it was, on disk too; a failure here leaves names that a
  // rerun knows for its own.
  if (!committed_ && (backupMade_ || temporaryMade_)) {
    folders_.FlushFolderOf(map_);
  }
}

void Replacement::RemoveLeftovers() {
  // Both kinds of file a replacement writes begin with the map signature:
  // the new image, and a copy of the old bytes.
  if (platform::RemoveLeftoversBeside(map_, kMapSignature,
                                      sizeof kMapSignature) > 0) {
    // Best effort: a removal lost to a power failure is swept again.
    folders_.FlushFolderOf(map_);
  }
}

Outcome Replacement::WriteNew(const char* bytes, std::size_t size) {
  RemoveLeftovers();
  const Status created =
      platform::CreateFileBeside(map_, temporary_, &temporaryFile_);
  if (!created.ok()) return Outcome(failures::kCannotCreate, created, map_);
  temporaryMade_ = true;

  Status stored = platform::WriteFully(temporaryFile_, bytes, size);
  if (stored.ok()) stored = platform::FlushFile(temporaryFile_);
  if (stored.ok()) return Outcome();
  return Outcome(failures::kCannotWrite, stored, temporary_);
}

Outcome Replacement::KeepOld() {
  Status kept = platform::HardLink(map_, backup_);
  if (kept.kind() == Status::Kind::kNotSupported) {
    kept = CopyToBackup(map_, backup_);
  }
  switch (kept.kind()) {
    case Status::Kind::kOk:
      backupMade_ = true;
      break;
    case Status::Kind::kMissing:
      return Outcome();  // the map's name held no file: nothing to keep
    case Status::Kind::kExists:
      // Kept by an interrupted run: the backup is made, though not by this
      // run, which leaves it in place whatever happens next.
      if (IsBackupAlready(map_, backup_)) break;
      return Outcome(failures::kBackupExists, kept, backup_);
    default:
      return Outcome(failures::kCannotBackUp, kept, backup_);
  }
  // The new file must not reach the map's name on disk before the backup
  // name does, or a power failure in between would lose the old bytes.
  const Status flushed = folders_.FlushFolderOf(backup_);
  if (flushed.ok()) return Outcome();
  return Outcome(failures::kCannotBackUp, flushed, backup_);
}

Outcome Replacement::Commit() {
  const Status moved = platform::ReplaceFile(temporary_, map_);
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
