#include "support/map_bytes.h"

namespace support {

namespace {

bool HasExtension(const std::vector<char>& bytes, std::size_t extraOffset) {
  return static_cast<std::int16_t>(Unsigned16(bytes, extraOffset)) > 0;
}

}  // namespace

std::uint16_t Unsigned16(const std::vector<char>& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                    static_cast<unsigned char>(bytes.at(offset + 1)) << 8);
}

std::vector<Version3Element> Version3Elements(const std::vector<char>& map) {
  std::vector<Version3Element> elements;
  std::size_t offset = 0;
  auto add = [&](int number, std::size_t size) {
    elements.push_back({number, offset, size});
    offset += size;
  };
  add(1, 6);
  const std::size_t info = offset;
  add(2, 36);
  add(3, static_cast<unsigned char>(map.at(info + 28)) + 1u);
  add(4, static_cast<unsigned char>(map.at(info + 29)) + 1u);
  add(5, 2u << Unsigned16(map, info + 16));
  for (unsigned i = 0, n = Unsigned16(map, info + 30); i < n; ++i) {
    const std::size_t record = offset;
    add(6, 37);
    add(7, 1);
    add(8, 1);
    if (HasExtension(map, record + 35)) add(9, 28);
  }
  for (unsigned i = 0, n = Unsigned16(map, info + 32); i < n; ++i) {
    const std::size_t record = offset;
    add(10, 32);
    add(11, 1);
    if (HasExtension(map, record + 30)) add(12, 20);
  }
  for (unsigned i = 0, n = Unsigned16(map, info + 34); i < n; ++i) {
    const std::size_t record = offset;
    add(13, 43);
    add(14, 1);
    if (HasExtension(map, record + 41)) add(15, 20);
  }
  return elements;
}

}  // namespace support
