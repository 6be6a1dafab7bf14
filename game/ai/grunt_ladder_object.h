// GruntLadderObject: the ladder a trooper carries.
#pragma once
#include "game/ai/generic_ai_object.h"

// "grunt_ladder": the ladder a trooper carries; it only rides on its carrier.
class GruntLadderObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_GRUNT_LADDER; }
    static const SaveTableEntry CLASS(GruntLadderObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(GruntLadderObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void Kill(DamageRecord* record) override;
    void Damage(DamageRecord*) override {}
    // A planted ladder stays where its planting left it: when the planting
    // animation ends it is held still there, colliding with nothing as before.
    void StopICAnim(bool zeroVelocity) override;
};
