#include "game/physics/physics_world.h"

#include <algorithm>

PhysicsWorld::PhysicsWorld() = default;

PhysicsWorld::~PhysicsWorld() {
    Destroy();
}

void PhysicsWorld::Step(int32_t subSteps, float subDelta) {
    if (m_stepCounter != nullptr) ++*m_stepCounter;
    m_lastSubSteps = subSteps;
    m_lastSubDelta = subDelta;
}

void PhysicsWorld::Destroy() {
    for (PhysicsBody* body : m_bodies) body->m_inWorld = false;
    m_bodies.clear();
}

bool PhysicsWorld::AddBody(PhysicsBody* body) {
    if (body == nullptr || body->m_inWorld) return false;
    m_bodies.push_back(body);
    body->m_inWorld = true;
    return true;
}

void PhysicsWorld::RemoveBody(PhysicsBody* body) {
    if (body == nullptr || !body->m_inWorld) return;
    body->m_inWorld = false;
    auto it = std::find(m_bodies.begin(), m_bodies.end(), body);
    if (it != m_bodies.end()) {
        *it = m_bodies.back();  // the order of the bodies does not matter
        m_bodies.pop_back();
    }
}

bool PhysicsWorld::IsBodyInWorld(const PhysicsBody* body) const {
    return body != nullptr && body->m_inWorld;
}

bool PhysicsWorld::IsBodyActive(const PhysicsBody*) const {
    return false;  // nothing simulates yet, so no island is awake
}

void PhysicsWorld::GetBodyPosition(const PhysicsBody*, float* position) const {
    if (position != nullptr) position[0] = position[1] = position[2] = 0.0f;
}

void PhysicsWorld::GetBodyLinearVelocity(const PhysicsBody*, float* velocity) const {
    if (velocity != nullptr) velocity[0] = velocity[1] = velocity[2] = 0.0f;
}

void PhysicsWorld::SetBodyLinearVelocity(PhysicsBody*, const float*) {}

void PhysicsWorld::SetBodyKeyframed(PhysicsBody*, bool) {}

bool PhysicsWorld::GetBodyContact(const PhysicsBody*, float, PhysicsContact*) const {
    return false;
}

void PhysicsWorld::DestroyBody(PhysicsBody* body) {
    if (body == nullptr) return;
    RemoveBody(body);
    delete body;
}

PhysicsConstraint* PhysicsWorld::CreateAnchor(PhysicsBody* body, const float* pivot) {
    if (body == nullptr || pivot == nullptr) return nullptr;
    auto* constraint = new PhysicsConstraint;
    constraint->m_body = body;
    for (int i = 0; i < 3; ++i) constraint->m_pivot[i] = pivot[i];
    return constraint;
}

void PhysicsWorld::DestroyAnchor(PhysicsConstraint* constraint) {
    delete constraint;
}
