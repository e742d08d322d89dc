#include "replace/map_in_work.h"

#include <string>

#include "error/error.h"
#include "replace/run_lock.h"

namespace {

using platform::Status;

// A name that keeps changing under the lock is not going to settle.
constexpr int kAttempts = 100;

}  // namespace

Status MapInWork::Open(const platform::Folder& folder, const char* name, const char* shown,
                       Waiting waiting, bool* byProgram) {
  Close();
  *byProgram = false;
  bool told = false;  // once for the map, however often the name changes
  Status opened;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    opened = run_lock::OpenRegular(folder, name, &handle_, &info_, platform::FileRole::kMap);
    if (!opened.ok()) {
      if (opened.kind() == Status::Kind::kMissing) opened_ = true;
      // Held open by another program in a way that keeps it from being
      // replaced (Windows): refused after the few looks given it.
      if (opened.kind() == Status::Kind::kBusy && !platform::Interrupted()) *byProgram = true;
      return opened;
    }
    const Status locked = run_lock::LockMap(
        handle_, waiting == Waiting::kWait,
        [&] {
          if (!told) SayBetweenLines(shown, "in use by another run; waiting for it");
          told = true;
        },
        byProgram);
    if (!locked.ok()) {
      Close();
      return locked;
    }
    // The run that held it may have put its new map under the name: that
    // is the map now. What the lock found is described afresh, since the
    // other run's steps changed it; where the name holds it, the name's
    // description is the file's.
    platform::FileInfo now;
    const Status named = folder.Describe(name, &now, platform::FileRole::kMap);
    if (named.ok() && platform::SameFile(now, info_)) {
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
