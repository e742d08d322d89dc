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
//   - WriteNew(): the new image goes to a fresh temporary file beside the
//     map (its name is the map's followed by ".XXXXXXXX.tmp"), forced to
//     disk.
//   - KeepOld(): the old bytes get the backup name without leaving the
//     map's name: a second link to the map's file, or, where the file system
//     has no links, a copy of it, forced to disk under a second temporary
//     name and then moved to the backup name. The folder is forced to disk.
//   - Commit(): the temporary file moves over the map's name in one atomic
//     step, and the folder is forced to disk again.
//
// Each step returns success or the failure to report, with the system's
// reason; after a failure, take no further step, but GiveUp(), which undoes
// the steps taken, the last one first, and says what it could not remove. A
// Replacement that goes before it is committed gives up by itself.
//
// State diagram: what each name holds once a step has succeeded ("old" and
// "new": the complete old and new bytes; "-": no file; "on disk": forced to
// stable storage).
//
//   after         map's name     backup name    temporary file
//   (made)        old            -              -
//   WriteNew()    old            -              new, on disk
//   KeepOld()     old            old, on disk   new, on disk
//   Commit()      new, on disk   old, on disk   -
//
// A failure of WriteNew() or KeepOld(), or of Commit() before its move,
// returns to "(made)" once the Replacement goes: the folder is as it was. A
// failure of Commit() after its move (the folder cannot be forced to disk)
// leaves the names as after Commit(), but perhaps not yet on disk. Where the
// map's name holds no file, KeepOld() keeps nothing and the backup name
// stays free. A run killed at any point leaves one of the rows above, and
// perhaps a temporary file beside the map.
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
  // Nothing once committed. Every removal is tried; the first that fails is
  // returned, with `*left` set to the name it leaves behind.
  platform::Status GiveUp(const char** left);

 private:
  const char* map_;
  const char* backup_;
  platform::FolderFlusher& folders_;
  char temporary_[platform::kMaxPath];
  // What the steps taken have left for an uncommitted replacement to undo.
  bool temporaryMade_ = false;
  bool backupMade_ = false;
  bool committed_ = false;
};
