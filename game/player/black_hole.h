// The black hole special: BlackHoleBox is thrown, lands, opens and lets out
// a BlackHoleProjectile, which rises to its height, tells every damageable
// object in its radius to be sucked in (a blast of the suction kind) and,
// while it sucks, bends every flying projectile toward itself (it is in the
// black-hole list). Both count themselves in GameState::blackHoleCount while
// they are in play, so the player throws no second one meanwhile. Changes of
// the list are reported on the debug channel as "blackhole active <n>".
#pragma once
#include <cstdint>

#include "game/player/projectile.h"

class BlackHoleProjectile : public Projectile {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Kill(DamageRecord* record) override;
    void Remove() override;
    uint32_t GetDamageKind() override;

    bool IsSucking() const;
    const float* GetWantedLocation() const { return m_vWantLoc; }

  private:
    float m_finalHeight = 40.0f;
    float m_suctionLifetime = 10.0f;
    float m_suctionTimer = 0.0f;
    float m_suctionDelay = 2.0f;
    float m_vWantLoc[3] = {};
    bool m_arrived = false;
    bool m_counted = false;
};

class BlackHoleBox : public Projectile {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;
    void Update() override;
    void Remove() override;

    bool HasLanded() const { return m_hitGround; }
    Object* GetBlackHole() const { return m_hole; }

  private:
    float m_arcDist = 20.0f;
    bool m_hitGround = false;
    bool m_counted = false;
    bool m_opened = false;
    Object* m_hole = nullptr;  // the black hole it let out (counted)
};
