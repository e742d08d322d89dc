#include "mapup4/wall.h"

#include <cstdint>

#include "error/failures.h"
#include "mapup4/iobuffer.h"
#include "mapup4/record_groups.h"
#include "mapup4/record_units.h"
#include "mapup4/tables.h"
#include "misc/misc.h"

// Unit by unit (record_units.h); the fields are those of XWALL3 and XWALL.
void ConvertXWall(const XWALL3& old, XWALL* converted) {
  const auto in = [&old](int index) { return LoadUnit(&old, index); };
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

namespace {

// Decodes wall i: a step of ForEachRecordGroup.
template <bool kGroupFits>
int ReadWall(IOBuffer& input, int i) {
  WALL& w = wall[i];
  if (!input.ReadElement<kGroupFits>(&w, sizeof w, 10)) return -1;
  // A local copy: the stores below could otherwise alias it.
  const std::int16_t extra = w.extra;
  if (extra >= kMaxXWalls) {
    RefuseMap(failures::kWallExtraOutOfRange);
    return -1;
  }
  if (!input.ReadElement<kGroupFits>(&wallSurf[i], 1, 11)) return -1;
  w.shade = DoubleShade(w.shade);
  if (extra <= 0) return 0;
  XWALL3 old;
  if (!input.ReadElement<kGroupFits>(&old, sizeof old, 12)) return -1;
  ConvertXWall(old, &xwall[extra]);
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
