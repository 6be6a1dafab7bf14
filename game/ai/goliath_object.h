// GoliathObject: the giant that throws fireballs (goliath_fireball.h).
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

class GoliathFireball;

// "goliath": a giant that throws fireballs; dormant until its trigger.
class GoliathObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_GOLIATH; }
    static const SaveTableEntry CLASS(GoliathObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(GoliathObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    const char* GetAnimTypeName(int32_t type) override;
    // Voice cues (ai_voice.cpp): its death line, and while alive its ambient
    // lines (a captured peasant's when it holds one).
    bool SayDead() override;
    bool MaySpeak() override;
    void SayAmbient() override;
    void Remove() override;
    void Damage(DamageRecord* record) override;
    bool IsTargetInRange(Object* target, float range) override;
    void AttackTarget(Object* object, int32_t alert, int32_t startFight) override;
    // The fireball-throwing cycle in Guard; elsewhere the shared update.
    void Update() override;
    // In Guard it sees everything.
    bool IsInViewCone(Object* other, float angleDegrees) override;
    // "create_fireball", "turn" and "fire" of its throwing animations; the
    // other names go to the shared handler.
    void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) override;
    int32_t GetLocalState() const { return m_localState; }
    // Moves the throwing cycle on to the step, reported on the debug channel.
    void SetLocalState(int32_t state);
    Object* GetFireball() const { return m_fireball; }
    void SetFireball(Object* fireball) { Hold(m_fireball, fireball); }

  private:
    // The fireball in its hand, made when it holds none; null when the level has none.
    GoliathFireball* EnsureFireball();

    int32_t m_localState = 0;
    float m_forward[3] = {};
    Object* m_fireball = nullptr;
};
