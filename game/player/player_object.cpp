// The player's tuning parameters, set-up and tear-down, and the small
// operations other parts of the game call: health, pickups, zoom, the camera
// and the animation look-ups.
#include "game/player/player_object.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/teammate_object.h"
#include "game/level/level_assets.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_template.h"
#include "game/physics/padded_sphere_shape.h"
#include "game/physics/rigid_body_desc.h"
#include "game/physics/shape_codes.h"
#include "game/physics/speed_trap_shape.h"
#include "game/player/player_internal.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_effects.h"
#include "game/world/debug_channel.h"
#include "platform/physkit/pk_shape.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The ankle bone is found again by name at the next leg pass.
const SaveTableEntry LegData::CLASS(LegData)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(LegData), 1, nullptr, "LegData"},
    SAVE_MEMBER(LegData, DiffAngle, SAVE_DATA, nullptr),
    SAVE_MEMBER(LegData, Ankle, SAVE_NODE_POINTERS, nullptr),
    SAVE_MEMBER(LegData, Rot, SAVE_DATA, nullptr),
    SAVE_MEMBER(LegData, AngAxis, SAVE_DATA, nullptr),
    SAVE_MEMBER(LegData, hasRot, SAVE_DATA, nullptr),  // this game's
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry TwistData::CLASS(TwistData)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TwistData), 1, nullptr, "TwistData"},
    SAVE_MEMBER(TwistData, firstTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwistData, flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwistData, front, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwistData, types, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwistData, twistLimit, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwistData, twistBottom, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwistData, primaryAnim, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwistData, secondaryAnim, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwistData, legData, SAVE_STRUCT, LegData::CLASS(LegData)),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry PlayerObject::CLASS(PlayerObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PlayerObject), 1, Object::CLASSV(Object), "PlayerObject"},
    SAVE_MEMBER(PlayerObject, m_maxLinearSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_targetLinearSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_targetLocalLinearVelocityNext, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_targetLocalLinearVelocity, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_targetLocalLinearVelocityAbs, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_targetLocalLinearVelocityNonZero, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_targetLocalLinearVelocityNonZeroAbs, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_targetWorldLinearVelocity, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_actualLinearSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_actualLinearSpeedHorizontal, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_actualLinearVelocity, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_actualLocation, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_lastContactLocation, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_lastPlatformLocation, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_landSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_primaryAnim, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_secondaryAnim, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_walkRunSwitchOver, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_normalTwistLimit, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_runningTwistLimit, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_fastestFallingSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_platTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_surfaceNormal, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_surfaceObj, SAVE_POINTER, nullptr),
    SAVE_MEMBER(PlayerObject, m_deadTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_hitDir, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_hitBody, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_hitScale, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_friction, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_frictionMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_frictionMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_frictionExponent, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_jumpForceIndex, SAVE_FORCE_REFERENCE, nullptr),
    SAVE_MEMBER(PlayerObject, m_gravityForceIndex, SAVE_FORCE_REFERENCE, nullptr),
    SAVE_MEMBER(PlayerObject, m_landingTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_landingTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_duckOffset, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_twistData, SAVE_STRUCT, TwistData::CLASS(TwistData)),
    SAVE_MEMBER(PlayerObject, m_twistOrigin, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_twistBottom, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_twistTop, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_turnDir, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_movingTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_turningTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_roll, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_slidingTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_slidingTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_animFlags, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_fallingTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_jetpack, SAVE_POINTER, nullptr),
    SAVE_MEMBER(PlayerObject, m_pTurboBoost, SAVE_POINTER, nullptr),
    SAVE_MEMBER(PlayerObject, m_isZoomMode, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_resetAnim, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_molmer, SAVE_POINTER, nullptr),
    SAVE_MEMBER(PlayerObject, m_q, SAVE_POINTER, nullptr),
    SAVE_MEMBER(PlayerObject, m_pTopsy, SAVE_POINTER, nullptr),
    SAVE_MEMBER(PlayerObject, m_topsyCameraBone, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_pPunchingGlove, SAVE_POINTER, nullptr),
    SAVE_MEMBER(PlayerObject, m_hurtLastTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_fatigueTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_hurtAmount, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_reloadTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_stationaryTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_stationaryAnim, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_vLocation, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_vLastLocation, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerObject, m_weaponBag, SAVE_STRUCT, WeaponBag::CLASS(WeaponBag)),
    SAVE_MEMBER(PlayerObject, m_idleVOTimer, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr float kRestitution = 0.0001f;
constexpr float kTrapPadding = 0.3f;
constexpr float kTrapThreshold = 0.0001f;
// The player's body: a member of group 0x10 (what the AI's bodies collide
// with) that collides with props (1), the landscape (2), buildings (4), the
// trigger volumes only the player sets off (8) and group 0x10: whatever
// stops a soldier stops the player.
constexpr uint32_t kPlayerLayer = 0x1F0010;
constexpr float kTurnInertia = 1000.0f;
constexpr int kMainKinds = 6;  // the player's main weapons: 0 .. 5

// One tuning parameter: its key, its default and where it goes.
struct Tuning {
    const char* key;
    float fallback;
    float PlayerObject::*member;
    int index;  // element of an array member, -1 for a plain one
};

// The player's health factor of the current difficulty; a difficulty
// outside the table plays as the normal one.
float HealthFactor() {
    const Game* game = g_game;
    if (game == nullptr || game->m_difficulty >= uint32_t(GAME_DIFFICULTY_COUNT)) return 1.0f;
    const float factor = game->m_difficultyRow[0];
    return factor > 0.0f && std::isfinite(factor) ? factor : 1.0f;
}

bool IsMainKind(int32_t kind) {
    return kind >= 0 && kind < kMainKinds;
}

}  // namespace

PlayerObject::PlayerObject() {
    SetMovable();
    for (auto& row : m_recordAnims)
        for (auto& cell : row)
            for (int32_t& index : cell) index = -2;
}

PlayerObject::~PlayerObject() {
    Drop(m_surfaceObj);
    Drop(m_jetpack);
    Drop(m_pTurboBoost);
    Drop(m_molmer);
    Drop(m_q);
    Drop(m_pTopsy);
    Drop(m_pPunchingGlove);
}

// --- Set-up ------------------------------------------------------------------------------------

void PlayerObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (m_body != nullptr) {
        for (hkSpeedTrapShape* trap : m_sphereTraps)
            if (trap != nullptr) trap->m_body = m_body;
    }
    SetRestitution(kRestitution);
    if (m_body != nullptr) SetCollisionLayer(kPlayerLayer, nullptr);
    m_maxHealth *= HealthFactor();
    m_curHealth = m_maxHealth;
    // 3: the reference pose on every channel.
    const int32_t reference = FindAnimation("", "Trotter_ref");
    if (reference >= 0) SetAnimation(reference, this, nullptr, 0x81, nullptr, 0.0f, nullptr, 0.0f);

    // 4: the tuning parameters, in table order.
    const LevelProps props(this, propertyTable, instanceValues);
    static const Tuning kTable[] = {
        {"friction_min", 0.3f, &PlayerObject::m_frictionMin, -1},
        {"friction_max", 2.0f, &PlayerObject::m_frictionMax, -1},
        {"friction_exponent", 4.0f, &PlayerObject::m_frictionExponent, -1},
        {"fwd_max_speed", 10.0f, &PlayerObject::m_fwdMaxSpeed, -1},
        {"side_max_speed", 10.0f, &PlayerObject::m_sideMaxSpeed, -1},
        {"fwd_max_speed_min", 4.0f, &PlayerObject::m_YSpeedMin, -1},
        {"side_max_speed_min", 4.0f, &PlayerObject::m_XSpeedMin, -1},
        {"landing_turbo_power_min", 0.0f, &PlayerObject::m_landingTurboPowerMin, -1},
        {"landing_turbo_power_max", 0.0f, &PlayerObject::m_landingTurboPowerMax, -1},
        {"landing_jump_power_min", 0.0f, &PlayerObject::m_landingJumpPowerMin, -1},
        {"landing_jump_power_max", 0.0f, &PlayerObject::m_landingJumpPowerMax, -1},
        {"landing_power_min", 0.0f, &PlayerObject::m_landingPowerMin, -1},
        {"landing_power_max", 0.0f, &PlayerObject::m_landingPowerMax, -1},
        {"movement_power_min", 10.0f, &PlayerObject::m_MovementPowerMin, -1},
        {"movement_power_max", 10.0f, &PlayerObject::m_MovementPowerMax, -1},
    };
    for (const Tuning& t : kTable) props.Float(t.key, t.fallback, &(this->*t.member));
    props.Float("targeting_exponent", 2.0f, &m_targetingCoefficients[0]);
    props.Float("targeting_bias", 0.0f, &m_targetingCoefficients[1]);
    props.Float("zoom_targeting_exponent", 5.0f, &m_zoomTargetingCoefficients[0]);
    props.Float("zoom_targeting_bias", 0.0f, &m_zoomTargetingCoefficients[1]);
    props.Float("control_exponent", 2.0f, &m_normalMovementCoefficients[0]);
    props.Float("control_bias", 0.0f, &m_normalMovementCoefficients[1]);
    props.Float("zoom_control_exponent", 5.0f, &m_zoomMovementCoefficients[0]);
    props.Float("zoom_control_control_bias", 0.0f, &m_zoomMovementCoefficients[1]);
    props.Float("targeting_control_drag", 0.5f, &m_targetingControlDrag);
    props.Float("zoom_targeting_control_drag", 0.25f, &m_zoomTargetingControlDrag);
    props.Float("turn_power_min", 40.0f, &m_turnPowerMin);
    props.Float("turn_power_max", 40.0f, &m_turnPowerMax);
    props.Float("turn_max_speed", 0.1f, &m_turnMaxSpeed);
    props.Float("pitch_max_speed", 1.0f, &m_pitchMaxSpeed);
    props.Float("roll_factor", 0.005f, &m_rollFactor);
    // The zoomed speeds by weapon kind.
    static const struct {
        const char* name;
        int kind;
    } kZoomed[] = {{"machinegun", WEAPON_MACHINEGUN}, {"sniper", WEAPON_SNIPERGUN},
                   {"rifle", WEAPON_RIFLE},           {"sharkgun", WEAPON_SHARKGUN},
                   {"gurner", WEAPON_GURNER},         {"vindaloo", WEAPON_VINDALOO}};
    for (const auto& z : kZoomed) {
        char key[48];
        std::snprintf(key, sizeof(key), "%s_turn_max_speed", z.name);
        props.Float(key, 0.025f, &m_zoomTurnMaxSpeeds[z.kind]);
        std::snprintf(key, sizeof(key), "%s_pitch_max_speed", z.name);
        props.Float(key, 0.1f, &m_zoomPitchMaxSpeeds[z.kind]);
    }
    props.Float("turbo_fwd_max_speed", 2.0f, &m_turboFwdMaxSpeed);
    props.Float("turbo_side_max_speed", 2.0f, &m_turboSideMaxSpeed);
    props.Float("turbo_force", 175.0f, &m_turboForce);
    props.Float("turbo_boost_force", 300.0f, &m_turboBoostForce);
    props.Float("turbo_time", 3.0f, &m_turboTime);
    props.Float("turbo_anti_gravity", 0.25f, &m_turboAntiGravity);
    m_turboAntiGravity *= 0.5f;
    props.Float("turbo_glide_zvel", 10.0f, &m_turboGlideZVel);
    props.Float("turbo_glide_xyvel", 30.0f, &m_turboGlideXYVel);
    props.Float("turbo_glide_power_min", 10.0f, &m_turboGlidePowerMin);
    props.Float("turbo_glide_power_max", 10.0f, &m_turboGlidePowerMax);
    props.Float("turbo_glide_fwd_max_speed", 50.0f, &m_turboGlideFwdMaxSpeed);
    props.Float("turbo_glide_bkd_max_speed", 40.0f, &m_turboGlideBkdMaxSpeed);
    props.Float("turbo_glide_side_max_speed", 4.0f, &m_turboGlideSideMaxSpeed);
    props.Float("turbo_movement_power", 10.0f, &m_turboMovementPowerMin);
    m_turboMovementPowerMax = m_turboMovementPowerMin;
    props.Float("turbo_glide_anti_gravity", m_turboAntiGravity * 0.25f, &m_turboGlideAntiGravity);
    m_turboGlideAntiGravity *= 0.5f;
    props.Float("jump_fwd_max_speed", 2.0f, &m_jumpFwdMaxSpeed);
    props.Float("jump_side_max_speed", 2.0f, &m_jumpSideMaxSpeed);
    props.Float("jump_movement_power", 10.0f, &m_jumpMovementPowerMin);
    m_jumpMovementPowerMax = m_jumpMovementPowerMin;
    props.Float("fall_speed", -50.0f, &m_fallingSpeed);
    props.Float("fall_speed_turbo", -50.0f, &m_fallingSpeedTurbo);
    props.Float("fall_speed_turbo_glided", -50.0f, &m_fallingSpeedTurboGlided);
    props.Float("fall_speed_jump", -50.0f, &m_fallingSpeedJump);
    props.Float("fall_land_hard_time", 0.1f, &m_fallingLandHardTime);
    props.Float("land_speed", 40.0f, &m_landingSpeed);
    props.Float("land_speed_jump", 40.0f, &m_landingSpeedJump);
    props.Float("land_speed_turbo", 35.0f, &m_landingSpeedTurbo);
    props.Float("jump_impulse", 10.0f, &m_jumpImpulse);
    props.Float("jump_anti_gravity", 0.25f, &m_jumpAntiGravity);
    m_jumpAntiGravity *= 0.5f;
    props.Float("anim_walk_run_switch", 0.4f, &m_walkRunSwitchOver);
    props.Float("normal_twist_limit", 45.0f, &m_normalTwistLimit);
    m_normalTwistLimit *= kDegreesToRadians;
    props.Float("running_twist_limit", 45.0f, &m_runningTwistLimit);
    m_runningTwistLimit *= kDegreesToRadians;
    const char* const kLimitSuffix[2] = {"", "_turbo"};
    for (int i = 0; i < 2; ++i) {
        char key[48];
        std::snprintf(key, sizeof(key), "landing_damage_min_hurt%s", kLimitSuffix[i]);
        props.Float(key, 70.0f, &m_landingDamageMinHurt[i]);
        std::snprintf(key, sizeof(key), "landing_damage_max_hurt%s", kLimitSuffix[i]);
        props.Float(key, 200.0f, &m_landingDamageMaxHurt[i]);
        std::snprintf(key, sizeof(key), "landing_damage_min_speed%s", kLimitSuffix[i]);
        props.Float(key, 40.0f, &m_landingDamageMinSpeed[i]);
        std::snprintf(key, sizeof(key), "landing_damage_max_speed%s", kLimitSuffix[i]);
        props.Float(key, 100.0f, &m_landingDamageMaxSpeed[i]);
    }
    props.Float("death_falling_time", 3.0f, &m_deathFallingTime[0]);
    props.Float("death_falling_distance", 200.0f, &m_deathFallingDistance[0]);
    props.Float("turbo_death_falling_time", 3.0f, &m_deathFallingTime[1]);
    props.Float("turbo_death_falling_distance", 200.0f, &m_deathFallingDistance[1]);
    // The string reader keeps at most 31 characters and a terminator.
    props.String("topsy_camera_bone", "Camera03", m_topsyCameraBone);
    ReadSpeedRecords(this, propertyTable, instanceValues);

    Drop(m_pTopsy);
    Drop(m_pPunchingGlove);
    m_animFlags = 0;
    m_turboSoundHandle = 0;
    m_hurtLastTime = 0.0f;
    m_fatigueTimer = 0.0f;
    // 6: the lists AI sensing, targeting and area damage scan.
    for (int list : {OBJLIST_SQUAD, OBJLIST_TARGETS_12, OBJLIST_TARGETS_9, OBJLIST_TARGETS_10})
        if (KIV_List* l = List(list)) AddToList(l);
    LockRotationToZ(kTurnInertia);
    DropToGround(1000.0f, 10000.0f);
    SetJetpack(false);
    m_jumpForceIndex = m_gravityForceIndex = -1;
    m_roll = 0.0f;
    m_isZoomMode = 0;
    Drop(m_molmer);
    Drop(m_q);
    ResetCamera();
    // 9: the movement state.
    m_maxLinearSpeed = m_targetLinearSpeed = 0.0f;
    for (float* v :
         {m_targetLocalLinearVelocityNext, m_targetLocalLinearVelocity, m_targetLocalLinearVelocityAbs,
          m_targetWorldLinearVelocity, m_actualLinearVelocityNonZeroAccum, m_oldLinearVelocity,
          m_lastLinearVelocity, m_linearDisplacement, m_hitDir})
        v[0] = v[1] = v[2] = 0.0f;
    GetLocation(m_actualLocation);
    std::memcpy(m_lastContactLocation, m_actualLocation, sizeof(m_actualLocation));
    std::memcpy(m_lastPlatformLocation, m_actualLocation, sizeof(m_actualLocation));
    std::memcpy(m_vLocation, m_actualLocation, sizeof(m_actualLocation));
    std::memcpy(m_vLastLocation, m_actualLocation, sizeof(m_actualLocation));
    GetForward(m_targetLocalLinearVelocityNonZero);
    for (int i = 0; i < 3; ++i)
        m_targetLocalLinearVelocityNonZeroAbs[i] = std::fabs(m_targetLocalLinearVelocityNonZero[i]);
    GetLinearVelocity(m_actualLinearVelocity);
    std::memcpy(m_actualLinearVelocityNonZero, m_actualLinearVelocity, sizeof(m_actualLinearVelocity));
    GetAngularVelocity(m_actualAngularVelocity);
    std::memcpy(m_actualAngularVelocityNonZero, m_actualAngularVelocity, sizeof(m_actualAngularVelocity));
    m_actualLinearSpeed = m_actualLinearSpeedHorizontal = m_actualAngularSpeed = 0.0f;
    m_primaryAnim = PLAYER_ANIM_ROWS;
    m_secondaryAnim = PLAYER_ANIM_COLUMNS;
    m_resetAnim = 0;
    m_deadTimer = 5.0f;
    m_hitScale = 1.0f;
    m_hitBody = -1;
    m_surfaceNormal[0] = m_surfaceNormal[1] = 0.0f;
    m_surfaceNormal[2] = 1.0f;
    Drop(m_surfaceObj);
    m_platTimer = m_fallingTimer = m_movingTimer = m_turningTimer = m_reloadTimer = 0.0f;
    m_stationaryTimer = m_idleVOTimer = m_fastestFallingSpeed = m_landSpeed = 0.0f;
    m_stationaryAnim = 0;
    for (int leg = 0; leg < 2; ++leg) {
        for (float* n : {m_legSurfaceNormal[leg], m_legSurfaceNormalDisplay[leg]}) {
            n[0] = n[1] = 0.0f;
            n[2] = 1.0f;
        }
        m_legSurfaceDisplacement[leg] = m_legSurfaceDisplacementDisplay[leg] = 0.0f;
    }
    for (TwistData& twist : m_twistData) {
        twist = TwistData{};
        twist.primaryAnim = PLAYER_ANIM_ROWS;
        twist.secondaryAnim = PLAYER_ANIM_COLUMNS;
        for (int32_t& type : twist.types) type = -1;
    }
    m_twistOrigin = m_twistBottom = m_twistTop = m_turnDir = 0.0f;
    m_landingTime = 0.25f;
    m_landingTimer = m_duckOffset = 0.0f;
    ReleaseEffect(&m_slideFX);
    m_ragdollStarted = false;
    m_fireLockedAfterBOF = false;
    InstallBoneCallbacks();
    m_slidingTime = 1.0f;
    m_slidingTimer = 0.0f;
    m_hurtAmount = 0.0f;
}

void PlayerObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    // 1: a character body (it never sleeps while the player steers it).
    Object::SetupRigidBody(desc);
    desc->motionType = 4;
    desc->neverSleep = 1;
    if (desc->shape == nullptr) return;
    if (m_speedTrapShape != nullptr) m_speedTrapShape->m_probeFromPlace = 1;
    // 2-3: two padded spheres over the body, each in a speed trap.
    const float r = m_collisionRadius * m_scale[0];
    if (!(r > 0.0f)) return;
    float centre[3] = {0.0f, 0.0f, 0.0f}, R = 0.0f;
    GetBoundingSphere(centre, &R, false);
    const float heights[2] = {(centre[2] + r + R) * 0.5f, centre[2] + R};
    const PK_Shape* members[3] = {desc->shape, nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        auto* sphere = new PaddedSphereShape(r);
        sphere->SetUserCode(SHAPE_CODE_BODY);
        auto* trap = CreateSpeedTrapShape(sphere, &m_sphereTraps[i]);
        sphere->RemoveReference();
        trap->m_radius = r + kTrapPadding;
        trap->m_speedThreshold = kTrapThreshold;
        trap->m_bounce = 1;
        trap->m_bounceFactor = 1.0f;
        trap->m_probeFromPlace = 1;
        PK_Transform place;
        const float at[3] = {centre[0], centre[1], heights[i]};
        PK_SetTransform(place, nullptr, at);
        auto* placed = new PK_TransformShape(trap, place);
        trap->RemoveReference();
        placed->SetUserCode(SHAPE_CODE_BODY);
        members[i + 1] = placed;
    }
    auto* list = new PK_ListShape(members, 3);
    list->SetUserCode(SHAPE_CODE_BODY);
    for (const PK_Shape* member : members) member->RemoveReference();
    desc->shape = list;
}

void PlayerObject::OnMissionStart() {
    Object::OnMissionStart();
    Game* game = g_game;
    if (game == nullptr) return;
    const MissionInfo& mission = game->m_missionInfo;
    SetJetpack(mission.playerHasJetpack != 0);
    m_weaponBag.SetOwner("ref_rhand", this, nullptr, 0);
    // 3: the mission's loadout.
    for (int32_t kind = 0; kind < WEAPON_LOADOUT_KINDS; ++kind)
        if (mission.playerRemoveWeapon[kind] != 0) m_weaponBag.RemoveWeapon(kind);
    for (int32_t kind = 0; kind < WEAPON_LOADOUT_KINDS; ++kind)
        if (mission.playerAddWeapon[kind] != 0) m_weaponBag.AddWeapon(kind);
    for (int32_t kind = 0; kind < WEAPON_LOADOUT_KINDS; ++kind)
        if (mission.playerSetAmmo[kind] != -1) m_weaponBag.SetAmmo(mission.playerSetAmmo[kind], kind);
    m_weaponBag.EquipWeapon(0);
    m_weaponBag.SelectSpecialSlot(0);
    m_weaponBag.SetThrowBoneName("L_hand");
    // 5: the teammates that are there and available join the player.
    ObjectSystem* system = Object::System();
    if (system == nullptr) return;
    TeamateObject** links[2] = {&m_molmer, &m_q};
    const char* const names[2] = {"molmer", "q111"};
    for (int i = 0; i < 2; ++i) {
        auto* mate = dynamic_cast<TeamateObject*>(system->FindObjectByTemplateName(names[i]));
        if (mate == nullptr || !mate->IsAvailable()) {
            Drop(*links[i]);
            continue;
        }
        Hold(*links[i], mate);
        mate->JoinPlayer(this);
    }
}

void PlayerObject::Remove() {
    m_jumpForceIndex = CancelForce(m_jumpForceIndex);
    m_gravityForceIndex = CancelForce(m_gravityForceIndex);
    if (m_pPunchingGlove != nullptr) m_pPunchingGlove->Unlock();
    Drop(m_pPunchingGlove);
    ReleaseEffect(&m_slideFX);
    Drop(m_surfaceObj);
    if (KIV_Audio* audio = GameAudio(); audio != nullptr && m_turboSoundHandle != 0)
        audio->StopSound(&m_turboSoundHandle, true);
    m_turboSoundHandle = 0;
    SetJetpack(false);
    Drop(m_molmer);
    Drop(m_q);
    Drop(m_pTopsy);
    m_weaponBag.Reset();
    Object::Remove();
}

bool PlayerObject::OnContact(Object* other, const float* position, const float* normal,
                             float projectedVelocity, const void* material) {
    if (other != nullptr && strcasecmp(other->GetTemplateName(), "fxo_rocket_turret") == 0)
        m_animFlags |= PLAYER_ROCKET_TURRET;
    if ((m_animFlags & PLAYER_GLOVE_BITS) != 0) UpdateGloveContact(other);
    return Object::OnContact(other, position, normal, projectedVelocity, material);
}

bool PlayerObject::IsSpeedTrap(float* factor) {
    if (factor != nullptr) *factor = 1.0f;
    return true;
}

void PlayerObject::GetAntiGravity(float* out) {
    if (out != nullptr) *out = 0.5f;
}

// --- Root transforms: the body turned by the twist origin -------------------------------------

namespace {

void TurnedBy(const KIV_Matrix& body, float angle, KIV_Matrix* out) {
    if (angle == 0.0f) {
        *out = body;
        return;
    }
    KIV_Matrix turn;
    KIV_Matrix::SetRotationZ(turn, angle);
    KIV_Matrix::Multiply(body, *out, turn);
}

}  // namespace

void PlayerObject::GetRootTransform(KIV_Matrix* out) {
    if (out == nullptr) return;
    KIV_Matrix body;
    Object::GetRootTransform(&body);
    TurnedBy(body, m_twistOrigin, out);
    Ducked(out);
}

const KIV_Matrix* PlayerObject::GetRootTransformRef() {
    TurnedBy(*Object::GetRootTransformRef(), m_twistOrigin, &m_twistOriginTransform);
    Ducked(&m_twistOriginTransform);
    return &m_twistOriginTransform;
}

void PlayerObject::GetRootScaledTransform(KIV_Matrix* out) {
    if (out == nullptr) return;
    KIV_Matrix body;
    Object::GetRootScaledTransform(&body);
    TurnedBy(body, m_twistOrigin, out);
    Ducked(out);
}

const KIV_Matrix* PlayerObject::GetRootScaledTransformRef() {
    TurnedBy(*Object::GetRootScaledTransformRef(), m_twistOrigin, &m_twistOriginTransformScaled);
    Ducked(&m_twistOriginTransformScaled);
    return &m_twistOriginTransformScaled;
}

// --- Health and pickups ------------------------------------------------------------------------

bool PlayerObject::AddHealth(float amount) {
    if (!(m_curHealth < m_maxHealth)) return false;
    m_curHealth = std::min(m_curHealth + amount, m_maxHealth);
    return true;
}

const char* PlayerObject::ChooseDropPickup() {
    const Game* game = g_game;
    if (game == nullptr || IsDead()) return nullptr;
    const AIGlobals& ai = game->m_aiGlobals;
    const int32_t current = m_weaponBag.GetCurrentWeaponKind();
    const float fraction = m_maxHealth > 0.0f ? m_curHealth / m_maxHealth : 0.0f;
    const float health =
        fraction < ai.pickupLowHealthThreshold ? ai.pickupHealthPct_Low : ai.pickupHealthPct_Normal;
    // 3: the first main weapon other than the current one and the rifle.
    int32_t other = -1;
    float otherWeight = 0.0f;
    if (ai.pickupNonCurWeaponPct != 0.0f) {
        for (int32_t slot = 0; slot < m_weaponBag.m_weapon.maxWeapons; ++slot) {
            const int32_t kind = m_weaponBag.GetWeaponSlots()[slot];
            if (IsWeaponKind(kind) && kind != current && kind != WEAPON_RIFLE) {
                other = kind;
                otherWeight = ai.pickupNonCurWeaponPct;
                break;
            }
        }
    }
    const float total = ai.pickupStickyBombPct + ai.pickupCurWeaponPct + otherWeight + health;
    const float r = float(KIV_RandValue()) * total / 32768.0f;
    if (r < health) return "pickup_health_1";
    if (r < health + ai.pickupCurWeaponPct && current != WEAPON_RIFLE && IsWeaponKind(current))
        return game->m_globalWeapons[current].pickup;
    if (other != -1 && r < health + ai.pickupCurWeaponPct + otherWeight)
        return game->m_globalWeapons[other].pickup;
    return game->m_globalWeapons[WEAPON_STICKYBOMB].pickup;
}

const char* PlayerObject::GetEmptyWeaponPickup() {
    const Game* game = g_game;
    const int32_t kind = m_weaponBag.GetCurrentWeaponKind();
    if (game == nullptr || !IsMainKind(kind) || m_weaponBag.GetAmmo(kind) != 0) return nullptr;
    const char* pickup = game->m_globalWeapons[kind].pickup;
    return pickup[0] != 0 ? pickup : nullptr;
}

bool PlayerObject::NeedsPickupAmmo(const char* pickup) {
    const Game* game = g_game;
    if (game == nullptr || pickup == nullptr || pickup[0] == 0) return false;
    for (const WeaponBookkeeping* list : {&m_weaponBag.m_weapon, &m_weaponBag.m_special}) {
        for (int32_t slot = 0; slot < list->maxWeapons; ++slot) {
            const int32_t kind = list->descriptors[slot];
            if (!IsWeaponKind(kind) || strcasecmp(game->m_globalWeapons[kind].pickup, pickup) != 0) continue;
            if (m_weaponBag.GetAmmo(kind) == 0) return true;
        }
    }
    return false;
}

// --- Zoom and the camera -----------------------------------------------------------------------

void PlayerObject::ToggleZoom() {
    if (m_isZoomMode != 0)
        ZoomOut(false);
    else
        ZoomIn();
}

bool PlayerObject::ZoomIn() {
    const Game* game = g_game;
    const int32_t kind = m_weaponBag.GetCurrentWeaponKind();
    if (m_isZoomMode != 0 || game == nullptr || !IsWeaponKind(kind)) return false;
    const char* bone = game->m_globalWeapons[kind].camera;
    if (bone[0] == 0) return false;
    m_isZoomMode = 1;
    if (CameraSystem* camera = Camera()) {
        camera->ZoomIn(bone);
        camera->SetPitchSpeed(GetPitchMaxSpeed());
        camera->SetPitchControlCoefficients(m_zoomTargetingCoefficients[0], m_zoomTargetingCoefficients[1]);
    }
    return true;
}

bool PlayerObject::ZoomOut(bool cancel) {
    if (m_isZoomMode == 0) return false;
    m_isZoomMode = 0;
    if (CameraSystem* camera = Camera()) {
        if (cancel)
            camera->CancelZoom();
        else
            camera->ZoomOut();
        camera->SetPitchSpeed(GetPitchMaxSpeed());
        camera->SetPitchControlCoefficients(m_targetingCoefficients[0], m_targetingCoefficients[1]);
    }
    return true;
}

namespace {

// While the crosshair holds a target the view turns slower.
bool CrosshairHoldsTarget() {
    const Game* game = g_game;
    return game != nullptr && game->m_targeting != nullptr &&
           game->m_targeting->GetCrosshairTarget()->object != nullptr;
}

}  // namespace

float PlayerObject::GetTurnMaxSpeed() {
    const int32_t kind = m_weaponBag.GetCurrentWeaponKind();
    // An empty slot or a kind that is not one of the player's guns turns at the normal speed.
    const bool zoomed = m_isZoomMode != 0 && IsMainKind(kind);
    const float speed = zoomed ? m_zoomTurnMaxSpeeds[kind] : m_turnMaxSpeed;
    if (!CrosshairHoldsTarget()) return speed;
    return speed * (m_isZoomMode != 0 ? m_zoomTargetingControlDrag : m_targetingControlDrag);
}

float PlayerObject::GetPitchMaxSpeed() {
    const int32_t kind = m_weaponBag.GetCurrentWeaponKind();
    const bool zoomed = m_isZoomMode != 0 && IsMainKind(kind);
    const float speed = zoomed ? m_zoomPitchMaxSpeeds[kind] : m_pitchMaxSpeed;
    if (!CrosshairHoldsTarget()) return speed;
    return speed * (m_isZoomMode != 0 ? m_zoomTargetingControlDrag : m_targetingControlDrag);
}

void PlayerObject::ResetCamera() {
    CameraSystem* camera = Camera();
    if (IsDead() || camera == nullptr) return;
    camera->SetTarget("Camera_start", this, "Camera_end");
    camera->SetPitchSpeed(GetPitchMaxSpeed());
    const float* c = m_isZoomMode != 0 ? m_zoomTargetingCoefficients : m_targetingCoefficients;
    camera->SetPitchControlCoefficients(c[0], c[1]);
}

// --- Animation look-ups ------------------------------------------------------------------------

int32_t PlayerObject::FindAnimation(const char* suffix, const char* base) {
    char name[96];
    std::snprintf(name, sizeof(name), "%s%s", base != nullptr ? base : "", suffix != nullptr ? suffix : "");
    const ObjectDef* def = m_template != nullptr ? m_template->m_objdef.Get() : nullptr;
    const int32_t index = def != nullptr ? KIV_HashTable::FindIndex(name, ObjDefVariantTable(def)) : -1;
    if (index < 0) {
        KIV_DebugPrint("Missing player animation : %s\n", name);
        // The report shows nothing: the channel names the gap, so that a run
        // sees a row that plays nothing.
        if (DebugChannel_IsActive()) {
            char note[128];
            std::snprintf(note, sizeof(note), "player missing animation %s", name);
            DebugChannel_Note(note);
        }
        return -1;
    }
    return index;
}

float PlayerObject::GetAnimProgress(int32_t channel) {
    AnimInfo* info = GetAnimInfo(channel);
    if (info == nullptr || GetAnimData(info->curAnimType) == nullptr) return 0.0f;
    const float length = GetAnimLength(info->curAnimType);
    return length > 0.0f ? info->curFrame / length : 0.0f;
}

bool PlayerObject::IsConsistent() const {
    const bool rows = m_primaryAnim >= 0 && m_primaryAnim <= PLAYER_ANIM_ROWS;
    const bool columns = m_secondaryAnim >= 0 && m_secondaryAnim <= PLAYER_ANIM_COLUMNS;
    bool twists = true;
    for (const TwistData& t : m_twistData)
        twists = twists && t.primaryAnim >= 0 && t.primaryAnim <= PLAYER_ANIM_ROWS && t.secondaryAnim >= 0 &&
                 t.secondaryAnim <= PLAYER_ANIM_COLUMNS;
    return rows && columns && twists && m_weaponBag.IsConsistent();
}
