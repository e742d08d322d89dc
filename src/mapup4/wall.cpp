#include "mapup4/wall.h"

#include <cstring>

#include "mapup4/iobuffer.h"
#include "mapup4/tables.h"
#include "misc/misc.h"

void ConvertXWall(const XWALL3& old, XWALL* converted) {
  std::memset(converted, 0, sizeof *converted);
  XWALL& x = *converted;
  x.reference = old.reference;
  x.state = old.state;
  x.map = old.map;
  x.busy = old.busy;
  x.type = old.type;
  x.data = old.data;
  x.txID = old.txID;
  x.rxID = old.rxID;
  x.command = old.command;
  x.triggerOn = old.triggerOn;
  x.triggerOff = old.triggerOff;
  x.triggerOnce = old.triggerOnce;
  x.key = old.key;
  x.panXVel = old.panXVel;
  x.panYVel = old.panYVel;
  x.isTriggered = old.isTriggered;
  x.triggerPush = old.triggerPush;
  x.triggerImpact = old.triggerImpact;
  x.triggerRsvd1 = old.triggerRsvd1;
  x.triggerRsvd2 = old.triggerRsvd2;
  x.decoupled = old.decoupled;
  x.panAlways = old.panAlways;
  x.restState = old.restState;
  x.waitTime = old.waitTime;
}

bool ReadWalls(IOBuffer& input) {
  for (int i = 0; i < numwalls; ++i) {
    WALL& w = wall[i];
    if (!input.Read(&w, sizeof w, 10)) return false;
    if (w.extra >= kMaxXWalls) {
      return RefuseMap(10, "wall extension index out of range");
    }
    if (!input.Read(&wallSurf[i], 1, 11)) return false;
    w.shade = DoubleShade(w.shade);
    if (w.extra > 0) {
      XWALL3 old;
      if (!input.Read(&old, sizeof old, 12)) return false;
      ConvertXWall(old, &xwall[w.extra]);
    }
  }
  return true;
}
