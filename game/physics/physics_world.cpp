#include "game/physics/physics_world.h"

PhysicsWorld::PhysicsWorld() = default;

PhysicsWorld::~PhysicsWorld() {
    Destroy();
}

void PhysicsWorld::Step(int32_t subSteps, float subDelta) {
    ++m_stepCount;
    m_lastSubSteps = subSteps;
    m_lastSubDelta = subDelta;
}

void PhysicsWorld::Destroy() {}
