// ApplyForceAction: the fixed table of timed forces that ObjectSystem owns,
// applied once per physics substep; ApplyExtraGravity: the extra gravity of
// the objects that fly, glide or fall faster than the world's gravity.
//
//   Add       takes an element (FIFO from the free ring; -1 when the table is full)
//   Release   ends an element; a kept one stays taken until released by force
//   EndAll    ends every element (kept ones stay taken)
//   Apply     one substep: waiting elements count down their delay; a started one
//             pushes on every substep while more than 0.2 s of it remain, then
//             optionally delivers the rest at once as an impulse and ends
//
// An element's index (0..capacity-1) is its handle; -1 means none. Elements
// hold one reference on their object. No allocation after construction.
#pragma once
#include <cstdint>

#include "game/physics/physics_body.h"

class Object;

enum : uint32_t {
    FORCE_TAKEN = 0x1,
    FORCE_KEPT = 0x2,  // stays taken when it ends: its owner stores the index
    FORCE_ACTIVE = 0x4,
    FORCE_STARTED = 0x8,
    FORCE_END_IMPULSE = 0x10,
    FORCE_ROTATIONAL = 0x20,  // torque and angular impulse instead of force and linear impulse
};

struct ForceElement {
    uint32_t flags;
    Object* object;
    PhysicsBody* body;
    float vector[4];
    float start;  // the delay; once started, the elapsed time it started at
    float duration;
    float elapsed;
};

struct ApplyForceAction {
    explicit ApplyForceAction(int32_t capacity);
    ~ApplyForceAction();
    ApplyForceAction(const ApplyForceAction&) = delete;
    ApplyForceAction& operator=(const ApplyForceAction&) = delete;

    int32_t Add(int32_t previous, const float* vector, Object* object, int32_t bodyNumber, float duration,
                float delay, uint32_t kind);
    // Always answers -1 (for the caller to store); an index outside the table does nothing.
    int32_t Release(int32_t index, bool byForce);
    void ReleaseAll();
    // Ends every element as it would end by itself: each lets go of its
    // object, and a kept one stays taken for the owner that stores its index.
    void EndAll();
    void Apply(float dt);
    const ForceElement* GetElement(int32_t index) const;

    int32_t m_capacity;
    int32_t m_inUse;
    int32_t m_take;
    int32_t m_put;
    uint16_t* m_freeList;
    ForceElement* m_elements;
};

// One substep of extra gravity for the objects of ObjectSystem's list 44.
void ApplyExtraGravity();

// Each wakes the body's island when the body is asleep in a world, then acts.
void ApplyBodyForce(PhysicsBody* body, const float* force);
void ApplyBodyLinearImpulse(PhysicsBody* body, const float* impulse);
void ApplyBodyAngularImpulse(PhysicsBody* body, const float* impulse);
void ApplyBodyTorque(PhysicsBody* body, const float* torque);
// Skipped for a keyframed body in a world (callers take it out first).
void SetBodyRotation(PhysicsBody* body, const float* q);
