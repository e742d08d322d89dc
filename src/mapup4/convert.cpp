#include "mapup4/convert.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "crc32/crc32.h"
#include "error/failures.h"
#include "mapup4/iobuffer.h"
#include "mapup4/layout.h"
#include "mapup4/tables.h"

namespace {

bool IsVersion3(const HEADER3& header) {
  return std::memcmp(header.signature, kMapSignature, sizeof kMapSignature) == 0 &&
         (header.version >> 8) == kVersion3Major;
}

// The refusals of a map whose info block asks for more than the tables hold.
bool FitsTables(const INFO3& info) {
  using namespace failures;
  if (info.numsectors > kMaxSectors) return RefuseMap(kTooManySectors);
  if (info.numwalls > kMaxWalls) return RefuseMap(kTooManyWalls);
  if (info.numsprites > kMaxSprites) return RefuseMap(kTooManySprites);
  if (info.pskybits > kMaxSkyBits) return RefuseMap(kSkyTooLarge);
  if (info.lenName > kMaxNameLength) return RefuseMap(kNameTooLong);
  if (info.lenAuthor > kMaxNameLength) return RefuseMap(kAuthorTooLong);
  return true;
}

// Reads a text of `length` characters and the byte meant as its terminator.
// That byte is not trusted: the text always ends after `length` characters
// (or at an earlier zero byte), so nothing of an earlier map shows through.
bool ReadText(IOBuffer& input, char* text, int length, int element) {
  if (!input.Read(text, length + 1, element)) return false;
  text[length] = '\0';
  return true;
}

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }

// The sky offsets of the map, read and written as one element.
std::int32_t SkyBytes() { return gSkyCount * static_cast<std::int32_t>(sizeof pskyoff[0]); }

// The header, the info block and the CRC-32 trailer of a version-4 file.
constexpr std::int32_t kVersion4FixedBytes =
    sizeof(HEADER4) + sizeof(INFO4) + sizeof gMapCRC;

// The bytes of `count` records of one kind in the new image: those with an
// extension record take a whole group, the others their base bytes alone.
std::int32_t RecordsBytes(int count, int extended, std::int32_t baseBytes,
                          std::int32_t groupBytes) {
  return extended * groupBytes + (count - extended) * baseBytes;
}

INFO4 MakeInfo4(const DecodedMap& map) {
  const INFO3& in = map.info3;
  INFO4 out;
  out.x = in.x;
  out.y = in.y;
  out.z = in.z;
  out.angle = in.angle;
  out.sector = in.sector;
  out.pskybits = in.pskybits;
  // Visibility turns from a shift count into the factor itself.
  out.visibility =
      static_cast<std::int32_t>(std::uint32_t{1} << ((22 - in.visibility) & 31));
  out.songId = in.songId;
  out.parallax = in.parallax;
  out.mapRevisions = in.mapRevisions;
  out.lenName = static_cast<std::uint8_t>(TextLength(gMapName));
  out.lenAuthor = static_cast<std::uint8_t>(TextLength(gMapAuthor));
  out.numsectors = static_cast<std::uint16_t>(numsectors);
  out.numwalls = static_cast<std::uint16_t>(numwalls);
  out.numsprites = static_cast<std::uint16_t>(map.numsprites);
  return out;
}

MapStatus Decode(const char* bytes, std::int32_t size, DecodedMap* map) {
  // The cursor over the loaded image is only ever read from.
  IOBuffer input(const_cast<char*>(bytes), size);
  HEADER3 header3;
  if (!input.Read(&header3, sizeof header3, 1)) return MapStatus::kFailed;
  if (!IsVersion3(header3)) return MapStatus::kNotVersion3;

  INFO3& info3 = map->info3;
  if (!input.Read(&info3, sizeof info3, 2) || !FitsTables(info3)) {
    return MapStatus::kFailed;
  }
  numsectors = static_cast<std::int16_t>(info3.numsectors);
  numwalls = static_cast<std::int16_t>(info3.numwalls);
  map->numsprites = static_cast<std::int16_t>(info3.numsprites);

  pskybits = static_cast<std::int16_t>(info3.pskybits);
  gSkyCount = 1 << pskybits;
  const bool decoded = ReadText(input, gMapName, info3.lenName, 3) &&
                       ReadText(input, gMapAuthor, info3.lenAuthor, 4) &&
                       input.Read(pskyoff, SkyBytes(), 5) &&
                       ReadSectors(input, &map->numxsectors) &&
                       ReadWalls(input, &map->numxwalls) &&
                       ReadSprites(input, map->numsprites, &map->numxsprites);
  return decoded ? MapStatus::kConverted : MapStatus::kFailed;
}

bool WriteBody(const DecodedMap& map, IOBuffer& output) {
  HEADER4 header4;
  std::memcpy(header4.signature, kMapSignature, sizeof kMapSignature);
  header4.version = kVersion4;
  const INFO4 info4 = MakeInfo4(map);
  return output.Write(&header4, sizeof header4, 1) &&
         output.Write(&info4, sizeof info4, 2) &&
         output.Write(gMapName, info4.lenName + 1, 3) &&
         output.Write(gMapAuthor, info4.lenAuthor + 1, 4) &&
         output.Write(pskyoff, SkyBytes(), 5) && WriteSectors(output) &&
         WriteWalls(output) && WriteSprites(output, map.numsprites);
}

bool WriteTrailer(IOBuffer& output, const char* image, std::int32_t size) {
  gMapCRC = CRC32(image, static_cast<std::uint32_t>(size - 4));
  return output.Write(&gMapCRC, sizeof gMapCRC, 16);
}

}  // namespace

DecodeResult DecodeMap(const char* bytes, std::int32_t size) {
  DecodeResult result{};
  result.status = Decode(bytes, size, &result.map);
  return result;
}

std::int32_t Version4Size(const DecodedMap& map) {
  return kVersion4FixedBytes + (TextLength(gMapName) + 1) +
         (TextLength(gMapAuthor) + 1) + SkyBytes() +
         RecordsBytes(numsectors, map.numxsectors, kSectorBaseBytes, kSectorGroupBytes4) +
         RecordsBytes(numwalls, map.numxwalls, kWallBaseBytes, kWallGroupBytes4) +
         RecordsBytes(map.numsprites, map.numxsprites, kSpriteBaseBytes, kSpriteGroupBytes4);
}

bool EncodeMapBody(const DecodedMap& map, char* out, std::int32_t size) {
  IOBuffer output(out, size);
  return WriteBody(map, output);
}

MapStatus ConvertMap(MapImage& image) {
  const DecodeResult decoded = DecodeMap(image.bytes.get(), image.size);
  if (decoded.status == MapStatus::kNotVersion3) return decoded.status;
  image.bytes.reset();
  image.size = 0;
  if (decoded.status == MapStatus::kFailed) return decoded.status;

  const std::int32_t size = Version4Size(decoded.map);
  std::unique_ptr<char[]> out(new (std::nothrow) char[size]);
  if (!out) {
    Raise(failures::kNoMemory);
    return MapStatus::kFailed;
  }
  IOBuffer output(out.get(), size);
  if (!WriteBody(decoded.map, output) || !WriteTrailer(output, out.get(), size)) {
    return MapStatus::kFailed;
  }
  image.bytes = std::move(out);
  image.size = size;
  return MapStatus::kConverted;
}
