// Putting a map's new image in the place of its old bytes, which stay under
// the backup name. The map's name holds, at every instant, either its
// complete old bytes or its complete new bytes, even if the run is killed or
// the power fails; a file that has the backup name already is never
// replaced, and the backup never holds anything but the map's own old bytes,
// whatever another user does in a folder shared with him.
//
// Calling sequence:
//
//   - Open the file under the map's name as a MapFile (the pass loads the map
//     through it) and keep it open. Every step works from that open file:
//     the new file's permission bits, owner and group, and the bytes, bits,
//     owner, group and times of a copied backup come from it, never from the
//     name again.
//   - Make a Replacement for the map's name, the backup name and the MapFile,
//     with the run's FolderFlusher. All of them must outlive it.
//   - WriteNew(): first the temporary files that dead runs left beside the
//     map are removed (platform::RemoveLeftoversBeside: unlocked, of the
//     user's own, empty or beginning with the map signature; the folder is
//     forced to disk when one went). Then the new image goes to a fresh
//     temporary file beside the map (its name is the map's followed by
//     ".XXXXXXXX.tmp"), with the old file's bits plus owner write, its owner
//     and group, forced to disk. The file stays open, and so locked, until
//     it is moved or removed: the mark of a live run's file.
//   - KeepOld(): the old bytes get the backup name without leaving the
//     map's name. First the map's name must still hold the open file. Then,
//     for a file with a single name: the old file is forced to disk and the
//     backup name is linked to it (and must then name that very file). For a
//     file with further names, which would all share a linked backup, or
//     where the file system has no links: a copy read from the open file,
//     forced to disk under a second temporary name (locked as the first) and
//     moved to the backup name in a step that refuses an existing one; where
//     the file system has no such move either (FAT), the backup name itself
//     is created, only if free, as an empty placeholder, and the complete
//     copy is moved over it. A backup name that is taken already counts as
//     the backup made when it is provably what an interrupted run made of
//     this map (the open file under a second name, or a complete copy of
//     exactly its bytes; on FAT also the empty placeholder, which is then
//     replaced); anything else there fails the step with kBackupExists. The
//     folder is forced to disk.
//   - Commit(): the map's name must still hold the open file (or still
//     nothing, where it held none), which is then closed; the temporary file
//     moves over the map's name in one atomic step, is closed, and the
//     folder is forced to disk again.
//
// Each step returns success or the failure to report, with the system's
// reason; after a failure, take no further step, but GiveUp(). The caller
// may also give up between steps (the user interrupted the run). GiveUp()
// undoes the steps taken, the last one first: it removes its temporary file
// and a backup that this run made, never one that it found, forces the
// folder to disk, so that a power cut does not bring the names back, and
// says what it could not remove. A Replacement that goes before it is
// committed gives up by itself.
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
// A failure of WriteNew() or KeepOld(), or of Commit() before its move, or
// giving up before Commit(), returns to "(made)" once the Replacement goes:
// the folder is as it was (with a backup found in place, as it was too). A
// failure of Commit() after its move (the folder cannot be forced to disk)
// leaves the names as after Commit(), but perhaps not yet on disk. When the
// map's name no longer holds the open file, KeepOld() or Commit() fails with
// "map file changed during conversion" and leaves that name alone. Where the
// map's name held no file, KeepOld() keeps nothing and the backup name stays
// free. A run killed at any point (SIGKILL, a power failure) leaves one of
// the rows above, and perhaps an unlocked temporary file beside the map; the
// next run on the map removes that file, takes the backup it finds for the
// backup made (or fills the placeholder it finds), and finishes the job.
#pragma once

#include <cstddef>

#include "mapup4/outcome.h"
#include "platform/platform.h"

// The file that a map's name holds as its conversion begins, open for
// reading. Closed when it goes.
class MapFile {
 public:
  MapFile() = default;  // no file: the name held none
  ~MapFile() { Close(); }
  MapFile(const MapFile&) = delete;
  MapFile& operator=(const MapFile&) = delete;

  // Opens the regular file `path` (platform::OpenRegularFile). A map is never
  // reached through a symbolic link, as a search never lists one, and a FIFO
  // is refused instead of waited for.
  platform::Status Open(const char* path);
  // Closes the file; what it was stays described.
  void Close();

  bool isOpen() const { return handle_ != platform::kNoFile; }
  platform::FileHandle handle() const { return handle_; }
  const platform::FileInfo& info() const { return info_; }

 private:
  platform::FileHandle handle_ = platform::kNoFile;
  platform::FileInfo info_;
};

class Replacement {
 public:
  Replacement(const char* map, const char* backup, MapFile& old,
              platform::FolderFlusher& folders);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  Outcome WriteNew(const char* bytes, std::size_t size);
  Outcome KeepOld();
  Outcome Commit();
  // Nothing once committed. Every removal is tried; the first that fails is
  // returned, with `*left` set to the name it leaves behind.
  platform::Status GiveUp(const char** left);

 private:
  // Removes what dead runs left beside the map.
  void RemoveLeftovers();
  // The roads of KeepOld(), each giving the backup name the old bytes.
  Outcome LinkBackup();
  Outcome CopyBackup();
  Outcome MoveOverPlaceholder(const char* copy);
  bool HoldsPlaceholder() const;
  Outcome CopyOldInto(platform::FileHandle copy, const char* name);
  // Whether the file under the backup name is what an interrupted run made.
  bool IsBackupAlready() const;
  // Fails unless the map's name holds what it held when the map was opened;
  // with `unreadable` where the name cannot be looked at.
  Outcome CheckMapName(const Failure& unreadable) const;

  const char* map_;
  const char* backup_;
  MapFile& old_;
  platform::FolderFlusher& folders_;
  char temporary_[platform::kMaxPath];
  platform::FileHandle temporaryFile_ = platform::kNoFile;  // open: locked
  // What the steps taken have left for an uncommitted replacement to undo.
  bool temporaryMade_ = false;
  bool backupMade_ = false;  // by this run: not one found in place
  bool backupKept_ = false;  // made, or found in place
  bool removedUnflushed_ = false;  // a name made and removed again
  bool committed_ = false;
};
