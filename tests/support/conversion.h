// The converter's own in-memory conversion applied to a copy of a map's
// bytes, for tests that compare its result with what the program leaves.
#pragma once

#include <vector>

#include "mapup4/convert.h"

namespace support {

struct Conversion {
  MapStatus status;
  std::vector<char> bytes;  // the version-4 file when converted, else what the image held
};

Conversion ConvertBytes(const std::vector<char>& version3);

}  // namespace support
