// Every record is laid out byte for byte as the files store it, on every
// compiler: base record offsets and each bit of each extension field. (The
// record sizes are checked where the records are declared.)
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mapup4/layout.h"
#include "record_fields.h"

namespace {

struct Offset {
  const char* field;
  std::size_t actual;
  std::size_t expected;
};

#define AT(Record, field, offset) Offset{#Record "." #field, offsetof(Record, field), offset}

TEST(RecordLayout, BaseRecordFieldsStartWhereTheFilesHaveThem) {
  const Offset offsets[] = {
      AT(HEADER3, version, 4),        AT(HEADER4, version, 4),
      AT(INFO3, angle, 12),           AT(INFO3, sector, 14),
      AT(INFO3, pskybits, 16),        AT(INFO3, visibility, 18),
      AT(INFO3, songId, 19),          AT(INFO3, parallax, 23),
      AT(INFO3, mapRevisions, 24),    AT(INFO3, lenName, 28),
      AT(INFO3, lenAuthor, 29),       AT(INFO3, numsectors, 30),
      AT(INFO3, numwalls, 32),        AT(INFO3, numsprites, 34),
      AT(INFO4, pskybits, 16),        AT(INFO4, visibility, 18),
      AT(INFO4, songId, 22),          AT(INFO4, parallax, 26),
      AT(INFO4, mapRevisions, 27),    AT(INFO4, lenName, 31),
      AT(INFO4, lenAuthor, 32),       AT(INFO4, numsectors, 33),
      AT(INFO4, numwalls, 35),        AT(INFO4, numsprites, 37),
      AT(SECTOR, ceilingz, 12),       AT(SECTOR, floorz, 16),
      AT(SECTOR, ceilingshade, 20),   AT(SECTOR, floorshade, 21),
      AT(SECTOR, ceilingstat, 26),    AT(SECTOR, visibility, 30),
      AT(SECTOR, lotag, 31),          AT(SECTOR, hitag, 33),
      AT(SECTOR, extra, 35),          AT(WALL, point2, 8),
      AT(WALL, shade, 18),            AT(WALL, pal, 19),
      AT(WALL, cstat, 20),            AT(WALL, ypanning, 25),
      AT(WALL, lotag, 26),            AT(WALL, extra, 30),
      AT(SPRITE, cstat, 12),          AT(SPRITE, shade, 14),
      AT(SPRITE, xoffset, 19),        AT(SPRITE, picnum, 21),
      AT(SPRITE, owner, 31),          AT(SPRITE, sectnum, 33),
      AT(SPRITE, statnum, 35),        AT(SPRITE, lotag, 37),
      AT(SPRITE, hitag, 39),          AT(SPRITE, extra, 41),
  };
  for (const Offset& offset : offsets) {
    EXPECT_EQ(offset.actual, offset.expected) << offset.field;
  }
}

template <typename Record>
std::vector<std::uint8_t> BytesOf(const Record& record) {
  std::vector<std::uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

bool BitIsSet(const std::vector<std::uint8_t>& bytes, int bit) {
  return (bytes[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1;
}

// Each bit of the field, set alone, is exactly the bit of the record that
// the place names; the same bit alone in the bytes reads back as that
// value, and the field's top bit reads as a negative number exactly when
// the field is signed.
template <typename Record>
void ExpectFieldAt(const std::string& name, const Field<Record>& field) {
  const Place& place = field.place;
  for (int k = 0; k < place.width; ++k) {
    Record record;
    std::memset(&record, 0, sizeof record);
    field.set(record, std::uint32_t{1} << k);
    const std::vector<std::uint8_t> bytes = BytesOf(record);
    const int expected = place.unit * 8 + place.first + k;
    for (int bit = 0; bit < static_cast<int>(sizeof record) * 8; ++bit) {
      ASSERT_EQ(BitIsSet(bytes, bit), bit == expected)
          << name << " bit " << k << ": record bit " << bit;
    }
    const bool topOfSigned = place.isSigned && k == place.width - 1;
    const std::int64_t value = std::int64_t{1} << k;
    EXPECT_EQ(field.get(record), topOfSigned ? -value : value) << name << " bit " << k;
  }
}

template <typename Old, typename New>
void ExpectRowsAt(const std::vector<Row<Old, New>>& rows) {
  for (const Row<Old, New>& row : rows) {
    if (row.from) ExpectFieldAt(std::string(row.name) + " (old)", *row.from);
    if (row.to) ExpectFieldAt(std::string(row.name) + " (new)", *row.to);
  }
}

TEST(RecordLayout, SectorExtensionFieldsSitOnTheirBits) { ExpectRowsAt(SectorRows()); }
TEST(RecordLayout, WallExtensionFieldsSitOnTheirBits) { ExpectRowsAt(WallRows()); }
TEST(RecordLayout, SpriteExtensionFieldsSitOnTheirBits) { ExpectRowsAt(SpriteRows()); }

}  // namespace
