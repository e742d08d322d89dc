// The conversion of one map file on disk, in place.
#pragma once

#include "listing/file_search.h"
#include "mapup4/temporary_names.h"
#include "platform/platform.h"

// Everything of one run, made when it starts and gone with it: the search
// that expands the command line (a folder it lists is read once, however
// many arguments name it), the folder of the maps in work, held open while
// the maps that follow are in it too (a run converts a folder's maps one
// after the other), the leftovers swept in each folder, and the random
// source of the temporary names.
struct PassRun {
  listing::FileSearch commandLine;
  platform::Folder folder;
  temporary::LeftoverSweep sweep;
  temporary::NameSource names;
};

// Converts the version-3 map `filespec` to version 4, keeping the old bytes
// under the backup name ("MA3"). A file that is not a version-3 map is skipped
// with a message; every other failure, running out of memory among them, is
// raised once through ThrowError, after the steps taken have been undone.
// The map's line names it as `shown` (a list entry's name as the log shows
// it); the system's calls take `filespec`, which is `shown` when nullptr.
void ProcessFile(const char* shown, const char* filespec, PassRun& run);
