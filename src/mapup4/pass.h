// The conversion of one map file on disk, in place.
#pragma once

// Converts the version-3 map `filespec` to version 4, keeping the old bytes
// under the backup name ("MA3"). A file that is not a version-3 map is skipped
// with a message; every other failure is raised, once, through ThrowError.
// The map's line names it as `shown` (a list entry's name as the log shows
// it); the system's calls take `filespec`, which is `shown` when nullptr.
void ProcessFile(const char* shown, const char* filespec = nullptr);
