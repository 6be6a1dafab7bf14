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

void GenericAIObject::Remove() {
    Hold<Object>(m_target, nullptr);
    Hold<MarkerObject>(m_spline, nullptr);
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
