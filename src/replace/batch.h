// A group of maps of one folder, replaced together: each step of the
// calling sequence (replacement.h) is taken for every map of the group
// before the next, so that the flushes that make each map safe are paid
// once for the group, not once for every map.
//
// The phases of Commit(), and what a power cut (or a kill) after each
// leaves; before the first, the group's temporary files hold the new
// images, written but perhaps not on disk, and every map's name its old
// bytes:
//
//   phase                                 a power cut then leaves
//   1. the new files, and the old ones    every map old; temporary files,
//      to be linked, flushed together     unlocked, which a rerun removes
//   2. the backups made (links, copies)   every map old; some backups, each
//                                         old, or gone again
//   3. the folder flushed once            every map old, with its backup
//   4. the exchanges (or moves), each     each map new or old, every backup
//      after its proof                    old; the old file under a
//                                         temporary name for an instant
//   5. the folder flushed once, then      every map new, with its backup
//      the proof flush of one new file
//
// A rerun finishes whatever a cut left: it takes a backup that holds the
// map's bytes for the one made, removes the dead run's temporary files and
// converts the maps still old. Only after phase 5 are the maps' lines
// printed, so "OK." always means on disk.
//
// A failure at map j in any phase stops the group there: the maps before j
// go on to the end of the phases and are converted; map j and those after
// it are given up (replacement.h) and left as they were. A failure of a
// flush that serves the whole group (phases 3 and 5) is the first map's.
// A request to stop before phase 4 gives the whole group up; from phase 4
// on the group is finished.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "error/outcome.h"
#include "platform/platform.h"
#include "replace/flusher.h"
#include "replace/map_in_work.h"
#include "replace/replacement.h"

// One map of a group: its map in work, its replacement once written, and
// what its line says on standard error, in order.
struct StagedMap {
  MapInWork map;
  // The file under the map's name, where the map was loaded from another
  // name; otherwise unused.
  MapInWork target;
  Outcome said;
  std::unique_ptr<Replacement> replacement;
};

class Batch {
 public:
  // The most maps a group holds: measured, a larger group buys no more
  // speed (docs/performance.md), and two open files a map stay far below
  // any system's limit.
  static constexpr std::size_t kMaxMaps = 64;

  // How a group's commit ended: maps [0, converted) are in place, on disk.
  // When `converted` is short of the group, map `converted` failed with
  // `failure` (or was given up for a request to stop, `interrupted`), and
  // every map from it on is as it was. `cleanUps[i]` holds what map i's
  // line is to say of its clean-ups (the failing map's: of those after it
  // too).
  struct End {
    std::size_t converted = 0;
    Outcome failure;
    bool interrupted = false;
    std::vector<Outcome> cleanUps;
  };

  // The flushes of a group go out through `flusher`.
  Batch(const platform::Folder& folder, Flusher& flusher)
      : folder_(folder), flusher_(flusher) {}

  // Carries out the phases for `maps`, each of which has been written
  // (Replacement::Write); the replacements are over when it returns.
  End Commit(std::vector<std::unique_ptr<StagedMap>>& maps);

 private:
  const platform::Folder& folder_;
  Flusher& flusher_;
};
