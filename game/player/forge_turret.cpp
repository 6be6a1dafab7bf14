/*
 * Runs a cannon that the player can man, with a mortar as a second way of firing. Init reads the
 * properties and sets up the two pivots; Update lets the base turret go first and, while this
 * turret is the current one, aims, fires and plays animations. CanFire and Fire branch on the
 * mortar flag: the cannon goes to the base class, while the mortar has its own recycle clock,
 * which Fire stamps and CanFire reads.
 */
#include "game/player/forge_turret.h"

#include "game/level/level_manager.h"
#include "game/levelobjects/level_object_props.h"
#include "game/player/player_internal.h"
#include "game/player/projectile.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// pThis is saved as a pointer entry, unlike the plain flag, since an address from one run means
// nothing in the next.
const SaveTableEntry ForgeContext::CLASS(ForgeContext)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ForgeContext), 1, nullptr, "ForgeContext"},
    SAVE_MEMBER(ForgeContext, pThis, SAVE_POINTER, nullptr),
    SAVE_MEMBER(ForgeContext, isPitch, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// Ranges, names and the recycle time have no entry here; they come from the properties in Init.
const SaveTableEntry ForgeTurret::CLASS(ForgeTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ForgeTurret), 1, PlayerTurret::CLASS(PlayerTurret), "ForgeTurret"},
    SAVE_MEMBER(ForgeTurret, m_pitchModeSwitchThreshold, SAVE_DATA, nullptr),
    SAVE_MEMBER(ForgeTurret, m_mortarLastFireTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(ForgeTurret, m_contextPitch, SAVE_STRUCT, ForgeContext::CLASS(ForgeContext)),
    SAVE_MEMBER(ForgeTurret, m_contextYaw, SAVE_STRUCT, ForgeContext::CLASS(ForgeContext)),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// A missing channel or a negative animation type counts as ended, so the caller falls back to the
// default animation.
bool AnimationEnded(Object* object) {
    AnimInfo* channel = object->GetAnimInfo(0);
    return channel == nullptr || channel->curAnimType < 0 || (channel->animFlags & ANIM_ENDED) != 0;
}

}  // namespace

void ForgeTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    PlayerTurret::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.String("ai_muzzle_fx_name", "", m_aiMuzzleFXName);
    props.String("pivot_pitch_bone_name", "", m_pivotPitchBoneName);
    props.String("pivot_yaw_bone_name", "", m_pivotYawBoneName);
    ReadRange(props, "pitch_range_min", "pitch_range_max", m_pitchRange);
    ReadRange(props, "yaw_range_min", "yaw_range_max", m_yawRange);
    props.Float("mode_switch_threshold", -5.0f, &m_pitchModeSwitchThreshold);
    // The property is in degrees: the default -5 becomes about -0.087 radians.
    m_pitchModeSwitchThreshold *= kDegreesToRadians;
    props.Float("mortar_recycle_time", 1.0f, &m_mortarRecycleTime);
    props.String("mortar_projectile_name", "", m_mortarProjectileName);
    props.String("mortar_emitter_bone_name", "", m_mortarEmitterBoneName);
    props.String("mortar_muzzle_bone_name", "", m_mortarMuzzleBoneName);
    props.String("mortar_muzzle_fx_name", "", m_mortarMuzzleFXName);
    m_mortarLastFireTime = 0.0f;
    m_contextPitch = {this, true};
    m_contextYaw = {this, false};
    InstallPivot(m_pivotPitchBoneName, TURRET_PIVOT_PITCH);
    InstallPivot(m_pivotYawBoneName, TURRET_PIVOT_YAW);
}

void ForgeTurret::Update() {
    PlayerTurret::Update();
    const CameraSystem* camera = Camera();
    if (!IsCurrentTurret() || (camera != nullptr && camera->GetMode() == kFreeCameraMode)) return;
    UpdateAim(g_kivClock.dt, false, m_yawRange, m_pitchRange);
    // The tests stop at the first no, so Fire is reached only with the trigger held and the cannon
    // ready, and the animation plays only for a shot that Fire confirms.
    if (Held(CONTROL_FIRE) && CanFire(false) && Fire(false, nullptr)) PlayOnce("forge_cannon_fire");
    if (AnimationEnded(this)) PlayDefault();
}

bool ForgeTurret::CanFire(bool mortar) {
    if (!mortar) return PlayerTurret::CanFire(false);
    MarkShot();
    // Zero stands for no mortar shot yet, so the first one need not wait. After that the gap must
    // exceed the recycle time: with 1.0, a shot at 12.0 allows the next after 13.0, not at it.
    return m_mortarLastFireTime == 0.0f || Now() - m_mortarLastFireTime > m_mortarRecycleTime;
}

bool ForgeTurret::Fire(bool mortar, const float* target) {
    if (!mortar) return PlayerTurret::Fire(false, target);
    PlayerObject* player = ThePlayer();
    Projectile* made = LaunchProjectileFromBone(m_mortarEmitterBoneName, m_mortarProjectileName, this, player, false);
    StartMuzzleFx(true);
    // The clock restarts even when no projectile was made; the return value alone reports that.
    m_mortarLastFireTime = Now();
    if (m_controller != nullptr && m_controller == player && g_game != nullptr) ++g_game->m_statShotsFired;
    return made != nullptr;
}

bool ForgeTurret::StartMuzzleFx(bool mortar) {
    const bool byPlayer = m_controller != nullptr && m_controller == ThePlayer();
    const char* effect = byPlayer ? m_mortarMuzzleFXName : m_aiMuzzleFXName;
    if (mortar) {
        if (m_mortarMuzzleFXName[0] == 0 || m_mortarMuzzleBoneName[0] == 0) return false;
        return StartEffectOnBone(effect, m_mortarMuzzleBoneName);
    }
    return StartEffectOnBone(effect, m_muzzleBoneName);
}

bool ForgeTurret::CanAIEnter(bool) {
    return g_game != nullptr && g_game->m_levelManager != nullptr && g_game->m_levelManager->IsLoading();
}

void ForgeTurret::GetAimLimits(float* yawMin, float* yawMax, float* pitchMin, float* pitchMax) {
    *yawMin = m_yawRange[0];
    *yawMax = m_yawRange[1];
    *pitchMin = m_pitchRange[0];
    *pitchMax = m_pitchRange[1];
}

void ForgeTurret::SetAim(float yaw, float pitch) {
    m_yaw = yaw;
    m_pitch = pitch;
}

bool ForgeTurret::PlayerEnter() {
    // A refused entry leaves without the mount sound.
    if (!PlayerTurret::PlayerEnter()) return false;
    Play2D("wpn_forgecan_mount");
    return true;
}

bool ForgeTurret::PlayerExit() {
    StopAimLoop();
    Play2D("wpn_forgecan_dismount");
    return PlayerTurret::PlayerExit();
}
