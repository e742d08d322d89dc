// Small arithmetic helpers of the record conversions.
#pragma once

#include <cstdint>

// `n` clamped into the closed range clipLow..clipHigh; the low bound is
// tested first, so an empty range gives clipLow below it and clipHigh
// everywhere else.
int ClipRange(int n, int clipLow, int clipHigh);

// A version-3 shade or amplitude in version-4 units: twice the value,
// clamped into the signed byte range.
inline std::int8_t DoubleShade(int value) {
  return static_cast<std::int8_t>(ClipRange(2 * value, -128, 127));
}
