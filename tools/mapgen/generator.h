// Makes valid version-3 maps for tests, benchmarks and demos: random contents,
// reproducible from a seed, of any size within the table limits.
#pragma once

#include <cstdint>
#include <vector>

// How much a generated map holds.
struct MapShape {
  int sectors = 0;       // 0..1024
  int walls = 0;         // 0..8192
  int sprites = 0;       // 0..4096
  int xsectors = 0;      // sectors that carry an extension record, 0..sectors
  int xwalls = 0;        // walls that carry one, 0..walls
  int xsprites = 0;      // sprites that carry one, 0..sprites
  int pskybits = 0;      // 0..8
  int nameLength = 0;    // 0..63
  int authorLength = 0;  // 0..63
};

// The largest map the tables hold, every extension table well used.
MapShape LargestShape();

// A typical small level.
MapShape SmallShape();

// A shape chosen at random from `seed`, anywhere from empty to the limits.
MapShape RandomShape(std::uint32_t seed);

// The bytes of a version-3 map of the given shape, its contents drawn from
// `seed`. Extension indices are distinct within each kind as long as the
// table has room (a kind with more extension records than table entries
// reuses indices). Nothing follows the last sprite element.
std::vector<char> GenerateMap(std::uint32_t seed, const MapShape& shape);
