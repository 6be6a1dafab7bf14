// PlayerTurret: the base of the turrets the player (or an AI gunner) mans,
// and the callback that turns their pivot bones (turret_object.h has the
// map of the turret classes).
#pragma once
#include <cstdint>

#include "game/player/turret_object.h"

struct ANM_Transform;
struct ANM_Node;
struct ANM_Cache;
class LevelProps;

class PlayerTurret : public TurretObject {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(PlayerTurret); }
    PlayerTurret();
    ~PlayerTurret() override;

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Damage(DamageRecord* record) override;
    void Remove() override;
    // Friendly (never picked by targeting) while no AI mans it.
    bool IsPlayerSide() override { return (m_turretFlags & TURRET_AI_INSIDE) == 0; }

    bool CanFire(bool mortar) override;
    bool Fire(bool mortar, const float* target) override;
    bool GetAutoAim(bool) override { return m_autoAim; }
    bool IsPlayerInside() override { return (m_turretFlags & TURRET_PLAYER_INSIDE) != 0; }
    bool IsAIOccupied() override { return (m_turretFlags & TURRET_AI_INSIDE) != 0; }
    bool CanAIEnter(bool flag) override;
    bool SetReserved(bool flag) override;
    bool AIEnter(Object* ai) override;
    bool AIExit() override;

    // --- Operations added by the mannable turrets ---------------------------------------
    virtual bool AICanUse(bool) { return false; }
    virtual bool PlayerEnter();
    virtual bool PlayerExit();
    // Enters when the player does not man it, else lets the player out.
    virtual bool Use();
    virtual bool IsPlayerNearAndFree();

    void StartWithPlayer() override;
    float GetMessageRadius() const { return float(m_messageRadius); }
    void ToggleZoom();
    bool ZoomIn();
    bool ZoomOut(bool cancel);
    bool IsZoomMode() const { return m_isZoomMode; }
    float GetPitch() const { return m_pitch; }
    float GetYaw() const { return m_yaw; }
    Object* GetController() const { return m_controller; }
    float GetKickoutStayoutTimer() const { return m_aiKickoutStayoutTimer; }

    static const SaveTableEntry CLASS(PlayerTurret)[];

  protected:
    // The mode GameState takes while the player is inside.
    virtual uint32_t TurretMode() const { return TURRET_MODE_NONE; }
    // The aim sound loop, or null.
    virtual const char* AimLoopSound() const { return nullptr; }
    // Steps 1 to 4 of the manned aim: rates, input, clamp, aim loop sound.
    void UpdateAim(float dt, bool clamped, const float* yawRange, const float* pitchRange);
    // Manned aim and fire of the turrets that the player fires with Fire.
    void UpdateManned(float dt, const float* yawRange, const float* pitchRange);
    bool IsCurrentTurret() const;
    void StopAimLoop();
    // Reads a pair of angle limits in degrees (default -45 and 45) into radians.
    static void ReadRange(const LevelProps& props, const char* minKey, const char* maxKey, float* range);
    // Installs the pivot callback (TurretPivotCallback, its word one of
    // TURRET_PIVOT_*) on the bone of the turret's skeleton.
    void InstallPivot(const char* bone, uint32_t word);

    // The lock flag that holds the player on the seat bone (and a zeppelin
    // turret on its zeppelin).
    static constexpr uint32_t kLockFlag = 1;

    bool m_autoAim = false;
    bool m_isZoomMode = false;
    char m_cameraBoneName[32] = {};
    char m_cameraZoomBoneName[32] = {};
    char m_playerBoneName[32] = {};
    char m_playerExitBoneName[32] = {};
    float m_turnMaxSpeed = 2.0f;
    float m_pitchMaxSpeed = 2.0f;
    float m_zoomTurnMaxSpeed = 0.025f;
    float m_zoomPitchMaxSpeed = 0.1f;
    char m_aiKickoutFXName[32] = {};
    char m_aiKickoutFXBone[32] = {};
    float m_aiKickoutHealthPct = 0.5f;
    float m_aiKickoutStayoutSecs = 10.0f;
    float m_aiKickoutStayoutTimer = 0.0f;
    float m_aiKickoutImpactForce = 6000.0f;
    float m_pitch = 0.0f;
    float m_yaw = 0.0f;
    int32_t m_messageRadius = 20;
    Object* m_controller = nullptr;  // counted
    int32_t m_aimLoopHandle = 0;     // not saved
};

// The pivot bones' callback: the bone turns by the turret's pitch about x and
// yaw about z, or by one of them as the callback's word says.
enum : uint32_t { TURRET_PIVOT_BOTH = 0, TURRET_PIVOT_PITCH = 1, TURRET_PIVOT_YAW = 2 };
void TurretPivotCallback(ANM_Transform* out, const ANM_Transform* local, ANM_Node* node, ANM_Node* parent,
                         ANM_Cache* cache, uint32_t word0, uint32_t word1);
