#include "mapup4/sprite.h"

#include <cstdint>

#include "mapup4/iobuffer.h"
#include "mapup4/record_units.h"
#include "mapup4/tables.h"
#include "misc/misc.h"

// Unit by unit (record_units.h). busy and isTriggered start from 0;
// permanent, respawn, respawnTime and launchMode are new and 0.
void ConvertXSprite(const XSPRITE3& old, XSPRITE* converted) {
  const auto in = [&old](int index) { return LoadUnit(&old, index); };
  StoreUnit(converted, 0, in(0) & 0x0001FFFFu);             // reference, state
  StoreUnit(converted, 1, ((in(1) >> 16) & 0x3FFu) << 17);  // type, above busy
  StoreUnit(converted, 2, in(2) & 0x03FFFFFFu);             // data, txID
  StoreUnit(converted, 3, in(3) & 0x3FFFFFFFu);             // rxID ... view
  // soundKit, the triggers but isTriggered, waitTime
  StoreUnit(converted, 4, in(4) & 0x00FFFEFFu);
  StoreUnit(converted, 5, 0);  // respawnTime, launchMode
  StoreUnit(converted, 6, 0);  // pad1
  StoreUnit(converted, 7, 0);  // pad2
}

namespace {

// The bytes of the largest sprite group: the record, its surface byte and an
// extension record.
constexpr std::int32_t kSpriteGroupBytes = sizeof(SPRITE) + 1 + sizeof(XSPRITE3);

// Decodes sprite i; `extended` tells whether it has an extension record.
// False after a raised failure.
template <bool kGroupFits>
bool ReadSprite(IOBuffer& input, int i, bool& extended) {
  SPRITE& s = sprite[i];
  if (!input.ReadElement<kGroupFits>(&s, sizeof s, 13)) return false;
  // A local copy: the stores below could otherwise alias it.
  const std::int16_t extra = s.extra;
  if (extra >= kMaxXSprites) {
    return RefuseMap(13, "sprite extension index out of range");
  }
  if (!input.ReadElement<kGroupFits>(&spriteSurf[i], 1, 14)) return false;
  // A sprite whose status is kStatInvalid or above keeps its shade.
  if (s.statnum < kStatInvalid) s.shade = DoubleShade(s.shade);
  extended = extra > 0;
  if (extended) {
    XSPRITE3 old;
    if (!input.ReadElement<kGroupFits>(&old, sizeof old, 15)) return false;
    ConvertXSprite(old, &xsprite[extra]);
  }
  return true;
}

bool ReadSpriteRecords(IOBuffer& input, int numsprites) {
  int extendedCount = 0;
  for (int i = 0; i < numsprites; ++i) {
    bool extended = false;
    // One bounds check for the whole group while it surely fits; element by
    // element near the end, so that a cut map names the element it ends in.
    const bool read = input.Fits(kSpriteGroupBytes)
                          ? ReadSprite<true>(input, i, extended)
                          : ReadSprite<false>(input, i, extended);
    if (!read) return false;
    extendedCount += extended;
  }
  numxsprites = static_cast<std::int16_t>(extendedCount);
  return true;
}

}  // namespace

// The loop runs on a local copy of the cursor, which stays in registers: the
// caller's cursor, reached through a reference, might share memory with the
// bytes being copied, so it would be stored and reloaded around every copy,
// one dependent round trip through memory per element.
bool ReadSprites(IOBuffer& input, int numsprites) {
  IOBuffer cursor = input;
  const bool read = ReadSpriteRecords(cursor, numsprites);
  input = cursor;
  return read;
}
