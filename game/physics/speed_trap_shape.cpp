/*
 * Slows a fast body before it reaches a surface, ahead of the ordinary collision. The shape's box
 * grows by one step of travel, so pairs ahead of the body are met early and get a trap agent from
 * the dispatcher. On a collision call that is no query, the agent first probes along the velocity
 * and may change it, then hands the pair, with the wrapped child in place of the trap, to a child
 * agent for the contacts. The body pointer and step kept in the shape feed both the box and the
 * probe.
 */
#include "game/physics/speed_trap_shape.h"

#include <algorithm>
#include <cmath>

#include "game/physics/shape_codes.h"
#include "platform/physkit/pk_base.h"
#include "platform/physkit/pk_world.h"

namespace {

// At or below this step the trap is off: the box does not grow and no probe is cast.
constexpr float kMinimumStep = 0.0001f;
// n . u closer to 0 than this: the probe runs along the surface and never meets it.
constexpr float kParallel = 1e-6f;

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// m_mirrored tells that the trap is b. The child agent is created and later called with the same
// a, b order, so its results need no swapping. A null child is allowed: the look-ahead still runs,
// but no contacts come out.
class SpeedTrapAgent : public PK_Agent {
  public:
    SpeedTrapAgent(bool mirrored, const PK_Collidable& a, const PK_Collidable& b, PK_Dispatcher* dispatcher)
        : m_mirrored(mirrored) {
        const PK_Collidable& trap = mirrored ? b : a;
        const PK_Collidable inner = Inner(trap);
        m_child = dispatcher->CreateAgent(mirrored ? a : inner, mirrored ? inner : b);
    }
    ~SpeedTrapAgent() override { delete m_child; }

    void ProcessCollision(const PK_Collidable& a, const PK_Collidable& b, const PK_ProcessInput& input,
                          PK_ProcessOutput& output) override {
        const PK_Collidable& trap = m_mirrored ? b : a;
        const PK_Collidable& other = m_mirrored ? a : b;
        // A query (a trigger volume's overlap test) only asks where the
        // shapes meet: it slows nothing.
        if (!input.query) LookAhead(trap, other);
        if (m_child == nullptr) return;
        const PK_Collidable inner = Inner(trap);
        m_child->ProcessCollision(m_mirrored ? other : inner, m_mirrored ? inner : other, input, output);
    }
    void GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out) override {
        if (m_child == nullptr) return;
        const PK_Collidable& trap = m_mirrored ? b : a;
        const PK_Collidable inner = Inner(trap);
        m_child->GetClosestPoints(m_mirrored ? a : inner, m_mirrored ? inner : b, out);
    }
    bool ArePenetrating(const PK_Collidable& a, const PK_Collidable& b) override {
        if (m_child == nullptr) return false;
        const PK_Collidable& trap = m_mirrored ? b : a;
        const PK_Collidable inner = Inner(trap);
        return m_child->ArePenetrating(m_mirrored ? a : inner, m_mirrored ? inner : b);
    }

  private:
    // Swaps the trap for its wrapped shape under the same placement and filter info. Without the
    // swap the constructor would ask the dispatcher for a trap pair again and create trap agents
    // without end.
    static PK_Collidable Inner(const PK_Collidable& trap) {
        auto* shape = static_cast<const hkSpeedTrapShape*>(trap.GetShape());
        return trap.WithShape(shape->GetChildShape(), trap.GetFilterInfo());
    }

    // Steps 1 to 5: the probe along the body's travel and the slowed velocity.
    static void LookAhead(const PK_Collidable& trapPlace, const PK_Collidable& other) {
        const auto* trap = static_cast<const hkSpeedTrapShape*>(trapPlace.GetShape());
        PK_Body* body = trap->m_body;
        if (body == nullptr || other.GetShape() == nullptr) return;
        const float step = trap->m_step;
        float v[3];
        body->GetLinearVelocity(v);
        const float d[3] = {v[0] * step, v[1] * step, v[2] * step};
        const float travel2 = Dot(d, d);
        // Both sides carry step squared, so this compares the squared speed with the threshold:
        // speed 10 against threshold 25 is 100 > 25 and goes on. With a threshold of 0 or more it
        // also keeps K above 0 for the division below.
        if (!(step > kMinimumStep) || !(travel2 > step * step * trap->m_speedThreshold)) return;
        const float K = std::sqrt(travel2);
        const float dir[3] = {d[0] / K, d[1] / K, d[2] / K};
        float p[3];
        if (trap->m_probeFromPlace != 0) {
            PK_Transform at;
            trapPlace.GetTransform(&at);
            PK_GetTranslation(at, p);
        } else {
            body->GetPosition(p);
        }
        // The ray must run past the travel, because a sphere touches a slanted surface radius / nu
        // before its centre's path meets it. Ten radii cover that for nu down to 0.1.
        const float reach = 10.0f * trap->m_radius;
        const float end[3] = {p[0] + d[0] + dir[0] * reach, p[1] + d[1] + dir[1] * reach,
                              p[2] + d[2] + dir[2] * reach};
        PK_Transform place;
        other.GetTransform(&place);
        // The other shape is tested in its own space. The hit fraction holds in either space, so
        // only the normal has to be turned back to world space.
        PK_RayInput ray;
        PK_InverseTransformPoint(place, p, ray.from);
        PK_InverseTransformPoint(place, end, ray.to);
        PK_RayHit hit;
        PK_DisplayLine(p, end, 0xff0000ffu);
        if (!other.GetShape()->CastRay(ray, hit)) return;
        float n[3];
        PK_RotateVector(place, hit.normal, n);
        const float nl = std::sqrt(Dot(n, n));
        if (nl <= 0.0f) return;
        for (float& c : n) c /= nl;
        const float length = K + reach;
        const float u[3] = {-dir[0], -dir[1], -dir[2]};  // from the ray's end back to its start
        const float nu = Dot(n, u);
        if (std::fabs(nu) < kParallel) return;
        // How far the centre can go until a sphere of m_radius touches the plane that was hit.
        // Head-on with radius 0.5, a hit 0.58 along the ray leaves 0.08; at nu 0.5 the same radius
        // takes off 1.0. A sphere already touching gets 0. Above K the surface is out of reach
        // this step and the velocity stays.
        const float L = std::max(0.0f, length * hit.fraction - trap->m_radius / nu);
        if (L > K) return;
        float slowed[3];
        SpeedTrapVelocity(v, n, L, K, trap->m_bounce != 0, trap->m_bounceFactor, slowed);
        body->SetLinearVelocity(slowed);
        body->Activate();
        const float from[3] = {p[0] + 0.01f, p[1], p[2]};
        const float to[3] = {p[0] + slowed[0] + 0.01f, p[1] + slowed[1], p[2] + slowed[2]};
        PK_DisplayLine(from, to, 0xff00ff00u);
    }

    bool m_mirrored;
    PK_Agent* m_child;
};

PK_Agent* MakeSpeedTrapAgent(const PK_Collidable& a, const PK_Collidable& b, PK_Dispatcher* dispatcher) {
    return new SpeedTrapAgent(false, a, b, dispatcher);
}

PK_Agent* MakeMirroredSpeedTrapAgent(const PK_Collidable& a, const PK_Collidable& b,
                                     PK_Dispatcher* dispatcher) {
    return new SpeedTrapAgent(true, a, b, dispatcher);
}

}  // namespace

hkSpeedTrapShape::hkSpeedTrapShape(const PK_Shape* child)
    : WrapperShape(child, SHAPE_TYPE_SPEED_TRAP),
      m_speedThreshold(25.0f),
      m_radius(child != nullptr ? child->GetBoundingRadius() : 0.0f),
      m_step(0.016f),
      m_body(nullptr),
      m_bounce(0),
      m_bounceFactor(0.8f) {}

// Each axis grows only on the side the body moves to: -10 along x with step 0.016 lowers min[0] by
// 0.16 and leaves max[0]. Without a body the travel is zero and the child's box stays.
void hkSpeedTrapShape::GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
    ChildAabb(t, tolerance, min, max);
    if (!(m_step > kMinimumStep)) return;
    float d[3] = {0.0f, 0.0f, 0.0f};
    if (m_body != nullptr) {
        m_body->GetLinearVelocity(d);
        for (float& c : d) c *= m_step;
    }
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], min[i] + d[i]);
        max[i] = std::max(max[i], max[i] + d[i]);
    }
}

void SpeedTrapVelocity(const float* v, const float* n, float L, float K, bool bounce, float bounceFactor,
                       float* out) {
    // The share of the travel left before contact. Scaling v by it makes the next step cover
    // exactly L: speed 10 with K 0.16 and L 0.08 becomes speed 5. A K of 0 gives 0, which without
    // bounce stops the body.
    const float t = K > 0.0f ? L / K : 0.0f;
    if (!bounce) {
        for (int i = 0; i < 3; ++i) out[i] = t * v[i];
        return;
    }
    const float m[3] = {-n[0], -n[1], -n[2]};
    const float b = bounceFactor;
    const float along = Dot(v, m);
    // m points into the surface, so along is the speed toward it. At t = 1 the scale is 0 and v is
    // only multiplied by b; at t = 0 the part into the surface vanishes and the sideways part
    // stays, times b. Head-on at speed 10 with t 0.5 and b 0.8, the scale is 4.5 and the speed
    // left 8 - 4.5 = 3.5.
    const float scale = (t + b * (1.0f - t)) * (1.0f - t) * along;
    for (int i = 0; i < 3; ++i) out[i] = b * v[i] - scale * m[i];
}

void RegisterSpeedTrapAgents(PK_Dispatcher* dispatcher) {
    if (dispatcher == nullptr) return;
    dispatcher->RegisterAgent(SHAPE_TYPE_SPEED_TRAP, PK_SHAPE_ANY, &MakeSpeedTrapAgent);
    dispatcher->RegisterAgent(PK_SHAPE_ANY, SHAPE_TYPE_SPEED_TRAP, &MakeMirroredSpeedTrapAgent);
}
