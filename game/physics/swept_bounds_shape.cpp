/*
 * Stretches a convex shape along its body's travel while the body is fast, and brakes the body
 * when it touches. For each pair the agent first writes the sweep offset into the swept shapes,
 * then runs a convex agent, which reads the offset back through the supporting vertex. The offset
 * is kept in the shape, so all pairs of that shape share it. Apart from this, the listener lowers
 * the body's speed as contact points are added, which can end the sweep in the next step.
 */
#include "game/physics/swept_bounds_shape.h"

#include <algorithm>
#include <cmath>

#include "game/physics/shape_codes.h"

namespace {

const SweptBoundsShape* Swept(const PK_Collidable& c) {
    const PK_Shape* shape = c.GetShape();
    return shape != nullptr && shape->GetType() == SHAPE_TYPE_SWEPT_BOUNDS
               ? static_cast<const SweptBoundsShape*>(shape)
               : nullptr;
}

// The convex agent is made on first use and kept until this agent goes. Closest-point and
// penetration tests do not update the sweep: they see the offset that the last ProcessCollision
// left in the shape.
class SweptBoundsAgent : public PK_Agent {
  public:
    explicit SweptBoundsAgent(PK_Dispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    ~SweptBoundsAgent() override { delete m_convex; }

    void ProcessCollision(const PK_Collidable& a, const PK_Collidable& b, const PK_ProcessInput& input,
                          PK_ProcessOutput& output) override {
        // Bit 0 stands for a swept a, bit 1 for a swept b. Both sides are updated before the
        // convex agent runs, since it reads their offsets. Going from 1 to 3, when b starts to
        // sweep too, drops the cached data; a new offset under the same state keeps it.
        int state = 0;
        if (Sweep(a, input.stepLength)) state |= 1;
        if (Sweep(b, input.stepLength)) state |= 2;
        PK_ProcessInput local = input;
        if (state != m_state) local.allowCachedData = false;  // what it learnt no longer fits the shapes
        m_state = state;
        if (m_convex == nullptr) m_convex = m_dispatcher->CreateConvexAgent(a, b);
        if (m_convex != nullptr) m_convex->ProcessCollision(a, b, local, output);
    }
    void GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out) override {
        if (m_convex == nullptr) m_convex = m_dispatcher->CreateConvexAgent(a, b);
        if (m_convex != nullptr) m_convex->GetClosestPoints(a, b, out);
    }
    bool ArePenetrating(const PK_Collidable& a, const PK_Collidable& b) override {
        if (m_convex == nullptr) m_convex = m_dispatcher->CreateConvexAgent(a, b);
        return m_convex != nullptr && m_convex->ArePenetrating(a, b);
    }
    int GetState() const { return m_state; }

  private:
    // Step 1 for one side: true when it is swept this step.
    static bool Sweep(const PK_Collidable& side, float stepLength) {
        const SweptBoundsShape* shape = Swept(side);
        if (shape == nullptr) return false;
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        PK_Body* body = shape->GetBody();
        float v[3] = {0.0f, 0.0f, 0.0f};
        if (body != nullptr) body->GetLinearVelocity(v);
        if (!(shape->GetLimitSquared() < v[0] * v[0] + v[1] * v[1] + v[2] * v[2])) {
            // The offset outlives the step, so a body that has slowed down must have it cleared,
            // or its shape would stay stretched. A speed exactly at the limit counts as slow.
            shape->SetSweepOffset(zero);
            return false;
        }
        PK_Transform place;
        side.GetTransform(&place);
        float local[3];
        // Supporting vertices are asked for in the shape's own frame, so the world velocity is
        // turned into that frame before it becomes an offset.
        PK_InverseRotateVector(place, v, local);
        const float offset[4] = {local[0] * stepLength, local[1] * stepLength, local[2] * stepLength, 0.0f};
        shape->SetSweepOffset(offset);
        return true;
    }

    PK_Dispatcher* m_dispatcher;
    PK_Agent* m_convex = nullptr;
    int m_state = 0;
};

}  // namespace

SweptBoundsShape::SweptBoundsShape(const PK_Shape* convexChild, PK_Body* body, float limit)
    : WrapperShape(convexChild, SHAPE_TYPE_SWEPT_BOUNDS, PK_SHAPE_CONVEX),
      m_radius(convexChild != nullptr ? convexChild->GetConvexRadius() : 0.0f),
      m_limitSquared(limit * limit),
      m_limit(limit),
      m_body(body) {}

void SweptBoundsShape::SetSweepOffset(const float* offset) const {
    for (int i = 0; i < 4; ++i) m_offset[i] = offset[i];
}

// Gives the support of the child swept from its place to its place plus the offset. The child's
// vertex includes the radius, which is taken off along d because GetConvexRadius reports it
// separately. For a sphere of radius 0.5 at the origin and offset (2, 0, 0), direction +x gives
// 0.5 - 0.5 + 2 = 2 and -x gives 0. A zero d skips the division and the offset.
void SweptBoundsShape::GetSupportingVertexWithoutRadius(const float* d, float* out) const {
    out[0] = out[1] = out[2] = 0.0f;
    if (const PK_Shape* child = GetChildShape()) {
        child->GetSupportingVertex(d, out);
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length > 0.0f)
            for (int i = 0; i < 3; ++i) out[i] -= d[i] / length * m_radius;
    }
    if (d[0] * m_offset[0] + d[1] * m_offset[1] + d[2] * m_offset[2] > 0.0f)
        for (int i = 0; i < 3; ++i) out[i] += m_offset[i];
}

// Works from the current velocity, not from the sweep offset, and grows the box at speeds below
// the limit too. A body outside a world has no step length, so the child's box is used as it is.
void SweptBoundsShape::GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
    ChildAabb(t, tolerance, min, max);
    if (m_body == nullptr || m_body->GetWorld() == nullptr) return;
    float d[3];
    m_body->GetLinearVelocity(d);
    const float step = m_body->GetWorld()->GetStepLength();
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], min[i] + d[i] * step);
        max[i] = std::max(max[i], max[i] + d[i] * step);
    }
}

PK_Agent* SweptBoundsAgentFactory(const PK_Collidable&, const PK_Collidable&, PK_Dispatcher* dispatcher) {
    return new SweptBoundsAgent(dispatcher);
}

SweptBoundsListener::SweptBoundsListener(PK_World* world) : m_world(world) {
    if (m_world == nullptr) return;
    m_world->AddCollisionListener(this);
    m_world->AddDeletionListener(this);
}

void SweptBoundsListener::ContactPointAdded(PK_ContactPointAdded& event) {
    const PK_PairHook* hook = m_world != nullptr ? m_world->GetPairHook() : nullptr;
    if (hook == nullptr || !hook->Accepts(*event.a, *event.b)) return;
    for (const PK_Collidable* side : {event.a, event.b}) {
        const SweptBoundsShape* shape = Swept(*side);
        if (shape == nullptr || shape->GetBody() == nullptr) continue;
        PK_Body* body = shape->GetBody();
        float v[3];
        body->GetLinearVelocity(v);
        const float speed2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // With limit 20 this acts above about 19.4 (the root of 375) and leaves speed 15,
        // direction unchanged. That lies below the limit, so the next sweep test finds the body
        // slow unless something speeds it up again. Restitution is set to 0 only when a side was
        // braked, so that the contact does not throw it back.
        if (!(speed2 > shape->GetLimitSquared() - 25.0f)) continue;
        const float scale = (shape->GetLimit() - 5.0f) / std::sqrt(speed2);
        for (float& c : v) c *= scale;
        body->SetLinearVelocity(v);
        body->Activate();
        event.restitution = 0.0f;
    }
}

// Deleting itself has to come last, after both lists have dropped the pointer. The listener must
// therefore be created with new and not be deleted elsewhere.
void SweptBoundsListener::WorldDeleted(PK_World* world) {
    world->RemoveCollisionListener(this);
    world->RemoveDeletionListener(this);
    delete this;
}
