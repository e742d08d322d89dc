#include "mapup4/change_extension.h"

#include <cstring>

#include "platform/platform.h"

bool ChangeExtension(char* cPath, const char* cNewExt) {
  if (std::strlen(cPath) >= static_cast<std::size_t>(platform::kMaxPath)) {
    return false;
  }
  // The parts are copied out first, so cPath can be rebuilt in place.
  platform::PathParts parts;
  platform::SplitPath(cPath, &parts);
  return platform::JoinPath(cPath, parts.drive, parts.dir, parts.name, cNewExt);
}
