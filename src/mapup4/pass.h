// The conversion of map files on disk, in place, a group of them at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listing/file_search.h"
#include "platform/platform.h"
#include "replace/batch.h"
#include "replace/flusher.h"
#include "replace/temporary_names.h"

// A map's line in the log, as far as its conversion has come: the line of
// a map in a group is printed only once the group is committed, so that
// "OK." means on disk, and the log reads as if the maps had been taken one
// after the other.
struct MapLine {
  std::string shown;     // the map's name as the log shows it
  std::string shownNew;  // the new file's, once the names are formed
  Outcome swept;         // the sweep's clean-ups, said after its name
  // Its map's place among the group's staged maps; kSkipped for a map that
  // is no version-3 map.
  static constexpr std::size_t kSkipped = static_cast<std::size_t>(-1);
  std::size_t staged = kSkipped;
};

// Everything of one run, made when it starts and gone with it: the search
// that expands the command line (a folder it lists is read once, however
// many arguments name it), the folder of the maps in work, held open while
// the maps that follow are in it too, the leftovers swept in each folder,
// the random source of the temporary names, the threads that flush a
// group's files together, and the group of maps staged
// for their commit, with their lines in list order.
struct PassRun {
  listing::FileSearch commandLine;
  platform::Folder folder;
  temporary::LeftoverSweep sweep;
  temporary::NameSource names;
  Flusher flusher;
  // The folder whose file system refused to link a backup: the backups of
  // its later maps are copies, made with their new files.
  std::optional<std::string> folderWithoutLinks;
  // The maps staged, and the lines of every map since the group began
  // (skipped maps' among them, whose lines wait for those before them).
  std::vector<std::unique_ptr<StagedMap>> staged;
  std::vector<MapLine> lines;

  PassRun() = default;
  PassRun(const PassRun&) = delete;
  PassRun& operator=(const PassRun&) = delete;
  // Gives up what is staged, should the run end without a commit.
  ~PassRun();
};

// Converts the version-3 map `filespec` to version 4, keeping the old bytes
// under the backup name ("MA3"), as one map of the run's group: the map is
// staged, and the group committed once it is full, before a map of another
// folder, before a map another run holds, and at the end (FinishFiles). A
// file that is not a version-3 map is skipped with a message; every other
// failure, running out of memory among them, is raised once through
// ThrowError, after the maps before it are committed and the steps taken
// for it and those after it have been undone. The map's line names it as
// `shown` (a list entry's name as the log shows it); the system's calls take
// `filespec`, which is `shown` when nullptr. False once the run is to stop:
// a failure was raised, whatever the handler did, or the user asked the run
// to stop and every map staged is as it was again (the run's end then ends
// the program as the request would have, platform::StopCatchingInterruptions).
[[nodiscard]] bool StageFile(const char* shown, const char* filespec, PassRun& run);

// Commits the maps staged, and prints their lines. False once the run is
// to stop.
[[nodiscard]] bool FinishFiles(PassRun& run);

// One map staged and committed at once.
[[nodiscard]] bool ProcessFile(const char* shown, const char* filespec, PassRun& run);
