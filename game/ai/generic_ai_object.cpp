#include "game/ai/generic_ai_object.h"

#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"

GenericAIObject::~GenericAIObject() {
    ForgetContact();
    Hold<Object>(m_noCollide, nullptr);
}

void GenericAIObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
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

void GenericAIObject::HandleDeath(Object*) {}
void GenericAIObject::SetFiringRange(float, float) {}
void CaptainObject::SetupRocketLauncher() {}
