/*
 * Lets the player or an AI gunner man a turret, aim it, fire it and be thrown out of it. Use is
 * the player's way in and out: it moves the player, camera and counted controller, then records
 * the turret in the game state, which IsCurrentTurret reads back. Input changes the stored pitch
 * and yaw, and the pivot callback applies these angles to the animated bones. AI gunners come and
 * go through flag bits, which also decide whose side the turret is on and so which damage counts.
 * The reference taken on entering is returned on leaving, so the two must stay paired.
 */
#include "game/player/player_turret.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/anim/anm_eval.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/math/kiv_quat.h"
#include "engine/math/kiv_vector.h"
#include "game/levelobjects/level_object_props.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/projectile.h"
#include "game/player/weapon_effects.h"
#include "game/world/debug_channel.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// A member that must survive a load needs a row here. The controller is the only one stored as a
// pointer; the aim loop handle stays out because it refers to a sound playing now.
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
#pragma GCC diagnostic pop

namespace {

// The player's lock to the turret's seat: option 12.
constexpr uint32_t kLockOption = 12;
// Where the player lands on exit: a ray from 10 above, 20 long.
constexpr float kExitRayUp = 10.0f;
// Measured from 10 above, the ray ends 10 below the exit point.
constexpr float kExitRayLength = 20.0f;

// A zero limit at either end switches that clamp off.
float ClampAngle(float angle, const float* range) {
    // One zero frees both ends: limits of 0 and 45 degrees leave the angle unlimited, not held
    // between them.
    if (range == nullptr || range[0] == 0.0f || range[1] == 0.0f) return angle;
    return std::clamp(angle, range[0], range[1]);
}

// Leaving a turret passes null, which prints as a dash in place of the template name.
void ReportTurretMode(Object* turret) {
    if (!DebugChannel_IsActive() || g_game == nullptr) return;
    char line[96];
    std::snprintf(line, sizeof(line), "turret mode %u %s", unsigned(g_game->m_state.turretMode),
                  turret != nullptr ? turret->GetTemplateName() : "-");
    DebugChannel_Note(line);
}

}  // namespace

// Runs for a pivot bone while the skeleton is posed, and reads the angles live from the turret, so
// UpdateAim has no need to touch the bones.
void TurretPivotCallback(ANM_Transform* out, const ANM_Transform*, ANM_Node*, ANM_Node*, ANM_Cache* cache,
                         uint32_t word0, uint32_t) {
    // The cache's owner must be an Object; one that is not a PlayerTurret keeps its animated
    // rotation.
    auto* turret = cache != nullptr ? dynamic_cast<PlayerTurret*>(static_cast<Object*>(cache->owner)) : nullptr;
    if (turret == nullptr || out == nullptr) return;
    // Without a callback table there is no installed word to go by, so both angles apply.
    const uint32_t which = cache->callbacks != nullptr ? word0 : TURRET_PIVOT_BOTH;
    const float pitch = which == TURRET_PIVOT_YAW ? 0.0f : turret->GetPitch();
    const float yaw = which == TURRET_PIVOT_PITCH ? 0.0f : turret->GetYaw();
    // Axis in the first three values, angle in radians in the fourth. An angle of zero gives the
    // identity, so the half that was not asked for adds no turn.
    const float pitchAxis[4] = {1.0f, 0.0f, 0.0f, pitch};
    const float yawAxis[4] = {0.0f, 0.0f, 1.0f, yaw};
    float qPitch[4], qYaw[4], turn[4];
    KIV_QuatFromAxisAngle(pitchAxis, qPitch);
    KIV_QuatFromAxisAngle(yawAxis, qYaw);
    // Pitch, then yaw, then the animated rotation.
    KIV_QuatMultiply(qPitch, qYaw, turn);
    // The result overwrites its own right operand, so the multiply must allow input and output to
    // overlap.
    KIV_QuatMultiply(turn, out->rotation, out->rotation);
}

PlayerTurret::PlayerTurret() = default;

PlayerTurret::~PlayerTurret() {
    Drop(m_controller);
    StopLoop(&m_aimLoopHandle);
}

// Reads the level's properties over the defaults given here, then resets the manned state, so a
// turret starts with no gunner, centred and not zoomed.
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
    // The level gives a percentage, while Damage compares fractions of health: 50 becomes 0.5.
    m_aiKickoutHealthPct *= 0.01f;
    props.Float("ai_kickout_stayout_secs", 10.0f, &m_aiKickoutStayoutSecs);
    props.Float("ai_kickout_impact_force", 6000.0f, &m_aiKickoutImpactForce);
    props.Int("message_radius", 20, &m_messageRadius);
    m_aiKickoutStayoutTimer = 0.0f;
    // PlayerObject::UpdateUse finds turrets to enter through OBJLIST_TURRETS, so a turret absent
    // from that list cannot be entered with the Use key.
    for (int list : {OBJLIST_TURRETS_22, OBJLIST_BOMBS_TURRETS, OBJLIST_TURRETS})
        if (KIV_List* l = List(list)) AddToList(l);
    m_pitch = m_yaw = 0.0f;
    Drop(m_controller);
    m_isZoomMode = false;
}

bool PlayerTurret::IsCurrentTurret() const {
    return g_game != nullptr && g_game->m_state.pTurret == this;
}

// Does the upkeep that is needed whether or not the turret is manned; aiming and firing are left
// to UpdateManned.
void PlayerTurret::Update() {
    StepRapidFireFx();
    const float dt = g_kivClock.dt;
    // The last step may leave this slightly below zero, so readers test for greater than zero and
    // not for equality.
    if (m_aiKickoutStayoutTimer > 0.0f) m_aiKickoutStayoutTimer -= dt;
    // The player's reach: within the use radius.
    PlayerObject* player = ThePlayer();
    bool near = false;
    if (player != nullptr && !player->IsDead()) {
        float here[3], there[3];
        GetLocation(here);
        player->GetLocation(there);
        const float r = float(m_messageRadius);
        // Squared distances avoid a root: a radius of 20 accepts up to 400. A dead or missing
        // player leaves the result false.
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
    // Zooming swaps in its own rates. With the defaults, turning drops from 2.0 to 0.025, eighty
    // times slower.
    const float yawRate = m_isZoomMode ? m_zoomTurnMaxSpeed : m_turnMaxSpeed;
    const float pitchRate = m_isZoomMode ? m_zoomPitchMaxSpeed : m_pitchMaxSpeed;
    auto analog = [control, clamped](int action, float scale) {
        return clamped ? control->GetActionAnalogClamped(action, scale, CONTROL_DEAD_ZONE, CONTROL_THRESHOLD)
                       : control->GetActionAnalog(action, scale, CONTROL_DEAD_ZONE, CONTROL_THRESHOLD);
    };
    // Kept so that movement can be judged after clamping: pushing against a limit leaves the
    // angles unchanged and silences the loop.
    const float oldYaw = m_yaw, oldPitch = m_pitch;
    // Left raises yaw and right lowers it. An input difference of 2.0 over a frame of 0.02 s turns
    // the turret by 0.04 radians.
    m_yaw += dt * (analog(CONTROL_TURN_LEFT, yawRate) - analog(CONTROL_TURN_RIGHT, yawRate));
    m_pitch += dt * (analog(CONTROL_LOOK_DOWN, pitchRate) - analog(CONTROL_LOOK_UP, pitchRate));
    m_pitch = ClampAngle(m_pitch, pitchRange);
    m_yaw = ClampAngle(m_yaw, yawRange);
    const char* loop = AimLoopSound();
    if (m_yaw != oldYaw || m_pitch != oldPitch) {
        KIV_Audio* audio = GameAudio();
        // A nonzero handle means the loop already plays, so continued turning does not start
        // another one each frame.
        if (loop != nullptr && m_aimLoopHandle == 0 && audio != nullptr)
            m_aimLoopHandle = audio->PlaySound2D(loop, nullptr, true, 0, -1, 0);
    } else {
        StopAimLoop();
    }
}

// Ignores input unless this turret is the current one and the camera is not in free mode. Firing
// goes through CanFire first, so holding the button still respects the recycle time.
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
    // The player waits for the weapon to recycle, counted from the time Fire stores; an unmanned
    // turret also takes this path.
    return Recycled();
}

// With a target, the shot flies from the muzzle to that point and the projectile depends on who
// mans the turret. Without one, it leaves the emitter bone as the player's projectile, with auto
// aim if set. The result tells only whether a projectile was made; the effect and fire time are
// updated either way.
bool PlayerTurret::Fire(bool, const float* target) {
    PlayerObject* player = ThePlayer();
    const bool byPlayer = m_controller != nullptr && m_controller == player;
    Projectile* made = nullptr;
    if (target != nullptr) {
        float start[3];
        // A turret whose muzzle bone cannot be found shoots from its own location.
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
    // A turret without a zoom bone has no zoom, and a repeated call changes nothing.
    if (m_isZoomMode || m_cameraZoomBoneName[0] == 0) return false;
    if (CameraSystem* camera = Camera()) camera->ZoomIn(m_cameraZoomBoneName);
    m_isZoomMode = true;
    return true;
}

// With cancel set, the camera's zoom is cancelled instead of being zoomed out; PlayerExit uses
// this because the camera is about to return to the player.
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

// Checks the required bones and the player before changing anything, so a failed entry needs no
// undoing. Use writes the game state only after this succeeds.
bool PlayerTurret::PlayerEnter() {
    PlayerObject* player = ThePlayer();
    if (m_playerBoneName[0] == 0 || m_cameraBoneName[0] == 0 || player == nullptr) return false;
    player->SetVisible(false);
    player->m_weaponBag.ShowWeapons(false);
    // Keeps the turret alive while the player sits in it; PlayerExit gives this reference back.
    AddReference();
    m_turretFlags |= TURRET_PLAYER_INSIDE;
    PlayDefault();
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
        // The seat lock must go before the player is placed, or it would still tie him to the seat
        // bone.
        player->Unlock();
        player->SetKeyframed(false);
        float at[3];
        // If the exit bone is missing, the player stays where he is and is only dropped to the
        // ground.
        if (BonePosition(m_playerExitBoneName, at)) player->SetPosition(false, at);
        player->DropToGround(kExitRayUp, kExitRayLength);
    }
    // Must be read before pTurret is cleared, since IsCurrentTurret answers false afterwards.
    const bool wasCurrent = IsCurrentTurret();
    if (g_game != nullptr) {
        g_game->m_state.turretMode = TURRET_MODE_NONE;
        g_game->m_state.pTurret = nullptr;
    }
    m_pitch = m_yaw = 0.0f;
    Drop(m_controller);
    if (player != nullptr) player->SetShadowActive(true);
    if (wasCurrent) ReportTurretMode(nullptr);
    // Comes last because it may release the turret; no member may be touched after it.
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
    // Use toggles, so calling it while the player is already inside would put him out.
    if (!IsCurrentTurret()) Use();
}

bool PlayerTurret::IsPlayerNearAndFree() {
    // One comparison tests two bits: near must be set and AI inside must be clear.
    return (m_turretFlags & (TURRET_PLAYER_NEAR | TURRET_AI_INSIDE)) == TURRET_PLAYER_NEAR;
}

// The base AICanUse answers false, so a turret class must override it before an AI gunner can
// enter. A kickout, the player or another gunner's reservation also keeps the AI out.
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
    // Taking the seat uses up the reservation. The AI bit also makes IsPlayerSide false, so the
    // player's shots start to count.
    m_turretFlags = (m_turretFlags | TURRET_AI_INSIDE) & ~TURRET_RESERVED;
    Hold(m_controller, ai);
    return true;
}

bool PlayerTurret::AIExit() {
    m_turretFlags &= ~TURRET_AI_INSIDE;
    Drop(m_controller);
    return true;
}

// Passes hits to the player when he is inside; otherwise only a turret manned by an AI loses
// health. Falling to the kickout threshold throws the gunner out and bars the seat for a while.
void PlayerTurret::Damage(DamageRecord* record) {
    if (record == nullptr || m_curHealth <= 0.0f) return;
    Object* from = record->originator;
    // A living attacker on the turret's own side does no harm, while a dead one's late hits still
    // count.
    if (from != nullptr && from->IsPlayerSide() == IsPlayerSide() && !from->IsDead()) return;
    PlayerObject* player = ThePlayer();
    if (IsPlayerInside() && player != nullptr) {
        player->Damage(record);
        return;
    }
    if (!IsAIOccupied()) return;
    const float before = m_maxHealth > 0.0f ? m_curHealth / m_maxHealth : 0.0f;
    // The upper bound matters for a negative amount, which adds health but never beyond the
    // maximum.
    m_curHealth = std::min(m_curHealth - record->amount, m_maxHealth);
    if (m_curHealth <= 0.0f) {
        Kill(nullptr);
        return;
    }
    const float after = m_maxHealth > 0.0f ? m_curHealth / m_maxHealth : 0.0f;
    Object* gunner = m_controller;
    // Only the hit that crosses the threshold acts. At 0.5, going from 0.60 to 0.45 throws the
    // gunner out, and a further hit to 0.30 does not.
    if (before > m_aiKickoutHealthPct && after <= m_aiKickoutHealthPct && gunner != nullptr) {
        DamageRecord out{};
        out.flags = DAMAGE_AREA;
        GetLocation(out.point);
        out.part = gunner->GetBoneIndex(nullptr);
        out.amount = gunner->GetMaxHealth();
        float here[3], there[3];
        GetLocation(here);
        gunner->GetLocation(there);
        // The fixed upward part keeps the length at 0.7 or more, so the division is never by zero.
        // A gunner 2.4 away along x gives length 2.5 and a push of 0.96 sideways and 0.28 up.
        float push[3] = {there[0] - here[0], there[1] - here[1], 0.7f};
        const float n = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        for (float& c : push) c /= n;
        std::memcpy(out.push, push, sizeof(push));
        out.impactForce = m_aiKickoutImpactForce;
        out.originator = player;
        // The gunner may leave the turret and lose its controller reference while being damaged,
        // so this one keeps him valid until the call returns.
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
    // Going through Use gives the player back his camera, visibility and movement before the
    // turret disappears.
    if (IsCurrentTurret()) Use();
    Drop(m_controller);
    StopAimLoop();
}

// The defaults of -45 and 45 degrees become about -0.785 and 0.785 radians, the unit of the stored
// pitch and yaw.
void PlayerTurret::ReadRange(const LevelProps& props, const char* minKey, const char* maxKey, float* range) {
    props.Float(minKey, -45.0f, &range[0]);
    props.Float(maxKey, 45.0f, &range[1]);
    range[0] *= kDegreesToRadians;
    range[1] *= kDegreesToRadians;
}

// Searches up to eight animation variants and hooks the first usable match. A missing bone or
// callback table leaves the skeleton as it was.
void PlayerTurret::InstallPivot(const char* bone, uint32_t word) {
    ANM_Cache* cache = GetAnimInstance();
    if (bone == nullptr || bone[0] == 0 || cache == nullptr || cache->callbacks == nullptr) return;
    for (int32_t variant = 0; variant < 8; ++variant) {
        const ANM_Anim* anim = GetAnimData(variant);
        if (anim == nullptr) break;
        ANM_Node* node = ANM_FindNode(anim, nullptr, bone);
        // The node's cache index selects the callback slot, so an index past the cache's count
        // must be skipped to avoid writing outside the table.
        if (node == nullptr || node->cacheIndex >= cache->count) continue;
        ANM_CallbackSlot& slot = cache->callbacks[node->cacheIndex];
        slot.callback = &TurretPivotCallback;
        slot.word = word;
        return;
    }
}
