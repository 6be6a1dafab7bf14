// Turrets: fixed gun emplacements, one class or family a file:
//
//   turret_object.h       TurretObject, the base: projectile, emitter and muzzle,
//                         recycle time, rapid-fire effect, death trigger
//   player_turret.h       PlayerTurret, the mannable turrets: entry and exit of the
//                         player, camera, zoom, aim angles, AI occupancy and
//                         kick-out; the pivot bones' callback
//   stig_turret.h         StigTurret "stig_mgun_turret": machine gun on one pivot bone (mode 4)
//   zeppelin_turret.h     ZeppelinTurret "zeppelin_turret": twin gun and mortar, rides its
//                         zeppelin (mode 2)
//   forge_turret.h        ForgeTurret "forge_cannon": cannon on pitch and yaw pivots (mode 3)
//   base_defend_turret.h  BaseDefendTurret "base_turret": the base-defence gun on its
//                         wall's track (mode 1)
//   auto_turret.h         AutoTurret, the automatic launchers: RocketTowerTurret
//                         "rocket_tower_turret" (four homing rockets at the player) and
//                         RocketBudTurret "rocket_bud_turret" (lobs a shell near the player)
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
    // Plays the default animation from its start, looping.
    void PlayDefault();
    // Plays the named animation once from its start.
    void PlayOnce(const char* name);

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
