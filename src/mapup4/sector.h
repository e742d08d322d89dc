// Sectors: the conversion of their extension records (xsector.h) and the
// sector steps of decoding and encoding.
#pragma once

#include <cstdint>

#include "error/failures.h"
#include "mapup4/layout.h"
#include "mapup4/xsector.h"

class IOBuffer;

// Overwrites all of `converted` with the version-4 form of the extension
// record `old` of a sector whose heights are `ceilingz` and `floorz`; the
// door types become z-motion sectors whose off state closes them.
void ConvertXSector(const XSECTOR3& old, std::int32_t ceilingz,
                    std::int32_t floorz, XSECTOR* converted);

// A sector in the file: its SECTOR and its ceiling and floor surface bytes,
// alike in both versions, then its extension record if its extra is above 0.
// A group is a sector with its extension record, the most one sector takes.
constexpr std::int32_t kSectorBaseBytes = sizeof(SECTOR) + 2;
constexpr std::int32_t kSectorGroupBytes3 = kSectorBaseBytes + sizeof(XSECTOR3);
constexpr std::int32_t kSectorGroupBytes4 = kSectorBaseBytes + sizeof(XSECTOR);

// Reads and converts the map's `numsectors` sectors from `input` into the
// tables, and counts in `numxsectors` those with an extension record. The
// fault of the first element that failed: the map is then given up.
Fault ReadSectors(IOBuffer& input, std::int16_t* numxsectors);

// Writes the map's `numsectors` sectors from the tables to `output`; the fault of
// the first element that failed.
Fault WriteSectors(IOBuffer& output);
