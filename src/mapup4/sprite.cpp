#include "mapup4/sprite.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "error/failures.h"
#include "mapup4/iobuffer.h"
#include "mapup4/record_groups.h"
#include "mapup4/record_units.h"
#include "mapup4/tables.h"
#include "misc/misc.h"

namespace {

// Unit by unit (record_units.h) from the version-3 record's bytes at `old`.
// busy and isTriggered start from 0; permanent, respawn, respawnTime and
// launchMode are new and 0.
inline void ConvertXSpriteBytes(const void* old, XSPRITE* converted) {
  const auto in = [old](int index) { return LoadUnit(old, index); };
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

}  // namespace

void ConvertXSprite(const XSPRITE3& old, XSPRITE* converted) {
  ConvertXSpriteBytes(&old, converted);
}

namespace {

// Decodes sprite i: a step of ForEachRecordGroup.
template <bool kGroupFits>
int ReadSprite(IOBuffer& input, int i) {
  const char* record = input.TakeElement<kGroupFits>(sizeof(SPRITE), 13);
  if (record == nullptr) return -1;
  SPRITE& s = sprite[i];
  std::memcpy(&s, record, sizeof s);
  // Read from the loaded image, not the entry (record_units.h); a local, so
  // that the stores below cannot alias it.
  const auto extra = LoadField<std::int16_t>(record, offsetof(SPRITE, extra));
  if (extra >= kMaxXSprites) {
    RefuseMap(failures::kSpriteExtraOutOfRange);
    return -1;
  }
  if (!input.ReadElement<kGroupFits>(&spriteSurf[i], 1, 14)) return -1;
  // A sprite whose status is kStatInvalid or above keeps its shade.
  if (LoadField<std::int16_t>(record, offsetof(SPRITE, statnum)) < kStatInvalid) {
    s.shade = DoubleShade(LoadField<std::int8_t>(record, offsetof(SPRITE, shade)));
  }
  if (extra <= 0) return 0;
  const char* old = input.TakeElement<kGroupFits>(sizeof(XSPRITE3), 15);
  if (old == nullptr) return -1;
  ConvertXSpriteBytes(old, &xsprite[extra]);
  return 1;
}

// Encodes sprite i: a step of ForEachRecordGroup.
template <bool kGroupFits>
int WriteSprite(IOBuffer& output, int i) {
  const SPRITE& s = sprite[i];
  if (!output.WriteElement<kGroupFits>(&s, sizeof s, 13) ||
      !output.WriteElement<kGroupFits>(&spriteSurf[i], 1, 14)) {
    return -1;
  }
  if (s.extra <= 0) return 0;
  return output.WriteElement<kGroupFits>(&xsprite[s.extra], sizeof(XSPRITE), 15) ? 1 : -1;
}

}  // namespace

bool ReadSprites(IOBuffer& input, int numsprites, std::int16_t* numxsprites) {
  const int extended =
      ForEachRecordGroup<kSpriteGroupBytes3, ReadSprite<false>, ReadSprite<true>>(
          input, numsprites);
  if (extended < 0) return false;
  *numxsprites = static_cast<std::int16_t>(extended);
  return true;
}

bool WriteSprites(IOBuffer& output, int numsprites) {
  return ForEachRecordGroup<kSpriteGroupBytes4, WriteSprite<false>, WriteSprite<true>>(
             output, numsprites) >= 0;
}
