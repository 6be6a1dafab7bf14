// AmbientObject ("ambient"): places an ambient sound emitter of the audio
// system at the object (or world-wide) with up to ten loops and ten
// one-shots; the emitter lives until the level's audio is reset.
#pragma once

#include "game/objects/object.h"

constexpr int AMBIENT_MAX_SOUNDS = 10;

class AmbientObject : public Object {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
};
