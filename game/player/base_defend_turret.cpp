/*
 * The player's base-defence turret rides a trolley along a track that is really an animation of a
 * wall object. PlayerEnter finds the wall by tag and starts the intro; from then on Update steps
 * the trolley, poses the wall, reads the turret's place back from a wall bone, and handles aim,
 * zoom and both weapons. The visibility of two dummy shells doubles as state, telling which mortar
 * shell is loaded. Kill and StartFailureMode only begin an ending: Update counts it down and calls
 * Remove, which lets the player go, drops the parts and may end the mission.
 */
#include "game/player/base_defend_turret.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/anim/anm_anim.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/generic_ai_object.h"
#include "game/level/level_manager.h"
#include "game/save/save_archive.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_template.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/projectile.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_effects.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The sound handles and the values read from properties are not listed, except for
// m_mortarBullseyeTGA and m_failureModeTimer; the latter is a running countdown that the property
// merely starts.
const SaveTableEntry BaseDefendTurret::CLASS(BaseDefendTurret)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(BaseDefendTurret), 1, PlayerTurret::CLASS(PlayerTurret), "BaseDefendTurret"},
    SAVE_MEMBER(BaseDefendTurret, m_fireLeft, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_inIntroAnim, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_inDeathAnim, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_overrun, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_ammoUpgradeTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_mortarLastFireTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_mortarBullseyeTGA, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_curTrackFrame, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_curTrackVel, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_mInitial, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_pBaseTurretWall, SAVE_POINTER, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_pGlass, SAVE_POINTER, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_vBullseyeLoc, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_pTrolley, SAVE_POINTER, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_pFakeMortar, SAVE_POINTER, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_pFakeHoming, SAVE_POINTER, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_nonLockingCount, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_gruntCollideCheckCount, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_deathFXTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_failureModeTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_overrunTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_crowdSize, SAVE_DATA, nullptr),
    SAVE_MEMBER(BaseDefendTurret, m_crowdUpdateTimer, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr float kEntryTrackFrame = 250.0f;
constexpr int kFailureTroops = 6;
// The reach is measured on the ground plane, and the two bands are height differences above or
// below the turret.
constexpr float kClimberReach = 15.0f;
constexpr float kClimberBandMoving = 10.0f;
constexpr float kClimberBandStanding = 30.0f;
constexpr float kTrackSoundSpeed = 5.0f;
constexpr float kCrowdCheckSeconds = 10.0f;
constexpr uint32_t kOnce = ANIM_RESTART;                // played once from the start
constexpr uint32_t kOnceLooping = ANIM_RESTART | 0x1;  // flags 0x81
constexpr int32_t kFreeCamera = 2;


// A nonzero handle means the loop is already playing, so callers may ask again each frame without
// stacking sounds.
void StartLoop(int32_t* handle, const char* sound, Object* owner) {
    KIV_Audio* audio = GameAudio();
    if (audio != nullptr && *handle == 0) *handle = audio->PlaySound(sound, owner, true, 0, -1, 0);
}

// A missing object, channel or animation counts as ended. Otherwise an intro or death animation
// that never started would keep the turret waiting for its end.
bool Ended(Object* object) {
    AnimInfo* channel = object != nullptr ? object->GetAnimInfo(0) : nullptr;
    return channel == nullptr || channel->curAnimType < 0 || (channel->animFlags & ANIM_ENDED) != 0;
}

void PlayOn(Object* object, const char* name, uint32_t flags) {
    if (object != nullptr) Object::PlayAnimation(flags, object, -1, name, nullptr, 0.0f, 0.0f, false);
}

}  // namespace

BaseDefendTurret::BaseDefendTurret() {
    KIV_Matrix::SetIdentity(m_mInitial);
}

BaseDefendTurret::~BaseDefendTurret() {
    DropParts();
    Drop(m_pBaseTurretWall);
    StopLoop(&m_audMoveHandle);
    StopLoop(&m_audRotateHandle);
    StopLoop(&m_crowdSoundHandle);
}

// Scales a 15-bit random value to min..max, both ends included. With 0 and 5, a value of 16384
// gives 16384 * 6 >> 15 = 3. The 64-bit product cannot overflow, and max must not be below min,
// which Init sees to.
int32_t BaseDefendTurret::RandomNonLocking() const {
    return m_minNonLocking + int32_t((int64_t(KIV_RandValue()) * (m_maxNonLocking - m_minNonLocking + 1)) >> 15);
}

Object* BaseDefendTurret::Make(const char* templateName) {
    return CreateObject(nullptr, templateName, System(), nullptr, GetSpawnFlags(), nullptr, nullptr, nullptr, 0,
                        OBJECT_TYPE_NONE, 0);
}

void BaseDefendTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                            const void* propertyTable, const void* const* instanceValues) {
    PlayerTurret::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("ammo_upgrade_duration", 10.0f, &m_ammoUpgradeDuration);
    props.Float("mortar_recycle_time", 4.0f, &m_mortarRecycleTime);
    props.Float("mortar_special_recycle_time", 2.0f, &m_mortarSpecialRecycleTime);
    props.String("intro_anim_name", "base_turret_enter", m_introAnimName);
    props.String("death_anim_name", "base_turret_exit", m_deathAnimName);
    props.String("mortar_projectile_name", "", m_mortarProjectileName);
    props.String("mortar_special_projectile_name", "", m_mortarSpecialProjectileName);
    props.String("mortar_emitter_bone_name", "", m_mortarEmitterBoneName);
    props.String("mortar_muzzle_bone_name", "", m_mortarMuzzleBoneName);
    props.String("mortar_muzzle_fx_name", "", m_mortarMuzzleFXName);
    props.String("mortar_bullseye_tga", "fx_bullseye", m_mortarBullseyeTGA);
    props.Float("pitch_range_min", -45.0f, &m_pitchRange[0]);
    props.Float("pitch_range_max", 45.0f, &m_pitchRange[1]);
    props.Float("yaw_range_min", -45.0f, &m_yawRange[0]);
    props.Float("yaw_range_max", 45.0f, &m_yawRange[1]);
    // The limits are given in degrees and kept in radians, the unit UpdateAim receives: 45 becomes
    // about 0.785.
    for (float* r : {m_pitchRange, m_yawRange}) {
        r[0] *= kDegreesToRadians;
        r[1] *= kDegreesToRadians;
    }
    props.String("emitter_bone_name_2", "", m_emitterBone2Name);
    props.String("muzzle_bone_name_2", "", m_muzzle2BoneName);
    props.Float("side_max_speed", 400.0f, &m_sideMaxSpeed);
    props.Float("side_accel", 1000.0f, &m_sideAccel);
    props.Float("side_stop_accel", 500.0f, &m_sideStopAccel);
    props.Int("max_non_locking", 5, &m_maxNonLocking);
    props.Int("min_non_locking", 0, &m_minNonLocking);
    // Raising max to min leaves at least one value to draw: 3 and 1 become 3 and 3, and
    // RandomNonLocking then returns 3.
    if (m_maxNonLocking < m_minNonLocking) m_maxNonLocking = m_minNonLocking;
    props.Float("death_fx_delay", 2.0f, &m_deathFXDelay);
    // The property goes straight into the countdown that Update runs during failure mode; no
    // separate duration is kept.
    props.Float("failure_mode_duration", 5.0f, &m_failureModeTimer);
    props.Tag("overrun", 0, &m_overrunTrigger);
    m_nonLockingCount = RandomNonLocking();
    // A zero m_mortarLastFireTime means the mortar has not been fired, and CanFire lets that first
    // shot through at once.
    m_ammoUpgradeTimer = m_mortarLastFireTime = 0.0f;
    m_curTrackFrame = m_curTrackVel = 0.0f;
    m_gruntCollideCheckCount = 0;
    m_deathFXTimer = m_overrunTimer = m_crowdUpdateTimer = 0.0f;
    m_crowdSize = 0;
    KIV_Matrix::SetIdentity(m_mInitial);
    m_fireLeft = true;
    m_inIntroAnim = m_inDeathAnim = m_overrun = false;
    if (KIV_List* side = List(OBJLIST_SQUAD)) AddToList(side);
    // The window, the trolley and the two dummy shells; a template that
    // cannot be made leaves its part out.
    if (Object* glass = Make("base_turret_l5_m5_window")) {
        Hold(m_pGlass, glass);
        LockObject("ref_window", this, glass, "ref_window", 1, 0);
    }
    if (Object* trolley = Make("base_turret_trolley")) Hold(m_pTrolley, trolley);
    if (Object* mortar = Make("fake_base_mortar")) {
        Hold(m_pFakeMortar, mortar);
        LockObject(nullptr, this, mortar, nullptr, 1, 0);
        // The mortar shell starts visible and the homing shell hidden. CanFire, Fire and
        // UpdateUpgrade read this visibility as the loaded round, so it must not be changed just
        // for looks.
        mortar->SetVisible(true);
        PlayOn(mortar, "base_mortar_reload", kOnce);
    }
    if (Object* homing = Make("fake_base_homing")) {
        Hold(m_pFakeHoming, homing);
        LockObject(nullptr, this, homing, nullptr, 1, 0);
        homing->SetVisible(false);
        SetAnimation(-1, homing, "base_homing_reload", ANIM_PHASE, nullptr, 0.0f, nullptr, 0.0f);
    }
    EnlargeFakeProjectiles();
}

// The base class restores the saved pointers first; only then are there shells whose templates can
// be enlarged. After a failed read they are left alone.
void BaseDefendTurret::SaveRead() {
    PlayerTurret::SaveRead();
    // While a save is read Init makes no shells, so only the restored ones grow.
    SaveArchive* archive = SaveArchive::Active();
    if (archive != nullptr && !archive->Failed()) EnlargeFakeProjectiles();
}

// Makes the bounds of both dummy shells five times as large. The change is made to the template,
// so it reaches whatever else uses that template, and each further call multiplies the size again.
void BaseDefendTurret::EnlargeFakeProjectiles() {
    for (Object* shell : {m_pFakeMortar, m_pFakeHoming}) {
        if (shell == nullptr || shell->GetTemplate() == nullptr) continue;
        // The shells' template is the level's own: its bounds grow about their centre.
        auto* t = const_cast<ObjectTemplate*>(shell->GetTemplate());
        t->m_radius *= 5.0f;
        t->m_smallestHalfExtent *= 5.0f;
        for (int i = 0; i < 3; ++i) {
            // A box side from 2 to 4 has centre 3 and a new half size of 5, so it becomes -2 to 8.
            const float centre = 0.5f * (t->m_boxMin[i] + t->m_boxMax[i]);
            const float half = 0.5f * (t->m_boxMax[i] - t->m_boxMin[i]) * 5.0f;
            t->m_boxMin[i] = centre - half;
            t->m_boxMax[i] = centre + half;
        }
    }
}

bool BaseDefendTurret::OnTrigger(Object* sender, uint32_t tag) {
    // A zero trigger tag means none was set, and must not match a message whose tag is zero. The
    // flag stays up once set; UpdateOverrun acts on it from the next Update.
    if (m_overrunTrigger != 0 && tag == m_overrunTrigger) m_overrun = true;
    return PlayerTurret::OnTrigger(sender, tag);
}

// --- Entry and exit ----------------------------------------------------------------------------

bool BaseDefendTurret::PlayerEnter() {
    // Nothing here may run if the base class refuses the player, or the intro would start on an
    // empty turret.
    if (!PlayerTurret::PlayerEnter()) return false;
    Object* wall = FindByTag(List(OBJLIST_ALL), m_tag);
    // The search uses the turret's own tag, so it can come back with the turret itself, which is
    // no wall.
    if (wall != nullptr && wall != this) {
        if (AnimInfo* channel = wall->GetAnimInfo(0)) channel->curFrame = 0.5f;
        PlayAnimation(ANIM_PHASE, wall, -1, "base_defend_wall_ref", nullptr, 0.0f, 0.0f, false);
        // m_mInitial keeps the wall's transform as it is on entry; PlaceOnTrack combines it with
        // the track bone on each frame.
        wall->GetTransform(&m_mInitial);
        Hold(m_pBaseTurretWall, wall);
        m_curTrackFrame = kEntryTrackFrame;
    }
    PlayOn(this, m_introAnimName, kOnce);
    m_inIntroAnim = true;
    // The crosshair stays off until Update sees the intro animation end.
    if (g_game != nullptr) g_game->m_missionInfo.preventCrosshair = 1;
    return true;
}

bool BaseDefendTurret::PlayerExit() {
    // The player stays hidden where it is: this exit neither shows, moves nor grounds it.
    ZoomOut(true);
    m_turretFlags &= ~TURRET_PLAYER_INSIDE;
    if (PlayerObject* player = ThePlayer()) {
        player->Unlock();
        player->SetShadowActive(true);
    }
    // The game's turret state is cleared only if it still points here, so that another turret's
    // entry is not wiped.
    if (g_game != nullptr && g_game->m_state.pTurret == this) {
        g_game->m_state.turretMode = TURRET_MODE_NONE;
        g_game->m_state.pTurret = nullptr;
    }
    Drop(m_controller);
    m_pitch = m_yaw = 0.0f;
    // Without the wall Update returns early, which ends the trolley, the aim and the firing.
    Drop(m_pBaseTurretWall);
    DropReference();
    return true;
}

// --- Update ------------------------------------------------------------------------------------

void BaseDefendTurret::UpdateCrowd(float dt) {
    // The army is counted every ten seconds, and first on the first call, because Init leaves the
    // timer at zero.
    m_crowdUpdateTimer -= dt;
    if (m_crowdUpdateTimer > 0.0f) return;
    m_crowdUpdateTimer = kCrowdCheckSeconds;
    KIV_List* army = List(OBJLIST_ARMY);
    const uint32_t n = army != nullptr ? army->GetCount() : 0;
    // Fewer than 15 soldiers are silent, 15 to 29 small, 30 to 59 medium, and 60 or more large.
    const int32_t level = n < 15 ? 0 : n < 30 ? 1 : n < 60 ? 2 : 3;
    if (level == m_crowdSize) return;
    // StartLoop does nothing while a handle is in use, so the old loop has to stop before the new
    // one can start.
    StopLoop(&m_crowdSoundHandle);
    m_crowdSize = level;
    static const char* const kCrowd[4] = {nullptr, "amb_base_crowd_small", "amb_base_crowd_med",
                                          "amb_base_crowd_large"};
    if (kCrowd[level] != nullptr) StartLoop(&m_crowdSoundHandle, kCrowd[level], nullptr);
}

// Once overrun, the turret gets a trooper jumping onto it at once, as the timer starts at zero,
// and then another every 45 to 75 seconds. The wait restarts even if the trooper could not be
// made. Failure mode suspends this.
void BaseDefendTurret::UpdateOverrun(float dt) {
    if (!m_overrun || g_game == nullptr || g_game->m_missionInfo.baseDefendFailureMode != 0) return;
    m_overrunTimer -= dt;
    if (m_overrunTimer > 0.0f) return;
    if (auto* troop = dynamic_cast<GenericAIObject*>(Make("grunt_regular"))) troop->JumpOnTurret(this);
    m_overrunTimer = RandomFloat(45.0f, 75.0f);
}

// Moves the trolley one frame along the track and returns the matching animation time. The left
// and right inputs are speed changes already multiplied by dt. The lasting result is
// m_curTrackFrame and m_curTrackVel; m_curTrackFrame counts from the start of the track and is
// scaled by rate only to compare it with first and last.
float BaseDefendTurret::StepTrolley(float dt, float left, float right, bool braking, float first, float last,
                                    float rate) {
    if (braking || (left == 0.0f && right == 0.0f)) {
        const float stop = m_sideStopAccel * dt;
        // Braking stops at zero and cannot push the trolley backwards. At speed 5, with a
        // deceleration of 500 and dt 0.016, the step is 8, and max turns -3 into 0.
        m_curTrackVel = m_curTrackVel > 0.0f ? std::max(0.0f, m_curTrackVel - stop)
                                             : std::min(0.0f, m_curTrackVel + stop);
    } else {
        // Left and right held equally cancel out, so the trolley keeps its speed and does not
        // brake.
        m_curTrackVel += right - left;
    }
    m_curTrackVel = std::clamp(m_curTrackVel, -m_sideMaxSpeed, m_sideMaxSpeed);
    // A track without a rate cannot be walked: the trolley holds.
    if (!(rate > 0.0f)) {
        m_curTrackVel = 0.0f;
        return first;
    }
    m_curTrackFrame += dt * m_curTrackVel;
    float frame = first + m_curTrackFrame * rate;
    // Each end of the track stops the trolley dead and writes the limit back into m_curTrackFrame.
    // Without that the position would run on past the end and the player would have to steer back
    // through the excess. With first 0, last 300 and rate 30 it is held at 10.
    if (frame > last) {
        frame = last;
        m_curTrackVel = 0.0f;
        m_curTrackFrame = (last - first) / rate;
    } else if (frame < first) {
        frame = first;
        m_curTrackVel = 0.0f;
        m_curTrackFrame = 0.0f;
    }
    return frame;
}

// Needs m_pBaseTurretWall, which Update checks beforehand. It must run before PlaceOnTrack, which
// reads a bone of the wall posed here.
void BaseDefendTurret::UpdateTrolley(float dt) {
    ControlSystem* control = Control();
    float left = 0.0f, right = 0.0f;
    if (control != nullptr) {
        left = control->GetActionAnalogClamped(CONTROL_MOVE_LEFT, m_sideAccel, CONTROL_DEAD_ZONE, CONTROL_THRESHOLD);
        right = control->GetActionAnalogClamped(CONTROL_MOVE_RIGHT, m_sideAccel, CONTROL_DEAD_ZONE, CONTROL_THRESHOLD);
    }
    float first = 0.0f, last = 0.0f, rate = 0.0f;
    AnimInfo* channel = m_pBaseTurretWall->GetAnimInfo(0);
    if (channel != nullptr && channel->curAnimType >= 0)
        if (const ANM_Anim* anim = m_pBaseTurretWall->GetAnimData(channel->curAnimType)) {
            first = float(anim->startTime);
            last = float(anim->endTime);
            rate = float(anim->timeScaleA) * float(anim->timeScaleB);
        }
    // During the intro and the death animation the input is ignored and the trolley brakes to a
    // halt. The returned frame is not used, since the pose is set from m_curTrackFrame.
    StepTrolley(dt, left * dt, right * dt, m_inIntroAnim || m_inDeathAnim, first, last, rate);
    // The threshold keeps the track sound quiet while the trolley barely creeps.
    if (std::fabs(m_curTrackVel) > kTrackSoundSpeed)
        StartLoop(&m_audMoveHandle, "wpn_base_turret_track_lp", this);
    else
        StopLoop(&m_audMoveHandle);
    // The wall's pose at the trolley's time along the track.
    if (channel != nullptr) {
        channel->curFrame = m_curTrackFrame;
        channel->animFlags |= ANIM_HOLD;
    }
}

// Puts the trolley and the turret where the wall's track bone now is. If the bone cannot be read,
// both stay where they were.
void BaseDefendTurret::PlaceOnTrack() {
    KIV_Matrix track;
    if (!GetBoneTransform(m_pBaseTurretWall, "ref_base_turret", &track, false, nullptr, nullptr, false, 0, false))
        return;
    KIV_Matrix placed;
    // The output of Multiply is its middle argument. The trolley takes this placement as it is,
    // without the aim.
    KIV_Matrix::Multiply(track, placed, m_mInitial);
    if (m_pTrolley != nullptr) m_pTrolley->SetTransform(false, &placed);
    KIV_Matrix yaw, pitch, aim, aimed;
    KIV_Matrix::SetRotationZ(yaw, m_yaw);
    KIV_Matrix::SetRotationX(pitch, m_pitch);
    // Pitch is combined with yaw before the track placement, so the turret turns about its own
    // mount and not about the origin of the track.
    KIV_Matrix::Multiply(pitch, aim, yaw);
    KIV_Matrix::Multiply(aim, aimed, placed);
    SetTransform(false, &aimed);
}

// Strikes down AI characters playing an IC animation close to the turret. The scan runs on every
// third call to spread its cost.
void BaseDefendTurret::KnockOffClimbers() {
    if (++m_gruntCollideCheckCount % 3 != 0) return;
    KIV_List* characters = List(OBJLIST_AI);
    if (characters == nullptr) return;
    float here[3], forward[3];
    GetLocation(here);
    GetForward(forward);
    forward[2] = 0.0f;
    const float n = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
    // The push is flattened to the ground and brought to length 1; a turret facing straight up or
    // down has no ground direction, and the guard then skips the division.
    if (n > 0.0f) forward[0] /= n, forward[1] /= n;
    // A moving trolley hits climbers within 10 units of its height, a standing one within 30. The
    // band is chosen once, before the loop starts reversing the speed.
    const float band = m_curTrackVel != 0.0f ? kClimberBandMoving : kClimberBandStanding;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(characters, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        auto* ai = dynamic_cast<GenericAIObject*>(static_cast<Object*>(v));
        if (ai == nullptr || !ai->IsPlayingICAnim()) continue;
        float at[3];
        ai->GetLocation(at);
        const float dx = at[0] - here[0], dy = at[1] - here[1];
        if (dx * dx + dy * dy > kClimberReach * kClimberReach || std::fabs(at[2] - here[2]) > band) continue;
        // Each climber struck throws the trolley back the other way, so two struck in the same
        // pass leave its direction unchanged.
        m_curTrackVel = -m_curTrackVel;
        if (CameraSystem* camera = Camera()) camera->StartScreenShake(0.5f, 1.0f);
        DamageRecord record{};
        record.flags = 0x200;
        record.part = -1;
        record.amount = 1000.0f;
        record.push[0] = forward[0];
        record.push[1] = forward[1];
        record.impactForce = 300000.0f;
        record.source = this;
        std::memcpy(record.point, at, sizeof(at));
        ai->Damage(&record);
    }
}

void BaseDefendTurret::UpdateUpgrade(float dt) {
    Game* game = g_game;
    if (game != nullptr && game->m_missionInfo.turretUpgraded != 0) {
        // The request is used up here, so one upgrade counts once. A further upgrade refills the
        // timer to its full duration and does not add to it.
        game->m_missionInfo.turretUpgraded = 0;
        m_ammoUpgradeTimer = m_ammoUpgradeDuration;
    }
    m_ammoUpgradeTimer = std::max(0.0f, m_ammoUpgradeTimer - dt);
    // Swaps the loaded round for the homing one as soon as the upgrade runs. The homing shell
    // takes over the mortar shell's animation frame, so a reload under way carries on from the
    // same point. Nothing swaps back here when the time is up: the loaded homing shell stays until
    // Fire uses it.
    if (m_ammoUpgradeTimer > 0.0f && m_pFakeMortar != nullptr && m_pFakeMortar->IsVisible()) {
        m_pFakeMortar->SetVisible(false);
        if (m_pFakeHoming != nullptr) {
            m_pFakeHoming->SetVisible(true);
            const AnimInfo* normal = m_pFakeMortar->GetAnimInfo(0);
            SetAnimation(-1, m_pFakeHoming, "base_homing_reload", ANIM_SET_START, nullptr, 0.0f, nullptr,
                         normal != nullptr ? normal->curFrame : 0.0f);
        }
    }
}

// The order matters: endings are settled first, then the aim, the trolley, the placement that uses
// both, and last the weapons, which fire from the new position.
void BaseDefendTurret::Update() {
    PlayerTurret::Update();
    Game* game = g_game;
    if (game == nullptr || !IsCurrentTurret() || m_pBaseTurretWall == nullptr) return;
    const float dt = g_kivClock.dt;
    UpdateCrowd(dt);
    UpdateOverrun(dt);
    const CameraSystem* camera = Camera();
    // In this camera mode the turret stands still, while the crowd sound and the overrun troops
    // above go on.
    if (camera != nullptr && camera->GetMode() == kFreeCamera) return;
    if (m_inIntroAnim && Ended(this)) {
        m_inIntroAnim = false;
        game->m_missionInfo.preventCrosshair = 0;
    }
    if (game->m_missionInfo.baseDefendFailureMode != 0) {
        m_failureModeTimer -= dt;
        // While the countdown runs, the turret neither aims, moves nor fires. With the default of
        // 5 seconds it is removed after that time.
        if (m_failureModeTimer > 0.0f) return;
        game->m_missionInfo.baseDefendFailureMode = 0;
        Remove();
        // Remove can drop the wall, which UpdateTrolley would go on to use, so the frame must end
        // here. The same holds for the return after the death animation.
        return;
    }
    if (m_inDeathAnim) {
        m_deathFXTimer -= dt;
        if (m_deathFXTimer <= 0.0f) {
            SpawnDeathEffects();
            SetVisible(false);
            // The huge value keeps the effects from being spawned a second time while the death
            // animation plays out.
            m_deathFXTimer = 10000000.0f;
        }
        if (Ended(this)) {
            Remove();
            return;
        }
    }
    const bool animating = m_inIntroAnim || m_inDeathAnim;
    if (!animating) UpdateAim(dt, false, m_yawRange, m_pitchRange);
    UpdateTrolley(dt);
    PlaceOnTrack();
    KnockOffClimbers();
    if (!animating) {
        ControlSystem* control = Control();
        // A bound toggle key takes the place of the hold-to-zoom control; without one, zoom lasts
        // as long as the button is held.
        if (control != nullptr && control->GetBoundKey(CONTROL_TOGGLE_ZOOM) != 0) {
            if (Pressed(CONTROL_TOGGLE_ZOOM)) ToggleZoom();
        } else if (Held(CONTROL_ZOOM)) {
            ZoomIn();
        } else {
            ZoomOut(false);
        }
    }
    // Runs ahead of the trigger checks, so an upgrade taken this frame already counts for a mortar
    // shot in the same frame.
    UpdateUpgrade(dt);
    if (!animating) {
        if (Pressed(CONTROL_FIRE)) PlayOn(this, "base_turret_l5_m5_fire", kOnceLooping);
        // Holding the button repeats the gun at the pace CanFire allows, whereas the mortar needs
        // a new press for each shot.
        if (Held(CONTROL_FIRE)) {
            if (CanFire(false)) Fire(false, nullptr);
        } else {
            PlayOn(this, "base_turret_l5_m5_fire", ANIM_HOLD);
        }
        if (Pressed(CONTROL_FIRE_SPECIAL) && CanFire(true)) Fire(true, nullptr);
    }
}

// --- Firing ------------------------------------------------------------------------------------

bool BaseDefendTurret::CanFire(bool mortar) {
    if (!mortar) return PlayerTurret::CanFire(false);
    MarkShot();
    if (m_mortarLastFireTime == 0.0f) return true;
    // A homing shell still loaded after the upgrade has run out counts as special too. By default
    // the wait is 2 seconds for a special round and 4 for a normal one.
    const bool special = m_ammoUpgradeTimer > 0.0f || (m_pFakeHoming != nullptr && m_pFakeHoming->IsVisible());
    return Now() - m_mortarLastFireTime > (special ? m_mortarSpecialRecycleTime : m_mortarRecycleTime);
}

// Picks the gun's target and writes the point to aim at. A movable object under the crosshair
// wins; otherwise some shots go unguided to the crosshair point before the lock targets are used.
Object* BaseDefendTurret::ChooseTarget(float* point) {
    TargetingSystem* targeting = g_game != nullptr ? g_game->m_targeting : nullptr;
    if (targeting == nullptr) return nullptr;
    const TargetRecord* crosshair = targeting->GetCrosshairTarget();
    targeting->GetCrosshairPoint(point);
    if (crosshair->object != nullptr && (crosshair->object->GetFlags() & OBJ_MOVABLE) != 0)
        return crosshair->object;
    const TargetRecord* locks = targeting->GetLockTargets();
    int32_t filled = 0;
    for (int i = 0; i < TARGET_LOCK_COUNT; ++i)
        if (locks[i].object != nullptr) ++filled;
    if (filled == 0) {
        // With no locks left, a new number of unguided shots is drawn for the next time locks
        // appear.
        m_nonLockingCount = RandomNonLocking();
        return nullptr;
    }
    // A count of 2 falls to 1 and 0 for two unguided shots, and the third, at -1, takes a lock. It
    // stays negative after that, so later shots lock as well until the locks are gone.
    if (--m_nonLockingCount >= 0) return nullptr;
    // The pick is an index among the filled slots, not among all of them. With 3 filled, a random
    // value of 16384 gives 1, the second filled slot.
    const int32_t pick = int32_t((int64_t(KIV_RandValue()) * filled) >> 15);
    for (int i = 0, n = 0; i < TARGET_LOCK_COUNT; ++i) {
        if (locks[i].object == nullptr) continue;
        if (n++ == pick) {
            std::memcpy(point, locks[i].point, sizeof(locks[i].point));
            return locks[i].object;
        }
    }
    return nullptr;
}

bool BaseDefendTurret::Fire(bool mortar, const float*) {
    Game* game = g_game;
    PlayerObject* player = ThePlayer();
    if (mortar) {
        Projectile* made = nullptr;
        // Three cases: while the upgrade runs, special rounds are fired and the homing shell
        // reloads; once it has run out, a homing shell still showing gives one last special round
        // and the mortar shell comes back; otherwise a normal round is fired.
        if (m_ammoUpgradeTimer > 0.0f) {
            made = LaunchProjectileFromBone(m_mortarEmitterBoneName, m_mortarSpecialProjectileName, this, player, false);
            PlayOn(m_pFakeHoming, "base_homing_reload", kOnce);
        } else if (m_pFakeHoming != nullptr && m_pFakeHoming->IsVisible()) {
            made = LaunchProjectileFromBone(m_mortarEmitterBoneName, m_mortarSpecialProjectileName, this, player, false);
            if (m_pFakeMortar != nullptr) m_pFakeMortar->SetVisible(true);
            m_pFakeHoming->SetVisible(false);
            PlayOn(m_pFakeMortar, "base_mortar_reload", kOnce);
        } else {
            made = LaunchProjectileFromBone(m_mortarEmitterBoneName, m_mortarProjectileName, this, player, false);
            PlayOn(m_pFakeMortar, "base_mortar_reload", kOnce);
        }
        StartMuzzleFx(true);
        // The time is stamped even if no projectile could be made, so a failed shot still costs
        // the recycle time.
        m_mortarLastFireTime = Now();
        if (game != nullptr) ++game->m_statShotsFired;
        return made != nullptr;
    }
    const char* emitter = m_fireLeft ? m_emitterBoneName : m_emitterBone2Name;
    float start[3];
    // A missing emitter bone does not stop the gun: the shot then starts at the turret's own
    // location.
    if (!BonePosition(emitter, start)) GetLocation(start);
    float point[3];
    Object* target = ChooseTarget(point);
    auto* shot = dynamic_cast<Projectile*>(Make(m_projectileName));
    // A projectile that cannot be made is skipped; the shot still counts.
    if (shot != nullptr) {
        float aim[3] = {point[0], point[1], point[2]};
        ObjectSystem* system = System();
        const bool zeppelin = target != nullptr && system != nullptr &&
                              (uint32_t(target->GetTypeId()) == system->FindTypeId("zeppelin") ||
                               uint32_t(target->GetTypeId()) == system->FindTypeId("zeppelin_turret"));
        // Other targets are led according to the shot's speed, so the aim moves ahead of them.
        // Zeppelins are fired at directly at the chosen point, though the shot still gets them as
        // its target.
        if (target != nullptr && !zeppelin) PredictIntercept(aim, target, start, shot->GetSpeed(), true);
        const float d[3] = {aim[0] - start[0], aim[1] - start[1], aim[2] - start[2]};
        shot->SetDistances(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        shot->SetTargetObject(target, nullptr);
        shot->SetTargetPoint(aim);
        KIV_Matrix facing;
        const float direction[3] = {d[0], d[1], d[2]};
        KIV_Matrix::SetFacing(direction, nullptr, start, facing);
        shot->Launch(&facing, player);
    }
    // The two barrels take turns, even after a shot that could not be made.
    m_fireLeft = !m_fireLeft;
    if (game != nullptr) ++game->m_statShotsFired;
    StartMuzzleFx(false);
    m_lastFireTime = Now();
    return true;
}

bool BaseDefendTurret::StartMuzzleFx(bool mortar) {
    if (mortar) return StartEffectOnBone(m_mortarMuzzleFXName, m_mortarMuzzleBoneName);
    return TurretObject::StartMuzzleFx(false);
}

// --- Damage, death and removal -----------------------------------------------------------------

void BaseDefendTurret::Damage(DamageRecord* record) {
    if (record == nullptr) return;
    if (m_pGlass != nullptr) {
        Object* from = record->originator;
        // While the window is held, hits from a living originator on the turret's own side are
        // ignored, so such fire does not use up the glass.
        if (from != nullptr && from->IsPlayerSide() == IsPlayerSide() && !from->IsDead()) return;
        if (m_pGlass->IsAlive() && !m_pGlass->IsDead()) {
            char ref[24];
            // Draws one of 32 hit references, 0 to 31, for the bullet hole; a random value of
            // 16384 gives Ref_hit_16.
            std::snprintf(ref, sizeof(ref), "Ref_hit_%d", int((int64_t(KIV_RandValue()) * 32) >> 15));
            StartFollowingEffect("fx_glass_bullet_hole", m_pGlass, ref);
            // The window takes the whole record and the turret none of it, even if this hit breaks
            // the glass. The next hit finds it dead, drops it and goes on to the turret itself.
            m_pGlass->Damage(record);
            return;
        }
        Drop(m_pGlass);
    }
    // Tested after the window, so the glass can still break while the option is on.
    if (g_game != nullptr && g_game->m_options.invincible != 0) return;
    PlayerTurret::Damage(record);
}

// Starts the death but does not finish it: the base class is not called, and Update spawns the
// effects after m_deathFXDelay and calls Remove once the animation has ended.
void BaseDefendTurret::Kill(DamageRecord*) {
    ZoomOut(true);
    m_pitch = 0.0f;
    m_inDeathAnim = true;
    PlayOn(this, m_deathAnimName, kOnce);
    m_deathFXTimer = m_deathFXDelay;
}

// Sends up to six troopers at the turret and raises the flag that freezes it; Update then runs the
// countdown to Remove. A trooper that cannot be made is skipped.
void BaseDefendTurret::StartFailureMode() {
    for (int i = 0; i < kFailureTroops; ++i)
        if (auto* troop = dynamic_cast<GenericAIObject*>(Make("grunt_regular"))) troop->AttackTurret(this);
    if (g_game != nullptr) g_game->m_missionInfo.baseDefendFailureMode = 1;
}

// Used by both Remove and the destructor, so it has to stand being run twice. The wall is not
// among the parts; PlayerExit and the destructor release it.
void BaseDefendTurret::DropParts() {
    Drop(m_pGlass);
    Drop(m_pTrolley);
    Drop(m_pFakeMortar);
    Drop(m_pFakeHoming);
}

void BaseDefendTurret::Remove() {
    Game* game = g_game;
    // The player is let go first, while the turret still has its wall and its place in the game
    // state.
    if (IsCurrentTurret()) PlayerExit();
    DropParts();
    TurretObject::Remove();
    Drop(m_controller);
    StopLoop(&m_audMoveHandle);
    StopLoop(&m_crowdSoundHandle);
    StopAimLoop();
    // Losing the turret loses the mission, but only while it still runs: a
    // removal at unload after a won mission changes nothing.
    LevelManager* level = game != nullptr ? game->m_levelManager : nullptr;
    // The loading test keeps a turret removed while a level loads from ending the mission.
    if (level != nullptr && !level->IsMissionOver() && !level->IsLoading()) level->SetEndState(3);
}
