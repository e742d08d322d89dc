// Sprites: the conversion of their extension records (xsprite.h) and the
// sprite steps of decoding and encoding.
#pragma once

#include <cstdint>

#include "error/failures.h"
#include "mapup4/layout.h"
#include "mapup4/xsprite.h"

class IOBuffer;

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
// counts in `numxsprites` those with an extension record. The fault of the
// first element that failed: the map is then given up.
Fault ReadSprites(IOBuffer& input, int numsprites, std::int16_t* numxsprites);

// Writes `numsprites` sprites from the tables to `output`; the fault of the
// first element that failed.
Fault WriteSprites(IOBuffer& output, int numsprites);
