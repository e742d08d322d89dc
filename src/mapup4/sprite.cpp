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
Fault ReadSprite(IOBuffer& input, int i, int* extended) {
  const char* record = nullptr;
  if (const Fault f = input.TakeElement<kGroupFits>(sizeof(SPRITE), 13, &record); f.failed()) {
    return f;
  }
  SPRITE& s = sprite[i];
  std::memcpy(&s, record, sizeof s);
  // Read from the loaded image, not the entry (record_units.h); a local, so
  // that the stores below cannot alias it.
  const auto extra = LoadField<std::int16_t>(record, offsetof(SPRITE, extra));
  if (extra >= kMaxXSprites) return failures::kSpriteExtraOutOfRange;
  if (const Fault f = input.ReadElement<kGroupFits>(&spriteSurf[i], 1, 14); f.failed()) return f;
  // A sprite whose status is kStatInvalid or above keeps its shade.
  if (LoadField<std::int16_t>(record, offsetof(SPRITE, statnum)) < kStatInvalid) {
    s.shade = DoubleShade(LoadField<std::int8_t>(record, offsetof(SPRITE, shade)));
  }
  if (extra <= 0) return Fault();
  const char* old = nullptr;
  if (const Fault f = input.TakeElement<kGroupFits>(sizeof(XSPRITE3), 15, &old); f.failed()) {
    return f;
  }
  ConvertXSpriteBytes(old, &xsprite[extra]);
  ++*extended;
  return Fault();
}

// Encodes sprite i: a step of ForEachRecordGroup.
template <bool kGroupFits>
Fault WriteSprite(IOBuffer& output, int i, int* extended) {
  const SPRITE& s = sprite[i];
  if (const Fault f = output.WriteElement<kGroupFits>(&s, sizeof s, 13); f.failed()) return f;
  if (const Fault f = output.WriteElement<kGroupFits>(&spriteSurf[i], 1, 14); f.failed()) return f;
  if (s.extra <= 0) return Fault();
  ++*extended;
  return output.WriteElement<kGroupFits>(&xsprite[s.extra], sizeof(XSPRITE), 15);
}

}  // namespace

Fault ReadSprites(IOBuffer& input, int numsprites, std::int16_t* numxsprites) {
  int extended = 0;
  const Fault fault =
      ForEachRecordGroup<kSpriteGroupBytes3, ReadSprite<false>, ReadSprite<true>>(
          input, numsprites, &extended);
  *numxsprites = static_cast<std::int16_t>(extended);
  return fault;
}

Fault WriteSprites(IOBuffer& output, int numsprites) {
  int extended = 0;  // known from the reading
  return ForEachRecordGroup<kSpriteGroupBytes4, WriteSprite<false>, WriteSprite<true>>(
      output, numsprites, &extended);
}
