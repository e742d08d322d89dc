// Whole maps through ConvertMap: the exact version-4 bytes, their size and
// trailer, truncated and refused maps, headers, names, and maps converted
// one after another in the same process.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "generator.h"
#include "mapup4/convert.h"
#include "mapup4/tables.h"
#include "test_maps.h"

namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

template <typename T>
Bytes LittleEndian(T value, int bytes = sizeof(T)) {
  Bytes out;
  // Widening to 64 unsigned bits first sign-extends negative values and keeps the shift well
  // defined: -5 in four bytes gives FB FF FF FF.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
  return out;
}

// The checksum covers everything before it, header included, and is stored low byte first.
Bytes WithTrailer(Bytes body) {
  const Bytes crc = LittleEndian(BitwiseCrc32(body.data(), body.size()));
  body.insert(body.end(), crc.begin(), crc.end());
  return body;
}

TEST(ConvertMap, EmptyMapBecomesItsFiftyThreeBytes) {
  MapBuilder map;
  // The high byte is the major version, which must be 3; the low byte is free.
  map.header.version = 0x0307;  // any minor version
  map.info.x = -5;
  map.info.y = 0x01020304;
  map.info.z = 77;
  map.info.angle = 1536;
  map.info.sector = 9;
  map.info.visibility = 0;
  map.info.songId = -2;
  map.info.parallax = 0xEE;
  map.info.mapRevisions = 12;
  map.sky = {-300};

  const Converted converted = Convert(map.ToBytes());
  ASSERT_TRUE(converted.converted());
  // Six header bytes are followed by 39 of map info, one zero for each of the two empty texts, a
  // single two-byte sky entry and four bytes of checksum: 6 + 39 + 2 + 2 + 4 = 53. Writing the
  // bytes out by hand keeps the test independent of the converter's own structs.
  const Bytes expected = WithTrailer(Concat({
      {'V', 'K', 'R', 0x1A, 0x00, 0x04},
      LittleEndian<std::int32_t>(-5), LittleEndian<std::int32_t>(0x01020304),
      LittleEndian<std::int32_t>(77), LittleEndian<std::uint16_t>(1536),
      LittleEndian<std::uint16_t>(9), LittleEndian<std::uint16_t>(0),
      LittleEndian<std::int32_t>(1 << 22), LittleEndian<std::int32_t>(-2),
      {static_cast<char>(0xEE)}, LittleEndian<std::int32_t>(12),
      {0, 0}, LittleEndian<std::uint16_t>(0), LittleEndian<std::uint16_t>(0),
      LittleEndian<std::uint16_t>(0),
      {0, 0}, LittleEndian<std::int16_t>(-300),
  }));
  ASSERT_EQ(expected.size(), 53u);
  EXPECT_EQ(converted.bytes, expected);
  // The converter also leaves the checksum in a global. It must equal the trailer, which starts at
  // 53 - 4 = 49.
  EXPECT_EQ(gMapCRC, ReadAt<std::uint32_t>(expected, 49));
}

TEST(ConvertMap, VisibilityBecomesAPowerOfTwo) {
  struct Case {
    std::uint8_t v;
    std::uint32_t expected;
  };
  // The expected value is 1 shifted left by (22 - v) modulo 32. So 13 gives 1 << 9 = 512, 23 gives
  // -1, which wraps to 31, and 255 gives -233, which wraps to 23. The rows from 23 upwards pin
  // down this wrapping, which a plain shift by a negative count would leave undefined.
  const Case cases[] = {{0, 1u << 22}, {13, 512}, {22, 1},        {23, 1u << 31},
                        {24, 1u << 30}, {54, 1}, {255, 1u << 23}};
  for (const Case& c : cases) {
    MapBuilder map;
    map.info.visibility = c.v;
    const Converted converted = Convert(map.ToBytes());
    ASSERT_TRUE(converted.converted());
    // The field follows the six header bytes, three 32-bit coordinates and three 16-bit values: 12
    // + 6 = 18. The braces make the failure message show a number instead of a character.
    EXPECT_EQ(ReadAt<std::uint32_t>(converted.bytes, 6 + 18), c.expected) << int{c.v};
  }
}

struct GeneratedCase {
  const char* name;
  std::uint32_t seed;
  MapShape shape;
};

std::vector<GeneratedCase> GeneratedCases() {
  return {{"empty", 1, MapShape{}},           {"small", 2, SmallShape()},
          {"random 3", 3, RandomShape(3)},    {"random 4", 4, RandomShape(4)},
          {"random 5", 5, RandomShape(5)},    {"largest", 6, LargestShape()}};
}

TEST(ConvertMap, GeneratedMapsGrowByTheLongerRecordsAndAreSealed) {
  for (const GeneratedCase& c : GeneratedCases()) {
    const Bytes old = GenerateMap(c.seed, c.shape);
    const Converted converted = Convert(old);
    ASSERT_TRUE(converted.converted()) << c.name;
    // The constant 7 is three more bytes of map info (36 become 39) and the four-byte trailer.
    // Extension records grow from 28 to 52 bytes for sectors, from 20 to 28 for walls and from 20
    // to 32 for sprites; plain records keep their size.
    const std::size_t growth = 7 + 24 * static_cast<std::size_t>(c.shape.xsectors) +
                               8 * static_cast<std::size_t>(c.shape.xwalls) +
                               12 * static_cast<std::size_t>(c.shape.xsprites);
    EXPECT_EQ(converted.bytes.size(), old.size() + growth) << c.name;
    const std::size_t body = converted.bytes.size() - 4;
    EXPECT_EQ(ReadAt<std::uint32_t>(converted.bytes, body),
              BitwiseCrc32(converted.bytes.data(), body))
        << c.name;
    EXPECT_EQ(gMapCRC, ReadAt<std::uint32_t>(converted.bytes, body)) << c.name;
  }
}

// The stages that the benchmarks time one by one: decoding hands on the
// counts that encoding needs, and together they make ConvertMap's file but
// its trailer.
TEST(ConvertMap, StagesMakeTheSameFileButItsTrailer) {
  for (const GeneratedCase& c : GeneratedCases()) {
    const Bytes old = GenerateMap(c.seed, c.shape);
    const Converted whole = Convert(old);
    ASSERT_TRUE(whole.converted()) << c.name;

    const DecodeResult decoded = DecodeMap(old.data(), static_cast<std::int32_t>(old.size()));
    ASSERT_TRUE(decoded.converted()) << c.name;
    EXPECT_EQ(decoded.map.numsprites, c.shape.sprites) << c.name;
    EXPECT_EQ(decoded.map.numxsectors, c.shape.xsectors) << c.name;
    EXPECT_EQ(decoded.map.numxwalls, c.shape.xwalls) << c.name;
    EXPECT_EQ(decoded.map.numxsprites, c.shape.xsprites) << c.name;
    // This size includes the trailer, although EncodeMapBody is not expected to fill it. The
    // buffer is therefore allocated at full size and its last four bytes are dropped before the
    // comparison.
    const std::int32_t size = Version4Size(decoded.map);
    ASSERT_EQ(static_cast<std::size_t>(size), whole.bytes.size()) << c.name;
    Bytes body(whole.bytes.size());
    ASSERT_FALSE(EncodeMapBody(decoded.map, body.data(), size).failed()) << c.name;
    body.resize(body.size() - 4);
    EXPECT_EQ(body, Bytes(whole.bytes.begin(), whole.bytes.end() - 4)) << c.name;
  }
}

TEST(ConvertMap, TruncatedMapNamesTheElementWhereItEnds) {
  const Bytes map = GenerateMap(8, SmallShape());
  const std::vector<ElementEnd> elements = Version3Elements(map);
  // The loop below relies on this: if the last element ends where the map does, each cut short of
  // the full size has an element that ends beyond it, and the search cannot run off the vector.
  ASSERT_EQ(elements.back().end, map.size());
  std::size_t element = 0;
  // The cut is the number of bytes kept, so the element to blame is the first one whose end lies
  // beyond it. If an element ends at 6, a cut of 5 still names it and a cut of 6 names the next.
  // Cuts only grow, so the search carries on from the previous element.
  for (std::size_t cut = 0; cut < map.size(); ++cut) {
    while (elements[element].end <= cut) ++element;
    // A fresh recorder for each cut, in place before the conversion, lets the check below demand
    // exactly one report.
    ErrorRecorder errors;
    const Converted converted = Convert(Bytes(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(converted.failed()) << "cut at " << cut;
    EXPECT_TRUE(converted.bytes.empty()) << "cut at " << cut;
    ASSERT_EQ(errors.reports().size(), 1u) << "cut at " << cut;
    EXPECT_EQ(errors.reports()[0].subSystem, "IOB");
    EXPECT_EQ(errors.reports()[0].code, elements[element].number) << "cut at " << cut;
    EXPECT_EQ(errors.reports()[0].description, "Read buffer overflow");
  }
}

// Offsets in a version-3 map built by MapBuilder with empty texts.
constexpr std::size_t kInfo = 6;
// Header, map info, the lone terminators of two empty texts and one two-byte sky entry: the first
// record starts at byte 46.
constexpr std::size_t kFirstRecord = 6 + 36 + 1 + 1 + 2;

TEST(ConvertMap, MapsBeyondTheTablesAreRefused) {
  struct Case {
    const char* what;
    void (*change)(MapBuilder&);
    std::size_t cutAfter;  // 0: the whole map
    int code;
    const char* text;
  };
  // Counts, sky bits and text lengths fail with code 2, a bad extension index with 6, 10 or 13 by
  // the kind of record. With both sectors and walls over the limit, the sector message must win,
  // which fixes the order of the checks. The info value 0xFFFF is -1 as a signed 16-bit number.
  // The cut row keeps 46 + 37 = 83 bytes, just the plain sector record, and still expects the
  // index error: the index is checked before anything after that record is read.
  const Case cases[] = {
      {"1025 sectors", [](MapBuilder& m) { m.sectors.resize(1025); }, 0,
       2, "too many sectors"},
      {"8193 walls", [](MapBuilder& m) { m.walls.resize(8193); }, 0, 2, "too many walls"},
      {"4097 sprites", [](MapBuilder& m) { m.sprites.resize(4097); }, 0, 2, "too many sprites"},
      {"sectors before walls",
       [](MapBuilder& m) { m.sectors.resize(1025); m.walls.resize(8193); }, 0, 2,
       "too many sectors"},
      {"pskybits 9", [](MapBuilder& m) { m.info.pskybits = 9; m.sky.resize(512); }, 0, 2,
       "sky table too large"},
      {"pskybits -1", [](MapBuilder& m) { m.info.pskybits = 0xFFFF; }, 0, 2,
       "sky table too large"},
      {"name of 64", [](MapBuilder& m) { m.name.assign(64, 'n'); }, 0, 2, "map name too long"},
      {"author of 64", [](MapBuilder& m) { m.author.assign(64, 'a'); }, 0, 2,
       "author name too long"},
      {"sector extra 512", [](MapBuilder& m) { m.AddSector(512); }, 0, 6,
       "sector extension index out of range"},
      {"sector extra 512, cut after it", [](MapBuilder& m) { m.AddSector(512); },
       kFirstRecord + 37, 6, "sector extension index out of range"},
      {"wall extra 512", [](MapBuilder& m) { m.AddWall(512); }, 0, 10,
       "wall extension index out of range"},
      {"sprite extra 2048", [](MapBuilder& m) { m.AddSprite(2048); }, 0, 13,
       "sprite extension index out of range"},
      {"sprite extra 32767", [](MapBuilder& m) { m.AddSprite(32767); }, 0, 13,
       "sprite extension index out of range"},
  };
  for (const Case& c : cases) {
    MapBuilder map;
    c.change(map);
    Bytes bytes = map.ToBytes();
    if (c.cutAfter != 0) bytes.resize(c.cutAfter);
    ErrorRecorder errors;
    const Converted converted = Convert(bytes);
    EXPECT_TRUE(converted.failed()) << c.what;
    EXPECT_TRUE(converted.bytes.empty()) << c.what;
    ASSERT_EQ(errors.reports().size(), 1u) << c.what;
    // Content that is out of range is reported by "MAP", whereas a map that ends too early is
    // reported by "IOB".
    EXPECT_EQ(errors.reports()[0].subSystem, "MAP") << c.what;
    EXPECT_EQ(errors.reports()[0].code, c.code) << c.what;
    EXPECT_EQ(errors.reports()[0].description, c.text) << c.what;
  }
}

TEST(ConvertMap, OnlyVersionThreeMapsAreConverted) {
  struct Case {
    std::size_t offset;  // of the byte changed in the header
    char value;
    bool converted;
  };
  // Bytes 0 to 3 are the signature and must match exactly, letter case included. Byte 5 is the
  // major version, where anything but 3 is turned down; byte 4 is the minor version, where any
  // value will do.
  const Case cases[] = {
      {0, 'v', false},    {1, 'X', false},  {2, 'r', false},    {3, 0x1B, false},
      {5, 4, false},      {5, 2, false},    {5, 0, false},      {5, char(0xFF), false},
      {4, 3, true},       {4, char(0xFF), true},
  };
  for (const Case& c : cases) {
    Bytes bytes = MapBuilder().ToBytes();
    bytes[c.offset] = c.value;
    ErrorRecorder errors;
    const Converted converted = Convert(bytes);
    const std::string what = "byte " + std::to_string(c.offset) + " = " + std::to_string(int{c.value});
    // A file of another kind or version is no error: nothing is reported, and the result carries
    // the input bytes unchanged.
    EXPECT_TRUE(errors.reports().empty()) << what;
    if (c.converted) {
      EXPECT_TRUE(converted.converted()) << what;
      EXPECT_EQ(converted.bytes.size(), 53u) << what;
    } else {
      EXPECT_TRUE(converted.notVersion3()) << what;
      EXPECT_EQ(converted.bytes, bytes) << what;
    }
  }
}

TEST(ConvertMap, RecordsKeepTheirOrderFieldsAndSurfaces) {
  MapBuilder map;
  // Only an extra above zero brings an extension record with it. Zero and negative values, down to
  // the lowest 16-bit one, must be kept in the plain record without one following.
  const std::int16_t sectorExtras[] = {0, -1, -32768, 1, 0};
  const std::int16_t wallExtras[] = {0, -5, 1};
  const std::int16_t spriteExtras[] = {-1, 0, 1};
  // Counts on through sectors, walls and sprites, so a record that is lost, swapped or moved to
  // another group shows up as a wrong lotag.
  std::int16_t tag = 100;
  for (const std::int16_t extra : sectorExtras) {
    SectorEntry& s = map.AddSector(extra);
    s.record.lotag = tag++;
    // The tag has already moved on here: the first sector has lotag 100 and ceilingz -101. The
    // checks below step the tag in the same order.
    s.record.ceilingz = -tag;
    s.ceilingSurf = 4;
    s.floorSurf = 5;
    s.x.rxID = 99;
  }
  for (const std::int16_t extra : wallExtras) {
    WallEntry& w = map.AddWall(extra);
    w.record.lotag = tag++;
    w.record.x = 123456;
    w.surf = 3;
    w.x.txID = 98;
  }
  for (const std::int16_t extra : spriteExtras) {
    SpriteEntry& s = map.AddSprite(extra);
    s.record.lotag = tag++;
    s.record.picnum = 2000;
    s.surf = 2;
    s.x.rxID = 97;
  }
  const Converted converted = Convert(map.ToBytes());
  ASSERT_TRUE(converted.converted());
  // One extra in each group is positive, so each group adds one extension record to its plain
  // ones: 53 + 195 + 52 + 99 + 28 + 132 + 32 = 591 bytes.
  ASSERT_EQ(converted.bytes.size(), 53u + 5 * 39 + 52 + 3 * 33 + 28 + 3 * 44 + 32);

  std::size_t at = Version4RecordsOffset(converted.bytes);
  tag = 100;
  for (const std::int16_t extra : sectorExtras) {
    const SECTOR s = ReadAt<SECTOR>(converted.bytes, at);
    // The unary plus yields a plain int, so the macro's reference binds to a temporary and not to
    // the struct member itself.
    EXPECT_EQ(+s.lotag, tag++);
    EXPECT_EQ(+s.ceilingz, -tag);
    EXPECT_EQ(+s.extra, extra);
    EXPECT_EQ(converted.bytes[at + 37], 4);
    EXPECT_EQ(converted.bytes[at + 38], 5);
    at += 39;
    // The position must advance by the converter's own rule; a wrong step here would misread each
    // record that follows.
    if (extra > 0) {
      EXPECT_EQ(ReadAt<XSECTOR>(converted.bytes, at).rxID, 99u);
      // The test sets no onCeilZ, so this value can only have come from the plain sector record.
      EXPECT_EQ(ReadAt<XSECTOR>(converted.bytes, at).onCeilZ, -tag);
      at += 52;
    }
  }
  for (const std::int16_t extra : wallExtras) {
    const WALL w = ReadAt<WALL>(converted.bytes, at);
    EXPECT_EQ(+w.lotag, tag++);
    EXPECT_EQ(+w.x, 123456);
    EXPECT_EQ(+w.extra, extra);
    EXPECT_EQ(converted.bytes[at + 32], 3);
    at += 33;
    if (extra > 0) {
      EXPECT_EQ(ReadAt<XWALL>(converted.bytes, at).txID, 98u);
      at += 28;
    }
  }
  for (const std::int16_t extra : spriteExtras) {
    const SPRITE s = ReadAt<SPRITE>(converted.bytes, at);
    EXPECT_EQ(+s.lotag, tag++);
    EXPECT_EQ(+s.picnum, 2000);
    EXPECT_EQ(+s.extra, extra);
    EXPECT_EQ(converted.bytes[at + 43], 2);
    at += 44;
    if (extra > 0) {
      EXPECT_EQ(ReadAt<XSPRITE>(converted.bytes, at).rxID, 97u);
      at += 32;
    }
  }
  // Only the four-byte trailer may be left once the records have been walked.
  EXPECT_EQ(at + 4, converted.bytes.size());
}

// Extension records are kept by index, so a second record with the same index replaces the first.
// Since writing starts after all reading, both plain records are then followed by the replacement.
TEST(ConvertMap, RecordsSharingAnIndexBothCarryTheLaterOne) {
  MapBuilder map;
  for (int i = 0; i < 2; ++i) {
    SectorEntry& s = map.AddSector(5);
    // The first sector gets heights 1000 and 3000, the second 2000 and 6000, so the expected
    // values show which sector supplied them.
    s.record.ceilingz = 1000 * (i + 1);
    s.record.floorz = 3000 * (i + 1);
    s.x.reference = static_cast<std::int16_t>(i + 1);
    s.x.type = i == 0 ? 600 : 610;
  }
  for (int i = 0; i < 2; ++i) map.AddWall(7).x.reference = static_cast<std::int16_t>(i + 1);
  for (int i = 0; i < 2; ++i) map.AddSprite(9).x.reference = static_cast<std::int16_t>(i + 1);
  const Converted converted = Convert(map.ToBytes());
  ASSERT_TRUE(converted.converted());

  const std::size_t sectors = Version4RecordsOffset(converted.bytes);
  // With the extensions in place, two sectors take 2 * 91 = 182 bytes and two walls 2 * 61 = 122.
  const std::size_t walls = sectors + 2 * (39 + 52);
  const std::size_t sprites = walls + 2 * (33 + 28);
  for (int i = 0; i < 2; ++i) {
    const XSECTOR x = ReadAt<XSECTOR>(converted.bytes, sectors + 39 + i * (39 + 52));
    EXPECT_EQ(x.reference, 2);
    EXPECT_EQ(x.type, 600u);  // the later sector's top door
    EXPECT_EQ(x.onCeilZ, 2000);
    EXPECT_EQ(x.offCeilZ, 6000);
    EXPECT_EQ(ReadAt<XWALL>(converted.bytes, walls + 33 + i * (33 + 28)).reference, 2);
    EXPECT_EQ(ReadAt<XSPRITE>(converted.bytes, sprites + 44 + i * (44 + 32)).reference, 2);
  }
}

TEST(ConvertMap, TextsEndAtTheirLengthOrAnEarlierZero) {
  struct Case {
    std::string stored;
    char terminator;
    std::string written;
  };
  // The explicit length 5 keeps the zero inside the text, which a plain literal would end at.
  // Terminators other than zero show that the stored length ends a text even where no zero follows
  // it. The last row has 63 characters, one fewer than the length that is refused.
  const Case cases[] = {
      {"Castle", '\0', "Castle"},
      {"Castle", 'X', "Castle"},
      {std::string("ab\0de", 5), '\0', "ab"},
      {std::string("ab\0de", 5), 'Z', "ab"},
      {"", 'Q', ""},
      {std::string(63, 'w'), '!', std::string(63, 'w')},
  };
  for (const Case& c : cases) {
    MapBuilder map;
    map.name = c.stored;
    map.nameEnd = c.terminator;
    map.author = c.stored;
    map.authorEnd = c.terminator;
    const Converted converted = Convert(map.ToBytes());
    ASSERT_TRUE(converted.converted());
    const std::size_t length = c.written.size();
    // The length bytes are those of the text as written: "ab", a zero and "de" are stored with
    // length 5 but come out with length 2.
    EXPECT_EQ(static_cast<unsigned char>(converted.bytes[6 + 31]), length);
    EXPECT_EQ(static_cast<unsigned char>(converted.bytes[6 + 32]), length);
    const Bytes text(c.written.begin(), c.written.end());
    const Bytes expected = Concat({text, {0}, text, {0}});
    // The texts start after the header and the 39 bytes of info, at 6 + 39 = 45, and each takes
    // its length plus a closing zero.
    EXPECT_EQ(Bytes(converted.bytes.begin() + 45, converted.bytes.begin() + 45 + 2 * (length + 1)),
              expected)
        << c.written;
    // The 53 bytes of an empty map already hold both closing zeros, so just the characters are
    // added: two texts of 63 give 179 bytes.
    EXPECT_EQ(converted.bytes.size(), 53 + 2 * length);
  }
}

TEST(ConvertMap, BytesAfterTheLastElementAreIgnored) {
  const Bytes map = GenerateMap(9, SmallShape());
  Bytes longer = map;
  // The surplus must affect neither the records nor the checksum, so the two outputs are compared
  // whole.
  longer.insert(longer.end(), 300, static_cast<char>(0x5A));
  EXPECT_EQ(Convert(longer).bytes, Convert(map).bytes);
}

// The tables keep what earlier maps left in them; a map's output must not.
TEST(ConvertMap, EarlierMapsDoNotShowThrough) {
  const MapShape smaller = SmallShape();
  Bytes later = GenerateMap(10, smaller);
  // The name starts at byte 6 + 36 = 42 and its terminator follows nameLength characters later.
  // Without a zero there, code that trusted the terminator would run on into what a longer,
  // earlier name left behind.
  later[kInfo + 36 + static_cast<std::size_t>(smaller.nameLength)] = 'X';  // no terminator

  std::vector<Bytes> outputs;
  // The two seeds leave different contents in the tables before the same later map is converted,
  // so leftovers that reach the output make the two results differ.
  for (std::uint32_t seed : {20u, 21u}) {
    MapShape earlier = LargestShape();
    earlier.nameLength = 63;
    ASSERT_TRUE(Convert(GenerateMap(seed, earlier)).converted());
    const Converted converted = Convert(later);
    ASSERT_TRUE(converted.converted());
    outputs.push_back(converted.bytes);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  // Both earlier names have 63 characters, so a leftover length would be the same in both outputs
  // and pass the comparison above; it needs a check of its own.
  EXPECT_EQ(static_cast<unsigned char>(outputs[0][6 + 31]), smaller.nameLength);
}

}  // namespace
