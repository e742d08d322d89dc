// Putting a map's new image in the place of its old bytes, which stay under
// the backup name. The map's name holds, at every instant, either its
// complete old bytes or its complete new bytes, even if the run is killed or
// the power fails; a file that has the backup name already is never
// replaced, and the backup never holds anything but the map's own old bytes,
// whatever another user, another run or another program does in the folder
// meanwhile. This is the one statement of the calling sequence; a group of
// maps (batch.h) takes each step for all of its maps before the next.
//
// Calling sequence:
//
//   1. Hold the map's folder open (platform::Folder): every step names its
//      files in that folder, so renaming or replacing a folder of the path
//      meanwhile redirects nothing.
//   2. Open the file under the map's name as a MapInWork (map_in_work.h),
//      which locks it against other runs, load the map through it (noting
//      the CRC-32 of what was read), and keep it open. Every step works
//      from that open file: the new file's permission bits, owner and
//      group, and the bytes, bits, owner, group and times of a copied
//      backup come from it, never from the name again. Where the map's name
//      holds no file (the loaded file had another name), note that.
//   3. Remove the temporary files that dead runs left beside the map
//      (temporary_names.h), while the map is locked, whether it is then
//      converted or not.
//   4. Make a Replacement for the folder, the map's and the backup's plain
//      names and the MapInWork. All of them must outlive it. It refuses a
//      MapInWork that has not come through steps 2 and 3.
//   5. Write(): the new image goes to a fresh temporary file beside the map,
//      with the old file's bits plus owner write, its owner and group, and
//      its extended attributes (its ACL among them), as far as the file
//      system and the user let (kept_from_old.h: an attribute the new file
//      cannot take is said with the map's line). The file stays open, and so
//      locked, until the replacement ends: the mark of a live run's file.
//   6. AddFlushes(), then Flushed(): the new file, and the old one where its
//      backup is to be a second name of it (its bytes, perhaps written
//      moments before the run, must be on disk before a name is added), are
//      forced to disk, together with those of the other maps of a group.
//   7. KeepOld(): the old bytes get the backup name without leaving the
//      map's name. The map must still be what was read: its name holds the
//      open file, with the size and times it had when it was read. For a
//      file with a single name, the backup name is linked to it, and must
//      then name that very file, so unchanged (the check after the link
//      covers the look before it). For a file with further names, which would
//      all share a linked backup, or where the file system has no links: a
//      copy of the open file (the system's copy, its holes kept, with its
//      extended attributes), forced to disk under a second temporary name
//      (locked as the first) and moved to the backup name in a step that
//      refuses an existing one; where the file system has no such move
//      either (FAT), the backup name itself is created, only if free, as an
//      empty placeholder, and the complete copy is moved over it. A backup
//      name that is taken already counts as the backup made when it is
//      provably this map's: the open file under a second name, or an exact
//      copy of its bytes that belongs to the map's owner and is open to no
//      more users than the map; on FAT also the empty placeholder, which is
//      then filled. Anything else there fails the step with kBackupExists.
//   8. Force the folder to disk, then BackupOnDisk() with how that went.
//   9. Commit(): the final move. The old file must still hold exactly the
//      bytes that were read (their CRC-32, read again through the open
//      file): a save in place shows there, even where the file system keeps
//      no times. Where the system exchanges two names in one step (Linux:
//      ext4, xfs, btrfs, tmpfs), the temporary file and the map's name are
//      exchanged, and the file now under the temporary name must be the
//      open map, still holding those bytes: a file saved under the map's
//      name in the last instant, or saved into it, is put back and the step
//      fails with kMapChanged; else the temporary name goes. Elsewhere the
//      proof comes just before the temporary file moves over the map's name
//      (Windows closes the map first, since it moves no name over an open
//      file; the map's mark of work, which keeps other runs off it, stays
//      with the replacement until the move is made or given up).
//  10. Force the folder to disk, and then one file of it once more (a file
//      system that failed meanwhile fails that flush): Settled() with how
//      both went. Only then is the map converted.
//
// The steps come in that order, each once: a step out of order, or after a
// failure, fails and changes nothing. After a failure take no further step,
// but GiveUp(). The caller may also give up between steps (the user
// interrupted the run). Each step leaves what undoes it on a list; GiveUp()
// carries the list out, the last first: it removes the temporary files,
// and a backup that this run made, never one that it found; and even that
// only while the map's name still holds the old file, so that no removal
// can cost the only copy of the old bytes (a backup kept so is named). It
// forces the folder to disk, so that a power cut does not bring the names
// back, and says what it could not remove. A Replacement that goes before
// it is committed gives up by itself; its temporary file closes whatever
// happens.
//
// State diagram: what each name holds once a step has succeeded ("old" and
// "new": the complete old and new bytes; "-": no file; "on disk": forced to
// stable storage; a linked backup is the map's own file, on disk with it;
// "locked": held open by the live run).
//
//   after         map's name     backup name    temporary file
//   (made)        old            -              -
//   Write()       old            -              new, locked
//   Flushed()     old, on disk   -              new, on disk, locked
//   KeepOld()     old, on disk   old            new, on disk, locked
//   BackupOnDisk  old, on disk   old, on disk   new, on disk, locked
//   Commit()      new            old, on disk   -
//   Settled()     new, on disk   old, on disk   -
//
// In between, a kill (SIGKILL, a power failure) can also leave: on the copy
// road, a second temporary file holding part or all of the old bytes; on
// FAT, an empty placeholder under the backup name (with or without the
// complete copy beside it); on the exchange road, the old file under the
// temporary name for an instant (the map's name holding the new bytes, the
// backup the old ones). A power cut before BackupOnDisk() may lose the
// backup name again, never the map's; one before Settled() may bring the
// old file back under the map's name, with the backup beside it. A
// temporary file of a dead run is unlocked: the next run on the map removes
// it when it provably holds nothing but a run's own bytes (temporary_names.h),
// fills the placeholder it finds, takes the backup it finds for the backup
// made, and finishes the job.
//
// A failure before Commit()'s move, or giving up before it, returns to
// "(made)" once the Replacement goes: the folder is as it was (with a backup
// found in place, as it was too; and with this run's backup kept, when the
// map's name no longer holds the old file). A failure of Settled() (the
// folder cannot be forced to disk) leaves the names as after Commit(), but
// perhaps not yet on disk. When the map is no longer what was read,
// KeepOld() or Commit() fails with "map file changed during conversion" and
// leaves the map's name alone. Where the map's name held no file,
// KeepOld() keeps nothing and the backup name stays free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "error/outcome.h"
#include "platform/platform.h"
#include "replace/flusher.h"
#include "replace/map_in_work.h"
#include "replace/temporary_names.h"

// Room for the bytes that the proof before a final move reads again, made
// before the first move of a group, so that no move is left half done for
// want of it; made() is false where memory ran out for it.
class ProofRoom {
 public:
  explicit ProofRoom(std::size_t size)
      : bytes_(new (std::nothrow) char[size]), size_(bytes_ ? size : 0) {}
  bool made() const { return bytes_ != nullptr; }
  char* bytes() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

class Replacement {
 public:
  // `map` and `backup` are plain names in `folder`; `shownMap` and
  // `shownBackup` the same as messages show them (with the folder as typed).
  // Its temporary files' names are drawn from `names`. What must be said
  // with the map's line on standard error (an attribute not kept, a
  // clean-up that failed after a success) goes to `said`, in its order.
  Replacement(const platform::Folder& folder, temporary::NameSource& names, const char* map,
              const char* backup, const std::string& shownFolder, MapInWork& old, Outcome* said);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Before Write(): the folder is known to refuse links, so the backup is
  // a copy, made with the new file and flushed with it.
  void PlanCopy() { copyPlanned_ = true; }
  Outcome Write(const char* bytes, std::size_t size);
  void AddFlushes(std::vector<FlushRequest>* requests) const;
  // `results` holds how the requests that AddFlushes() added ended, in
  // their order.
  Outcome Flushed(const platform::Status* results);
  Outcome KeepOld();
  Outcome BackupOnDisk(const platform::Status& folderFlushed);
  // `proof` holds the bytes read again for the proof: at least the map's
  // read size.
  Outcome Commit(const ProofRoom& proof);
  // The folder's flush, and the flush of a file of it after that.
  Outcome Settled(const platform::Status& folderFlushed, const platform::Status& fileFlushed);
  // The new file, open: for the flush after the folder's.
  platform::FileHandle newFile() const { return temporaryFile_.handle(); }
  // Whether the folder refused to link the backup: the maps after this one
  // should PlanCopy().
  bool linksRefused() const { return linksRefused_; }
  // The old file where it is open, else the new one: for a flush of the
  // folder that goes through a file of it.
  platform::FileHandle oldFile() const { return old_.isOpen() ? old_.handle() : newFile(); }
  // Undoes the steps taken, nothing once committed. Every removal is tried.
  // Hands back, as clean-ups of an outcome that is no failure, every
  // clean-up of the replacement that failed: a file that its steps or
  // giving up could not remove (named as messages show it), a removal that
  // could not be forced to disk, a backup kept as the only copy.
  Outcome GiveUp();

 private:
  enum class Stage {
    kMade,
    kWritten,
    kFlushed,
    kKept,
    kKeptOnDisk,
    kMoved,
    kCommitted,
    kStopped
  };

  // What a step leaves for GiveUp() to undo.
  struct Undo {
    enum class Kind {
      kRemove,        // remove `name` while it holds `file`
      kRemoveBackup,  // the same, but only while the map's name holds the
                      // old file (or the backup's), else keep and name it
      kFlush          // a name made and removed again: flush the folder
    };
    Kind kind;
    const std::string* name;  // the replacement's own: nothing to allocate
    platform::FileRole role;  // what the name is to the tool
    platform::FileInfo file;
  };
  // The most undos the steps leave: the temporary file, a placeholder, a
  // copy removed again, the backup. Room for them is made at the start, so
  // that a step never leaves what it did without its undo.
  static constexpr std::size_t kMostUndos = 8;

  // A file of the replacement's own, closed whatever happens.
  class OwnFile {
   public:
    OwnFile() = default;
    ~OwnFile() { Close(); }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
    platform::FileHandle* receive() { return &handle_; }
    platform::FileHandle handle() const { return handle_; }
    void Close();

   private:
    platform::FileHandle handle_ = platform::kNoFile;
  };

  // What a failure says where the map is no longer what was read.
  static const char* const kNameMoved;
  static const char* const kChangedSinceRead;
  // How a final move ended: in place, or the map's name taken or gone
  // meanwhile (`changed`), or another failure.
  Outcome AfterMove(const platform::Status& moved, platform::Status::Kind changed);
  // The new file has the map's name: there is nothing left to undo.
  void MarkMoved();
  // Whether the old file is to be flushed before KeepOld(): its backup will
  // be a second name of it.
  bool flushOldPlanned() const;
  // Whether the backup is to be a copy made with the new file: the old file
  // has further names, which would share a linked backup, or the folder
  // refuses links.
  bool copyPlanned() const;
  // The copy of the copy road, made and filled by Write(), not yet on disk.
  Outcome PrepareCopy();
  // Gives the prepared copy, flushed, the backup name.
  Outcome MovePreparedCopy();
  // The prepared copy goes (a backup was found in place).
  void DropPreparedCopy();
  // Fails unless the step comes in its turn; a failed step stops them all.
  Outcome InTurn(Stage before, const Failure& failure) const;
  Outcome Finish(Stage reached, Outcome outcome);
  // The roads of KeepOld() (backup.cpp), each giving the backup name the
  // old bytes.
  Outcome LinkBackup();
  Outcome CopyBackup(bool overPlaceholder);
  Outcome MoveCopyToBackup(const std::string& copy, platform::FileHandle file,
                           bool overPlaceholder);
  Outcome GiveCopyTheBackupName(const std::string& copy);
  Outcome MoveOverPlaceholder(const char* copy);
  // What KeepOld() makes of a backup name that is taken.
  Outcome TakeFoundBackup(const Outcome& refused);
  // Whether a file found holds exactly the old file's bytes, where neither
  // failed to be read.
  struct Comparison {
    Outcome failure;
    bool same = false;
  };
  Comparison CompareWithOld(platform::FileHandle found) const;
  bool IsPlaceholder(const platform::FileInfo& found) const;
  bool FileSystemHasLinks();
  // Copies the old file's bytes and attributes into `copy`, the file named
  // `name`; with `flush`, the copy is forced to disk too.
  Outcome CopyOldInto(platform::FileHandle copy, const std::string& name, bool flush);
  // Gives `file`, named `name`, the old file's extended attributes; one it
  // cannot take is said as `keeper`'s, any other failure fails the step.
  Outcome GiveAttributes(platform::FileHandle file, const std::string& name,
                         const std::string& keeper, const Failure& failure) const;
  // The final move, by exchange where the system has it.
  Outcome MoveNewIntoPlace(const ProofRoom& proof);
  Outcome ExchangeIntoPlace(const ProofRoom& proof);
  // Fails with kMapChanged unless the open old file holds exactly the bytes
  // that were read.
  // `sizeNow` is its size as just described.
  Outcome ProveOldBytes(const ProofRoom& proof, std::int64_t sizeNow) const;
  // Fails unless the map is what was read (its name holds the open file,
  // unchanged; or still nothing); with `unreadable` where it cannot be
  // looked at.
  Outcome CheckMap(const Failure& unreadable) const;
  // Whether the map's name holds `file`, where it could be looked at; a name
  // that holds nothing does not.
  struct Look {
    platform::Status status;
    bool holds = false;
  };
  Look MapNameHolds(const platform::FileInfo& file) const;
  platform::Status RemoveIfHolds(const std::string& name, const platform::FileInfo& file,
                                 platform::FileRole role) const;
  // Names `name`, just removed, where it is still there.
  void SayIfStillNamed(const std::string& name, platform::FileRole role);
  // Carries out one undo; whether a name went.
  bool CarryOut(const Undo& undo);
  void Leave(Undo::Kind kind, const std::string* name, platform::FileRole role,
             const platform::FileInfo& file);
  // A plain name as messages show it: with the folder's prefix as typed.
  std::string Shown(const std::string& name) const;
  // A step's failure about the file `name`, a plain name of the folder, as
  // messages show it: for the system's `reason`, or in the tool's own words.
  Outcome FailureOn(const Failure& failure, const platform::Status& reason,
                    const std::string& name) const;
  Outcome FailureOn(const Failure& failure, const char* explanation,
                    const std::string& name) const;
  // The same about the folder itself.
  Outcome FolderFailure(const Failure& failure, const platform::Status& reason) const;
  // A copy's failure from the old file into `name`: about the map where
  // reading the old file failed.
  Outcome FailureOfCopy(const Failure& failure, const platform::CopyStatus& copied,
                        const std::string& name) const;
  // The folder as messages name it: "maps", "." for the working folder.
  std::string ShownFolder() const;

  const platform::Folder& folder_;
  temporary::NameSource& names_;
  const std::string map_;
  const std::string backup_;
  const std::string shownFolder_;
  MapInWork& old_;
  // The map's mark of work, taken over as the map closes just before the
  // final move (Windows), kept until the move is made or given up.
  platform::KeptMark oldMark_;
  Outcome& said_;
  Stage stage_ = Stage::kMade;
  std::string temporary_;
  OwnFile temporaryFile_;  // open: locked
  bool copyPlanned_ = false;
  bool linksRefused_ = false;
  std::string copy_;  // the prepared copy's name, while it has one
  OwnFile copyFile_;  // open: locked
  std::vector<Undo> undo_;
  Outcome cleanUps_;  // the clean-ups that failed, for GiveUp() to hand back
};
