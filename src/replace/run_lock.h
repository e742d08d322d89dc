// The lock that tells a file is in a run's work, and the waits for it.
//
// A run locks its map as it opens it and each file it makes beside it, and
// holds the lock while the file stays open (platform::LockFile, one try).
// Waiting is this module's: the lock is asked for again and again rather
// than waited for in the system, so that a request to stop is heeded while
// the holder works; another run is waited for without end, since a run
// holds a map only while it converts it, another program a few seconds at
// most. The runs' mark (platform::MarkAsRun) tells the two apart. The
// waits by which runs take turns at a file where an open one stops the
// others (Windows) are this module's too: the waiting run lets go of the
// file and waits for the holder's mark of work (platform::StandBack), a file
// held open a moment is looked at again, a move that a look refuses for a
// moment is made again.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace run_lock {

// The pause between two tries at a lock that somebody holds.
constexpr int kPollMs = 20;

// How long a lock without the runs' mark is waited for: an editor or a
// backup program that reads the map lets go in that time; anything that
// holds it longer is not waited for.
constexpr int kProgramWaitMs = 3000;

// How often a file that somebody holds open so that it cannot be replaced
// (Windows) is looked at, kPollMs apart, before it counts as another
// program's: a run holds its map open a moment before it locks it, and its
// new file a moment after moving it over the map's name.
constexpr int kHolderLooks = 25;

// Opens the regular file `name` of `folder` as Folder::OpenRegular does,
// looking at it again, kHolderLooks times at most, while it gives kBusy
// and the user has not asked the run to stop.
platform::Status OpenRegular(const platform::Folder& folder, const char* name,
                             platform::FileHandle* file, platform::FileInfo* info,
                             platform::FileRole role);

// How often a move over a name that another process refuses for a moment
// (Windows: a second run looking at the file) is tried, kPollMs apart.
constexpr int kMoveAttempts = 50;

// Moves `from` over `to` as Folder::Replace does, with the same roles,
// trying again, kMoveAttempts times at most, while the move gives kBusy.
// `*restored`, when given, is the first failure to give the read-only
// attribute back among the tries (Folder::Replace).
platform::Status MoveOver(const platform::Folder& folder, const char* from, const char* to,
                          const char* keptAs, platform::Status* restored,
                          platform::FileRole fromRole, platform::FileRole toRole);

// Marks `file`, a map open for reading, as a run's and locks it. Without
// `wait`, kBusy at once where somebody holds it. With `wait`: another run's
// lock is waited for without end, `waitingForRun` called first; another
// program's for kProgramWaitMs, then kBusy with `*byProgram` set; kBusy,
// `*byProgram` clear, when the user asks the run to stop meanwhile.
platform::Status LockMap(platform::FileHandle file, bool wait,
                         const std::function<void()>& waitingForRun, bool* byProgram);

}  // namespace run_lock
