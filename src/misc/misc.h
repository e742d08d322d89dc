// Small arithmetic helpers of the record conversions.
#pragma once

#include <cstdint>

// `n` clamped into the closed range clipLow..clipHigh; the low bound is
// tested first, so an empty range gives clipLow below it and clipHigh
// everywhere else. Inline: every shade of a map passes through it, and a
// call per shade was a noticeable part of decoding.
inline int ClipRange(int n, int clipLow, int clipHigh) {
  if (n < clipLow) return clipLow;
  if (n > clipHigh) return clipHigh;
  return n;
}

// A version-3 shade or amplitude in version-4 units: twice the value,
// clamped into the signed byte range.
inline std::int8_t DoubleShade(int value) {
  return static_cast<std::int8_t>(ClipRange(2 * value, -128, 127));
}
