// The shark gun's land shark. SharkGunProjectile arcs out of the gun, and
// where the arc meets the ground it burrows: a fin ("landshark_fin") shows
// where it swims. It hunts the nearest enemy that can be sharked, diving as
// it closes in, and bites it: a "landshark" object (LandSharkBite) plays the
// bite at the victim and leaves when its animation ends. It then hunts the
// next one, up to its kill limit; with no enemy about it circles the player
// until its life runs out, then sinks and leaves.
#pragma once
#include <cstdint>

#include "game/player/projectile.h"

class SharkGunProjectile : public Projectile {
  public:
    static const SaveTableEntry CLASS(SharkGunProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(SharkGunProjectile); }
    // The hunting loop is not saved (no sound is): a shark read back swimming plays it again.
    void SaveRead() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;
    void Update() override;
    void Remove() override;
    bool IsHoming() override { return true; }
    // The shark gun's range: how far from the player it looks for prey.
    float GetRange() override;
    void GetAimPoint(float* out) override;

    // The nearest enemy in range and in sight of the player that can be
    // sharked becomes the target; false when there is none.
    bool FindTarget();
    // The bite at the victim: the biting shark takes its place and the victim is told.
    void Bite(Object* victim);

    bool IsHunting() const { return m_hasHitGround; }
    bool IsFakeGround() const { return m_fakeGroundHit; }
    int32_t GetKills() const { return m_numKills; }
    float GetCircleRadius() const { return m_circlePlayerRadius; }
    float GetRiseTimer() const { return m_riseTimer; }
    Object* GetFin() const { return m_pFin; }
    Object* GetBitingShark() const { return m_pShark; }

  private:
    // Tells the target it is marked (it freezes).
    void MarkTarget();
    void HoldReference(Object** slot, Object* object);

    bool m_hasHitGround = false;
    bool m_fakeGroundHit = false;
    float m_riseTimer = -3.0f;
    float m_arcDist = 20.0f;
    float m_submergeDist = 40.0f;
    int32_t m_maxKills = 6;
    int32_t m_numKills = 0;
    Object* m_pFin = nullptr;
    Object* m_pShark = nullptr;
    float m_circlePlayerAng = 0.0f;
    float m_circlePlayerRadius = 15.0f;
    int32_t m_loopSound = -1;
};

// The biting shark: keyframed where it bites, it leaves once its bite animation has played.
class LandSharkBite : public Projectile {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
};
