// Hand-made version-3 maps and readers of the bytes the converter returns,
// for the conversion tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mapup4/convert.h"
#include "mapup4/layout.h"
#include "mapup4/sector.h"
#include "mapup4/sprite.h"
#include "mapup4/wall.h"
#include "support/bitwise_crc32.h"
#include "support/conversion.h"
#include "support/error_recorder.h"
#include "support/map_bytes.h"

using Bytes = std::vector<char>;

using support::ErrorRecorder;
using support::Report;

struct SectorEntry {
  SECTOR record;
  std::uint8_t ceilingSurf;
  std::uint8_t floorSurf;
  XSECTOR3 x;  // stored when record.extra > 0
};
struct WallEntry {
  WALL record;
  std::uint8_t surf;
  XWALL3 x;
};
struct SpriteEntry {
  SPRITE record;
  std::uint8_t surf;
  XSPRITE3 x;
};

// A version-3 map put together field by field. Everything starts zeroed;
// Bytes() fills in the lengths and counts of the info block.
class MapBuilder {
 public:
  MapBuilder();

  SectorEntry& AddSector(std::int16_t extra = 0);
  WallEntry& AddWall(std::int16_t extra = 0);
  SpriteEntry& AddSprite(std::int16_t extra = 0);

  Bytes ToBytes() const;

  HEADER3 header;
  INFO3 info;
  std::string name;      // the characters stored for the name
  char nameEnd = 0;      // the byte stored after them
  std::string author;
  char authorEnd = 0;
  std::vector<std::int16_t> sky;  // 1 << info.pskybits entries
  std::vector<SectorEntry> sectors;
  std::vector<WallEntry> walls;
  std::vector<SpriteEntry> sprites;
  Bytes trailing;  // bytes after the last element
};

using Converted = support::ConvertedBytes;

Converted Convert(const Bytes& version3);

// One element of a version-3 map: its number and where it ends.
struct ElementEnd {
  int number;
  std::size_t end;
};

// The elements of a version-3 map within the table limits, in file order,
// found from its bytes alone.
std::vector<ElementEnd> Version3Elements(const Bytes& map);

// The CRC-32 of zip and gzip, bit by bit.
using support::BitwiseCrc32;

template <typename T>
T ReadAt(const Bytes& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <typename T>
void WriteAt(Bytes& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Where the records of a version-4 file begin: after the header, INFO4,
// both texts and the sky offsets.
std::size_t Version4RecordsOffset(const Bytes& version4);
