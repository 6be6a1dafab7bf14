/*
 * Keeps points of interest as objects on a shared list, so that other code can read a place, a
 * range and an owner from each. RaiseAIInterest is the way in: it refreshes a live point with the
 * same owner and interest object, or creates one and fills it through Set. From then on Update
 * moves the point with its interest object, counts its timer down and removes it. The point holds
 * counted references to both objects, which Remove and the destructor give back.
 */
#include "game/ai/ai_interest.h"

#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry AIInterestObject::CLASS(AIInterestObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AIInterestObject), 1, Object::CLASSV(Object), "AIInterestObject"},
    SAVE_MEMBER(AIInterestObject, m_timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(AIInterestObject, m_range, SAVE_DATA, nullptr),
    SAVE_MEMBER(AIInterestObject, m_loc, SAVE_DATA, nullptr),
    SAVE_MEMBER(AIInterestObject, m_interest, SAVE_POINTER, nullptr),
    SAVE_MEMBER(AIInterestObject, m_owner, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

KIV_List* InterestList() {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(OBJLIST_INTEREST) : nullptr;
}

// Takes the new reference before dropping the old one, and writes the slot in between, so the slot
// never points at an object whose reference is already gone.
void Swap(Object*& slot, Object* object) {
    if (slot == object) return;
    if (object != nullptr) object->AddReference();
    Object* old = slot;
    slot = object;
    if (old != nullptr) old->DropReference();
}

}  // namespace

AIInterestObject::~AIInterestObject() {
    DropHeld();
}

void AIInterestObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                            const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    AddToList(InterestList());
    SetVisible(false);
}

// Safe to run twice: Remove empties both slots, and the destructor's later call then finds null
// and drops nothing.
void AIInterestObject::DropHeld() {
    Swap(m_interest, nullptr);
    Swap(m_owner, nullptr);
}

void AIInterestObject::Set(Object* owner, Object* interest, float range, float time, const float* point) {
    m_range = range;
    m_timer = time;
    Swap(m_owner, owner);
    Swap(m_interest, interest);
    // The first source that is not null wins; with none of the three, the previous location stays.
    if (interest != nullptr)
        interest->GetLocation(m_loc);
    else if (point != nullptr)
        std::memcpy(m_loc, point, sizeof(m_loc));
    else if (owner != nullptr)
        owner->GetLocation(m_loc);
}

Object* AIInterestObject::Get(float* range, float* location) const {
    if (range != nullptr) *range = m_range;
    if (location != nullptr) std::memcpy(location, m_loc, sizeof(m_loc));
    return m_owner;
}

void AIInterestObject::Update() {
    if (IsDead()) return;
    if (m_owner == nullptr || !m_owner->IsAlive()) {
        Remove();
        return;
    }
    if (m_interest != nullptr) {
        if (m_interest->IsAlive()) {
            m_interest->GetLocation(m_loc);
        } else {
            // A dead interest object is released at once, but a running timer keeps the point:
            // with 2.5 seconds left it stays at the last location and counts on.
            Swap(m_interest, nullptr);
            // A point that lasted as long as its object goes with it.
            if (m_timer == 0.0f) {
                Remove();
                return;
            }
        }
    }
    if (m_timer > 0.0f) {
        m_timer -= g_kivClock.dt;
        if (m_timer < 0.0f) Remove();
    }
}

void AIInterestObject::Remove() {
    DropHeld();
    Object::Remove();
}

Object* RaiseAIInterest(Object* owner, float range, float time, Object* interest, const float* point) {
    if (owner == nullptr || IsTurretMission() || !owner->IsAlive() || !owner->IsPlayer()) return nullptr;
    if (interest != nullptr) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(InterestList(), &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* point_ = dynamic_cast<AIInterestObject*>(static_cast<Object*>(value));
            if (point_ == nullptr || point_->IsDead() || point_->GetInterest() != interest) continue;
            float oldRange = 0.0f;
            // The same interest object raised by another owner is a separate point, so the search
            // goes on.
            if (point_->Get(&oldRange, nullptr) != owner) continue;
            KIV_ListIterator::Stop(&it);
            // Either a wider range or a longer time triggers the refresh, and Set then writes both
            // values. A point with range 500 and 2 seconds left, raised again with 400 and 3, ends
            // up with 400 and 3.
            if (oldRange < range || point_->GetTimer() < time) point_->Set(owner, interest, range, time, point);
            return point_;
        }
    }
    Object* made = CreateObject(nullptr, "ai_interest", Object::System(), nullptr, 1023, nullptr, nullptr,
                                nullptr, 0, OBJECT_TYPE_NONE, 0);
    auto* fresh = dynamic_cast<AIInterestObject*>(made);
    if (fresh == nullptr) {
        // A template of another behaviour raises no interest.
        if (made != nullptr) made->Remove();
        return nullptr;
    }
    fresh->Set(owner, interest, range, time, point);
    return fresh;
}
