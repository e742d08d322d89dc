/*
 * Walks a version-3 map from its header to its last sprite, listing the pieces it meets, and works
 * out how long the version-4 file must be by swapping in the newer size where a piece has one.
 * Reads that decide a size go through at(), so a map cut short there throws std::out_of_range.
 */
#include "support/map_bytes.h"

#include "support/map_layout.h"

namespace support {

namespace {

bool HasExtension(const std::vector<char>& bytes, std::size_t extraOffset) {
  // Read as signed, so 0xFFFF is -1 and means no extension, as 0 does.
  return static_cast<std::int16_t>(Unsigned16(bytes, extraOffset)) > 0;
}

}  // namespace

std::uint16_t Unsigned16(const std::vector<char>& bytes, std::size_t offset) {
  // char may be signed: without the casts a low byte such as 0x80 would set the high bits too.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                    static_cast<unsigned char>(bytes.at(offset + 1)) << 8);
}

std::vector<Version3Element> Version3Elements(const std::vector<char>& map) {
  using namespace layout;
  std::vector<Version3Element> elements;
  std::size_t offset = 0;
  auto add = [&](int number, std::size_t size) {
    elements.push_back({number, offset, size});
    offset += size;
  };
  add(kHeaderElement, kHeaderSize);
  const std::size_t info = offset;
  add(kInfoElement, kInfo3.size);
  add(kNameElement, static_cast<unsigned char>(map.at(info + kInfo3.lenName)) + 1u);
  add(kAuthorElement, static_cast<unsigned char>(map.at(info + kInfo3.lenAuthor)) + 1u);
  add(kSkyElement, 2u << Unsigned16(map, info + kInfo3.pskybits));
  const struct {
    const RecordLayout& record;
    std::size_t countAt;
  } kinds[] = {{kSector, kInfo3.numsectors}, {kWall, kInfo3.numwalls}, {kSprite, kInfo3.numsprites}};
  for (const auto& kind : kinds) {
    for (unsigned i = 0, n = Unsigned16(map, info + kind.countAt); i < n; ++i) {
      // Kept because add moves offset on, while the extension index sits back in the base record.
      const std::size_t record = offset;
      add(kind.record.element, kind.record.size);
      for (int s = 1; s <= static_cast<int>(kind.record.surfaceBytes); ++s) {
        add(kind.record.element + s, 1);
      }
      if (HasExtension(map, record + kind.record.extraAt)) {
        add(kind.record.extensionElement(), kind.record.xSize3);
      }
    }
  }
  return elements;
}

std::size_t Version4Size(const std::vector<char>& version3) {
  using namespace layout;
  // No version-3 element stands for the trailer, so the sum starts with it: a 46-byte map with no
  // text, sky bits or records comes to 53.
  std::size_t size = kTrailerSize;
  for (const Version3Element& element : Version3Elements(version3)) {
    // Only the info block and the extension records change size.
    const int number = element.number;
    if (number == kInfoElement) {
      size += kInfo4.size;
    } else if (number == kSector.extensionElement()) {
      size += kSector.xSize4;
    } else if (number == kWall.extensionElement()) {
      size += kWall.xSize4;
    } else if (number == kSprite.extensionElement()) {
      size += kSprite.xSize4;
    } else {
      size += element.size;
    }
  }
  return size;
}

}  // namespace support
