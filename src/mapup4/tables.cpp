/*
 * Defines the storage, zero at program start, that decoding fills and encoding reads back.
 */
#include "mapup4/tables.h"

SECTOR sector[kMaxSectors];
WALL wall[kMaxWalls];
SPRITE sprite[kMaxSprites];

// Indexed by the owning sector's extra, which ReadSector checks against kMaxXSectors before
// storing.
XSECTOR xsector[kMaxXSectors];
XWALL xwall[kMaxXWalls];
XSPRITE xsprite[kMaxXSprites];

std::uint8_t ceilingSurf[kMaxSectors];
std::uint8_t floorSurf[kMaxSectors];
std::uint8_t wallSurf[kMaxWalls];
// Shares its index with sprite, not xsprite.
std::uint8_t spriteSurf[kMaxSprites];

std::int16_t pskyoff[kMaxSkyTiles];
std::int16_t pskybits;
std::int32_t gSkyCount;

std::int16_t numsectors;
std::int16_t numwalls;

char gMapName[kMaxNameLength + 1];
char gMapAuthor[kMaxNameLength + 1];
std::uint32_t gMapCRC;
