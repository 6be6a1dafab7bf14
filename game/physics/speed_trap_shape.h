// hkSpeedTrapShape (kit shape type 18): a wrapper that looks ahead. While its
// body moves faster than the threshold, its agent casts a probe ray along the
// body's velocity against the other shape; when the body would reach the
// surface within this step, the body is slowed to arrive there (bounce flag 0)
// or turned along the surface (bounce flag 1). The collision itself is the
// wrapped shape's, through a child agent.
//
// The box grows by the body's travel over one step while the step is above
// 0.0001. AI characters and the player set the step every frame.
#pragma once
#include "game/physics/wrapper_shape.h"
#include "platform/physkit/pk_shape.h"

class PK_Body;
class PK_Dispatcher;

class hkSpeedTrapShape : public WrapperShape<PK_CustomShape> {
  public:
    // Holds one reference on the child. Threshold 25 (speed 5), radius = the
    // child's bounding radius, step 0.016, no body, bounce flag 0, bounce factor 0.8.
    explicit hkSpeedTrapShape(const PK_Shape* child);

    float m_speedThreshold;  // squared speed above which the trap acts
    float m_radius;
    float m_step;     // seconds looked ahead
    PK_Body* m_body;  // the body that carries the shape (not held)
    uint8_t m_bounce;
    float m_bounceFactor;
    // Probe from where the trap is placed instead of the body's origin: set
    // for the player, whose origin is its feet while its trapped spheres stand
    // above them (probing from the feet with a sphere's radius, a landing
    // player would be held off the ground).
    uint8_t m_probeFromPlace = 0;

    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override;
    bool IsBoxOfMotion() const override { return true; }
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override { return ChildCastRay(ray, hit); }
};

// The speed-trap agent for (18, any) and its mirrored variant for (any, 18).
void RegisterSpeedTrapAgents(PK_Dispatcher* dispatcher);

// The velocity the trap leaves a body with: the body would touch the surface
// (unit normal n) after a distance L of its travel K = |v| step (L <= K).
void SpeedTrapVelocity(const float* v, const float* n, float L, float K, bool bounce, float bounceFactor,
                       float* out);
