// Reading a version-3 map's bytes the way the tests check the converter:
// from the file format alone, independently of the converter's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

// The little-endian 16-bit value at `offset`.
std::uint16_t Unsigned16(const std::vector<char>& bytes, std::size_t offset);

// One element of a version-3 map: its number in overflow reports, where it
// starts and how many bytes it takes.
struct Version3Element {
  int number;
  std::size_t offset;
  std::size_t size;
};

// The elements of a well-formed version-3 map, in file order, found by
// walking its counts and extension indices.
std::vector<Version3Element> Version3Elements(const std::vector<char>& map);

// The size of the version-4 file made from a well-formed version-3 map.
std::size_t Version4Size(const std::vector<char>& version3);

}  // namespace support
