// The extension records of sprites in both versions, as the files hold them:
// sequences of 32-bit units of bit fields. Every bit field has a 32-bit base
// type so that GCC, Clang and MinGW (which follows the Microsoft rules) lay
// them out alike, and unnamed fields fill each unit to its end.
#pragma once

#include <cstdint>

struct XSPRITE3 {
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
  std::uint32_t difficulty : 2;
  std::uint32_t detail : 2;
  std::uint32_t map : 2;
  std::uint32_t view : 4;
  std::uint32_t : 2;
  // +16
  std::uint32_t soundKit : 8;
  std::uint32_t isTriggered : 1;
  std::uint32_t triggerPush : 1;
  std::uint32_t triggerImpact : 1;
  std::uint32_t triggerPickup : 1;
  std::uint32_t triggerTouch : 1;
  std::uint32_t triggerSight : 1;
  std::uint32_t triggerProximity : 1;
  std::uint32_t decoupled : 1;
  std::uint32_t waitTime : 8;
  std::uint32_t : 8;
};

struct XSPRITE {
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
  std::uint32_t difficulty : 2;
  std::uint32_t detail : 2;
  std::uint32_t map : 2;
  std::uint32_t view : 4;
  std::uint32_t : 2;
  // +16
  std::uint32_t soundKit : 8;
  std::uint32_t isTriggered : 1;
  std::uint32_t triggerPush : 1;
  std::uint32_t triggerImpact : 1;
  std::uint32_t triggerPickup : 1;
  std::uint32_t triggerTouch : 1;
  std::uint32_t triggerSight : 1;
  std::uint32_t triggerProximity : 1;
  std::uint32_t decoupled : 1;
  std::uint32_t waitTime : 8;
  std::uint32_t permanent : 1;
  std::uint32_t respawn : 2;
  std::uint32_t : 5;
  // +20
  std::uint32_t respawnTime : 8;
  std::uint32_t launchMode : 2;
  std::uint32_t : 22;
  // +24
  std::uint32_t pad1;
  std::uint32_t pad2;
};

static_assert(sizeof(XSPRITE3) == 20, "XSPRITE3 is 20 bytes");
static_assert(sizeof(XSPRITE) == 32, "XSPRITE is 32 bytes");
