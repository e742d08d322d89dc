// The map file container of both versions: header, info blocks, the three
// base records, the named values of their fields, and the sizes of the
// global tables that hold a decoded map. Everything is little-endian and
// packed, and stored in the file byte for byte as laid out here.
#pragma once

#include <cstdint>

// Sizes of the global map tables; a map beyond them cannot be held.
constexpr int kMaxSectors = 1024;
constexpr int kMaxWalls = 8192;
constexpr int kMaxSprites = 4096;
constexpr int kMaxXSectors = 512;  // valid extension indices are 1..511
constexpr int kMaxXWalls = 512;    // 1..511
constexpr int kMaxXSprites = 2048; // 1..2047
constexpr int kMaxSkyBits = 8;
constexpr int kMaxSkyTiles = 1 << kMaxSkyBits;
constexpr int kMaxNameLength = 63;  // characters, without the terminator

constexpr char kMapSignature[4] = {'V', 'K', 'R', '\x1A'};
constexpr int kVersion3Major = 3;
constexpr std::int16_t kVersion4 = 0x0400;

#pragma pack(push, 1)

struct HEADER3 {
  char signature[4];
  std::int16_t version;  // major version in the high byte
};

struct HEADER4 {
  char signature[4];
  std::int16_t version;
};

struct INFO3 {
  std::int32_t x;
  std::int32_t y;
  std::int32_t z;
  std::uint16_t angle;
  std::uint16_t sector;
  std::uint16_t pskybits;
  std::uint8_t visibility;
  std::int32_t songId;
  std::uint8_t parallax;
  std::int32_t mapRevisions;
  std::uint8_t lenName;
  std::uint8_t lenAuthor;
  std::uint16_t numsectors;
  std::uint16_t numwalls;
  std::uint16_t numsprites;
};

struct INFO4 {
  std::int32_t x;
  std::int32_t y;
  std::int32_t z;
  std::uint16_t angle;
  std::uint16_t sector;
  std::uint16_t pskybits;
  std::int32_t visibility;
  std::int32_t songId;
  std::uint8_t parallax;
  std::int32_t mapRevisions;
  std::uint8_t lenName;
  std::uint8_t lenAuthor;
  std::uint16_t numsectors;
  std::uint16_t numwalls;
  std::uint16_t numsprites;
};

struct SECTOR {
  std::uint16_t wallptr;
  std::uint16_t wallnum;
  std::int16_t ceilingpicnum;
  std::int16_t floorpicnum;
  std::int16_t ceilingheinum;
  std::int16_t floorheinum;
  std::int32_t ceilingz;
  std::int32_t floorz;
  std::int8_t ceilingshade;
  std::int8_t floorshade;
  char ceilingxpanning;
  char floorxpanning;
  char ceilingypanning;
  char floorypanning;
  std::uint8_t ceilingstat;
  std::uint8_t floorstat;
  char ceilingpal;
  char floorpal;
  char visibility;
  std::int16_t lotag;
  std::int16_t hitag;
  std::int16_t extra;  // extension index when above 0
};

struct WALL {
  std::int32_t x;
  std::int32_t y;
  std::int16_t point2;
  std::int16_t nextsector;
  std::int16_t nextwall;
  std::int16_t picnum;
  std::int16_t overpicnum;
  std::int8_t shade;
  char pal;
  std::int16_t cstat;
  std::uint8_t xrepeat;
  std::uint8_t yrepeat;
  std::uint8_t xpanning;
  std::uint8_t ypanning;
  std::int16_t lotag;
  std::int16_t hitag;
  std::int16_t extra;  // extension index when above 0
};

struct SPRITE {
  std::int32_t x;
  std::int32_t y;
  std::int32_t z;
  std::int16_t cstat;
  std::int8_t shade;
  char pal;
  char clipdist;
  std::uint8_t xrepeat;
  std::uint8_t yrepeat;
  std::int8_t xoffset;
  std::int8_t yoffset;
  std::int16_t picnum;
  std::int16_t ang;
  std::int16_t xvel;
  std::int16_t yvel;
  std::int16_t zvel;
  std::int16_t owner;
  std::int16_t sectnum;
  std::int16_t statnum;
  std::int16_t lotag;
  std::int16_t hitag;
  std::int16_t extra;  // extension index when above 0
};

#pragma pack(pop)

static_assert(sizeof(HEADER3) == 6, "HEADER3 is 6 bytes");
static_assert(sizeof(HEADER4) == 6, "HEADER4 is 6 bytes");
static_assert(sizeof(INFO3) == 36, "INFO3 is 36 bytes");
static_assert(sizeof(INFO4) == 39, "INFO4 is 39 bytes");
static_assert(sizeof(SECTOR) == 37, "SECTOR is 37 bytes");
static_assert(sizeof(WALL) == 32, "WALL is 32 bytes");
static_assert(sizeof(SPRITE) == 43, "SPRITE is 43 bytes");

// Surface bytes: what a plane, wall or sprite is made of.
enum {
  kSurfStone = 0,
  kSurfWood = 1,
  kSurfDirt = 2,
  kSurfMetal = 3,
  kSurfWater = 4,
  kSurfLava = 5,
};

// Flag bits of SECTOR ceilingstat and floorstat.
enum {
  kSectorParallax = 1,
  kSectorGroudraw = 2,
  kSectorSwapXY = 4,
  kSectorExpand = 8,
  kSectorFlipX = 16,
  kSectorFlipY = 32,
  kSectorFlipMask = 52,
  kSectorRelAlign = 64,
};

// Sector types held in an XSECTOR's type.
enum {
  kSectorBase = 600,
  kSectorZMotion = 600,
  kSectorZCrusher = 601,
  kSectorFloorPad = 602,
  kSectorWarp = 603,
  kSectorTeleport = 604,
  kSectorUpperlink = 605,
  kSectorLowerlink = 606,
  kSectorUpperwater = 607,
  kSectorLowerwater = 608,
  kSectorSwingDoor = 609,
  kSectorTopDoor = 610,
  kSectorBottomDoor = 611,
  kSectorPlatformUp = 612,
  kSectorPlatformDown = 613,
  kSectorVSplitDoor = 614,
  kSectorHSplitDoor = 615,
  kSectorSlide = 616,
  kSectorRotate = 617,
  kSectorSlideCrush = 618,
  kSectorRotateCrush = 619,
  kSectorMax = 620,
};

// Values of an XSECTOR's depth.
enum {
  kDepthWalk = 0,
  kDepthTread = 1,
  kDepthWade = 2,
  kDepthSwim = 3,
};

// Flag bits of WALL cstat.
enum {
  kWallBlocking = 1,
  kWallBottomSwap = 2,
  kWallBottomOrg = 4,
  kWallFlipX = 8,
  kWallMasked = 16,
  kWallOneWay = 32,
  kWallHitscan = 64,
  kWallTranslucent = 128,
  kWallFlipY = 256,
  kWallFlipMask = 264,
  kWallMoveMask = 49152,
  kWallMoveNormal = 0,
  kWallMoveForward = 16384,
  kWallMoveBackward = 32768,
};

// Flag bits of SPRITE cstat.
enum {
  kSpriteBlocking = 1,
  kSpriteTranslucent = 2,
  kSpriteFlipX = 4,
  kSpriteFlipY = 8,
  kSpriteRMask = 48,
  kSpriteFace = 0,
  kSpriteWall = 16,
  kSpriteFloor = 32,
  kSpriteSpin = 48,
  kSpriteOneSided = 64,
  kSpriteOriginAlign = 128,
  kSpriteHitscan = 256,
  kSpriteInvisible = 32768,
};

// A sprite with this status number or above keeps its shade.
constexpr int kStatInvalid = 1024;
