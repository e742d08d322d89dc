// The loop over a map's sectors, walls or sprites that the decoder and the
// encoder share. A group is one record with its surface bytes and its
// extension record, if it has one.
#pragma once

#include <cstdint>

#include "mapup4/iobuffer.h"

// Handles record `i` through the cursor and returns the number of extension
// records it met (0 or 1), or -1 after a raised failure. The variant for a
// group that surely fits skips the check of each element.
using RecordStep = int (*)(IOBuffer& cursor, int i);

// Runs records 0 to count - 1 and returns the number of extension records
// met, or -1 after a raised failure. The bounds are checked once per group
// while the largest group (kGroupBytes) surely fits, and element by element
// near the end of the block, where an overflow must name its element.
//
// The loop runs on a local copy of the cursor, which stays in registers: the
// caller's cursor, reached through a reference, might share memory with the
// bytes being copied, so it would be stored and reloaded around every copy,
// one dependent round trip through memory per element.
template <std::int32_t kGroupBytes, RecordStep kChecked, RecordStep kUnchecked>
int ForEachRecordGroup(IOBuffer& buffer, int count) {
  IOBuffer cursor = buffer;
  int extended = 0;
  for (int i = 0; i < count; ++i) {
    const int met = cursor.Fits(kGroupBytes) ? kUnchecked(cursor, i)
                                             : kChecked(cursor, i);
    if (met < 0) {
      extended = -1;
      break;
    }
    extended += met;
  }
  buffer = cursor;
  return extended;
}
