// Sectors: the extension records of both versions, and the sector steps of
// decoding and encoding. Extension records are sequences of 32-bit units of
// bit fields; every bit field has a 32-bit base type so that GCC, Clang and
// MinGW (which follows the Microsoft rules) lay them out alike, and unnamed
// fields fill each unit to its end.
#pragma once

#include <cstdint>

#include "mapup4/layout.h"

class IOBuffer;

struct XSECTOR3 {
  // +0
  std::int32_t reference : 16;
  std::uint32_t state : 1;
  std::uint32_t : 15;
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
  std::uint32_t restState : 1;
  std::uint32_t key : 3;
  std::int32_t amplitude : 8;
  std::uint32_t : 4;
  // +16
  std::uint32_t freq : 8;
  std::uint32_t wave : 4;
  std::uint32_t shadeAlways : 1;
  std::uint32_t unused2 : 3;
  std::uint32_t phase : 8;
  std::uint32_t shadeFloor : 1;
  std::uint32_t shadeCeiling : 1;
  std::uint32_t shadeWalls : 1;
  std::uint32_t : 5;
  // +20
  std::int32_t shade : 8;
  std::uint32_t panFloor : 1;
  std::uint32_t panCeiling : 1;
  std::uint32_t panDrag : 1;
  std::uint32_t waitTime : 8;
  std::uint32_t panAlways : 1;
  std::uint32_t unused3 : 3;
  std::uint32_t busyTime : 8;
  std::uint32_t underwater : 1;
  // +24
  std::uint32_t depth : 2;
  std::uint32_t panVel : 8;
  std::uint32_t panAngle : 12;
  std::uint32_t wind : 3;
  std::uint32_t isTriggered : 1;
  std::uint32_t triggerPush : 1;
  std::uint32_t triggerImpact : 1;
  std::uint32_t triggerEnter : 1;
  std::uint32_t triggerExit : 1;
  std::uint32_t decoupled : 1;
  std::uint32_t triggerWPush : 1;
};

struct XSECTOR {
  // +0
  std::int32_t reference : 16;
  std::uint32_t state : 1;
  std::uint32_t : 15;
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
  std::uint32_t restState : 1;
  std::uint32_t key : 3;
  std::int32_t amplitude : 8;
  std::uint32_t : 4;
  // +16
  std::uint32_t freq : 8;
  std::uint32_t wave : 4;
  std::uint32_t shadeAlways : 1;
  std::uint32_t phase : 8;
  std::uint32_t shadeFloor : 1;
  std::uint32_t shadeCeiling : 1;
  std::uint32_t shadeWalls : 1;
  std::int32_t shade : 8;
  // +20
  std::uint32_t panFloor : 1;
  std::uint32_t panCeiling : 1;
  std::uint32_t panDrag : 1;
  std::uint32_t waitTime : 8;
  std::uint32_t panAlways : 1;
  std::uint32_t busyTime : 8;
  std::uint32_t underwater : 1;
  std::uint32_t depth : 2;
  std::uint32_t panVel : 8;
  std::uint32_t : 1;
  // +24
  std::uint32_t panAngle : 11;
  std::uint32_t wind : 1;
  std::uint32_t isTriggered : 1;
  std::uint32_t triggerPush : 1;
  std::uint32_t triggerImpact : 1;
  std::uint32_t triggerEnter : 1;
  std::uint32_t triggerExit : 1;
  std::uint32_t decoupled : 1;
  std::uint32_t triggerWPush : 1;
  std::uint32_t : 13;
  // +28: the heights of the off and on states
  std::int32_t offCeilZ;
  std::int32_t onCeilZ;
  std::int32_t offFloorZ;
  std::int32_t onFloorZ;
  std::uint32_t pad1;
  std::uint32_t pad2;
};

static_assert(sizeof(XSECTOR3) == 28, "XSECTOR3 is 28 bytes");
static_assert(sizeof(XSECTOR) == 52, "XSECTOR is 52 bytes");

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
// tables, and counts in `numxsectors` those with an extension record. False
// when a failure was raised and the map must be given up.
bool ReadSectors(IOBuffer& input, std::int16_t* numxsectors);

// Writes the map's `numsectors` sectors from the tables to `output`. False
// when a failure was raised.
bool WriteSectors(IOBuffer& output);
