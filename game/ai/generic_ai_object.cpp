#include "game/ai/generic_ai_object.h"

#include "engine/core/kiv_clock.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/game.h"

namespace {

constexpr uint32_t kDead = 0x4;                 // m_flags3
constexpr uint32_t kSilentKill = 0x8000;        // DamageRecord flags: no statistics, no pickup, no alert
constexpr uint32_t kBodyLayer = 0x170001;       // a character's body
constexpr uint32_t kDeadLayer = 0x70001;        // killed
constexpr uint32_t kNoReactionLayer = 0x60000;  // dying: touched by nothing that reacts
constexpr float kRagdollTime = 5.0f;            // seconds a ragdoll lies before it goes
constexpr float kFadeTime = 0.5f;

}  // namespace

GenericAIObject::~GenericAIObject() {
    ForgetContact();
    Hold<Object>(m_noCollide, nullptr);
}

void GenericAIObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    GetTagProperty(0, "receive_trigger_kill", &m_triggerDeathReceived, this, table, instanceValues);
    GetFloatProperty(50.0f, "hit_ragdoll", &m_ragdollDamage, this, table, instanceValues);
    if (ObjectSystem* system = System()) {
        for (int list : {OBJLIST_AI, OBJLIST_AI_CONTACT, OBJLIST_TARGETS_8, OBJLIST_TARGETS_9,
                         OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_TARGETS_14})
            AddToList(system->GetList(list));
    }
    if (g_game != nullptr) ++g_game->m_missionInfo.stats[1];
}

void GenericAIObject::PlayAnimType(int32_t, bool, bool, bool, bool, uint32_t) {}
void GenericAIObject::PlayAnimTypeLayered(int32_t, int32_t, int32_t, int32_t, bool, uint32_t, float, float) {}

bool GenericAIObject::ShouldCollide(Object* other) {
    return other == nullptr || other != m_noCollide;
}

void GenericAIObject::Remove() {
    Hold<Object>(m_target, nullptr);
    Hold<MarkerObject>(m_spline, nullptr);
    ForgetContact();
    Hold<Object>(m_noCollide, nullptr);
    Object::Remove();
}

void GenericAIObject::SetTarget(Object* target, int32_t) {
    Hold(m_target, target);
}

void GenericAIObject::AlertToTarget(Object*) {}
void GenericAIObject::PlayICAnim(const char*, int32_t) {}

const char* GenericAIObject::GetClimbICAnim(int32_t, int32_t* value) {
    if (value != nullptr) *value = 0;
    return "genericAI_unknown_ic_type";
}

void GenericAIObject::OnAlarmRaised() {}

bool GenericAIObject::FindHidingSpot(int32_t, int32_t, int32_t) {
    return false;
}

void GenericAIObject::SetHideDirection(const float*) {}
void GenericAIObject::WanderAhead(float, float) {}
void GenericAIObject::HoldPosition(int32_t, int32_t) {}

void GenericAIObject::SetSpline(MarkerObject* head) {
    Hold(m_spline, head);
}

void GenericAIObject::RememberContact(Object* touched, const float* normal, const char* value,
                                      float seconds) {
    Hold(m_contact.object, touched);
    for (int i = 0; i < 3; ++i) m_contact.normal[i] = normal != nullptr ? normal[i] : 0.0f;
    m_contact.value = value;
    m_contact.timer = seconds;
}

void GenericAIObject::ForgetContact() {
    Hold<Object>(m_contact.object, nullptr);
    m_contact.value = nullptr;
}

void GenericAIObject::SetNoCollide(Object* object, bool ignore) {
    if (ignore)
        Hold(m_noCollide, object);
    else if (object == m_noCollide)
        Hold<Object>(m_noCollide, nullptr);
}

void GenericAIObject::StartICSequence(Object*, int32_t, int32_t, void*, const char*, uint32_t, int32_t) {}

GenericAIObject* GenericAIObject::SetPriorityTags(uint32_t maximum, uint32_t minimum) {
    m_priorityTagMax = maximum;
    m_priorityTagMin = minimum;
    return this;
}

void FakeGruntObject::SetArmyTags(uint32_t markerMin, uint32_t markerMax, uint32_t ladderMin,
                                  uint32_t ladderMax) {
    m_armyTags[0] = markerMin;
    m_armyTags[1] = markerMax;
    m_armyTags[2] = ladderMin;
    m_armyTags[3] = ladderMax;
}

void GenericAIObject::ExitBuilding(HidingObject* building, int32_t spot, uint32_t, uint32_t, uint32_t,
                                   int32_t, int32_t, uint32_t) {
    if (building != nullptr) building->OccupySpot(this, spot);
    SetCollisionLayer(0x120000, nullptr);
}

void GenericAIObject::OccupyWindow(int32_t spot, HidingObject* building) {
    if (building == nullptr) return;
    building->OccupySpot(this, spot);
    KIV_Matrix at;
    building->GetSpotApproachTransform(nullptr, nullptr, spot, 0, 0, this, &at);
    SetTransform(false, &at);
    SetKeyframed(true);
}

void GenericAIObject::FleeBurningBuilding(HidingObject* building, int32_t spot) {
    if (building != nullptr) building->OccupySpot(this, spot);
}

void GenericAIObject::SetJetpack(bool) {}
void GenericAIObject::LeapAtPlayer() {}
void GenericAIObject::LaunchAwayFrom(Object*, float, float) {}

void GenericAIObject::HandleDeath(Object*) {
    m_curHealth = 0.0f;
    if ((m_flags3 & kDead) != 0) return;
    m_flags3 |= kDead;
    m_triggerDeathReceived = 0;
}

void GenericAIObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    SetMovable();
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = kBodyLayer;
    if (GetRagdollBodies() != nullptr) BindRagdollBones();
}

bool GenericAIObject::OnTrigger(Object* sender, uint32_t tag) {
    if (tag != 0 && tag == m_triggerDeathReceived) {
        DamageRecord record{};
        record.flags = kSilentKill;
        record.part = -1;
        Kill(&record);
    }
    Object::OnTrigger(sender, tag);
    return false;
}

void GenericAIObject::Kill(DamageRecord* record) {
    Process();
    HandleDeath(record != nullptr ? record->originator : nullptr);
    SetCollisionLayer(kDeadLayer, nullptr);
    const float amount = record != nullptr ? record->amount : 0.0f;
    if (GetRagdollBodies() != nullptr && amount >= m_ragdollDamage) {
        DieFlung(record, false);
        return;
    }
    Object::Kill(record);
}

void GenericAIObject::DieFlung(DamageRecord* record, bool) {
    HandleDeath(record != nullptr ? record->originator : nullptr);
    SetCollisionLayer(kNoReactionLayer, nullptr);
    if (ObjectSystem* system = System()) RemoveFromList(system->GetList(OBJLIST_TARGETS_8));
    if (GetRagdollBodies() == nullptr) {
        Object::Kill(record);
        return;
    }
    for (int i = 0; i < 3; ++i) m_hitDir[i] = record != nullptr ? record->push[i] : 0.0f;
    m_hitScale = record != nullptr ? record->impactForce : 0.0f;
    m_hitBody = record != nullptr ? record->part : -1;
    m_deathTimer = kRagdollTime;
    m_deathFadeTime = kFadeTime;
    SetKeyframed(true);
    if (ObjectSystem* system = System()) RemoveFromList(system->GetList(OBJLIST_TARGETS_12));
    m_state = AI_STATE_RAGDOLL;
}

void GenericAIObject::Update() {
    Object::Update();
    if (m_state != AI_STATE_RAGDOLL || !IsAlive()) return;
    if (GetRagdollBodies() == nullptr || !(m_deathTimer > 0.0f)) {
        UpdateDeathFade();
        return;
    }
    if (!IsRagdollSimulating()) {
        // Frozen where it fell: the bodies take over from the animation.
        for (int c = 0; c < 4; ++c) GetAnimInfo(c)->animFlags |= ANIM_HOLD;
        SetRagdollSimulation(true, true, true, 0);
        RigidBodiesAddConstraints(this);
        SetRagdollSimulation(true, false, false, 0);
        ApplyClampedImpulse(m_hitScale, m_hitDir, m_hitBody);
    } else {
        SetRagdollSimulation(true, false, false, 0);
    }
    UpdateDeathFade();
}

void GenericAIObject::UpdateDeathFade() {
    m_deathTimer -= g_kivClock.dt;
    if (m_deathTimer < 0.0f) m_deathTimer = 0.0f;
    if (m_deathFadeTime > 0.0f && m_deathFadeTime - m_deathTimer >= 0.0f)
        SetFade(1.0f - (m_deathFadeTime - m_deathTimer) / m_deathFadeTime);
    if (m_deathTimer <= 0.0f) Object::Kill(nullptr);
}
void GenericAIObject::SetFiringRange(float, float) {}
void CaptainObject::SetupRocketLauncher() {}
