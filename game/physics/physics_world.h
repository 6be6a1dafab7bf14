// PhysicsWorld: the Game's wrapper of the physics kit's world.
//
// It lives for the whole run but holds a kit world only while a level is
// loaded: level loading calls Create, level unloading Destroy. Every frame
// the Game asks it to Step in substeps. Between the kit and the game objects
// it installs the game's logic:
//
//   CollisionFilter       which pairs of collidables collide (objects, motions, layers)
//   PenetrationPairHook   which pairs the swept-bounds listener acts on
//   ContactListener       contact points into Object::OnContact / OnContactRemoved /
//                         OnCollision
//   TriggerVolumeShape    the phantom of trigger volumes: Object::OnTriggerVolume
//   the game's own shapes and agents (filtered, speed-trap, swept-bounds)
//
// The body operations are virtual so that object tests that are not about
// simulation can drive the object code against a recording world.
#pragma once
#include <cstdint>

#include "game/physics/mass_properties.h"
#include "game/physics/physics_body.h"
#include "platform/physkit/pk_world.h"

class ContactListener;
class CollisionFilter;

constexpr float PHYSICS_GRAVITY = 64.348f;
constexpr float PHYSICS_MIN_SUBSTEP = 1.0f / 60.0f;

class PhysicsWorld {
  public:
    PhysicsWorld();
    virtual ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Builds the kit world for a new level (the previous one goes first).
    void Create();
    // Releases the world; nothing when none was created.
    void Destroy();
    // subSteps substeps of subDelta seconds each (raised to at least 1/60 s).
    void Step(int32_t subSteps, float subDelta);
    // A step in which no time passes: the pairs are refreshed when that is
    // pending and the contacts found where the bodies are (the listeners
    // hear of the new ones), but nothing moves and no force is applied. A
    // restored world settles so, keeping the places and velocities it was given.
    void Settle();

    bool IsCreated() const { return m_created != 0; }
    PK_World* GetKitWorld() const { return m_world; }
    // Set when a collision layer changed where its pairs could not be
    // refreshed at once: the next substep refreshes every pair.
    // True during Settle: the contacts found are those the saved world had met.
    bool IsSettling() const { return m_settling; }
    void SetFilterUpdatePending(bool pending) { m_filterUpdatePending = pending ? 1 : 0; }
    bool IsFilterUpdatePending() const { return m_filterUpdatePending != 0; }
    // The world's collision filter (null without a world).
    const PK_CollisionFilter* GetCollisionFilter() const;

    // The counter each step raises (the Game's physics step counter); steps
    // count nowhere until it is set.
    void SetStepCounter(uint32_t* counter) { m_stepCounter = counter; }
    uint32_t GetStepCount() const { return m_stepCounter != nullptr ? *m_stepCounter : 0u; }
    int32_t GetLastSubSteps() const { return m_lastSubSteps; }
    float GetLastSubDelta() const { return m_lastSubDelta; }
    // Seconds the kit world has been stepped since it was created.
    double GetSimulatedTime() const { return m_simulatedTime; }
    int GetBodyCount() const { return m_world != nullptr ? m_world->GetBodyCount() : 0; }

    // --- Bodies of game objects ---------------------------------------------------
    // Adds the body to the world; false for null, without a world, or for a
    // body already in a world.
    virtual bool AddBody(PhysicsBody* body);
    // Takes the body out of the world; nothing when it is not in it.
    virtual void RemoveBody(PhysicsBody* body);
    virtual bool IsBodyInWorld(const PhysicsBody* body) const;
    // True when the body is in the world and its simulation island is awake.
    virtual bool IsBodyActive(const PhysicsBody* body) const;
    virtual void GetBodyPosition(const PhysicsBody* body, float* position) const;
    // The body's rotation quaternion (the identity without a body).
    virtual void GetBodyRotation(const PhysicsBody* body, float* rotation) const;
    virtual void GetBodyLinearVelocity(const PhysicsBody* body, float* velocity) const;
    virtual void GetBodyAngularVelocity(const PhysicsBody* body, float* velocity) const;
    // Each wakes the body's island first when it sleeps in the world.
    virtual void SetBodyLinearVelocity(PhysicsBody* body, const float* velocity);
    virtual void SetBodyAngularVelocity(PhysicsBody* body, const float* velocity);
    virtual void WakeBody(PhysicsBody* body);
    // Moves the body, and turns it when a rotation is given. A fixed body in
    // the world is taken out for the move and put back, so that the world
    // sees it at its new place.
    virtual void MoveBody(PhysicsBody* body, const float* position, const float* rotation);
    // The keyframe drive (physics_keyframe.cpp): velocities that bring the body
    // to the position and rotation (when given) in 1 / gain seconds.
    void DriveKeyframed(PhysicsBody* body, const float* position, const float* rotation, float gain);
    // Keyframed bodies follow their transform and are not simulated; nothing
    // for a fixed body or when the state already matches.
    virtual void SetBodyKeyframed(PhysicsBody* body, bool keyframed);
    virtual bool IsBodyKeyframed(const PhysicsBody* body) const;
    // The body's best contact point whose upward normal z is above minNormalZ.
    virtual bool GetBodyContact(const PhysicsBody* body, float minNormalZ, PhysicsContact* contact) const;
    // Takes the body out of the world when it is in it and drops the caller's reference.
    virtual void DestroyBody(PhysicsBody* body);
    // Holds the body at the world-space pivot; the constraint is added to the world.
    virtual PhysicsConstraint* CreateAnchor(PhysicsBody* body, const float* pivot);
    // Removes the constraint from the world and drops it.
    virtual void DestroyAnchor(PhysicsConstraint* constraint);
    // Holds the body at a new world-space pivot with the anchor it has: false
    // (nothing changes) when the anchor is not in the world or holds another body.
    virtual bool MoveAnchor(PhysicsConstraint* constraint, PhysicsBody* body, const float* pivot);

    // The shape and mass properties of bodies described without a shape: a
    // sphere of radius 1 and mass 1. They live as long as the PhysicsWorld.
    const PK_Shape* GetDefaultShape() const { return m_defaultShape; }
    const MassProperties& GetDefaultMassProperties() const { return m_defaultMass; }

  private:
    PK_Shape* m_defaultShape = nullptr;
    MassProperties m_defaultMass{};
    uint8_t m_created = 0;
    ContactListener* m_contactListener = nullptr;
    PK_World* m_world = nullptr;
    uint8_t m_filterUpdatePending = 0;
    bool m_settling = false;

    uint32_t* m_stepCounter = nullptr;
    int32_t m_lastSubSteps = 0;
    float m_lastSubDelta = 0.0f;
    double m_simulatedTime = 0.0;
};

// Decides which pairs of collidables collide: objects and CollidesWithSelf,
// fixed and keyframed motions, layers, and Object::ShouldCollide both ways.
class CollisionFilter : public PK_CollisionFilter {
  public:
    bool IsCollisionEnabled(const PK_Collidable& a, const PK_Collidable& b) const override;
};

// The pairs of a fixed or keyframed body with a ragdoll or swept body.
class PenetrationPairHook : public PK_PairHook {
  public:
    bool Accepts(const PK_Collidable& a, const PK_Collidable& b) const override;
};

// Turns the kit's contact reports into Object operations.
class ContactListener : public PK_CollisionListener {
  public:
    void OnContactPointAdded(PK_ContactPointAdded& event);
    void OnContactPointRemoved(const PK_ContactPointRemoved& event);
    void OnContactProcess(const PK_ContactProcess& event);

    void ContactPointAdded(PK_ContactPointAdded& event) override { OnContactPointAdded(event); }
    void ContactPointRemoved(const PK_ContactPointRemoved& event) override { OnContactPointRemoved(event); }
    void ContactProcess(const PK_ContactProcess& event) override { OnContactProcess(event); }
};

// The phantom of a trigger-volume body: bodies entering and leaving the volume
// are reported to both objects (a side without an object is not called).
class TriggerVolumeShape : public PK_PhantomCallbackShape {
  public:
    void PhantomEnter(PK_Body* volume, PK_Body* other) const override;
    void PhantomLeave(PK_Body* volume, PK_Body* other) const override;
};
