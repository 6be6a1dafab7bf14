// AmbientObject ("ambient"): places an ambient sound emitter of the audio
// system where it stands. Its loops and one-shots, range and delays come from
// its properties; the emitter lives until the level's audio reset.
#pragma once
#include "game/objects/object.h"

class AmbientObject : public Object {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
};
