/*
 * Applies timed forces and extra gravity to physics bodies, one substep at a time. Add takes an
 * element from a ring of free indices and ties it to an object and one of its bodies; Apply then
 * advances its clock, pushes the body and finally releases it. Release returns the index to the
 * ring unless the element is kept for its owner. Both the timed forces and the extra gravity reach
 * the bodies through the ApplyBody functions, which wake a sleeping body first.
 */
#include "game/physics/force_action.h"

#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_memory.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/world/game.h"
#include "platform/physkit/pk_world.h"

namespace {

// Compared with squared lengths, so torques and angular impulses shorter than about 0.00035 are
// dropped.
constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23
constexpr float kLastPart = 0.2f;              // seconds at the end that are never pushed

float Length2(const float* v) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

void Wake(PhysicsBody* body) {
    if (body->GetWorld() != nullptr && !body->IsActive()) body->Activate();
}

// Without a game, physics or kit world it falls back to PHYSICS_GRAVITY along negative z, so out
// is filled either way.
void WorldGravity(float* out) {
    Game* game = g_game;
    PK_World* world =
        game != nullptr && game->m_physics != nullptr ? game->m_physics->GetKitWorld() : nullptr;
    if (world != nullptr) {
        world->GetGravity(out);
        return;
    }
    out[0] = out[1] = 0.0f;
    out[2] = -PHYSICS_GRAVITY;
}

// Adds the difference between factor times gravity and the pull the world already gives. Factor 1
// adds nothing and 0 cancels the weight. With mass 2, gravity -10 on z and factor 0.5, the force
// is -10 * 2 * -0.5 = +10, half the weight.
void PushExtraGravity(PhysicsBody* body, float factor, const float* gravity) {
    if (body == nullptr || body->IsFixed()) return;
    const float inverse = body->GetInverseMass();
    const float mass = inverse > 0.0f ? 1.0f / inverse : 0.0f;
    const float force[3] = {gravity[0] * mass * (factor - 1.0f), gravity[1] * mass * (factor - 1.0f),
                            gravity[2] * mass * (factor - 1.0f)};
    ApplyBodyForce(body, force);
}

}  // namespace

// A capacity outside 1 to 65536 becomes 0, because the ring stores indices as uint16_t. One entry
// is still allocated then, and Add answers -1.
ApplyForceAction::ApplyForceAction(int32_t capacity)
    : m_capacity(capacity > 0 && capacity <= 65536 ? capacity : 0), m_inUse(0), m_take(0), m_put(0) {
    KIV_Memory& memory = KIV_Memory::Global();
    m_freeList = static_cast<uint16_t*>(memory.Alloc(
        0, sizeof(uint16_t) * size_t(m_capacity > 0 ? m_capacity : 1), 2, "ApplyForceAction: m_freeList"));
    m_elements = static_cast<ForceElement*>(
        memory.Alloc(0, sizeof(ForceElement) * size_t(m_capacity > 0 ? m_capacity : 1), 2,
                     "ApplyForceAction: m_elements"));
    // Add and Release read the flags, so they must start at zero, or a fresh element would look
    // taken.
    std::memset(m_elements, 0, sizeof(ForceElement) * size_t(m_capacity));
    for (int32_t i = 0; i < m_capacity; ++i) m_freeList[i] = uint16_t(i);
    // The ring starts with all indices free, so the put position is one past the end; Release
    // wraps it to 0 before its first write.
    m_put = m_capacity;
}

ApplyForceAction::~ApplyForceAction() {
    // Must come before the arrays are freed: it drops the object references that the elements
    // hold.
    ReleaseAll();
    KIV_Memory::Global().Free(m_freeList);
    KIV_Memory::Global().Free(m_elements);
}

int32_t ApplyForceAction::Add(int32_t previous, const float* vector, Object* object, int32_t bodyNumber,
                              float duration, float delay, uint32_t kind) {
    // The old element goes back first, so a caller can replace its own force even when the table
    // is full. It is gone even if Add then fails.
    if (previous >= 0) Release(previous, true);
    if (m_capacity == 0) return -1;
    const int32_t index = m_freeList[m_take];
    ForceElement& e = m_elements[index];
    // The take position reaches a taken element just when none is free, so this flag is the test
    // for a full ring.
    if ((e.flags & FORCE_TAKEN) != 0) return -1;  // full
    m_take = m_take + 1 >= m_capacity ? 0 : m_take + 1;
    ++m_inUse;
    // Overwrites the flags of the last use, FORCE_STARTED included, so that the new delay is
    // honoured.
    e.flags = kind | FORCE_TAKEN | FORCE_ACTIVE;
    for (int i = 0; i < 3; ++i) e.vector[i] = vector != nullptr ? vector[i] : 0.0f;
    e.vector[3] = 0.0f;
    e.start = delay;
    e.duration = duration;
    e.elapsed = 0.0f;
    e.object = nullptr;
    e.body = nullptr;
    if (object != nullptr) {
        // The reference lasts until Release, which also clears the body pointer found through the
        // object.
        object->AddReference();
        e.object = object;
        object->GetRagdollOrMainBody(bodyNumber, &e.body);
    }
    return index;
}

int32_t ApplyForceAction::Release(int32_t index, bool byForce) {
    if (index < 0 || index >= m_capacity) return -1;
    ForceElement& e = m_elements[index];
    e.flags &= ~FORCE_ACTIVE;
    if (e.object != nullptr) {
        Object* object = e.object;
        // The element forgets object and body before the reference is dropped, so it keeps no
        // pointer it has no reference for.
        e.object = nullptr;
        e.body = nullptr;
        object->DropReference();
    }
    if (!byForce && (e.flags & FORCE_KEPT) != 0) return -1;
    e.flags &= ~FORCE_KEPT;
    // The test keeps a second Release from putting the same index into the ring twice, which would
    // hand one element to two owners.
    if ((e.flags & FORCE_TAKEN) != 0) {
        e.flags &= ~FORCE_TAKEN;
        if (m_put >= m_capacity) m_put = 0;
        m_freeList[m_put++] = uint16_t(index);
        --m_inUse;
    }
    return -1;
}

void ApplyForceAction::ReleaseAll() {
    for (int32_t i = 0; i < m_capacity; ++i) Release(i, true);
}

void ApplyForceAction::EndAll() {
    for (int32_t i = 0; i < m_capacity; ++i) Release(i, false);
}

const ForceElement* ApplyForceAction::GetElement(int32_t index) const {
    return index >= 0 && index < m_capacity ? &m_elements[index] : nullptr;
}

void ApplyForceAction::Apply(float dt) {
    for (int32_t i = 0; i < m_capacity; ++i) {
        ForceElement& e = m_elements[i];
        if ((e.flags & FORCE_ACTIVE) == 0) continue;
        // Checked before the clock advances, so that a removed object is let go even while its
        // force is still waiting.
        if (e.object != nullptr && (e.object->GetFlags() & OBJ_REMOVED) != 0) {
            Release(i, false);
            continue;
        }
        e.elapsed += dt;
        if (e.elapsed < e.start) continue;
        float remaining;
        if ((e.flags & FORCE_STARTED) == 0) {
            e.flags |= FORCE_STARTED;
            // The duration counts from the substep that starts the force, not from the exact end
            // of the delay. With delay 0.05 and dt 0.02 it starts at 0.06 and still has its full
            // duration.
            e.start = e.elapsed;
            remaining = e.duration;
        } else {
            remaining = e.start + e.duration - e.elapsed;
        }
        const bool rotational = (e.flags & FORCE_ROTATIONAL) != 0;
        // With duration 0.5, dt 0.125 and no delay, the remaining time runs 0.5, 0.375, 0.25,
        // 0.125. The first three substeps push; the fourth is below 0.2 and, with
        // FORCE_END_IMPULSE, delivers 0.125 times the vector. Without that flag the element idles
        // until nothing remains.
        if (remaining > kLastPart) {
            // An element without a body (or beyond its object's ragdoll) pushes nothing.
            if (e.body == nullptr) continue;
            if (rotational) {
                if (Length2(e.vector) > kEpsilon) ApplyBodyTorque(e.body, e.vector);
            } else {
                ApplyBodyForce(e.body, e.vector);
            }
        } else if (remaining > 0.0f && (e.flags & FORCE_END_IMPULSE) != 0) {
            const float impulse[3] = {remaining * e.vector[0], remaining * e.vector[1],
                                      remaining * e.vector[2]};
            if (e.body != nullptr) {
                if (rotational) {
                    if (Length2(impulse) > kEpsilon) ApplyBodyAngularImpulse(e.body, impulse);
                } else {
                    ApplyBodyLinearImpulse(e.body, impulse);
                }
            }
            Release(i, false);
        } else if (remaining <= 0.0f) {
            Release(i, false);
        }
    }
}

void ApplyExtraGravity() {
    Game* game = g_game;
    ObjectSystem* objects = game != nullptr ? game->m_objects : nullptr;
    if (objects == nullptr) return;
    KIV_List* list = objects->GetList(OBJLIST_EXTRA_GRAVITY);
    if (list == nullptr || list->GetCount() == 0) return;
    float gravity[3];
    WorldGravity(gravity);
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        float factor = 0.0f;
        object->GetAntiGravity(&factor);
        const RagdollBody* ragdoll = object->GetRagdollBodies();
        if (object->IsRagdollSimulating() && ragdoll != nullptr) {
            // The ragdoll array ends at the first entry with a null body.
            for (const RagdollBody* r = ragdoll; r->body != nullptr; ++r)
                PushExtraGravity(r->body, factor, gravity);
        } else {
            PushExtraGravity(object->GetBody(), factor, gravity);
        }
    }
}

void ApplyBodyForce(PhysicsBody* body, const float* force) {
    if (body == nullptr) return;
    Wake(body);
    body->ApplyForce(force);
}

void ApplyBodyLinearImpulse(PhysicsBody* body, const float* impulse) {
    if (body == nullptr) return;
    Wake(body);
    body->ApplyLinearImpulse(impulse);
}

void ApplyBodyAngularImpulse(PhysicsBody* body, const float* impulse) {
    if (body == nullptr) return;
    Wake(body);
    body->ApplyAngularImpulse(impulse);
}

void ApplyBodyTorque(PhysicsBody* body, const float* torque) {
    if (body == nullptr) return;
    Wake(body);
    body->ApplyTorque(torque);
}

// The wake comes before the keyframed test, so a body whose rotation is left alone is woken all
// the same.
void SetBodyRotation(PhysicsBody* body, const float* q) {
    if (body == nullptr) return;
    Wake(body);
    if (body->IsKeyframed() && body->GetWorld() != nullptr) return;
    body->SetRotation(q);
}
