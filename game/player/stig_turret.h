// StigTurret ("stig_mgun_turret"): a machine gun on one pivot bone, manned
// by the player (turret mode 4) or an AI gunner.
#pragma once
#include <cstdint>

#include "game/player/player_turret.h"

// A turret that differs from its base mainly in the answers it gives: its kind, its mode, its aim
// loop and whether AI gunners may use or leave it. The last two come from flags that Init sets.
class StigTurret : public PlayerTurret {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(StigTurret); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    // A true argument overrides the level's setting.
    bool AICanUse(bool flag) override { return flag || (m_turretFlags & TURRET_AI_CAN_USE) != 0; }
    bool CanAILeave() override { return (m_turretFlags & TURRET_AI_MAY_LEAVE) != 0; }
    int32_t GetTurretKind() override { return 1; }
    bool PlayerEnter() override;
    bool PlayerExit() override;
    // Points into the turret itself, so it is valid only as long as the turret is.
    const float* GetYawRange() const { return m_yawRange; }
    const float* GetPitchRange() const { return m_pitchRange; }

    static const SaveTableEntry CLASS(StigTurret)[];

  protected:
    uint32_t TurretMode() const override { return TURRET_MODE_STIG; }
    const char* AimLoopSound() const override { return "wpn_stig_move_lp"; }

  private:
    char m_pivotBoneName[32] = {};
    float m_pitchRange[2] = {};  // radians
    // Filled in Init from yaw_range_min and yaw_range_max.
    float m_yawRange[2] = {};
};
