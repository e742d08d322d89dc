// The converter's own in-memory conversion applied to a copy of a map's
// bytes, for tests that compare its result with what the program leaves.
#pragma once

#include <vector>

#include "mapup4/convert.h"

namespace support {

// How the conversion ended, and the image after it.
struct ConvertedBytes : ::Conversion {
  std::vector<char> bytes;  // the version-4 file when converted, else what the image held
};

ConvertedBytes ConvertBytes(const std::vector<char>& version3);

// The version-4 file that the conversion in memory makes of `version3`;
// throws when the map does not convert.
std::vector<char> ConvertInMemory(const std::vector<char>& version3);

}  // namespace support
