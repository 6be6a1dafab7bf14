// Constraints of the physics kit: they hold two bodies together (or one body
// to the world when the other is null). Pivots and axes are given in world
// space at creation and kept in each body's own frame. A constraint is
// reference-counted; a world holds one while it is in it, and taking a body
// out of its world takes the body's constraints out too.
//
//   PK_CreatePointToPoint   the pivot points of both bodies stay together
//   PK_CreateHinge          ... and the bodies turn only about the axis
//   PK_CreateLimitedHinge   ... between two angles, with a friction that resists turning
//   PK_CreateRagdoll        a joint with a cone around the twist axis, limits across
//                           the plane axis and limits of twist about the twist axis
#pragma once

class btTypedConstraint;
class PK_Body;

class PK_Constraint {
  public:
    PK_Constraint(const PK_Constraint&) = delete;
    PK_Constraint& operator=(const PK_Constraint&) = delete;
    void AddReference() { ++m_references; }
    void RemoveReference();
    PK_Body* GetBodyA() const { return m_a; }
    PK_Body* GetBodyB() const { return m_b; }
    bool IsInWorld() const { return m_inWorld; }
    // How far apart the pivot's two ends are now: the pivot as body A carries
    // it and as body B (or the world) carries it; 0 for a joint that holds.
    float GetPivotGap() const;
    // Puts the pivot of a point-to-point joint at a new world place, taken
    // into each body's frame where the bodies are now: the joint holds as one
    // made there would. False (nothing changes) for other kinds of joint.
    bool SetPivot(const float* pivot);
    btTypedConstraint* GetBulletConstraint() const { return m_constraint; }  // kit code only

  private:
    friend class PK_World;
    friend PK_Constraint* PK_MakeConstraint(PK_Body* a, PK_Body* b, btTypedConstraint* constraint);
    PK_Constraint() = default;
    ~PK_Constraint();
    int m_references = 1;
    PK_Body* m_a = nullptr;  // held
    PK_Body* m_b = nullptr;  // held, or null for the world
    btTypedConstraint* m_constraint = nullptr;
    bool m_inWorld = false;
};

// Each answers a new constraint with one reference, or null when body a is
// null or both bodies are the same.
PK_Constraint* PK_CreatePointToPoint(PK_Body* a, PK_Body* b, const float* pivot);
PK_Constraint* PK_CreateHinge(PK_Body* a, PK_Body* b, const float* pivot, const float* axis);
PK_Constraint* PK_CreateLimitedHinge(PK_Body* a, PK_Body* b, const float* pivot, const float* axis,
                                     float minAngle, float maxAngle, float friction);
// Angles are passed as the cosine of the cone angle and the sines of the plane
// and twist limits; the strength is taken and not used (the joint has no
// friction: it turns freely within its limits).
PK_Constraint* PK_CreateRagdoll(PK_Body* a, PK_Body* b, const float* pivot, const float* twistAxis,
                                const float* planeAxis, float cosConeAngle, float sinPlaneMin,
                                float sinPlaneMax, float sinTwistMin, float sinTwistMax, float strength);
