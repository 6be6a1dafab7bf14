// Turrets: fixed gun emplacements.
//
//   TurretObject       the base: projectile, emitter and muzzle, recycle time,
//                      rapid-fire effect, death trigger
//   PlayerTurret       the mannable turrets: entry and exit of the player,
//                      camera, zoom, aim angles, AI occupancy and kick-out
//   StigTurret         "stig_mgun_turret": machine gun on one pivot bone (mode 4)
//   ZeppelinTurret     "zeppelin_turret": twin gun and mortar, rides its zeppelin (mode 2)
//   ForgeTurret        "forge_cannon": cannon on pitch and yaw pivots (mode 3)
//   RocketTowerTurret  "rocket_tower_turret": four homing rockets at the player
//   RocketBudTurret    "rocket_bud_turret": lobs a shell near the player
//
// While the player mans a turret, GameState::turretMode and pTurret name it,
// the camera follows the turret's bone and only that turret reads the turn,
// look and fire actions. A turret that the player mans takes no damage (the
// player takes it); an empty one cannot be damaged; an AI gunner is thrown
// out when a hit takes the turret's health across the kick-out fraction.
#pragma once
#include <cstdint>

#include "game/effects/fx_system.h"
#include "game/objects/object.h"

struct ANM_Transform;
struct ANM_Node;
struct ANM_Cache;

// TurretObject::m_turretFlags.
enum : uint32_t {
    TURRET_PLAYER_NEAR = 0x1,
    TURRET_AI_INSIDE = 0x4,
    TURRET_PLAYER_INSIDE = 0x8,
    TURRET_RESERVED = 0x10,
    TURRET_RAPID_FIRE = 0x20,
    TURRET_FIRED = 0x40,     // rapid-fire effect: fired since the last step
    TURRET_QUIET = 0x80,     // rapid-fire effect: one step passed without a shot
    TURRET_AI_CAN_USE = 0x100,
    TURRET_AI_MAY_LEAVE = 0x200,
};

// GameState::turretMode while the player mans each kind.
enum : uint32_t {
    TURRET_MODE_NONE = 0,
    TURRET_MODE_BASE = 1,
    TURRET_MODE_ZEPPELIN = 2,
    TURRET_MODE_FORGE = 3,
    TURRET_MODE_STIG = 4,
};

class TurretObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(TurretObject); }
    TurretObject();
    ~TurretObject() override;

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void Kill(DamageRecord* record) override;
    void Remove() override;

    // --- Operations added after Object's, in slot order --------------------------------
    virtual bool CanFire(bool mortar);
    virtual bool Fire(bool mortar, const float* target);
    virtual bool GetAutoAim(bool mortar);
    virtual bool StartMuzzleFx(bool mortar);
    // The muzzle bone's position and (when asked) its forward.
    virtual void GetMuzzlePoint(float* point, float* direction);
    virtual bool IsPlayerInside() { return false; }
    virtual bool IsAIOccupied() { return false; }
    virtual bool CanAILeave() { return false; }
    virtual bool CanAIEnter(bool flag);
    virtual bool SetReserved(bool flag);
    virtual bool AIEnter(Object* ai);
    virtual bool AIExit();
    virtual int32_t GetTurretKind() { return 0; }
    // Yaw min, yaw max, pitch min, pitch max; all 0 means no limits.
    virtual void GetAimLimits(float* yawMin, float* yawMax, float* pitchMin, float* pitchMax);
    virtual void SetAim(float yaw, float pitch);

    // The level starts with the player in this turret.
    virtual void StartWithPlayer() {}
    void SetPlayerNear(bool near);
    // Takes over the tag and the death trigger of the building that made it.
    void InheritTag(uint32_t tag, uint32_t deathTrigger);
    uint32_t GetInheritedDeathTrigger() const { return m_deathTriggerSent; }
    uint32_t GetTurretFlags() const { return m_turretFlags; }
    float GetLastFireTime() const { return m_lastFireTime; }
    const char* GetProjectileName() const { return m_projectileName; }

    static const SaveTableEntry CLASS(TurretObject)[];

  protected:
    // First thing in every update: the looping muzzle effect stops after two
    // updates without a shot.
    void StepRapidFireFx();
    // Marks a shot for the rapid-fire effect.
    void MarkShot() { m_turretFlags = (m_turretFlags | TURRET_FIRED) & ~TURRET_QUIET; }
    // The recycle test: never fired, or the recycle time has passed.
    bool Recycled() const;
    // The world position of a bone of this turret; false without it.
    bool BonePosition(const char* bone, float* out);
    // Starts the effect at the bone: follow, or loop into the rapid-fire handle.
    bool StartEffectOnBone(const char* effect, const char* bone);

    char m_projectileName[32] = {};
    char m_aiProjectileName[32] = {};
    char m_emitterBoneName[32] = {};
    char m_muzzleFXName[32] = {};
    char m_aiMuzzleFXName[32] = {};
    char m_muzzleBoneName[32] = {};
    float m_recycleTime = 1.0f;
    float m_lastFireTime = 0.0f;  // 0: never fired
    uint32_t m_deathTriggerSent = 0;
    int32_t m_fireMode = 0;
    uint32_t m_turretFlags = 0;
    FxHandle m_fxRapidFire;
};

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

// The pivot bones' callback: the bone turns by the turret's pitch about x and yaw about z.
void TurretPivotCallback(ANM_Transform* out, const ANM_Transform* local, ANM_Node* node, ANM_Node* parent,
                         ANM_Cache* cache, uint32_t word0, uint32_t word1);

class StigTurret : public PlayerTurret {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(StigTurret); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    bool AICanUse(bool flag) override { return flag || (m_turretFlags & TURRET_AI_CAN_USE) != 0; }
    bool CanAILeave() override { return (m_turretFlags & TURRET_AI_MAY_LEAVE) != 0; }
    int32_t GetTurretKind() override { return 1; }
    bool PlayerEnter() override;
    bool PlayerExit() override;
    const float* GetYawRange() const { return m_yawRange; }
    const float* GetPitchRange() const { return m_pitchRange; }

    static const SaveTableEntry CLASS(StigTurret)[];

  protected:
    uint32_t TurretMode() const override { return TURRET_MODE_STIG; }
    const char* AimLoopSound() const override { return "wpn_stig_move_lp"; }

  private:
    char m_pivotBoneName[32] = {};
    float m_pitchRange[2] = {};  // radians
    float m_yawRange[2] = {};
};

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
    Object* GetZeppelin() const { return m_pZep; }

    static const SaveTableEntry CLASS(ZeppelinTurret)[];

  protected:
    uint32_t TurretMode() const override { return TURRET_MODE_ZEPPELIN; }

  private:
    void FindZeppelin();

    char m_pivotBoneName[32] = {};
    char m_zepLockBoneName[32] = {};
    char m_emitterBone2Name[32] = {};
    float m_pitchRange[2] = {};
    float m_yawRange[2] = {};
    float m_mortarRecycleTime = 1.0f;
    float m_mortarLastFireTime = 0.0f;
    char m_mortarProjectileName[32] = {};
    char m_mortarEmitterBoneName[32] = {};
    char m_mortarMuzzleBoneName[32] = {};
    char m_mortarMuzzleFXName[32] = {};
    Object* m_pZep = nullptr;  // counted
    bool m_triedZep = false;
};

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
