/*
 * Limits an integer to a closed range: 300 in -128..127 gives 127.
 */
#include "misc/misc.h"

int ClipRange(int n, int clipLow, int clipHigh) {
  if (n < clipLow) return clipLow;
  if (n > clipHigh) return clipHigh;
  return n;
}
