/*
 * Builds the fuzzer's starting inputs as named byte vectors, appended to one list by a chain of
 * helpers. Apart from the bare header prefixes, the faulty inputs come from one base map, made
 * with the same arguments as "valid-varied", which is copied and altered in a few bytes, cut or
 * extended. Locate walks the base map as a version-3 reader would, so that a helper can aim at a
 * terminator or an extension index. The offsets it returns hold for a copy only as long as no
 * bytes are inserted or removed before them.
 */
#include "seed_corpus.h"

#include <cstdint>
#include <cstring>

#include "generator.h"
#include "support/map_layout.h"

namespace {

namespace layout = support::layout;
using layout::kInfo3;

// Offsets in the file of the fields that the variants change.
constexpr std::size_t kVersionMajor = layout::kVersionMajorAt;
constexpr std::size_t kVersionMinor = layout::kVersionMinorAt;
// The kInfo3 offsets count from the start of the info block, which follows the header, so each one
// needs this base added to become a file offset.
constexpr std::size_t kInfo = layout::kHeaderSize;
constexpr std::size_t kPskyBits = kInfo + kInfo3.pskybits;
constexpr std::size_t kLenName = kInfo + kInfo3.lenName;
constexpr std::size_t kLenAuthor = kInfo + kInfo3.lenAuthor;
constexpr std::size_t kNumSectors = kInfo + kInfo3.numsectors;
constexpr std::size_t kNumWalls = kInfo + kInfo3.numwalls;
constexpr std::size_t kNumSprites = kInfo + kInfo3.numsprites;
constexpr std::size_t kName = kInfo + kInfo3.size;

// Reads the low byte first: the bytes 34 12 give 0x1234. The casts matter where char is signed,
// since a byte such as 0xFF would otherwise widen to -1 and set all the upper bits. The caller
// must make sure that at + 1 is still inside the vector.
unsigned Get16(const std::vector<char>& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// The inverse of Get16: 0x8000 is stored as 00 80. Bits above the sixteenth are dropped, and the
// vector keeps its size.
void Put16(std::vector<char>* bytes, std::size_t at, unsigned value) {
  (*bytes)[at] = static_cast<char>(value & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// Where each base record of a valid version-3 map starts.
struct RecordOffsets {
  std::size_t author = 0;
  std::vector<std::size_t> sectors, walls, sprites;
};

// Trusts every length and count it reads and checks no bounds, so it must be given the intact map,
// before a variant changes any of these fields.
RecordOffsets Locate(const std::vector<char>& map) {
  RecordOffsets offsets;
  const std::size_t lenName = static_cast<unsigned char>(map[kLenName]);
  const std::size_t lenAuthor = static_cast<unsigned char>(map[kLenAuthor]);
  offsets.author = kName + lenName + 1;
  // Each text is followed by a zero byte that its stored length leaves out, and the sky table
  // takes 2 bytes for each of its 2^pskybits entries. With a name of 5, an author of 3 and
  // pskybits 1, the author starts at kName + 6 and the first sector at kName + 6 + 3 + 1 + 4 =
  // kName + 14.
  std::size_t at = offsets.author + lenAuthor + 1 + (2u << Get16(map, kPskyBits));
  // The order of this table is the order in the file: `at` runs on from the last sector to the
  // first wall, and from the last wall to the first sprite.
  const struct {
    std::size_t countAt;
    const layout::RecordLayout& record;
    std::vector<std::size_t>* into;
  } kinds[] = {{kNumSectors, layout::kSector, &offsets.sectors},
               {kNumWalls, layout::kWall, &offsets.walls},
               {kNumSprites, layout::kSprite, &offsets.sprites}};
  for (const auto& kind : kinds) {
    for (unsigned i = 0; i < Get16(map, kind.countAt); ++i) {
      kind.into->push_back(at);
      // The index is signed: zero and negative values both mean that no extension record follows.
      // Read as unsigned, 0x8000 would count as an extension and put every later offset wrong.
      const auto extra = static_cast<std::int16_t>(Get16(map, at + kind.record.extraAt));
      at += kind.record.size + kind.record.surfaceBytes + (extra > 0 ? kind.record.xSize3 : 0);
    }
  }
  return offsets;
}

// A small map with a few records of each kind, most of them extended.
MapShape SmallVariedShape() {
  MapShape shape;
  shape.sectors = 3;
  shape.walls = 4;
  shape.sprites = 3;
  // Fewer than the records above, so each kind has records both with and without an extension, and
  // a walk over the map has to handle both.
  shape.xsectors = 2;
  shape.xwalls = 2;
  shape.xsprites = 2;
  shape.pskybits = 1;
  shape.nameLength = 5;
  shape.authorLength = 3;
  return shape;
}

// Always four digits, leading zeros included: 64 becomes "0040". Anything above 16 bits is lost.
std::string Hex(unsigned value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[value >> shift & 15];
  return text;
}

// The map with its name (or author) replaced by `length` characters and a
// zero byte, and the stored length set to match.
std::vector<char> WithTextLength(const std::vector<char>& map, bool author,
                                 unsigned length) {
  const RecordOffsets offsets = Locate(map);
  const std::size_t start = author ? offsets.author : kName;
  const std::size_t stored =
      static_cast<unsigned char>(map[author ? kLenAuthor : kLenName]);
  // Keep what precedes the text, write the new text and its zero byte, then resume behind the old
  // zero byte. Going from a name of 5 to one of 64 moves all that follows by 59 bytes, so offsets
  // located in the old map no longer fit the result.
  std::vector<char> result(map.begin(), map.begin() + start);
  result.insert(result.end(), length, 'n');
  result.push_back('\0');
  result.insert(result.end(), map.begin() + start + stored + 1, map.end());
  // Both length fields lie in the info block, before the texts, so the insertions have not moved
  // them. The field is a single byte, which makes 255 the longest text that can be stored.
  result[author ? kLenAuthor : kLenName] = static_cast<char>(length);
  return result;
}

void AddValidMaps(std::vector<SeedInput>* seeds) {
  seeds->push_back({"valid-empty", GenerateMap(1, MapShape{})});
  seeds->push_back({"valid-small", GenerateMap(2, SmallShape())});
  seeds->push_back({"valid-varied", GenerateMap(3, SmallVariedShape())});
  seeds->push_back({"valid-largest", GenerateMap(4, LargestShape())});
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    seeds->push_back({"valid-random-" + std::to_string(seed),
                      GenerateMap(seed, RandomShape(seed))});
  }
  // Covers every permitted sky table size, the limit included, together with the longest permitted
  // texts.
  for (int bits = 0; bits <= layout::kMaxSkyBits; ++bits) {
    MapShape shape = SmallVariedShape();
    shape.pskybits = bits;
    shape.nameLength = layout::kMaxTextLength;
    shape.authorLength = layout::kMaxTextLength;
    seeds->push_back({"valid-pskybits-" + std::to_string(bits),
                      GenerateMap(10 + bits, shape)});
  }
}

void AddCutShort(std::vector<SeedInput>* seeds) {
  const char kHeader[] = "VKR\x1A\x00\x03";
  for (std::size_t length = 0; length < layout::kHeaderSize; ++length) {
    // Built from a pointer range because the header contains a zero byte, at which a C string
    // would end.
    seeds->push_back({"short-" + std::to_string(length),
                      std::vector<char>(kHeader, kHeader + length)});
  }
  const std::vector<char> map = GenerateMap(3, SmallVariedShape());
  // One input for every possible cut, so the end of the data falls at every position inside every
  // element. The full length is left out, since that is the valid map.
  for (std::size_t length = layout::kHeaderSize; length < map.size(); ++length) {
    seeds->push_back({"truncated-" + std::to_string(length),
                      std::vector<char>(map.begin(), map.begin() + length)});
  }
  std::vector<char> trailing = map;
  trailing.insert(trailing.end(), 100, '\x5A');
  seeds->push_back({"trailing-bytes", trailing});
}

void AddMislabelled(std::vector<SeedInput>* seeds) {
  const std::vector<char> map = GenerateMap(3, SmallVariedShape());
  for (std::size_t at = 0; at < 4; ++at) {
    std::vector<char> wrong = map;
    // Flipping one bit guarantees a byte that differs from the right one, whatever its value.
    wrong[at] = static_cast<char>(wrong[at] ^ 0x20);
    seeds->push_back({"signature-byte-" + std::to_string(at), wrong});
  }
  // The neighbours of 3, then 3 with the top bit set, which is negative as a signed char, and the
  // largest byte. The names are in decimal, so 0x83 becomes "major-131".
  for (const unsigned major : {0u, 2u, 4u, 0x83u, 0xFFu}) {
    std::vector<char> other = map;
    other[kVersionMajor] = static_cast<char>(major);
    seeds->push_back({"major-" + std::to_string(major), other});
  }
  std::vector<char> minor = map;
  minor[kVersionMinor] = '\x37';
  seeds->push_back({"minor-55", minor});
}

void AddBeyondLimits(std::vector<SeedInput>* seeds) {
  constexpr unsigned kMaxSectors = layout::kMaxSectors;
  constexpr unsigned kMaxWalls = layout::kMaxWalls;
  constexpr unsigned kMaxSprites = layout::kMaxSprites;
  constexpr unsigned kMaxSkyBits = layout::kMaxSkyBits;
  const std::vector<char> map = GenerateMap(3, SmallVariedShape());
  const struct {
    const char* field;
    std::size_t at;
    // The values sit on the limit, just past it, and where a 16-bit number turns negative when
    // read as signed. The sky bits start one past the limit, as AddValidMaps covers the limit
    // itself; 15, 16, 31 and 32 are the edges of a shift count, where 2u << 31 already wraps to 0
    // in 32 bits.
    std::vector<unsigned> values;
  } kCounts[] = {
      {"sectors", kNumSectors, {kMaxSectors, kMaxSectors + 1, 0x7FFF, 0x8000, 0xFFFF}},
      {"walls", kNumWalls, {kMaxWalls, kMaxWalls + 1, 0x8000, 0xFFFF}},
      {"sprites", kNumSprites, {kMaxSprites, kMaxSprites + 1, 0x8000, 0xFFFF}},
      {"pskybits", kPskyBits, {kMaxSkyBits + 1, 15, 16, 31, 32, 0x7FFF, 0x8000, 0xFFFF}},
  };
  for (const auto& count : kCounts) {
    for (const unsigned value : count.values) {
      std::vector<char> beyond = map;
      // Only the field changes and no records are added, so even a count within the limit claims
      // records that the map does not hold.
      Put16(&beyond, count.at, value);
      seeds->push_back({std::string(count.field) + "-" + Hex(value), beyond});
    }
  }
  // 127 and 128 lie on either side of the signed char boundary: a length of 128 read as signed
  // becomes -128.
  for (const unsigned length : {64u, 65u, 127u, 128u, 200u, 255u}) {
    seeds->push_back({"name-length-" + std::to_string(length),
                      WithTextLength(map, false, length)});
    seeds->push_back({"author-length-" + std::to_string(length),
                      WithTextLength(map, true, length)});
  }
}

// Extension indices at and beyond each table's end, negative ones, and two
// records that share a slot.
void AddIndexVariants(std::vector<SeedInput>* seeds) {
  const std::vector<char> map = GenerateMap(3, SmallVariedShape());
  const RecordOffsets offsets = Locate(map);
  const struct {
    const char* kind;
    const std::vector<std::size_t>* records;
    const layout::RecordLayout& record;
  } kKinds[] = {
      {"sector", &offsets.sectors, layout::kSector},
      {"wall", &offsets.walls, layout::kWall},
      {"sprite", &offsets.sprites, layout::kSprite},
  };
  // The variants overwrite indices in place and move no bytes, so the offsets located in the base
  // map hold for every copy.
  for (const auto& kind : kKinds) {
    std::size_t first = 0;  // the extension index of the first extended record
    for (const std::size_t record : *kind.records) {
      if (static_cast<std::int16_t>(Get16(map, record + kind.record.extraAt)) > 0) {
        first = record + kind.record.extraAt;
        break;
      }
    }
    // The last slot, the first beyond the table, the largest index.
    const unsigned slots = static_cast<unsigned>(kind.record.slots);
    for (const unsigned value : {slots - 1, slots, 0x7FFFu}) {
      std::vector<char> variant = map;
      Put16(&variant, first, value);
      seeds->push_back({std::string(kind.kind) + "-extra-" + Hex(value), variant});
    }
    // A negative index on a record that has an extension record: the bytes
    // of that record are then read as the next base record.
    std::vector<char> negative = map;
    Put16(&negative, first, 0x8000);
    seeds->push_back({std::string(kind.kind) + "-extra-8000", negative});
    std::vector<char> duplicate = map;
    for (const std::size_t record : *kind.records) {
      const std::size_t at = record + kind.record.extraAt;
      // Index 7 is positive like the one it replaces, so the extension record is still expected
      // behind its base record and only the slot collides.
      if (static_cast<std::int16_t>(Get16(duplicate, at)) > 0) Put16(&duplicate, at, 7);
    }
    seeds->push_back({std::string(kind.kind) + "-duplicate-extra", duplicate});
  }
}

void AddUnterminatedTexts(std::vector<SeedInput>* seeds) {
  const std::vector<char> map = GenerateMap(3, SmallVariedShape());
  const RecordOffsets offsets = Locate(map);
  std::vector<char> name = map;
  // The byte before the author is the name's zero byte. The stored length stays as it was, so the
  // later elements keep their places.
  name[offsets.author - 1] = 'X';
  seeds->push_back({"name-unterminated", name});
  std::vector<char> author = map;
  author[offsets.author + static_cast<unsigned char>(map[kLenAuthor])] = 'X';
  seeds->push_back({"author-unterminated", author});
  std::vector<char> early = map;
  // The stored length remains 5 while the text now ends after one character, so the two ways of
  // measuring the name disagree.
  early[kName + 1] = '\0';
  seeds->push_back({"name-zero-inside", early});
}

}  // namespace

std::vector<SeedInput> SeedInputs() {
  std::vector<SeedInput> seeds;
  AddValidMaps(&seeds);
  AddCutShort(&seeds);
  AddMislabelled(&seeds);
  AddBeyondLimits(&seeds);
  AddIndexVariants(&seeds);
  AddUnterminatedTexts(&seeds);
  return seeds;
}
