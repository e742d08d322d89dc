#include "mapup4/sprite.h"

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

bool ReadSpriteRecords(IOBuffer& input, int numsprites) {
  for (int i = 0; i < numsprites; ++i) {
    SPRITE& s = sprite[i];
    if (!input.Read(&s, sizeof s, 13)) return false;
    if (s.extra >= kMaxXSprites) {
      return RefuseMap(13, "sprite extension index out of range");
    }
    if (!input.Read(&spriteSurf[i], 1, 14)) return false;
    // A sprite whose status is kStatInvalid or above keeps its shade.
    if (s.statnum < kStatInvalid) s.shade = DoubleShade(s.shade);
    if (s.extra > 0) {
      XSPRITE3 old;
      if (!input.Read(&old, sizeof old, 15)) return false;
      ConvertXSprite(old, &xsprite[s.extra]);
    }
  }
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
