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

// The same folds two and four blocks to a register: 256-bit carry-less
// multiplication with AVX2, 512-bit with AVX-512. Each may only be called
// when its CpuHas says so.
bool CpuHasCarryLess256();
std::uint32_t Crc32CarryLess256(const void* data, std::uint32_t length);
bool CpuHasCarryLess512();
std::uint32_t Crc32CarryLess512(const void* data, std::uint32_t length);

// The first of `candidates`, widest first, that agrees with the table on a
// check block; the table itself when none does. CRC32 chooses so once, over
// the methods the CPU has.
using Crc32Method = std::uint32_t (*)(const void* data, std::uint32_t length);
Crc32Method FirstAgreeingMethod(const Crc32Method* candidates, int count);
