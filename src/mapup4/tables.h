// The global tables that hold one decoded map between decoding and encoding.
// They live for the whole run and are not cleared between files: each file
// overwrites the entries it reaches, and its output reads only those.
#pragma once

#include <cstdint>

#include "mapup4/layout.h"
#include "mapup4/xsector.h"
#include "mapup4/xsprite.h"
#include "mapup4/xwall.h"

extern SECTOR sector[kMaxSectors];
extern WALL wall[kMaxWalls];
extern SPRITE sprite[kMaxSprites];

// Extension records in their version-4 form; entry 0 is never used.
extern XSECTOR xsector[kMaxXSectors];
extern XWALL xwall[kMaxXWalls];
extern XSPRITE xsprite[kMaxXSprites];

extern std::uint8_t ceilingSurf[kMaxSectors];
extern std::uint8_t floorSurf[kMaxSectors];
extern std::uint8_t wallSurf[kMaxWalls];
extern std::uint8_t spriteSurf[kMaxSprites];

extern std::int16_t pskyoff[kMaxSkyTiles];
extern std::int16_t pskybits;
extern std::int32_t gSkyCount;  // 1 << pskybits

extern std::int16_t numsectors;
extern std::int16_t numwalls;

extern char gMapName[kMaxNameLength + 1];
extern char gMapAuthor[kMaxNameLength + 1];
extern std::uint32_t gMapCRC;  // the trailer of the last map converted
