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
Fault ReadSector(IOBuffer& input, int i, int* extended) {
  const char* record = nullptr;
  if (const Fault f = input.TakeElement<kGroupFits>(sizeof(SECTOR), 6, &record); f.failed()) {
    return f;
  }
  SECTOR& s = sector[i];
  std::memcpy(&s, record, sizeof s);
  // Read from the loaded image, not the entry (record_units.h); a local, so
  // that the stores below cannot alias it.
  const auto extra = LoadField<std::int16_t>(record, offsetof(SECTOR, extra));
  if (extra >= kMaxXSectors) return failures::kSectorExtraOutOfRange;
  if (const Fault f = input.ReadElement<kGroupFits>(&ceilingSurf[i], 1, 7); f.failed()) return f;
  if (const Fault f = input.ReadElement<kGroupFits>(&floorSurf[i], 1, 8); f.failed()) return f;
  s.ceilingshade =
      DoubleShade(LoadField<std::int8_t>(record, offsetof(SECTOR, ceilingshade)));
  s.floorshade = DoubleShade(LoadField<std::int8_t>(record, offsetof(SECTOR, floorshade)));
  if (extra <= 0) return Fault();
  const char* old = nullptr;
  if (const Fault f = input.TakeElement<kGroupFits>(sizeof(XSECTOR3), 9, &old); f.failed()) {
    return f;
  }
  ConvertXSectorBytes(old, LoadField<std::int32_t>(record, offsetof(SECTOR, ceilingz)),
                      LoadField<std::int32_t>(record, offsetof(SECTOR, floorz)),
                      &xsector[extra]);
  ++*extended;
  return Fault();
}

// Encodes sector i: a step of ForEachRecordGroup.
template <bool kGroupFits>
Fault WriteSector(IOBuffer& output, int i, int* extended) {
  const SECTOR& s = sector[i];
  if (const Fault f = output.WriteElement<kGroupFits>(&s, sizeof s, 6); f.failed()) return f;
  if (const Fault f = output.WriteElement<kGroupFits>(&ceilingSurf[i], 1, 7); f.failed()) return f;
  if (const Fault f = output.WriteElement<kGroupFits>(&floorSurf[i], 1, 8); f.failed()) return f;
  if (s.extra <= 0) return Fault();
  ++*extended;
  return output.WriteElement<kGroupFits>(&xsector[s.extra], sizeof(XSECTOR), 9);
}

}  // namespace

void ConvertXSector(const XSECTOR3& old, std::int32_t ceilingz,
                    std::int32_t floorz, XSECTOR* converted) {
  ConvertXSectorBytes(&old, ceilingz, floorz, converted);
}

Fault ReadSectors(IOBuffer& input, std::int16_t* numxsectors) {
  int extended = 0;
  const Fault fault =
      ForEachRecordGroup<kSectorGroupBytes3, ReadSector<false>, ReadSector<true>>(
          input, numsectors, &extended);
  *numxsectors = static_cast<std::int16_t>(extended);
  return fault;
}

Fault WriteSectors(IOBuffer& output) {
  int extended = 0;  // known from the reading
  return ForEachRecordGroup<kSectorGroupBytes4, WriteSector<false>, WriteSector<true>>(
      output, numsectors, &extended);
}
