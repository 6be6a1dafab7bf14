// StickyBombProjectile: the player's thrown sticky bomb. It homes on the
// sticky target (or its aim point), sticks to whatever it hits and blows up
// when its linger time runs out, when it is shot (at once) or when another
// blast catches it (after a short random chain delay). Thrown past its aim
// point without a target, it stops homing and drops.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/objects/object.h"
#include "game/player/projectile.h"

class StickyBombProjectile : public Projectile {
  public:
    // Shots find it and can set it off.
    StickyBombProjectile() { m_shootable = true; }
    static const SaveTableEntry CLASS(StickyBombProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(StickyBombProjectile); }
    // Its loop is not saved (no sound is): a bomb read back in flight plays it again.
    void SaveRead() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Damage(DamageRecord* record) override;
    void Remove() override;
    bool OnImpact(Object* hit, DamageRecord* record, const char* material) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;
    void SetOriginator(Object* originator) override;
    void SetTargetObject(Object* target, const char* refPointName) override;
    bool IsHoming() override { return true; }
    // The sticky bomb's reach: how far ahead its target may be.
    float GetRange() override;
    TargetRecord* GetAutoAimTarget() override;
    void GetAimPoint(float* out) override;

    void SetLingerTimer(float seconds) { m_lingerLifeTimer = seconds; }
    float GetLingerTimer() const { return m_lingerLifeTimer; }
    // Blasts where it is, hurts what it stuck to with the stored hit, ends.
    void Detonate();

    bool IsStuck() const { return m_lingering; }
    bool IsFalling() const { return m_fate; }
    Object* GetStuckTo() const { return m_pHitObj; }
    float GetDeathTimer() const { return m_deathTimer; }

  private:
    float m_lingerLifeTime = 5.0f;
    float m_lingerLifeTimer = 0.0f;
    KIV_Matrix m_mLingerOffset{};
    Object* m_pHitObj = nullptr;
    DamageRecord m_hitRecord{};
    bool m_hasHitRecord = false;
    char m_fxStuckObjectName[32] = {};
    char m_fxStuckGroundName[32] = {};
    float m_deathTimer = 0.0f;
    float m_launchCos = 1.0f;
    float m_launchSin = 0.0f;
    float m_launchTime = 0.0f;
    bool m_fate = false;
    bool m_lingering = false;
    int32_t m_loopSound = -1;
};
