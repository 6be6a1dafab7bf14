/*
 * Spawns projectiles, flies them and works out what they strike. The launch helpers at the end
 * create one from a template, choose its facing and hand it to Launch, which places it, records
 * who fired it and gives it one impulse. Physics then moves the body, while Update casts a ray
 * over the stretch flown since the last update and passes what it finds to OnImpact. OnImpact
 * deals the damage, starts the end effects and calls Kill, which leads to Remove. The originator,
 * the target and the rejected objects are held by counted references, which Remove drops.
 */
#include "game/player/projectile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/anim/anm_anim.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/math/kiv_matrix.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/ai_interest.h"
#include "game/ai/steering.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/collision_material.h"
#include "game/physics/force_action.h"
#include "game/physics/ray_cast.h"
#include "game/physics/rigid_body_desc.h"
#include "game/player/damage.h"
#include "game/player/player_internal.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_effects.h"
#include "game/render/camera_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using player_detail::kProjectileSpawnFlags;
using player_detail::Targeting;

namespace {

// Spawn flags of projectiles, and the collision layer of their bodies: the
// flight ray finds what they hit, their bodies touch nothing.
constexpr uint32_t kProjectileLayer = 0x4000;
// The body of a projectile that shots can hit (the captain's rocket, the sticky bomb).
constexpr uint32_t kShootableLayer = 256;
// Ends a flight only for kinds whose HasRangeLimit answers true. For the others it matters just
// when an unaimed shot picks its reach, where the smaller kUnaimedReach wins.
constexpr float kDefaultRange = 5000.0f;
constexpr float kInterestRange = 200.0f;
constexpr float kImpactInterestTime = 2.0f;
// The upward part given to a hit's push before it is normalized. A level flight along (0, 1, 0)
// becomes (0, 1, 0.7) and then about (0, 0.82, 0.57), so struck things are lifted as well as
// shoved.
constexpr float kPushTilt = 0.7f;
// Black holes pull flying projectiles at this speed.
constexpr float kBlackHoleSpeed = 70.0f;
// How far ahead an unaimed shot without a range aims.
constexpr float kUnaimedReach = 1000.0f;
// A flight test goes on while the kind's impact lets it; a kind that never
// stops (a hit it does not learn to pass through) would hold the frame.
constexpr int kMaxImpactsPerUpdate = 32;

// Null means that no projectile was made, and the launch helpers pass that on. An object of
// another class is removed again, so a wrong template name leaves nothing behind in the world.
Projectile* Create(const char* templateName) {
    if (templateName == nullptr || templateName[0] == 0) return nullptr;
    Object* made = CreateObject(nullptr, templateName, Object::System(), nullptr, kProjectileSpawnFlags, nullptr,
                                nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    auto* projectile = dynamic_cast<Projectile*>(made);
    if (made != nullptr && projectile == nullptr) made->Remove();  // a template that is no projectile
    return projectile;
}

// A facing matrix at the position; a direction along the up axis (or none)
// takes another up, so that the matrix keeps a rotation.
void Facing(const float* direction, const float* up, const float* position, KIV_Matrix* out) {
    static const float kUp[3] = {0.0f, 0.0f, 1.0f};
    static const float kAlternativeUp[3] = {0.0f, 1.0f, 0.0f};
    const float* u = up != nullptr ? up : kUp;
    float side[3];
    if (direction != nullptr) {
        KIV_Vec3Cross(direction, u, side);
        const float d2 = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
        // The squared cross product is compared with the squared length of the direction, so the
        // test depends on the angle and not on the length: with a unit up vector it catches
        // directions within about 0.0001 radians of the axis. LaunchProjectileAt relies on this,
        // as it passes an offset that is not normalized. A direction of (0, 0, 5) gives a zero
        // cross product and switches to the other up vector.
        if (side[0] * side[0] + side[1] * side[1] + side[2] * side[2] <= 1e-8f * d2) u = kAlternativeUp;
    }
    KIV_Matrix::SetFacing(direction, u, position, *out);
}

// The position sits in the fourth column of the matrix, at elements 3, 7 and 11.
void Translation(const KIV_Matrix& m, float* out) {
    out[0] = m.m[3];
    out[1] = m.m[7];
    out[2] = m.m[11];
}


// A crosshair pick always answers a distance (the full ray length when
// nothing is hit); an untouched record has none.
bool CrosshairPicked() {
    TargetingSystem* targeting = Targeting();
    if (targeting == nullptr) return false;
    const TargetRecord* crosshair = targeting->GetCrosshairTarget();
    return crosshair->hit || crosshair->distance > 0.0f || crosshair->object != nullptr;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The flight state goes with the body: a projectile loaded in flight knows
// who fired it, where it was at its last update (its next flight test covers
// the segment from there), what it aims at and how far it has flown. The end
// mark is this game's: an arrow that struck before the save does not end twice.
const SaveTableEntry Projectile::CLASS(Projectile)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Projectile), 1, Object::CLASSV(Object), "Projectile"},
    SAVE_MEMBER(Projectile, m_speed, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_lifeTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_mass, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_damage, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_impactForce, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_areaDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_fxStartName, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_fxStartBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_fxEndName, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_fxEndMatName, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_pOriginator, SAVE_POINTER, nullptr),
    SAVE_MEMBER(Projectile, m_vLastLocation, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_vLocation, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_vTarget, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_vFront, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_totalDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_headShotMultiplier, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_torsoShotMultiplier, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_pTargetObj, SAVE_POINTER, nullptr),
    SAVE_MEMBER(Projectile, m_targetRefpointName, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_initialDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_previousDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_pRejectList, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_SAVEOBJ)),
    SAVE_MEMBER(Projectile, m_pRejectObject, SAVE_POINTER, nullptr),
    SAVE_MEMBER(Projectile, m_allowCartoonDeath, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_damagesBuildings, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_vVelocity, SAVE_DATA, nullptr),
    SAVE_MEMBER(Projectile, m_ended, SAVE_DATA, nullptr),  // this game's
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

Projectile::Projectile() = default;

Projectile::~Projectile() {
    // Frees the list alone. The references held through it are dropped by PurgeRejectList, which
    // has to run before the list goes.
    delete m_pRejectList;
}

void Projectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                      const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_pOriginator = nullptr;
    m_pRejectList = nullptr;
    m_pRejectObject = nullptr;
    m_pTargetObj = nullptr;
    m_targetRefpointName[0] = 0;
    // Zero marks the distance as not yet measured; Update fills it in from the target point if no
    // launch helper has set it.
    m_initialDist = 0.0f;
    m_vTarget[0] = m_vTarget[1] = m_vTarget[2] = 0.0f;

    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    auto real = [&](const char* key, float fallback, float* out) {
        GetFloatProperty(fallback, key, out, this, table, instanceValues);
    };
    auto text = [&](const char* key, char* out) { GetStringProperty("", key, out, this, table, instanceValues); };
    auto flag = [&](const char* key, bool fallback, bool* out) {
        GetBoolProperty(fallback, key, out, this, table, instanceValues);
    };
    real("speed", 10.0f, &m_speed);
    // The property is a third of the launch speed: the default of 10 flies at 30. Launch uses the
    // tripled value.
    m_speed *= 3.0f;
    real("lifetime", 4.0f, &m_lifeTime);
    real("damage", 10.0f, &m_damage);
    real("impact_force", 2010.0f, &m_impactForce);
    float amount = 0.0f, inner = 0.0f, outer = 0.0f;
    real("area_damage", 0.0f, &amount);
    real("damage_radius_inner", 0.0f, &inner);
    real("damage_radius_outer", 0.0f, &outer);
    // An amount of 0, the default, switches the blast off: OnImpact and Blast both test for it.
    m_areaDamage = AreaDamage::Make(amount, inner, outer);
    text("fx_start", m_fxStartName);
    text("fx_start_bone_name", m_fxStartBoneName);
    text("fx_end", m_fxEndName);
    text("fx_end_material", m_fxEndMatName);
    real("head_shot_multiplier", 1.0f, &m_headShotMultiplier);
    real("torso_shot_multiplier", 1.0f, &m_torsoShotMultiplier);
    flag("allow_cartoon_death", true, &m_allowCartoonDeath);
    flag("damages_buildings", false, &m_damagesBuildings);

    // Launch multiplies the speed by this mass, so it has to be read before the projectile is
    // launched.
    m_mass = GetMass();
    m_totalDist = 0.0f;
    GetLocation(m_vLocation);
    // Both ends of the flight segment start at the same point, so that no distance is counted
    // before the projectile has moved. PlaceForLaunch does the same again at the launch position.
    std::memcpy(m_vLastLocation, m_vLocation, sizeof(m_vLocation));
    if (ObjectSystem* system = System()) {
        AddToList(system->GetList(OBJLIST_EXTRA_GRAVITY));
        AddToList(system->GetList(OBJLIST_PROJECTILES));
        // OBJLIST_TARGETS_9 is the list that Update's flight ray includes, which lets other
        // projectiles strike this one. m_shootable is read here and in SetupRigidBody, so a kind
        // that wants it must set it before both.
        if (m_shootable) {
            AddToList(system->GetList(OBJLIST_TARGETS_9));
            AddToList(system->GetList(OBJLIST_TARGETS_10));
        }
    }
}

void Projectile::SetupRigidBody(RigidBodyDesc* desc) {
    SetMovable();  // a projectile's body is always simulated
    Object::SetupRigidBody(desc);
    if (desc == nullptr) return;
    // Written after the base class has filled the description, so that this layer is the one that
    // stands.
    desc->collisionFilterInfo = m_shootable ? kShootableLayer : kProjectileLayer;
    desc->neverSleep = 1;  // a projectile in flight never rests
}

// The two flags run in opposite senses: DAMAGE_BULLET is set when the projectile does not damage
// buildings. With the default properties both flags are set.
uint32_t Projectile::GetDamageKind() {
    return (m_allowCartoonDeath ? DAMAGE_CARTOON_DEATH : 0u) | (m_damagesBuildings ? 0u : DAMAGE_BULLET);
}

float Projectile::GetRange() {
    return kDefaultRange;
}

// A homing kind launched from a bone is given the target object itself; other kinds get a
// predicted point. The Update here does not steer toward a target, so a kind that answers true
// must do its own steering.
bool Projectile::IsHoming() {
    return false;
}

// A kind that answers true is ended by Update once it has flown GetRange; otherwise its lifetime
// alone limits the flight.
bool Projectile::HasRangeLimit() {
    return false;
}

TargetRecord* Projectile::GetAutoAimTarget() {
    TargetingSystem* targeting = Targeting();
    return targeting != nullptr ? targeting->GetAutoAimTarget() : nullptr;
}

// Without a targeting system the answer is the world origin. LaunchProjectileFromBone notices that
// case through CrosshairPicked and aims along the bone instead.
void Projectile::GetAimPoint(float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    if (TargetingSystem* targeting = Targeting()) targeting->GetCrosshairPoint(out);
}

// Makes the shooter both the one credited with the damage and the one the flight ray ignores, and
// starts a fresh reject list. The new references are taken before the old ones are dropped, so
// that naming the current originator again cannot release it in between.
void Projectile::SetOriginator(Object* originator) {
    // One reference for each member.
    if (originator != nullptr) {
        originator->AddReference();
        originator->AddReference();
    }
    if (m_pOriginator != nullptr) m_pOriginator->DropReference();
    if (m_pRejectObject != nullptr) m_pRejectObject->DropReference();
    m_pOriginator = originator;
    m_pRejectObject = originator;
    PurgeRejectList(true);
    delete m_pRejectList;
    m_pRejectList = nullptr;
    // The player's shots pass its teammates, who stand beside it in formation
    // and would otherwise take the shots it fires past them.
    auto* player = dynamic_cast<PlayerObject*>(originator);
    if (player != nullptr && g_game != nullptr && originator == g_game->m_player) {
        // Either teammate may be missing, since Reject ignores null. They must be added after the
        // old list has been deleted above, or they would go with it.
        Reject(player->GetMolmer());
        Reject(player->GetQ());
    }
}

void Projectile::SetTargetObject(Object* target, const char* refPointName) {
    // Taken before the old reference is dropped, in case both are the same object. A null target
    // clears the member, and a name too long for the field is cut off.
    if (target != nullptr) target->AddReference();
    if (m_pTargetObj != nullptr) m_pTargetObj->DropReference();
    m_pTargetObj = target;
    std::snprintf(m_targetRefpointName, sizeof(m_targetRefpointName), "%s",
                  refPointName != nullptr ? refPointName : "");
}

void Projectile::SetTargetPoint(const float* point) {
    // A null point keeps the earlier one.
    if (point != nullptr) std::memcpy(m_vTarget, point, sizeof(m_vTarget));
}

// Records the originator even when there is no matrix, in which case nothing is moved and Launch
// gives no impulse.
bool Projectile::PlaceForLaunch(const KIV_Matrix* matrix, Object* originator) {
    SetOriginator(originator);
    if (matrix == nullptr) return false;
    SetTransform(false, matrix);
    GetLocation(m_vLocation);
    // Without this the first flight test would cover the stretch from the spawn point to the
    // launch point and could hit things the projectile never flew past.
    std::memcpy(m_vLastLocation, m_vLocation, sizeof(m_vLocation));
    return true;
}

// m_vTarget is left alone, so TargetPoint goes back to the last stored point once the object is
// gone.
void Projectile::DropTarget() {
    Object* target = m_pTargetObj;
    m_pTargetObj = nullptr;
    if (target != nullptr) target->DropReference();
}

// Prefers the target's reference point, then its general hit point, and uses the stored point only
// when there is no target object. The object is asked at each call, so the answer follows a moving
// target.
void Projectile::TargetPoint(float* out) {
    std::memcpy(out, m_vTarget, sizeof(m_vTarget));
    if (m_pTargetObj == nullptr) return;
    KIV_Matrix at;
    if (m_targetRefpointName[0] != 0 &&
        GetBoneTransform(m_pTargetObj, m_targetRefpointName, &at, true, nullptr, nullptr, true, 0, false))
        Translation(at, out);
    else
        m_pTargetObj->GetHitPoint(out);
}

// Moves the exclusion from the single reject member to the list. The old reference is dropped
// before Reject takes a new one, so the object needs another holder meanwhile, as m_pOriginator is
// for the shooter.
void Projectile::RejectOriginatorByList(Object* originator) {
    Object* held = m_pRejectObject;
    m_pRejectObject = nullptr;
    if (held != nullptr) held->DropReference();
    Reject(originator);
}

// Plays once in a projectile's life. The mark is set only when the player is near enough, so it
// can be called at each update until that happens.
void Projectile::PassBy(const char* sound, float distance) {
    if (m_passedBy || !PlayerWithin(distance)) return;
    m_passedBy = true;
    PlaySoundHere(sound, false);  // a one-shot sound: it ends by itself
}

void Projectile::Launch(const KIV_Matrix* matrix, Object* originator) {
    if (!PlaceForLaunch(matrix, originator)) return;
    // The forward axis is the negated second column.
    const float push = m_speed * m_mass;
    const float impulse[3] = {-matrix->m[1] * push, -matrix->m[5] * push, -matrix->m[9] * push};
    ApplyImpulse(impulse, nullptr);
    OnLaunched();
}

// The AI is alerted to the launch only if the start effect came up, so a kind without one sets out
// unnoticed here.
FxData* Projectile::OnLaunched() {
    if (m_fxStartName[0] == 0 || m_fxStartBoneName[0] == 0) return nullptr;
    FxData* effect = StartFollowingEffect(m_fxStartName, this, m_fxStartBoneName);
    if (effect != nullptr) RaiseAIInterest(m_pOriginator, kInterestRange, 0.0f, this, nullptr);
    return effect;
}

// Runs from OnImpact. A projectile that ends by lifetime or range goes straight to Kill and shows
// none of these effects.
bool Projectile::OnEnded(Object* hit, const char* material) {
    StartEffectAt(m_fxEndName, m_vLocation);
    if (m_fxEndMatName[0] != 0 && (material != nullptr || hit != nullptr))
        StartMaterialEffect(m_fxEndMatName, m_vLocation, material, hit);
    RaiseAIInterest(m_pOriginator, kInterestRange, kImpactInterestTime, nullptr, m_vLocation);
    return true;
}

// The answer tells Update whether to go on testing the same segment: false stops it. A kind that
// flies on through a hit answers true and must also Reject what it struck, or the next ray finds
// the same hit again.
bool Projectile::OnImpact(Object* hit, DamageRecord* record, const char* material) {
    SetPosition(false, record->point);
    std::memcpy(m_vLocation, record->point, sizeof(m_vLocation));
    m_curHealth = 0.0f;
    // 2: the struck object takes the blast's amount with its hit, not from the blast.
    if (m_areaDamage.amount != 0.0f)
        ApplyAreaDamage(&m_areaDamage, hit, record->point, this, m_impactForce, m_pOriginator, GetDamageKind(),
                        nullptr);
    if (hit != nullptr) {
        // Read before the damage is dealt, because ReportHit prints the difference.
        const float before = hit->GetHealth();
        ApplyHitDamage(hit, this, record);
        ReportHit(hit, before);
    }
    // Holds no reference, so it is set just before the end and cleared by Kill, which hands it to
    // ReportEnd.
    m_lastHit = hit;
    OnEnded(hit, material);
    Kill(nullptr);
    return false;
}

void Projectile::ReportEnd(Object* hit) {
    if (m_ended) return;
    // Set before the debug channel is asked, so that the mark is the same whether or not anyone is
    // listening.
    m_ended = true;
    if (!DebugChannel_IsActive()) return;
    auto name = [](const Object* o) {
        return o != nullptr && o->GetTemplateName()[0] != 0 ? o->GetTemplateName() : "-";
    };
    char line[200];
    std::snprintf(line, sizeof(line), "projectile end %s at %.2f %.2f %.2f hit %s", name(this), m_vLocation[0],
                  m_vLocation[1], m_vLocation[2], hit != nullptr ? name(hit) : "-");
    DebugChannel_Note(line);
}

void Projectile::ReportHit(Object* hit, float healthBefore) {
    if (!DebugChannel_IsActive() || hit == nullptr) return;
    char line[200];
    std::snprintf(line, sizeof(line), "projectile hit %s on %s damage %.1f health %.1f", GetTemplateName(),
                  hit->GetTemplateName(), double(healthBefore - hit->GetHealth()), double(hit->GetHealth()));
    DebugChannel_Note(line);
}

// Fixes the projectile to the struck bone, or to the whole object when the record names no part or
// the bone cannot be found. The offset it writes must be kept by the caller and handed to
// FollowStick.
void Projectile::StickTo(const DamageRecord* record, Object* hit, KIV_Matrix* offset) {
    if (hit == nullptr || offset == nullptr) return;
    KIV_Matrix anchor, inverse, own;
    const char* boneName = nullptr;
    if (record != nullptr && record->part != -1)
        boneName = ANM_GetNodeName(static_cast<const ANM_Node*>(hit->GetRagdollBone(record->part)));
    if (boneName == nullptr ||
        !GetBoneTransform(hit, boneName, &anchor, true, nullptr, nullptr, true, 0, false)) {
        boneName = nullptr;
        hit->GetTransform(&anchor);
    }
    // The projectile was just moved to where it struck (m_vLocation); its
    // cached transform may still hold where the frame's step had taken it.
    GetTransform(&own);
    own.m[3] = m_vLocation[0];
    own.m[7] = m_vLocation[1];
    own.m[11] = m_vLocation[2];
    // world = anchor x offset, so offset = inverse(anchor) x own.
    if (!KIV_Matrix::Invert(anchor, inverse)) KIV_Matrix::SetIdentity(inverse);
    KIV_Matrix::Multiply(own, *offset, inverse);
    LockObject(boneName, hit, this, nullptr, 1, 0);
}

// Reads the projectile's own transform as that of its anchor and applies the offset on top. The
// lock must have set the transform again before the next call, or the offset would be added twice.
// Does nothing once the lock is gone.
void Projectile::FollowStick(const KIV_Matrix& offset) {
    if (GetLockParent() == nullptr) return;
    KIV_Matrix locked, placed;
    GetTransform(&locked);
    KIV_Matrix::Multiply(offset, placed, locked);
    SetTransform(false, &placed);
    GetLocation(m_vLocation);
}

void Projectile::SteerVelocityFor(const float* desired, float strength) {
    // Strength is a divisor below, so zero, negative, infinite and undefined values are turned
    // away.
    if (!std::isfinite(strength) || strength <= 0.0f) return;
    float velocity[3], force[3];
    GetLinearVelocity(velocity);
    // Strength scales the mass here and its inverse goes to QueueForce, so the two cancel out: at
    // strength 4 they are 4 x mass and 0.25. The index that comes back is kept and passed in
    // again, tying the next call to the same queued force.
    SteerArrive(desired, force, velocity, 0.0f, m_mass * strength, 1.0f);
    m_moveForceIndex =
        QueueForce(force, FORCE_END_IMPULSE, this, m_moveForceIndex, 1.0f / strength, -1, 0.0f);
}

void Projectile::FallUnderGravity() {
    if (ObjectSystem* system = System()) RemoveFromList(system->GetList(OBJLIST_EXTRA_GRAVITY));
}

// The blast on its own, centred on the current position, for an end without a direct hit. The
// excluded object is left out, as the struck one is in OnImpact.
void Projectile::Blast(Object* excluded) {
    if (m_areaDamage.amount == 0.0f) return;
    ApplyAreaDamage(&m_areaDamage, excluded, m_vLocation, this, m_impactForce, m_pOriginator, GetDamageKind(),
                    nullptr);
}

void Projectile::RecordHere(DamageRecord* record, const float* along) {
    *record = DamageRecord{};
    std::memcpy(record->point, m_vLocation, sizeof(record->point));
    // -1 says that no particular body part was hit; StickTo reads it the same way. Only x and y of
    // the given direction are used, since the upward part is fixed.
    record->part = -1;
    record->push[0] = along[0];
    record->push[1] = along[1];
    record->push[2] = kPushTilt;
    KIV_Vec3Normalize(record->push, record->push);
    record->impactForce = m_impactForce;
}

bool Projectile::PlayerWithin(float distance) {
    Object* player = g_game != nullptr ? g_game->m_player : nullptr;
    if (player == nullptr || !player->IsAlive()) return false;
    float at[3];
    player->GetLocation(at);
    // Squared distances are compared, which spares a square root. A player exactly at the distance
    // counts as outside.
    return KIV_Vec3DistanceSq(at, m_vLocation) < distance * distance;
}

int32_t Projectile::PlaySoundHere(const char* name, bool loop) {
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    return audio != nullptr ? audio->PlaySound(name, this, loop, 0, -1, 0) : -1;
}

// The handle is -1 afterwards in any case, so a second call has nothing to stop.
void Projectile::StopSoundHandle(int32_t* handle) {
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    if (audio != nullptr && *handle != -1) audio->StopSound(handle, false);
    *handle = -1;
}

// The ordinary end of a projectile, by hit, lifetime or range. The damage record is ignored, and a
// projectile that is no longer alive is left as it is.
void Projectile::Kill(DamageRecord*) {
    if (!IsAlive()) return;
    ReportEnd(m_lastHit);
    m_lastHit = nullptr;
    Remove();
}

// Each object is listed once and holds one reference, which PurgeRejectList drops when it takes
// the entry out. The list is made on first use, since many shots need none.
void Projectile::Reject(Object* object) {
    if (object == nullptr) return;
    if (m_pRejectList == nullptr) m_pRejectList = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    if (m_pRejectList->Contains(object) != nullptr) return;
    m_pRejectList->AddTail(object->AddReference());
}

void Projectile::PurgeRejectList(bool all) {
    if (m_pRejectList == nullptr) return;
    // The entries to drop are collected first, because removing them during the walk would change
    // the list under the iterator.
    std::vector<Object*> dropped;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_pRejectList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (all || !object->IsAlive()) dropped.push_back(object);
    }
    for (Object* object : dropped) {
        m_pRejectList->Remove(object);
        object->DropReference();
    }
}

void Projectile::Remove() {
    // Has to come while the list still exists, as it drops the references held there.
    PurgeRejectList(true);
    for (Object** held : {&m_pRejectObject, &m_pTargetObj, &m_pOriginator}) {
        // The member is cleared before its reference is dropped, so that code reached from the
        // drop no longer finds the object through this projectile.
        Object* object = *held;
        *held = nullptr;
        if (object != nullptr) object->DropReference();
    }
    Object::Remove();
    delete m_pRejectList;
    m_pRejectList = nullptr;
}

// Advances one frame in a fixed order: lifetime, clearing of dead objects, black hole, new
// position, range, then the flight test. The test comes last because it needs the final segment,
// front direction and reject list.
void Projectile::Update() {
    if (!IsAlive()) return;
    m_lifeTime -= g_kivClock.dt;
    if (m_lifeTime <= 0.0f) {
        Kill(nullptr);
        return;
    }
    // Dead objects are let go here, which keeps the list from holding them for the rest of the
    // flight.
    PurgeRejectList(false);
    if (m_pTargetObj != nullptr && !m_pTargetObj->IsAlive()) DropTarget();
    // Still zero when no distance was set at launch, as with LaunchProjectileAlong, whose caller
    // names the target afterwards.
    if (m_initialDist == 0.0f) {
        float aim[3];
        TargetPoint(aim);
        m_initialDist = m_previousDist = std::sqrt(KIV_Vec3DistanceSq(m_vLocation, aim));
    }
    // 5: the first active black hole pulls at a fixed speed.
    ObjectSystem* system = System();
    KIV_List* holes = system != nullptr ? system->GetList(OBJLIST_BLACK_HOLES) : nullptr;
    if (holes != nullptr && holes->GetCount() != 0) {
        KIV_ListIterator it;
        auto* hole = static_cast<Object*>(KIV_ListIterator::First(holes, &it));
        // Only the first hole is wanted, so the walk is closed early.
        KIV_ListIterator::Stop(&it);
        if (hole != nullptr) {
            float at[3], desired[3], length = 0.0f;
            hole->GetLocation(at);
            SteerApproachClamped(m_vLocation, at, desired, &length, kBlackHoleSpeed, kBlackHoleSpeed, 1.0f, 0.0f);
            SteerVelocityFor(desired, 1.0f);
            FaceVelocity(false, 0.0f);
        }
    }
    // The old position must be saved before the new one is read; the two are the ends of the
    // segment tested below.
    std::memcpy(m_vLastLocation, m_vLocation, sizeof(m_vLocation));
    GetLocation(m_vLocation);
    m_totalDist += std::sqrt(KIV_Vec3DistanceSq(m_vLocation, m_vLastLocation));
    // 7: a ranged shot that reached its range this update ends at the range,
    // but only after what lies on the part of the segment within range was
    // tested: a fast bullet may fly its whole range in one update.
    bool outOfRange = false;
    if (HasRangeLimit() && GetRange() <= m_totalDist) {
        outOfRange = true;
        const float flown = std::sqrt(KIV_Vec3DistanceSq(m_vLocation, m_vLastLocation));
        // With a range of 100 and 80 flown before, a segment of 40 brings the total to 120. Then
        // within is 100 - (120 - 40) = 20 and share is 0.5, so the segment is cut at its middle.
        const float within = GetRange() - (m_totalDist - flown);
        const float share = flown > 0.0f ? std::clamp(within / flown, 0.0f, 1.0f) : 0.0f;
        for (int i = 0; i < 3; ++i) m_vLocation[i] = m_vLastLocation[i] + share * (m_vLocation[i] - m_vLastLocation[i]);
    }
    GetForward(m_vFront);
    GetLinearVelocity(m_vVelocity);
    // 9: the flight test over the segment flown since the last update.
    const float segment[3] = {m_vLocation[0] - m_vLastLocation[0], m_vLocation[1] - m_vLastLocation[1],
                              m_vLocation[2] - m_vLastLocation[2]};
    const float segmentLength = KIV_Vec3Length(segment);
    for (int pass = 0; pass < kMaxImpactsPerUpdate && IsAlive(); ++pass) {
        // Built anew for each pass, so that objects OnImpact has just rejected are left out of the
        // next ray.
        RayCastQuery query(true);
        std::memcpy(query.m_start, m_vLastLocation, sizeof(query.m_start));
        // The direction is the whole segment and the length is 1, so the ray ends exactly at the
        // current position.
        std::memcpy(query.m_direction, segment, sizeof(query.m_direction));
        query.m_length = 1.0f;
        query.IgnoreListTrees(m_pRejectList);
        query.IgnoreObjectTree(m_pRejectObject);
        query.IncludeList(system != nullptr ? system->GetList(OBJLIST_TARGETS_9) : nullptr);
        query.m_hitLevelGeometry = 1;
        query.m_detailLevel = 2;
        if (!query.Cast()) break;
        // The hit lies on the segment: its distance is a share of the segment's length.
        const float s = segmentLength > 0.0f ? query.m_hitDistance / segmentLength : 0.0f;
        DamageRecord record{};
        for (int i = 0; i < 3; ++i) record.point[i] = m_vLastLocation[i] + s * segment[i];
        record.part = query.m_hitPart;
        record.push[0] = m_vFront[0];
        record.push[1] = m_vFront[1];
        record.push[2] = kPushTilt;
        KIV_Vec3Normalize(record.push, record.push);
        record.impactForce = m_impactForce;
        const char* material = query.m_hitMaterial != nullptr ? query.m_hitMaterial->name : nullptr;
        if (!OnImpact(query.m_hitObject, &record, material)) break;
    }
    // Only now, after the shortened segment has been tested, does a shot that hit nothing end at
    // its range.
    if (outOfRange && IsAlive()) Kill(nullptr);
}

// --- Spawn helpers ---------------------------------------------------------------------------

Projectile* LaunchProjectileFromBone(const char* bone, const char* templateName, Object* boneOwner,
                                     Object* originator, bool autoAim) {
    const Game* game = g_game;
    // In this camera mode the crosshair and auto-aim play no part: the shot simply leaves along
    // the bone.
    if (game != nullptr && game->m_camera != nullptr && game->m_camera->GetMode() == CAMERA_MODE_LOOK_AT)
        return LaunchProjectileFromBoneMatrix(bone, boneOwner, originator, templateName);
    // Created before the aim is known, because the aim point, range and homing rule are virtual
    // and depend on the kind. Each failure after this point must remove it again.
    Projectile* projectile = Create(templateName);
    if (projectile == nullptr) return nullptr;
    KIV_Matrix at;
    if (boneOwner == nullptr ||
        !Object::GetBoneTransform(boneOwner, bone, &at, true, nullptr, nullptr, true, 0, false)) {
        projectile->Remove();  // no projectile stays behind
        return nullptr;
    }
    float start[3], aim[3];
    Translation(at, start);
    projectile->GetAimPoint(aim);
    if (!CrosshairPicked()) {
        // No crosshair point yet (nothing has looked along the camera): the
        // shot leaves along the bone, as far as it may fly.
        const float reach = std::min(projectile->GetRange(), kUnaimedReach);
        // Elements 1, 5 and 9 are the bone's second column, whose negative is the forward axis.
        for (int i = 0; i < 3; ++i) aim[i] = start[i] - at.m[1 + 4 * i] * reach;
    }
    if (autoAim) {
        const TargetRecord* record = projectile->GetAutoAimTarget();
        Object* target = record != nullptr ? record->object : nullptr;
        if (target != nullptr && target->IsAlive()) {
            // Without a reference point the recorded point is used as it stands. A homing kind is
            // given the object to follow, and any other kind aims ahead to where the target should
            // be when the shot arrives. A dead or missing target leaves the crosshair aim.
            if (!record->hasRefPoint) {
                std::memcpy(aim, record->point, sizeof(aim));
            } else if (projectile->IsHoming()) {
                projectile->SetTargetObject(target, "ref_hit_00");
                std::memcpy(aim, record->point, sizeof(aim));
            } else {
                Object::PredictIntercept(aim, target, start, projectile->GetSpeed(), true);
            }
        }
    }
    const float offset[3] = {aim[0] - start[0], aim[1] - start[1], aim[2] - start[2]};
    const float distance = KIV_Vec3Length(offset);
    // Distances and target are set before Launch, which does not touch them, so the projectile has
    // both from its first update.
    projectile->SetDistances(distance);
    projectile->SetTargetPoint(aim);
    // 6: an aim point at the start keeps the default facing.
    KIV_Matrix placement;
    if (distance > 0.0f) {
        const float direction[3] = {offset[0] / distance, offset[1] / distance, offset[2] / distance};
        Facing(direction, nullptr, start, &placement);
    } else {
        Facing(nullptr, nullptr, start, &placement);
    }
    projectile->Launch(&placement, originator);
    return projectile;
}

Projectile* LaunchProjectileAt(const float* start, const float* target, Object* originator,
                               const char* templateName) {
    if (start == nullptr || target == nullptr) return nullptr;
    Projectile* projectile = Create(templateName);
    if (projectile == nullptr) return nullptr;
    const float offset[3] = {target[0] - start[0], target[1] - start[1], target[2] - start[2]};
    const float distance = KIV_Vec3Length(offset);
    projectile->SetDistances(distance);
    projectile->SetTargetPoint(target);
    KIV_Matrix placement;
    // Equal start and target points give no direction, so the default facing is used. The target
    // is a point on the line of flight, not an end: the shot may fly past it.
    Facing(distance > 0.0f ? offset : nullptr, nullptr, start, &placement);
    projectile->Launch(&placement, originator);
    return projectile;
}

// Takes the facing and position straight from the matrix and sets no target point or distance.
Projectile* LaunchProjectile(const KIV_Matrix* matrix, Object* originator, const char* templateName) {
    if (matrix == nullptr) return nullptr;
    Projectile* projectile = Create(templateName);
    if (projectile != nullptr) projectile->Launch(matrix, originator);
    return projectile;
}

Projectile* LaunchProjectileFromBoneMatrix(const char* bone, Object* boneOwner, Object* originator,
                                           const char* templateName) {
    // The bone is looked up before anything is created, so a failure leaves nothing to remove. The
    // arguments come in another order than in LaunchProjectileFromBone: here the template name is
    // last.
    KIV_Matrix at;
    if (boneOwner == nullptr ||
        !Object::GetBoneTransform(boneOwner, bone, &at, true, nullptr, nullptr, true, 0, false))
        return nullptr;
    return LaunchProjectile(&at, originator, templateName);
}

Projectile* LaunchProjectileAlong(const float* position, const float* direction, const float* up,
                                  Object* originator, const char* templateName) {
    if (position == nullptr) return nullptr;
    Projectile* projectile = Create(templateName);
    if (projectile == nullptr) return nullptr;
    KIV_Matrix placement;
    // A missing or zero direction gives the default facing. No target is set, so a caller that
    // wants one must name it on the returned projectile, as the Vindaloo launcher does.
    const bool still = direction == nullptr || KIV_Vec3Length(direction) <= 0.0f;
    Facing(still ? nullptr : direction, up, position, &placement);
    projectile->Launch(&placement, originator);
    return projectile;
}
