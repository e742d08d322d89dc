#include "crc32/crc32.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// The byte table of the reflected polynomial, built by the compiler so that it
// sits in the program's constant data.
constexpr std::array<std::uint32_t, 256> MakeByteTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ ((c & 1u) ? kPolynomial : 0u);
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kByteTable = MakeByteTable();
static_assert(kByteTable[1] == 0x77073096u && kByteTable[255] == 0x2D02EF8Du,
              "the standard CRC-32 table");

}  // namespace

std::uint32_t CRC32(const void* data, std::uint32_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint32_t i = 0; i < length; ++i)
    crc = (crc >> 8) ^ kByteTable[(crc ^ bytes[i]) & 0xFFu];
  return ~crc;
}
