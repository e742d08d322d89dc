// Names as users type them, in the DOS manner, on every system.
#pragma once

namespace listing {

// What the user typed, in the system's form, rewritten in place: on POSIX
// systems every '\\' becomes '/', so that MAPS\\*.* names the folder MAPS;
// Windows takes the text as it is. Only typed text is ever converted, never a
// name that a folder lists.
void TypedPath(char* path);

}  // namespace listing
