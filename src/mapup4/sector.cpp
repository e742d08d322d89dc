#include "mapup4/sector.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "error/failures.h"
#include "mapup4/iobuffer.h"
#include "mapup4/record_groups.h"
#include "mapup4/record_units.h"
#include "mapup4/tables.h"
#include "misc/misc.h"

namespace {

// Exact for every pair of 32-bit heights, truncated toward zero.
std::int32_t Midpoint(std::int32_t c, std::int32_t f) {
  return static_cast<std::int32_t>((std::int64_t{c} + f) / 2);
}

// Version 4 has no door types of its own: a door is a z-motion sector whose
// off state brings ceiling and floor together, at the floor (top door), at
// the ceiling (bottom door) or halfway (split door).
void ApplyDoorRule(std::int32_t c, std::int32_t f, XSECTOR* x) {
  switch (x->type) {
    case kSectorTopDoor:
      x->offCeilZ = f;
      break;
    case kSectorBottomDoor:
      x->offFloorZ = c;
      break;
    case kSectorHSplitDoor:
      x->offCeilZ = x->offFloorZ = Midpoint(c, f);
      break;
    default:
      return;
  }
  x->type = kSectorZMotion;
}

// Unit by unit (record_units.h) from the version-3 record's bytes at `old`.
// busy and isTriggered start from 0, and the unused bits of version 3 are
// dropped.
inline void ConvertXSectorBytes(const void* old, std::int32_t ceilingz,
                                std::int32_t floorz, XSECTOR* converted) {
  const auto in = [old](int index) { return LoadUnit(old, index); };
  StoreUnit(converted, 0, in(0) & 0x0001FFFFu);             // reference, state
  StoreUnit(converted, 1, ((in(1) >> 16) & 0x3FFu) << 17);  // type, above busy
  StoreUnit(converted, 2, in(2) & 0x03FFFFFFu);             // data, txID
  // rxID ... key, then the amplitude doubled
  const auto amplitude = static_cast<std::int8_t>((in(3) >> 20) & 0xFFu);
  StoreUnit(converted, 3,
            (in(3) & 0x000FFFFFu) |
                std::uint32_t{static_cast<std::uint8_t>(DoubleShade(amplitude))} << 20);
  // freq, wave, shadeAlways; phase and the three shade targets close up over
  // unused2; shade moves in from the next unit
  StoreUnit(converted, 4,
            (in(4) & 0x1FFFu) | ((in(4) >> 16) & 0xFFu) << 13 |
                ((in(4) >> 24) & 0x7u) << 21 | (in(5) & 0xFFu) << 24);
  // panFloor ... panAlways; busyTime and underwater close up over unused3;
  // depth and panVel move in from the next unit
  StoreUnit(converted, 5,
            ((in(5) >> 8) & 0xFFFu) | (in(5) >> 23) << 12 | (in(6) & 0x3FFu) << 21);
  // panAngle wraps at 2048, wind becomes a flag, and the triggers from
  // triggerPush on move down
  const std::uint32_t wind = (in(6) >> 22) & 0x7u;
  StoreUnit(converted, 6,
            ((in(6) >> 10) & 0x7FFu) | std::uint32_t{wind != 0} << 11 |
                ((in(6) >> 26) & 0x3Fu) << 13);
  converted->offCeilZ = converted->onCeilZ = ceilingz;
  converted->offFloorZ = converted->onFloorZ = floorz;
  converted->pad1 = converted->pad2 = 0;
  ApplyDoorRule(ceilingz, floorz, converted);
}


// Decodes sector i: a step of ForEachRecordGroup.
template <bool kGroupFits>
int ReadSector(IOBuffer& input, int i) {
  const char* record = input.TakeElement<kGroupFits>(sizeof(SECTOR), 6);
  if (record == nullptr) return -1;
  SECTOR& s = sector[i];
  std::memcpy(&s, record, sizeof s);
  // Read from the loaded image, not the entry (record_units.h); a local, so
  // that the stores below cannot alias it.
  const auto extra = LoadField<std::int16_t>(record, offsetof(SECTOR, extra));
  if (extra >= kMaxXSectors) {
    RefuseMap(failures::kSectorExtraOutOfRange);
    return -1;
  }
  if (!input.ReadElement<kGroupFits>(&ceilingSurf[i], 1, 7) ||
      !input.ReadElement<kGroupFits>(&floorSurf[i], 1, 8)) {
    return -1;
  }
  s.ceilingshade =
      DoubleShade(LoadField<std::int8_t>(record, offsetof(SECTOR, ceilingshade)));
  s.floorshade = DoubleShade(LoadField<std::int8_t>(record, offsetof(SECTOR, floorshade)));
  if (extra <= 0) return 0;
  const char* old = input.TakeElement<kGroupFits>(sizeof(XSECTOR3), 9);
  if (old == nullptr) return -1;
  ConvertXSectorBytes(old, LoadField<std::int32_t>(record, offsetof(SECTOR, ceilingz)),
                      LoadField<std::int32_t>(record, offsetof(SECTOR, floorz)),
                      &xsector[extra]);
  return 1;
}

// Encodes sector i: a step of ForEachRecordGroup.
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

}  // namespace

void ConvertXSector(const XSECTOR3& old, std::int32_t ceilingz,
                    std::int32_t floorz, XSECTOR* converted) {
  ConvertXSectorBytes(&old, ceilingz, floorz, converted);
}

bool ReadSectors(IOBuffer& input, std::int16_t* numxsectors) {
  const int extended =
      ForEachRecordGroup<kSectorGroupBytes3, ReadSector<false>, ReadSector<true>>(
          input, numsectors);
  if (extended < 0) return false;
  *numxsectors = static_cast<std::int16_t>(extended);
  return true;
}

bool WriteSectors(IOBuffer& output) {
  return ForEachRecordGroup<kSectorGroupBytes4, WriteSector<false>, WriteSector<true>>(
             output, numsectors) >= 0;
}
