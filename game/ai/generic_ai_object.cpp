#include "game/ai/generic_ai_object.h"

namespace {

// Swaps a held object for another: the new one's reference is taken first,
// so holding the same object again never lets it go.
void Hold(Object*& slot, Object* object) {
    if (object == slot) return;
    if (object != nullptr) object->AddReference();
    Object* old = slot;
    slot = object;
    if (old != nullptr) old->DropReference();
}

}  // namespace

GenericAIObject::~GenericAIObject() {
    ForgetContact();
    Hold(m_noCollide, nullptr);
}

bool GenericAIObject::ShouldCollide(Object* other) {
    return other == nullptr || other != m_noCollide;
}

void GenericAIObject::Remove() {
    ForgetContact();
    Hold(m_noCollide, nullptr);
    Object::Remove();
}

void GenericAIObject::RememberContact(Object* touched, const float* normal, const char* value,
                                      float seconds) {
    Hold(m_contact.object, touched);
    for (int i = 0; i < 3; ++i) m_contact.normal[i] = normal != nullptr ? normal[i] : 0.0f;
    m_contact.value = value;
    m_contact.timer = seconds;
}

void GenericAIObject::ForgetContact() {
    Hold(m_contact.object, nullptr);
    m_contact.value = nullptr;
}

void GenericAIObject::SetNoCollide(Object* object, bool ignore) {
    if (ignore)
        Hold(m_noCollide, object);
    else if (object == m_noCollide)
        Hold(m_noCollide, nullptr);
}

void GenericAIObject::StartICSequence(Object*, int32_t, int32_t, void*, const char*, uint32_t, int32_t) {}

GenericAIObject* GenericAIObject::SetPriorityTags(uint32_t maximum, uint32_t minimum) {
    m_priorityTagMax = maximum;
    m_priorityTagMin = minimum;
    return this;
}
