// A copy of a built program (or a library to preload into one) that another
// user can run. The build folder lies inside the checkout, which may sit where
// only its owner can enter (a home folder of mode 0700): a test that runs the
// tool as another user runs this copy instead. POSIX only.
#pragma once

#include <string>

namespace support {

// The path of a copy of `file`, made at the first call for it in a folder of
// the system's temporary folder that every user may enter and read, the copy
// readable and executable by all. Later calls give the same copy; the folder
// goes when the test program ends. Empty when the copy cannot be made.
std::string CopyForOtherUsers(const std::string& file);

}  // namespace support
