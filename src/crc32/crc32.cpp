#include "crc32/crc32.h"

#include "crc32/crc32_testing.h"

#include <array>
#include <atomic>
#include <cstddef>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MAPUP4_CRC32_CARRYLESS 1
#include <immintrin.h>
// The 256- and 512-bit folds keep vectors wider than 16 bytes on the stack,
// which MinGW cannot align for them: Windows builds stop at 128 bits.
#ifndef _WIN32
#define MAPUP4_CRC32_WIDE 1
#endif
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

// Folds the remaining whole blocks into `block`, the fold of everything before
// `p`, then reduces it and runs the last `n` % 16 bytes through the tables.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FinishCarryLess(
    __m128i block, const unsigned char* p, std::size_t n) {
  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128.forHigh),
                                         static_cast<long long>(kFold128.forLow));
  for (; n >= 16; n -= 16, p += 16) block = Fold(block, fold128, Load(p));

  alignas(16) unsigned char folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), block);
  return UpdateSlicing(UpdateSlicing(0, folded, 16), p, n);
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
  return FinishCarryLess(block, p, n);
}

#endif  // MAPUP4_CRC32_CARRYLESS

#ifdef MAPUP4_CRC32_WIDE

// The same folds, two or four blocks to a register. A carry-less multiply of
// a 256- or 512-bit register multiplies each of its 16-byte lanes on its own,
// so one register of constants, repeated in every lane, folds every lane of a
// register the same distance ahead. Four registers advance side by side as
// above; at the end each lane is folded onto the last one, and the one block
// left goes on through the 16-byte path.

constexpr FoldConstants kFold256 = MakeFoldConstants(256);
constexpr FoldConstants kFold384 = MakeFoldConstants(384);
constexpr FoldConstants kFold1024 = MakeFoldConstants(1024);
constexpr FoldConstants kFold2048 = MakeFoldConstants(2048);

#define MAPUP4_TARGET_256 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

MAPUP4_TARGET_256 inline __m256i Fold256(__m256i block, __m256i constants, __m256i next) {
  const __m256i low = _mm256_clmulepi64_epi128(block, constants, 0x00);
  const __m256i high = _mm256_clmulepi64_epi128(block, constants, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

MAPUP4_TARGET_256 inline __m256i Load256(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

MAPUP4_TARGET_256 inline __m256i Repeat256(const FoldConstants& k) {
  const auto low = static_cast<long long>(k.forLow);
  const auto high = static_cast<long long>(k.forHigh);
  return _mm256_set_epi64x(high, low, high, low);
}

// 128 bytes a round.
MAPUP4_TARGET_256 std::uint32_t UpdateCarryLess256(std::uint32_t crc, const unsigned char* p,
                                                   std::size_t n) {
  if (n < 256) return UpdateCarryLess(crc, p, n);

  __m256i y0 = _mm256_xor_si256(Load256(p), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0,
                                                             static_cast<int>(crc)));
  __m256i y1 = Load256(p + 32);
  __m256i y2 = Load256(p + 64);
  __m256i y3 = Load256(p + 96);
  p += 128;
  n -= 128;

  const __m256i fold1024 = Repeat256(kFold1024);
  for (; n >= 128; n -= 128, p += 128) {
    y0 = Fold256(y0, fold1024, Load256(p));
    y1 = Fold256(y1, fold1024, Load256(p + 32));
    y2 = Fold256(y2, fold1024, Load256(p + 64));
    y3 = Fold256(y3, fold1024, Load256(p + 96));
  }

  const __m256i fold256 = Repeat256(kFold256);
  __m256i y = Fold256(y0, fold256, y1);
  y = Fold256(y, fold256, y2);
  y = Fold256(y, fold256, y3);
  for (; n >= 32; n -= 32, p += 32) y = Fold256(y, fold256, Load256(p));

  const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128.forHigh),
                                         static_cast<long long>(kFold128.forLow));
  const __m128i block =
      Fold(_mm256_castsi256_si128(y), fold128, _mm256_extracti128_si256(y, 1));
  return FinishCarryLess(block, p, n);
}

#define MAPUP4_TARGET_512 __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

// The XOR of three registers is one ternary-logic instruction (truth table
// 0x96).
MAPUP4_TARGET_512 inline __m512i Fold512(__m512i block, __m512i constants, __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(block, constants, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(block, constants, 0x11);
  return _mm512_ternarylogic_epi64(low, high, next, 0x96);
}

MAPUP4_TARGET_512 inline __m512i Load512(const unsigned char* p) {
  return _mm512_loadu_si512(p);
}

MAPUP4_TARGET_512 inline __m512i Repeat512(const FoldConstants& k) {
  const auto low = static_cast<long long>(k.forLow);
  const auto high = static_cast<long long>(k.forHigh);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// 256 bytes a round. Below two rounds the 256-bit method is faster (its
// first round starts at 256 bytes, this one's at 512), and every CPU with
// this method has that one.
MAPUP4_TARGET_512 std::uint32_t UpdateCarryLess512(std::uint32_t crc, const unsigned char* p,
                                                   std::size_t n) {
  if (n < 512) return UpdateCarryLess256(crc, p, n);

  __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(
                                                _mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i z1 = Load512(p + 64);
  __m512i z2 = Load512(p + 128);
  __m512i z3 = Load512(p + 192);
  p += 256;
  n -= 256;

  const __m512i fold2048 = Repeat512(kFold2048);
  for (; n >= 256; n -= 256, p += 256) {
    z0 = Fold512(z0, fold2048, Load512(p));
    z1 = Fold512(z1, fold2048, Load512(p + 64));
    z2 = Fold512(z2, fold2048, Load512(p + 128));
    z3 = Fold512(z3, fold2048, Load512(p + 192));
  }

  const __m512i fold512 = Repeat512(kFold512);
  __m512i z = Fold512(z0, fold512, z1);
  z = Fold512(z, fold512, z2);
  z = Fold512(z, fold512, z3);
  for (; n >= 64; n -= 64, p += 64) z = Fold512(z, fold512, Load512(p));

  // Lanes 0, 1 and 2 lie 384, 256 and 128 bits before lane 3, which stays as
  // it is; then the four lanes are XORed together. (They go through memory:
  // GCC 12's lane-extracting intrinsics warn of an uninitialized value.)
  const __m512i toLast = _mm512_set_epi64(
      0, 0, static_cast<long long>(kFold128.forHigh), static_cast<long long>(kFold128.forLow),
      static_cast<long long>(kFold256.forHigh), static_cast<long long>(kFold256.forLow),
      static_cast<long long>(kFold384.forHigh), static_cast<long long>(kFold384.forLow));
  const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(z, toLast, 0x00),
                                         _mm512_clmulepi64_epi128(z, toLast, 0x11));
  alignas(64) unsigned char lanes[64];
  _mm512_store_si512(lanes, _mm512_mask_xor_epi64(moved, 0xC0, moved, z));
  const __m128i block = _mm_xor_si128(_mm_xor_si128(Load(lanes), Load(lanes + 16)),
                                      _mm_xor_si128(Load(lanes + 32), Load(lanes + 48)));
  return FinishCarryLess(block, p, n);
}

#endif  // MAPUP4_CRC32_WIDE

}  // namespace

std::uint32_t Crc32Portable(const void* data, std::uint32_t length) {
  return ~UpdateSlicing(0xFFFFFFFFu, static_cast<const unsigned char*>(data), length);
}

bool CpuHasCarryLessMultiply() {
#ifdef MAPUP4_CRC32_CARRYLESS
  // The CPU's features are the process's: tested once.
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

bool CpuHasCarryLess256() {
#ifdef MAPUP4_CRC32_WIDE
  // The CPU's features are the process's: tested once.
  static const bool has = CpuHasCarryLessMultiply() && __builtin_cpu_supports("avx2") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return has;
#else
  return false;
#endif
}

std::uint32_t Crc32CarryLess256(const void* data, std::uint32_t length) {
#ifdef MAPUP4_CRC32_WIDE
  return ~UpdateCarryLess256(0xFFFFFFFFu, static_cast<const unsigned char*>(data), length);
#else
  return Crc32CarryLess(data, length);  // never chosen
#endif
}

bool CpuHasCarryLess512() {
#ifdef MAPUP4_CRC32_WIDE
  // The CPU's features are the process's: tested once.
  static const bool has = CpuHasCarryLess256() && __builtin_cpu_supports("avx512f");
  return has;
#else
  return false;
#endif
}

std::uint32_t Crc32CarryLess512(const void* data, std::uint32_t length) {
#ifdef MAPUP4_CRC32_WIDE
  return ~UpdateCarryLess512(0xFFFFFFFFu, static_cast<const unsigned char*>(data), length);
#else
  return Crc32CarryLess(data, length);  // never chosen
#endif
}

namespace {

// A wide method is trusted only once it agrees with the table on a block
// that runs through all its stages (the four-register rounds, the folds
// between registers, the tail): a fault in a path that no machine of the
// test farm can run must cost speed, never a map's checksum. 2 KiB of a
// fixed sequence with an odd length, so that every tail size is met too,
// and shorter runs of it that each method hands to a narrower one.
bool AgreesWithTable(Crc32Method method) {
  unsigned char block[2048 + 61];
  std::uint32_t state = 0x9E3779B9u;
  for (unsigned char& byte : block) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<unsigned char>(state >> 24);
  }
  const auto whole = static_cast<std::uint32_t>(sizeof block);
  for (const std::uint32_t length : {whole, whole - 3, 300u, 100u}) {
    const unsigned char* start = block + (whole - length);
    if (method(start, length) != Crc32Portable(start, length)) return false;
  }
  return true;
}

Crc32Method ChooseMethod() {
  Crc32Method candidates[3];
  int count = 0;
  if (CpuHasCarryLess512()) candidates[count++] = Crc32CarryLess512;
  if (CpuHasCarryLess256()) candidates[count++] = Crc32CarryLess256;
  if (CpuHasCarryLessMultiply()) candidates[count++] = Crc32CarryLess;
  return FirstAgreeingMethod(candidates, count);
}

}  // namespace

Crc32Method FirstAgreeingMethod(const Crc32Method* candidates, int count) {
  for (int i = 0; i < count; ++i) {
    if (AgreesWithTable(candidates[i])) return candidates[i];
  }
  return Crc32Portable;
}

namespace {

std::uint32_t ChooseThenRun(const void* data, std::uint32_t length);

// The widest method the CPU has and that agrees with the table, chosen on
// the first call. A plain pointer rather than a function's static, so that
// every later call is one load and one call, with no guard to test. Threads
// that race to the first call choose alike; relaxed order is enough, since
// the methods share no state.
std::atomic<Crc32Method> chosen{ChooseThenRun};

std::uint32_t ChooseThenRun(const void* data, std::uint32_t length) {
  const Crc32Method method = ChooseMethod();
  chosen.store(method, std::memory_order_relaxed);
  return method(data, length);
}

}  // namespace

std::uint32_t CRC32(const void* data, std::uint32_t length) {
  return chosen.load(std::memory_order_relaxed)(data, length);
}
