// ForgeTurret ("forge_cannon"): a cannon on pitch and yaw pivot bones, with a
// mortar (turret mode 3); AI gunners are seated in it only while the level loads.
#pragma once
#include <cstdint>

#include "game/player/player_turret.h"

// The two pivots of the forge cannon, each with its own callback context.
struct ForgeContext {
    class ForgeTurret* pThis;
    bool isPitch;

    static const SaveTableEntry CLASS(ForgeContext)[];
};

class ForgeTurret : public PlayerTurret {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(ForgeTurret); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    bool CanFire(bool mortar) override;
    bool Fire(bool mortar, const float* target) override;
    bool StartMuzzleFx(bool mortar) override;
    // AI gunners are seated only while the level loads.
    bool CanAIEnter(bool flag) override;
    int32_t GetTurretKind() override { return 2; }
    void GetAimLimits(float* yawMin, float* yawMax, float* pitchMin, float* pitchMax) override;
    void SetAim(float yaw, float pitch) override;
    bool PlayerEnter() override;
    bool PlayerExit() override;
    const ForgeContext& GetContext(bool pitch) const { return pitch ? m_contextPitch : m_contextYaw; }

    static const SaveTableEntry CLASS(ForgeTurret)[];

  protected:
    uint32_t TurretMode() const override { return TURRET_MODE_FORGE; }
    const char* AimLoopSound() const override { return "wpn_forgecan_move_lp"; }

  private:
    char m_pivotPitchBoneName[32] = {};
    char m_pivotYawBoneName[32] = {};
    float m_pitchRange[2] = {};
    float m_pitchModeSwitchThreshold = 0.0f;
    float m_yawRange[2] = {};
    float m_mortarRecycleTime = 1.0f;
    float m_mortarLastFireTime = 0.0f;
    char m_mortarProjectileName[32] = {};
    char m_mortarEmitterBoneName[32] = {};
    char m_mortarMuzzleBoneName[32] = {};
    char m_mortarMuzzleFXName[32] = {};
    ForgeContext m_contextPitch{};
    ForgeContext m_contextYaw{};
};
