// The conversion of one map file on disk, in place.
#pragma once

#include "mapup4/temporary_names.h"
#include "platform/platform.h"

// What a run keeps from one map to the next: the folder of the maps in work,
// held open while the maps that follow are in it too (a run converts a
// folder's maps one after the other), and the leftovers swept there. Made by
// the run, and gone with it.
struct PassRun {
  platform::Folder folder;
  temporary::LeftoverSweep sweep;
};

// Converts the version-3 map `filespec` to version 4, keeping the old bytes
// under the backup name ("MA3"). A file that is not a version-3 map is skipped
// with a message; every other failure is raised, once, through ThrowError.
// The map's line names it as `shown` (a list entry's name as the log shows
// it); the system's calls take `filespec`, which is `shown` when nullptr.
void ProcessFile(const char* shown, const char* filespec, PassRun& run);
