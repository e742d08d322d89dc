// The in-memory conversion of one map: a loaded version-3 image in, the exact
// bytes of its version-4 file out. The conversion pass, the fuzzer and the
// benchmarks all go through ConvertMap.
#pragma once

#include <cstdint>
#include <memory>

// A whole map file held in memory.
struct MapImage {
  std::unique_ptr<char[]> bytes;
  std::int32_t size = 0;
};

enum class MapStatus {
  kConverted,     // `image` now holds the version-4 file
  kNotVersion3,   // wrong signature or major version: `image` is unchanged
  kFailed,        // a failure was raised through ThrowError: `image` is empty
};

// Decodes the version-3 image in `image` into the global map tables, converting
// every record on the way, and replaces it with the version-4 image, whose
// CRC-32 trailer is also left in gMapCRC. The version-3 bytes are released as
// soon as they are decoded, so that one image at most is held at a time.
MapStatus ConvertMap(MapImage& image);

// The most bytes a version-3 map within the table limits can use; whatever a
// file holds beyond them is never read.
constexpr std::int32_t kMaxVersion3Size =
    44 + 63 + 63 + 2 * 256 + (39 + 28) * 1024 + (33 + 20) * 8192 +
    (44 + 20) * 4096;

// The stages of ConvertMap, apart so that they can be measured without the
// CRC-32. DecodeMap decodes and converts the version-3 image `bytes` into
// the global map tables; Version4Size gives the exact size of the version-4
// file of the map just decoded; EncodeMapBody writes all of that file but
// its 4-byte trailer into `out`, a block of Version4Size() bytes, and is
// false after a raised failure.
MapStatus DecodeMap(const char* bytes, std::int32_t size);
std::int32_t Version4Size();
bool EncodeMapBody(char* out, std::int32_t size);
