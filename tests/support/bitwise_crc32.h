// The CRC-32 of zip and gzip, bit by bit, straight from its definition: the
// reference that the tests and the fuzzer hold the program's faster one to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {

std::uint32_t BitwiseCrc32(const void* data, std::size_t size);

}  // namespace support
