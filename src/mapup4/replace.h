// Putting a map's new image in the place of its old bytes, which stay under
// the backup name. The map's name holds, at every instant, either its
// complete old bytes or its complete new bytes, even if the run is killed or
// the power fails; a file that has the backup name already is never
// replaced.
//
// Calling sequence:
//
//   - Make a Replacement for the map's name and the backup name, with the
//     run's FolderFlusher. The names and the flusher must outlive it.
//   - WriteNew(): first the temporary files that dead runs left beside the
//     map are removed (platform::RemoveLeftoversBeside: unlocked, of the
//     user's own, empty or beginning with the map signature; the folder is
//     forced to disk when one went). Then the new image goes to a fresh
//     temporary file beside the map (its name is the map's followed by
//     ".XXXXXXXX.tmp"), forced to disk. The file stays open, and so locked,
//     until it is moved or removed: the mark of a live run's file.
//   - KeepOld(): the old bytes get the backup name without leaving the
//     map's name: a second link to the map's file, or, where the file system
//     has no links, a copy of it, forced to disk under a second temporary
//     name and then moved to the backup name. A backup name that is taken
//     already counts as the backup made when it is provably what an
//     interrupted run made of this map (the map's own file under a second
//     name, or a complete copy of exactly its bytes); anything else there
//     fails the step with kBackupExists. The folder is forced to disk.
//   - Commit(): the temporary file moves over the map's name in one atomic
//     step, is closed, and the folder is forced to disk again.
//
// Each step returns success or the failure to report, with the system's
// reason; after a failure, take no further step. The caller may also give
// up between steps (the user interrupted the run). A Replacement that goes
// before it is committed undoes the steps taken, the last one first, and
// forces the folder to disk: it removes its temporary file and a backup that
// this run made, never one that it found.
//
// State diagram: what each name holds once a step has succeeded ("old" and
// "new": the complete old and new bytes; "-": no file; "on disk": forced to
// stable storage; "locked": held open by the live run).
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
// leaves the names as after Commit(), but perhaps not yet on disk. Where the
// map's name holds no file, KeepOld() keeps nothing and the backup name
// stays free. A run killed at any point (SIGKILL, a power failure) leaves
// one of the rows above, and perhaps an unlocked temporary file beside the
// map; the next run on the map removes that file, takes the backup it finds
// for the backup made, and finishes the job.
#pragma once

#include <cstddef>

#include "mapup4/outcome.h"
#include "platform/platform.h"

class Replacement {
 public:
  Replacement(const char* map, const char* backup,
              platform::FolderFlusher& folders);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  Outcome WriteNew(const char* bytes, std::size_t size);
  Outcome KeepOld();
  Outcome Commit();

 private:
  void RemoveLeftovers();

  const char* map_;
  const char* backup_;
  platform::FolderFlusher& folders_;
  char temporary_[platform::kMaxPath];
  platform::FileHandle temporaryFile_ = platform::kNoFile;  // open: locked
  // What the steps taken have left for an uncommitted replacement to undo.
  bool temporaryMade_ = false;
  bool backupMade_ = false;  // by this run: not one found in place
  bool committed_ = false;
};
