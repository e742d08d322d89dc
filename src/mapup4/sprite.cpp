#include "mapup4/sprite.h"

#include <cstring>

#include "mapup4/iobuffer.h"
#include "mapup4/tables.h"
#include "misc/misc.h"

void ConvertXSprite(const XSPRITE3& old, XSPRITE* converted) {
  std::memset(converted, 0, sizeof *converted);
  XSPRITE& x = *converted;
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
  x.difficulty = old.difficulty;
  x.detail = old.detail;
  x.map = old.map;
  x.view = old.view;
  x.soundKit = old.soundKit;
  x.triggerPush = old.triggerPush;
  x.triggerImpact = old.triggerImpact;
  x.triggerPickup = old.triggerPickup;
  x.triggerTouch = old.triggerTouch;
  x.triggerSight = old.triggerSight;
  x.triggerProximity = old.triggerProximity;
  x.decoupled = old.decoupled;
  x.waitTime = old.waitTime;
}

bool ReadSprites(IOBuffer& input, int numsprites) {
  for (int i = 0; i < numsprites; ++i) {
    SPRITE& s = sprite[i];
    if (!input.Read(&s, sizeof s, 13)) return false;
    if (s.extra >= kMaxXSprites) {
      return RefuseMap(13, "sprite extension index out of range");
    }
    if (!input.Read(&spriteSurf[i], 1, 14)) return false;
    // A sprite whose status is kStatInvalid or above keeps its shade.
    if (s.statnum < kStatInvalid) s.shade = DoubleShade(s.shade);
    if (s.extra > 0) {
      XSPRITE3 old;
      if (!input.Read(&old, sizeof old, 15)) return false;
      ConvertXSprite(old, &xsprite[s.extra]);
    }
  }
  return true;
}
