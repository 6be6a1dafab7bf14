/*
 * Translates between the two frames of a body: callers work in the shape's space, while Bullet
 * simulates a frame at the centre of mass along the principal axes of inertia. The centre and
 * inertia give that frame, the collision shape is shifted to match it, the mass and moments
 * follow, and the place is written last; each step reads what the one before it left. Changes that
 * Bullet's world must not see halfway take the body out first and put it back at the end.
 * Keyframed velocities live in the kit's own array, the others in the Bullet body.
 */
#include "platform/physkit/pk_body.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <typeinfo>

#include "platform/physkit/pk_bullet.h"
#include "platform/physkit/pk_world.h"

namespace {

// Moments at or above this stand for an infinite inertia (the game writes FLT_MAX).
constexpr float kInfiniteMoment = 1e30f;

// The principal frame of an inertia tensor about a centre: its axes and the
// moments about them. False when the frame is the shape's own.
bool PrincipalFrame(const float* inertia, const float* centre, PK_Transform* frame, float* moments) {
    btMatrix3x3 tensor(inertia[0], inertia[1], inertia[2], inertia[3], inertia[4], inertia[5], inertia[6],
                       inertia[7], inertia[8]);
    // Only the upper triangle is summed, as the tensor is taken to be symmetric.
    const float offDiagonal = std::fabs(inertia[1]) + std::fabs(inertia[2]) + std::fabs(inertia[5]);
    const float scale = std::fabs(inertia[0]) + std::fabs(inertia[4]) + std::fabs(inertia[8]);
    btMatrix3x3 rotation = btMatrix3x3::getIdentity();
    // The threshold follows the size of the tensor: diagonal terms summing to 30 let 0.00003 pass
    // as diagonal. A tensor with a zero diagonal uses 1 as its scale. diagonalize rewrites tensor
    // in place and leaves the axes in rotation; when it is skipped, the moments below are the
    // plain diagonal.
    if (offDiagonal > 1e-6f * (scale > 0.0f ? scale : 1.0f)) tensor.diagonalize(rotation, 1e-7f, 32);
    moments[0] = tensor[0][0];
    moments[1] = tensor[1][1];
    moments[2] = tensor[2][2];
    *frame = PK_FromBt(btTransform(rotation, PK_ToBt(centre)));
    bool offset = false;
    // The translation in elements 3, 7 and 11 is compared too, so a diagonal inertia about a
    // centre of (0, 0.5, 0) still counts as offset.
    for (int i = 0; i < 12; ++i) {
        const float identity = (i == 0 || i == 5 || i == 10) ? 1.0f : 0.0f;
        if (std::fabs(frame->m[i] - identity) > 1e-6f) offset = true;
    }
    return offset;
}

}  // namespace

// Gives the place of the shape, which differs from the Bullet body's world transform whenever the
// principal frame is offset.
btTransform PK_ShapePlace(const PK_Body* body) {
    PK_Transform place;
    body->GetTransform(&place);
    return PK_ToBt(place);
}

namespace {

// Where the Bullet body starts in a body's allocation.
constexpr size_t kBulletBodyOffset = (sizeof(PK_Body) + 15) & ~size_t(15);

}  // namespace

void* PK_Body::operator new(size_t) {
    // The size asked for is ignored because the block also holds the Bullet body. Its offset is
    // rounded up to 16: a PK_Body of 504 bytes would put it at byte 512.
    return ::operator new(kBulletBodyOffset + sizeof(btRigidBody), std::align_val_t(16));
}

// Has to name the same alignment as operator new. The Bullet body in the block is gone by now,
// since the destructor runs first.
void PK_Body::operator delete(void* memory) {
    ::operator delete(memory, std::align_val_t(16));
}

PK_Body* PK_Body::Create(const PK_BodyDesc& desc) {
    if (desc.shape == nullptr) return nullptr;
    auto* body = new PK_Body();
    body->m_shape = desc.shape;
    desc.shape->AddReference();
    body->m_motion = desc.motion;
    body->m_dynamicKind = desc.dynamicKind;
    body->m_filterInfo = desc.filterInfo;
    body->m_mass = desc.mass;
    for (int i = 0; i < 3; ++i) body->m_centre[i] = desc.centreOfMass[i];
    for (int i = 0; i < 9; ++i) body->m_inertia[i] = desc.inertia[i];
    // The frame comes before the root, which reads m_offset and the inverse. No Bullet body exists
    // yet, so BuildRoot only prepares the shape for the construction below.
    body->UpdatePrincipalFrame();
    body->BuildRoot();
    // Mass 0 is a placeholder until ApplyMassToBullet. With no motion state, the place is written
    // straight into the Bullet body.
    btRigidBody::btRigidBodyConstructionInfo info(
        0.0f, nullptr, body->m_root != nullptr ? body->m_root : desc.shape->GetBulletShape());
    info.m_friction = desc.friction;
    info.m_restitution = desc.restitution;
    info.m_linearDamping = desc.linearDamping;
    info.m_angularDamping = desc.angularDamping;
    body->m_body = new (reinterpret_cast<char*>(body) + kBulletBodyOffset) btRigidBody(info);
    body->m_body->setUserPointer(body);
    // Every point stored between kit bodies passes the kit's contact-added hook.
    body->m_body->setCollisionFlags(body->m_body->getCollisionFlags() |
                                    btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // The mass goes first: placing the body recomputes its world inertia from the moments set
    // here.
    body->ApplyMassToBullet();
    body->ToBulletTransform(desc.transform);
    return body;
}

PK_Body::~PK_Body() {
    // Built by placement new, so it is destroyed by hand and not deleted. It goes before the root
    // shape it points to.
    m_body->~btRigidBody();
    delete m_root;
    if (m_shape != nullptr) m_shape->RemoveReference();
}

void PK_Body::RemoveReference() {
    if (--m_references == 0) delete this;
}

namespace {

// No part of the shape tree has a box that grows with the body's motion.
bool BoxOfPlaceOnly(const PK_Shape* shape) {
    // A missing child adds no box, so it does not spoil the answer for its parent.
    if (shape == nullptr) return true;
    if (shape->IsBoxOfMotion()) return false;
    for (int i = 0; i < shape->GetChildCount(); ++i)
        if (!BoxOfPlaceOnly(shape->GetChild(i))) return false;
    return true;
}

// A shape whose Bullet box comes straight from its few numbers and the place.
bool HasPlainBox(const PK_Shape* shape) {
    if (shape == nullptr) return false;
    // typeid matches the exact class, so a class derived from one of these does not count as
    // plain. The null test above matters, as typeid of a null dereference throws.
    const std::type_info& type = typeid(*shape);
    return type == typeid(PK_SphereShape) || type == typeid(PK_BoxShape) || type == typeid(PK_CapsuleShape) ||
           type == typeid(PK_ConvexVerticesShape);
}

// The two transforms' rotation and origin, bit for bit.
bool SameTransform(const btTransform& a, const btTransform& b) {
    // The twelve numbers are copied out because Bullet's vectors carry a fourth lane that must not
    // take part. Comparing bytes is stricter than ==: 0.0 and -0.0 differ.
    btScalar fa[12], fb[12];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            fa[r * 4 + c] = a.getBasis()[r][c];
            fb[r * 4 + c] = b.getBasis()[r][c];
        }
        fa[r * 4 + 3] = a.getOrigin()[r];
        fb[r * 4 + 3] = b.getOrigin()[r];
    }
    return std::memcmp(fa, fb, sizeof(fa)) == 0;
}

}  // namespace

void PK_Body::BuildRoot() {
    // The old root lives until the Bullet body points to its replacement, hence the delete at the
    // very end.
    btCollisionShape* old = m_root;
    m_root = nullptr;
    if (m_offset) {
        auto* compound = new PK_BtCompound();
        // The inverse puts the shape back where the caller sees it: with the centre at (0, 1, 0)
        // and no rotation, the child sits at (0, -1, 0) from the Bullet origin.
        compound->addChildShape(PK_ToBt(m_principalInverse), m_shape->GetBulletShape());
        m_root = compound;
    }
    if (m_body != nullptr) m_body->setCollisionShape(m_root != nullptr ? m_root : m_shape->GetBulletShape());
    m_boxStale = true;
    m_boxOfPlace = false;
    m_boxOfPlaceOnly = BoxOfPlaceOnly(m_shape);
    m_plainBox = m_root == nullptr && HasPlainBox(m_shape);
    // A fixed sphere keeps its box and a centred dynamic sphere does not. A dynamic sphere off its
    // centre of mass has a compound root, so it is not plain and keeps its box.
    m_keepBox = m_boxOfPlaceOnly && (m_motion == PK_MOTION_FIXED || !m_plainBox);
    delete old;
}

void PK_Body::ApplyMassToBullet() {
    int flags = m_body->getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    // A dynamic body with a mass of zero or less takes the other branch and gets no inverse mass,
    // but is not flagged static or kinematic.
    if (m_motion == PK_MOTION_DYNAMIC && m_mass > 0.0f) {
        // An infinite moment (a body that may not turn about that axis) is a
        // zero one to Bullet: no inverse, and no gyroscopic term built from it.
        float moments[3];
        for (int i = 0; i < 3; ++i)
            moments[i] = std::isfinite(m_principalInertia[i]) && m_principalInertia[i] < kInfiniteMoment
                             ? m_principalInertia[i]
                             : 0.0f;
        m_body->setMassProps(m_mass, PK_ToBt(moments));
    } else {
        m_body->setMassProps(0.0f, btVector3(0, 0, 0));
    }
    if (m_motion == PK_MOTION_FIXED) flags |= btCollisionObject::CF_STATIC_OBJECT;
    if (m_motion == PK_MOTION_KEYFRAMED) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    // Written after setMassProps, which itself raises the static flag for mass 0; a keyframed body
    // would otherwise end up static as well.
    m_body->setCollisionFlags(flags);
    // setMassProps changes only the local inverse inertia; this carries it into world axes.
    m_body->updateInertiaTensor();
    // A box made under another motion type may hold the swept travel.
    m_boxOfPlace = false;
    // Depends on the motion type, so it is worked out again here as well as in BuildRoot.
    m_keepBox = m_boxOfPlaceOnly && (m_motion == PK_MOTION_FIXED || !m_plainBox);
}

void PK_Body::ToBulletTransform(const PK_Transform& object) {
    PK_Transform place = object;
    // An object at (10, 0, 0) with its centre at (0, 1, 0) and no rotation puts the Bullet body at
    // (10, 1, 0).
    if (m_offset) PK_Multiply(object, m_principal, place);
    const btTransform t = PK_ToBt(place);
    m_body->setWorldTransform(t);
    // Bullet measures a kinematic body's velocity from the interpolation transform, so leaving it
    // behind would turn a jump into speed.
    m_body->setInterpolationWorldTransform(t);
    m_body->updateInertiaTensor();
    m_boxStale = true;
    m_boxOfPlace = false;
}

bool PK_Body::IsAtBulletTransform(const PK_Transform& object) const {
    PK_Transform place = object;
    // Repeats the arithmetic of ToBulletTransform exactly; another route to the same place could
    // round differently and fail the bitwise test.
    if (m_offset) PK_Multiply(object, m_principal, place);
    const btTransform wanted = PK_ToBt(place);
    return SameTransform(wanted, m_body->getWorldTransform()) &&
           SameTransform(wanted, m_body->getInterpolationWorldTransform());
}

// --- Properties -----------------------------------------------------------------------------

// Key 0 (the owner) is read behind every contact and has a slot of its own;
// the other keys are kept sorted.

namespace {

// Finds the first entry whose key is not below the wanted one, or the end, so callers must still
// compare the key. Among keys 2, 5 and 9, a search for 6 lands on 9, which is also where 6 has to
// be inserted to keep the order.
template <class Vector>
auto FindProperty(Vector& properties, uint32_t key) {
    return std::lower_bound(properties.begin(), properties.end(), key,
                            [](const auto& p, uint32_t k) { return p.key < k; });
}

}  // namespace

void PK_Body::SetProperty(uint32_t key, uintptr_t value) {
    if (key == 0) {
        m_owner = value;
        m_hasOwner = true;
        return;
    }
    auto it = FindProperty(m_properties, key);
    if (it != m_properties.end() && it->key == key)
        it->value = value;
    else
        m_properties.insert(it, {key, value});
}

bool PK_Body::GetProperty(uint32_t key, uintptr_t* value) const {
    if (key == 0) {
        // The flag, not the value, tells whether an owner is set, so an owner of 0 is a valid
        // property. A null value pointer just asks whether the property exists.
        if (m_hasOwner && value != nullptr) *value = m_owner;
        return m_hasOwner;
    }
    auto it = FindProperty(m_properties, key);
    if (it == m_properties.end() || it->key != key) return false;
    if (value != nullptr) *value = it->value;
    return true;
}

void PK_Body::RemoveProperty(uint32_t key) {
    if (key == 0) {
        m_owner = 0;
        m_hasOwner = false;
        return;
    }
    auto it = FindProperty(m_properties, key);
    if (it != m_properties.end() && it->key == key) m_properties.erase(it);
}

void PK_Body::SetShape(const PK_Shape* shape) {
    if (shape == nullptr || shape == m_shape) return;
    PK_World* world = m_world;
    if (world != nullptr && world->IsLocked()) return;  // the pipeline holds the old shape
    PK_Transform place;
    GetTransform(&place);
    // Holds the body while it leaves and re-enters the world, so that a reference dropped on the
    // way cannot delete it before the end.
    AddReference();
    const bool inBullet = world != nullptr && world->BulletRemove(this);
    // The new shape is held before the old one is let go, in case the old shape owns the last
    // reference to it.
    shape->AddReference();
    m_shape->RemoveReference();
    m_shape = shape;
    BuildRoot();
    ToBulletTransform(place);
    if (inBullet) world->BulletAdd(this);
    RemoveReference();
}

// --- Motion ---------------------------------------------------------------------------------

void PK_Body::SetMotionType(PK_MotionType motion) {
    if (motion == m_motion) return;
    // Read before the motion changes, because the getters choose between the kit's array and
    // Bullet by the current motion type.
    float linear[3], angular[3];
    GetLinearVelocity(linear);
    GetAngularVelocity(angular);
    // Only a change to or from fixed takes the body out of Bullet; keyframed and dynamic swap in
    // place.
    const bool staticChange = motion == PK_MOTION_FIXED || m_motion == PK_MOTION_FIXED;
    PK_World* world = m_world;
    if (staticChange && world != nullptr && world->IsLocked()) return;
    AddReference();
    const bool inBullet = staticChange && world != nullptr && world->BulletRemove(this);
    m_motion = motion;
    ApplyMassToBullet();
    // Both stores are cleared and the setters then fill the one the new motion uses. A keyframed
    // body moving at 5 that turns dynamic carries the 5 into Bullet and leaves zeros here.
    for (float& v : m_keyframedVelocity) v = 0.0f;
    m_body->setLinearVelocity(btVector3(0, 0, 0));
    m_body->setAngularVelocity(btVector3(0, 0, 0));
    if (motion != PK_MOTION_FIXED) {
        SetLinearVelocity(linear);
        SetAngularVelocity(angular);
    }
    if (inBullet) {
        world->BulletAdd(this);
    } else if (world != nullptr && motion == PK_MOTION_DYNAMIC) {
        // Bullet keeps gravity as a force scaled by mass. A body that was keyframed had no mass
        // there, so the force is set again, after ApplyMassToBullet.
        float g[3];
        world->GetGravity(g);
        m_body->setGravity(PK_ToBt(g));
    }
    if (world != nullptr && motion != PK_MOTION_FIXED) m_body->activate(true);
    RemoveReference();
}

float PK_Body::GetInverseMass() const {
    // Also keeps a zero mass from being divided by; a mass of 2 gives 0.5. A keyframed body
    // answers from its kept mass, although Bullet sees none.
    if (m_motion == PK_MOTION_FIXED || m_mass <= 0.0f) return 0.0f;
    return 1.0f / m_mass;
}

float PK_Body::GetMass() const {
    return m_motion == PK_MOTION_FIXED ? 0.0f : m_mass;
}

void PK_Body::GetInertia(float* out) const {
    for (int i = 0; i < 9; ++i) out[i] = m_inertia[i];
}

void PK_Body::SetInertia(const float* inertia) {
    if (m_motion == PK_MOTION_FIXED || inertia == nullptr) return;
    PK_Transform place;
    // The place is read through the old frame. Read after UpdatePrincipalFrame, it would be
    // converted with the new inverse and the body would jump.
    GetTransform(&place);
    for (int i = 0; i < 9; ++i) m_inertia[i] = inertia[i];
    const bool wasOffset = m_offset;
    UpdatePrincipalFrame();
    PK_World* world = m_world;
    // The old frame counts too: a body that becomes centred has a compound to drop, one that
    // becomes offset needs one. When neither is offset, the shape stays and only the moments
    // change.
    const bool rebuild = m_offset || wasOffset;
    if (rebuild && world != nullptr && world->IsLocked()) return;
    AddReference();
    const bool inBullet = rebuild && world != nullptr && world->BulletRemove(this);
    if (rebuild) BuildRoot();
    ApplyMassToBullet();
    ToBulletTransform(place);
    if (inBullet) world->BulletAdd(this);
    RemoveReference();
}

void PK_Body::GetCentreOfMass(float* out) const {
    for (int i = 0; i < 3; ++i) out[i] = m_centre[i];
}

void PK_Body::SetMassProperties(float mass, const float* centre, const float* inertia) {
    if (m_motion == PK_MOTION_FIXED || centre == nullptr || inertia == nullptr) return;
    PK_Transform place;
    // Taken before the centre and inertia change, for the same reason as in SetInertia.
    GetTransform(&place);
    m_mass = mass;
    for (int i = 0; i < 3; ++i) m_centre[i] = centre[i];
    for (int i = 0; i < 9; ++i) m_inertia[i] = inertia[i];
    const bool wasOffset = m_offset;
    UpdatePrincipalFrame();
    PK_World* world = m_world;
    const bool rebuild = m_offset || wasOffset;
    if (rebuild && world != nullptr && world->IsLocked()) return;
    AddReference();
    const bool inBullet = rebuild && world != nullptr && world->BulletRemove(this);
    if (rebuild) BuildRoot();
    ApplyMassToBullet();
    // Moves the Bullet origin, not the object: for an unrotated body at (5, 0, 0) whose centre
    // goes from the origin to (0, 1, 0), Bullet's origin becomes (5, 1, 0) and GetPosition still
    // answers (5, 0, 0).
    ToBulletTransform(place);
    if (inBullet) world->BulletAdd(this);
    RemoveReference();
}

bool PK_Body::GetDeactivation() const {
    return m_body->getActivationState() != DISABLE_DEACTIVATION;
}

float PK_Body::GetSleepTimer() const {
    return m_body->getDeactivationTime();
}

void PK_Body::SetSleepTimer(float seconds) {
    m_body->setDeactivationTime(seconds);
}

float PK_Body::GetLinearDamping() const {
    return m_body->getLinearDamping();
}

float PK_Body::GetAngularDamping() const {
    return m_body->getAngularDamping();
}

void PK_Body::SetDamping(float linear, float angular) {
    m_body->setDamping(linear, angular);
}

void PK_Body::SetDeactivation(bool allowed) {
    // The state is forced because setActivationState refuses to leave DISABLE_DEACTIVATION.
    // Allowing sleep acts only on that state, so a body already asleep is not woken.
    if (!allowed) {
        m_body->forceActivationState(DISABLE_DEACTIVATION);
    } else if (m_body->getActivationState() == DISABLE_DEACTIVATION) {
        m_body->forceActivationState(ACTIVE_TAG);
    }
}

// --- Place and velocity -------------------------------------------------------------------------

void PK_Body::UpdatePrincipalFrame() {
    m_offset = PrincipalFrame(m_inertia, m_centre, &m_principal, m_principalInertia);
    // The getters rely on the inverse, so it is renewed together with the frame.
    PK_Invert(m_principal, m_principalInverse);
}

void PK_Body::GetTransform(PK_Transform* out) const {
    const PK_Transform place = PK_FromBt(m_body->getWorldTransform());
    if (!m_offset) {
        *out = place;
        return;
    }
    // Undoes the product in ToBulletTransform: object times principal times its inverse is the
    // object again.
    PK_Multiply(place, m_principalInverse, *out);
}

void PK_Body::GetPosition(float* out) const {
    const btTransform& place = m_body->getWorldTransform();
    const btVector3& origin = place.getOrigin();
    if (!m_offset) {
        PK_FromBt(origin, out);
        return;
    }
    // The translation column of GetTransform's product, worked out alone (and alike).
    const btMatrix3x3& r = place.getBasis();
    const float* inverse = m_principalInverse.m;
    for (int row = 0; row < 3; ++row)
        out[row] = r[row].x() * inverse[3] + r[row].y() * inverse[7] + r[row].z() * inverse[11] + origin[row];
}

void PK_Body::GetRotation(float* q) const {
    PK_Transform t;
    GetTransform(&t);
    PK_GetQuaternion(t, q);
}

void PK_Body::GetCentreOfMassWorld(float* out) const {
    // Bullet's origin is the centre of mass in either case; without an offset the centre lies on
    // the shape's origin, within the tolerance of PrincipalFrame.
    PK_FromBt(m_body->getWorldTransform().getOrigin(), out);
}

void PK_Body::SetPositionAndRotation(const float* position, const float* q) {
    PK_Transform t;
    PK_SetTransform(t, q, position);
    // Velocities and the sleep state are left alone, so a sleeping body moved this way stays
    // asleep.
    ToBulletTransform(t);
}

void PK_Body::SetPosition(const float* position) {
    float q[4];
    // The rotation goes through a quaternion and back, so it may change by rounding even though
    // only the position is set.
    GetRotation(q);
    SetPositionAndRotation(position, q);
}

void PK_Body::SetRotation(const float* q) {
    float p[3];
    GetPosition(p);
    SetPositionAndRotation(p, q);
}

void PK_Body::GetLinearVelocity(float* out) const {
    // The first three numbers of the array are linear and the last three angular.
    if (m_motion == PK_MOTION_KEYFRAMED) {
        for (int i = 0; i < 3; ++i) out[i] = m_keyframedVelocity[i];
        return;
    }
    PK_FromBt(m_body->getLinearVelocity(), out);
}

void PK_Body::GetAngularVelocity(float* out) const {
    if (m_motion == PK_MOTION_KEYFRAMED) {
        for (int i = 0; i < 3; ++i) out[i] = m_keyframedVelocity[3 + i];
        return;
    }
    PK_FromBt(m_body->getAngularVelocity(), out);
}

void PK_Body::SetLinearVelocity(const float* v) {
    if (m_motion == PK_MOTION_FIXED) return;
    if (m_motion == PK_MOTION_KEYFRAMED) {
        for (int i = 0; i < 3; ++i) m_keyframedVelocity[i] = v[i];
        return;
    }
    m_body->setLinearVelocity(PK_ToBt(v));
}

void PK_Body::SetAngularVelocity(const float* w) {
    if (m_motion == PK_MOTION_FIXED) return;
    if (m_motion == PK_MOTION_KEYFRAMED) {
        for (int i = 0; i < 3; ++i) m_keyframedVelocity[3 + i] = w[i];
        return;
    }
    m_body->setAngularVelocity(PK_ToBt(w));
}

void PK_Body::GetPointVelocity(const float* point, float* out) const {
    float v[3], w[3], c[3];
    GetLinearVelocity(v);
    GetAngularVelocity(w);
    GetCentreOfMassWorld(c);
    // The arm starts at the centre of mass, the point whose velocity v is. Turning at (0, 0, 2), a
    // point one unit along x adds (0, 2, 0) to v.
    const btVector3 r = PK_ToBt(point) - PK_ToBt(c);
    PK_FromBt(PK_ToBt(v) + PK_ToBt(w).cross(r), out);
}

// --- Pushes ---------------------------------------------------------------------------------

void PK_Body::ApplyForce(const float* force) {
    // Bullet only adds this to the body's total force; a sleeping body is not woken by it.
    if (m_motion == PK_MOTION_DYNAMIC) m_body->applyCentralForce(PK_ToBt(force));
}

void PK_Body::ApplyForceAtPoint(const float* force, const float* point) {
    if (m_motion != PK_MOTION_DYNAMIC) return;
    // Bullet wants the point relative to the centre of mass, while callers give it in world space.
    m_body->applyForce(PK_ToBt(force), PK_ToBt(point) - m_body->getWorldTransform().getOrigin());
}

void PK_Body::ApplyTorque(const float* torque) {
    if (m_motion == PK_MOTION_DYNAMIC) m_body->applyTorque(PK_ToBt(torque));
}

void PK_Body::ApplyLinearImpulse(const float* impulse) {
    // Changes the velocity at once, unlike a force: an impulse of 10 on a mass of 2 adds 5.
    if (m_motion == PK_MOTION_DYNAMIC) m_body->applyCentralImpulse(PK_ToBt(impulse));
}

void PK_Body::ApplyAngularImpulse(const float* impulse) {
    if (m_motion == PK_MOTION_DYNAMIC) m_body->applyTorqueImpulse(PK_ToBt(impulse));
}

void PK_Body::ApplyImpulseAtPoint(const float* impulse, const float* point) {
    if (m_motion != PK_MOTION_DYNAMIC) return;
    m_body->applyImpulse(PK_ToBt(impulse), PK_ToBt(point) - m_body->getWorldTransform().getOrigin());
}

// --- Surface and sleep ------------------------------------------------------------------------

float PK_Body::GetFriction() const {
    return m_body->getFriction();
}

void PK_Body::SetContactProcessReports(bool on) {
    if (on == m_processReports) return;
    m_processReports = on;
    // m_countedReporter remembers whether this body is in the world's count, so it is never added
    // or taken off twice. Outside Bullet only the wish is stored.
    if (m_inBullet && m_world != nullptr && m_countedReporter != on) {
        m_world->m_processReporters += on ? 1 : -1;
        m_countedReporter = on;
    }
}

void PK_Body::SetFriction(float friction) {
    m_body->setFriction(friction);
}

float PK_Body::GetRestitution() const {
    return m_body->getRestitution();
}

void PK_Body::SetRestitution(float restitution) {
    m_body->setRestitution(restitution);
}

bool PK_Body::IsActive() const {
    // A body that may never sleep counts as active, and so does one that is merely ready to sleep.
    return m_world != nullptr && m_motion != PK_MOTION_FIXED && m_body->isActive();
}

void PK_Body::Activate() {
    // Forced, since Bullet otherwise ignores the call for kinematic bodies; it also sets the sleep
    // timer back to zero.
    if (m_motion != PK_MOTION_FIXED) m_body->activate(true);
}

void PK_Body::Sleep() {
    if (m_motion == PK_MOTION_FIXED || m_body->getActivationState() == DISABLE_DEACTIVATION) return;
    // Only the state changes; the velocities stay stored in the body.
    m_body->setActivationState(ISLAND_SLEEPING);
}
