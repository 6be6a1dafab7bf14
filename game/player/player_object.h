// PlayerObject ("trotter"): the one character the user controls, and the
// turret and timed-bomb classes that the player and the mission object call.
//
// The player is a physics body moved by queued forces toward a target
// velocity; its heading is set directly every frame and its rotation about x
// and y is locked. The class is spread over files by concern:
//
//   player_object.cpp   tuning parameters, set-up and tear-down, health,
//                       pickups, zoom, camera, animation look-ups
//   player_update.cpp   the per-frame update: ground contact, falling and
//                       landing, jumping and the jet pack, movement, weapons
//   player_damage.cpp   damage, death, the hit reaction and the voice
//   player_moves.cpp    the jet pack, the special weapons and their sequences
//   player_anim.cpp     the animation table, the per-frame choice of
//                       animations, the leg probe and the bone callbacks
//
// m_animFlags holds the movement and action state as the PLAYER_* bits below.
#pragma once
#include <cstdint>

#include "engine/anim/anm_eval.h"
#include "engine/math/kiv_matrix.h"
#include "game/ai/teammate_object.h"
#include "game/effects/fx_system.h"
#include "game/objects/object.h"
#include "game/player/ticker_bomb.h"
#include "game/player/weapon_bag.h"

class hkSpeedTrapShape;

// PlayerObject::m_animFlags.
enum : uint32_t {
    PLAYER_TURBO = 0x2,            // jet-pack launch or thrust phase
    PLAYER_GLIDING = 0x4,          // gliding with the jet-pack wings
    PLAYER_GLIDING_2 = 0x8,        // set together with gliding
    PLAYER_THRUST = 0x10,          // thrust force active / may start gliding
    PLAYER_JUST_JUMPED = 0x20,     // cleared once the vertical speed is no longer positive
    PLAYER_JUMP_REQUESTED = 0x40,  // the jump impulse is not yet applied
    PLAYER_AIRBORNE = 0x80,        // in the air after a jump
    PLAYER_LANDING = 0x100,
    PLAYER_FALLING = 0x200,        // falling out of control (set with 0x400)
    PLAYER_FALLING_START = 0x400,  // the fall animation has not started yet
    PLAYER_MOVING = 0x800,
    PLAYER_ON_GROUND = 0x1000,
    PLAYER_TWIST_LIMIT = 0x2000,     // the body twist reached its limit
    PLAYER_HIT = 0x4000,             // a hit reaction runs
    PLAYER_FIRE = 0x8000,            // the upper body fires
    PLAYER_RELOAD = 0x10000,         // reloading (with 0x80000 and 0x100000)
    PLAYER_THROW = 0x20000,          // throwing a special weapon (with 0x200000)
    PLAYER_CHANGE_WEAPON = 0x40000,  // changing weapon (with 0x400000)
    PLAYER_RELOAD_BITS = 0x190000,
    PLAYER_THROW_BITS = 0x220000,
    PLAYER_CHANGE_BITS = 0x440000,
    PLAYER_TOPSY_INTO = 0x800000,
    PLAYER_TOPSY_TURN = 0x1000000,
    PLAYER_TOPSY_HANGING = 0x2000000,
    PLAYER_TOPSY_BACK = 0x4000000,
    PLAYER_GLOVE_WINDUP = 0x8000000,
    PLAYER_PUNCH_1 = 0x10000000,
    PLAYER_PUNCH_2 = 0x20000000,
    PLAYER_PUNCH_3 = 0x40000000,
    PLAYER_ROCKET_TURRET = 0x80000000u,  // dies at the next ground check
    PLAYER_TOPSY_BITS = 0x7800000,
    PLAYER_GLOVE_BITS = 0x78000000,
    PLAYER_NO_CONTROL_BITS = 0x7F800000,
    PLAYER_AIR_BITS = 0x7E0,  // cleared by a jump: 0x20 .. 0x400
};

// The animation table's size: rows of the primary state, columns of the
// secondary state; the last index of each means "none".
constexpr int32_t PLAYER_ANIM_ROWS = 41;
constexpr int32_t PLAYER_ANIM_COLUMNS = 7;
constexpr int32_t PLAYER_SPEED_RECORDS = 8;

// A speed record of the walking and running animations: where the legs run
// (forward is -y in the body frame) and how fast the animation plays
// between its low and high speeds; the channel reads it as a SpeedInfo.
struct PlayerSpeedRecord {
    float direction[3];
    float extra;
    float minSpeed;
    float maxSpeed;
    float lowFactor;
    float lowSpeed;
    float highFactor;
    float highSpeed;
    SpeedInfo info;
};

// The procedural leg of one animation slot.
struct LegData {
    float DiffAngle;   // change of the knee angle
    ANM_Node* Ankle;   // the ankle bone the chain ends at
    float Rot[4];      // turns the foot to the ground (quaternion)
    float AngAxis[4];  // the knee's axis and angle
    uint8_t hasRot;    // Rot is set

    static const SaveTableEntry CLASS(LegData)[];
};

// The twist of one animation layer (the current one and the one blended out).
struct TwistData {
    uint8_t firstTime;
    uint32_t flags;  // TWIST_...
    float front[3];
    int32_t types[4];   // the record's animation indexes
    float twistLimit;   // radians
    float twistBottom;  // the layer's current twist
    int32_t primaryAnim;
    int32_t secondaryAnim;
    LegData legData[8];  // two legs x four animation slots

    static const SaveTableEntry CLASS(TwistData)[];
};

enum : uint32_t {
    TWIST_AIM_FRONT = 0x2,        // turn the bone's forward toward front
    TWIST_FOLLOW_MOVEMENT = 0x4,  // the angle between the movement and the view
    TWIST_GROWING_LIMIT = 0x8,    // the limit grows with the animation's progress
    TWIST_CHANGED = 0x30,         // set whenever the record changes
};

class PlayerObject : public Object {
  public:
    PlayerObject();
    ~PlayerObject() override;

    const SaveTableEntry* GetSaveTable() override { return CLASS(PlayerObject); }
    // The eight speed records become hooks before the player's own walk
    // (player_save.cpp): saved channels name them by hook.
    void SaveGather() override;
    void SaveResolve() override;
    // The read, then a check: a restored animation row or weapon bag out of range fails the load.
    void SaveRead() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void OnMissionStart() override;
    void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) override;
    bool IsSpeedTrap(float* factor) override;
    bool IsPlayer() override { return true; }
    // The player is of its own side: its shots hurt the enemies, not itself.
    bool IsPlayerSide() override { return true; }
    bool IsCharacter() override { return true; }
    void GetRootTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetRootTransformRef() override;
    void GetRootScaledTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetRootScaledTransformRef() override;
    void GetAntiGravity(float* out) override;
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    void Update() override;
    void Damage(DamageRecord* record) override;
    void Kill(DamageRecord* record) override;
    void Remove() override;

    // --- Health and pickups (player_object.cpp) ---------------------------------------
    // Below the maximum: health grows by the amount up to the maximum, true;
    // at full health nothing changes and the answer is false.
    bool AddHealth(float amount);
    void SetHealth(float health) { m_curHealth = health; }
    // The pickup template a killed enemy drops, or null.
    const char* ChooseDropPickup();
    // The pickup of the current main weapon when its reserve is empty, else null.
    const char* GetEmptyWeaponPickup();
    // True when a carried main or special weapon has that pickup and no reserve.
    bool NeedsPickupAmmo(const char* pickup);
    // Where the player stood at this frame's update and at the one before.
    const float* GetFrameLocation() const { return m_vLocation; }
    const float* GetLastFrameLocation() const { return m_vLastLocation; }

    // --- Teammates, zoom and the camera ------------------------------------------------
    TeamateObject* GetMolmer() const { return m_molmer; }
    TeamateObject* GetQ() const { return m_q; }
    bool IsZoomMode() const { return m_isZoomMode != 0; }
    void ToggleZoom();
    bool ZoomIn();
    bool ZoomOut(bool cancel);
    float GetTurnMaxSpeed();
    float GetPitchMaxSpeed();
    // While the player is alive, the camera follows it from its bones
    // "Camera_start" and "Camera_end".
    void ResetCamera();

    // --- Animation look-ups ----------------------------------------------------------
    // The template variant of base + suffix, -1 (with a warning) when missing.
    int32_t FindAnimation(const char* suffix, const char* base);
    // The channel's time over its animation's length; 0 when it plays nothing.
    float GetAnimProgress(int32_t channel);

    // --- Per-frame update (player_update.cpp) -----------------------------------------
    bool IsControllable();
    void UpdateGroundContact(float dt);
    void ApplyFallDamage(bool kill, float fallSpeed);
    void UpdateJump(const float* move);
    void UpdateTeammateCommands();
    void SpawnFootFx(const char* effect);
    // The stick's response curve {exponent, bias}: sign(v) ((|v| + b)^e - b^e), within [-1, 1].
    static float ResponseCurve(float value, const float* coefficients);
    // The move input (x sideways, y forward) through the curve: its length
    // limited to 1, curved, boosted by 0.4 above 0.225 and limited to 1 again;
    // answers that length (0 for no input).
    static float ShapeMoveInput(float move[2], const float* coefficients);

    // --- Damage and voice (player_damage.cpp) ------------------------------------------
    void UpdateAmbientVoice();
    // Whether a help shout may use the line.
    bool MayPlayHelpLine(const char* line);
    // Whether the ambient line may be played now, who says it, where its
    // handle goes and whether it is a "_Spec" line.
    bool MayPlayAmbientLine(const char* line, Object** speaker, int32_t** handle, bool* special);

    // --- Special moves (player_moves.cpp) ---------------------------------------------
    bool HasJetpack() const { return m_jetpack != nullptr; }
    void SetJetpack(bool on);
    bool HasTurboBoost() const { return m_jetpack != nullptr && m_pTurboBoost != nullptr; }
    void SetTurboBoost(bool on);
    void StartJetpackFx(const char* effect);
    void PlayTurboAnimation(float x, float y, float z, float turn);
    // FireSpecialWeapon with the current special: answers whether it was used.
    bool UseSpecialWeapon();

    // --- Animation (player_anim.cpp) ---------------------------------------------------
    // Plays the row with the current secondary column; false once a
    // non-looping primary animation has ended.
    bool SelectAnimation(int32_t row);
    void UpdateAnimation(float side, float forward, float vertical, float turn, float dt);
    void UpdateLegs(float dt);
    void Ducked(KIV_Matrix* m) const;
    static void LegCallback(ANM_Transform* out, const ANM_Transform* local, ANM_Node* node, ANM_Node* parent,
                            ANM_Cache* cache, uint32_t word0, uint32_t word1);
    static void TwistCallback(ANM_Transform* out, const ANM_Transform* local, ANM_Node* node,
                              ANM_Node* parent, ANM_Cache* cache, uint32_t word0, uint32_t word1);
    // The records of the table cell: kind, base name (or the column it
    // points at), flags, speed record and blend class, for tools and tests.
    struct AnimRecord {
        uint8_t kind;  // 0 another column, 1 one animation, 2 two by pitch, 3 four
        const char* name;
        int32_t column;
        uint32_t flags;  // 0x1 loop, 0x40 backwards
        int32_t speed;   // speed record, -1 none
        int32_t blendClass;
    };
    static const AnimRecord* GetAnimRecord(int32_t row, int32_t column);
    static float GetBlendTime(int32_t fromClass, int32_t toClass);
    // The weight of the looking-down animation against the looking-up one:
    // 0 at a pitch of -0.5 and below, 1 at 0.5 and above, 0.5 level.
    static float PitchBlend(float pitch);
    static const PlayerSpeedRecord* GetSpeedRecord(int32_t index);
    // Told the name of every animation the player puts on one of its
    // channels, or on its jet pack's, as it is set (null when the channel is
    // emptied): what tools and tests watch. One hook for all players; null
    // removes it.
    using AnimationNameHook = void (*)(Object* object, int32_t channel, const char* name);
    static void SetAnimationNameHook(AnimationNameHook hook);

    // A restored player: the animation indexes and the bag are in range.
    // The save archive marks a save whose player fails this as damaged.
    bool IsConsistent() const;

    uint32_t GetAnimFlags() const { return m_animFlags; }
    void SetAnimFlags(uint32_t flags) { m_animFlags = flags; }
    int32_t GetPrimaryAnim() const { return m_primaryAnim; }
    int32_t GetSecondaryAnim() const { return m_secondaryAnim; }
    float GetPlatformTimer() const { return m_platTimer; }
    float GetDeadTimer() const { return m_deadTimer; }
    float GetFriction() const { return m_friction; }
    const float* GetHitDirection() const { return m_hitDir; }
    float GetHitScale() const { return m_hitScale; }
    int32_t GetHitBody() const { return m_hitBody; }
    Object* GetPunchingGlove() const { return m_pPunchingGlove; }
    Object* GetTopsy() const { return m_pTopsy; }
    Object* GetJetpack() const { return m_jetpack; }
    Object* GetTurboBoost() const { return m_pTurboBoost; }
    int32_t GetJumpForceIndex() const { return m_jumpForceIndex; }
    const TwistData& GetTwistData(int32_t layer) const { return m_twistData[layer == 1 ? 1 : 0]; }

    int32_t m_voiceHandle = 0;  // the player's current line
    WeaponBag m_weaponBag;

    static const SaveTableEntry CLASS(PlayerObject)[];

  private:
    friend struct PlayerAccess;

    // player_update.cpp
    void UpdateTimersAndDeath(float dt);
    void UpdateUse();
    void UpdateWeaponControls(float dt, float move[2]);
    void UpdateMovement(float dt, float move[2], float turn, float* sideSpeed, float* forwardSpeed);
    void ReadMoveInput(float move[2]);
    void ApplyGravityCompensation();
    void StartRagdollDeath();
    // "player at <x y z> health <h> state 0x<bits> anim <row> <column>" once a second.
    void ReportOnChannel(float dt);
    // player_damage.cpp
    void PlayVoiceLine(const char** lines, uint32_t count, uint32_t* pick, bool help);
    // player_moves.cpp
    void UpdateSpecialSequences(float dt);
    void UpdateGloveContact(Object* other);
    void PlayGliderSoundOf(bool open);
    // player_anim.cpp
    static void TellAnimationName(Object* object, int32_t channel, const char* name);
    static void ReadSpeedRecords(PlayerObject* player, const void* propertyTable, const void* const* values);
    int32_t ChoosePrimaryRow(float dt);
    void ResolveRecord(int32_t row, int32_t column);
    void InstallBoneCallbacks();
    // Empties channels 2 and 3, which only four-way records use.
    void ClearFourWay();
    // The turn row (28 or 29) has played once through, or has nothing to play.
    bool TurnEnded() const;
    void RefillTwistData(int32_t row, int32_t column, int32_t oldClass);

    // 1: movement state.
    float m_maxLinearSpeed = 0.0f;
    float m_targetLinearSpeed = 0.0f;
    float m_targetLocalLinearVelocityNext[3] = {};
    float m_targetLocalLinearVelocity[3] = {};
    float m_targetLocalLinearVelocityAbs[3] = {};
    float m_targetLocalLinearVelocityNonZero[3] = {};
    float m_targetLocalLinearVelocityNonZeroAbs[3] = {};
    float m_targetWorldLinearVelocity[3] = {};
    float m_actualLinearSpeed = 0.0f;
    float m_actualLinearSpeedHorizontal = 0.0f;
    float m_actualLinearVelocity[3] = {};
    float m_actualLinearVelocityNonZeroAccum[3] = {};
    float m_actualLinearVelocityNonZero[3] = {};
    float m_actualAngularSpeed = 0.0f;
    float m_actualAngularVelocity[3] = {};
    float m_actualAngularVelocityNonZero[3] = {};
    float m_actualLocation[3] = {};
    float m_lastContactLocation[3] = {};
    float m_lastPlatformLocation[3] = {};
    float m_oldLinearVelocity[3] = {};
    float m_lastLinearVelocity[3] = {};
    float m_linearDisplacement[3] = {};
    uint32_t m_animFlagsPrevious = 0;
    uint32_t m_flagsPrevious = 0;
    float m_landSpeed = 0.0f;
    // 3: animation state.
    int32_t m_primaryAnim = PLAYER_ANIM_ROWS;
    int32_t m_secondaryAnim = PLAYER_ANIM_COLUMNS;
    float m_walkRunSwitchOver = 0.4f;
    float m_normalTwistLimit = 0.0f;
    float m_runningTwistLimit = 0.0f;
    FxHandle m_slideFX;
    float m_fastestFallingSpeed = 0.0f;
    float m_platTimer = 0.0f;
    float m_surfaceNormal[3] = {0.0f, 0.0f, 1.0f};
    Object* m_surfaceObj = nullptr;
    float m_deadTimer = 5.0f;
    float m_hitDir[3] = {};
    int32_t m_hitBody = -1;
    float m_hitScale = 1.0f;
    // 5: ground friction.
    float m_friction = 0.0f;
    float m_frictionMax = 2.0f;
    float m_frictionMin = 0.3f;
    float m_frictionExponent = 4.0f;
    // 6: queued forces.
    int32_t m_jumpForceIndex = -1;
    int32_t m_gravityForceIndex = -1;
    // 7: body twist and legs.
    KIV_Matrix m_twistOriginTransform{};
    KIV_Matrix m_twistOriginTransformScaled{};
    float m_landingTimer = 0.0f;
    float m_landingTime = 0.25f;
    float m_duckOffset = 0.0f;
    float m_legSurfaceNormal[2][3] = {};
    float m_legSurfaceDisplacement[2] = {};
    float m_legSurfaceNormalDisplay[2][3] = {};
    float m_legSurfaceDisplacementDisplay[2] = {};
    TwistData m_twistData[2] = {};
    float m_twistOrigin = 0.0f;
    float m_twistBottom = 0.0f;
    float m_twistTop = 0.0f;
    float m_turnDir = 0.0f;
    // 8: timers and turning.
    float m_movingTimer = 0.0f;
    float m_turningTimer = 0.0f;
    float m_roll = 0.0f;
    float m_rollFactor = 0.005f;
    // 9: walking and control tuning.
    float m_YSpeedMin = 4.0f;
    float m_XSpeedMin = 4.0f;
    float m_normalMovementCoefficients[2] = {2.0f, 0.0f};
    float m_zoomMovementCoefficients[2] = {5.0f, 0.0f};
    float m_fwdMaxSpeed = 10.0f;
    float m_sideMaxSpeed = 10.0f;
    float m_slidingTimer = 0.0f;
    float m_slidingTime = 1.0f;
    float m_landingTurboPowerMin = 0.0f;
    float m_landingTurboPowerMax = 0.0f;
    float m_landingJumpPowerMin = 0.0f;
    float m_landingJumpPowerMax = 0.0f;
    float m_landingPowerMin = 0.0f;
    float m_landingPowerMax = 0.0f;
    float m_MovementPowerMin = 10.0f;
    float m_MovementPowerMax = 10.0f;
    // 10: aiming tuning.
    float m_targetingCoefficients[2] = {2.0f, 0.0f};
    float m_zoomTargetingCoefficients[2] = {5.0f, 0.0f};
    float m_turnMaxSpeed = 0.1f;
    float m_turnPowerMin = 40.0f;
    float m_turnPowerMax = 40.0f;
    float m_pitchMaxSpeed = 1.0f;
    float m_zoomTurnMaxSpeeds[6] = {};
    float m_zoomPitchMaxSpeeds[6] = {};
    float m_targetingControlDrag = 0.5f;
    float m_zoomTargetingControlDrag = 0.25f;
    uint32_t m_animFlags = 0;
    // 12: jumping and falling.
    float m_jumpFwdMaxSpeed = 2.0f;
    float m_jumpSideMaxSpeed = 2.0f;
    float m_jumpMovementPowerMin = 10.0f;
    float m_jumpMovementPowerMax = 10.0f;
    float m_jumpImpulse = 10.0f;
    float m_jumpAntiGravity = 0.125f;
    float m_fallingSpeed = -50.0f;
    float m_fallingSpeedTurboGlided = -50.0f;
    float m_fallingSpeedTurbo = -50.0f;
    float m_fallingSpeedJump = -50.0f;
    float m_fallingTimer = 0.0f;
    float m_fallingLandHardTime = 0.1f;
    float m_landingSpeed = 40.0f;
    float m_landingSpeedJump = 40.0f;
    float m_landingSpeedTurbo = 35.0f;
    float m_landingSpeedThreshold = 40.0f;
    // 13: turbo pack.
    float m_turboFwdMaxSpeed = 2.0f;
    float m_turboSideMaxSpeed = 2.0f;
    float m_turboForce = 175.0f;
    float m_turboBoostForce = 300.0f;
    float m_turboAntiGravity = 0.125f;
    float m_turboMovementPowerMin = 10.0f;
    float m_turboMovementPowerMax = 10.0f;
    float m_turboTime = 3.0f;
    float m_turboGlideFwdMaxSpeed = 50.0f;
    float m_turboGlideBkdMaxSpeed = 40.0f;
    float m_turboGlideSideMaxSpeed = 4.0f;
    float m_turboGlideXYVel = 30.0f;
    float m_turboGlideZVel = 10.0f;
    float m_turboGlidePowerMin = 10.0f;
    float m_turboGlidePowerMax = 10.0f;
    float m_turboGlideAntiGravity = 0.015625f;
    int32_t m_turboSoundHandle = 0;
    Object* m_jetpack = nullptr;
    Object* m_pTurboBoost = nullptr;
    uint8_t m_isZoomMode = 0;
    uint8_t m_resetAnim = 0;
    // 15: links.
    TeamateObject* m_molmer = nullptr;
    TeamateObject* m_q = nullptr;
    Object* m_pTopsy = nullptr;
    char m_topsyCameraBone[32] = {};
    Object* m_pPunchingGlove = nullptr;
    float m_hurtLastTime = 0.0f;
    float m_fatigueTimer = 0.0f;
    float m_hurtAmount = 0.0f;
    // 17: not saved; [normal, turbo].
    float m_landingDamageMinHurt[2] = {70.0f, 70.0f};
    float m_landingDamageMaxHurt[2] = {200.0f, 200.0f};
    float m_landingDamageMinSpeed[2] = {40.0f, 40.0f};
    float m_landingDamageMaxSpeed[2] = {100.0f, 100.0f};
    float m_deathFallingTime[2] = {3.0f, 3.0f};
    float m_deathFallingDistance[2] = {200.0f, 200.0f};
    float m_reloadTimer = 0.0f;
    float m_stationaryTimer = 0.0f;
    int32_t m_stationaryAnim = 0;
    float m_vLocation[3] = {};
    float m_vLastLocation[3] = {};
    float m_idleVOTimer = 0.0f;

    // Per frame, not saved: contacts of this frame, the ragdoll switch, the
    // voice picks, the bunch-of-fives release wait and the leg and twist
    // state that the bone callbacks read.
    int32_t m_contactCount = 0;
    float m_contactPoint[3] = {};
    Object* m_contactObject = nullptr;  // the best ground contact's object (not counted)
    const char* m_contactMaterial = nullptr;
    bool m_ragdollStarted = false;
    bool m_fireLockedAfterBOF = false;
    float m_turnInput = 0.0f;
    float m_turnRate = 0.0f;
    float m_lastRequestedHorizontal = 0.0f;
    float m_measuredVelocitySmoothed[3] = {};
    float m_lastHorizontalDirection[3] = {0.0f, -1.0f, 0.0f};
    float m_teammateMovedTime[2] = {};
    float m_teammateLocation[2][3] = {};
    uint32_t m_voicePick[8] = {};
    int32_t m_punchRoll = 0;        // the running punch's roll, 0 .. 99
    bool m_primaryRunning = false;  // the last SelectAnimation's answer
    float m_reportTimer = 0.0f;     // until the next line on the debug channel
    uint32_t m_reportedMoves = 0;   // the special-move bits the debug channel last named
    hkSpeedTrapShape* m_sphereTraps[2] = {};
    // Resolved variant indexes of the animation table's records (-2: not looked up yet).
    int32_t m_recordAnims[PLAYER_ANIM_ROWS][PLAYER_ANIM_COLUMNS][4];
};

// The knee angle of a two-bone chain with thigh a, shin b and hip-to-target
// distance c (the cosine held within [-1, 1]); false for a bone of no length.
bool SolveKneeAngle(float a, float b, float c, float* angle);

// The jet pack of a character (the player, or an AI that wears one): on,
// when the slot is empty, "turbo" is made, locked to the owner's "chest" and
// kept in the slot with a reference; off, it leaves play and the slot is cleared.
void AttachJetpack(bool on, Object** slot, Object* owner, uint16_t spawnFlags, float scale);
// Opens (wings out, the glide loop into the handle) or folds the glider
// wings; nothing without a jet pack.
void PlayGliderSound(Object* jetpack, Object* owner, int32_t* handle, bool open);
