/*
 * Drives the cursor that reads and writes a block of memory. A request that fits moves p on and
 * lowers remain by its size; one that does not fit hands back a Fault and changes neither. The
 * fault reports nothing until it is passed to Raise, and an ErrorRecorder shows when that happens.
 * ClipRange, which narrows a number to a range, is checked at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "mapup4/iobuffer.h"
#include "misc/misc.h"
#include "test_maps.h"

namespace {

TEST(IOBuffer, CopiesAndAdvancesUpToTheEnd) {
  char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  IOBuffer input(block, 8);
  char out[8] = {};
  ErrorRecorder errors;

  EXPECT_FALSE(input.Read(out, 0, 3).failed());  // nothing asked, nothing changes
  EXPECT_EQ(input.remain, 8);
  EXPECT_EQ(input.p, block);

  EXPECT_FALSE(input.Read(out, 3, 3).failed());
  EXPECT_FALSE(input.Read(out + 3, 5, 4).failed());  // exactly what remains
  EXPECT_EQ(input.remain, 0);
  EXPECT_EQ(input.p, block + 8);
  EXPECT_EQ(std::memcmp(out, block, 8), 0);
  EXPECT_TRUE(errors.reports().empty());
}

TEST(IOBuffer, OverflowReportsTheElementAndTouchesNothing) {
  struct Case {
    std::int32_t size;  // asked of a block with 4 bytes left
    bool read;
    int element;
    const char* text;
  };
  // With 4 bytes left, 5 is one too many. A negative size is refused as an overflow too, since
  // taking it would move the cursor backwards.
  const Case cases[] = {
      {5, true, 6, "Read buffer overflow"},
      {-1, true, 9, "Read buffer overflow"},
      {5, false, 16, "Write buffer overflow"},
      {-4, false, 2, "Write buffer overflow"},
  };
  for (const Case& c : cases) {
    char block[6] = {1, 2, 3, 4, 5, 6};
    IOBuffer cursor(block, 6);
    char scratch[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ErrorRecorder errors;
    // Moves the cursor off the start, so that an unchanged p can be told from a reset one. The
    // refill of scratch follows because this read overwrote two of its bytes.
    ASSERT_FALSE(cursor.Read(scratch, 2, 1).failed());
    std::memset(scratch, 9, sizeof scratch);

    const Fault fault = c.read ? cursor.Read(scratch, c.size, c.element)
                               : cursor.Write(scratch, c.size, c.element);
    ASSERT_TRUE(fault.failed());
    EXPECT_TRUE(errors.reports().empty()) << "handed back, not raised";
    Raise(fault);  // as the pass raises it
    ASSERT_EQ(errors.reports().size(), 1u) << c.size;
    EXPECT_EQ(errors.reports()[0].subSystem, "IOB");
    EXPECT_EQ(errors.reports()[0].code, c.element);
    EXPECT_EQ(errors.reports()[0].description, c.text);
    EXPECT_EQ(cursor.remain, 4);
    EXPECT_EQ(cursor.p, block + 2);
    for (const char byte : scratch) EXPECT_EQ(byte, 9);
    const char untouched[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(block, untouched, 6), 0);
  }
}

// The checked TakeElement: the element's own bytes and the cursor past them,
// up to exactly what remains; one byte more, or a negative size, is the read
// overflow of that element, and the cursor stays.
TEST(IOBuffer, TakeElementHandsOutTheBytesOrReportsTheElement) {
  char block[6] = {1, 2, 3, 4, 5, 6};
  IOBuffer input(block, 6);
  ErrorRecorder errors;
  const char* element = nullptr;
  EXPECT_FALSE(input.TakeElement<false>(2, 10, &element).failed());
  EXPECT_EQ(element, block);
  // The true form is for a caller that has already checked the room for a whole group of elements.
  // The cursor still moves, here from 2 to 3.
  EXPECT_FALSE(input.TakeElement<true>(1, 11, &element).failed());  // the group was checked
  EXPECT_EQ(element, block + 2);

  // At this point 3 bytes remain, so 4 is one too many. Both refusals go to the same recorder,
  // hence the look at the last report inside the loop and the total of 2 after it.
  const struct {
    std::int32_t size;
    int element;
  } refused[] = {{4, 12}, {-1, 15}};
  for (const auto& c : refused) {
    element = nullptr;
    const Fault fault = input.TakeElement<false>(c.size, c.element, &element);
    ASSERT_TRUE(fault.failed());
    EXPECT_EQ(element, nullptr);
    Raise(fault);
    ASSERT_FALSE(errors.reports().empty());
    EXPECT_EQ(errors.reports().back().subSystem, "IOB");
    EXPECT_EQ(errors.reports().back().code, c.element);
    EXPECT_EQ(errors.reports().back().description, "Read buffer overflow");
    EXPECT_EQ(input.remain, 3);
    EXPECT_EQ(input.p, block + 3);
  }
  EXPECT_EQ(errors.reports().size(), 2u);

  EXPECT_FALSE(input.TakeElement<false>(3, 13, &element).failed());  // exactly what remains
  EXPECT_EQ(element, block + 3);
  EXPECT_EQ(input.remain, 0);
  EXPECT_EQ(input.p, block + 6);
}

TEST(IOBuffer, WritesIntoTheBlock) {
  char block[4] = {};
  IOBuffer output(block, 4);
  const char data[4] = {'V', 'K', 'R', 0x1A};
  EXPECT_FALSE(output.Write(data, 1, 1).failed());
  EXPECT_FALSE(output.Write(data + 1, 3, 1).failed());
  EXPECT_EQ(std::memcmp(block, data, 4), 0);
  EXPECT_EQ(output.remain, 0);
}

TEST(ClipRange, ClampsLowBoundFirst) {
  struct Case {
    int n, low, high, expected;
  };
  // Where low exceeds high, the order shows: 0 in 10..0 is below low and gives 10, which is not
  // then lowered to 0, while 10 is not below low but is above high and gives 0.
  const Case cases[] = {
      {-129, -128, 127, -128}, {128, -128, 127, 127}, {5, -128, 127, 5},
      {-128, -128, 127, -128}, {127, -128, 127, 127}, {0, 10, 0, 10},
      {10, 10, 0, 0},          {20, 10, 0, 0},        {9, 10, 0, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClipRange(c.n, c.low, c.high), c.expected)
        << c.n << " in " << c.low << ".." << c.high;
  }
}

}  // namespace
