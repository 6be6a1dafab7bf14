// ICObject: a scripted character that only plays IC animations.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// "object_ic": a scripted character that only plays IC animations.
class ICObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_IC; }
    static const SaveTableEntry CLASS(ICObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(ICObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // The animation starts on the model at once.
    void PlayICAnim(const char* name, int32_t nextState) override;
    void Damage(DamageRecord*) override {}
    // The scene is over: the character goes.
    void StopICAnim(bool zeroVelocity) override;
};
