// What a held folder does alike on every system, over its own primitives.
#include "platform/platform.h"

namespace platform {

Folder::~Folder() { Close(); }

Status Folder::NamesFile(const char* name, const FileInfo& info, bool* same,
                         FileRole role) const {
  FileInfo named;
  const Status described = Describe(name, &named, role);
  if (!described.ok()) return described;
  *same = SameFile(named, info);
  return Status();
}

}  // namespace platform
