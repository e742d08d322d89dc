/*
 * Assembles version-3 maps in memory for tests and finds where things lie in map bytes. Entries
 * added to the builder start zeroed apart from extra, the caller fills them in, and ToBytes then
 * writes them out in file order. Conversion and the search for elements are handed to the support
 * code, while the start of the version-4 records is worked out here from the converted bytes.
 */
#include "test_maps.h"

#include "support/map_layout.h"

namespace {

template <typename T>
void Append(Bytes& bytes, const T& value) {
  const char* p = reinterpret_cast<const char*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

template <typename T>
T Zeroed() {
  T value;
  std::memset(&value, 0, sizeof value);
  return value;
}

using support::Unsigned16;

}  // namespace

MapBuilder::MapBuilder()
    : header{{'V', 'K', 'R', '\x1A'}, 0x0300}, info(Zeroed<INFO3>()), sky{0} {}

SectorEntry& MapBuilder::AddSector(std::int16_t extra) {
  // Growing the vector may move its entries, so a returned reference holds only until the next
  // AddSector.
  sectors.push_back(Zeroed<SectorEntry>());
  sectors.back().record.extra = extra;
  return sectors.back();
}

WallEntry& MapBuilder::AddWall(std::int16_t extra) {
  walls.push_back(Zeroed<WallEntry>());
  walls.back().record.extra = extra;
  return walls.back();
}

SpriteEntry& MapBuilder::AddSprite(std::int16_t extra) {
  sprites.push_back(Zeroed<SpriteEntry>());
  sprites.back().record.extra = extra;
  return sprites.back();
}

Bytes MapBuilder::ToBytes() const {
  // The counts go into a copy, leaving info untouched; pskybits is written as the caller set it,
  // whatever the size of sky.
  INFO3 counted = info;
  counted.lenName = static_cast<std::uint8_t>(name.size());
  counted.lenAuthor = static_cast<std::uint8_t>(author.size());
  counted.numsectors = static_cast<std::uint16_t>(sectors.size());
  counted.numwalls = static_cast<std::uint16_t>(walls.size());
  counted.numsprites = static_cast<std::uint16_t>(sprites.size());

  Bytes bytes;
  Append(bytes, header);
  Append(bytes, counted);
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(nameEnd);
  bytes.insert(bytes.end(), author.begin(), author.end());
  bytes.push_back(authorEnd);
  for (const std::int16_t offset : sky) Append(bytes, offset);
  for (const SectorEntry& s : sectors) {
    Append(bytes, s.record);
    Append(bytes, s.ceilingSurf);
    Append(bytes, s.floorSurf);
    // The extension follows only a positive extra, so an x filled in on an entry with extra 0
    // never reaches the bytes.
    if (s.record.extra > 0) Append(bytes, s.x);
  }
  for (const WallEntry& w : walls) {
    Append(bytes, w.record);
    Append(bytes, w.surf);
    if (w.record.extra > 0) Append(bytes, w.x);
  }
  for (const SpriteEntry& s : sprites) {
    Append(bytes, s.record);
    Append(bytes, s.surf);
    if (s.record.extra > 0) Append(bytes, s.x);
  }
  bytes.insert(bytes.end(), trailing.begin(), trailing.end());
  return bytes;
}

Converted Convert(const Bytes& version3) { return support::ConvertBytes(version3); }

std::vector<ElementEnd> Version3Elements(const Bytes& map) {
  std::vector<ElementEnd> elements;
  for (const support::Version3Element& element : support::Version3Elements(map)) {
    elements.push_back({element.number, element.offset + element.size});
  }
  return elements;
}

std::size_t Version4RecordsOffset(const Bytes& version4) {
  using support::layout::kHeaderSize;
  using support::layout::kInfo4;
  // Going through unsigned char keeps a length of 200 from turning into -56 where char is signed.
  const std::size_t nameLength = static_cast<unsigned char>(version4[kHeaderSize + kInfo4.lenName]);
  const std::size_t authorLength =
      static_cast<unsigned char>(version4[kHeaderSize + kInfo4.lenAuthor]);
  const std::size_t skyCount = std::size_t{1} << Unsigned16(version4, kHeaderSize + kInfo4.pskybits);
  // One byte follows each text and a sky offset takes two, so lengths 5 and 3 with pskybits 0 add
  // 5 + 1 + 3 + 1 + 2 = 12.
  return kHeaderSize + kInfo4.size + nameLength + 1 + authorLength + 1 + 2 * skyCount;
}
