#include "replace/run_lock.h"

namespace run_lock {

using platform::Status;

Status OpenRegular(const platform::Folder& folder, const char* name, platform::FileHandle* file,
                   platform::FileInfo* info, platform::FileRole role) {
  Status opened;
  for (int look = 1; look <= kHolderLooks; ++look) {
    opened = folder.OpenRegular(name, file, info, role);
    if (opened.kind() != Status::Kind::kBusy || platform::Interrupted()) break;
    if (look < kHolderLooks) platform::Pause(kPollMs);
  }
  return opened;
}

Status MoveOver(const platform::Folder& folder, const char* from, const char* to,
                const char* keptAs, Status* restored, platform::FileRole fromRole,
                platform::FileRole toRole) {
  if (restored != nullptr) *restored = Status();
  Status moved;
  for (int attempt = 1; attempt <= kMoveAttempts; ++attempt) {
    Status putBack;
    moved = folder.Replace(from, to, keptAs, &putBack, fromRole, toRole);
    if (restored != nullptr && restored->ok()) *restored = putBack;
    if (moved.kind() != Status::Kind::kBusy) break;
    if (attempt < kMoveAttempts) platform::Pause(kPollMs);
  }
  return moved;
}

namespace {

// Waits while `holder`, the mark of the run that holds the lock, is taken,
// until the user asks the run to stop; whether it was taken at the first
// look (else the holder is between its open and its lock, and the caller
// pauses before its next try).
bool WaitForMark(platform::HolderMark& holder) {
  if (holder.Free(0)) return false;
  bool had = false;
  while (!had && !platform::Interrupted()) had = holder.Free(kPollMs);
  return true;
}

// Holds again the name that the wait let go of, looked at again while
// another process has it for a moment (the holder moving its new file in).
Status HoldAgain(platform::FileHandle file) {
  Status held = platform::HoldAgain(file);
  while (held.kind() == Status::Kind::kBusy && !platform::Interrupted()) {
    platform::Pause(kPollMs);
    held = platform::HoldAgain(file);
  }
  return held;
}

// Waits for the lock of `file`, which another run holds, until it is had.
// kBusy when the user asks the run to stop meanwhile; any other failure of
// the lock, or of holding the file again (Windows), as it comes.
Status WaitForRun(platform::FileHandle file) {
  for (;;) {
    const Status locked = platform::LockFile(file);
    if (locked.kind() != Status::Kind::kBusy || platform::Interrupted()) return locked;
    bool waited = false;
    {
      platform::HolderMark holder;
      const Status stoodBack = platform::StandBack(file, &holder);
      if (!stoodBack.ok()) return stoodBack;
      if (holder.found()) waited = WaitForMark(holder);
    }
    const Status held = HoldAgain(file);
    if (!held.ok()) return held;
    // A pause that a request to stop cuts short only brings the next try
    // sooner, which then gives up.
    if (!waited) platform::Pause(kPollMs);
  }
}

}  // namespace

Status LockMap(platform::FileHandle file, bool wait, const std::function<void()>& waitingForRun,
               bool* byProgram) {
  // The mark first: a run that finds the lock taken then always finds the
  // mark of the run that took it. Without such locks (its failure) the lock
  // alone tells runs apart no worse.
  platform::MarkAsRun(file, false);
  Status locked = platform::LockFile(file);
  int waitedForProgram = 0;
  while (locked.kind() == Status::Kind::kBusy && wait && !platform::Interrupted()) {
    if (platform::HeldByRun(file)) {
      waitingForRun();
      locked = WaitForRun(file);
      continue;
    }
    if (waitedForProgram >= kProgramWaitMs) {
      *byProgram = true;
      break;
    }
    platform::Pause(kPollMs);
    waitedForProgram += kPollMs;
    locked = platform::LockFile(file);
  }
  return locked;
}

}  // namespace run_lock
