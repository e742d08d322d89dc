#include "test_maps.h"

#include <utility>

#include "error/error.h"

namespace {

std::vector<Report>* recorded = nullptr;
EHF previousHandler = nullptr;

ErrorResult Record(const Error& error) {
  recorded->push_back({error.subSystem, error.code, error.description});
  return ER_IGNORE;
}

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

std::uint16_t Unsigned16(const Bytes& map, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(map[offset]) |
                                    static_cast<unsigned char>(map[offset + 1]) << 8);
}

}  // namespace

ErrorRecorder::ErrorRecorder() {
  recorded = new std::vector<Report>;
  previousHandler = errSetHandler(Record);
}

ErrorRecorder::~ErrorRecorder() {
  errSetHandler(previousHandler);
  delete recorded;
  recorded = nullptr;
}

const std::vector<Report>& ErrorRecorder::reports() const { return *recorded; }

MapBuilder::MapBuilder()
    : header{{'V', 'K', 'R', '\x1A'}, 0x0300}, info(Zeroed<INFO3>()), sky{0} {}

SectorEntry& MapBuilder::AddSector(std::int16_t extra) {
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
  std::size_t at = 0;
  auto add = [&](int number, std::size_t size) {
    at += size;
    elements.push_back({number, at});
  };
  add(1, 6);
  add(2, 36);
  add(3, static_cast<unsigned char>(map[6 + 28]) + 1u);
  add(4, static_cast<unsigned char>(map[6 + 29]) + 1u);
  add(5, 2u << Unsigned16(map, 6 + 16));
  struct Kind {
    int countOffset;  // in the info block
    std::size_t recordSize;
    std::size_t extraOffset;
    std::vector<std::pair<int, std::size_t>> afterRecord;  // surface bytes
    std::size_t extensionSize;
    int firstNumber;
  };
  const Kind kinds[] = {
      {30, 37, 35, {{7, 1}, {8, 1}}, 28, 6},
      {32, 32, 30, {{11, 1}}, 20, 10},
      {34, 43, 41, {{14, 1}}, 20, 13},
  };
  for (const Kind& kind : kinds) {
    const int count = Unsigned16(map, 6 + static_cast<std::size_t>(kind.countOffset));
    for (int i = 0; i < count; ++i) {
      const auto extra = static_cast<std::int16_t>(Unsigned16(map, at + kind.extraOffset));
      add(kind.firstNumber, kind.recordSize);
      for (const auto& surface : kind.afterRecord) add(surface.first, surface.second);
      if (extra > 0) {
        add(kind.firstNumber + static_cast<int>(kind.afterRecord.size()) + 1,
            kind.extensionSize);
      }
    }
  }
  return elements;
}

std::uint32_t BitwiseCrc32(const char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<unsigned char>(data[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::size_t Version4RecordsOffset(const Bytes& version4) {
  const std::size_t nameLength = static_cast<unsigned char>(version4[6 + 31]);
  const std::size_t authorLength = static_cast<unsigned char>(version4[6 + 32]);
  const std::size_t skyCount = std::size_t{1} << Unsigned16(version4, 6 + 16);
  return 6 + 39 + nameLength + 1 + authorLength + 1 + 2 * skyCount;
}
