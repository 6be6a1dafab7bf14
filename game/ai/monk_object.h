// MonkObject: the caster of lightning and twiglet clusters.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// "monk": a caster of lightning and twiglet clusters that vanishes in smoke.
class MonkObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_MONK; }
    static const SaveTableEntry CLASS(MonkObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(MonkObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void PlayAnimTypeLayered(int32_t main, int32_t second, int32_t third, int32_t fourth, bool loop,
                             uint32_t flag, float u, float v) override;
    void ForgetHideSpot() override;
    void LeaveHideSpot(bool flag) override;
    void Damage(DamageRecord* record) override;
    const char* GetAnimTypeName(int32_t type) override;
    // Voice cues (ai_voice.cpp).
    bool SayAttack() override;
    void SayHurt() override;
    bool SayDead() override;
    bool MaySpeak() override;
    void SayAmbient() override;
    // Counts down to an attack: a twiglet cluster (state 242) or a lightning strike (241).
    void ChooseAttack();
    // A fight's start asks for the attack choice: true when it began one.
    bool StartSpecialAttack() override;
    // Without lightning left, vanishes to a walkable spot near the player.
    bool FindHidingSpot(int32_t needTarget, int32_t always, int32_t stay) override;
    void ResetHide();
    void InterruptIC();
    // Levitating: lands in LevitateEnd once it touches something.
    void Update() override;
    int32_t GetLightning() const { return m_lightning; }
    void SetLightning(int32_t count) { m_lightning = count; }

  private:
    int32_t m_lightning = 1;
    float m_strikeAt[3] = {};
};
