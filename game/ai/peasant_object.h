// PeasantObject: a peasant the player rescues by carrying it to a drop-off.
//
// So far only what the mission object calls: no peasant is ever carried yet
// (carrying comes with the peasants), so the chain of carried peasants is empty.
#pragma once
#include <cstdint>

#include "game/levelobjects/trigger_object.h"

class PeasantObject : public TriggerObject {
  public:
    // The carried peasant at the end of the player's chain, or null.
    static PeasantObject* FindLastCarried();
    // Counts the peasant as saved and takes it off the carried count.
    static void Rescue(PeasantObject* peasant);
    // How many peasants this object stands for.
    int32_t GetCount() const { return 1; }
};
