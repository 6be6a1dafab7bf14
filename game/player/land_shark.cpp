/*
 * Drives a projectile that flies an arc, burrows where it lands and then hunts characters along
 * the ground, with a second, short-lived object that plays the bite. Launch starts the arc; Update
 * moves through arc, hunt, bite and sinking, told apart by m_hasHitGround, m_pShark and
 * m_lifeTime. FindTarget picks a victim in sight of the player, and without one the shark circles
 * the player. A bite creates the shark object and halts the hunt until that object has died, which
 * LandSharkBite::Update brings about. Fin and shark are held by counted references, which Remove
 * gives back.
 */
#include "game/player/land_shark.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/math/kiv_matrix.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/steering.h"
#include "game/effects/particle_pool.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/player/player_internal.h"
#include "game/player/projectile_kinds.h"
#include "game/player/targeting_system.h"
#include "game/world/game.h"

using player_detail::kPi;

namespace {

constexpr float kAbyss = -800.0f;        // an arc that falls this low hunts at this height
constexpr float kDeepest = -10.0f;       // depth offsets of the fin: dived
constexpr float kShallowest = -3.0f;     // and surfaced
constexpr float kCircleLeash = 30.0f;    // farther from the player it heads back toward it
constexpr float kBiteReach = 3.0f;
constexpr float kSharkSpeed = 50.0f;
constexpr float kCircleGain = 10.0f;
constexpr float kArcJitter = 5.0f;

Object* Player() {
    return g_game != nullptr ? g_game->m_player : nullptr;
}

// Height is left out because the shark moves below the ground its prey stands on.
float Horizontal(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

void Release(Object** slot) {
    // The slot is cleared before the reference is dropped, so code that runs during the drop can't
    // find the old pointer there.
    Object* object = *slot;
    *slot = nullptr;
    if (object != nullptr) object->DropReference();
}

// A record that tells the victim of the shark (freeze, or bite) by its kind bit.
void TellVictim(Object* victim, uint32_t kind, Projectile* source) {
    if (victim == nullptr || !victim->IsAlive()) return;
    DamageRecord record{};
    record.flags = kind;
    record.amount = 1.0f;
    record.part = -1;
    record.source = source;
    record.originator = Player();
    victim->Damage(&record);
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry SharkGunProjectile::CLASS(SharkGunProjectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SharkGunProjectile), 1, Projectile::CLASS(Projectile),
     "SharkGunProjectile"},
    SAVE_MEMBER(SharkGunProjectile, m_hasHitGround, SAVE_DATA, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_fakeGroundHit, SAVE_DATA, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_riseTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_arcDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_submergeDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_maxKills, SAVE_DATA, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_numKills, SAVE_DATA, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_pFin, SAVE_POINTER, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_pShark, SAVE_POINTER, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_circlePlayerAng, SAVE_DATA, nullptr),
    SAVE_MEMBER(SharkGunProjectile, m_circlePlayerRadius, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void SharkGunProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                              const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    GetFloatProperty(20.0f, "initial_arc_distance", &m_arcDist, this, table, instanceValues);
    GetFloatProperty(40.0f, "submerge_attack_distance", &m_submergeDist, this, table, instanceValues);
    GetIntProperty(6, "max_kills", &m_maxKills, this, table, instanceValues);
    // Despite its name m_riseTimer is a depth offset, between -10 and -3 while hunting, that is
    // added to the ground height.
    m_riseTimer = kShallowest;
    m_numKills = 0;
    m_circlePlayerAng = 0.0f;
    // The radius is drawn from 15 to 30, so the circle stays within the leash of 30.
    m_circlePlayerRadius = RandomRange(15.0f, 30.0f);
    FallUnderGravity();
}

float SharkGunProjectile::GetRange() {
    return g_game != nullptr ? g_game->m_globalWeapons[WEAPON_SHARKGUN].range : 0.0f;
}

void SharkGunProjectile::GetAimPoint(float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    if (const TargetRecord* record = GetAutoAimTarget())
        for (int i = 0; i < 3; ++i) out[i] = record->point[i];
}

void SharkGunProjectile::HoldReference(Object** slot, Object* object) {
    // The new reference is taken before the old one is dropped; storing the object the slot
    // already holds would otherwise risk freeing it in between.
    if (object != nullptr) object->AddReference();
    Release(slot);
    *slot = object;
}

void SharkGunProjectile::MarkTarget() {
    TellVictim(m_pTargetObj, DAMAGE_SHARK_FIN, this);
}

void SharkGunProjectile::Launch(const KIV_Matrix* matrix, Object* originator) {
    if (!PlaceForLaunch(matrix, originator)) return;
    float forward[3], aim[3];
    GetForward(forward);
    for (int i = 0; i < 3; ++i) aim[i] = m_vLocation[i] + forward[i] * m_arcDist;
    // With the default arc of 20 the aim lies 20 ahead, shifted by up to 5 along x and y, so shots
    // from one spot land apart.
    aim[0] += RandomRange(-kArcJitter, kArcJitter);
    aim[1] += RandomRange(-kArcJitter, kArcJitter);
    m_speed = kSharkSpeed;
    float velocity[3];
    CalcLaunchVelocity(velocity, m_vLocation, aim, m_speed, PROJECTILE_GRAVITY, true);
    SetLinearVelocity(velocity);
    OnLaunched();
    if (m_pTargetObj != nullptr) MarkTarget();
    m_loopSound = PlaySoundHere("wpn_armed_jaws_loop", true);
}

bool SharkGunProjectile::FindTarget() {
    Object* player = Player();
    ObjectSystem* system = System();
    if (player == nullptr || system == nullptr) return false;
    float eye[3];
    player->GetLocation(eye);
    eye[2] += 6.0f;
    const float range = GetRange();
    Object* best = nullptr;
    float bestDistance = 0.0f;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(system->GetList(OBJLIST_AI), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* character = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
        if (character == nullptr || !character->IsAlive() || !character->CanBeSharked()) continue;
        float at[3];
        character->GetLocation(at);
        at[2] += 5.0f;
        float to[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
        const float distance = KIV_Vec3Length(to);
        // Candidates that are out of range or no nearer than the best so far are dropped before
        // the ray is cast, so the costly sight test runs less often. A tie keeps the earlier
        // character.
        if (distance > range || (best != nullptr && distance >= bestDistance)) continue;
        // In sight of the player: the first thing the ray meets is the character.
        if (distance > 0.0f)
            for (float& c : to) c /= distance;
        Object* met = nullptr;
        CastRay(eye, to, nullptr, distance + 5.0f, nullptr, nullptr, &met, nullptr, nullptr, nullptr, nullptr,
                character, false, true, 2);
        if (met != character) continue;
        best = character;
        bestDistance = distance;
    }
    KIV_ListIterator::Stop(&it);
    if (best == nullptr) return false;
    SetTargetObject(best, nullptr);
    float at[3];
    best->GetLocation(at);
    m_initialDist = m_previousDist = std::sqrt(KIV_Vec3DistanceSq(at, m_vLocation));
    MarkTarget();
    return true;
}

void SharkGunProjectile::Bite(Object* victim) {
    if (victim == nullptr) return;
    // Without a shark object there is nothing to animate, but the victim is still told of the bite
    // below.
    if (m_pShark != nullptr) {
        KIV_Matrix at;
        victim->GetTransform(&at);
        m_pShark->SetTransform(false, &at);
        const bool grunt = std::strstr(victim->GetTemplateName(), "grunt") != nullptr;
        PlayAnimation(0, m_pShark, -1, grunt ? "sharkbite_grunt" : "sharkbite_captain", nullptr, 0.0f, 0.0f, true);
    }
    TellVictim(victim, DAMAGE_SHARK_BITE, nullptr);
}

void SharkGunProjectile::Update() {
    if (!IsAlive()) return;
    const float dt = g_kivClock.dt;
    // A bite plays: the hunt waits.
    if (m_pShark != nullptr && m_pShark->IsAlive()) return;
    // The shark has died, so the bite is over: its reference goes, and the keyframed state and
    // hidden fin set when the bite began are undone. The hunt restarts from the deepest offset and
    // from standstill.
    if (m_pShark != nullptr) {
        Release(&m_pShark);
        m_riseTimer = kDeepest;
        SetKeyframed(false);
        if (m_pFin != nullptr) m_pFin->SetVisible(true);
        const float still[3] = {0.0f, 0.0f, 0.0f};
        SetLinearVelocity(still);
        // After the last allowed kill the lifetime is zeroed, which stops FindTarget below and
        // leads to the sinking.
        if (m_numKills < m_maxKills)
            m_loopSound = PlaySoundHere("wpn_armed_jaws_loop", true);
        else
            m_lifeTime = 0.0f;
    }
    if (m_pTargetObj != nullptr && !m_pTargetObj->IsAlive()) DropTarget();
    // Zero means not measured yet. The distance is taken to the target, or to the stored aim point
    // when there is none.
    if (m_initialDist == 0.0f) {
        float aim[3];
        std::memcpy(aim, m_vTarget, sizeof(aim));
        if (m_pTargetObj != nullptr) m_pTargetObj->GetLocation(aim);
        m_initialDist = m_previousDist = std::sqrt(KIV_Vec3DistanceSq(m_vLocation, aim));
    }
    GetForward(m_vFront);
    GetLinearVelocity(m_vVelocity);
    // The old location must be kept before the new one is read; their difference is the step used
    // for the ground ray.
    std::memcpy(m_vLastLocation, m_vLocation, sizeof(m_vLocation));
    GetLocation(m_vLocation);
    const float step[3] = {m_vLocation[0] - m_vLastLocation[0], m_vLocation[1] - m_vLastLocation[1],
                           m_vLocation[2] - m_vLastLocation[2]};
    const float stepLength = KIV_Vec3Length(step);
    m_totalDist += stepLength;

    if (!m_hasHitGround) {
        // The arc: where it meets the ground (or falls into the abyss) the shark burrows.
        float distance = 0.0f;
        const bool abyss = m_vLocation[2] < kAbyss;
        const bool ground =
            !abyss && stepLength > 0.0f && CastRaySimple(nullptr, m_vLastLocation, step, 1.0f, &distance);
        if (abyss || ground) {
            m_fakeGroundHit = abyss;
            m_hasHitGround = true;
            float at[3];
            if (ground) {
                // The hit distance is turned into a share of the step: a hit at 2 on a step of 8
                // lies a quarter of the way along.
                for (int i = 0; i < 3; ++i) at[i] = m_vLastLocation[i] + step[i] * (distance / stepLength);
            } else {
                std::memcpy(at, m_vLocation, sizeof(at));
            }
            // The start lies 10 below the hit, matching kDeepest, and only the horizontal velocity
            // is kept, so it moves on along the ground.
            at[2] -= 10.0f;
            SetPosition(false, at);
            std::memcpy(m_vLocation, at, sizeof(at));
            SetVisible(false);
            float velocity[3];
            GetLinearVelocity(velocity);
            velocity[2] = 0.0f;
            SetLinearVelocity(velocity);
            KIV_Matrix placement;
            KIV_Matrix::SetIdentity(placement);
            placement.m[3] = at[0];
            placement.m[7] = at[1];
            placement.m[11] = at[2];
            // A refused fin: the shark hunts unseen.
            Object* fin = CreateObject(nullptr, "landshark_fin", System(), &placement, PROJECTILE_RUNTIME_SPAWN,
                                       nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
            if (fin != nullptr) {
                HoldReference(&m_pFin, fin);
                LockObject(nullptr, this, fin, nullptr, 1, 0);
            }
            m_riseTimer = kDeepest;
            if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_EXTRA_GRAVITY));
            PlaySoundHere("wpn_shark_dive", false);
        }
        if (IsAlive()) FaceVelocity(false, 0.0f);
        return;
    }

    // Hunting.
    if (m_pTargetObj == nullptr && m_lifeTime > 0.0f) FindTarget();
    Object* player = Player();
    float point[3] = {m_vLocation[0], m_vLocation[1], m_vLocation[2]};
    const bool circling = m_pTargetObj == nullptr;
    if (!circling) {
        m_pTargetObj->GetLocation(point);
    } else if (player != nullptr) {
        float home[3];
        player->GetLocation(home);
        // Beyond the leash the angle is taken afresh from the shark's own bearing, so it heads for
        // the near side of the circle. The added full turn changes neither sine nor cosine.
        if (Horizontal(m_vLocation, home) > kCircleLeash) {
            m_circlePlayerAng = std::atan2(m_vLocation[1] - home[1], m_vLocation[0] - home[0]) + 2.0f * kPi;
            m_arcDist = RandomRange(0.0f, 2.0f);  // the way round it will circle
        } else {
            // Half of pi per second is a full circle in 4 seconds; at radius 30 the point moves at
            // about 47, below the shark's speed of 50. m_arcDist now picks the direction: up to 1
            // the angle falls, above 1 it grows, so the arc's default of 20 means growing until
            // the leash redraws it.
            m_circlePlayerAng += (m_arcDist <= 1.0f ? -0.5f : 0.5f) * kPi * dt;
        }
        point[0] = home[0] + m_circlePlayerRadius * std::cos(m_circlePlayerAng);
        point[1] = home[1] + m_circlePlayerRadius * std::sin(m_circlePlayerAng);
    }
    const float across = Horizontal(point, m_vLocation);

    if (!circling && across < kBiteReach) {
        // The kill is counted before the shark is created, so a bite that can't be shown still
        // uses one up.
        ++m_numKills;
        KIV_Matrix placement;
        KIV_Matrix::SetIdentity(placement);
        placement.m[3] = point[0];
        placement.m[7] = point[1];
        placement.m[11] = point[2];
        Object* shark = CreateObject(nullptr, "landshark", System(), &placement, PROJECTILE_RUNTIME_SPAWN, nullptr,
                                     nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        HoldReference(&m_pShark, shark);
        Bite(m_pTargetObj);
        DropTarget();
        if (shark == nullptr) {
            // Nothing to play the bite: the hunt goes on at once.
            if (m_numKills >= m_maxKills) m_lifeTime = 0.0f;
        } else {
            StopSoundHandle(&m_loopSound);
            SetPosition(false, point);
            std::memcpy(m_vLocation, point, sizeof(point));
            const float still[3] = {0.0f, 0.0f, 0.0f};
            SetLinearVelocity(still);
            SetKeyframed(true);
            if (m_pFin != nullptr) m_pFin->SetVisible(false);
            return;
        }
    }

    // Steering along the ground.
    {
        float desired[3], length = 0.0f;
        // Levelled to the shark's own height, so steering pulls along the ground and the height
        // code below alone sets the depth.
        point[2] = m_vLocation[2];
        if (circling)
            SteerApproachClamped(m_vLocation, point, desired, &length, 5.0f, m_speed, 1.0f, 0.0f);
        else
            SteerApproachClamped(m_vLocation, point, desired, &length, m_speed, m_speed, 1.0f, 0.0f);
        desired[2] = 0.0f;
        float velocity[3];
        GetLinearVelocity(velocity);
        velocity[2] = 0.0f;
        SetLinearVelocity(velocity);
        // Keener the nearer it comes; a target where the gain was measured
        // counts as reached. The force lasts its arrival time, 1 / gain, as
        // every steered projectile's does.
        const float initial = m_initialDist;
        // With an initial distance of 40, a target 10 away gives (1 - 0.25) * 100 + 0.5 = 75.5. At
        // 40 or more it is 0.5, so the gain never reaches zero and its inverse stays finite.
        const float gain = circling ? kCircleGain
                           : initial > 0.0f ? (1.0f - std::min(across, initial) / initial) * 100.0f + 0.5f
                                            : 100.5f;
        SteerVelocityFor(desired, gain);
    }

    // Height: on the ground (or at the abyss), the depth offset below it.
    if (m_fakeGroundHit) {
        GetLocation(m_vLocation);
        m_vLocation[2] = kAbyss;
        SetPosition(false, m_vLocation);
    } else {
        // m_riseTimer usually still holds the offset applied last frame, so the first value grows
        // with the depth the body sits at: 13 at -3, 20 at -10.
        DropToGround(10.0f - m_riseTimer, 20.0f);
        GetLocation(m_vLocation);
    }
    m_lifeTime -= dt;
    if (m_pTargetObj == nullptr && m_lifeTime <= 0.0f) {
        // Spent: it sinks away.
        m_riseTimer -= 7.0f * dt;
        m_vLocation[2] += m_riseTimer;
        SetPosition(false, m_vLocation);
        if (m_riseTimer < kDeepest) {
            Kill(nullptr);
            return;
        }
    } else {
        // Near its target the shark dives at 20 per second, -3 to -10 in 0.35 seconds; otherwise
        // it surfaces at 16 per second. The clamps hold the offset between the two limits.
        if (m_pTargetObj != nullptr && across < m_submergeDist)
            m_riseTimer = std::max(m_riseTimer - 20.0f * dt, kDeepest);
        else
            m_riseTimer = std::min(m_riseTimer + 16.0f * dt, kShallowest);
        m_vLocation[2] += m_riseTimer;
        SetPosition(false, m_vLocation);
    }
    if (IsAlive()) FaceVelocity(true, 0.0f);
}

void SharkGunProjectile::SaveRead() {
    Projectile::SaveRead();
    // The loop is started again only for a hunt that goes on: not during a bite, not after the
    // last kill, and not when a handle is already held (-1 is none).
    if (m_pShark == nullptr && m_numKills < m_maxKills && m_loopSound == -1)
        m_loopSound = PlaySoundHere("wpn_armed_jaws_loop", true);
}

void SharkGunProjectile::Remove() {
    if (m_pFin != nullptr) {
        m_pFin->Unlock();
        m_pFin->Remove();
        Release(&m_pFin);
    }
    // The bite shark is only let go, not removed; it ends by its own Update.
    Release(&m_pShark);
    StopSoundHandle(&m_loopSound);
    Projectile::Remove();
}

// --- The biting shark ------------------------------------------------------------------------

void LandSharkBite::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    SetKeyframed(true);
}

void LandSharkBite::Update() {
    if (!IsAlive()) return;
    m_lifeTime -= g_kivClock.dt;
    const AnimInfo* bite = GetAnimInfo(0);
    // A missing channel or negative animation type counts as finished, so a bite whose animation
    // never started can't hold up the hunt; the lifetime is the second way out.
    const bool finished = bite == nullptr || bite->curAnimType < 0 || (bite->animFlags & ANIM_ENDED) != 0;
    if (finished || m_lifeTime <= 0.0f) {
        GetLocation(m_vLocation);
        Kill(nullptr);
    }
}
