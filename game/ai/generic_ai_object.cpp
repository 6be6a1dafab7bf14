#include "game/ai/generic_ai_object.h"

#include "game/levelobjects/marker_object.h"

namespace {

// Swaps a held object for another: the new one's reference is taken first,
// so holding the same object again never lets it go.
template <class T>
void Hold(T*& slot, T* object) {
    if (object == slot) return;
    if (object != nullptr) object->AddReference();
    T* old = slot;
    slot = object;
    if (old != nullptr) old->DropReference();
}

}  // namespace

GenericAIObject::~GenericAIObject() {
    ForgetContact();
    Hold<Object>(m_noCollide, nullptr);
}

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

void GenericAIObject::HandleDeath(Object*) {}
void GenericAIObject::SetFiringRange(float, float) {}
void CaptainObject::SetupRocketLauncher() {}
