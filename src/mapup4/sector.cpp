#include "mapup4/sector.h"

#include <cstdint>
#include <cstring>

#include "mapup4/iobuffer.h"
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

}  // namespace

void ConvertXSector(const XSECTOR3& old, std::int32_t ceilingz,
                    std::int32_t floorz, XSECTOR* converted) {
  std::memset(converted, 0, sizeof *converted);
  XSECTOR& x = *converted;
  x.reference = old.reference;
  x.state = old.state;
  x.type = old.type;  // busy and isTriggered start from 0
  x.data = old.data;
  x.txID = old.txID;
  x.rxID = old.rxID;
  x.command = old.command;
  x.triggerOn = old.triggerOn;
  x.triggerOff = old.triggerOff;
  x.triggerOnce = old.triggerOnce;
  x.restState = old.restState;
  x.key = old.key;
  x.amplitude = DoubleShade(old.amplitude);
  x.freq = old.freq;
  x.wave = old.wave;
  x.shadeAlways = old.shadeAlways;
  x.phase = old.phase;
  x.shadeFloor = old.shadeFloor;
  x.shadeCeiling = old.shadeCeiling;
  x.shadeWalls = old.shadeWalls;
  x.shade = old.shade;
  x.panFloor = old.panFloor;
  x.panCeiling = old.panCeiling;
  x.panDrag = old.panDrag;
  x.waitTime = old.waitTime;
  x.panAlways = old.panAlways;
  x.busyTime = old.busyTime;
  x.underwater = old.underwater;
  x.depth = old.depth;
  x.panVel = old.panVel;
  x.panAngle = old.panAngle & 0x7FF;  // angles wrap at 2048
  x.wind = old.wind != 0;
  x.triggerPush = old.triggerPush;
  x.triggerImpact = old.triggerImpact;
  x.triggerEnter = old.triggerEnter;
  x.triggerExit = old.triggerExit;
  x.decoupled = old.decoupled;
  x.triggerWPush = old.triggerWPush;
  x.offCeilZ = x.onCeilZ = ceilingz;
  x.offFloorZ = x.onFloorZ = floorz;
  ApplyDoorRule(ceilingz, floorz, &x);
}

bool ReadSectors(IOBuffer& input) {
  for (int i = 0; i < numsectors; ++i) {
    SECTOR& s = sector[i];
    if (!input.Read(&s, sizeof s, 6)) return false;
    if (s.extra >= kMaxXSectors) {
      return RefuseMap(6, "sector extension index out of range");
    }
    if (!input.Read(&ceilingSurf[i], 1, 7) || !input.Read(&floorSurf[i], 1, 8)) {
      return false;
    }
    s.ceilingshade = DoubleShade(s.ceilingshade);
    s.floorshade = DoubleShade(s.floorshade);
    if (s.extra > 0) {
      XSECTOR3 old;
      if (!input.Read(&old, sizeof old, 9)) return false;
      ConvertXSector(old, s.ceilingz, s.floorz, &xsector[s.extra]);
    }
  }
  return true;
}
