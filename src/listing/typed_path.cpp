/*
 * Turns typed backslashes into slashes where needed.
 */
#include "listing/typed_path.h"

#include "platform/platform.h"

namespace listing {

void TypedPath(char* path) {
  if (platform::kBackslashSeparates) return;
  for (; *path != '\0'; ++path) {
    // One byte for one: ProcessArgument relies on the unchanged length.
    if (*path == '\\') *path = '/';
  }
}

}  // namespace listing
