// The standard CRC-32 (reflected polynomial 0xEDB88320, as in zip, gzip and
// Ethernet) that seals every version-4 map file.
#pragma once

#include <cstdint>

// The CRC-32 of `length` bytes at `data`.
std::uint32_t CRC32(const void* data, std::uint32_t length);
