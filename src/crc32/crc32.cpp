#include "crc32/crc32.h"

#include "crc32/crc32_testing.h"

#include <array>
#include <cstddef>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MAPUP4_CRC32_CARRYLESS 1
#include <immintrin.h>
#endif

// The running value of a CRC-32 is the remainder, bit-reflected, of the bytes
// seen so far times x^32, divided by the polynomial. Every method here carries
// that running value forward; CRC32 presets it and complements the result.

namespace {

using Table = std::array<std::uint32_t, 256>;

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected
constexpr int kSlices = 16;

// slice[k][n]: the running value after the byte n followed by k zero bytes,
// starting from 0. slice[0] is the standard byte table.
constexpr std::array<Table, kSlices> MakeSliceTables() {
  std::array<Table, kSlices> slice{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ ((c & 1u) ? kPolynomial : 0u);
    slice[0][n] = c;
  }
  for (int k = 1; k < kSlices; ++k)
    for (std::size_t n = 0; n < 256; ++n)
      slice[k][n] = (slice[k - 1][n] >> 8) ^ slice[0][slice[k - 1][n] & 0xFFu];
  return slice;
}

constexpr std::array<Table, kSlices> kSlice = MakeSliceTables();
static_assert(kSlice[0][1] == 0x77073096u && kSlice[0][255] == 0x2D02EF8Du,
              "the standard CRC-32 table");

std::uint32_t LoadLittle32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint32_t UpdateBytewise(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ kSlice[0][(crc ^ *p) & 0xFFu];
  return crc;
}

// Sixteen table lookups per 16 bytes, all independent of one another, instead
// of sixteen dependent ones.
std::uint32_t UpdateSlicing(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  for (; n >= 16; n -= 16, p += 16) {
    const std::uint32_t w0 = LoadLittle32(p) ^ crc;
    const std::uint32_t w1 = LoadLittle32(p + 4);
    const std::uint32_t w2 = LoadLittle32(p + 8);
    const std::uint32_t w3 = LoadLittle32(p + 12);
    crc = kSlice[15][w0 & 0xFFu] ^ kSlice[14][(w0 >> 8) & 0xFFu] ^
          kSlice[13][(w0 >> 16) & 0xFFu] ^ kSlice[12][w0 >> 24] ^
          kSlice[11][w1 & 0xFFu] ^ kSlice[10][(w1 >> 8) & 0xFFu] ^
          kSlice[9][(w1 >> 16) & 0xFFu] ^ kSlice[8][w1 >> 24] ^
          kSlice[7][w2 & 0xFFu] ^ kSlice[6][(w2 >> 8) & 0xFFu] ^
          kSlice[5][(w2 >> 16) & 0xFFu] ^ kSlice[4][w2 >> 24] ^
          kSlice[3][w3 & 0xFFu] ^ kSlice[2][(w3 >> 8) & 0xFFu] ^
          kSlice[1][(w3 >> 16) & 0xFFu] ^ kSlice[0][w3 >> 24];
  }
  return UpdateBytewise(crc, p, n);
}

#ifdef MAPUP4_CRC32_CARRYLESS

// Folding with carry-less multiplication.
//
// A 16-byte block loaded into a vector register stands for the polynomial
// whose x^127 coefficient is bit 0 of its first byte and whose x^0
// coefficient is bit 7 of its last byte; its low 64-bit half L holds the terms
// x^127..x^64 and its high half H the terms x^63..x^0, so the block is
// L·x^64 + H, each half read with x^63 at its bit 0.
//
// A block followed by D more bits of message contributes (L·x^64 + H)·x^D.
// Modulo the polynomial that is L·(x^(64+D) mod P) + H·(x^D mod P): two
// products of a 64-bit half with a 32-bit remainder, each below 96 bits, so
// their sum fits in the block that lies D bits further on and can simply be
// XORed into it. Carry-less multiplication of two values read with x^63 at
// bit 0 yields their product read with x^127 at bit 0 times x, one position
// off; the constants are therefore taken one power lower, x^(63+D) and
// x^(D-1), each a remainder of degree below 32 that sits in bits 32..63.
//
// Four blocks advance side by side, each folded 64 bytes ahead, so that the
// multiplications of one round do not wait on one another; the four are then
// folded into one block by block, and the last block is fed to the table
// method from a running value of 0, which reduces it to the running value of
// everything folded so far.

// x^n mod P, bit-reflected into a 32-bit value.
constexpr std::uint32_t PowerOfXModP(int n) {
  std::uint32_t r = 0x80000000u;  // x^0
  for (int i = 0; i < n; ++i) r = (r >> 1) ^ ((r & 1u) ? kPolynomial : 0u);
  return r;
}

// The pair of constants that fold a block D bits ahead, as the low half (for
// L) and the high half (for H) of a vector.
struct FoldConstants {
  std::uint64_t forLow;
  std::uint64_t forHigh;
};

constexpr FoldConstants MakeFoldConstants(int distanceBits) {
  return {std::uint64_t{PowerOfXModP(63 + distanceBits)} << 32,
          std::uint64_t{PowerOfXModP(distanceBits - 1)} << 32};
}

constexpr FoldConstants kFold512 = MakeFoldConstants(512);
constexpr FoldConstants kFold128 = MakeFoldConstants(128);

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i block, __m128i constants,
                                                              __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(block, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(block, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t UpdateCarryLess(
    std::uint32_t crc, const unsigned char* p, std::size_t n) {
  if (n < 64) return UpdateSlicing(crc, p, n);

  // The running value enters as the first four bytes of the message, XORed in.
  __m128i b0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i b1 = Load(p + 16);
  __m128i b2 = Load(p + 32);
  __m128i b3 = Load(p + 48);
  p += 64;
  n -= 64;

  const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(kFold512.forHigh),
                                         static_cast<long long>(kFold512.forLow));
  for (; n >= 64; n -= 64, p += 64) {
    b0 = Fold(b0, fold512, Load(p));
    b1 = Fold(b1, fold512, Load(p + 16));
    b2 = Fold(b2, fold512, Load(p + 32));
    b3 = Fold(b3, fold512, Load(p + 48));
  }

  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128.forHigh),
                                         static_cast<long long>(kFold128.forLow));
  __m128i block = Fold(b0, fold128, b1);
  block = Fold(block, fold128, b2);
  block = Fold(block, fold128, b3);
  for (; n >= 16; n -= 16, p += 16) block = Fold(block, fold128, Load(p));

  alignas(16) unsigned char folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), block);
  return UpdateSlicing(UpdateSlicing(0, folded, 16), p, n);
}

#endif  // MAPUP4_CRC32_CARRYLESS

}  // namespace

std::uint32_t Crc32Portable(const void* data, std::uint32_t length) {
  return ~UpdateSlicing(0xFFFFFFFFu, static_cast<const unsigned char*>(data), length);
}

bool CpuHasCarryLessMultiply() {
#ifdef MAPUP4_CRC32_CARRYLESS
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
#else
  return false;
#endif
}

std::uint32_t Crc32CarryLess(const void* data, std::uint32_t length) {
#ifdef MAPUP4_CRC32_CARRYLESS
  return ~UpdateCarryLess(0xFFFFFFFFu, static_cast<const unsigned char*>(data), length);
#else
  return Crc32Portable(data, length);  // never chosen: there is no such CPU here
#endif
}

std::uint32_t CRC32(const void* data, std::uint32_t length) {
  return CpuHasCarryLessMultiply() ? Crc32CarryLess(data, length) : Crc32Portable(data, length);
}
