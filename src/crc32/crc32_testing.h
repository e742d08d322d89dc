// For tests and benchmarks only: each CRC-32 method on its own, so that every
// one of them is checked and measured on every machine that can run it, not
// only the one CRC32 picks.
#pragma once

#include <cstdint>

// Slicing by 16 bytes: runs everywhere.
std::uint32_t Crc32Portable(const void* data, std::uint32_t length);

// Whether this CPU has carry-less multiplication, and the CRC-32 that folds
// with it. Crc32CarryLess may only be called when the CPU has it.
bool CpuHasCarryLessMultiply();
std::uint32_t Crc32CarryLess(const void* data, std::uint32_t length);
