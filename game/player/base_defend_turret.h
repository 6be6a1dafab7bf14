// BaseDefendTurret ("base_turret"): the gun from which the base-defence
// missions are played. The player is in it for the whole mission: it rides a
// trolley along the fortress wall (the wall's track animation), aims two
// alternating barrels and a mortar, and fires homing mortar shells for a
// while after an ammunition upgrade. An armoured window takes the hits first;
// the turret's loss fails the mission. It also runs the mission's pressure:
// crowd ambience by the number of attacking troops, troops leaping onto it
// after the overrun trigger, and six troops storming it in failure mode.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/player/player_turret.h"

class BaseDefendTurret : public PlayerTurret {
  public:
    BaseDefendTurret();
    ~BaseDefendTurret() override;

    const SaveTableEntry* GetSaveTable() override { return CLASS(BaseDefendTurret); }
    // After the saved state is read, the restored dummy shells' bounds grow as at Init.
    void SaveRead() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Damage(DamageRecord* record) override;
    void Kill(DamageRecord* record) override;
    void Remove() override;
    bool OnTrigger(Object* sender, uint32_t tag) override;

    bool CanFire(bool mortar) override;
    bool Fire(bool mortar, const float* target) override;
    bool GetAutoAim(bool mortar) override { return !mortar && m_autoAim; }
    bool StartMuzzleFx(bool mortar) override;
    bool PlayerEnter() override;
    bool PlayerExit() override;

    // Mission logic: six troops storm the turret, which goes after the failure time.
    void StartFailureMode();
    bool IsInDeathAnim() const { return m_inDeathAnim; }
    // The dummy shells are not culled as small objects (also after a load).
    void EnlargeFakeProjectiles();

    bool IsInIntroAnim() const { return m_inIntroAnim; }
    bool IsOverrun() const { return m_overrun; }
    int32_t GetNonLockingCount() const { return m_nonLockingCount; }
    float GetTrackFrame() const { return m_curTrackFrame; }
    float GetTrackSpeed() const { return m_curTrackVel; }
    void SetTrackSpeed(float speed) { m_curTrackVel = speed; }
    int32_t GetCrowdSize() const { return m_crowdSize; }
    Object* GetWindow() const { return m_pGlass; }
    Object* GetWall() const { return m_pBaseTurretWall; }
    bool IsFireLeft() const { return m_fireLeft; }
    float GetUpgradeTimer() const { return m_ammoUpgradeTimer; }

    // One trolley step: speed from the two inputs (already scaled by dt),
    // braking without crossing 0, the speed limit, the move along the track of
    // [first, last] frames played at rate frames a second (a rate of 0 holds
    // the trolley). Answers the frame.
    float StepTrolley(float dt, float left, float right, bool braking, float first, float last, float rate);
    // The standard shot's target: the crosshair's movable object, else the
    // crosshair point until the non-locking count runs out, then a random lock record.
    Object* ChooseTarget(float* point);

    static const SaveTableEntry CLASS(BaseDefendTurret)[];

  protected:
    uint32_t TurretMode() const override { return TURRET_MODE_BASE; }
    const char* AimLoopSound() const override { return "wpn_base_turret_aim_lp"; }

  private:
    Object* Make(const char* templateName);
    void DropParts();
    void UpdateCrowd(float dt);
    void UpdateOverrun(float dt);
    void UpdateTrolley(float dt);
    void PlaceOnTrack();
    void KnockOffClimbers();
    void UpdateUpgrade(float dt);
    int32_t RandomNonLocking() const;

    bool m_fireLeft = true;
    bool m_inIntroAnim = false;
    bool m_inDeathAnim = false;
    bool m_overrun = false;
    float m_ammoUpgradeDuration = 10.0f;
    float m_ammoUpgradeTimer = 0.0f;
    float m_mortarRecycleTime = 4.0f;
    float m_mortarSpecialRecycleTime = 2.0f;
    float m_mortarLastFireTime = 0.0f;
    char m_introAnimName[32] = {};
    char m_deathAnimName[32] = {};
    char m_mortarProjectileName[32] = {};
    char m_mortarSpecialProjectileName[32] = {};
    char m_mortarEmitterBoneName[32] = {};
    char m_mortarMuzzleBoneName[32] = {};
    char m_mortarMuzzleFXName[32] = {};
    char m_mortarBullseyeTGA[32] = {};
    float m_pitchRange[2] = {};
    float m_yawRange[2] = {};
    char m_emitterBone2Name[32] = {};
    char m_muzzle2BoneName[32] = {};
    float m_sideMaxSpeed = 400.0f;
    float m_sideAccel = 1000.0f;
    float m_sideStopAccel = 500.0f;
    float m_curTrackFrame = 0.0f;
    float m_curTrackVel = 0.0f;
    KIV_Matrix m_mInitial{};
    Object* m_pBaseTurretWall = nullptr;  // counted
    Object* m_pGlass = nullptr;           // counted
    float m_vBullseyeLoc[3] = {};
    Object* m_pTrolley = nullptr;     // counted
    Object* m_pFakeMortar = nullptr;  // counted
    Object* m_pFakeHoming = nullptr;  // counted
    int32_t m_audMoveHandle = 0;
    int32_t m_audRotateHandle = 0;
    int32_t m_nonLockingCount = 0;
    int32_t m_maxNonLocking = 5;
    int32_t m_minNonLocking = 0;
    int32_t m_gruntCollideCheckCount = 0;
    float m_deathFXTimer = 0.0f;
    float m_deathFXDelay = 2.0f;
    float m_failureModeTimer = 5.0f;
    uint32_t m_overrunTrigger = 0;
    float m_overrunTimer = 0.0f;
    int32_t m_crowdSize = 0;
    float m_crowdUpdateTimer = 0.0f;
    int32_t m_crowdSoundHandle = 0;
};
