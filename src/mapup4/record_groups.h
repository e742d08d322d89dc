// The loop over a map's sectors, walls or sprites that the decoder and the
// encoder share. A group is one record with its surface bytes and its
// extension record, if it has one.
#pragma once

#include <cstdint>

#include "mapup4/iobuffer.h"

// Handles record `i` through the cursor and counts in `*extended` the
// extension record it met, if any; the fault of the element that failed.
// The variant for a group that surely fits skips the check of each element.
using RecordStep = Fault (*)(IOBuffer& cursor, int i, int* extended);

// Runs records 0 to count - 1, counts in `*extended` the extension records
// met, and hands back the fault of the first record that failed. The bounds
// are checked once per group while the largest group (kGroupBytes) surely
// fits, and element by element near the end of the block, where an
// overflow must name its element.
//
// The loop runs on a local copy of the cursor, which stays in registers: the
// caller's cursor, reached through a reference, might share memory with the
// bytes being copied, so it would be stored and reloaded around every copy,
// one dependent round trip through memory per element.
template <std::int32_t kGroupBytes, RecordStep kChecked, RecordStep kUnchecked>
Fault ForEachRecordGroup(IOBuffer& buffer, int count, int* extended) {
  IOBuffer cursor = buffer;
  int met = 0;
  for (int i = 0; i < count; ++i) {
    const Fault fault = cursor.Fits(kGroupBytes) ? kUnchecked(cursor, i, &met)
                                                 : kChecked(cursor, i, &met);
    if (fault.failed()) {
      buffer = cursor;
      *extended = met;
      return fault;
    }
  }
  buffer = cursor;
  *extended = met;
  return Fault();
}
