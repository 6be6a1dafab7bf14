/*
 * Runs a player turret with twin guns and a mortar that is locked to another object carrying the
 * same tag. Init reads the bone names, aim ranges and mortar settings; the counterpart is looked
 * up later, from Update or PlayerEnter, whichever gets there first. In Update, input passes
 * through CanFire before Fire, and one bool picks guns or mortar, each with its own time of last
 * fire. The reference to the counterpart is dropped in Remove, in the destructor and when Init
 * runs again.
 */
#include "game/player/zeppelin_turret.h"

#include "engine/core/kiv_debug.h"
#include "game/levelobjects/level_object_props.h"
#include "game/player/player_internal.h"
#include "game/player/projectile.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// m_pZep and m_triedZep are recorded together, so the outcome of the search is kept along with the
// object it found.
const SaveTableEntry ZeppelinTurret::CLASS(ZeppelinTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ZeppelinTurret), 1, PlayerTurret::CLASS(PlayerTurret), "ZeppelinTurret"},
    SAVE_MEMBER(ZeppelinTurret, m_mortarLastFireTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(ZeppelinTurret, m_pZep, SAVE_POINTER, nullptr),
    SAVE_MEMBER(ZeppelinTurret, m_triedZep, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

ZeppelinTurret::~ZeppelinTurret() {
    Drop(m_pZep);
}

void ZeppelinTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    PlayerTurret::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.String("pivot_bone_name", "", m_pivotBoneName);
    props.String("zeppelin_lock_bone_name", "", m_zepLockBoneName);
    props.String("emitter_bone_name_2", "", m_emitterBone2Name);
    ReadRange(props, "pitch_range_min", "pitch_range_max", m_pitchRange);
    ReadRange(props, "yaw_range_min", "yaw_range_max", m_yawRange);
    props.Float("mortar_recycle_time", 1.0f, &m_mortarRecycleTime);
    props.String("mortar_projectile_name", "", m_mortarProjectileName);
    props.String("mortar_emitter_bone_name", "", m_mortarEmitterBoneName);
    props.String("mortar_muzzle_bone_name", "", m_mortarMuzzleBoneName);
    props.String("mortar_muzzle_fx_name", "", m_mortarMuzzleFXName);
    m_mortarLastFireTime = 0.0f;
    // Init may meet a turret that has already searched, so the held object is dropped and the flag
    // cleared, which lets FindZeppelin search again.
    Drop(m_pZep);
    m_triedZep = false;
    InstallPivot(m_pivotBoneName, TURRET_PIVOT_BOTH);
}

// The flag is set before the search, so a failed search is not repeated each frame and its message
// prints once per Init.
void ZeppelinTurret::FindZeppelin() {
    if (m_triedZep) return;
    m_triedZep = true;
    Object* zeppelin = FindByTag(List(OBJLIST_ALL), m_tag);
    // The search uses the turret's own tag and may come back with the turret itself. That counts
    // as not found, since locking it to itself would make the lock chain a loop.
    if (zeppelin == nullptr || zeppelin == this) {
        KIV_DebugPrint("Zeppelin turret could not find zeppelin tag counterpart");
        return;
    }
    Hold(m_pZep, zeppelin);
    LockObject(m_zepLockBoneName, zeppelin, this, nullptr, kLockFlag, 0);
}

void ZeppelinTurret::Update() {
    PlayerTurret::Update();
    FindZeppelin();
    const CameraSystem* camera = Camera();
    // Aim and fire need this turret to be the one in use and the camera not to be free. The base
    // update and the search above run either way.
    if (!IsCurrentTurret() || (camera != nullptr && camera->GetMode() == kFreeCameraMode)) return;
    UpdateAim(g_kivClock.dt, true, m_yawRange, m_pitchRange);
    // The guns fire for as long as the control is held, paced by CanFire, while the mortar needs a
    // fresh press for each shot.
    if (Held(CONTROL_FIRE) && CanFire(false)) Fire(false, nullptr);
    if (Pressed(CONTROL_FIRE_SPECIAL) && CanFire(true)) Fire(true, nullptr);
}

// For the mortar, a last fire time of 0 means no shot yet, so the first needs no wait. With a
// recycle time of 1.0 and a shot at 12.0, a query at 13.0 is refused and one at 13.5 passes.
// MarkShot runs on refused queries too.
bool ZeppelinTurret::CanFire(bool mortar) {
    if (!mortar) return PlayerTurret::CanFire(false);
    MarkShot();
    return m_mortarLastFireTime == 0.0f || Now() - m_mortarLastFireTime > m_mortarRecycleTime;
}

// Does not ask CanFire, so the caller must. The target argument is ignored.
bool ZeppelinTurret::Fire(bool mortar, const float*) {
    PlayerObject* player = ThePlayer();
    if (mortar) {
        Projectile* made =
            LaunchProjectileFromBone(m_mortarEmitterBoneName, m_mortarProjectileName, this, player, false);
        StartMuzzleFx(true);
        m_mortarLastFireTime = Now();
        // The shot counts in the statistics only when the player is the one at the controls.
        if (m_controller != nullptr && m_controller == player && g_game != nullptr) ++g_game->m_statShotsFired;
        return made != nullptr;
    }
    // Both barrels fire under one time stamp, so the pair counts as a single shot for the recycle
    // time.
    LaunchProjectileFromBone(m_emitterBoneName, m_projectileName, this, player, m_autoAim);
    LaunchProjectileFromBone(m_emitterBone2Name, m_projectileName, this, player, m_autoAim);
    StartMuzzleFx(false);
    m_lastFireTime = Now();
    return true;
}

bool ZeppelinTurret::StartMuzzleFx(bool mortar) {
    if (mortar) return StartEffectOnBone(m_mortarMuzzleFXName, m_mortarMuzzleBoneName);
    return TurretObject::StartMuzzleFx(false);
}

bool ZeppelinTurret::PlayerEnter() {
    if (!PlayerTurret::PlayerEnter()) return false;
    FindZeppelin();
    PlayOnce("zep_turret_enter");
    // With no end bone given, the camera takes its one-bone view and rides this turret's bone.
    if (CameraSystem* camera = Camera()) camera->SetTarget("Camera01", this, nullptr);
    return true;
}

void ZeppelinTurret::Remove() {
    PlayerTurret::Remove();
    Drop(m_pZep);
}
