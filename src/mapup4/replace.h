// Putting a map's new image in the place of its old bytes, which stay under
// the backup name. The map's name holds, at every instant, either its
// complete old bytes or its complete new bytes, even if the run is killed or
// the power fails; a file that has the backup name already is never
// replaced, and the backup never holds anything but the map's own old bytes,
// whatever another user, another run or another program does in the folder
// meanwhile.
//
// Calling sequence:
//
//   - Hold the map's folder open (platform::Folder): every step names its
//     files in that folder, so renaming or replacing a folder of the path
//     meanwhile redirects nothing.
//   - Open the file under the map's name as a MapFile (map_file.h), which
//     locks it against other runs, load the map through it, and keep it
//     open. Every step works from that open file: the new file's permission
//     bits, owner and group, and the bytes, bits, owner, group and times of
//     a copied backup come from it, never from the name again. Where the
//     map's name holds no file (the loaded file had another name), leave
//     the MapFile closed.
//   - Remove the temporary files that dead runs left beside the map
//     (temporary_names.h), while the map is locked, whether it is then
//     converted or not.
//   - Make a Replacement for the folder, the map's and the backup's plain
//     names and the MapFile. All of them must outlive it.
//   - WriteNew(): the new image goes to a fresh temporary file beside the
//     map, with the old file's bits plus owner write, its owner and group,
//     and its extended attributes (its ACL among them; one the new file
//     cannot take is named on standard error), forced to disk. The file stays open,
//     and so locked, until the replacement ends: the mark of a live run's
//     file.
//   - KeepOld(): the old bytes get the backup name without leaving the
//     map's name. First the map must still be what was read: its name holds
//     the open file, whose size, modification and change times are those it
//     had when it was read. Then, for a file with a single name: the old
//     file is forced to disk and the backup name is linked to it (and must
//     then name that very file). For a file with further names, which would
//     all share a linked backup, or where the file system has no links: a
//     copy of the open file (the system's copy, its holes kept, with its
//     extended attributes), forced to disk under a second temporary
//     name (locked as the first) and moved to the backup name in a step that
//     refuses an existing one; where the file system has no such move either
//     (FAT), the backup name itself is created, only if free, as an empty
//     placeholder, and the complete copy is moved over it. A backup name
//     that is taken already counts as the backup made when it is provably
//     this map's: the open file under a second name, or an exact copy of its
//     bytes that belongs to the map's owner and is open to no more users
//     than the map; on FAT also the empty placeholder, which is then filled.
//     Anything else there fails the step with kBackupExists. The folder is
//     forced to disk.
//   - Commit(): the map must still be what was read (or its name still
//     hold nothing, where it held none). Where the system exchanges two
//     names in one step (Linux: ext4, xfs, btrfs, tmpfs), the temporary file
//     and the map's name are exchanged, and the file now under the temporary
//     name must be the open map: a file saved under the map's name in the
//     last instant is put back and the step fails with kMapChanged; else
//     that name goes. Elsewhere the temporary file moves over the map's name
//     (Windows closes the map first, since it moves no name over an open
//     file). The folder is forced to disk, and the new file again after it,
//     since a file system that failed meanwhile fails that flush.
//
// The steps come in that order, each once: a step out of order, or after a
// failure, fails and changes nothing. After a failure take no further step,
// but GiveUp(). The caller may also give up between steps (the user
// interrupted the run). GiveUp() undoes the steps taken, the last one first:
// it removes its temporary files, and a backup that this run made, never one
// that it found; and even that only while the map's name still holds the
// old file, so that no removal can cost the only copy of the old bytes. It
// forces the folder to disk, so that a power cut does not bring the names
// back, and says what it could not remove. A Replacement that goes before it
// is committed gives up by itself.
//
// State diagram: what each name holds once a step has succeeded ("old" and
// "new": the complete old and new bytes; "-": no file; "on disk": forced to
// stable storage; a linked backup is the map's own file, on disk with it;
// "locked": held open by the live run).
//
//   after         map's name     backup name    temporary file
//   (made)        old            -              -
//   WriteNew()    old            -              new, on disk, locked
//   KeepOld()     old            old, on disk   new, on disk, locked
//   Commit()      new, on disk   old, on disk   -
//
// In between, a kill (SIGKILL, a power failure) can also leave: on the copy
// road, a second temporary file holding part or all of the old bytes; on
// FAT, an empty placeholder under the backup name (with or without the
// complete copy beside it); on the exchange road, the old file under the
// temporary name for an instant (the map's name holding the new bytes, the
// backup the old ones). A temporary file of a dead run is unlocked: the next
// run on the map removes it, whatever it holds, fills the placeholder it
// finds, takes the backup it finds for the backup made, and finishes the
// job.
//
// A failure of WriteNew() or KeepOld(), or of Commit() before its move, or
// giving up before Commit(), returns to "(made)" once the Replacement goes:
// the folder is as it was (with a backup found in place, as it was too; and
// with this run's backup kept, when the map's name no longer holds the old
// file). A failure of Commit() after its move (the folder cannot be forced
// to disk) leaves the names as after Commit(), but perhaps not yet on disk.
// When the map is no longer what was read, KeepOld() or Commit() fails with
// "map file changed during conversion" and leaves the map's name alone.
// Where the map's name held no file, KeepOld() keeps nothing and the backup
// name stays free.
#pragma once

#include <cstddef>
#include <string>

#include "mapup4/map_file.h"
#include "error/outcome.h"
#include "mapup4/temporary_names.h"
#include "platform/platform.h"

class Replacement {
 public:
  // `map` and `backup` are plain names in `folder`.
  // Its temporary files' names are drawn from `names`.
  Replacement(const platform::Folder& folder, temporary::NameSource& names, const char* map,
              const char* backup, MapFile& old);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  Outcome WriteNew(const char* bytes, std::size_t size);
  Outcome KeepOld();
  Outcome Commit();
  // Undoes the steps taken, nothing once committed. Every removal is tried.
  // Hands back, as clean-ups of an outcome that is no failure, every
  // clean-up of the replacement that failed: a file that its steps or
  // giving up could not remove (named as messages show it), a removal that
  // could not be forced to disk.
  Outcome GiveUp();

 private:
  enum class Stage { kMade, kWritten, kKept, kCommitted, kStopped };

  // Fails unless the step comes in its turn; a failed step stops them all.
  Outcome InTurn(Stage before, const Failure& failure) const;
  Outcome Finish(Stage reached, Outcome outcome);
  // The roads of KeepOld(), each giving the backup name the old bytes.
  Outcome LinkBackup();
  Outcome CopyBackup(bool overPlaceholder);
  Outcome MoveCopyToBackup(const std::string& copy, platform::FileHandle file,
                           bool overPlaceholder);
  Outcome MoveOverPlaceholder(const char* copy);
  // What KeepOld() makes of a backup name that is taken.
  Outcome TakeFoundBackup(const Outcome& refused);
  Outcome CompareWithOld(platform::FileHandle found, bool* same) const;
  bool IsPlaceholder(const platform::FileInfo& found) const;
  bool FileSystemHasLinks();
  Outcome CopyOldInto(platform::FileHandle copy, const char* name);
  Outcome GiveAttributes(platform::FileHandle file, const char* name,
                         const std::string& keeper, const Failure& failure) const;
  // The final move, by exchange where the system has it.
  Outcome MoveNewIntoPlace();
  // Fails unless the map is what was read (its name holds the open file,
  // unchanged; or still nothing); with `unreadable` where it cannot be
  // looked at.
  Outcome CheckMap(const Failure& unreadable) const;
  // Whether the map's name holds `file`; a name that holds nothing does not.
  platform::Status MapNameHolds(const platform::FileInfo& file, bool* holds) const;
  platform::Status RemoveIfHolds(const std::string& name,
                                 const platform::FileInfo& file) const;
  // A plain name as messages show it: with the folder's prefix.
  std::string Shown(const std::string& name) const;
  // The folder as messages name it: "maps", "." for the working folder.
  std::string ShownFolder() const;

  const platform::Folder& folder_;
  temporary::NameSource& names_;
  const std::string map_;
  const std::string backup_;
  MapFile& old_;
  Stage stage_ = Stage::kMade;
  std::string temporary_;
  platform::FileHandle temporaryFile_ = platform::kNoFile;  // open: locked
  platform::FileInfo temporaryInfo_;
  // What the steps taken have left for an uncommitted replacement to undo.
  bool temporaryMade_ = false;
  bool backupMade_ = false;  // by this run: not one found in place
  platform::FileInfo backupInfo_;  // the file this run put under the name
  bool backupKept_ = false;  // made, or found in place
  bool removedUnflushed_ = false;  // a name made and removed again
  Outcome cleanUps_;  // the clean-ups that failed, for GiveUp() to hand back
};
