// PhysicsWorld: the level's rigid-body world on the physics kit.
//
// So far no kit world exists: a step raises the game's step counter and keeps
// the substep values it was given, so that the stepping can be seen, and the
// world only keeps track of which bodies are in it. Shapes, motion, contacts and ray casts come
// with the physics world; the body operations are virtual so that the object
// code can be driven against a recording world in tests.
#pragma once
#include <cstdint>
#include <vector>

#include "game/physics/physics_body.h"

class PhysicsWorld {
  public:
    PhysicsWorld();
    virtual ~PhysicsWorld();

    // Steps the world subSteps times by subDelta seconds each.
    void Step(int32_t subSteps, float subDelta);
    // Destroys the level's world (level unload); the next level makes a new one.
    void Destroy();

    // The counter each step raises (the Game's physics step counter); steps
    // count nowhere until it is set.
    void SetStepCounter(uint32_t* counter) { m_stepCounter = counter; }
    uint32_t GetStepCount() const { return m_stepCounter != nullptr ? *m_stepCounter : 0u; }
    int32_t GetLastSubSteps() const { return m_lastSubSteps; }
    float GetLastSubDelta() const { return m_lastSubDelta; }

    // --- Bodies of game objects ---------------------------------------------------
    // Adds the body to the world; false for null or a body already in it.
    virtual bool AddBody(PhysicsBody* body);
    // Takes the body out of the world; nothing when it is not in it.
    virtual void RemoveBody(PhysicsBody* body);
    virtual bool IsBodyInWorld(const PhysicsBody* body) const;
    // True when the body is in the world and its simulation island is awake.
    virtual bool IsBodyActive(const PhysicsBody* body) const;
    virtual void GetBodyPosition(const PhysicsBody* body, float* position) const;
    virtual void GetBodyLinearVelocity(const PhysicsBody* body, float* velocity) const;
    virtual void SetBodyLinearVelocity(PhysicsBody* body, const float* velocity);
    // Keyframed bodies follow their transform and are not simulated.
    virtual void SetBodyKeyframed(PhysicsBody* body, bool keyframed);
    // The body's best contact point whose upward normal z is above minNormalZ.
    virtual bool GetBodyContact(const PhysicsBody* body, float minNormalZ, PhysicsContact* contact) const;
    // Takes the body out of the world when it is in it and frees it.
    virtual void DestroyBody(PhysicsBody* body);
    // Holds the body at the world-space pivot; the constraint is added to the world.
    virtual PhysicsConstraint* CreateAnchor(PhysicsBody* body, const float* pivot);
    // Removes the constraint from the world and frees it.
    virtual void DestroyAnchor(PhysicsConstraint* constraint);

  private:
    uint32_t* m_stepCounter = nullptr;
    int32_t m_lastSubSteps = 0;
    float m_lastSubDelta = 0.0f;
    std::vector<PhysicsBody*> m_bodies;  // bodies in the world, to let them go at Destroy
};
