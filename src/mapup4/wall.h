// Walls: the conversion of their extension records (xwall.h) and the wall
// steps of decoding and encoding.
#pragma once

#include <cstdint>

#include "error/failures.h"
#include "mapup4/layout.h"
#include "mapup4/xwall.h"

class IOBuffer;

// Overwrites all of `converted` with the version-4 form of the wall
// extension record `old`: every field keeps its value, busy gains a bit and
// type moves up by one.
void ConvertXWall(const XWALL3& old, XWALL* converted);

// A wall in the file: its WALL and its surface byte, alike in both versions,
// then its extension record if its extra is above 0. A group is a wall with
// its extension record, the most one wall takes.
constexpr std::int32_t kWallBaseBytes = sizeof(WALL) + 1;
constexpr std::int32_t kWallGroupBytes3 = kWallBaseBytes + sizeof(XWALL3);
constexpr std::int32_t kWallGroupBytes4 = kWallBaseBytes + sizeof(XWALL);

// Reads and converts the map's `numwalls` walls from `input` into the
// tables, and counts in `numxwalls` those with an extension record. The
// fault of the first element that failed: the map is then given up.
Fault ReadWalls(IOBuffer& input, std::int16_t* numxwalls);

// Writes the map's `numwalls` walls from the tables to `output`; the fault of
// the first element that failed.
Fault WriteWalls(IOBuffer& output);
