#include "platform/physkit/pk_constraint.h"

#include <algorithm>
#include <cmath>

#include "platform/physkit/pk_bullet.h"

namespace {

btRigidBody& Rigid(PK_Body* body) {
    return *body->GetBulletBody();
}

// A frame at the world pivot whose x axis is the given axis, in the body's own frame.
btTransform FrameIn(PK_Body* body, const btVector3& pivot, const btVector3& axis, const btVector3& second) {
    btVector3 x = axis.length2() > 0 ? axis.normalized() : btVector3(1, 0, 0);
    btVector3 y = second - x * x.dot(second);
    if (y.length2() < 1e-8f) {
        btVector3 z;
        btPlaneSpace1(x, y, z);
    }
    y.normalize();
    const btVector3 z = x.cross(y);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    const btTransform world(basis, pivot);
    return Rigid(body).getWorldTransform().inverse() * world;
}

float Clamp(float v) {
    return std::max(-1.0f, std::min(1.0f, v));
}

// Bullet's cone twist with its twist limit held about the right axis. Bullet
// splits the turn between the two frames into a swing of the twist axis (the
// shortest arc from body B's axis b to body A's axis a) and a twist about it,
// but pushes the twist back about b alone. The twist changes at the rate of
// the relative turning along (a + b) / (1 + a.b): about b only while the joint
// hangs straight. Swung far (a cone near a right angle), a push about b turns
// the limb mostly across its twist, the twist runs far past its limit, and the
// limit's correction, given again every step, drives the limb round and round
// its cone. The twist row is aimed along that axis instead.
class ConeTwistJoint : public btConeTwistConstraint {
  public:
    using btConeTwistConstraint::btConeTwistConstraint;

    void getInfo1(btConstraintInfo1* info) override {
        btConeTwistConstraint::getInfo1(info);
        m_rows = info->m_numConstraintRows;
    }

    void getInfo2(btConstraintInfo2* info) override {
        btConeTwistConstraint::getInfo2(info);
        if (!getSolveTwistLimit()) return;
        // The rows: three for the pivot, the swing limit's one (two when both
        // spans are too small to swing), then the twist limit's.
        int row = 3;
        if (getSolveSwingLimit()) row += getLimit(3) < getFixThresh() && getLimit(4) < getFixThresh() ? 2 : 1;
        if (row >= m_rows) return;
        const btVector3 a =
            (getRigidBodyA().getCenterOfMassTransform().getBasis() * getAFrame().getBasis()).getColumn(0);
        const btVector3 b =
            (getRigidBodyB().getCenterOfMassTransform().getBasis() * getBFrame().getBasis()).getColumn(0);
        const btScalar cosSwing = a.dot(b);
        if (cosSwing < btScalar(-0.9)) return;  // near a half turn the axis is lost: Bullet's stays
        btScalar* j1 = info->m_J1angularAxis + row * info->rowskip;
        btScalar* j2 = info->m_J2angularAxis + row * info->rowskip;
        // Bullet's row is along b or -b, the way that undoes the twist.
        const btScalar way = btVector3(j1[0], j1[1], j1[2]).dot(b) < 0 ? -1 : 1;
        const btScalar relax = getRelaxationFactor();
        const btVector3 axis = (a + b) * (way * relax * relax / (1 + cosSwing));
        for (int i = 0; i < 3; ++i) {
            j1[i] = axis[i];
            j2[i] = -axis[i];
        }
    }

  private:
    int m_rows = 0;  // the rows getInfo1 asked the solver for
};

}  // namespace

PK_Constraint* PK_MakeConstraint(PK_Body* a, PK_Body* b, btTypedConstraint* constraint) {
    auto* c = new PK_Constraint();
    c->m_a = a;
    c->m_b = b;
    a->AddReference();
    if (b != nullptr) b->AddReference();
    c->m_constraint = constraint;
    return c;
}

PK_Constraint::~PK_Constraint() {
    delete m_constraint;
    if (m_a != nullptr) m_a->RemoveReference();
    if (m_b != nullptr) m_b->RemoveReference();
}

void PK_Constraint::RemoveReference() {
    if (--m_references == 0) delete this;
}

bool PK_Constraint::SetPivot(const float* pivot) {
    if (pivot == nullptr || m_constraint->getConstraintType() != POINT2POINT_CONSTRAINT_TYPE) return false;
    auto* joint = static_cast<btPoint2PointConstraint*>(m_constraint);
    const btVector3 p = PK_ToBt(pivot);
    joint->setPivotA(Rigid(m_a).getWorldTransform().inverse() * p);
    // A joint to the world keeps its pivot on Bullet's fixed body, in world space.
    joint->setPivotB(m_b != nullptr ? Rigid(m_b).getWorldTransform().inverse() * p : p);
    return true;
}

float PK_Constraint::GetPivotGap() const {
    btVector3 inA(0, 0, 0), inB(0, 0, 0);
    switch (m_constraint->getConstraintType()) {
        case POINT2POINT_CONSTRAINT_TYPE: {
            const auto* joint = static_cast<const btPoint2PointConstraint*>(m_constraint);
            inA = joint->getPivotInA();
            inB = joint->getPivotInB();
            break;
        }
        case HINGE_CONSTRAINT_TYPE: {
            const auto* joint = static_cast<const btHingeConstraint*>(m_constraint);
            inA = joint->getAFrame().getOrigin();
            inB = joint->getBFrame().getOrigin();
            break;
        }
        case CONETWIST_CONSTRAINT_TYPE: {
            const auto* joint = static_cast<const btConeTwistConstraint*>(m_constraint);
            inA = joint->getAFrame().getOrigin();
            inB = joint->getBFrame().getOrigin();
            break;
        }
        default:
            return 0.0f;
    }
    // A joint to the world has Bullet's fixed body as its body B.
    const btVector3 a = m_constraint->getRigidBodyA().getWorldTransform() * inA;
    const btVector3 b = m_constraint->getRigidBodyB().getWorldTransform() * inB;
    return float((a - b).length());
}

PK_Constraint* PK_CreatePointToPoint(PK_Body* a, PK_Body* b, const float* pivot) {
    if (a == nullptr || a == b || pivot == nullptr) return nullptr;
    const btVector3 p = PK_ToBt(pivot);
    const btVector3 inA = Rigid(a).getWorldTransform().inverse() * p;
    btTypedConstraint* c = nullptr;
    if (b == nullptr) {
        c = new btPoint2PointConstraint(Rigid(a), inA);
    } else {
        const btVector3 inB = Rigid(b).getWorldTransform().inverse() * p;
        c = new btPoint2PointConstraint(Rigid(a), Rigid(b), inA, inB);
    }
    return PK_MakeConstraint(a, b, c);
}

PK_Constraint* PK_CreateHinge(PK_Body* a, PK_Body* b, const float* pivot, const float* axis) {
    return PK_CreateLimitedHinge(a, b, pivot, axis, -SIMD_PI, SIMD_PI, 0.0f);
}

PK_Constraint* PK_CreateLimitedHinge(PK_Body* a, PK_Body* b, const float* pivot, const float* axis,
                                     float minAngle, float maxAngle, float friction) {
    if (a == nullptr || a == b || pivot == nullptr || axis == nullptr) return nullptr;
    const btVector3 p = PK_ToBt(pivot);
    const btVector3 n = PK_ToBt(axis);
    btVector3 y, z;
    btPlaneSpace1(n.length2() > 0 ? n.normalized() : btVector3(1, 0, 0), y, z);
    // Bullet turns hinges about the frames' z axes.
    const btTransform frameA = FrameIn(a, p, y, z);
    btHingeConstraint* hinge = nullptr;
    if (b == nullptr) {
        hinge = new btHingeConstraint(Rigid(a), frameA);
    } else {
        hinge = new btHingeConstraint(Rigid(a), Rigid(b), frameA, FrameIn(b, p, y, z));
    }
    if (minAngle > -SIMD_PI || maxAngle < SIMD_PI) hinge->setLimit(minAngle, maxAngle);
    if (friction > 0.0f) hinge->enableAngularMotor(true, 0.0f, friction / 60.0f);
    return PK_MakeConstraint(a, b, hinge);
}

PK_Constraint* PK_CreateRagdoll(PK_Body* a, PK_Body* b, const float* pivot, const float* twistAxis,
                                const float* planeAxis, float cosConeAngle, float sinPlaneMin,
                                float sinPlaneMax, float sinTwistMin, float sinTwistMax, float strength) {
    if (a == nullptr || a == b || pivot == nullptr || twistAxis == nullptr || planeAxis == nullptr)
        return nullptr;
    const btVector3 p = PK_ToBt(pivot);
    const btVector3 twist = PK_ToBt(twistAxis);
    const btVector3 plane = PK_ToBt(planeAxis);
    const btTransform frameA = FrameIn(a, p, twist, plane);
    btConeTwistConstraint* joint = nullptr;
    if (b == nullptr) {
        // Bullet's one-body cone twist puts the other end at the world's
        // origin; the pivot's other end is where the pivot is now.
        const btTransform world = Rigid(a).getWorldTransform() * frameA;
        joint = new ConeTwistJoint(Rigid(a), btTypedConstraint::getFixedBody(), frameA, world);
    } else {
        joint = new ConeTwistJoint(Rigid(a), Rigid(b), frameA, FrameIn(b, p, twist, plane));
    }
    const float cone = std::acos(Clamp(cosConeAngle));
    // The plane limits bound the swing across the plane axis; the cone bounds it around.
    const float plane1 =
        std::max(std::fabs(std::asin(Clamp(sinPlaneMin))), std::fabs(std::asin(Clamp(sinPlaneMax))));
    const float twistSpan =
        std::max(std::fabs(std::asin(Clamp(sinTwistMin))), std::fabs(std::asin(Clamp(sinTwistMax))));
    joint->setLimit(cone, std::min(cone, plane1 > 0.0f ? plane1 : cone), twistSpan);
    // The strength is not used: the cone twist's own damping acts only in
    // Bullet's retired solver, so the joint turns freely within its limits.
    (void)strength;
    return PK_MakeConstraint(a, b, joint);
}
