#include "mapup4/wall.h"

#include <cstdint>

#include "mapup4/iobuffer.h"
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

// The bytes of the largest wall group: the record, its surface byte and an
// extension record.
constexpr std::int32_t kWallGroupBytes = sizeof(WALL) + 1 + sizeof(XWALL3);

// Decodes wall i; `extended` tells whether it has an extension record.
// False after a raised failure.
template <bool kGroupFits>
bool ReadWall(IOBuffer& input, int i, bool& extended) {
  WALL& w = wall[i];
  if (!input.ReadElement<kGroupFits>(&w, sizeof w, 10)) return false;
  // A local copy: the stores below could otherwise alias it.
  const std::int16_t extra = w.extra;
  if (extra >= kMaxXWalls) {
    return RefuseMap(10, "wall extension index out of range");
  }
  if (!input.ReadElement<kGroupFits>(&wallSurf[i], 1, 11)) return false;
  w.shade = DoubleShade(w.shade);
  extended = extra > 0;
  if (extended) {
    XWALL3 old;
    if (!input.ReadElement<kGroupFits>(&old, sizeof old, 12)) return false;
    ConvertXWall(old, &xwall[extra]);
  }
  return true;
}

bool ReadWallRecords(IOBuffer& input) {
  // Locals: a store into the tables could alias a global count.
  const int count = numwalls;
  int extendedCount = 0;
  for (int i = 0; i < count; ++i) {
    bool extended = false;
    // One bounds check for the whole group while it surely fits; element by
    // element near the end, so that a cut map names the element it ends in.
    const bool read = input.Fits(kWallGroupBytes)
                          ? ReadWall<true>(input, i, extended)
                          : ReadWall<false>(input, i, extended);
    if (!read) return false;
    extendedCount += extended;
  }
  numxwalls = static_cast<std::int16_t>(extendedCount);
  return true;
}

}  // namespace

// The loop runs on a local copy of the cursor, which stays in registers: the
// caller's cursor, reached through a reference, might share memory with the
// bytes being copied, so it would be stored and reloaded around every copy,
// one dependent round trip through memory per element.
bool ReadWalls(IOBuffer& input) {
  IOBuffer cursor = input;
  const bool read = ReadWallRecords(cursor);
  input = cursor;
  return read;
}
