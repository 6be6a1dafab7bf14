// Q112Object: the chain-gun walker.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// "q112": a chain-gun walker that shrugs off bullets.
class Q112Object : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_Q112; }
    static const SaveTableEntry CLASS(Q112Object)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(Q112Object); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Bullet damage (flag 0x400) is scaled by m_bulletScale; a badly hurt
    // walker starts an eye loop.
    void Damage(DamageRecord* record) override;
    void Kill(DamageRecord* record) override;
    const char* GetAnimTypeName(int32_t type) override;
    // Voice cues (ai_voice.cpp).
    bool SayAttack() override;
    bool SayHurtDamage() override;
    bool SayDead() override;
    float GetBulletScale() const { return m_bulletScale; }
    int32_t GetEyeLoop() const { return m_eyeLoop; }

  private:
    float m_bulletScale = 0.5f;
    int32_t m_eyeLoop = 0;  // unsaved: the damaged-eye sound loop
};
