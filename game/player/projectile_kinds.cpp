/*
 * Gives the projectile kinds their own flight and ending on top of the shared Projectile base, and
 * turns a factory type id into an object of the right class. Init reads template properties,
 * Launch sets the starting velocity, Update steers or turns the projectile frame by frame, and
 * OnImpact or Kill deals the damage and ends it. The ballistic kinds must both fall under gravity
 * from Init on and plan their arc with the same gravity constant. The homing kinds instead bend
 * their velocity in Update. The base Update can end a projectile, so overrides that go on working
 * after it test IsAlive first. Weapon ranges and spreads come from g_game, which may be null.
 */
#include "game/player/projectile_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/steering.h"
#include "game/ai/twiglets.h"
#include "game/effects/fx_data.h"
#include "game/effects/particle_pool.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/player/black_hole.h"
#include "game/player/damage.h"
#include "game/player/land_shark.h"
#include "game/player/player_internal.h"
#include "game/player/sticky_bomb.h"
#include "game/player/weapon_effects.h"
#include "game/world/game.h"

using player_detail::BlackHoleActive;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The kinds' own members after the projectile's. The pass-by sounds are not
// saved (no sound is), only whether a kind has played its one.
const SaveTableEntry GurnerProjectile::CLASS(GurnerProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GurnerProjectile), 1, Projectile::CLASS(Projectile), "GurnerProjectile"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// m_passedBy is inherited, not declared here, so each kind that plays a pass-by sound lists it in
// its own table. The header row names the table of the direct base class, and has to change if the
// inheritance does.
const SaveTableEntry ForgeCannonProjectile::CLASS(ForgeCannonProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ForgeCannonProjectile), 1, GurnerProjectile::CLASS(GurnerProjectile),
     "ForgeCannonProjectile"},
    SAVE_MEMBER(ForgeCannonProjectile, m_passedBy, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry RocketBudProjectile::CLASS(RocketBudProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(RocketBudProjectile), 1, GurnerProjectile::CLASS(GurnerProjectile),
     "RocketBudProjectile"},
    SAVE_MEMBER(RocketBudProjectile, m_passedBy, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The speeds are stored as Init left them, already multiplied by three, and the homing delay as
// whatever remains of it, so a restored missile must not have them scaled or started again.
const SaveTableEntry VindalooProjectile::CLASS(VindalooProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(VindalooProjectile), 1, Projectile::CLASS(Projectile),
     "VindalooProjectile"},
    SAVE_MEMBER(VindalooProjectile, m_maxSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(VindalooProjectile, m_startSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(VindalooProjectile, m_homingDelayDuration, SAVE_DATA, nullptr),
    SAVE_MEMBER(VindalooProjectile, m_fullSpeedDist, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// m_turnPower grows during the flight, so it has to be saved along with the fixed proximity.
const SaveTableEntry RocketTowerProjectile::CLASS(RocketTowerProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(RocketTowerProjectile), 1, VindalooProjectile::CLASS(VindalooProjectile),
     "RocketTowerProjectile"},
    SAVE_MEMBER(RocketTowerProjectile, m_stopHomingProx, SAVE_DATA, nullptr),
    SAVE_MEMBER(RocketTowerProjectile, m_turnPower, SAVE_DATA, nullptr),
    SAVE_MEMBER(RocketTowerProjectile, m_passedBy, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// A stuck arrow needs its remaining linger time, the flag and the offset to stay on what it hit.
// The trail is a pointer to another object, hence its own entry type and the FxData table.
const SaveTableEntry ArrowProjectile::CLASS(ArrowProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ArrowProjectile), 1, Projectile::CLASS(Projectile), "ArrowProjectile"},
    SAVE_MEMBER(ArrowProjectile, m_lingerLifeTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArrowProjectile, m_lingering, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArrowProjectile, m_mLingerOffset, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArrowProjectile, m_fxTrail, SAVE_POINTER, FxData::CLASSV(FxData)),
    SAVE_MEMBER(ArrowProjectile, m_passedBy, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The grenade adds no members of its own; the table only supplies its name and size and the link
// to the base's entries.
const SaveTableEntry GrenadeProjectile::CLASS(GrenadeProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GrenadeProjectile), 1, Projectile::CLASS(Projectile), "GrenadeProjectile"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry CaptainRocket::CLASS(CaptainRocket)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(CaptainRocket), 1, Projectile::CLASS(Projectile), "CaptainRocket"},
    SAVE_MEMBER(CaptainRocket, m_minSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(CaptainRocket, m_maxSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(CaptainRocket, m_turnPower, SAVE_DATA, nullptr),
    SAVE_MEMBER(CaptainRocket, m_doDumbFire, SAVE_DATA, nullptr),
    SAVE_MEMBER(CaptainRocket, m_passedBy, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry MonkBasketProjectile::CLASS(MonkBasketProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(MonkBasketProjectile), 1, Projectile::CLASS(Projectile),
     "MonkBasketProjectile"},
    SAVE_MEMBER(MonkBasketProjectile, m_startHeight, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// In world units. The rocket tower's missile does not use it and passes 50 instead.
constexpr float kPassByRange = 70.0f;
constexpr float kFaceMinimumSpeed = 0.0f;
// The collision layer of twiglets made by a cluster.
constexpr uint32_t kTwigletLayer = 0x20000;

// The kind indexes the weapon table directly, so it must be one of the WEAPON_ ids. The result
// points into the game object and is null when there is no game.
const GameWeapon* Weapon(int kind) {
    return g_game != nullptr ? &g_game->m_globalWeapons[kind] : nullptr;
}

// Without a game the range comes out as 0, so callers need no null test of their own.
float WeaponRange(int kind) {
    const GameWeapon* weapon = Weapon(kind);
    return weapon != nullptr ? weapon->range : 0.0f;
}

// A uniform float in [low, high).
float Uniform(float low, float high) {
    return RandomRange(low, high);
}

// Half the time the first name, else the second.
const char* EitherOf(const char* first, const char* second) {
    // Multiplying by 100 and shifting by 15 maps a random value below 32768 to 0..99: 16384 gives
    // 50 and picks the first name, 16383 gives 49 and picks the second.
    return (KIV_RandValue() * 100 >> 15) >= 50 ? first : second;
}

using Reader = const KIV_HashTable*;

// The player and the characters and objects of its side.
bool OnPlayersSide(Object* object) {
    return object->IsPlayer() || object->IsPlayerSide();
}

}  // namespace

// --- Plain bullets ---------------------------------------------------------------------------

uint32_t ProjectileVariant::GetDamageKind() {
    // The variant's bit is added to the base's bits and does not replace them. Plain, machine-gun
    // and rifle bullets keep the base's kind unchanged.
    uint32_t bits = Projectile::GetDamageKind();
    switch (m_variant) {
        case BulletVariant::Stig:
            bits |= DAMAGE_STIG_BULLET;
            break;
        case BulletVariant::AiSniper:
            bits |= DAMAGE_SNIPER_BULLET;
            break;
        case BulletVariant::BaseTurret:
            bits |= DAMAGE_BASE_TURRET;
            break;
        default:
            break;
    }
    return bits;
}

// The range is looked up in the weapon table at each call, not stored in the bullet. The variants
// named here must match those in HasRangeLimit.
float ProjectileVariant::GetRange() {
    switch (m_variant) {
        case BulletVariant::MachineGun:
            return WeaponRange(WEAPON_MACHINEGUN);
        case BulletVariant::Rifle:
            return WeaponRange(WEAPON_RIFLE);
        default:
            return Projectile::GetRange();
    }
}

// A variant given a weapon range in GetRange has to be listed here too, or it would report a range
// but no limit.
bool ProjectileVariant::HasRangeLimit() {
    return m_variant == BulletVariant::MachineGun || m_variant == BulletVariant::Rifle;
}

// The base call has to come first: the spread is scaled by m_initialDist and then added to
// m_vTarget. A null point, or no game, leaves the aim without spread.
void ProjectileVariant::SetTargetPoint(const float* point) {
    Projectile::SetTargetPoint(point);
    if (point == nullptr || g_game == nullptr) return;
    float s = 0.0f;
    if (m_variant == BulletVariant::MachineGun) {
        // The spread grows with the time the trigger has been held, up to its full width.
        const float w = Weapon(WEAPON_MACHINEGUN)->spreadPercent;
        // With a spread of 4 percent, a trigger held for 0.5 and a target 500 units away, this is
        // min(4, 2) * 500 * 0.01 = 10 units to either side. From a firing time of 1 on it stays at
        // the full 20.
        s = std::min(w, w * g_game->m_aiGlobals.machineGunFiringTimer) * m_initialDist * 0.01f;
    } else if (m_variant == BulletVariant::BaseTurret && m_pTargetObj == nullptr) {
        // The turret has its full spread from the first shot. The target object is tested at this
        // moment, so it must be set before the point if it is to keep the aim exact.
        s = Weapon(WEAPON_BASE_DEFEND)->spreadPercent * m_initialDist * 0.01f;
    }
    // Written as a negated comparison so that a NaN spread is turned away as well as zero or a
    // negative one.
    if (!(s > 0.0f)) return;
    // Each axis gets its own draw, so the aim point ends up somewhere in a cube of side 2s around
    // the true one. m_initialDist is not recomputed here after the shift.
    for (float& c : m_vTarget) c += Uniform(-s, s);
}

// --- Sniper bullet ---------------------------------------------------------------------------

float SniperGunBullet::GetRange() {
    return WeaponRange(WEAPON_SNIPERGUN);
}

void SniperGunBullet::SetOriginator(Object* originator) {
    Projectile::SetOriginator(originator);
    // On top of the base's handling of the shooter, and the count starts again from zero, so a
    // reward depends only on hits made since this call.
    RejectOriginatorByList(originator);
    m_numKills = 0;
}

// Returns true when the bullet flies on and false when it has ended. Anything on the targets list
// is damaged and passed through; the first other hit, or a hit on nothing, falls through to the
// reward and to Kill. The reward is therefore decided once, where the bullet stops, from the count
// gathered on the way.
bool SniperGunBullet::OnImpact(Object* hit, DamageRecord* record, const char* material) {
    ObjectSystem* system = System();
    // 1: an enemy is pierced: the next ray passes through it.
    const bool pierced = hit != nullptr && system != nullptr && hit->IsInList(system->GetList(OBJLIST_TARGETS_8));
    if (pierced) Reject(hit);
    if (m_areaDamage.amount != 0.0f)
        ApplyAreaDamage(&m_areaDamage, hit, record->point, this, m_impactForce, m_pOriginator, GetDamageKind(),
                        nullptr);
    if (hit != nullptr) {
        ApplyHitDamage(hit, this, record);
        // Counts each character struck without asking whether the hit killed it, and includes a
        // character that is not pierced and so stops the bullet.
        if (hit->IsCharacter()) ++m_numKills;
    }
    if (pierced) return true;
    // 4: several kills in one shot are rewarded in front of the player.
    Object* player = g_game != nullptr ? g_game->m_player : nullptr;
    // Two characters pierced before a wall give a count of 2 and the smaller name's pickup,
    // \"pickup_health_1\"; three or more give \"pickup_health_2\". With none or one there is no
    // reward.
    const char* reward = m_numKills >= 3 ? "pickup_health_2" : m_numKills == 2 ? "pickup_health_1" : nullptr;
    if (reward != nullptr && player != nullptr && player->IsAlive()) {
        float at[3], forward[3];
        player->GetLocation(at);
        player->GetForward(forward);
        KIV_Matrix placement;
        KIV_Matrix::SetIdentity(placement);
        // Cells 3, 7 and 11 hold the translation. The forward vector's z is left out, so the
        // pickup's height depends only on where the player stands, not on where they look.
        placement.m[3] = at[0] + 15.0f * forward[0];
        placement.m[7] = at[1] + 15.0f * forward[1];
        placement.m[11] = at[2] + 4.0f;
        // A refused reward is simply not there.
        CreateObject(nullptr, reward, system, &placement, PROJECTILE_RUNTIME_SPAWN, nullptr, nullptr, nullptr, 0,
                     OBJECT_TYPE_NONE, 0);
    }
    // Both the object's position and the projectile's own m_vLocation are moved to the hit point
    // before OnEnded, so the ending takes place there and not where the last step left the bullet.
    SetPosition(false, record->point);
    std::memcpy(m_vLocation, record->point, sizeof(m_vLocation));
    m_lastHit = hit;
    OnEnded(hit, material);
    Kill(nullptr);
    return false;
}

// --- Ballistic rockets and mortars -----------------------------------------------------------

void GurnerProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                            const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    // The launch arc counts on gravity pulling the body down. Without this call the rocket would
    // keep its upward launch velocity and overshoot the aim point.
    FallUnderGravity();
}

// The speed grows with the horizontal distance, so the flight takes a little under one second: 95
// units away gives 100 units per second, or 0.95 seconds. The extra 5 keeps the speed above zero
// when the aim point lies straight above or below.
float GurnerProjectile::ArcSpeed() {
    const float dx = m_vTarget[0] - m_vLocation[0], dy = m_vTarget[1] - m_vLocation[1];
    return std::sqrt(dx * dx + dy * dy) + 5.0f;
}

void GurnerProjectile::Launch(const KIV_Matrix* matrix, Object* originator) {
    // Placement has to succeed before the arc is planned, because the plan starts from
    // m_vLocation. On failure no velocity is set and OnLaunched is not called.
    if (!PlaceForLaunch(matrix, originator)) return;
    float velocity[3];
    // ArcSpeed is virtual, so a derived kind changes its arc by overriding that alone:
    // RocketBudProjectile puts its fixed m_speed through this same plan.
    CalcLaunchVelocity(velocity, m_vLocation, m_vTarget, ArcSpeed(), PROJECTILE_GRAVITY, true);
    SetLinearVelocity(velocity);
    OnLaunched();
}

void GurnerProjectile::Update() {
    Projectile::Update();
    if (!IsAlive()) return;
    FaceVelocity(false, kFaceMinimumSpeed);
    // An empty name means the kind is silent, which is the case for plain GurnerProjectile
    // objects.
    if (PassBySound()[0] != 0) PassBy(PassBySound(), kPassByRange);
}

uint32_t ForgeCannonProjectile::GetDamageKind() {
    return Projectile::GetDamageKind() | DAMAGE_FORGE_MORTAR;
}

// --- Homing missiles -------------------------------------------------------------------------

void VindalooProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                              const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto table = static_cast<Reader>(propertyTable);
    GetFloatProperty(7.0f, "start_speed", &m_startSpeed, this, table, instanceValues);
    GetFloatProperty(70.0f, "max_speed", &m_maxSpeed, this, table, instanceValues);
    GetFloatProperty(0.7f, "homing_delay_duration", &m_homingDelayDuration, this, table, instanceValues);
    GetFloatProperty(50.0f, "full_speed_distance", &m_fullSpeedDist, this, table, instanceValues);
    // SteerToward divides by this distance, so a template value of zero or less must not get
    // through.
    m_fullSpeedDist = std::max(m_fullSpeedDist, 1.0f);
    // Template speeds are a third of those flown: the defaults of 7 and 70 become 21 and 210.
    // RocketTowerProjectile gets the same scaling, since its Init calls this one.
    m_startSpeed *= 3.0f;
    m_maxSpeed *= 3.0f;
    m_speed = m_startSpeed;
}

uint32_t VindalooProjectile::GetDamageKind() {
    return Projectile::GetDamageKind() | DAMAGE_VINDALOO;
}

float VindalooProjectile::GetRange() {
    return WeaponRange(WEAPON_VINDALOO);
}

namespace {


}  // namespace

void VindalooProjectile::Update() {
    Projectile::Update();
    if (!IsAlive()) return;
    // The delay counts down even while a black hole is active, so homing may start the moment the
    // black hole is gone. The return below skips steering and facing alike.
    m_homingDelayDuration -= g_kivClock.dt;
    if (BlackHoleActive()) return;
    if (m_homingDelayDuration <= 0.0f) {
        float P[3];
        TargetPoint(P);
        const float b = std::sqrt(KIV_Vec3DistanceSq(P, m_vLocation));
        // Compares with the distance of the last steered frame, not the closest so far. After 40,
        // a distance of 41.5 sets the missile off, while 40.8 is within the one unit of slack and
        // becomes the new value to compare with.
        if (b > m_previousDist + 1.0f) {
            // 4: it passed its target: it goes off where it is.
            if (m_pTargetObj != nullptr) {
                DamageRecord record;
                RecordHere(&record, m_vFront);
                ApplyHitDamage(m_pTargetObj, this, &record);
            }
            if (m_areaDamage.amount != 0.0f)
                ApplyAreaDamage(&m_areaDamage, nullptr, m_vLocation, nullptr, m_impactForce, m_pOriginator,
                                GetDamageKind(), nullptr);
            // Set before OnEnded, which is itself given no hit object because the missile touched
            // nothing.
            m_lastHit = m_pTargetObj;
            OnEnded(nullptr, nullptr);
            Kill(nullptr);
            return;
        }
        // 5: faster and keener the nearer it comes. A target at the launch
        // point (no initial distance) counts as reached.
        m_previousDist = b;
        const float initial = m_initialDist;
        // The gain runs from 0.5 at the launch distance or beyond to 100.5 at the target. Launched
        // from 400 units and now at 100, it is (1 - 100 / 400) * 100 + 0.5 = 75.5.
        const float p = initial > 0.0f ? (1.0f - std::min(b, initial) / initial) * 100.0f + 0.5f : 100.5f;
        SteerToward(P, b, p);
    }
    FaceVelocity(false, kFaceMinimumSpeed);
}

// Shared with RocketTowerProjectile, which passes a gain that grows with time where this class's
// Update passes one that grows with nearness.
void VindalooProjectile::SteerToward(const float* point, float distance, float gain) {
    // From the start speed at launch up to the full speed once it has come
    // the full-speed distance nearer.
    const float initial = m_initialDist;
    // With the default speeds of 21 and 210 and a full-speed distance of 50, a missile 20 units
    // nearer than at launch flies at 21 + 189 * 20 / 50 = 96.6. One launched from only 30 units
    // away gets no faster than 134.4. Without an initial distance it keeps the start speed.
    const float covered = initial > 0.0f ? initial - std::min(distance, initial) : 0.0f;
    const float speed =
        m_startSpeed + (m_maxSpeed - m_startSpeed) * std::min(covered, m_fullSpeedDist) / m_fullSpeedDist;
    float desired[3], length = 0.0f;
    // The same speed fills both places where CaptainRocket passes its minimum and maximum, so the
    // distance affects the speed only through the formula above.
    SteerApproachClamped(m_vLocation, point, desired, &length, speed, speed, 1.0f, 0.0f);
    SteerVelocityFor(desired, gain);
}

void RocketTowerProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                                 const void* propertyTable, const void* const* instanceValues) {
    VindalooProjectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    GetFloatProperty(200.0f, "stop_homing_proximity", &m_stopHomingProx, this, static_cast<Reader>(propertyTable),
                     instanceValues);
    // Update raises this value, so Init puts it back to its starting point.
    m_turnPower = 1.0f;
}

void RocketTowerProjectile::Update() {
    // Calls the base Projectile's Update and not VindalooProjectile's, so this missile does not
    // detonate on passing its target and does not use the nearness gain.
    Projectile::Update();
    if (!IsAlive()) return;
    m_homingDelayDuration -= g_kivClock.dt;
    // The name is drawn anew each frame, and the one drawn when the sound starts is heard. It
    // stands before the black-hole test, so the sound can still play while homing is suspended.
    PassBy(EitherOf("wpn_rocket_passby_med_2", "wpn_rocket_passby_med_1"), 50.0f);
    if (BlackHoleActive()) return;
    // Unlike VindalooProjectile, it homes only on a target object and not on a bare aim point, so
    // without an object it holds its course.
    if (m_homingDelayDuration <= 0.0f && m_pTargetObj != nullptr) {
        float P[3], to[3];
        TargetPoint(P);
        for (int i = 0; i < 3; ++i) to[i] = P[i] - m_vLocation[i];
        const float distance = KIV_Vec3Length(to);
        // With m_vFront of unit length this is the cosine of the angle to the target, so the 0.7
        // below means within about 45 degrees. At distance zero it counts as facing the target,
        // which also avoids a division by zero.
        const float facing =
            distance > 0.0f ? (m_vFront[0] * to[0] + m_vFront[1] * to[1] + m_vFront[2] * to[2]) / distance : 1.0f;
        if (facing > 0.7f && distance < m_stopHomingProx) {
            DropTarget();  // close and on course: it flies on straight from here
        } else {
            m_previousDist = distance;
            // Grows by 4 for each second of actual homing: after two seconds it is 9. Time spent
            // in the delay or under a black hole adds nothing.
            m_turnPower += 4.0f * g_kivClock.dt;
            SteerToward(P, distance, m_turnPower);
        }
    }
    FaceVelocity(false, kFaceMinimumSpeed);
}

// --- Arrow -----------------------------------------------------------------------------------

void ArrowProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    GetFloatProperty(10.0f, "linger_lifetime", &m_lingerLifeTime, this, static_cast<Reader>(propertyTable),
                     instanceValues);
    FallUnderGravity();
}

// The launch velocity is worked out here instead of through CalcLaunchVelocity, so that the
// horizontal speed is exactly m_speed whatever the height difference.
void ArrowProjectile::Launch(const KIV_Matrix* matrix, Object* originator) {
    if (!PlaceForLaunch(matrix, originator)) return;
    // The arc that reaches the aim point at the arrow's horizontal speed. A
    // shot straight up or down, or an arrow without speed, has no flight time
    // across: it leaves along its matrix at its speed.
    const float dx = m_vTarget[0] - m_vLocation[0], dy = m_vTarget[1] - m_vLocation[1];
    const float across = std::sqrt(dx * dx + dy * dy);
    float velocity[3];
    if (across > 1e-4f && m_speed > 0.0f) {
        // For a level target 100 units away at speed 50, t is 2 and the upward velocity is 0.5 *
        // 64.3481 * 2 = 64.3481, as the gravity constant is negative. After 2 seconds the rise of
        // 128.6962 equals the fall, and the arrow is at the target's height.
        const float t = across / m_speed;
        velocity[0] = dx / t;
        velocity[1] = dy / t;
        velocity[2] = (m_vTarget[2] - m_vLocation[2]) / t - 0.5f * PROJECTILE_GRAVITY * t;
    } else {
        // Cells 1, 5 and 9 are the matrix's second column; the arrow leaves along its opposite
        // direction.
        for (int i = 0; i < 3; ++i) velocity[i] = -matrix->m[1 + 4 * i] * m_speed;
    }
    // Mass times velocity, so a body at rest takes on just the planned velocity. If the body were
    // already moving, the two would add up.
    const float impulse[3] = {velocity[0] * m_mass, velocity[1] * m_mass, velocity[2] * m_mass};
    ApplyImpulse(impulse, nullptr);
    std::memcpy(m_vVelocity, velocity, sizeof(velocity));
    FaceVelocity(false, kFaceMinimumSpeed);
    m_fxTrail = OnLaunched();
}

// Has three states: stuck and lingering, held by a lock parent, or in flight. Only the flying
// arrow runs the base Update, since the other two are not to move or hit anything by themselves.
void ArrowProjectile::Update() {
    if (!IsAlive()) return;
    if (m_lingering) {
        FollowStick(m_mLingerOffset);
        m_lingerLifeTime -= g_kivClock.dt;
        // When the linger time is used up the arrow is killed at last; OnImpact leaves it alive.
        if (m_lingerLifeTime <= 0.0f) Kill(nullptr);
        return;
    }
    if (GetLockParent() != nullptr) return;
    SetAnchorFlag(false);
    Projectile::Update();
    // The base Update can lead to OnImpact, which sets m_lingering. Facing the velocity after that
    // would turn an arrow that has just stuck.
    if (!IsAlive() || m_lingering) return;
    PassBy(EitherOf("wpn_arrow_norm_by_2", "wpn_arrow_norm_by_1"), kPassByRange);
    FaceVelocity(false, kFaceMinimumSpeed);
}

bool ArrowProjectile::OnImpact(Object* hit, DamageRecord* record, const char* material) {
    SetPosition(false, record->point);
    std::memcpy(m_vLocation, record->point, sizeof(m_vLocation));
    const float still[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(still);  // a keyframed body would drift on at its speed
    SetKeyframed(true);
    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_EXTRA_GRAVITY));
    // The offset filled in here is what Update hands to FollowStick on later frames, so the arrow
    // keeps its place on an object that moves.
    StickTo(record, hit, &m_mLingerOffset);
    if (m_areaDamage.amount != 0.0f)
        ApplyAreaDamage(&m_areaDamage, hit, record->point, this, m_impactForce, m_pOriginator, GetDamageKind(),
                        nullptr);
    if (hit != nullptr) ApplyHitDamage(hit, this, record);
    m_fxTrail = nullptr;  // the trail was started to follow the arrow and ends with its script
    m_lingering = true;
    OnEnded(hit, material);
    // There is no Kill here, unlike in the other impacts: the arrow stays in play to linger, so
    // the end of its flight is reported separately.
    ReportEnd(hit);
    return false;
}

void ArrowProjectile::Remove() {
    // Only lets go of the pointer; the effect itself is not stopped here.
    m_fxTrail = nullptr;
    Projectile::Remove();
}

// --- Grenade ---------------------------------------------------------------------------------

void GrenadeProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                             const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    FallUnderGravity();
}

void GrenadeProjectile::Launch(const KIV_Matrix* matrix, Object* originator) {
    if (!PlaceForLaunch(matrix, originator)) return;
    // Lobbed to fall 20 units short of a far aim point.
    float aim[3];
    std::memcpy(aim, m_vTarget, sizeof(aim));
    float to[3] = {aim[0] - m_vLocation[0], aim[1] - m_vLocation[1], aim[2] - m_vLocation[2]};
    const float distance = KIV_Vec3Length(to);
    // The aim is pulled back along the straight line to the target, height included: 100 units
    // away becomes 80. At 20 units or nearer it is left alone, which also keeps a zero distance
    // out of the division.
    if (distance > 20.0f)
        for (int i = 0; i < 3; ++i) aim[i] -= to[i] / distance * 20.0f;
    float velocity[3];
    CalcLaunchVelocity(velocity, m_vLocation, aim, m_speed, PROJECTILE_GRAVITY, false);
    SetLinearVelocity(velocity);
    OnLaunched();
    // A tiny random push, each axis in [0, 0.05), so that equal throws do not fly quite alike. It
    // comes after the velocity is set so that it acts on the grenade in flight.
    const float wobble[3] = {Uniform(0.0f, 0.05f), Uniform(0.0f, 0.05f), Uniform(0.0f, 0.05f)};
    ApplyForce(wobble);
}

// The record is ignored: whatever the cause, a living grenade blasts and then leaves play. The
// IsAlive test makes a second call after that do nothing.
void GrenadeProjectile::Kill(DamageRecord*) {
    if (!IsAlive()) return;
    // Zeroed before the blast, so anything that looks at the grenade's health during the blast
    // finds it already spent.
    m_curHealth = 0.0f;
    // Its own blast, on top of the impact's (which spared the object it hit).
    Blast(nullptr);
    OnEnded(nullptr, nullptr);
    Projectile::Kill(nullptr);
}

// --- Captain's rocket ------------------------------------------------------------------------

void CaptainRocket::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto table = static_cast<Reader>(propertyTable);
    GetFloatProperty(10.0f, "min_speed", &m_minSpeed, this, table, instanceValues);
    GetFloatProperty(30.0f, "max_speed", &m_maxSpeed, this, table, instanceValues);
    GetFloatProperty(30.0f, "turn_power", &m_turnPower, this, table, instanceValues);
    GetBoolProperty(false, "dumb_fire", &m_doDumbFire, this, table, instanceValues);
    // Only the speeds are scaled, the defaults of 10 and 30 becoming 30 and 90; turn_power is used
    // as the template gives it. The rocket starts out at its maximum speed.
    m_minSpeed *= 3.0f;
    m_maxSpeed *= 3.0f;
    m_speed = m_maxSpeed;
}

void CaptainRocket::SetOriginator(Object* originator) {
    Projectile::SetOriginator(originator);
    RejectOriginatorByList(originator);
}

void CaptainRocket::Update() {
    Projectile::Update();
    // A dumb-fire rocket stops here, so it neither steers nor plays the pass-by sound, and the
    // same holds for any rocket while a black hole is active.
    if (!IsAlive() || m_doDumbFire || BlackHoleActive()) return;
    PassBy("wpn_rocket_passby_med_1", kPassByRange);
    // Once its target has died the rocket gives it up and flies on with the velocity it has,
    // without looking for another.
    if (m_pTargetObj != nullptr && !m_pTargetObj->IsAlive()) DropTarget();
    if (m_pTargetObj == nullptr) return;
    float P[3];
    TargetPoint(P);
    float desired[3], length = 0.0f;
    // The speed may vary between the two limits here, and the gain below is the same throughout
    // the flight, in contrast to the other two homing kinds.
    SteerApproachClamped(m_vLocation, P, desired, &length, m_minSpeed, m_maxSpeed, 1.0f, 0.0f);
    SteerVelocityFor(desired, m_turnPower);
    FaceVelocity(false, kFaceMinimumSpeed);
}

void CaptainRocket::Damage(DamageRecord* record) {
    // Health at or below zero means the rocket is already shot down, so further hits in the same
    // moment do not set off a second explosion.
    if (record == nullptr || m_curHealth <= 0.0f || !IsAlive()) return;
    // Its own side's shots pass it unhurt.
    Object* by = record->originator;
    // Compares the two sides, so it works alike for rockets from either one. Damage with no
    // originator, or from one that has died, is let through.
    if (by != nullptr && by->IsAlive() && m_pOriginator != nullptr && OnPlayersSide(by) == OnPlayersSide(m_pOriginator))
        return;
    m_curHealth -= record->amount;
    if (m_curHealth > 0.0f) {
        // A negative amount raises the health, and this keeps it from going above the maximum.
        m_curHealth = std::min(m_curHealth, m_maxHealth);
        return;
    }
    // Shot down: it explodes where it flies.
    GetLocation(m_vLocation);
    float velocity[3];
    GetLinearVelocity(velocity);
    DamageRecord here;
    RecordHere(&here, velocity);
    // Takes the same way out as a real impact, with no hit object and no material, so the blast
    // and the ending are the ordinary ones.
    OnImpact(nullptr, &here, nullptr);
}

// --- Guy fawkes rocket -----------------------------------------------------------------------

void GuyFawkesProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                               const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    FallUnderGravity();
    // Copied after the base Init and kept in the object because OnImpact passes the address of
    // m_radii along as the blast's cause.
    m_radii[0] = m_areaDamage.inner;
    m_radii[1] = m_areaDamage.outer;
}

void GuyFawkesProjectile::Update() {
    SetAnchorFlag(false);
    Projectile::Update();
}

uint32_t GuyFawkesProjectile::GetDamageKind() {
    return Projectile::GetDamageKind() | DAMAGE_GUY_FAWKES;
}

bool GuyFawkesProjectile::OnImpact(Object* hit, DamageRecord* record, const char* material) {
    SetPosition(false, record->point);
    std::memcpy(m_vLocation, record->point, sizeof(m_vLocation));
    // The struck object gets no direct hit damage; it is reached only through the blast, for which
    // no hit object is named.
    m_curHealth = 0.0f;
    // A blast only; its receivers read its radii from the cause.
    ApplyAreaDamage(&m_areaDamage, nullptr, record->point, nullptr, m_impactForce, m_pOriginator, GetDamageKind(),
                    m_radii);
    m_lastHit = hit;
    OnEnded(hit, material);
    Kill(nullptr);
    return false;
}

// --- Monk's twiglet cluster and basket -------------------------------------------------------

bool TwigletClusterProjectile::OnImpact(Object* hit, DamageRecord* record, const char* material) {
    // The point is copied first, so the spawning below does not depend on what the base's OnImpact
    // does with the record.
    float at[3];
    std::memcpy(at, record->point, sizeof(at));
    Projectile::OnImpact(hit, record, material);
    const Game* game = g_game;
    PathingGrid* grid = game != nullptr ? game->m_pathingGrid : nullptr;
    ObjectSystem* system = System();
    // Drawn once for all five places, which therefore lie on one ellipse around the impact, 5 to
    // 20 units out along each axis.
    const float rx = Uniform(5.0f, 20.0f), ry = Uniform(5.0f, 20.0f);
    for (int i = 0; i < 5; ++i) {
        // (0, 1) turned by i x 72 degrees about z.
        const float angle = float(i) * 72.0f * 3.14159265f / 180.0f;
        // The first place is straight along y. The second, at 72 degrees, has the direction
        // (-0.951, 0.309): with rx = 10 and ry = 20 it lies 9.51 units back in x and 6.18 forward
        // in y.
        const float dx = -std::sin(angle), dy = std::cos(angle);
        const float x = at[0] + dx * rx, y = at[1] + dy * ry;
        // Places that cannot be walked on are skipped, not moved, so fewer than five may appear.
        // With no grid none can be checked, and none are made.
        if (grid == nullptr || !grid->IsWalkableAt(x, y)) continue;
        KIV_Matrix placement;
        KIV_Matrix::SetIdentity(placement);
        placement.m[3] = x;
        placement.m[7] = y;
        placement.m[11] = at[2];
        Object* twiglet = CreateObject(nullptr, "twiglet", system, &placement, PROJECTILE_RUNTIME_SPAWN, nullptr,
                                       nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        if (twiglet == nullptr) continue;  // the count grows only for twiglets made
        // Raised before it is used as the start delay below. If one of the five places is blocked,
        // the four twiglets made start after 1, 2, 3 and 4 seconds, with no gap for the missing
        // one.
        ++m_made;
        if (g_game != nullptr) ++g_game->m_missionInfo.stats[1];  // the mission's enemies
        twiglet->DropToGround(1000.0f, 10000.0f);
        twiglet->SetCollisionLayer(kTwigletLayer, nullptr);
        // One a second: each starts its run as many seconds from now as twiglets were made.
        if (auto* runner = dynamic_cast<Twiglet*>(twiglet)) runner->StartRun(false, float(m_made));
    }
    return false;
}

void MonkBasketProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                                const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto table = static_cast<Reader>(propertyTable);
    float low = 50.0f, high = 75.0f;
    GetFloatProperty(50.0f, "velocity_min", &low, this, table, instanceValues);
    GetFloatProperty(75.0f, "velocity_max", &high, this, table, instanceValues);
    GetFloatProperty(400.0f, "start_height", &m_startHeight, this, table, instanceValues);
    // Drawn once per basket, and not multiplied by three as the missiles' speeds are.
    m_speed = Uniform(low, high);
}

// Does its own placing instead of calling PlaceForLaunch, since the basket starts above the given
// matrix. With a null matrix only the originator is set and nothing is launched.
void MonkBasketProjectile::Launch(const KIV_Matrix* matrix, Object* originator) {
    SetOriginator(originator);
    if (matrix == nullptr) return;
    KIV_Matrix above = *matrix;
    above.m[11] += m_startHeight;
    SetTransform(false, &above);
    GetLocation(m_vLocation);
    // The last location is set to the raised one too, so the first step is measured from there and
    // not from wherever the object was before.
    std::memcpy(m_vLastLocation, m_vLocation, sizeof(m_vLocation));
    // The aim point plays no part: it goes straight down. From the default height of 400, at 50 to
    // 75 units per second, it needs about 8 to 5.3 seconds to come down to the matrix's height if
    // that speed holds.
    const float down[3] = {0.0f, 0.0f, -m_speed};
    SetLinearVelocity(down);
    OnLaunched();
}

// --- The factory's classes -------------------------------------------------------------------

Projectile* MakeProjectileKind(int32_t typeId) {
    // The object is only constructed here and passes to the caller; its properties come with Init
    // and its flight with Launch. An id accepted by IsProjectileKindId needs a case here, or it
    // yields null.
    switch (typeId) {
        case PROJ_KIND_BULLET:
            return new ProjectileVariant(BulletVariant::Plain);
        case PROJ_KIND_MGUN_BULLET:
            return new ProjectileVariant(BulletVariant::MachineGun);
        case PROJ_KIND_STIG_BULLET:
            return new ProjectileVariant(BulletVariant::Stig);
        case PROJ_KIND_SNIPERGUN_BULLET:
            return new SniperGunBullet();
        case PROJ_KIND_AI_SNIPER_BULLET:
            return new ProjectileVariant(BulletVariant::AiSniper);
        case PROJ_KIND_RIFLE_BULLET:
            return new ProjectileVariant(BulletVariant::Rifle);
        case PROJ_KIND_GURNER_ROCKET:
        case PROJ_KIND_BASE_MORTAR:  // the base and colossus mortars fly as the gurner rocket
            return new GurnerProjectile();
        case PROJ_KIND_SHARKGUN_PROJECTILE:
            return new SharkGunProjectile();
        case PROJ_KIND_VINDALOO_MISSILE:
            return new VindalooProjectile();
        case PROJ_KIND_ARROW:
            return new ArrowProjectile();
        case PROJ_KIND_FORGE_MORTAR:
            return new ForgeCannonProjectile();
        case PROJ_KIND_BASE_TURRET_BULLET:
            return new ProjectileVariant(BulletVariant::BaseTurret);
        case PROJ_KIND_BASE_HOMING_MORTAR:
            return new ProjectileVariant(BulletVariant::Plain);  // the homing mortar flies straight
        case PROJ_KIND_STICKYBOMB:
            return new StickyBombProjectile();
        case PROJ_KIND_GRENADE:
            return new GrenadeProjectile();
        case PROJ_KIND_CAPTAIN_ROCKET:
            return new CaptainRocket();
        case PROJ_KIND_ROCKET_TOWER:
            return new RocketTowerProjectile();
        case PROJ_KIND_ROCKET_BUD:
            return new RocketBudProjectile();
        case PROJ_KIND_GUYFAWKES:
            return new GuyFawkesProjectile();
        case PROJ_KIND_BLACKHOLE:
            return new BlackHoleProjectile();
        case PROJ_KIND_BLACKHOLE_BOX:
            return new BlackHoleBox();
        case PROJ_KIND_MONK_TWIGLET_CLUSTER:
            return new TwigletClusterProjectile();
        case PROJ_KIND_MONK_BASKET:
            return new MonkBasketProjectile();
        case PROJ_KIND_LANDSHARK:
            return new LandSharkBite();
        default:
            return nullptr;
    }
}
