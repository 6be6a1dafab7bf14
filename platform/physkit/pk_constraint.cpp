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
        joint = new btConeTwistConstraint(Rigid(a), btTypedConstraint::getFixedBody(), frameA, world);
    } else {
        joint = new btConeTwistConstraint(Rigid(a), Rigid(b), frameA, FrameIn(b, p, twist, plane));
    }
    const float cone = std::acos(Clamp(cosConeAngle));
    // The plane limits bound the swing across the plane axis; the cone bounds it around.
    const float plane1 =
        std::max(std::fabs(std::asin(Clamp(sinPlaneMin))), std::fabs(std::asin(Clamp(sinPlaneMax))));
    const float twistSpan =
        std::max(std::fabs(std::asin(Clamp(sinTwistMin))), std::fabs(std::asin(Clamp(sinTwistMax))));
    joint->setLimit(cone, std::min(cone, plane1 > 0.0f ? plane1 : cone), twistSpan);
    if (strength > 0.0f) joint->setDamping(std::min(1.0f, strength / 1000.0f));
    return PK_MakeConstraint(a, b, joint);
}
