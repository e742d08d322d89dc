// The bytes of a version-3 map, written field by field in little-endian
// order. The generator knows the container on its own and shares no code
// with the converter, so that a fault in one is not mirrored by the other.
#include "generator.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>

namespace {

constexpr int kSectorSlots = 512;  // extension indices 1..511
constexpr int kWallSlots = 512;
constexpr int kSpriteSlots = 2048;

// The contents of a map, drawn from a seed. mt19937's sequence is the same
// on every standard library, and nothing here uses a distribution, whose
// results are not.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}

  std::uint32_t Bits32() { return static_cast<std::uint32_t>(engine_()); }
  std::uint32_t Below(std::uint32_t bound) { return Bits32() % bound; }
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<std::uint32_t>(high - low + 1)));
  }

 private:
  std::mt19937 engine_;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<char>* out) : out_(out) {}

  void Put8(std::uint32_t v) { out_->push_back(static_cast<char>(v & 0xFF)); }
  void Put16(std::uint32_t v) {
    Put8(v);
    Put8(v >> 8);
  }
  void Put32(std::uint32_t v) {
    Put16(v);
    Put16(v >> 16);
  }
  void PutRandom(Draw& draw, int bytes) {
    for (int i = 0; i < bytes; ++i) Put8(draw.Bits32());
  }

 private:
  std::vector<char>* out_;
};

// Fisher-Yates with the draw's own numbers: std::shuffle may differ from
// one standard library to the next.
void Shuffle(std::vector<int>& values, Draw& draw) {
  for (std::size_t i = values.size(); i > 1; --i) {
    std::swap(values[i - 1], values[draw.Below(static_cast<std::uint32_t>(i))]);
  }
}

std::vector<int> Sequence(int first, int count) {
  std::vector<int> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), first);
  return values;
}

// The `extra` of each of `records` records, `extended` of which carry an
// extension record: those get indices from 1 to slots - 1, distinct while
// there are enough, the others 0, -1 or another negative number.
std::vector<int> DrawExtras(Draw& draw, int records, int extended, int slots) {
  std::vector<int> order = Sequence(0, records);
  Shuffle(order, draw);
  std::vector<int> indices = Sequence(1, slots - 1);
  Shuffle(indices, draw);

  std::vector<int> extras(static_cast<std::size_t>(records));
  for (int k = 0; k < records; ++k) {
    int& extra = extras[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
    if (k < extended) {
      extra = indices[static_cast<std::size_t>(k % (slots - 1))];
    } else {
      const std::uint32_t kind = draw.Below(3);
      extra = kind == 0 ? 0 : kind == 1 ? -1 : -draw.Between(2, 32768);
    }
  }
  return extras;
}

// Printable characters, so that a generated map reads well in a dump.
void PutText(ByteWriter& out, Draw& draw, int length) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz ";
  for (int i = 0; i < length; ++i) {
    out.Put8(static_cast<unsigned char>(kLetters[draw.Below(27)]));
  }
  out.Put8(0);
}

void PutSector(ByteWriter& out, Draw& draw, int extra) {
  out.PutRandom(draw, 12);  // wall range, pictures, slopes
  out.Put32(draw.Bits32());  // ceilingz
  out.Put32(draw.Bits32());  // floorz
  out.PutRandom(draw, 15);  // shades, panning, stats, palettes, visibility, tags
  out.Put16(static_cast<std::uint32_t>(extra));
  out.Put8(draw.Below(6));  // ceiling surface
  out.Put8(draw.Below(6));  // floor surface
}

void PutWall(ByteWriter& out, Draw& draw, int extra) {
  out.PutRandom(draw, 30);  // position, links, pictures, shade, stat, tags
  out.Put16(static_cast<std::uint32_t>(extra));
  out.Put8(draw.Below(6));  // surface
}

void PutSprite(ByteWriter& out, Draw& draw, int extra) {
  out.PutRandom(draw, 35);  // position, stat, shade, looks, motion, owner
  // statnum: mostly a live sprite, sometimes one of kStatInvalid or above.
  out.Put16(draw.Below(4) == 0 ? 1024 + draw.Below(1024) : draw.Below(1024));
  out.PutRandom(draw, 4);  // tags
  out.Put16(static_cast<std::uint32_t>(extra));
  out.Put8(draw.Below(6));  // surface
}

// Every bit of an extension record random, those that no field covers too.
void PutExtension(ByteWriter& out, Draw& draw, int extra, int bytes) {
  if (extra > 0) out.PutRandom(draw, bytes);
}

}  // namespace

MapShape LargestShape() {
  MapShape shape;
  shape.sectors = 1024;
  shape.walls = 8192;
  shape.sprites = 4096;
  shape.xsectors = shape.sectors;
  shape.xwalls = shape.walls;
  shape.xsprites = shape.sprites;
  shape.pskybits = 8;
  shape.nameLength = 63;
  shape.authorLength = 63;
  return shape;
}

MapShape SmallShape() {
  MapShape shape;
  shape.sectors = 12;
  shape.walls = 64;
  shape.sprites = 24;
  shape.xsectors = 5;
  shape.xwalls = 8;
  shape.xsprites = 10;
  shape.pskybits = 2;
  shape.nameLength = 12;
  shape.authorLength = 6;
  return shape;
}

MapShape RandomShape(std::uint32_t seed) {
  Draw draw(seed);
  MapShape shape;
  shape.sectors = draw.Between(0, 1024);
  shape.walls = draw.Between(0, 8192);
  shape.sprites = draw.Between(0, 4096);
  shape.xsectors = draw.Between(0, shape.sectors);
  shape.xwalls = draw.Between(0, shape.walls);
  shape.xsprites = draw.Between(0, shape.sprites);
  shape.pskybits = draw.Between(0, 8);
  shape.nameLength = draw.Between(0, 63);
  shape.authorLength = draw.Between(0, 63);
  return shape;
}

std::vector<char> GenerateMap(std::uint32_t seed, const MapShape& shape) {
  Draw draw(seed);
  const std::vector<int> sectorExtras =
      DrawExtras(draw, shape.sectors, shape.xsectors, kSectorSlots);
  const std::vector<int> wallExtras =
      DrawExtras(draw, shape.walls, shape.xwalls, kWallSlots);
  const std::vector<int> spriteExtras =
      DrawExtras(draw, shape.sprites, shape.xsprites, kSpriteSlots);

  std::vector<char> map;
  ByteWriter out(&map);
  out.Put8('V');
  out.Put8('K');
  out.Put8('R');
  out.Put8(0x1A);
  out.Put16(0x0300);

  out.PutRandom(draw, 14);  // start position and angle
  out.Put16(draw.Below(static_cast<std::uint32_t>(std::max(shape.sectors, 1))));
  out.Put16(static_cast<std::uint32_t>(shape.pskybits));
  out.Put8(draw.Below(32));  // visibility
  out.Put32(draw.Bits32());  // songId
  out.Put8(draw.Bits32());   // parallax
  out.Put32(draw.Bits32());  // mapRevisions
  out.Put8(static_cast<std::uint32_t>(shape.nameLength));
  out.Put8(static_cast<std::uint32_t>(shape.authorLength));
  out.Put16(static_cast<std::uint32_t>(shape.sectors));
  out.Put16(static_cast<std::uint32_t>(shape.walls));
  out.Put16(static_cast<std::uint32_t>(shape.sprites));

  PutText(out, draw, shape.nameLength);
  PutText(out, draw, shape.authorLength);
  out.PutRandom(draw, 2 << shape.pskybits);

  for (const int extra : sectorExtras) {
    PutSector(out, draw, extra);
    PutExtension(out, draw, extra, 28);
  }
  for (const int extra : wallExtras) {
    PutWall(out, draw, extra);
    PutExtension(out, draw, extra, 20);
  }
  for (const int extra : spriteExtras) {
    PutSprite(out, draw, extra);
    PutExtension(out, draw, extra, 20);
  }
  return map;
}
