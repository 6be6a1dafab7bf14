// The automatic launchers, which no one mans: AutoTurret (where they stand
// and whether they see the player) and its two kinds, RocketTowerTurret
// ("rocket_tower_turret": four homing rockets at the player) and
// RocketBudTurret ("rocket_bud_turret": lobs a shell near the player).
#pragma once
#include <cstdint>

#include "game/player/turret_object.h"

// The automatic launchers' shared state: where they stand, and whether they
// have seen the player lately (a line-of-sight ray once a second).
class AutoTurret : public TurretObject {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(AutoTurret); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool CanFire(bool mortar) override;
    bool HasLineOfSight() const { return m_haveLOS; }

    static const SaveTableEntry CLASS(AutoTurret)[];

  protected:
    // The once-a-second sight check and the firing while seen or within the
    // blind-fire time after; without CanFire the check waits.
    void CheckSightAndFire(float dt);

    float m_activeRange = 500.0f;
    float m_vLoc[3] = {};
    float m_checkLOSTimer = 1.0f;
    float m_lastLOSTime = 0.0f;
    float m_blindFireDuration = 1.0f;
    bool m_haveLOS = false;
};

class RocketTowerTurret : public AutoTurret {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(RocketTowerTurret); }
    ~RocketTowerTurret() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Kill(DamageRecord* record) override;
    void Remove() override;
    bool Fire(bool mortar, const float* target) override;

    void SetTower(Object* tower);
    Object* GetTower() const { return m_pTower; }
    bool IsInRange() const { return m_inRange; }
    float GetSpinSpeed() const { return m_curSpinVel; }

    static const SaveTableEntry CLASS(RocketTowerTurret)[];

  private:
    char m_emitterNames[4][32] = {};
    bool m_inRange = false;
    float m_spinMaxSpeed = 0.5f;
    float m_spinAccel = 0.5f;
    float m_spinStopAccel = 0.7f;
    float m_curSpinFrame = 0.0f;
    float m_curSpinVel = 0.0f;
    Object* m_pTower = nullptr;  // counted
    int32_t m_spinSoundHandle = 0;
};

class RocketBudTurret : public AutoTurret {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(RocketBudTurret); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    bool Fire(bool mortar, const float* target) override;

    static const SaveTableEntry CLASS(RocketBudTurret)[];

  private:
    float m_inaccuracyRange = 10.0f;
};
