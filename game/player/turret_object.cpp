/*
 * Gives gun emplacements their shared base: it reads the weapon settings from the level's
 * properties, times the gap between shots and runs the muzzle effect. A rapid-fire turret keeps
 * one effect handle, which StartEffectOnBone fills, MarkShot keeps alive and StepRapidFireFx
 * releases once shots stop; bits in m_turretFlags carry the state between them. Fire, auto-aim and
 * AI entry simply refuse here, so a derived class has to override them to do anything.
 */
#include "game/player/turret_object.h"

#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"
#include "game/player/player_internal.h"
#include "game/player/weapon_effects.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// m_fxRapidFire has no entry, so this table does not carry a running effect over a save.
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
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t kTurretBodyLayer = 5;
constexpr int32_t kPathObstacleKind = 2;

// A matrix's translation and (when asked) its forward, the negated second column.
void PointAndForward(const KIV_Matrix& at, float* point, float* forward) {
    if (point != nullptr) {
        point[0] = at.m[3];
        point[1] = at.m[7];
        point[2] = at.m[11];
    }
    if (forward != nullptr) {
        // Elements 1, 5 and 9 form the second column: a column of (0, -1, 0) gives the forward (0,
        // 1, 0).
        forward[0] = -at.m[1];
        forward[1] = -at.m[5];
        forward[2] = -at.m[9];
    }
}

}  // namespace

TurretObject::TurretObject() = default;

TurretObject::~TurretObject() {
    ReleaseEffect(&m_fxRapidFire);
}

void TurretObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Cleared before the properties are read, because rapid_fire sets its bit further down.
    m_turretFlags = 0;
    // A repeated Init would otherwise keep the handle of an effect started under the old settings.
    ReleaseEffect(&m_fxRapidFire);
    PlayDefault();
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
    // Zero counts as never fired, so the first shot need not wait for the recycle time.
    m_lastFireTime = 0.0f;
}

void TurretObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    // Written after the base has filled the description, so these two values win over the base's.
    desc->collisionFilterInfo = kTurretBodyLayer;
    desc->startKeyframed = 1;
}

void TurretObject::Kill(DamageRecord* record) {
    // A zero tag means no trigger. The trigger goes out before Object::Kill does its work.
    if (m_deathTriggerSent != 0)
        if (ObjectSystem* system = System()) system->SendTrigger(this, m_deathTriggerSent);
    Object::Kill(record);
}

void TurretObject::Remove() {
    Object::Remove();
    ReleaseEffect(&m_fxRapidFire);
    // Undoes the mark made in Init; both calls must pass the same kind.
    MarkPathObstacle(0, kPathObstacleKind);
}

// Call this after Init, which writes m_deathTriggerSent from the properties and would overwrite
// the inherited value.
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

// After a shot, the first step clears TURRET_FIRED, the second sets TURRET_QUIET and the third
// releases the effect. A shot in between clears TURRET_QUIET and starts the count again.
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
    // The comparison is strict: with a recycle time of 1.0 and a shot at 10.0, the turret is still
    // waiting at 11.0 and ready just after.
    return m_lastFireTime == 0.0f || Now() - m_lastFireTime > m_recycleTime;
}

bool TurretObject::CanFire(bool) {
    // The mark is set whatever the answer, so asking during the recycle time also keeps the
    // looping effect alive.
    MarkShot();
    return Recycled();
}

bool TurretObject::Fire(bool, const float*) {
    return false;
}

bool TurretObject::GetAutoAim(bool) {
    return false;
}

// True means that both names were given and the request was passed on, not that an effect is known
// to be running.
bool TurretObject::StartEffectOnBone(const char* effect, const char* bone) {
    if (effect == nullptr || bone == nullptr || effect[0] == 0 || bone[0] == 0) return false;
    if ((m_turretFlags & TURRET_RAPID_FIRE) == 0) {
        StartFollowingEffect(effect, this, bone);
        return true;
    }
    MarkShot();
    // A running loop is left alone, so repeated shots share one effect instead of stacking new
    // ones.
    if (!IsEffectRunning(m_fxRapidFire)) m_fxRapidFire = StartStayingEffect(effect, this, bone);
    return true;
}

bool TurretObject::StartMuzzleFx(bool) {
    return StartEffectOnBone(m_muzzleFXName, m_muzzleBoneName);
}

// On failure out is left untouched, so callers must check the result before using it.
bool TurretObject::BonePosition(const char* bone, float* out) {
    KIV_Matrix at;
    if (bone == nullptr || bone[0] == 0 || !GetBoneTransform(this, bone, &at, true, nullptr, nullptr, true, 0, false))
        return false;
    PointAndForward(at, out, nullptr);
    return true;
}

void TurretObject::GetMuzzlePoint(float* point, float* direction) {
    KIV_Matrix at;
    // Without the muzzle bone, the turret's own transform stands in, so the outputs are still
    // filled.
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

// All four pointers are written without a check and must not be null.
void TurretObject::GetAimLimits(float* yawMin, float* yawMax, float* pitchMin, float* pitchMax) {
    *yawMin = *yawMax = *pitchMin = *pitchMax = 0.0f;
}

void TurretObject::SetAim(float, float) {}

void TurretObject::PlayDefault() {
    // Selects by index 0 without a name, where PlayOnce passes -1 and a name and leaves out the
    // loop flag.
    Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, this, 0, nullptr, nullptr, 0.0f, 0.0f, false);
}

void TurretObject::PlayOnce(const char* name) {
    Object::PlayAnimation(ANIM_RESTART, this, -1, name, nullptr, 0.0f, 0.0f, false);
}
