// ZeppelinTurret ("zeppelin_turret"): a twin gun and a mortar that ride the
// zeppelin of the same tag (turret mode 2).
#pragma once
#include <cstdint>

#include "game/player/player_turret.h"

// A player turret with a second weapon: the bool passed to CanFire, Fire, GetAutoAim and
// StartMuzzleFx selects the mortar when true and the guns when false.
class ZeppelinTurret : public PlayerTurret {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(ZeppelinTurret); }
    ~ZeppelinTurret() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Remove() override;
    bool CanFire(bool mortar) override;
    bool Fire(bool mortar, const float* target) override;
    bool GetAutoAim(bool mortar) override { return !mortar && m_autoAim; }
    bool StartMuzzleFx(bool mortar) override;
    bool PlayerEnter() override;
    // Null until FindZeppelin has succeeded. No reference is added for the caller, who must take
    // one to keep the object.
    Object* GetZeppelin() const { return m_pZep; }

    static const SaveTableEntry CLASS(ZeppelinTurret)[];

  protected:
    uint32_t TurretMode() const override { return TURRET_MODE_ZEPPELIN; }

  private:
    void FindZeppelin();

    char m_pivotBoneName[32] = {};
    char m_zepLockBoneName[32] = {};
    char m_emitterBone2Name[32] = {};
    // Minimum first, then maximum, as read by Init and handed to UpdateAim.
    float m_pitchRange[2] = {};
    float m_yawRange[2] = {};
    float m_mortarRecycleTime = 1.0f;
    // 0 stands for not fired yet and lets the first shot through at once.
    float m_mortarLastFireTime = 0.0f;
    char m_mortarProjectileName[32] = {};
    char m_mortarEmitterBoneName[32] = {};
    char m_mortarMuzzleBoneName[32] = {};
    char m_mortarMuzzleFXName[32] = {};
    Object* m_pZep = nullptr;  // counted
    // Set by the first search whether or not it finds anything; Init clears it.
    bool m_triedZep = false;
};
