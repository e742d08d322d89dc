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
int ReadWall(IOBuffer& input, int i) {
  const char* record = input.TakeElement<kGroupFits>(sizeof(WALL), 10);
  if (record == nullptr) return -1;
  WALL& w = wall[i];
  std::memcpy(&w, record, sizeof w);
  // Read from the loaded image, not the entry (record_units.h); a local, so
  // that the stores below cannot alias it.
  const auto extra = LoadField<std::int16_t>(record, offsetof(WALL, extra));
  if (extra >= kMaxXWalls) {
    RefuseMap(failures::kWallExtraOutOfRange);
    return -1;
  }
  if (!input.ReadElement<kGroupFits>(&wallSurf[i], 1, 11)) return -1;
  w.shade = DoubleShade(LoadField<std::int8_t>(record, offsetof(WALL, shade)));
  if (extra <= 0) return 0;
  const char* old = input.TakeElement<kGroupFits>(sizeof(XWALL3), 12);
  if (old == nullptr) return -1;
  ConvertXWallBytes(old, &xwall[extra]);
  return 1;
}

// Encodes wall i: a step of ForEachRecordGroup.
template <bool kGroupFits>
int WriteWall(IOBuffer& output, int i) {
  const WALL& w = wall[i];
  if (!output.WriteElement<kGroupFits>(&w, sizeof w, 10) ||
      !output.WriteElement<kGroupFits>(&wallSurf[i], 1, 11)) {
    return -1;
  }
  if (w.extra <= 0) return 0;
  return output.WriteElement<kGroupFits>(&xwall[w.extra], sizeof(XWALL), 12) ? 1 : -1;
}

}  // namespace

bool ReadWalls(IOBuffer& input, std::int16_t* numxwalls) {
  const int extended =
      ForEachRecordGroup<kWallGroupBytes3, ReadWall<false>, ReadWall<true>>(
          input, numwalls);
  if (extended < 0) return false;
  *numxwalls = static_cast<std::int16_t>(extended);
  return true;
}

bool WriteWalls(IOBuffer& output) {
  return ForEachRecordGroup<kWallGroupBytes4, WriteWall<false>, WriteWall<true>>(
             output, numwalls) >= 0;
}
