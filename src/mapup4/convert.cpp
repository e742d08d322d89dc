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

// The refusal of a map whose info block asks for more than the tables hold:
// one of the "MAP" failures, numbered by the element that holds the
// offending value.
Fault RefuseMap(const INFO3& info) {
  using namespace failures;
  if (info.numsectors > kMaxSectors) return kTooManySectors;
  if (info.numwalls > kMaxWalls) return kTooManyWalls;
  if (info.numsprites > kMaxSprites) return kTooManySprites;
  if (info.pskybits > kMaxSkyBits) return kSkyTooLarge;
  if (info.lenName > kMaxNameLength) return kNameTooLong;
  if (info.lenAuthor > kMaxNameLength) return kAuthorTooLong;
  return Fault();
}

// Reads a text of `length` characters and the byte meant as its terminator.
// That byte is not trusted: the text always ends after `length` characters
// (or at an earlier zero byte), so nothing of an earlier map shows through.
Fault ReadText(IOBuffer& input, char* text, int length, int element) {
  const Fault fault = input.Read(text, length + 1, element);
  if (!fault.failed()) text[length] = '\0';
  return fault;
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

// The steps of decoding, in file order; the first that fails ends it.
Fault DecodeElements(IOBuffer& input, DecodedMap* map) {
  INFO3& info3 = map->info3;
  if (const Fault f = input.Read(&info3, sizeof info3, 2); f.failed()) return f;
  if (const Fault f = RefuseMap(info3); f.failed()) return f;
  numsectors = static_cast<std::int16_t>(info3.numsectors);
  numwalls = static_cast<std::int16_t>(info3.numwalls);
  map->numsprites = static_cast<std::int16_t>(info3.numsprites);

  pskybits = static_cast<std::int16_t>(info3.pskybits);
  gSkyCount = 1 << pskybits;
  if (const Fault f = ReadText(input, gMapName, info3.lenName, 3); f.failed()) return f;
  if (const Fault f = ReadText(input, gMapAuthor, info3.lenAuthor, 4); f.failed()) return f;
  if (const Fault f = input.Read(pskyoff, SkyBytes(), 5); f.failed()) return f;
  if (const Fault f = ReadSectors(input, &map->numxsectors); f.failed()) return f;
  if (const Fault f = ReadWalls(input, &map->numxwalls); f.failed()) return f;
  return ReadSprites(input, map->numsprites, &map->numxsprites);
}

Fault WriteBody(const DecodedMap& map, IOBuffer& output) {
  HEADER4 header4;
  std::memcpy(header4.signature, kMapSignature, sizeof kMapSignature);
  header4.version = kVersion4;
  const INFO4 info4 = MakeInfo4(map);
  if (const Fault f = output.Write(&header4, sizeof header4, 1); f.failed()) return f;
  if (const Fault f = output.Write(&info4, sizeof info4, 2); f.failed()) return f;
  if (const Fault f = output.Write(gMapName, info4.lenName + 1, 3); f.failed()) return f;
  if (const Fault f = output.Write(gMapAuthor, info4.lenAuthor + 1, 4); f.failed()) return f;
  if (const Fault f = output.Write(pskyoff, SkyBytes(), 5); f.failed()) return f;
  if (const Fault f = WriteSectors(output); f.failed()) return f;
  if (const Fault f = WriteWalls(output); f.failed()) return f;
  return WriteSprites(output, map.numsprites);
}

Fault WriteTrailer(IOBuffer& output, const char* image, std::int32_t size) {
  gMapCRC = CRC32(image, static_cast<std::uint32_t>(size - 4));
  return output.Write(&gMapCRC, sizeof gMapCRC, 16);
}

}  // namespace

DecodeResult DecodeMap(const char* bytes, std::int32_t size) {
  DecodeResult result;
  // The cursor over the loaded image is only ever read from.
  IOBuffer input(const_cast<char*>(bytes), size);
  HEADER3 header3;
  result.fault = input.Read(&header3, sizeof header3, 1);
  if (!result.fault.failed() && !IsVersion3(header3)) {
    result.status = MapStatus::kNotVersion3;
    return result;
  }
  if (!result.fault.failed()) result.fault = DecodeElements(input, &result.map);
  return result;
}

std::int32_t Version4Size(const DecodedMap& map) {
  return kVersion4FixedBytes + (TextLength(gMapName) + 1) +
         (TextLength(gMapAuthor) + 1) + SkyBytes() +
         RecordsBytes(numsectors, map.numxsectors, kSectorBaseBytes, kSectorGroupBytes4) +
         RecordsBytes(numwalls, map.numxwalls, kWallBaseBytes, kWallGroupBytes4) +
         RecordsBytes(map.numsprites, map.numxsprites, kSpriteBaseBytes, kSpriteGroupBytes4);
}

Fault EncodeMapBody(const DecodedMap& map, char* out, std::int32_t size) {
  IOBuffer output(out, size);
  return WriteBody(map, output);
}

Conversion ConvertImage(MapImage& image) {
  const DecodeResult decoded = DecodeMap(image.bytes.get(), image.size);
  if (decoded.notVersion3()) return decoded;
  image.bytes.reset();
  image.size = 0;
  if (decoded.failed()) return decoded;

  const std::int32_t size = Version4Size(decoded.map);
  std::unique_ptr<char[]> out(new (std::nothrow) char[size]);
  if (!out) return {failures::kNoMemory};
  IOBuffer output(out.get(), size);
  Fault fault = WriteBody(decoded.map, output);
  if (!fault.failed()) fault = WriteTrailer(output, out.get(), size);
  if (fault.failed()) return {fault};
  image.bytes = std::move(out);
  image.size = size;
  return {};
}

Conversion ConvertMap(MapImage& image) {
  const Conversion conversion = ConvertImage(image);
  if (conversion.failed()) Raise(conversion.fault);
  return conversion;
}
