#include "mapup4/convert.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "crc32/crc32.h"
#include "error/failures.h"
#include "mapup4/iobuffer.h"
#include "mapup4/layout.h"
#include "mapup4/record_groups.h"
#include "mapup4/tables.h"

namespace {

// What the encoder needs of the map just decoded beyond the global tables.
INFO3 info3;
std::int16_t numsprites;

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

INFO4 MakeInfo4(const INFO3& in) {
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
  out.numsprites = static_cast<std::uint16_t>(numsprites);
  return out;
}

// The bytes of the largest group of each kind in the new image: the record,
// its surface bytes and an extension record.
constexpr std::int32_t kSectorGroupBytes = sizeof(SECTOR) + 2 + sizeof(XSECTOR);
constexpr std::int32_t kWallGroupBytes = sizeof(WALL) + 1 + sizeof(XWALL);
constexpr std::int32_t kSpriteGroupBytes = sizeof(SPRITE) + 1 + sizeof(XSPRITE);

// Encodes record i of each kind: steps of ForEachRecordGroup.
template <bool kGroupFits>
int WriteSector(IOBuffer& output, int i) {
  const SECTOR& s = sector[i];
  if (!output.WriteElement<kGroupFits>(&s, sizeof s, 6) ||
      !output.WriteElement<kGroupFits>(&ceilingSurf[i], 1, 7) ||
      !output.WriteElement<kGroupFits>(&floorSurf[i], 1, 8)) {
    return -1;
  }
  if (s.extra <= 0) return 0;
  return output.WriteElement<kGroupFits>(&xsector[s.extra], sizeof(XSECTOR), 9) ? 1 : -1;
}

template <bool kGroupFits>
int WriteWall(IOBuffer& output, int i) {
  const WALL& w = wall[i];
  if (!output.WriteElement<kGroupFits>(&w, sizeof w, 10) ||
      !output.WriteElement<kGroupFits>(&wallSurf[i], 1, 11)) {
    return -1;
  }
  if (w.extra <= 0) return 0;
  return output.WriteElement<kGroupFits>(&xwall[w.extra], sizeof(XWALL), 12) ? 1 : -1;
}

template <bool kGroupFits>
int WriteSprite(IOBuffer& output, int i) {
  const SPRITE& s = sprite[i];
  if (!output.WriteElement<kGroupFits>(&s, sizeof s, 13) ||
      !output.WriteElement<kGroupFits>(&spriteSurf[i], 1, 14)) {
    return -1;
  }
  if (s.extra <= 0) return 0;
  return output.WriteElement<kGroupFits>(&xsprite[s.extra], sizeof(XSPRITE), 15) ? 1 : -1;
}

bool WriteRecords(IOBuffer& output) {
  return ForEachRecordGroup<kSectorGroupBytes, WriteSector<false>, WriteSector<true>>(
             output, numsectors) >= 0 &&
         ForEachRecordGroup<kWallGroupBytes, WriteWall<false>, WriteWall<true>>(
             output, numwalls) >= 0 &&
         ForEachRecordGroup<kSpriteGroupBytes, WriteSprite<false>, WriteSprite<true>>(
             output, numsprites) >= 0;
}

bool WriteBody(IOBuffer& output) {
  HEADER4 header4;
  std::memcpy(header4.signature, kMapSignature, sizeof kMapSignature);
  header4.version = kVersion4;
  const INFO4 info4 = MakeInfo4(info3);
  return output.Write(&header4, sizeof header4, 1) &&
         output.Write(&info4, sizeof info4, 2) &&
         output.Write(gMapName, info4.lenName + 1, 3) &&
         output.Write(gMapAuthor, info4.lenAuthor + 1, 4) &&
         output.Write(pskyoff, 2 * gSkyCount, 5) && WriteRecords(output);
}

bool WriteTrailer(IOBuffer& output, const char* image, std::int32_t size) {
  gMapCRC = CRC32(image, static_cast<std::uint32_t>(size - 4));
  return output.Write(&gMapCRC, sizeof gMapCRC, 16);
}

}  // namespace

MapStatus DecodeMap(const char* bytes, std::int32_t size) {
  // The cursor over the loaded image is only ever read from.
  IOBuffer input(const_cast<char*>(bytes), size);
  HEADER3 header3;
  if (!input.Read(&header3, sizeof header3, 1)) return MapStatus::kFailed;
  if (!IsVersion3(header3)) return MapStatus::kNotVersion3;

  if (!input.Read(&info3, sizeof info3, 2) || !FitsTables(info3)) {
    return MapStatus::kFailed;
  }
  numsectors = static_cast<std::int16_t>(info3.numsectors);
  numwalls = static_cast<std::int16_t>(info3.numwalls);
  numsprites = static_cast<std::int16_t>(info3.numsprites);

  pskybits = static_cast<std::int16_t>(info3.pskybits);
  gSkyCount = 1 << pskybits;
  const bool decoded = ReadText(input, gMapName, info3.lenName, 3) &&
                       ReadText(input, gMapAuthor, info3.lenAuthor, 4) &&
                       input.Read(pskyoff, 2 * gSkyCount, 5) &&
                       ReadSectors(input) && ReadWalls(input) &&
                       ReadSprites(input, numsprites);
  return decoded ? MapStatus::kConverted : MapStatus::kFailed;
}

std::int32_t Version4Size() {
  return 51 + TextLength(gMapName) + TextLength(gMapAuthor) + 2 * gSkyCount +
         39 * numsectors + 52 * numxsectors + 33 * numwalls + 28 * numxwalls +
         44 * numsprites + 32 * numxsprites;
}

bool EncodeMapBody(char* out, std::int32_t size) {
  IOBuffer output(out, size);
  return WriteBody(output);
}

MapStatus ConvertMap(MapImage& image) {
  const MapStatus decoded = DecodeMap(image.bytes.get(), image.size);
  if (decoded == MapStatus::kNotVersion3) return decoded;
  image.bytes.reset();
  image.size = 0;
  if (decoded == MapStatus::kFailed) return decoded;

  const std::int32_t size = Version4Size();
  std::unique_ptr<char[]> out(new (std::nothrow) char[size]);
  if (!out) {
    Raise(failures::kNoMemory);
    return MapStatus::kFailed;
  }
  IOBuffer output(out.get(), size);
  if (!WriteBody(output) || !WriteTrailer(output, out.get(), size)) {
    return MapStatus::kFailed;
  }
  image.bytes = std::move(out);
  image.size = size;
  return MapStatus::kConverted;
}
