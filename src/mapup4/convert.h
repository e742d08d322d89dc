// The in-memory conversion of one map: a loaded version-3 image in, the exact
// bytes of its version-4 file out. The conversion pass, the fuzzer and the
// benchmarks all go through ConvertMap.
#pragma once

#include <cstdint>
#include <memory>

#include "error/failures.h"
#include "mapup4/layout.h"
#include "mapup4/sector.h"
#include "mapup4/sprite.h"
#include "mapup4/wall.h"

// A whole map file held in memory.
struct MapImage {
  std::unique_ptr<char[]> bytes;
  std::int32_t size = 0;
};

// What a map that did not fail came to.
enum class MapStatus {
  kConverted,     // `image` now holds the version-4 file
  kNotVersion3,   // wrong signature or major version: `image` is unchanged
};

// What the conversion of one map came to: its fault, where it failed (the
// map is given up: `image` is empty), else its status.
struct Conversion {
  Fault fault;  // which failure, and at which element
  MapStatus status = MapStatus::kConverted;

  bool failed() const { return fault.failed(); }
  bool converted() const { return !failed() && status == MapStatus::kConverted; }
  bool notVersion3() const { return !failed() && status == MapStatus::kNotVersion3; }
};

// Decodes the version-3 image in `image` into the global map tables, converting
// every record on the way, and replaces it with the version-4 image, whose
// CRC-32 trailer is also left in gMapCRC. The version-3 bytes are released as
// soon as they are decoded, so that one image at most is held at a time. A
// failure is handed back, not raised: the first element that failed (a
// truncated map, a value the tables cannot take), or the memory for the new
// image.
Conversion ConvertImage(MapImage& image);

// ConvertImage with its fault raised once through ThrowError, for a caller
// that has nothing of its own to undo first (the fuzzer, the benchmarks).
Conversion ConvertMap(MapImage& image);

// The most bytes a version-3 map within the table limits can use: both texts
// at their longest with their terminators, the whole sky table, and every
// record with an extension record. Whatever a file holds beyond them is never
// read.
constexpr std::int32_t kMaxVersion3Size =
    sizeof(HEADER3) + sizeof(INFO3) + 2 * (kMaxNameLength + 1) +
    kMaxSkyTiles * sizeof(std::int16_t) + kMaxSectors * kSectorGroupBytes3 +
    kMaxWalls * kWallGroupBytes3 + kMaxSprites * kSpriteGroupBytes3;

// What encoding needs of a decoded map besides the global tables.
struct DecodedMap {
  INFO3 info3;              // the info block as read
  std::int16_t numsprites;  // the sprite count, which has no global
  // How many of the sectors, walls and sprites carry an extension record,
  // counted while decoding, so that sizing the new image needs no second
  // walk over the tables.
  std::int16_t numxsectors;
  std::int16_t numxwalls;
  std::int16_t numxsprites;
};

// The decoding's end, as a conversion's; `map` is complete when converted().
struct DecodeResult : Conversion {
  DecodedMap map{};
};

// The stages of ConvertMap, apart so that they can be measured without the
// CRC-32. DecodeMap decodes and converts the version-3 image `bytes` into
// the global map tables. Version4Size gives the exact size of the version-4
// file of `map`, and EncodeMapBody writes all of that file but its 4-byte
// trailer into `out`, a block of that size, and hands back the fault of the
// element that did not fit; both read the tables too, so they hold for the
// map decoded last. Neither raises anything.
DecodeResult DecodeMap(const char* bytes, std::int32_t size);
std::int32_t Version4Size(const DecodedMap& map);
Fault EncodeMapBody(const DecodedMap& map, char* out, std::int32_t size);
