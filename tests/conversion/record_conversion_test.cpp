// The three extension-record conversions against a model built from the
// field tables alone: every single bit, all ones, all zeros and assorted
// patterns of the version-3 record must land exactly where the tables say.
// Then the value rules by example, the door rule and the shade rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mapup4/convert.h"
#include "mapup4/tables.h"
#include "record_fields.h"
#include "test_maps.h"

namespace {

using Pattern = std::vector<std::uint8_t>;

// Width 32 is answered apart because shifting a 32-bit value by its full width is undefined; width
// 10 gives (1 << 10) - 1 = 0x3FF.
std::uint32_t Mask(int width) {
  return width == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << width) - 1;
}

// Puts the four bytes together with the least significant one first in memory, so bytes 78 56 34
// 12 give 0x12345678.
std::uint32_t Unit(const Pattern& bytes, int offset) {
  std::uint32_t unit = 0;
  for (int i = 3; i >= 0; --i) unit = unit << 8 | bytes[static_cast<std::size_t>(offset + i)];
  return unit;
}

std::uint32_t Extract(const Pattern& bytes, const Place& place) {
  return (Unit(bytes, place.unit) >> place.first) & Mask(place.width);
}

// Reads the whole unit, clears only this field's bits and writes it back, so fields that share a
// unit survive one another's insertion in whatever order the rows come. The value is cut to the
// field's width first; otherwise the high one bits of a negative result from Apply would spill
// into neighbouring fields.
void Insert(Pattern& bytes, const Place& place, std::uint32_t value) {
  const std::uint32_t unit = (Unit(bytes, place.unit) & ~(Mask(place.width) << place.first)) |
                             (value & Mask(place.width)) << place.first;
  for (int i = 0; i < 4; ++i) {
    bytes[static_cast<std::size_t>(place.unit + i)] = static_cast<std::uint8_t>(unit >> (8 * i));
  }
}

std::uint32_t Apply(Rule rule, std::uint32_t old) {
  switch (rule) {
    case Rule::kCopy:
      return old;
    case Rule::kDouble: {
      // Extract hands over raw bits, so the sign of the 8-bit field is restored by hand from bit
      // 7: 0xBF is 191, becomes -65, doubles to -130 and is clamped to -128.
      const int value = old & 0x80 ? static_cast<int>(old) - 256 : static_cast<int>(old);
      return static_cast<std::uint32_t>(std::clamp(2 * value, -128, 127));
    }
    case Rule::kModulo2048:
      return old % 2048;
    case Rule::kAnySet:
      return old != 0;
    default:
      return 0;
  }
}

// The version-4 bytes the tables give for the version-3 bytes `old`:
// everything that no row fills stays 0.
template <typename Old, typename New>
Pattern Expected(const std::vector<Row<Old, New>>& rows, const Pattern& old) {
  Pattern converted(sizeof(New), 0);
  for (const Row<Old, New>& row : rows) {
    if (row.from && row.to) {
      Insert(converted, row.to->place, Apply(row.rule, Extract(old, row.from->place)));
    }
  }
  return converted;
}

// Unit at byte 4, bits 17 to 26: where ExpectedSector looks for the type once the table has placed
// it.
const Place kType4{4, 17, 10, false};

// Heights and the door rule, as the sector type table gives them.
Pattern ExpectedSector(const Pattern& old, std::int32_t c, std::int32_t f) {
  Pattern converted = Expected(SectorRows(), old);
  std::int32_t offC = c, offF = f;
  const std::uint32_t type = Extract(converted, kType4);
  // The sum is taken in 64 bits because two heights near INT32_MAX would overflow 32. Division
  // truncates toward zero, so -3 and 0 give -1, not -2, and 100 and 201 give 150.
  const std::int32_t mid = static_cast<std::int32_t>((std::int64_t{c} + f) / 2);
  // The off heights start out equal to the on heights, and the door types bring them together: 610
  // takes the ceiling to the floor, 611 the floor to the ceiling, 615 both to the middle. All
  // three then become type 600, while the on heights stay c and f.
  if (type == 610) offC = f;
  if (type == 611) offF = c;
  if (type == 615) offC = offF = mid;
  if (type == 610 || type == 611 || type == 615) Insert(converted, kType4, 600);
  Insert(converted, {28, 0, 32, true}, static_cast<std::uint32_t>(offC));
  Insert(converted, {32, 0, 32, true}, static_cast<std::uint32_t>(c));
  Insert(converted, {36, 0, 32, true}, static_cast<std::uint32_t>(offF));
  Insert(converted, {40, 0, 32, true}, static_cast<std::uint32_t>(f));
  return converted;
}

// All zeros, all ones, each single bit, and a few random patterns.
std::vector<Pattern> Patterns(std::size_t size) {
  std::vector<Pattern> patterns{Pattern(size, 0), Pattern(size, 0xFF)};
  // A lone bit shows exactly where it lands, which denser patterns could hide. Bit 10, for
  // instance, is byte 1 with value 4.
  for (std::size_t bit = 0; bit < size * 8; ++bit) {
    Pattern single(size, 0);
    single[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
    patterns.push_back(single);
  }
  // The fixed seed makes std::mt19937 give the same bytes on every run, so a failing pattern can
  // be reproduced.
  std::mt19937 random(20240601);
  for (int n = 0; n < 64; ++n) {
    Pattern mixed(size);
    for (std::uint8_t& byte : mixed) byte = static_cast<std::uint8_t>(random());
    patterns.push_back(mixed);
  }
  return patterns;
}

std::string Hex(const Pattern& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

template <typename Record>
Pattern BytesOf(const Record& record) {
  Pattern bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

template <typename Record>
Record RecordOf(const Pattern& bytes) {
  Record record;
  // The pattern must hold at least sizeof(Record) bytes; the callers get theirs from Patterns with
  // the size of the same type.
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

TEST(ExtensionConversion, SectorBitsLandWhereTheTableSays) {
  // The two heights differ in sign and digits, so a swap of ceiling and floor or a wrong byte
  // order shows in the hex text.
  const std::int32_t c = -0x12345678, f = 0x0FEDCBA9;
  for (const Pattern& old : Patterns(sizeof(XSECTOR3))) {
    XSECTOR converted;
    std::memset(&converted, 0xA5, sizeof converted);  // every byte must be written
    ConvertXSector(RecordOf<XSECTOR3>(old), c, f, &converted);
    ASSERT_EQ(Hex(BytesOf(converted)), Hex(ExpectedSector(old, c, f))) << "from " << Hex(old);
  }
}

TEST(ExtensionConversion, WallBitsLandWhereTheTableSays) {
  for (const Pattern& old : Patterns(sizeof(XWALL3))) {
    XWALL converted;
    std::memset(&converted, 0xA5, sizeof converted);
    ConvertXWall(RecordOf<XWALL3>(old), &converted);
    ASSERT_EQ(Hex(BytesOf(converted)), Hex(Expected(WallRows(), old))) << "from " << Hex(old);
  }
}

TEST(ExtensionConversion, SpriteBitsLandWhereTheTableSays) {
  for (const Pattern& old : Patterns(sizeof(XSPRITE3))) {
    XSPRITE converted;
    std::memset(&converted, 0xA5, sizeof converted);
    ConvertXSprite(RecordOf<XSPRITE3>(old), &converted);
    ASSERT_EQ(Hex(BytesOf(converted)), Hex(Expected(SpriteRows(), old))) << "from " << Hex(old);
  }
}

// Single values through the record types, as level designers see them.
struct ValueCase {
  const char* field;
  std::int64_t in;
  std::int64_t out;
};

template <typename Old, typename New>
const Row<Old, New>& RowNamed(const std::vector<Row<Old, New>>& rows, const std::string& name) {
  // Comparing through std::string compares characters rather than pointers. The result is
  // dereferenced at once, so a case must name a field that is in the table.
  return *std::find_if(rows.begin(), rows.end(),
                       [&](const Row<Old, New>& row) { return name == row.name; });
}

template <typename Old, typename New, typename Convert>
void ExpectValues(const std::vector<Row<Old, New>>& rows, const std::vector<ValueCase>& cases,
                  Convert convert) {
  for (const ValueCase& c : cases) {
    // Both from and to are dereferenced below, so a case can only use a field that exists in both
    // versions.
    const Row<Old, New>& row = RowNamed(rows, c.field);
    Old old;
    std::memset(&old, 0, sizeof old);
    row.from->set(old, static_cast<std::uint32_t>(c.in));
    New converted;
    convert(old, &converted);
    EXPECT_EQ(row.to->get(converted), c.out) << c.field << " " << c.in;
  }
}

// The amplitudes sit on both sides of the clamp: -64 doubles to exactly -128 while -65 would pass
// it, and 63 gives 126 while 64 gives 128, cut to 127. The shade in this record is copied, not
// doubled. A panAngle of 4095 keeps 4095 - 2048 = 2047, and any nonzero wind collapses to 1.
TEST(ExtensionConversion, SectorValues) {
  ExpectValues(SectorRows(),
               {{"amplitude", -128, -128}, {"amplitude", -65, -128}, {"amplitude", -64, -128},
                {"amplitude", -63, -126},  {"amplitude", -1, -2},    {"amplitude", 0, 0},
                {"amplitude", 1, 2},       {"amplitude", 63, 126},   {"amplitude", 64, 127},
                {"amplitude", 127, 127},   {"shade", -100, -100},    {"panAngle", 2047, 2047},
                {"panAngle", 2048, 0},     {"panAngle", 4095, 2047}, {"wind", 0, 0},
                {"wind", 1, 1},            {"wind", 4, 1},           {"wind", 7, 1},
                {"busy", 65535, 0},        {"isTriggered", 1, 0},    {"type", 1023, 1023},
                {"phase", 255, 255},       {"busyTime", 255, 255},   {"panVel", 255, 255},
                {"reference", -1, -1},     {"data", -32768, -32768}},
               [](const XSECTOR3& old, XSECTOR* x) { ConvertXSector(old, 0, 0, x); });
}

// Walls keep busy and isTriggered, which come out as 0 for sectors and sprites. The pan speeds are
// signed here and copied without doubling, so -128 survives.
TEST(ExtensionConversion, WallValues) {
  ExpectValues(WallRows(),
               {{"busy", 65535, 65535}, {"type", 1023, 1023}, {"panXVel", -1, -1},
                {"panXVel", -128, -128}, {"panYVel", -128, -128}, {"panYVel", 127, 127},
                {"isTriggered", 1, 1}, {"map", 3, 3}, {"reference", -32768, -32768}},
               ConvertXWall);
}

TEST(ExtensionConversion, SpriteValues) {
  ExpectValues(SpriteRows(),
               {{"busy", 65535, 0}, {"isTriggered", 1, 0}, {"type", 1023, 1023},
                {"view", 15, 15}, {"waitTime", 255, 255}, {"data", -1, -1}},
               ConvertXSprite);
}

TEST(DoorRule, ClosesDoorsAndLeavesOtherTypes) {
  struct Case {
    unsigned type;
    std::int32_t c, f;
    unsigned typeOut;
    std::int32_t offCeil, onCeil, offFloor, onFloor;
  };
  // Besides plain doors, the rows cover the extremes, where INT32_MIN and INT32_MAX add up to -1
  // and halve to 0, and the types 609, 612 and 614 close to the door numbers, which must keep
  // their type and get equal on and off heights.
  const Case cases[] = {
      {610, -8192, 16384, 600, 16384, -8192, 16384, 16384},
      {611, -8192, 16384, 600, -8192, -8192, -8192, 16384},
      {615, -8192, 16384, 600, 4096, -8192, 4096, 16384},
      {615, -3, 0, 600, -1, -3, -1, 0},
      {615, 3, 0, 600, 1, 3, 1, 0},
      {615, 100, 201, 600, 150, 100, 150, 201},
      {615, INT32_MAX, INT32_MAX, 600, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
      {615, INT32_MIN, INT32_MIN, 600, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
      {615, INT32_MIN, INT32_MAX, 600, 0, INT32_MIN, 0, INT32_MAX},
      {614, -8192, 16384, 614, -8192, -8192, 16384, 16384},
      {609, -8192, 16384, 609, -8192, -8192, 16384, 16384},
      {600, 5, 7, 600, 5, 5, 7, 7},
      {612, 5, 7, 612, 5, 5, 7, 7},
  };
  for (const Case& c : cases) {
    XSECTOR3 old;
    std::memset(&old, 0, sizeof old);
    old.type = c.type;
    XSECTOR x;
    ConvertXSector(old, c.c, c.f, &x);
    const std::string what = std::to_string(c.type) + " " + std::to_string(c.c) + " " +
                             std::to_string(c.f);
    EXPECT_EQ(x.type, c.typeOut) << what;
    EXPECT_EQ(x.offCeilZ, c.offCeil) << what;
    EXPECT_EQ(x.onCeilZ, c.onCeil) << what;
    EXPECT_EQ(x.offFloorZ, c.offFloor) << what;
    EXPECT_EQ(x.onFloorZ, c.onFloor) << what;
  }
}

// Shades of every record kind, read through the decoder.
TEST(ShadeRule, DoublesWithinTheSignedByte) {
  const std::int8_t in[] = {-128, -65, -64, -63, -1, 0, 1, 63, 64, 127};
  const std::int8_t out[] = {-128, -128, -128, -126, -2, 0, 2, 126, 127, 127};
  const int n = static_cast<int>(sizeof in);
  MapBuilder map;
  for (int i = 0; i < n; ++i) {
    SectorEntry& s = map.AddSector();
    s.record.ceilingshade = in[i];
    // The floors take the list backwards, so sector 0 has ceiling -128 and floor 127, and a mix-up
    // of the two cannot pass.
    s.record.floorshade = in[n - 1 - i];  // the floor on its own
    map.AddWall().record.shade = in[i];
    map.AddSprite().record.shade = in[i];
  }
  const Bytes bytes = map.ToBytes();
  ASSERT_EQ(DecodeMap(bytes.data(), static_cast<std::int32_t>(bytes.size())).status,
            MapStatus::kConverted);
  for (int i = 0; i < n; ++i) {
    // The unary plus promotes the signed byte to int, so a failure prints a number and not a
    // character.
    EXPECT_EQ(+sector[i].ceilingshade, +out[i]) << int{in[i]};
    EXPECT_EQ(+sector[i].floorshade, +out[n - 1 - i]) << int{in[n - 1 - i]};
    EXPECT_EQ(+wall[i].shade, +out[i]) << int{in[i]};
    EXPECT_EQ(+sprite[i].shade, +out[i]) << int{in[i]};
  }
}

TEST(ShadeRule, SpritesOfInvalidStatusKeepTheirShade) {
  struct Case {
    std::int16_t statnum;
    std::int8_t shade;
    std::int8_t expected;
  };
  // In these rows only a statnum above 1023 keeps its shade: 1023 turns 40 into 80, 1024 leaves
  // 40. Negative numbers still double, so -70 becomes -140 and is cut to -128.
  const Case cases[] = {
      {1023, 40, 80}, {1024, 40, 40}, {2000, 40, 40}, {-1, -70, -128}, {-32768, 3, 6},
  };
  MapBuilder map;
  for (const Case& c : cases) {
    SpriteEntry& s = map.AddSprite();
    s.record.statnum = c.statnum;
    s.record.shade = c.shade;
  }
  // An invalid sprite's extension record is read and converted all the same.
  SpriteEntry& invalid = map.AddSprite(3);
  invalid.record.statnum = 1024;
  invalid.x.soundKit = 77;
  const Bytes bytes = map.ToBytes();
  ASSERT_EQ(DecodeMap(bytes.data(), static_cast<std::int32_t>(bytes.size())).status,
            MapStatus::kConverted);
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(+sprite[i].shade, +cases[i].expected) << cases[i].statnum;
  }
  EXPECT_EQ(xsprite[3].soundKit, 77u);
}

}  // namespace
