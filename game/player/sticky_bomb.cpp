/*
 * Carries a thrown bomb from the hand to the blast. Launch gives it a sideways arc, Update bends
 * the path back towards the target, OnImpact pins it where it struck and starts the linger timer,
 * and Detonate deals the damage. Damage can also lead to Detonate, at once or through
 * m_deathTimer, which Update counts down. m_lingering and m_fate pick the branch of Update that
 * runs. The object it stuck to is held by reference from the impact until Remove.
 */
#include "game/player/sticky_bomb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/steering.h"
#include "game/ai/teammate_object.h"
#include "game/objects/object_system.h"
#include "game/player/damage.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/projectile_kinds.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_effects.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

using player_detail::kDegreesToRadians;
using player_detail::Targeting;
using player_detail::BlackHoleActive;

namespace {

// OnImpact squares this, so characters up to and including 25 units from the bomb are told of it.
constexpr float kWarnRadius = 25.0f;
// How far OnImpact backs the bomb up along its flight when it struck no object.
constexpr float kGroundPullBack = 5.0f;
// Upper end of the random wait before a bomb caught in a blast goes off, in the unit of the
// clock's dt.
constexpr float kChainDelayMax = 0.7f;



// Gives up the reference in a slot. The slot is emptied first, so nothing that runs during the
// release can reach the object through it. An empty slot is left as it is.
void Drop(Object** held) {
    Object* object = *held;
    *held = nullptr;
    if (object != nullptr) object->DropReference();
}

}  // namespace

void StickyBombProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                                const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    GetFloatProperty(5.0f, "linger_lifetime", &m_lingerLifeTime, this, table, instanceValues);
    GetStringProperty("", "fx_stuck_object", m_fxStuckObjectName, this, table, instanceValues);
    GetStringProperty("", "fx_stuck_ground", m_fxStuckGroundName, this, table, instanceValues);
    float angle = 30.0f;
    GetFloatProperty(30.0f, "launch_angle_degrees", &angle, this, table, instanceValues);
    // The sine and cosine are worked out once here and used by Launch. The angle is negated: 30
    // degrees gives a cosine of 0.866 and a sine of -0.5, and the signs in Launch rely on that.
    m_launchCos = std::cos(-angle * kDegreesToRadians);
    m_launchSin = std::sin(-angle * kDegreesToRadians);
    m_lingerLifeTimer = 0.0f;
    // Zero means that no delayed blast is pending, so Update skips the countdown.
    m_deathTimer = 0.0f;
    m_lingering = m_fate = false;
}

float StickyBombProjectile::GetRange() {
    return g_game != nullptr ? g_game->m_globalWeapons[WEAPON_STICKYBOMB].range : 0.0f;
}

// Null only says that there is no record to read. The object inside the record is not checked
// here, so a caller that needs one has to test it.
TargetRecord* StickyBombProjectile::GetAutoAimTarget() {
    TargetingSystem* targeting = Targeting();
    return targeting != nullptr ? targeting->GetStickyTarget() : nullptr;
}

void StickyBombProjectile::GetAimPoint(float* out) {
    // Zeroed first, so without a record the caller gets the origin and not leftover values.
    out[0] = out[1] = out[2] = 0.0f;
    if (const TargetRecord* sticky = GetAutoAimTarget())
        for (int i = 0; i < 3; ++i) out[i] = sticky->point[i];
}

// For a real target the caller's refPointName is ignored and a hit point is drawn at random;
// clearing the target passes the name through.
void StickyBombProjectile::SetTargetObject(Object* target, const char* refPointName) {
    if (target == nullptr) {
        Projectile::SetTargetObject(nullptr, refPointName);
        return;
    }
    // A random one of the target's hit points.
    char name[32];
    // Scales a 15-bit draw to 0 to 6 without a division: 0 gives 0, 16384 gives 3 and 32767 gives
    // 6, so the names run from ref_hit_00 to ref_hit_06.
    std::snprintf(name, sizeof(name), "ref_hit_0%d", (7 * KIV_RandValue()) >> 15);
    Projectile::SetTargetObject(target, name);
}

void StickyBombProjectile::SetOriginator(Object* originator) {
    Projectile::SetOriginator(originator);
    // Never the thrower, the player or the player's teammates.
    RejectOriginatorByList(originator);
    // The cast of a null pointer yields null, so having no game or no player simply skips the
    // three rejections below.
    auto* player = dynamic_cast<PlayerObject*>(g_game != nullptr ? g_game->m_player : nullptr);
    if (player != nullptr) {
        Reject(player->GetMolmer());
        Reject(player->GetQ());
        Reject(player);
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The stored hit is kept without its pointers: the hit that sets the bomb
// off names the bomb and its thrower again.
const SaveTableEntry StickyBombProjectile::CLASS(StickyBombProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(StickyBombProjectile), 1, Projectile::CLASS(Projectile),
     "StickyBombProjectile"},
    SAVE_MEMBER(StickyBombProjectile, m_lingerLifeTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_lingerLifeTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_mLingerOffset, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_pHitObj, SAVE_POINTER, nullptr),
    {SAVE_DATA, uint32_t(offsetof(StickyBombProjectile, m_hitRecord)), 1,
     uint32_t(offsetof(DamageRecord, source)), nullptr, "m_hitRecord"},
    SAVE_MEMBER(StickyBombProjectile, m_hasHitRecord, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_fxStuckObjectName, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_fxStuckGroundName, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_deathTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_launchCos, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_launchSin, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_launchTime, SAVE_TIME, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_fate, SAVE_DATA, nullptr),
    SAVE_MEMBER(StickyBombProjectile, m_lingering, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void StickyBombProjectile::SaveRead() {
    Projectile::SaveRead();
    // A stuck bomb is silent, because OnImpact stops the loop, so only one still in flight starts
    // it again. The -1 test keeps a second loop from starting over a running one, and dynamite has
    // no loop here or in Launch.
    if (!m_lingering && m_loopSound == -1 && std::strstr(GetTemplateName(), "dynamite") == nullptr)
        m_loopSound = PlaySoundHere("wpn_sticky_grenade_lp", true);
}

void StickyBombProjectile::Launch(const KIV_Matrix* matrix, Object* originator) {
    // A refused placement leaves the bomb without velocity, sound or launch time.
    if (!PlaceForLaunch(matrix, originator)) return;
    const float dx = m_vTarget[0] - m_vLocation[0], dy = m_vTarget[1] - m_vLocation[1];
    // Farther throws fly faster. The level distance to the target is added to the speed: a speed
    // of 40 and a target 30 away in x and 40 in y give 40 + 50 = 90. Height is not counted.
    m_speed += std::sqrt(dx * dx + dy * dy);
    // The arc is solved for a point 4 units below the target point.
    const float aim[3] = {m_vTarget[0], m_vTarget[1], m_vTarget[2] - 4.0f};
    float velocity[3];
    CalcLaunchVelocity(velocity, m_vLocation, aim, m_speed, PROJECTILE_GRAVITY, true);
    // Thrown off to one side; the homing brings it back.
    const float x = velocity[0], y = velocity[1];
    // Turns the level part of the velocity by the launch angle and leaves the climb alone. With 30
    // degrees, (10, 0) becomes (8.66, 5). Both lines read the copies x and y, since velocity[0] is
    // already overwritten when velocity[1] is computed.
    velocity[0] = m_launchCos * x + m_launchSin * y;
    velocity[1] = m_launchCos * y - m_launchSin * x;
    SetLinearVelocity(velocity);
    if (std::strstr(GetTemplateName(), "dynamite") == nullptr) m_loopSound = PlaySoundHere("wpn_sticky_grenade_lp", true);
    OnLaunched();
    m_launchTime = g_kivClock.now;
}

void StickyBombProjectile::Update() {
    if (!IsAlive()) return;
    // Counted before the linger branch, so the chain delay runs for a bomb in flight as well as
    // for a stuck one.
    if (m_deathTimer > 0.0f) {
        m_deathTimer -= g_kivClock.dt;
        if (m_deathTimer <= 0.0f) {
            Detonate();
            return;
        }
    }
    if (m_lingering) {
        // The bomb is moved along with what it stuck to before the timer is tested, so a blast in
        // this frame happens at the current place.
        FollowStick(m_mLingerOffset);
        m_lingerLifeTimer -= g_kivClock.dt;
        if (m_lingerLifeTimer <= 0.0f) Detonate();
        return;
    }
    Projectile::Update();
    // The life and linger state are tested again because the base update may have changed them. A
    // bomb that has begun to drop, or one under an active black hole, gets no steering.
    if (!IsAlive() || m_lingering || BlackHoleActive() || m_fate) return;
    float P[3];
    TargetPoint(P);
    // With a target it homes however far it has flown. Without one it homes on the aim point only
    // until it has covered the initial distance.
    if (m_totalDist < m_initialDist || m_pTargetObj != nullptr) {
        // Keener the nearer it comes; a target at the throw point counts as
        // reached. The force lasts its arrival time, 1 / k.
        const float distance = std::sqrt(KIV_Vec3DistanceSq(P, m_vLocation));
        // Runs from 2 at the throw distance to 7 at the target. With an initial distance of 100,
        // being 50 away gives 0.5 * 5 + 2 = 4.5. The min keeps a bomb farther away than it started
        // from going below 2.
        const float k =
            m_initialDist > 0.0f ? (1.0f - std::min(distance, m_initialDist) / m_initialDist) * 5.0f + 2.0f : 7.0f;
        float desired[3], length = 0.0f;
        SteerApproachClamped(m_vLocation, P, desired, &length, m_speed, m_speed, 1.0f, 0.0f);
        SteerVelocityFor(desired, k);
        return;
    }
    // Past its aim point with nothing to home on: it drops.
    m_initialDist = 0.0f;
    // Makes the drop a one-time step, since the test after the base update returns early from now
    // on. The last steering force is cancelled as well, or it would go on bending the fall.
    m_fate = true;
    FallUnderGravity();
    CancelMoveForce();
}

bool StickyBombProjectile::OnImpact(Object* hit, DamageRecord* record, const char*) {
    float direction[3] = {m_vLocation[0] - m_vLastLocation[0], m_vLocation[1] - m_vLastLocation[1],
                          m_vLocation[2] - m_vLastLocation[2]};
    KIV_Vec3Normalize(direction, direction);
    float at[3];
    std::memcpy(at, record->point, sizeof(at));
    // No object means the ground or other level geometry. The bomb is set back 5 units against its
    // flight: coming straight down onto height 0, it rests at height 5.
    if (hit == nullptr)
        for (int i = 0; i < 3; ++i) at[i] -= kGroundPullBack * direction[i];
    SetPosition(false, at);
    // The location is copied by hand because the warning distances below are measured from it in
    // this same call.
    std::memcpy(m_vLocation, at, sizeof(m_vLocation));
    StopSoundHandle(&m_loopSound);
    // Only the first impact does this. A bomb that is already stuck is keyframed and listed, and
    // its camera view has been ended.
    if (!m_lingering) {
        SetKeyframed(true);
        if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_EXTRA_GRAVITY));
        if (g_game != nullptr && g_game->m_camera != nullptr) g_game->m_camera->EndStickyBombView(this);
    }
    CancelMoveForce();
    const float still[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(still);
    StickTo(record, hit, &m_mLingerOffset);
    // Refilled on each impact, so striking something again starts the full linger time over.
    m_lingerLifeTimer = m_lingerLifeTime;
    m_lingering = true;
    // The new reference is taken before the old one is dropped. If both are the same object,
    // dropping first could free it.
    if (hit != nullptr) hit->AddReference();
    Drop(&m_pHitObj);
    m_pHitObj = hit;
    // A copy, because the record belongs to the caller and Detonate needs it much later. Detonate
    // overwrites its point with the place of the blast.
    m_hitRecord = *record;
    m_hasHitRecord = true;
    StartFollowingEffect(hit != nullptr ? m_fxStuckObjectName : m_fxStuckGroundName, this, nullptr);
    // The victim learns it carries a bomb; the characters around it see it.
    // The switch is read as a 32-bit flag by the characters' reaction.
    static int32_t kYes = 1;
    // The victim is told with the bomb as the first argument; bystanders below get null there and
    // the victim second. The flag is static, so its address stays valid after this call.
    if (hit != nullptr) hit->OnHitBy(this, nullptr, &kYes);
    if (ObjectSystem* system = System()) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(system->GetList(OBJLIST_AI), &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* other = static_cast<Object*>(value);
            // The victim has been told already, and the dead have nothing to react to.
            if (other == hit || !other->IsAlive()) continue;
            float where[3];
            other->GetLocation(where);
            if (KIV_Vec3DistanceSq(where, m_vLocation) <= kWarnRadius * kWarnRadius)
                other->OnHitBy(nullptr, hit, &kYes);
        }
    }
    return false;
}

void StickyBombProjectile::Damage(DamageRecord* record) {
    // A bomb whose health is used up ignores more damage, so one waiting for its chain delay can't
    // be set off early by a shot.
    if (record == nullptr || m_curHealth <= 0.0f || !IsAlive()) return;
    m_curHealth -= record->amount;
    if (m_curHealth > 0.0f) {
        // Matters when the amount is negative: such a record heals, but not past the maximum.
        m_curHealth = std::min(m_curHealth, m_maxHealth);
        return;
    }
    // The delay scales the random draw, so 16384 gives 0.35. A draw of 0 is raised to 0.0001,
    // because Update reads a timer of 0 as none running and the bomb would stay there with no
    // health left.
    if ((record->flags & DAMAGE_AREA) != 0) {
        // Caught in a blast: it follows a moment later (a chain of bombs ripples).
        if (m_deathTimer <= 0.0f)
            m_deathTimer = std::max(float(KIV_RandValue()) * kChainDelayMax / 32768.0f, 1e-4f);
    } else {
        Detonate();
    }
}

void StickyBombProjectile::Detonate() {
    if (!IsAlive()) return;
    // Cleared before the blast is applied. If the blast reaches this bomb, Damage finds no health
    // and returns without starting a second explosion.
    m_curHealth = 0.0f;
    // Read afresh, since a stuck bomb may have been carried away from where it struck.
    GetLocation(m_vLocation);
    m_hitRecord.point[0] = m_vLocation[0];
    m_hitRecord.point[1] = m_vLocation[1];
    m_hitRecord.point[2] = m_vLocation[2];
    if (m_areaDamage.amount != 0.0f)
        ApplyAreaDamage(&m_areaDamage, m_pHitObj, m_vLocation, this, m_impactForce, m_pOriginator, GetDamageKind(),
                        nullptr);
    // The direct hit only when it stuck to something (not the ground, not shot in flight).
    if (m_pHitObj != nullptr && m_hasHitRecord && m_pHitObj->IsAlive()) {
        // Taken before the hit, so ReportHit can compare the health on both sides of it.
        const float before = m_pHitObj->GetHealth();
        ApplyHitDamage(m_pHitObj, this, &m_hitRecord);
        ReportHit(m_pHitObj, before);
    }
    m_lastHit = m_pHitObj;
    OnEnded(m_pHitObj, nullptr);
    Kill(nullptr);  // its removal lets go of what it stuck to
}

void StickyBombProjectile::Remove() {
    // Needed for a bomb that is removed without going off as well; after Drop the slot is null, so
    // a repeated call releases nothing twice.
    Drop(&m_pHitObj);
    StopSoundHandle(&m_loopSound);
    Projectile::Remove();
}
