#include "mapup4/map_file.h"

#include <string>

#include "error/error.h"

namespace {

using platform::Status;

// A name that keeps changing under the lock is not going to settle.
constexpr int kAttempts = 100;

}  // namespace

Status MapFile::Open(const platform::Folder& folder, const char* name,
                     const char* shown) {
  Close();
  bool told = false;
  Status opened;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    opened = folder.OpenRegular(name, &handle_, &info_);
    if (!opened.ok()) return opened;
    Status locked = platform::LockFile(handle_, false);
    if (locked.kind() == Status::Kind::kBusy) {
      if (!told) SayAside(shown, "in use by another run; waiting for it");
      told = true;
      locked = platform::LockFile(handle_, true);
    }
    if (!locked.ok() && locked.kind() != Status::Kind::kNotSupported) {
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
      info_ = now;
      return Status();
    }
    Close();
    if (!named.ok() && named.kind() != Status::Kind::kMissing) return named;
    opened = named;
  }
  return opened;
}

void MapFile::Close() {
  if (handle_ == platform::kNoFile) return;
  platform::CloseFile(handle_);  // only read from: closing cannot lose anything
  handle_ = platform::kNoFile;
}
