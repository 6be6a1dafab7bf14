// LevelGlobalsObject ("global_settings"): the level's global tuning, read
// once by Init into the camera (fog and clip planes) and the Game: army tags,
// auto-aim factors, pickup weights, weapon limits, special-weapon tuning,
// camera fading and the music thresholds. The values stay until the next
// level's object overwrites them; AIGlobals is cleared at every level load.
#pragma once

#include "game/objects/object.h"

class LevelGlobalsObject : public Object {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
};
