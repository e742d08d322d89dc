// Sprites: the extension records of both versions, and the sprite steps of
// decoding and encoding. Every bit field has a 32-bit base type so that all
// compilers lay the 32-bit units out alike; unnamed fields fill each unit to
// its end.
#pragma once

#include <cstdint>

#include "mapup4/layout.h"

class IOBuffer;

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

// Overwrites all of `converted` with the version-4 form of the sprite
// extension record `old`: a sprite starts version 4 neither busy nor
// triggered, and with the new respawn settings 0.
void ConvertXSprite(const XSPRITE3& old, XSPRITE* converted);

// A sprite in the file: its SPRITE and its surface byte, alike in both
// versions, then its extension record if its extra is above 0. A group is a
// sprite with its extension record, the most one sprite takes.
constexpr std::int32_t kSpriteBaseBytes = sizeof(SPRITE) + 1;
constexpr std::int32_t kSpriteGroupBytes3 = kSpriteBaseBytes + sizeof(XSPRITE3);
constexpr std::int32_t kSpriteGroupBytes4 = kSpriteBaseBytes + sizeof(XSPRITE);

// Reads and converts `numsprites` sprites from `input` into the tables, and
// counts in `numxsprites` those with an extension record. False when a
// failure was raised and the map must be given up.
bool ReadSprites(IOBuffer& input, int numsprites, std::int16_t* numxsprites);

// Writes `numsprites` sprites from the tables to `output`. False when a
// failure was raised.
bool WriteSprites(IOBuffer& output, int numsprites);
