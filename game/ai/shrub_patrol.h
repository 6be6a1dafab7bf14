// ShrubPatrol: a hidden patrol on the player's side.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// "shrubpatrol": fights on the player's side, hidden until its trigger.
class ShrubPatrol : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_SHRUB_PATROL; }
    static const SaveTableEntry CLASS(ShrubPatrol)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(ShrubPatrol); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    const char* GetAnimTypeName(int32_t type) override;
    // Voice cues (ai_voice.cpp): two voices.
    bool SayAttack() override;
    bool SayFriendlyFire() override;
    void SetCollisionLayer(uint32_t value, PhysicsBody* body) override;
    bool IsSpeedTrap(float* factor) override {
        if (factor != nullptr) *factor = 0.0f;
        return true;
    }

  protected:
    int32_t VoiceIndex() const override;
};
