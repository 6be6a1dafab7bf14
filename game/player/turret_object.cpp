#include "game/player/turret_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/anim/anm_eval.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/math/kiv_quat.h"
#include "engine/math/kiv_vector.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/level_object_props.h"
#include "game/physics/ray_cast.h"
#include "game/physics/rigid_body_desc.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/projectile.h"
#include "game/player/weapon_effects.h"
#include "game/world/debug_channel.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry TurretObject::CLASS(TurretObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TurretObject), 1, Object::CLASSV(Object), "TurretObject"},
    SAVE_MEMBER(TurretObject, m_projectileName, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_aiProjectileName, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_emitterBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_muzzleFXName, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_aiMuzzleFXName, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_muzzleBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_recycleTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_lastFireTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_deathTriggerSent, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_fireMode, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretObject, m_turretFlags, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry PlayerTurret::CLASS(PlayerTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PlayerTurret), 1, TurretObject::CLASS(TurretObject), "PlayerTurret"},
    SAVE_MEMBER(PlayerTurret, m_autoAim, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_isZoomMode, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_cameraBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_cameraZoomBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_playerBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_playerExitBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_turnMaxSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_pitchMaxSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_zoomTurnMaxSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_zoomPitchMaxSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_aiKickoutFXName, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_aiKickoutFXBone, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_aiKickoutHealthPct, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_aiKickoutStayoutSecs, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_aiKickoutStayoutTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_aiKickoutImpactForce, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_pitch, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_yaw, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_messageRadius, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTurret, m_controller, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry StigTurret::CLASS(StigTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(StigTurret), 1, PlayerTurret::CLASS(PlayerTurret), "StigTurret"},
    SAVE_MEMBER(StigTurret, m_pivotBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(StigTurret, m_pitchRange, SAVE_DATA, nullptr),
    SAVE_MEMBER(StigTurret, m_yawRange, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry ZeppelinTurret::CLASS(ZeppelinTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ZeppelinTurret), 1, PlayerTurret::CLASS(PlayerTurret), "ZeppelinTurret"},
    SAVE_MEMBER(ZeppelinTurret, m_mortarLastFireTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(ZeppelinTurret, m_pZep, SAVE_POINTER, nullptr),
    SAVE_MEMBER(ZeppelinTurret, m_triedZep, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry ForgeContext::CLASS(ForgeContext)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ForgeContext), 1, nullptr, "ForgeContext"},
    SAVE_MEMBER(ForgeContext, pThis, SAVE_POINTER, nullptr),
    SAVE_MEMBER(ForgeContext, isPitch, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry ForgeTurret::CLASS(ForgeTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ForgeTurret), 1, PlayerTurret::CLASS(PlayerTurret), "ForgeTurret"},
    SAVE_MEMBER(ForgeTurret, m_pitchModeSwitchThreshold, SAVE_DATA, nullptr),
    SAVE_MEMBER(ForgeTurret, m_mortarLastFireTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(ForgeTurret, m_contextPitch, SAVE_STRUCT, ForgeContext::CLASS(ForgeContext)),
    SAVE_MEMBER(ForgeTurret, m_contextYaw, SAVE_STRUCT, ForgeContext::CLASS(ForgeContext)),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry AutoTurret::CLASS(AutoTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AutoTurret), 1, TurretObject::CLASS(TurretObject), "AutoTurret"},
    SAVE_MEMBER(AutoTurret, m_vLoc, SAVE_DATA, nullptr),
    SAVE_MEMBER(AutoTurret, m_checkLOSTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(AutoTurret, m_lastLOSTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(AutoTurret, m_haveLOS, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry RocketTowerTurret::CLASS(RocketTowerTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(RocketTowerTurret), 1, AutoTurret::CLASS(AutoTurret), "RocketTowerTurret"},
    SAVE_MEMBER(RocketTowerTurret, m_inRange, SAVE_DATA, nullptr),
    SAVE_MEMBER(RocketTowerTurret, m_curSpinFrame, SAVE_DATA, nullptr),
    SAVE_MEMBER(RocketTowerTurret, m_curSpinVel, SAVE_DATA, nullptr),
    SAVE_MEMBER(RocketTowerTurret, m_pTower, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry RocketBudTurret::CLASS(RocketBudTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(RocketBudTurret), 1, AutoTurret::CLASS(AutoTurret), "RocketBudTurret"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t kTurretBodyLayer = 5;
constexpr int32_t kPathObstacleKind = 2;
// The player's lock to the turret: flag 1, option 12.
constexpr uint32_t kLockFlag = 1;
constexpr uint32_t kLockOption = 12;
// Where the player lands on exit: a ray from 10 above, 20 long.
constexpr float kExitRayUp = 10.0f;
constexpr float kExitRayLength = 20.0f;


// Reads a pair of angle limits in degrees into radians.
void ReadRange(const LevelProps& props, const char* minKey, const char* maxKey, float* range) {
    props.Float(minKey, -45.0f, &range[0]);
    props.Float(maxKey, 45.0f, &range[1]);
    range[0] *= kDegreesToRadians;
    range[1] *= kDegreesToRadians;
}

// A zero limit at either end switches that clamp off.
float ClampAngle(float angle, const float* range) {
    if (range == nullptr || range[0] == 0.0f || range[1] == 0.0f) return angle;
    return std::clamp(angle, range[0], range[1]);
}

// Installs the pivot callback on the bone of the object's skeleton.
void InstallPivot(Object* object, const char* bone, uint32_t word) {
    ANM_Cache* cache = object->GetAnimInstance();
    if (bone == nullptr || bone[0] == 0 || cache == nullptr || cache->callbacks == nullptr) return;
    for (int32_t variant = 0; variant < 8; ++variant) {
        const ANM_Anim* anim = object->GetAnimData(variant);
        if (anim == nullptr) break;
        ANM_Node* node = ANM_FindNode(anim, nullptr, bone);
        if (node == nullptr || node->cacheIndex >= cache->count) continue;
        ANM_CallbackSlot& slot = cache->callbacks[node->cacheIndex];
        slot.callback = &TurretPivotCallback;
        slot.word = word;
        return;
    }
}

enum : uint32_t { PIVOT_BOTH = 0, PIVOT_PITCH = 1, PIVOT_YAW = 2 };

// A matrix's translation and (when asked) its forward, the negated second column.
void PointAndForward(const KIV_Matrix& at, float* point, float* forward) {
    if (point != nullptr) {
        point[0] = at.m[3];
        point[1] = at.m[7];
        point[2] = at.m[11];
    }
    if (forward != nullptr) {
        forward[0] = -at.m[1];
        forward[1] = -at.m[5];
        forward[2] = -at.m[9];
    }
}

bool AnimationEnded(Object* object) {
    AnimInfo* channel = object->GetAnimInfo(0);
    return channel == nullptr || channel->curAnimType < 0 || (channel->animFlags & ANIM_ENDED) != 0;
}

void PlayDefault(Object* object) {
    Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, object, 0, nullptr, nullptr, 0.0f, 0.0f, false);
}

void PlayOnce(Object* object, const char* name) {
    Object::PlayAnimation(ANIM_RESTART, object, -1, name, nullptr, 0.0f, 0.0f, false);
}

void ReportTurretMode(Object* turret) {
    if (!DebugChannel_IsActive() || g_game == nullptr) return;
    char line[96];
    std::snprintf(line, sizeof(line), "turret mode %u %s", unsigned(g_game->m_state.turretMode),
                  turret != nullptr ? turret->GetTemplateName() : "-");
    DebugChannel_Note(line);
}

}  // namespace

void TurretPivotCallback(ANM_Transform* out, const ANM_Transform*, ANM_Node*, ANM_Node*, ANM_Cache* cache,
                         uint32_t word0, uint32_t) {
    auto* turret = cache != nullptr ? dynamic_cast<PlayerTurret*>(static_cast<Object*>(cache->owner)) : nullptr;
    if (turret == nullptr || out == nullptr) return;
    const uint32_t which = cache->callbacks != nullptr ? word0 : PIVOT_BOTH;
    const float pitch = which == PIVOT_YAW ? 0.0f : turret->GetPitch();
    const float yaw = which == PIVOT_PITCH ? 0.0f : turret->GetYaw();
    const float pitchAxis[4] = {1.0f, 0.0f, 0.0f, pitch};
    const float yawAxis[4] = {0.0f, 0.0f, 1.0f, yaw};
    float qPitch[4], qYaw[4], turn[4];
    KIV_QuatFromAxisAngle(pitchAxis, qPitch);
    KIV_QuatFromAxisAngle(yawAxis, qYaw);
    // Pitch, then yaw, then the animated rotation.
    KIV_QuatMultiply(qPitch, qYaw, turn);
    KIV_QuatMultiply(turn, out->rotation, out->rotation);
}

// --- TurretObject ------------------------------------------------------------------------------

TurretObject::TurretObject() = default;

TurretObject::~TurretObject() {
    ReleaseEffect(&m_fxRapidFire);
}

void TurretObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_turretFlags = 0;
    ReleaseEffect(&m_fxRapidFire);
    PlayDefault(this);
    const LevelProps props(this, propertyTable, instanceValues);
    props.String("projectile_name", "", m_projectileName);
    props.String("ai_projectile_name", "", m_aiProjectileName);
    props.String("emitter_bone_name", "", m_emitterBoneName);
    props.String("muzzle_fx_name", "", m_muzzleFXName);
    props.String("muzzle_bone_name", "", m_muzzleBoneName);
    props.Float("recycle_time", 1.0f, &m_recycleTime);
    props.Tag("send_trigger_on_death", 0, &m_deathTriggerSent);
    bool rapid = false;
    props.Bool("rapid_fire", false, &rapid);
    if (rapid) m_turretFlags |= TURRET_RAPID_FIRE;
    m_fireMode = 0;
    for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12})
        if (KIV_List* l = List(list)) AddToList(l);
    MarkPathObstacle(1, kPathObstacleKind);
    m_lastFireTime = 0.0f;
}

void TurretObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = kTurretBodyLayer;
    desc->startKeyframed = 1;
}

void TurretObject::Kill(DamageRecord* record) {
    if (m_deathTriggerSent != 0)
        if (ObjectSystem* system = System()) system->SendTrigger(this, m_deathTriggerSent);
    Object::Kill(record);
}

void TurretObject::Remove() {
    Object::Remove();
    ReleaseEffect(&m_fxRapidFire);
    MarkPathObstacle(0, kPathObstacleKind);
}

void TurretObject::InheritTag(uint32_t tag, uint32_t deathTrigger) {
    m_tag = tag;
    m_deathTriggerSent = deathTrigger;
}

void TurretObject::SetPlayerNear(bool near) {
    if (near)
        m_turretFlags |= TURRET_PLAYER_NEAR;
    else
        m_turretFlags &= ~TURRET_PLAYER_NEAR;
}

void TurretObject::StepRapidFireFx() {
    if ((m_turretFlags & TURRET_FIRED) != 0) {
        m_turretFlags &= ~TURRET_FIRED;
    } else if ((m_turretFlags & TURRET_QUIET) == 0) {
        m_turretFlags |= TURRET_QUIET;
    } else {
        ReleaseEffect(&m_fxRapidFire);
    }
}

bool TurretObject::Recycled() const {
    return m_lastFireTime == 0.0f || Now() - m_lastFireTime > m_recycleTime;
}

bool TurretObject::CanFire(bool) {
    MarkShot();
    return Recycled();
}

bool TurretObject::Fire(bool, const float*) {
    return false;
}

bool TurretObject::GetAutoAim(bool) {
    return false;
}

bool TurretObject::StartEffectOnBone(const char* effect, const char* bone) {
    if (effect == nullptr || bone == nullptr || effect[0] == 0 || bone[0] == 0) return false;
    if ((m_turretFlags & TURRET_RAPID_FIRE) == 0) {
        StartFollowingEffect(effect, this, bone);
        return true;
    }
    MarkShot();
    if (!IsEffectRunning(m_fxRapidFire)) m_fxRapidFire = StartStayingEffect(effect, this, bone);
    return true;
}

bool TurretObject::StartMuzzleFx(bool) {
    return StartEffectOnBone(m_muzzleFXName, m_muzzleBoneName);
}

bool TurretObject::BonePosition(const char* bone, float* out) {
    KIV_Matrix at;
    if (bone == nullptr || bone[0] == 0 || !GetBoneTransform(this, bone, &at, true, nullptr, nullptr, true, 0, false))
        return false;
    PointAndForward(at, out, nullptr);
    return true;
}

void TurretObject::GetMuzzlePoint(float* point, float* direction) {
    KIV_Matrix at;
    if (!GetBoneTransform(this, m_muzzleBoneName, &at, true, nullptr, nullptr, true, 0, false)) GetTransform(&at);
    PointAndForward(at, point, direction);
}

bool TurretObject::CanAIEnter(bool) {
    return false;
}

bool TurretObject::SetReserved(bool) {
    return false;
}

bool TurretObject::AIEnter(Object*) {
    return false;
}

bool TurretObject::AIExit() {
    return false;
}

void TurretObject::GetAimLimits(float* yawMin, float* yawMax, float* pitchMin, float* pitchMax) {
    *yawMin = *yawMax = *pitchMin = *pitchMax = 0.0f;
}

void TurretObject::SetAim(float, float) {}

// --- PlayerTurret ------------------------------------------------------------------------------

PlayerTurret::PlayerTurret() = default;

PlayerTurret::~PlayerTurret() {
    Drop(m_controller);
    StopLoop(&m_aimLoopHandle);
}

void PlayerTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    TurretObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    int32_t autoAim = 0;
    props.Int("auto_aim", 0, &autoAim);
    m_autoAim = autoAim != 0;
    props.String("camera_bone_name", "", m_cameraBoneName);
    props.String("zoom_camera_bone_name", "", m_cameraZoomBoneName);
    props.String("player_bone_name", "", m_playerBoneName);
    props.String("player_exit_bone_name", "", m_playerExitBoneName);
    props.Float("turn_max_speed", 2.0f, &m_turnMaxSpeed);
    props.Float("pitch_max_speed", 2.0f, &m_pitchMaxSpeed);
    props.Float("zoom_turn_max_speed", 0.025f, &m_zoomTurnMaxSpeed);
    props.Float("zoom_pitch_max_speed", 0.1f, &m_zoomPitchMaxSpeed);
    props.String("ai_kickout_fx_name", "", m_aiKickoutFXName);
    props.String("ai_kickout_fx_bone", "", m_aiKickoutFXBone);
    props.Float("ai_kickout_health_pct", 50.0f, &m_aiKickoutHealthPct);
    m_aiKickoutHealthPct *= 0.01f;
    props.Float("ai_kickout_stayout_secs", 10.0f, &m_aiKickoutStayoutSecs);
    props.Float("ai_kickout_impact_force", 6000.0f, &m_aiKickoutImpactForce);
    props.Int("message_radius", 20, &m_messageRadius);
    m_aiKickoutStayoutTimer = 0.0f;
    for (int list : {OBJLIST_TURRETS_22, OBJLIST_BOMBS_TURRETS, OBJLIST_TURRETS})
        if (KIV_List* l = List(list)) AddToList(l);
    m_pitch = m_yaw = 0.0f;
    Drop(m_controller);
    m_isZoomMode = false;
}

bool PlayerTurret::IsCurrentTurret() const {
    return g_game != nullptr && g_game->m_state.pTurret == this;
}

void PlayerTurret::Update() {
    StepRapidFireFx();
    const float dt = g_kivClock.dt;
    if (m_aiKickoutStayoutTimer > 0.0f) m_aiKickoutStayoutTimer -= dt;
    // The player's reach: within the use radius.
    PlayerObject* player = ThePlayer();
    bool near = false;
    if (player != nullptr && !player->IsDead()) {
        float here[3], there[3];
        GetLocation(here);
        player->GetLocation(there);
        const float r = float(m_messageRadius);
        near = KIV_Vec3DistanceSq(here, there) <= r * r;
    }
    SetPlayerNear(near);
}

void PlayerTurret::StopAimLoop() {
    StopLoop(&m_aimLoopHandle);
}

void PlayerTurret::UpdateAim(float dt, bool clamped, const float* yawRange, const float* pitchRange) {
    ControlSystem* control = Control();
    if (control == nullptr) return;
    const float yawRate = m_isZoomMode ? m_zoomTurnMaxSpeed : m_turnMaxSpeed;
    const float pitchRate = m_isZoomMode ? m_zoomPitchMaxSpeed : m_pitchMaxSpeed;
    auto analog = [control, clamped](int action, float scale) {
        return clamped ? control->GetActionAnalogClamped(action, scale, CONTROL_DEAD_ZONE, CONTROL_THRESHOLD)
                       : control->GetActionAnalog(action, scale, CONTROL_DEAD_ZONE, CONTROL_THRESHOLD);
    };
    const float oldYaw = m_yaw, oldPitch = m_pitch;
    m_yaw += dt * (analog(CONTROL_TURN_LEFT, yawRate) - analog(CONTROL_TURN_RIGHT, yawRate));
    m_pitch += dt * (analog(CONTROL_LOOK_DOWN, pitchRate) - analog(CONTROL_LOOK_UP, pitchRate));
    m_pitch = ClampAngle(m_pitch, pitchRange);
    m_yaw = ClampAngle(m_yaw, yawRange);
    const char* loop = AimLoopSound();
    if (m_yaw != oldYaw || m_pitch != oldPitch) {
        KIV_Audio* audio = GameAudio();
        if (loop != nullptr && m_aimLoopHandle == 0 && audio != nullptr)
            m_aimLoopHandle = audio->PlaySound2D(loop, nullptr, true, 0, -1, 0);
    } else {
        StopAimLoop();
    }
}

void PlayerTurret::UpdateManned(float dt, const float* yawRange, const float* pitchRange) {
    const CameraSystem* camera = Camera();
    if (!IsCurrentTurret() || (camera != nullptr && camera->GetMode() == kFreeCameraMode)) return;
    UpdateAim(dt, false, yawRange, pitchRange);
    if (Held(CONTROL_FIRE) && CanFire(false)) Fire(false, nullptr);
}

bool PlayerTurret::CanFire(bool) {
    MarkShot();
    // An AI gunner fires every time it is asked.
    if (m_controller != nullptr && m_controller != ThePlayer()) return true;
    return Recycled();
}

bool PlayerTurret::Fire(bool, const float* target) {
    PlayerObject* player = ThePlayer();
    const bool byPlayer = m_controller != nullptr && m_controller == player;
    Projectile* made = nullptr;
    if (target != nullptr) {
        float start[3];
        if (!BonePosition(m_muzzleBoneName, start)) GetLocation(start);
        made = LaunchProjectileAt(start, target, m_controller, byPlayer ? m_projectileName : m_aiProjectileName);
    } else {
        made = LaunchProjectileFromBone(m_emitterBoneName, m_projectileName, this, player, m_autoAim);
    }
    if (byPlayer && g_game != nullptr) ++g_game->m_statShotsFired;
    StartMuzzleFx(false);
    m_lastFireTime = Now();
    return made != nullptr;
}

void PlayerTurret::ToggleZoom() {
    if (m_isZoomMode)
        ZoomOut(false);
    else
        ZoomIn();
}

bool PlayerTurret::ZoomIn() {
    if (m_isZoomMode || m_cameraZoomBoneName[0] == 0) return false;
    if (CameraSystem* camera = Camera()) camera->ZoomIn(m_cameraZoomBoneName);
    m_isZoomMode = true;
    return true;
}

bool PlayerTurret::ZoomOut(bool cancel) {
    if (!m_isZoomMode) return false;
    if (CameraSystem* camera = Camera()) {
        if (cancel)
            camera->CancelZoom();
        else
            camera->ZoomOut();
    }
    m_isZoomMode = false;
    return true;
}

bool PlayerTurret::PlayerEnter() {
    PlayerObject* player = ThePlayer();
    if (m_playerBoneName[0] == 0 || m_cameraBoneName[0] == 0 || player == nullptr) return false;
    player->SetVisible(false);
    player->m_weaponBag.ShowWeapons(false);
    AddReference();
    m_turretFlags |= TURRET_PLAYER_INSIDE;
    PlayDefault(this);
    if (CameraSystem* camera = Camera()) camera->SetTarget(m_cameraBoneName, this, nullptr);
    LockObject(m_playerBoneName, this, player, nullptr, kLockFlag, kLockOption);
    player->SetKeyframed(true);
    Hold(m_controller, static_cast<Object*>(player));
    player->SetShadowActive(false);
    return true;
}

bool PlayerTurret::PlayerExit() {
    ZoomOut(true);
    m_turretFlags &= ~TURRET_PLAYER_INSIDE;
    PlayerObject* player = ThePlayer();
    if (player != nullptr) {
        player->SetVisible(true);
        player->m_weaponBag.ShowWeapons(true);
        player->ResetCamera();
        player->Unlock();
        player->SetKeyframed(false);
        float at[3];
        if (BonePosition(m_playerExitBoneName, at)) player->SetPosition(false, at);
        player->DropToGround(kExitRayUp, kExitRayLength);
    }
    const bool wasCurrent = IsCurrentTurret();
    if (g_game != nullptr) {
        g_game->m_state.turretMode = TURRET_MODE_NONE;
        g_game->m_state.pTurret = nullptr;
    }
    m_pitch = m_yaw = 0.0f;
    Drop(m_controller);
    if (player != nullptr) player->SetShadowActive(true);
    if (wasCurrent) ReportTurretMode(nullptr);
    DropReference();
    return true;
}

bool PlayerTurret::Use() {
    if (IsCurrentTurret()) return PlayerExit();
    if (!PlayerEnter()) return false;
    if (g_game != nullptr) {
        g_game->m_state.turretMode = TurretMode();
        g_game->m_state.pTurret = this;
    }
    ReportTurretMode(this);
    return true;
}

void PlayerTurret::StartWithPlayer() {
    if (!IsCurrentTurret()) Use();
}

bool PlayerTurret::IsPlayerNearAndFree() {
    return (m_turretFlags & (TURRET_PLAYER_NEAR | TURRET_AI_INSIDE)) == TURRET_PLAYER_NEAR;
}

bool PlayerTurret::CanAIEnter(bool flag) {
    if (!AICanUse(flag) || m_aiKickoutStayoutTimer > 0.0f || IsPlayerInside()) return false;
    return (m_turretFlags & (TURRET_AI_INSIDE | TURRET_RESERVED)) == 0;
}

bool PlayerTurret::SetReserved(bool flag) {
    if (flag)
        m_turretFlags |= TURRET_RESERVED;
    else
        m_turretFlags &= ~TURRET_RESERVED;
    return true;
}

bool PlayerTurret::AIEnter(Object* ai) {
    m_turretFlags = (m_turretFlags | TURRET_AI_INSIDE) & ~TURRET_RESERVED;
    Hold(m_controller, ai);
    return true;
}

bool PlayerTurret::AIExit() {
    m_turretFlags &= ~TURRET_AI_INSIDE;
    Drop(m_controller);
    return true;
}

void PlayerTurret::Damage(DamageRecord* record) {
    if (record == nullptr || m_curHealth <= 0.0f) return;
    Object* from = record->originator;
    if (from != nullptr && from->IsPlayerSide() == IsPlayerSide() && !from->IsDead()) return;
    PlayerObject* player = ThePlayer();
    if (IsPlayerInside() && player != nullptr) {
        player->Damage(record);
        return;
    }
    if (!IsAIOccupied()) return;
    const float before = m_maxHealth > 0.0f ? m_curHealth / m_maxHealth : 0.0f;
    m_curHealth = std::min(m_curHealth - record->amount, m_maxHealth);
    if (m_curHealth <= 0.0f) {
        Kill(nullptr);
        return;
    }
    const float after = m_maxHealth > 0.0f ? m_curHealth / m_maxHealth : 0.0f;
    Object* gunner = m_controller;
    if (before > m_aiKickoutHealthPct && after <= m_aiKickoutHealthPct && gunner != nullptr) {
        DamageRecord out{};
        out.flags = DAMAGE_AREA;
        GetLocation(out.point);
        out.part = gunner->GetBoneIndex(nullptr);
        out.amount = gunner->GetMaxHealth();
        float here[3], there[3];
        GetLocation(here);
        gunner->GetLocation(there);
        float push[3] = {there[0] - here[0], there[1] - here[1], 0.7f};
        const float n = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        for (float& c : push) c /= n;
        std::memcpy(out.push, push, sizeof(push));
        out.impactForce = m_aiKickoutImpactForce;
        out.originator = player;
        gunner->AddReference();
        gunner->Damage(&out);
        gunner->DropReference();
        m_aiKickoutStayoutTimer = m_aiKickoutStayoutSecs;
        if (m_aiKickoutFXName[0] != 0) {
            if (m_aiKickoutFXBone[0] != 0) {
                StartFollowingEffect(m_aiKickoutFXName, this, m_aiKickoutFXBone);
            } else {
                float at[3];
                GetLocation(at);
                StartEffectAt(m_aiKickoutFXName, at);
            }
        }
    }
}

void PlayerTurret::Remove() {
    TurretObject::Remove();
    if (IsCurrentTurret()) Use();
    Drop(m_controller);
    StopAimLoop();
}

// --- StigTurret --------------------------------------------------------------------------------

void StigTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                      const void* const* instanceValues) {
    PlayerTurret::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.String("pivot_bone_name", "", m_pivotBoneName);
    ReadRange(props, "pitch_range_min", "pitch_range_max", m_pitchRange);
    ReadRange(props, "yaw_range_min", "yaw_range_max", m_yawRange);
    bool on = true;
    props.Bool("ai_can_use", true, &on);
    if (on) m_turretFlags |= TURRET_AI_CAN_USE;
    props.Bool("ai_never_leave", false, &on);
    if (!on) m_turretFlags |= TURRET_AI_MAY_LEAVE;
    InstallPivot(this, m_pivotBoneName, PIVOT_BOTH);
    SetCollisionLayer(8, nullptr);
}

void StigTurret::Update() {
    PlayerTurret::Update();
    UpdateManned(g_kivClock.dt, m_yawRange, m_pitchRange);
}

bool StigTurret::PlayerEnter() {
    if (!PlayerTurret::PlayerEnter()) return false;
    Play2D("wpn_stig_mount");
    return true;
}

bool StigTurret::PlayerExit() {
    StopAimLoop();
    return PlayerTurret::PlayerExit();
}

// --- ZeppelinTurret ----------------------------------------------------------------------------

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
    Drop(m_pZep);
    m_triedZep = false;
    InstallPivot(this, m_pivotBoneName, PIVOT_BOTH);
}

void ZeppelinTurret::FindZeppelin() {
    if (m_triedZep) return;
    m_triedZep = true;
    Object* zeppelin = FindByTag(List(OBJLIST_ALL), m_tag);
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
    if (!IsCurrentTurret() || (camera != nullptr && camera->GetMode() == kFreeCameraMode)) return;
    UpdateAim(g_kivClock.dt, true, m_yawRange, m_pitchRange);
    if (Held(CONTROL_FIRE) && CanFire(false)) Fire(false, nullptr);
    if (Pressed(CONTROL_FIRE_SPECIAL) && CanFire(true)) Fire(true, nullptr);
}

bool ZeppelinTurret::CanFire(bool mortar) {
    if (!mortar) return PlayerTurret::CanFire(false);
    MarkShot();
    return m_mortarLastFireTime == 0.0f || Now() - m_mortarLastFireTime > m_mortarRecycleTime;
}

bool ZeppelinTurret::Fire(bool mortar, const float*) {
    PlayerObject* player = ThePlayer();
    if (mortar) {
        Projectile* made =
            LaunchProjectileFromBone(m_mortarEmitterBoneName, m_mortarProjectileName, this, player, false);
        StartMuzzleFx(true);
        m_mortarLastFireTime = Now();
        if (m_controller != nullptr && m_controller == player && g_game != nullptr) ++g_game->m_statShotsFired;
        return made != nullptr;
    }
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
    PlayOnce(this, "zep_turret_enter");
    if (CameraSystem* camera = Camera()) camera->SetTarget("Camera01", this, nullptr);
    return true;
}

void ZeppelinTurret::Remove() {
    PlayerTurret::Remove();
    Drop(m_pZep);
}

// --- ForgeTurret -------------------------------------------------------------------------------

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
    m_pitchModeSwitchThreshold *= kDegreesToRadians;
    props.Float("mortar_recycle_time", 1.0f, &m_mortarRecycleTime);
    props.String("mortar_projectile_name", "", m_mortarProjectileName);
    props.String("mortar_emitter_bone_name", "", m_mortarEmitterBoneName);
    props.String("mortar_muzzle_bone_name", "", m_mortarMuzzleBoneName);
    props.String("mortar_muzzle_fx_name", "", m_mortarMuzzleFXName);
    m_mortarLastFireTime = 0.0f;
    m_contextPitch = {this, true};
    m_contextYaw = {this, false};
    InstallPivot(this, m_pivotPitchBoneName, PIVOT_PITCH);
    InstallPivot(this, m_pivotYawBoneName, PIVOT_YAW);
}

void ForgeTurret::Update() {
    PlayerTurret::Update();
    const CameraSystem* camera = Camera();
    if (!IsCurrentTurret() || (camera != nullptr && camera->GetMode() == kFreeCameraMode)) return;
    UpdateAim(g_kivClock.dt, false, m_yawRange, m_pitchRange);
    if (Held(CONTROL_FIRE) && CanFire(false) && Fire(false, nullptr)) PlayOnce(this, "forge_cannon_fire");
    if (AnimationEnded(this)) PlayDefault(this);
}

bool ForgeTurret::CanFire(bool mortar) {
    if (!mortar) return PlayerTurret::CanFire(false);
    MarkShot();
    return m_mortarLastFireTime == 0.0f || Now() - m_mortarLastFireTime > m_mortarRecycleTime;
}

bool ForgeTurret::Fire(bool mortar, const float* target) {
    if (!mortar) return PlayerTurret::Fire(false, target);
    PlayerObject* player = ThePlayer();
    Projectile* made = LaunchProjectileFromBone(m_mortarEmitterBoneName, m_mortarProjectileName, this, player, false);
    StartMuzzleFx(true);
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
    if (!PlayerTurret::PlayerEnter()) return false;
    Play2D("wpn_forgecan_mount");
    return true;
}

bool ForgeTurret::PlayerExit() {
    StopAimLoop();
    Play2D("wpn_forgecan_dismount");
    return PlayerTurret::PlayerExit();
}

// --- The automatic launchers -------------------------------------------------------------------

void AutoTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                      const void* const* instanceValues) {
    TurretObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (placement != nullptr) {
        m_vLoc[0] = placement->m[3];
        m_vLoc[1] = placement->m[7];
        m_vLoc[2] = placement->m[11];
    } else {
        GetLocation(m_vLoc);
    }
    m_lastFireTime = Now();
    m_checkLOSTimer = 1.0f;
    m_lastLOSTime = 0.0f;
    m_haveLOS = false;
    if (KIV_List* locks = List(OBJLIST_TARGETS_14)) AddToList(locks);
}

bool AutoTurret::CanFire(bool) {
    MarkShot();
    return Recycled();
}

void AutoTurret::CheckSightAndFire(float dt) {
    PlayerObject* player = ThePlayer();
    if (player == nullptr) return;
    if (!CanFire(false)) {
        m_checkLOSTimer = 0.0f;
        return;
    }
    m_checkLOSTimer -= dt;
    if (m_checkLOSTimer <= 0.0f) {
        m_checkLOSTimer = 1.0f;
        const float from[3] = {m_vLoc[0], m_vLoc[1], m_vLoc[2] + 10.0f};
        float to[3];
        player->GetHitPoint(to);
        float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        Object* hit = nullptr;
        if (length > 0.0f) {
            for (float& c : d) c /= length;
            CastRay(from, d, nullptr, length + 10.0f, nullptr, nullptr, &hit, nullptr, nullptr, this,
                    List(OBJLIST_TARGETS_12), nullptr, false, true, 2);
        }
        m_haveLOS = hit == player;
        if (m_haveLOS) m_lastLOSTime = Now();
    }
    if (m_haveLOS || Now() - m_lastLOSTime < m_blindFireDuration) Fire(false, nullptr);
}

RocketTowerTurret::~RocketTowerTurret() {
    Drop(m_pTower);
    StopLoop(&m_spinSoundHandle);
}

void RocketTowerTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                             const void* propertyTable, const void* const* instanceValues) {
    AutoTurret::Init(objectTemplate, placement, propertyTable, instanceValues);
    SetPosition(false, m_vLoc);
    const LevelProps props(this, propertyTable, instanceValues);
    char key[32];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof(key), "emitter_bone_name_%d", i + 1);
        props.String(key, "", m_emitterNames[i]);
    }
    props.Float("active_range", 500.0f, &m_activeRange);
    props.Float("blind_fire_duration", 1.0f, &m_blindFireDuration);
    props.Float("spin_max_speed", 0.5f, &m_spinMaxSpeed);
    props.Float("spin_accel", 0.5f, &m_spinAccel);
    props.Float("spin_stop_accel", 0.7f, &m_spinStopAccel);
    m_curSpinFrame = m_curSpinVel = 0.0f;
    m_inRange = false;
}

void RocketTowerTurret::Update() {
    StepRapidFireFx();
    PlayerObject* player = ThePlayer();
    if (player == nullptr) return;  // nothing to aim at: the tower idles
    const float dt = g_kivClock.dt;
    float at[3];
    player->GetLocation(at);
    const float distance = std::sqrt(KIV_Vec3DistanceSq(at, m_vLoc));
    KIV_Audio* audio = GameAudio();
    if (distance <= m_activeRange) {
        if (!m_inRange) m_lastFireTime = 0.0f;  // fire at once
        m_inRange = true;
        m_curSpinVel -= dt * m_spinStopAccel;
        if (m_curSpinVel < 0.0f) {
            m_curSpinVel = 0.0f;
            StopLoop(&m_spinSoundHandle);
            CheckSightAndFire(dt);
        }
    } else {
        m_inRange = false;
        m_curSpinVel = std::min(m_curSpinVel + dt * m_spinAccel, m_spinMaxSpeed);
        if (m_spinSoundHandle == 0 && audio != nullptr)
            m_spinSoundHandle = audio->PlaySoundAt("wpn_rocket_tower_turn_lp", m_vLoc, this, true, 0, -1, 0);
    }
    m_curSpinFrame += dt * m_curSpinVel;
    while (m_curSpinFrame > 1.0f) m_curSpinFrame -= 1.0f;
    if (AnimInfo* channel = GetAnimInfo(0); channel != nullptr && channel->curAnimType >= 0)
        channel->curFrame = m_curSpinFrame * GetAnimLength(channel->curAnimType);
}

bool RocketTowerTurret::Fire(bool, const float*) {
    PlayerObject* player = ThePlayer();
    Projectile* made = nullptr;
    for (const char* emitter : m_emitterNames) {
        made = LaunchProjectileFromBoneMatrix(emitter, this, this, m_projectileName);
        if (made != nullptr && player != nullptr) made->SetTargetObject(player, "chest");
    }
    StartMuzzleFx(false);
    m_lastFireTime = Now();
    return made != nullptr;
}

void RocketTowerTurret::Kill(DamageRecord* record) {
    TurretObject::Kill(record);
    if (IsDead() || !IsAlive()) {
        Object* tower = m_pTower;
        if (tower != nullptr && tower->IsAlive() && !tower->IsDead()) tower->Kill(nullptr);
        Drop(m_pTower);
    }
}

void RocketTowerTurret::Remove() {
    TurretObject::Remove();
    StopLoop(&m_spinSoundHandle);
    Drop(m_pTower);
}

void RocketTowerTurret::SetTower(Object* tower) {
    Hold(m_pTower, tower);
}

void RocketBudTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    AutoTurret::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("active_range", 500.0f, &m_activeRange);
    props.Float("inaccuracy_range", 10.0f, &m_inaccuracyRange);
    props.Float("blind_fire_duration", 10.0f, &m_blindFireDuration);
}

void RocketBudTurret::Update() {
    StepRapidFireFx();
    PlayerObject* player = ThePlayer();
    if (player == nullptr) return;  // nothing to aim at: the bud idles
    float at[3];
    player->GetLocation(at);
    if (KIV_Vec3DistanceSq(at, m_vLoc) > m_activeRange * m_activeRange) return;
    CheckSightAndFire(g_kivClock.dt);
}

bool RocketBudTurret::Fire(bool, const float*) {
    PlayerObject* player = ThePlayer();
    float start[3];
    if (player == nullptr || !BonePosition(m_muzzleBoneName, start)) return false;
    float target[3];
    player->GetLocation(target);
    target[0] += RandomFloat(-m_inaccuracyRange, m_inaccuracyRange);
    target[1] += RandomFloat(-m_inaccuracyRange, m_inaccuracyRange);
    Projectile* made = LaunchProjectileAt(start, target, this, m_projectileName);
    StartMuzzleFx(false);
    m_lastFireTime = Now();
    return made != nullptr;
}
