// Polewart: a creature that crashes into what it meets.
#pragma once
#include "game/ai/generic_ai_object.h"

// "polewart": a creature that crashes into what it meets.
class Polewart : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_POLEWART; }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Damage(DamageRecord* record) override;
    const char* GetAnimTypeName(int32_t type) override;
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    void GetMoveSpeeds(float* speed, float* speed2, float* acceleration) override;
    bool IsTargetInRange(Object*, float) override { return false; }
    // Its grazing idles while it waits for its trigger, else the shared update.
    void Update() override;
    // Everything it crashed into is flung and killed.
    void KillHitList() override;

  private:
    float m_timer = 0.0f;
};
