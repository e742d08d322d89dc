#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "generator.h"
#include "mapup4/convert.h"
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
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const MapShape shape = RandomShape(seed);
    const Bytes map = GenerateMap(seed, shape);
    const std::vector<ElementEnd> elements = Version3Elements(map);
    EXPECT_EQ(elements.back().end, map.size()) << seed;
    int counts[16] = {};
    for (const ElementEnd& element : elements) ++counts[element.number];
    EXPECT_EQ(counts[6], shape.sectors) << seed;
    EXPECT_EQ(counts[9], shape.xsectors) << seed;
    EXPECT_EQ(counts[10], shape.walls) << seed;
    EXPECT_EQ(counts[12], shape.xwalls) << seed;
    EXPECT_EQ(counts[13], shape.sprites) << seed;
    EXPECT_EQ(counts[15], shape.xsprites) << seed;
  }
  const MapShape small = SmallShape();
  const Bytes map = GenerateMap(5, small);
  std::set<std::int16_t> indices;
  std::size_t at = 6 + 36 + static_cast<std::size_t>(small.nameLength + 1 + small.authorLength + 1) +
                   (2u << small.pskybits);
  for (int i = 0; i < small.sectors; ++i) {
    const auto extra = ReadAt<std::int16_t>(map, at + 35);
    if (extra > 0) indices.insert(extra);
    at += 39 + (extra > 0 ? 28 : 0);
  }
  EXPECT_EQ(indices.size(), static_cast<std::size_t>(small.xsectors));
}

}  // namespace
