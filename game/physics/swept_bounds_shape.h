// SweptBoundsShape (kit shape type 25, dispatched as a convex shape): while
// its body moves faster than the limit, the wrapped convex shape is swept
// along the body's travel over one step, so that a fast body cannot pass
// through a wall between two steps. Its agent is the kit's convex-convex
// agent, told to forget what it cached whenever the sweep starts or stops;
// SweptBoundsListener caps the speed of such a body when it touches fixed or
// keyframed geometry (pairs the world's pair hook accepts).
//
// A body with this shape carries the body property 1 (physics_body.h).
#pragma once
#include "game/physics/wrapper_shape.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"

class SweptBoundsShape : public WrapperShape<PK_CustomConvexShape> {
  public:
    // Holds one reference on the child; user code 0 until the caller copies the child's.
    SweptBoundsShape(const PK_Shape* convexChild, PK_Body* body, float limit);

    PK_Body* GetBody() const { return m_body; }
    float GetLimit() const { return m_limit; }
    float GetLimitSquared() const { return m_limitSquared; }
    const float* GetSweepOffset() const { return m_offset; }
    // The travel over one step in the body's own frame (zero while slow).
    void SetSweepOffset(const float* offset) const;

    // The child's supporting vertex, plus the offset when d . offset > 0.
    void GetSupportingVertexWithoutRadius(const float* direction, float* out) const override;
    float GetConvexRadius() const override { return m_radius; }
    // The child's box grown by the body's velocity times the world's step length.
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override;
    bool IsBoxOfMotion() const override { return true; }
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override { return ChildCastRay(ray, hit); }

  private:
    float m_radius;
    mutable float m_offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_limitSquared;
    float m_limit;
    PK_Body* m_body;  // not held: the body holds the shape
};

// The swept-bounds agent maker; PhysicsWorld::Create puts it in the dispatcher
// for (25, 1), (1, 25) and (25, 25).
PK_Agent* SweptBoundsAgentFactory(const PK_Collidable& a, const PK_Collidable& b, PK_Dispatcher* dispatcher);

// Lives from its creation with a world until the world is deleted.
class SweptBoundsListener : public PK_CollisionListener, public PK_WorldDeletionListener {
  public:
    // Registers itself with the world as both kinds of listener.
    explicit SweptBoundsListener(PK_World* world);
    void ContactPointAdded(PK_ContactPointAdded& event) override;
    // Removes itself from both lists and deletes itself.
    void WorldDeleted(PK_World* world) override;

  private:
    PK_World* m_world;
};
