// Walls: the extension records of both versions, and the wall steps of decoding
// and encoding. Every bit field has a 32-bit base type so that all compilers
// lay the 32-bit units out alike; unnamed fields fill each unit to its end.
#pragma once

#include <cstdint>

#include "mapup4/layout.h"

class IOBuffer;

struct XWALL3 {
  // +0
  std::int32_t reference : 16;
  std::uint32_t state : 1;
  std::uint32_t map : 2;
  std::uint32_t : 13;
  // +4
  std::uint32_t busy : 16;
  std::uint32_t type : 10;
  std::uint32_t : 6;
  // +8
  std::int32_t data : 16;
  std::uint32_t txID : 10;
  std::uint32_t : 6;
  // +12
  std::uint32_t rxID : 10;
  std::uint32_t command : 3;
  std::uint32_t triggerOn : 1;
  std::uint32_t triggerOff : 1;
  std::uint32_t triggerOnce : 1;
  std::uint32_t key : 3;
  std::int32_t panXVel : 8;
  std::uint32_t : 5;
  // +16
  std::int32_t panYVel : 8;
  std::uint32_t isTriggered : 1;
  std::uint32_t triggerPush : 1;
  std::uint32_t triggerImpact : 1;
  std::uint32_t triggerRsvd1 : 1;
  std::uint32_t triggerRsvd2 : 1;
  std::uint32_t decoupled : 1;
  std::uint32_t panAlways : 1;
  std::uint32_t restState : 1;
  std::uint32_t waitTime : 8;
  std::uint32_t : 8;
};

struct XWALL {
  // +0
  std::int32_t reference : 16;
  std::uint32_t state : 1;
  std::uint32_t map : 2;
  std::uint32_t : 13;
  // +4
  std::uint32_t busy : 17;
  std::uint32_t type : 10;
  std::uint32_t : 5;
  // +8
  std::int32_t data : 16;
  std::uint32_t txID : 10;
  std::uint32_t : 6;
  // +12
  std::uint32_t rxID : 10;
  std::uint32_t command : 3;
  std::uint32_t triggerOn : 1;
  std::uint32_t triggerOff : 1;
  std::uint32_t triggerOnce : 1;
  std::uint32_t key : 3;
  std::int32_t panXVel : 8;
  std::uint32_t : 5;
  // +16
  std::int32_t panYVel : 8;
  std::uint32_t isTriggered : 1;
  std::uint32_t triggerPush : 1;
  std::uint32_t triggerImpact : 1;
  std::uint32_t triggerRsvd1 : 1;
  std::uint32_t triggerRsvd2 : 1;
  std::uint32_t decoupled : 1;
  std::uint32_t panAlways : 1;
  std::uint32_t restState : 1;
  std::uint32_t waitTime : 8;
  std::uint32_t : 8;
  // +20
  std::uint32_t pad1;
  std::uint32_t pad2;
};

static_assert(sizeof(XWALL3) == 20, "XWALL3 is 20 bytes");
static_assert(sizeof(XWALL) == 28, "XWALL is 28 bytes");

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
// tables, and counts in `numxwalls` those with an extension record. False
// when a failure was raised and the map must be given up.
bool ReadWalls(IOBuffer& input, std::int16_t* numxwalls);

// Writes the map's `numwalls` walls from the tables to `output`. False when
// a failure was raised.
bool WriteWalls(IOBuffer& output);
