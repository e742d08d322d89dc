// The map file's layout in both versions as the tests and the fuzzer read
// and make maps: sizes and offsets written down from the file format alone,
// apart from the converter's structures, so that what it writes is checked
// against something other than itself. Every value is little-endian.
#pragma once

#include <cstddef>

namespace support {
namespace layout {

// The header: a four-byte signature and a 16-bit version whose high byte
// is the major version.
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kVersionMinorAt = 4;
constexpr std::size_t kVersionMajorAt = 5;

// A version-4 map ends with the CRC-32 of everything before it.
constexpr std::size_t kTrailerSize = 4;

// The info block after the header; the offsets are within it. The name,
// the author (each its stated length and a zero byte) and the sky's 16-bit
// offsets (2 to the power pskybits) follow it.
struct InfoLayout {
  std::size_t size;
  std::size_t pskybits;  // 16-bit
  std::size_t lenName;   // 8-bit
  std::size_t lenAuthor;
  std::size_t numsectors;  // 16-bit counts of the records that follow
  std::size_t numwalls;
  std::size_t numsprites;
};

constexpr InfoLayout kInfo3{36, 16, 28, 29, 30, 32, 34};
constexpr InfoLayout kInfo4{39, 16, 31, 32, 33, 35, 37};

// One kind of base record: the record, its surface bytes right after it,
// and, when its signed 16-bit `extra` is above 0, its extension record.
struct RecordLayout {
  std::size_t size;          // the base record, the same in both versions
  std::size_t surfaceBytes;  // one element each in version 3
  std::size_t extraAt;       // the extension index, within the record
  std::size_t xSize3;        // the extension record in version 3
  std::size_t xSize4;        // and in version 4
  int slots;                 // of its table: valid indices are 1 .. slots - 1
  // The element number of the base record in failure reports; its surface
  // bytes and then its extension record take the numbers that follow.
  int element;

  constexpr int extensionElement() const { return element + static_cast<int>(surfaceBytes) + 1; }
};

constexpr RecordLayout kSector{37, 2, 35, 28, 52, 512, 6};
constexpr RecordLayout kWall{32, 1, 30, 20, 28, 512, 10};
constexpr RecordLayout kSprite{43, 1, 41, 20, 32, 2048, 13};

// Element numbers before the records.
constexpr int kHeaderElement = 1;
constexpr int kInfoElement = 2;
constexpr int kNameElement = 3;
constexpr int kAuthorElement = 4;
constexpr int kSkyElement = 5;

// The largest map the converter's tables hold.
constexpr int kMaxSectors = 1024;
constexpr int kMaxWalls = 8192;
constexpr int kMaxSprites = 4096;
constexpr int kMaxSkyBits = 8;
constexpr int kMaxTextLength = 63;  // of the name and the author

}  // namespace layout
}  // namespace support
