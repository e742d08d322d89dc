#include "replace/map_in_work.h"

#include <string>

#include "error/error.h"

namespace {

using platform::Status;

// A name that keeps changing under the lock is not going to settle.
constexpr int kAttempts = 100;

// How long a lock without the runs' mark is waited for: an editor or a
// backup program that reads the map lets go in that time; anything that
// holds it longer is not waited for.
constexpr int kProgramWaitMs = 3000;
constexpr int kPollMs = 20;

}  // namespace

Status MapInWork::TakeLock(const char* shown, Waiting waiting, bool* told, bool* byProgram) {
  // The mark first: a run that finds the lock taken then always finds the
  // mark of the run that took it.
  // Without such locks (its failure) the lock alone tells runs apart no worse.
  platform::MarkAsRun(handle_, false);
  Status locked = platform::LockFile(handle_, false);
  int waitedForProgram = 0;
  while (locked.kind() == Status::Kind::kBusy && waiting == Waiting::kWait &&
         !platform::Interrupted()) {
    if (platform::HeldByRun(handle_)) {
      if (!*told) SayBetweenLines(shown, "in use by another run; waiting for it");
      *told = true;
      locked = platform::LockFile(handle_, true);
      continue;
    }
    if (waitedForProgram >= kProgramWaitMs) {
      *byProgram = true;
      break;
    }
    platform::Pause(kPollMs);
    waitedForProgram += kPollMs;
    locked = platform::LockFile(handle_, false);
  }
  return locked;
}

Status MapInWork::Open(const platform::Folder& folder, const char* name, const char* shown,
                       Waiting waiting, bool* byProgram) {
  Close();
  *byProgram = false;
  bool told = false;  // once for the map, however often the name changes
  Status opened;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    opened = folder.OpenRegular(name, &handle_, &info_, platform::FileRole::kMap);
    if (!opened.ok()) {
      if (opened.kind() == Status::Kind::kMissing) opened_ = true;
      // Held open by another program in a way that keeps it from being
      // replaced (Windows): refused after the few looks that OpenRegular
      // gives it.
      if (opened.kind() == Status::Kind::kBusy && !platform::Interrupted()) *byProgram = true;
      return opened;
    }
    const Status locked = TakeLock(shown, waiting, &told, byProgram);
    if (!locked.ok()) {
      Close();
      return locked;
    }
    // The run that held it may have put its new map under the name: that
    // is the map now. What the lock found is described afresh, since the
    // other run's steps changed it; where the name holds it, the name's
    // description is the file's.
    platform::FileInfo now;
    const Status named = folder.Describe(name, &now);
    if (named.ok() && now.device == info_.device && now.number == info_.number) {
      wasOpened_ = true;
      opened_ = true;
      info_ = now;
      return Status();
    }
    Close();
    if (!named.ok() && named.kind() != Status::Kind::kMissing) return named;
    opened = named;
  }
  if (opened.kind() == Status::Kind::kMissing) opened_ = true;
  return opened;
}

void MapInWork::Close() {
  if (handle_ == platform::kNoFile) return;
  platform::CloseFile(handle_);  // only read from: closing cannot lose anything
  handle_ = platform::kNoFile;
}
