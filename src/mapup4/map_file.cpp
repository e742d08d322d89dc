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
    // other run's steps changed it.
    bool same = false;
    const Status named = folder.NamesFile(name, info_, &same);
    if (named.ok() && same) {
      wasOpened_ = true;
      return Redescribe();
    }
    Close();
    if (!named.ok() && named.kind() != Status::Kind::kMissing) return named;
    opened = named;
  }
  return opened;
}

Status MapFile::Redescribe() {
  platform::FileInfo now;
  const Status described = platform::DescribeFile(handle_, &now);
  if (described.ok()) info_ = now;
  return described;
}

void MapFile::Close() {
  if (handle_ == platform::kNoFile) return;
  platform::CloseFile(handle_);  // only read from: closing cannot lose anything
  handle_ = platform::kNoFile;
}
