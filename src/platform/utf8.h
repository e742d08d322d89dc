// UTF-8 sequences as names hold them: a name need not be UTF-8 at all (POSIX
// systems take any bytes), so every byte that begins no sequence stands for
// itself.
#pragma once

namespace platform {

// The length of the UTF-8 sequence that begins at `text`: 1 for ASCII (the
// terminator too), 2 to 4 for a whole sequence (no overlong form, no
// surrogate, nothing beyond U+10FFFF), 0 when none begins there.
inline int Utf8SequenceLength(const char* text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = at[0];
  if (lead < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char byte = at[i];
    if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace platform
