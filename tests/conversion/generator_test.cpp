/*
 * Checks the generated test maps themselves, so that tests built on them can rely on their seeds
 * and shapes. Equal seeds must give equal bytes, the largest shape must reach kMaxVersion3Size,
 * and a walk over a map must find the records its shape asked for. Nothing here converts a map.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "generator.h"
#include "mapup4/convert.h"
#include "support/map_layout.h"
#include "test_maps.h"

namespace {

TEST(GenerateMap, SameSeedSameBytesOtherSeedOtherBytes) {
  EXPECT_EQ(GenerateMap(3, SmallShape()), GenerateMap(3, SmallShape()));
  EXPECT_NE(GenerateMap(3, SmallShape()), GenerateMap(4, SmallShape()));
}

TEST(GenerateMap, LargestShapeFillsTheMostAVersionThreeMapCanUse) {
  EXPECT_EQ(GenerateMap(1, LargestShape()).size(), static_cast<std::size_t>(kMaxVersion3Size));
}

// The element walk finds exactly the shape's records and extension records,
// and those of one kind name distinct indices while the table has room.
TEST(GenerateMap, HoldsTheShapeWithDistinctIndices) {
  using namespace support::layout;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const MapShape shape = RandomShape(seed);
    const Bytes map = GenerateMap(seed, shape);
    const std::vector<ElementEnd> elements = Version3Elements(map);
    EXPECT_EQ(elements.back().end, map.size()) << seed;
    int counts[16] = {};
    for (const ElementEnd& element : elements) ++counts[element.number];
    EXPECT_EQ(counts[kSector.element], shape.sectors) << seed;
    EXPECT_EQ(counts[kSector.extensionElement()], shape.xsectors) << seed;
    EXPECT_EQ(counts[kWall.element], shape.walls) << seed;
    EXPECT_EQ(counts[kWall.extensionElement()], shape.xwalls) << seed;
    EXPECT_EQ(counts[kSprite.element], shape.sprites) << seed;
    EXPECT_EQ(counts[kSprite.extensionElement()], shape.xsprites) << seed;
  }
  const MapShape small = SmallShape();
  const Bytes map = GenerateMap(5, small);
  std::set<std::int16_t> indices;
  // The sky holds 1 << pskybits entries of two bytes each, which 2u << pskybits counts; the first
  // sector record follows it.
  std::size_t at = kHeaderSize + kInfo3.size +
                   static_cast<std::size_t>(small.nameLength + 1 + small.authorLength + 1) +
                   (2u << small.pskybits);
  for (int i = 0; i < small.sectors; ++i) {
    const auto extra = ReadAt<std::int16_t>(map, at + kSector.extraAt);
    if (extra > 0) indices.insert(extra);
    // The step must take in the extension record where extra is above zero, or later reads would
    // land off their records.
    at += kSector.size + kSector.surfaceBytes + (extra > 0 ? kSector.xSize3 : 0);
  }
  // A set drops repeats, so this size is reached only if no index was used twice.
  EXPECT_EQ(indices.size(), static_cast<std::size_t>(small.xsectors));
}

}  // namespace
