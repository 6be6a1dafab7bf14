/*
 * Two kinds of unmanned launcher watch for the player and shoot at them. Each Update tests the
 * range and hands over to CheckSightAndFire, which casts the sight ray and calls back into the
 * kind's own Fire. The range test and the ray both start from m_vLoc, which Init takes once. Fire
 * stamps m_lastFireTime, and CanFire asks Recycled whether the next shot is due. The tower kind
 * must also come to rest before it looks or shoots, and it takes a separately held tower object
 * down with it when it dies.
 */
#include "game/player/auto_turret.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/kiv_audio/kiv_audio.h"
#include "engine/math/kiv_vector.h"
#include "game/levelobjects/level_object_props.h"
#include "game/physics/ray_cast.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/projectile.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Ranges and durations read from the properties are not listed here, so a restored turret relies
// on Init having read them.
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

void AutoTurret::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                      const void* const* instanceValues) {
    TurretObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (placement != nullptr) {
        // Elements 3, 7 and 11 are the translation column of the placement matrix.
        m_vLoc[0] = placement->m[3];
        m_vLoc[1] = placement->m[7];
        m_vLoc[2] = placement->m[11];
    } else {
        GetLocation(m_vLoc);
    }
    // Starting the recycle clock at creation keeps the turret from counting as long since reloaded
    // when it first meets the player.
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

// Called each frame while the player is in range. Sight is sampled by the ray, and m_haveLOS keeps
// that answer until the next cast, so it can be up to a second old.
void AutoTurret::CheckSightAndFire(float dt) {
    PlayerObject* player = ThePlayer();
    if (player == nullptr) return;
    if (!CanFire(false)) {
        // A zero timer makes the ray due on the first frame the turret can fire again, so each
        // reload is followed by a fresh look and not by a stale answer.
        m_checkLOSTimer = 0.0f;
        return;
    }
    m_checkLOSTimer -= dt;
    if (m_checkLOSTimer <= 0.0f) {
        m_checkLOSTimer = 1.0f;
        // The ray starts 10 units above the turret's location.
        const float from[3] = {m_vLoc[0], m_vLoc[1], m_vLoc[2] + 10.0f};
        float to[3];
        player->GetHitPoint(to);
        float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        Object* hit = nullptr;
        // The guard avoids dividing by zero when both points coincide; hit then stays null and
        // counts as no sight. The extra 10 units let the ray reach past the hit point into the
        // player's body.
        if (length > 0.0f) {
            for (float& c : d) c /= length;
            CastRay(from, d, nullptr, length + 10.0f, nullptr, nullptr, &hit, nullptr, nullptr, this,
                    List(OBJLIST_TARGETS_12), nullptr, false, true, 2);
        }
        // Anything else struck first blocks the view, since the first hit must be the player
        // itself.
        m_haveLOS = hit == player;
        if (m_haveLOS) m_lastLOSTime = Now();
    }
    // Blind fire counts from the last ray that saw the player. With a duration of 1, a sighting at
    // time 20 still allows shots until just before 21.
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
    // The keys count from 1 while the array counts from 0: emitter_bone_name_1 fills
    // m_emitterNames[0].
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

// Out of range the tower spins up and hums; in range it brakes and fires once at rest. The pose is
// written on both paths, so the spin stays continuous across the change.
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
        // From the default top speed of 0.5 and a braking rate of 0.7 the tower needs about 0.71
        // seconds to stop. A resting tower dips below zero again on each later frame with a
        // positive step, which is what keeps the sight check running.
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
    // m_curSpinFrame is a fraction of the turn animation, wrapped back to at most 1. At 0.75 with
    // an animation length of 40 the pose is frame 30.
    m_curSpinFrame += dt * m_curSpinVel;
    while (m_curSpinFrame > 1.0f) m_curSpinFrame -= 1.0f;
    if (AnimInfo* channel = GetAnimInfo(0); channel != nullptr && channel->curAnimType >= 0)
        channel->curFrame = m_curSpinFrame * GetAnimLength(channel->curAnimType);
}

// Launches one rocket per emitter name, each homing on the player's chest. The fire time is
// stamped even if no rocket could be made, so a failed volley waits out the recycle time too.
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
    // The base class may leave the turret alive, so the tower dies only once the turret really
    // has. The tower's own state is tested first so that it is not killed twice.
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
    // The tower is a counted reference, given up again in Kill, Remove or the destructor.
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
    // Comparing squares spares the square root: the default range of 500 is tested as 250000.
    if (KIV_Vec3DistanceSq(at, m_vLoc) > m_activeRange * m_activeRange) return;
    CheckSightAndFire(g_kivClock.dt);
}

bool RocketBudTurret::Fire(bool, const float*) {
    PlayerObject* player = ThePlayer();
    float start[3];
    // Without a player or a muzzle bone nothing is stamped, so the shot is tried again on the next
    // frame.
    if (player == nullptr || !BonePosition(m_muzzleBoneName, start)) return false;
    float target[3];
    player->GetLocation(target);
    // The scatter covers a square on the ground and leaves the height alone. With a range of 10
    // the shell can be aimed up to about 14.1 units off, at a corner.
    target[0] += RandomFloat(-m_inaccuracyRange, m_inaccuracyRange);
    target[1] += RandomFloat(-m_inaccuracyRange, m_inaccuracyRange);
    Projectile* made = LaunchProjectileAt(start, target, this, m_projectileName);
    StartMuzzleFx(false);
    m_lastFireTime = Now();
    return made != nullptr;
}
