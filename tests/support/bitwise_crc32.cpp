/*
 * Shifts each byte through the CRC register bit by bit, without a table.
 */
#include "support/bitwise_crc32.h"

namespace support {

std::uint32_t BitwiseCrc32(const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      // Zero minus the low bit gives all ones or zero, so the polynomial is applied only when that
      // bit is set.
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

}  // namespace support
