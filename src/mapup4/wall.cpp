#include "mapup4/wall.h"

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

// Unit by unit (record_units.h) from the version-3 record's bytes at `old`;
// the fields are those of XWALL3 and XWALL.
inline void ConvertXWallBytes(const void* old, XWALL* converted) {
  const auto in = [old](int index) { return LoadUnit(old, index); };
  StoreUnit(converted, 0, in(0) & 0x0007FFFFu);  // reference, state, map
  // busy grows from 16 to 17 bits, and type moves up with it
  StoreUnit(converted, 1, (in(1) & 0xFFFFu) | ((in(1) >> 16) & 0x3FFu) << 17);
  StoreUnit(converted, 2, in(2) & 0x03FFFFFFu);  // data, txID
  // rxID, command, the three triggers, key, panXVel
  StoreUnit(converted, 3, in(3) & 0x07FFFFFFu);
  // panYVel, isTriggered ... restState, waitTime
  StoreUnit(converted, 4, in(4) & 0x00FFFFFFu);
  StoreUnit(converted, 5, 0);  // pad1
  StoreUnit(converted, 6, 0);  // pad2
}

}  // namespace

void ConvertXWall(const XWALL3& old, XWALL* converted) {
  ConvertXWallBytes(&old, converted);
}

namespace {

// Decodes wall i: a step of ForEachRecordGroup.
template <bool kGroupFits>
Fault ReadWall(IOBuffer& input, int i, int* extended) {
  const char* record = nullptr;
  if (const Fault f = input.TakeElement<kGroupFits>(sizeof(WALL), 10, &record); f.failed()) {
    return f;
  }
  WALL& w = wall[i];
  std::memcpy(&w, record, sizeof w);
  // Read from the loaded image, not the entry (record_units.h); a local, so
  // that the stores below cannot alias it.
  const auto extra = LoadField<std::int16_t>(record, offsetof(WALL, extra));
  if (extra >= kMaxXWalls) return failures::kWallExtraOutOfRange;
  if (const Fault f = input.ReadElement<kGroupFits>(&wallSurf[i], 1, 11); f.failed()) return f;
  w.shade = DoubleShade(LoadField<std::int8_t>(record, offsetof(WALL, shade)));
  if (extra <= 0) return Fault();
  const char* old = nullptr;
  if (const Fault f = input.TakeElement<kGroupFits>(sizeof(XWALL3), 12, &old); f.failed()) {
    return f;
  }
  ConvertXWallBytes(old, &xwall[extra]);
  ++*extended;
  return Fault();
}

// Encodes wall i: a step of ForEachRecordGroup.
template <bool kGroupFits>
Fault WriteWall(IOBuffer& output, int i, int* extended) {
  const WALL& w = wall[i];
  if (const Fault f = output.WriteElement<kGroupFits>(&w, sizeof w, 10); f.failed()) return f;
  if (const Fault f = output.WriteElement<kGroupFits>(&wallSurf[i], 1, 11); f.failed()) return f;
  if (w.extra <= 0) return Fault();
  ++*extended;
  return output.WriteElement<kGroupFits>(&xwall[w.extra], sizeof(XWALL), 12);
}

}  // namespace

Fault ReadWalls(IOBuffer& input, std::int16_t* numxwalls) {
  int extended = 0;
  const Fault fault =
      ForEachRecordGroup<kWallGroupBytes3, ReadWall<false>, ReadWall<true>>(
          input, numwalls, &extended);
  *numxwalls = static_cast<std::int16_t>(extended);
  return fault;
}

Fault WriteWalls(IOBuffer& output) {
  int extended = 0;  // known from the reading
  return ForEachRecordGroup<kWallGroupBytes4, WriteWall<false>, WriteWall<true>>(
      output, numwalls, &extended);
}
