#include "replace/replacement.h"

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "crc32/crc32.h"
#include "error/error.h"
#include "replace/kept_from_old.h"
#include "replace/run_lock.h"

namespace {

using platform::FileHandle;
using platform::FileInfo;
using platform::Status;

const char* const kRemovalPending =
    "removed, but another program holds it open: the name goes when that program closes it";
const char* const kOutOfTurn = "a step of the replacement was taken out of its turn";
const char* const kBackupKept =
    "kept: it holds the map's old bytes, and the map's name another file now";

}  // namespace

const char* const Replacement::kNameMoved = "the name no longer holds the map that was read";
const char* const Replacement::kChangedSinceRead = "the map was changed after it was read";

void Replacement::OwnFile::Close() {
  if (handle_ == platform::kNoFile) return;
  platform::CloseFile(handle_);
  handle_ = platform::kNoFile;
}

Replacement::Replacement(const platform::Folder& folder, temporary::NameSource& names,
                         const char* map, const char* backup, const std::string& shownFolder,
                         MapInWork& old, Outcome* said)
    : folder_(folder),
      names_(names),
      map_(map),
      backup_(backup),
      shownFolder_(shownFolder),
      old_(old),
      said_(*said) {
  undo_.reserve(kMostUndos);
}

Replacement::~Replacement() {
  // Given up by the caller already, but where the steps were left for
  // running out of memory: what cannot be undone then is said at once, as
  // far as there is memory to say it.
  try {
    SayCleanUps(GiveUp());
  } catch (const std::bad_alloc&) {
  }
}

std::string Replacement::Shown(const std::string& name) const { return shownFolder_ + name; }

Outcome Replacement::FailureOn(const Failure& failure, const Status& reason,
                               const std::string& name) const {
  return Outcome(failure, reason, Shown(name).c_str());
}

Outcome Replacement::FailureOn(const Failure& failure, const char* explanation,
                               const std::string& name) const {
  return Outcome(failure, explanation, Shown(name).c_str());
}

Outcome Replacement::FolderFailure(const Failure& failure, const Status& reason) const {
  return Outcome(failure, reason, ShownFolder().c_str());
}

Outcome Replacement::FailureOfCopy(const Failure& failure, const platform::CopyStatus& copied,
                                   const std::string& name) const {
  return FailureOn(failure, copied.status,
                   copied.side == platform::CopyStatus::Side::kFrom ? map_ : name);
}

std::string Replacement::ShownFolder() const {
  if (shownFolder_.empty()) return ".";
  std::string folder = shownFolder_;
  // "maps/" and "maps\" as typed; a root ("/", "C:\") stays whole.
  const char last = folder.back();
  if (folder.size() > 1 && (last == '/' || last == '\\') &&
      folder[folder.size() - 2] != ':') {
    folder.pop_back();
  }
  return folder;
}

Outcome Replacement::InTurn(Stage before, const Failure& failure) const {
  if (stage_ == before && folder_.isOpen() && old_.readyToReplace()) return Outcome();
  return FailureOn(failure, kOutOfTurn, map_);
}

Outcome Replacement::Finish(Stage reached, Outcome outcome) {
  stage_ = outcome.failed() ? Stage::kStopped : reached;
  return outcome;
}

void Replacement::Leave(Undo::Kind kind, const std::string* name, platform::FileRole role,
                        const FileInfo& file) {
  if (undo_.size() < kMostUndos) undo_.push_back(Undo{kind, name, role, file});
}

Status Replacement::RemoveIfHolds(const std::string& name, const FileInfo& file,
                                  platform::FileRole role) const {
  bool same = false;
  const Status named = folder_.NamesFile(name.c_str(), file, &same, role);
  if (named.kind() == Status::Kind::kMissing) return Status();
  if (!named.ok()) return named;
  // Another file under the name is not this run's to remove.
  return same ? folder_.Remove(name.c_str(), role) : Status();
}

Replacement::Look Replacement::MapNameHolds(const FileInfo& file) const {
  Look look;
  const Status named = folder_.NamesFile(map_.c_str(), file, &look.holds, platform::FileRole::kMap);
  if (named.kind() != Status::Kind::kMissing) look.status = named;
  return look;
}

bool Replacement::CarryOut(const Undo& undo) {
  switch (undo.kind) {
    case Undo::Kind::kFlush:
      return true;
    case Undo::Kind::kRemove: {
      const Status gone = RemoveIfHolds(*undo.name, undo.file, undo.role);
      if (!gone.ok()) cleanUps_.AddCleanUp(Shown(*undo.name), NotRemoved(gone));
      return gone.ok();
    }
    case Undo::Kind::kRemoveBackup: {
      // Removing the backup loses nothing only while the map's name still
      // holds the old bytes; otherwise it may be their only copy left (the
      // map saved anew by rename, say), and stays, named. A map's name that
      // cannot be looked at keeps the backup too, which is then told.
      const Look forOld = MapNameHolds(old_.info());
      const Look forBackup = forOld.holds ? Look() : MapNameHolds(undo.file);
      if (forOld.holds || forBackup.holds) {
        const Status gone = RemoveIfHolds(*undo.name, undo.file, undo.role);
        if (!gone.ok()) cleanUps_.AddCleanUp(Shown(*undo.name), NotRemoved(gone));
        if (gone.ok()) SayIfStillNamed(*undo.name, undo.role);
        return gone.ok();
      }
      const Status looked = forOld.status.ok() ? forBackup.status : forOld.status;
      cleanUps_.AddCleanUp(Shown(*undo.name), looked.ok() ? kBackupKept : NotRemoved(looked));
      return false;
    }
  }
  return false;
}

void Replacement::SayIfStillNamed(const std::string& name, platform::FileRole role) {
  // Windows removes a name only once every program that holds the file open
  // has closed it (one that reads its attributes, say): until then the
  // name stays, and the user is told why.
  if (!platform::kOpenFilesBlockMoves) return;
  FileInfo still;
  if (folder_.Describe(name.c_str(), &still, role).kind() == Status::Kind::kMissing) return;
  // Only a note, of a removal made: where memory has run out (the undoing
  // of a run that ran out of it), it is left out, and the undoing goes on.
  try {
    cleanUps_.AddCleanUp(Shown(name), kRemovalPending);
  } catch (const std::bad_alloc&) {
  }
}

Outcome Replacement::GiveUp() {
  if (stage_ == Stage::kCommitted || stage_ == Stage::kMoved) {
    temporaryFile_.Close();
    return std::exchange(cleanUps_, Outcome());
  }
  stage_ = Stage::kStopped;  // no step follows
  bool removed = false;
  for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
    removed = CarryOut(*undo) || removed;
  }
  undo_.clear();
  // Names that may have reached the disk must not come back after a power
  // cut. A folder that cannot be flushed alone is flushed through a file
  // still open in it.
  const Status flushed =
      removed ? folder_.Flush(oldFile())
              : Status();
  // Removed first: the file is held locked, as a live run's, until it goes;
  // one that could not be removed is then a dead run's, which a rerun sweeps.
  temporaryFile_.Close();
  copyFile_.Close();
  // Undone, the map is another run's to take.
  oldMark_.LetGo();
  if (!flushed.ok()) cleanUps_.AddCleanUp(ShownFolder(), NotFlushed(flushed));
  return std::exchange(cleanUps_, Outcome());
}

Outcome Replacement::Write(const char* bytes, std::size_t size) {
  const Outcome turn = InTurn(Stage::kMade, failures::kCannotCreate);
  if (turn.failed()) return turn;
  // The new map follows the old one: its owner, group and bits, plus write
  // permission for its owner.
  FileInfo like = old_.info();
  like.permissions |= 0200;
  FileInfo made;
  const Status created = temporary::CreateBeside(
      names_, folder_, map_.c_str(), old_.isOpen() ? &like : nullptr, &temporary_,
      temporaryFile_.receive(), &made, &cleanUps_, platform::FileRole::kNewFile);
  if (!created.ok()) {
    return Finish(Stage::kStopped,
                  FolderFailure(failures::kCannotCreate, created));
  }
  Leave(Undo::Kind::kRemove, &temporary_, platform::FileRole::kNewFile, made);
  if (old_.isOpen()) {
    const Outcome given =
        GiveAttributes(temporaryFile_.handle(), temporary_, map_, failures::kCannotWrite);
    if (given.failed()) return Finish(Stage::kStopped, given);
  }
  // The file stays open, and so locked, until it is moved or removed.
  const Status stored = platform::WriteFully(temporaryFile_.handle(), bytes, size);
  if (!stored.ok()) {
    return Finish(Stage::kStopped,
                  FailureOn(failures::kCannotWrite, stored, temporary_));
  }
  return Finish(Stage::kWritten, copyPlanned() ? PrepareCopy() : Outcome());
}

void Replacement::AddFlushes(std::vector<FlushRequest>* requests) const {
  if (stage_ != Stage::kWritten) return;
  requests->push_back({temporaryFile_.handle(), false});
  if (flushOldPlanned()) requests->push_back({old_.handle(), true});
  if (copyFile_.handle() != platform::kNoFile) requests->push_back({copyFile_.handle(), false});
}

bool Replacement::copyPlanned() const {
  return old_.isOpen() && (old_.info().links != 1 || copyPlanned_);
}

bool Replacement::flushOldPlanned() const { return old_.isOpen() && !copyPlanned(); }

Outcome Replacement::Flushed(const Status* results) {
  const Outcome turn = InTurn(Stage::kWritten, failures::kCannotWrite);
  if (turn.failed()) return turn;
  if (!results[0].ok()) {
    return Finish(Stage::kStopped,
                  FailureOn(failures::kCannotWrite, results[0], temporary_));
  }
  // The second request, where there is one: the old file, or its copy.
  const bool second = flushOldPlanned() || copyFile_.handle() != platform::kNoFile;
  if (second && !results[1].ok()) {
    return Finish(Stage::kStopped,
                  FailureOn(failures::kCannotBackUp, results[1],
                            flushOldPlanned() ? map_ : copy_));
  }
  return Finish(Stage::kFlushed, Outcome());
}

// The name is described, not the open file: where the name still holds the
// file, that is the file's own description, and a second look at the open
// file could tell nothing more.
Outcome Replacement::CheckMap(const Failure& unreadable) const {
  FileInfo now;
  const Status named = folder_.Describe(map_.c_str(), &now, platform::FileRole::kMap);
  const bool missing = named.kind() == Status::Kind::kMissing;
  if (!named.ok() && !missing) return FailureOn(unreadable, named, map_);
  // Where no map was there to keep, none may have come meanwhile.
  if (!old_.wasOpened()) {
    return missing ? Outcome()
                   : FailureOn(failures::kMapChanged, kNameMoved, map_);
  }
  if (!named.ok() || !platform::SameFile(now, old_.info())) {
    return FailureOn(failures::kMapChanged, kNameMoved, map_);
  }
  if (!platform::SameFileUnchanged(old_.info(), now)) {
    return FailureOn(failures::kMapChanged, kChangedSinceRead, map_);
  }
  return Outcome();
}

Outcome Replacement::KeepOld() {
  const Outcome turn = InTurn(Stage::kFlushed, failures::kCannotBackUp);
  if (turn.failed()) return turn;
  if (!old_.wasOpened()) return Finish(Stage::kKept, Outcome());  // nothing to keep
  // A link is checked once made: the backup's name then holds what the
  // map's name held, which must be the open file, unchanged. A copy is made
  // from the open file, whose name must still hold it.
  Outcome kept;
  if (flushOldPlanned()) {
    kept = LinkBackup();
  } else {
    kept = CheckMap(failures::kCannotBackUp);
    if (!kept.failed()) {
      kept = copyFile_.handle() != platform::kNoFile ? MovePreparedCopy() : CopyBackup(false);
    }
  }
  if (kept.failed() && kept.reason().kind() == Status::Kind::kExists) {
    DropPreparedCopy();
    kept = TakeFoundBackup(kept);
  }
  if (kept.failed()) return Finish(Stage::kStopped, kept);
  return Finish(Stage::kKept, Outcome());
}

Outcome Replacement::BackupOnDisk(const Status& folderFlushed) {
  const Outcome turn = InTurn(Stage::kKept, failures::kCannotBackUp);
  if (turn.failed()) return turn;
  // The new file must not reach the map's name on disk before the backup
  // name does, or a power failure in between would lose the old bytes.
  if (folderFlushed.ok()) return Finish(Stage::kKeptOnDisk, Outcome());
  return Finish(Stage::kStopped,
                FolderFailure(failures::kCannotBackUp, folderFlushed));
}

Outcome Replacement::GiveAttributes(FileHandle file, const std::string& name,
                                    const std::string& keeper,
                                    const Failure& failure) const {
  std::vector<platform::AttributeNotKept> notKept;
  const platform::CopyStatus copied =
      platform::CopyExtendedAttributes(old_.handle(), file, &notKept);
  // The attributes not set came before a failure that ended the copy.
  for (const platform::AttributeNotKept& attribute : notKept) {
    if (!kept_from_old::MayGoWithout(attribute.reason)) {
      return FailureOn(failure, attribute.reason, name);
    }
  }
  // The copy's last step puts back the bits that an ACL set: where the file
  // system keeps no bits, the file goes without them, as without the old's.
  const bool bitsNotKept = copied.side == platform::CopyStatus::Side::kTo &&
                           kept_from_old::MayGoWithout(copied.status);
  if (!copied.ok() && !bitsNotKept) return FailureOfCopy(failure, copied, name);
  for (const platform::AttributeNotKept& attribute : notKept) {
    said_.AddCleanUp(Shown(keeper), "attribute " + attribute.name + " not kept: " +
                                 platform::DescribeSystemError(attribute.reason.systemCode()));
  }
  return Outcome();
}

Outcome Replacement::ProveOldBytes(const ProofRoom& proof, std::int64_t sizeNow) const {
  const auto size = static_cast<std::size_t>(old_.readSize());
  if (sizeNow != old_.info().size || proof.size() < size) {
    return FailureOn(failures::kMapChanged, kChangedSinceRead, map_);
  }
  const Status read = platform::ReadFullyAt(old_.handle(), 0, proof.bytes(), size);
  if (!read.ok() && read.systemCode() != 0) {
    return FailureOn(failures::kCannotWrite, read, map_);
  }
  if (!read.ok() || CRC32(proof.bytes(), static_cast<std::uint32_t>(size)) != old_.readCrc()) {
    return FailureOn(failures::kMapChanged, kChangedSinceRead, map_);
  }
  return Outcome();
}

Outcome Replacement::Commit(const ProofRoom& proof) {
  const Outcome turn = InTurn(Stage::kKeptOnDisk, failures::kCannotWrite);
  if (turn.failed()) return turn;
  Outcome moved = MoveNewIntoPlace(proof);
  if (stage_ != Stage::kMoved) return Finish(Stage::kStopped, moved);
  return moved;
}

Outcome Replacement::Settled(const Status& folderFlushed, const Status& fileFlushed) {
  const Outcome turn = InTurn(Stage::kMoved, failures::kCannotWrite);
  if (turn.failed()) return turn;
  stage_ = Stage::kCommitted;
  // Forced to disk before the move: closing it loses nothing, and lets its
  // lock go.
  temporaryFile_.Close();
  if (!folderFlushed.ok()) {
    return FolderFailure(failures::kCannotWrite, folderFlushed);
  }
  // A file system that failed after the move (shut down, its device gone)
  // may still say the folder's flush went well; a file's flush after it
  // does not.
  if (!fileFlushed.ok()) return FailureOn(failures::kCannotWrite, fileFlushed, map_);
  return Outcome();
}

// The final move. It marks the replacement moved the moment the new file
// has the map's name; a failure after that leaves it there.
Outcome Replacement::MoveNewIntoPlace(const ProofRoom& proof) {
  const char* const temporary = temporary_.c_str();
  const char* const map = map_.c_str();
  if (!old_.wasOpened()) {
    // The map's name held nothing, and nothing may be moved over a file
    // that came meanwhile.
    Status moved = folder_.RenameNoReplace(temporary, map, platform::FileRole::kNewFile,
                                           platform::FileRole::kMap);
    if (moved.kind() == Status::Kind::kNotSupported) {
      const Outcome unchanged = CheckMap(failures::kCannotWrite);
      if (unchanged.failed()) return unchanged;
      moved = run_lock::MoveOver(folder_, temporary, map, nullptr, nullptr,
                                 platform::FileRole::kNewFile, platform::FileRole::kMap);
    }
    return AfterMove(moved, Status::Kind::kExists);
  }
  if (!platform::kOpenFilesBlockMoves) {
    const Outcome exchanged = ExchangeIntoPlace(proof);
    if (exchanged.failed() || stage_ == Stage::kMoved) return exchanged;
  }
  // Without an exchange the proof comes just before the move, which takes
  // what the name holds then.
  // The name's description that the check takes is the file's: its size
  // is the open file's.
  Outcome unchanged = CheckMap(failures::kCannotWrite);
  if (!unchanged.failed()) unchanged = ProveOldBytes(proof, old_.info().size);
  if (unchanged.failed()) return unchanged;
  if (platform::kOpenFilesBlockMoves) {
    // Closed, the map keeps its mark: no other run takes it before the move.
    oldMark_.TakeFrom(old_.handle());
    old_.Close();
  }
  Status restored;
  const Status moved =
      run_lock::MoveOver(folder_, temporary, map, backup_.c_str(), &restored,
                         platform::FileRole::kNewFile, platform::FileRole::kMap);
  Outcome after = AfterMove(moved, Status::Kind::kMissing);
  // Moved or not, the map is converted or left as it was all the same.
  if (!restored.ok()) (moved.ok() ? said_ : cleanUps_).AddCleanUp(Shown(map_), NotMadeReadOnly(restored));
  return after;
}

Outcome Replacement::AfterMove(const Status& moved, Status::Kind changed) {
  if (moved.kind() == changed) {
    return FailureOn(failures::kMapChanged, kNameMoved, map_);
  }
  if (!moved.ok()) return FailureOn(failures::kCannotWrite, moved, map_);
  MarkMoved();
  return Outcome();
}

void Replacement::MarkMoved() {
  stage_ = Stage::kMoved;
  undo_.clear();
  // The map's name holds the new file, locked as the run's own.
  oldMark_.LetGo();
}

// The exchange road: the check after the exchange covers what a look
// before it would see. Leaves the stage as it was where the system cannot
// exchange, for the caller to move instead.
Outcome Replacement::ExchangeIntoPlace(const ProofRoom& proof) {
  const char* const temporary = temporary_.c_str();
  const char* const map = map_.c_str();
  const Status swapped =
      folder_.Exchange(temporary, map, platform::FileRole::kNewFile, platform::FileRole::kMap);
  if (swapped.kind() == Status::Kind::kNotSupported) return Outcome();
  if (swapped.kind() == Status::Kind::kMissing) {
    return FailureOn(failures::kMapChanged, kNameMoved, map_);
  }
  if (!swapped.ok()) return FailureOn(failures::kCannotWrite, swapped, map_);
  // What the map's name gave up must be the map that was read, still
  // holding the bytes that were read; a file saved under the name in the
  // last instant, or into it, goes back where its program put it.
  FileInfo taken;
  const Status named = folder_.Describe(temporary, &taken, platform::FileRole::kNewFile);
  Outcome proven;
  if (!named.ok()) {
    proven = FailureOn(failures::kCannotWrite, named, temporary_);
  } else if (!platform::SameFile(taken, old_.info())) {
    proven = FailureOn(failures::kMapChanged, kNameMoved, map_);
  } else {
    proven = ProveOldBytes(proof, taken.size);
  }
  if (proven.failed()) {
    const Status back =
        folder_.Exchange(temporary, map, platform::FileRole::kNewFile, platform::FileRole::kMap);
    if (!back.ok()) {
      // The new map stays in place, and the file that was saved keeps the
      // temporary name, which is never removed now: the user is told where.
      MarkMoved();
      cleanUps_.AddCleanUp(Shown(temporary_), NotRemoved(back));
      return FailureOn(failures::kMapChanged, back, map_);
    }
    return proven;
  }
  MarkMoved();
  // The old file's extra name goes; its bytes stay under the backup name.
  // The map is converted all the same where it cannot go: it is named.
  const Status gone = folder_.Remove(temporary, platform::FileRole::kNewFile);
  if (!gone.ok()) said_.AddCleanUp(Shown(temporary_), NotRemoved(gone));
  return Outcome();
}
