#include "crc32/crc32.h"

#include "crc32/crc32_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/bitwise_crc32.h"

namespace {

// Bit-at-a-time CRC-32 straight from the definition: the reference that every
// faster method must agree with.
using support::BitwiseCrc32;

std::vector<unsigned char> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(count);
  for (auto& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

TEST(Crc32, CheckValue) {
  const char text[] = "123456789";
  EXPECT_EQ(CRC32(text, 9), 0xCBF43926u);
}

TEST(Crc32, KnownValues) {
  struct Case {
    std::string bytes;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"message digest", 0x20159D7Fu},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1, '\0'), 0xD202EF8Du},
      {std::string(4, '\0'), 0x2144DF1Cu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CRC32(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.crc)
        << "bytes: \"" << c.bytes << "\"";
  }
}

TEST(Crc32, EmptyRunIsZero) {
  const char byte = 'x';
  EXPECT_EQ(CRC32(&byte, 0), 0u);
  EXPECT_EQ(CRC32(nullptr, 0), 0u);
}

// Each method the program may pick, checked whichever one CRC32 picks here.
struct Method {
  const char* name;
  std::uint32_t (*crc)(const void*, std::uint32_t);
  bool (*available)();
  const char* lacking;  // what the CPU lacks when the method is not available
};

void PrintTo(const Method& method, std::ostream* out) { *out << method.name; }

bool Always() { return true; }

const Method kMethods[] = {
    {"Portable", Crc32Portable, Always, ""},
    {"CarryLess", Crc32CarryLess, CpuHasCarryLessMultiply, "carry-less multiply"},
    {"CarryLess256", Crc32CarryLess256, CpuHasCarryLess256,
     "256-bit carry-less multiply (AVX2 and VPCLMULQDQ)"},
    {"CarryLess512", Crc32CarryLess512, CpuHasCarryLess512,
     "512-bit carry-less multiply (AVX-512 and VPCLMULQDQ)"},
};

class Crc32Method : public ::testing::TestWithParam<Method> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) GTEST_SKIP() << "this CPU has no " << GetParam().lacking;
  }
  std::uint32_t Crc(const unsigned char* data, std::size_t length) const {
    return GetParam().crc(data, static_cast<std::uint32_t>(length));
  }
};

// Every length up to a few hundred bytes at every alignment reaches each path
// of a method that works in blocks: the short run, the lead-in, one and
// several rounds of blocks, the single blocks after them and the tail.
TEST_P(Crc32Method, AgreesWithBitwiseAtEveryLengthAndAlignment) {
  const std::vector<unsigned char> bytes = RandomBytes(300 + 64, 1);
  for (std::size_t offset = 0; offset < 64; ++offset) {
    for (std::size_t length = 1; length <= 300; ++length) {
      ASSERT_EQ(Crc(bytes.data() + offset, length), BitwiseCrc32(bytes.data() + offset, length))
          << "offset " << offset << ", length " << length;
    }
  }
}

// The wide methods fold several registers of blocks a round and hand short
// runs to a narrower method: every length from below that hand-over to past
// a few rounds, at a few alignments.
TEST_P(Crc32Method, AgreesWithBitwiseAcrossSeveralWideRounds) {
  const std::vector<unsigned char> bytes = RandomBytes(1400 + 64, 3);
  for (std::size_t offset : {0, 1, 17, 63}) {
    for (std::size_t length = 240; length <= 1400; ++length) {
      ASSERT_EQ(Crc(bytes.data() + offset, length), BitwiseCrc32(bytes.data() + offset, length))
          << "offset " << offset << ", length " << length;
    }
  }
}

TEST_P(Crc32Method, AgreesWithBitwiseOnOneMebibyte) {
  const std::vector<unsigned char> bytes = RandomBytes(1 << 20, 2);
  EXPECT_EQ(Crc(bytes.data(), bytes.size()), BitwiseCrc32(bytes.data(), bytes.size()));
  // The same buffer one byte in, so the blocks start misaligned.
  EXPECT_EQ(Crc(bytes.data() + 1, bytes.size() - 1),
            BitwiseCrc32(bytes.data() + 1, bytes.size() - 1));
}

// Runs of all-zero and all-one bytes: a fold that drops a carry-less product
// or a table built for the wrong polynomial shows here even where random data
// might hide it.
TEST_P(Crc32Method, AgreesWithBitwiseOnUniformRuns) {
  for (unsigned char fill : {0x00, 0xFF, 0x80, 0x01}) {
    const std::vector<unsigned char> bytes(4096 + 7, fill);
    EXPECT_EQ(Crc(bytes.data(), bytes.size()), BitwiseCrc32(bytes.data(), bytes.size()))
        << "fill " << int{fill};
  }
}

TEST_P(Crc32Method, CheckValue) {
  const unsigned char text[] = "123456789";
  EXPECT_EQ(Crc(text, 9), 0xCBF43926u);
}

INSTANTIATE_TEST_SUITE_P(AllMethods, Crc32Method, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<Method>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A fold that goes wrong only past the first 1 KiB, as a fault in a wide
// round would: short inputs, like most tests', never show it.
std::uint32_t WrongPastOneKibibyte(const void* data, std::uint32_t length) {
  return Crc32Portable(data, length) ^ (length > 1024 ? 1u : 0u);
}

// A fault in the road a wide method takes for runs too short for its
// rounds, which a check on long runs alone never takes.
std::uint32_t WrongBelowTwoRounds(const void* data, std::uint32_t length) {
  return Crc32Portable(data, length) ^ (length >= 256 && length < 512 ? 1u : 0u);
}

std::uint32_t WrongBelowOneRound(const void* data, std::uint32_t length) {
  return Crc32Portable(data, length) ^ (length >= 64 && length < 256 ? 1u : 0u);
}

std::uint32_t WrongOnMisalignedStarts(const void* data, std::uint32_t length) {
  const bool misaligned = reinterpret_cast<std::uintptr_t>(data) % 4 != 0;
  return Crc32Portable(data, length) ^ (misaligned ? 0x80u : 0u);
}

TEST(Crc32Choice, AMethodThatDisagreesWithTheTableIsPassedOver) {
  const ::Crc32Method wrongThenRight[] = {WrongPastOneKibibyte, WrongOnMisalignedStarts,
                                        Crc32Portable};
  EXPECT_EQ(FirstAgreeingMethod(wrongThenRight, 3), Crc32Portable);
  const ::Crc32Method wrongOnly[] = {WrongPastOneKibibyte};
  EXPECT_EQ(FirstAgreeingMethod(wrongOnly, 1), Crc32Portable);
  const ::Crc32Method wrongOnShortRuns[] = {WrongBelowTwoRounds, WrongBelowOneRound};
  EXPECT_EQ(FirstAgreeingMethod(wrongOnShortRuns, 2), Crc32Portable);
  EXPECT_EQ(FirstAgreeingMethod(nullptr, 0), Crc32Portable);
  if (CpuHasCarryLessMultiply()) {
    const ::Crc32Method folding[] = {Crc32CarryLess};
    EXPECT_EQ(FirstAgreeingMethod(folding, 1), Crc32CarryLess);
  }
}

}  // namespace
