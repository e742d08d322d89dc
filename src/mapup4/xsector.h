// The extension records of sectors in both versions, as the files hold them:
// sequences of 32-bit units of bit fields. Every bit field has a 32-bit base
// type so that GCC, Clang and MinGW (which follows the Microsoft rules) lay
// them out alike, and unnamed fields fill each unit to its end.
#pragma once

#include <cstdint>

// Fixes the bit layout of a sector's extension record, 28 bytes in version 3 and 52 in version 4.
// Through +12 the two forms differ only in busy's extra bit and the shift of type that follows
// from it. From +16 on, fields change units and widths, so a conversion has to place them one by
// one. The size assertions guard the totals, not the position of a field inside its unit.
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
  // Starts at bit 17, one above its place in XSECTOR3, so this unit cannot be copied whole: a type
  // of 1 is 0x10000 there and 0x20000 here.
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
  // Fits here because unused2 (3 bits) and the filler (5 bits) of XSECTOR3 are gone. DoubleShade's
  // result fits its signed 8 bits: 100 doubles to 200 and is clamped to 127.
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
  // One bit where XSECTOR3 has three, and panAngle has 11 where it had 12. Plain assignment keeps
  // only the low bits: a wind of 2 would become 0.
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
  // XSECTOR3 holds no heights, so these four cannot be filled from the old record alone.
  std::int32_t onCeilZ;
  std::int32_t offFloorZ;
  std::int32_t onFloorZ;
  std::uint32_t pad1;
  std::uint32_t pad2;
};

static_assert(sizeof(XSECTOR3) == 28, "XSECTOR3 is 28 bytes");
// Thirteen units: seven of bit fields, four heights and two of padding.
static_assert(sizeof(XSECTOR) == 52, "XSECTOR is 52 bytes");
