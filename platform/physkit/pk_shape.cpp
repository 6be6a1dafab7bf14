/*
 * Implements the kit's collision shapes on top of Bullet, along with ray casts and convex hull
 * building. Each shape owns one Bullet shape, set in its constructor or, for a bare mesh, at the
 * first request, and that shape points back to its kit shape. Boxes, supports and rays are
 * answered from the kit's own data where that is simple and by Bullet otherwise. Container shapes
 * hold references on what they contain, because their Bullet side keeps bare pointers into it. In
 * a ray cast hit.fraction is both input and output: a shape accepts only a hit nearer than it, so
 * one PK_RayHit passed through several shapes ends with the closest.
 */
#include "platform/physkit/pk_shape.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/physkit/pk_bullet.h"

namespace {

// The Bullet side of a kit shape whose box and support are the kit shape's own.
class BtSphere : public btSphereShape {
  public:
    // The owner is held without a reference: it owns this object and deletes it, and a counted
    // pointer back would keep both alive for good.
    BtSphere(const PK_SphereShape* owner, float radius) : btSphereShape(radius), m_owner(owner) {}
    // The kit sphere's box: its centre out by its radius on every axis; a
    // shape made from the sphere gives its own.
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        // The type is looked up at the first box query and not in the constructor, because while
        // the PK_SphereShape constructor runs, typeid reports PK_SphereShape even for a derived
        // object.
        if (m_plain < 0) m_plain = typeid(*m_owner) == typeid(PK_SphereShape) ? 1 : 0;
        if (m_plain != 0) {
            // Gives what PK_SphereShape::GetAabb gives at zero tolerance, without converting the
            // transform and the box between the two libraries.
            const btScalar r = m_owner->GetRadius();
            const btVector3 extent(r, r, r);
            aabbMin = t.getOrigin() - extent;
            aabbMax = t.getOrigin() + extent;
            return;
        }
        float lo[3], hi[3];
        m_owner->GetAabb(PK_FromBt(t), 0.0f, lo, hi);
        aabbMin = PK_ToBt(lo);
        aabbMax = PK_ToBt(hi);
    }

  private:
    const PK_SphereShape* m_owner;
    mutable int m_plain = -1;  // whether the owner is a plain kit sphere, once known
};

// Stands in for a kit shape with no Bullet counterpart and asks the owner for its box. The owner's
// class must override GetAabb: the PK_Shape version asks the Bullet shape, which would ask the
// owner again without end.
class BtCustom : public btCollisionShape {
  public:
    // Bullet picks the collision algorithm for a pair by m_shapeType, so the kit's own number
    // keeps these shapes apart from the built-in ones.
    explicit BtCustom(const PK_Shape* owner) : m_owner(owner) { m_shapeType = PK_BT_CUSTOM; }
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        float lo[3], hi[3];
        m_owner->GetAabb(PK_FromBt(t), 0.0f, lo, hi);
        aabbMin = PK_ToBt(lo);
        aabbMax = PK_ToBt(hi);
    }
    // Scaling is ignored, and getLocalScaling goes on reporting 1 on every axis.
    void setLocalScaling(const btVector3&) override {}
    const btVector3& getLocalScaling() const override { return m_scaling; }
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
    const char* getName() const override { return "PK_Custom"; }
    void setMargin(btScalar margin) override { m_margin = margin; }
    btScalar getMargin() const override { return m_margin; }

  private:
    const PK_Shape* m_owner;
    btVector3 m_scaling{1, 1, 1};
    btScalar m_margin = 0;
};

// Lets Bullet's convex algorithms work on a shape known only by its support function. The owner
// supplies the core without its radius, and the radius is reported as the margin that Bullet adds
// around the core. As with BtCustom, the owner must override GetAabb or the box query would
// recurse.
class BtCustomConvex : public btConvexInternalShape {
  public:
    explicit BtCustomConvex(const PK_CustomConvexShape* owner) : m_owner(owner) {
        m_shapeType = PK_BT_CUSTOM_CONVEX;
    }
    btVector3 localGetSupportingVertexWithoutMargin(const btVector3& d) const override {
        const float dir[3] = {d.x(), d.y(), d.z()};
        float out[3];
        // Must stay without the radius: Bullet adds getMargin() on top, so a radius included here
        // would count twice.
        m_owner->GetSupportingVertexWithoutRadius(dir, out);
        return PK_ToBt(out);
    }
    void batchedUnitVectorGetSupportingVertexWithoutMargin(const btVector3* vectors, btVector3* supports,
                                                           int count) const override {
        for (int i = 0; i < count; ++i) supports[i] = localGetSupportingVertexWithoutMargin(vectors[i]);
    }
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        float lo[3], hi[3];
        m_owner->GetAabb(PK_FromBt(t), 0.0f, lo, hi);
        aabbMin = PK_ToBt(lo);
        aabbMax = PK_ToBt(hi);
    }
    // Read from the owner at each call, so a setMargin on this object does not change what is
    // reported.
    btScalar getMargin() const override { return m_owner->GetConvexRadius(); }
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
    const char* getName() const override { return "PK_CustomConvex"; }

  private:
    const PK_CustomConvexShape* m_owner;
};

void GrowBox(float* min, float* max, float tolerance) {
    for (int i = 0; i < 3; ++i) {
        min[i] -= tolerance;
        max[i] += tolerance;
    }
}

float Length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A zero vector comes back as zero instead of NaN, so the support functions that use this simply
// add no radius when given no direction.
void NormalisedOrZero(const float* v, float* out) {
    const float l = Length(v);
    for (int i = 0; i < 3; ++i) out[i] = l > 0.0f ? v[i] / l : 0.0f;
}

// Ray against a box of half extents h about the origin; a ray that starts inside does not hit.
bool RayBox(const float* h, const PK_RayInput& ray, PK_RayHit& hit) {
    // The ray is clipped against the three pairs of faces; enter and leave bound the part still
    // inside all pairs seen so far. With h = (1, 1, 1) and a ray from (-3, 0, 0) to (3, 0, 0), x
    // gives t0 = 1/3 and t1 = 2/3, so the hit is at 1/3 with normal (-1, 0, 0).
    float enter = 0.0f, leave = 1.0f;
    int axis = -1;
    float sign = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = ray.to[i] - ray.from[i];
        // Parallel to this pair of faces: the ray either misses the box altogether or is not
        // limited by this axis. Dividing by d would give infinity or NaN.
        if (std::fabs(d) < 1e-12f) {
            if (ray.from[i] < -h[i] || ray.from[i] > h[i]) return false;
            continue;
        }
        float t0 = (-h[i] - ray.from[i]) / d;
        float t1 = (h[i] - ray.from[i]) / d;
        // t0 belongs to the face at -h, whose normal is negative. If the ray runs the other way
        // the +h face is met first, so times and sign are swapped together.
        float s = -1.0f;
        if (t0 > t1) {
            std::swap(t0, t1);
            s = 1.0f;
        }
        if (t0 > enter) {
            enter = t0;
            axis = i;
            sign = s;
        }
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    // axis is still -1 when no face is crossed after the start, which means the ray begins inside
    // the box or on its surface.
    if (axis < 0 || enter >= hit.fraction) return false;
    hit.fraction = enter;
    hit.normal[0] = hit.normal[1] = hit.normal[2] = 0.0f;
    hit.normal[axis] = sign;
    hit.subPart = hit.triangle = -1;
    return true;
}

}  // namespace

// --- PK_Shape ----------------------------------------------------------------------------

PK_Shape::PK_Shape(int type, int dispatchType, bool convex)
    : m_type(type), m_dispatchType(dispatchType), m_convex(convex) {}

// Destructors of derived classes that delete m_bullet themselves must null it, or it would be
// deleted again here.
PK_Shape::~PK_Shape() {
    delete m_bullet;
}

// The last release deletes the shape, so the caller must not touch it afterwards unless it holds
// another reference.
void PK_Shape::RemoveReference() const {
    if (--m_references == 0) delete this;
}

// Takes ownership of shape and deletes the previous one. A compound keeps the bare pointer it got
// from GetBulletShape, so the Bullet shape of something already placed in a list or transform must
// not be replaced. The user pointer leads from a Bullet shape back to the kit shape.
void PK_Shape::SetBulletShape(btCollisionShape* shape) {
    delete m_bullet;
    m_bullet = shape;
    if (m_bullet != nullptr) m_bullet->setUserPointer(const_cast<PK_Shape*>(this));
}

btCollisionShape* PK_Shape::GetBulletShape() const {
    // Once this has run for a mesh, m_bullet is set and AddSubPart refuses further parts, since
    // the tree covers only the triangles present now. That holds for an empty mesh too, which gets
    // an empty shape.
    if (m_bullet == nullptr && m_type == PK_SHAPE_MESH) {
        // A bare mesh is collided through a tree of its own, made when first needed.
        auto* mesh = static_cast<const PK_MeshShape*>(this);
        btCollisionShape* shape = nullptr;
        if (mesh->GetTotalTriangleCount() > 0)
            shape = new btBvhTriangleMeshShape(mesh->GetBulletMesh(), true);
        else
            shape = new btEmptyShape();
        const_cast<PK_Shape*>(this)->SetBulletShape(shape);
    }
    return m_bullet;
}

// The default takes the box from Bullet, including whatever margin the Bullet shape adds, and
// grows it by tolerance on every side.
void PK_Shape::GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
    btVector3 lo, hi;
    GetBulletShape()->getAabb(PK_ToBt(t), lo, hi);
    PK_FromBt(lo, min);
    PK_FromBt(hi, max);
    GrowBox(min, max, tolerance);
}

float PK_Shape::GetBoundingRadius() const {
    PK_Transform identity;
    PK_SetIdentity(identity);
    float lo[3], hi[3];
    GetAabb(identity, 0.0f, lo, hi);
    float r = 0.0f;
    // Takes the farther face on each axis, so the result is the distance from the shape's origin
    // to the farthest corner of its box. A box from (-1, -2, -1) to (3, 1, 1) gives sqrt(9 + 4 +
    // 1), about 3.74. It bounds the shape in any rotation about that origin but need not be tight.
    for (int i = 0; i < 3; ++i) r += std::max(lo[i] * lo[i], hi[i] * hi[i]);
    return std::sqrt(r);
}

// The default for shapes without a support function is the origin, whatever the direction.
void PK_Shape::GetSupportingVertex(const float*, float* out) const {
    out[0] = out[1] = out[2] = 0.0f;
}

// Shapes that do not override this are passed by rays, and hit stays as it was.
bool PK_Shape::CastRay(const PK_RayInput&, PK_RayHit&) const {
    return false;
}

void PK_Shape::GetChildTransform(int, PK_Transform* out) const {
    PK_SetIdentity(*out);
}

// --- Convex shapes -----------------------------------------------------------------------

PK_SphereShape::PK_SphereShape(float radius)
    : PK_Shape(PK_SHAPE_SPHERE, PK_SHAPE_SPHERE, true), m_radius(radius) {
    SetBulletShape(new BtSphere(this, radius));
}

void PK_SphereShape::GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
    // The rotation is ignored, since a sphere looks the same from every side.
    const float h = m_radius + tolerance;
    const float p[3] = {t.m[3], t.m[7], t.m[11]};
    for (int i = 0; i < 3; ++i) {
        min[i] = p[i] - h;
        max[i] = p[i] + h;
    }
}

void PK_SphereShape::GetSupportingVertex(const float* direction, float* out) const {
    float n[3];
    NormalisedOrZero(direction, n);
    for (int i = 0; i < 3; ++i) out[i] = n[i] * m_radius;
}

// Solves |from + t * d|^2 = radius^2, with b as half the linear coefficient so that the factors 2
// and 4 drop out. For radius 1 and a ray from (-3, 0, 0) to (3, 0, 0), a = 36, b = -18 and c = 8,
// so disc = 36 and t = (18 - 6) / 36 = 1/3.
bool PK_SphereShape::CastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
    const float d[3] = {ray.to[0] - ray.from[0], ray.to[1] - ray.from[1], ray.to[2] - ray.from[2]};
    const float* f = ray.from;
    const float a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const float b = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
    const float c = f[0] * f[0] + f[1] * f[1] + f[2] * f[2] - m_radius * m_radius;
    if (a <= 0.0f || c < 0.0f) return false;  // no length, or starting inside
    const float disc = b * b - a * c;
    if (disc < 0.0f) return false;
    // The smaller root is where the ray enters. It is negative when the sphere lies behind the
    // start.
    const float t = (-b - std::sqrt(disc)) / a;
    if (t < 0.0f || t >= hit.fraction) return false;
    hit.fraction = t;
    const float p[3] = {f[0] + d[0] * t, f[1] + d[1] * t, f[2] + d[2] * t};
    // The centre is the origin of the shape's space, so the hit point itself points along the
    // normal.
    NormalisedOrZero(p, hit.normal);
    hit.subPart = hit.triangle = -1;
    return true;
}

PK_BoxShape::PK_BoxShape(const float* halfExtents) : PK_Shape(PK_SHAPE_BOX, PK_SHAPE_BOX, true) {
    for (int i = 0; i < 3; ++i) m_half[i] = halfExtents[i];
    // btBoxShape takes its margin out of the half extents it is given, so the Bullet box has the
    // same outer size as m_half.
    auto* box = new btBoxShape(PK_ToBt(m_half));
    SetBulletShape(box);
}

float PK_BoxShape::GetBoundingRadius() const {
    return Length(m_half);
}

void PK_BoxShape::GetSupportingVertex(const float* direction, float* out) const {
    // A zero component counts as positive, so the result is a corner even for a zero direction.
    for (int i = 0; i < 3; ++i) out[i] = direction[i] >= 0.0f ? m_half[i] : -m_half[i];
}

bool PK_BoxShape::CastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
    return RayBox(m_half, ray, hit);
}

PK_CapsuleShape::PK_CapsuleShape(const float* a, const float* b, float radius)
    : PK_Shape(PK_SHAPE_CAPSULE, PK_SHAPE_CAPSULE, true), m_radius(radius) {
    for (int i = 0; i < 3; ++i) {
        m_a[i] = a[i];
        m_b[i] = b[i];
    }
    // The convex hull of two equal spheres is a capsule whose ends can lie anywhere, whereas
    // btCapsuleShape is centred on the origin along a fixed axis.
    const btVector3 centres[2] = {PK_ToBt(m_a), PK_ToBt(m_b)};
    const btScalar radii[2] = {radius, radius};
    SetBulletShape(new btMultiSphereShape(centres, radii, 2));
}

float PK_CapsuleShape::GetBoundingRadius() const {
    // The farthest surface point lies beyond the farther end centre, in line with the origin.
    return std::max(Length(m_a), Length(m_b)) + m_radius;
}

// Picks the end farther along direction, then steps out by the radius. With ends (0, -1, 0) and
// (0, 1, 0), radius 0.5 and direction (0, 2, 0), the dots are -2 and 2, so the result is (0, 1.5,
// 0). Equal dots choose m_a, and either end is right then.
void PK_CapsuleShape::GetSupportingVertex(const float* direction, float* out) const {
    const float da = m_a[0] * direction[0] + m_a[1] * direction[1] + m_a[2] * direction[2];
    const float db = m_b[0] * direction[0] + m_b[1] * direction[1] + m_b[2] * direction[2];
    const float* end = da >= db ? m_a : m_b;
    float n[3];
    NormalisedOrZero(direction, n);
    for (int i = 0; i < 3; ++i) out[i] = end[i] + n[i] * m_radius;
}

bool PK_CapsuleShape::CastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
    return PK_CastRayBullet(GetBulletShape(), ray, hit);
}

PK_ConvexVerticesShape::PK_ConvexVerticesShape(const float* vertices, int count, const float* planes,
                                               int planeCount, float radius)
    : PK_Shape(PK_SHAPE_CONVEX_VERTICES, PK_SHAPE_CONVEX_VERTICES, true), m_radius(radius) {
    // Vertices take three floats and planes four. Both are copied, so the caller's arrays may go
    // after the constructor; null or an empty count leaves the list empty. The planes are kept as
    // given and are not checked against the vertices.
    if (vertices != nullptr && count > 0) m_vertices.assign(vertices, vertices + size_t(count) * 3);
    if (planes != nullptr && planeCount > 0) m_planes.assign(planes, planes + size_t(planeCount) * 4);
    auto* hull = new btConvexHullShape(m_vertices.empty() ? nullptr : m_vertices.data(), GetVertexCount(),
                                       int(3 * sizeof(float)));
    // Bullet adds the margin outside the hull points, which agrees with the kit's support and
    // bounding radius: vertices first, then radius on top.
    hull->setMargin(radius);
    SetBulletShape(hull);
}

float PK_ConvexVerticesShape::GetBoundingRadius() const {
    float r = 0.0f;
    for (int i = 0; i < GetVertexCount(); ++i) r = std::max(r, Length(&m_vertices[size_t(i) * 3]));
    return r + m_radius;
}

// Scans every vertex for the largest dot product; the first of several equal ones is kept. Without
// vertices only the radius part remains, as if the shape were a sphere at the origin.
void PK_ConvexVerticesShape::GetSupportingVertex(const float* direction, float* out) const {
    float best = -3.4e38f;
    const float* chosen = nullptr;
    for (int i = 0; i < GetVertexCount(); ++i) {
        const float* v = &m_vertices[size_t(i) * 3];
        const float d = v[0] * direction[0] + v[1] * direction[1] + v[2] * direction[2];
        if (d > best) {
            best = d;
            chosen = v;
        }
    }
    float n[3];
    NormalisedOrZero(direction, n);
    for (int i = 0; i < 3; ++i) out[i] = (chosen != nullptr ? chosen[i] : 0.0f) + n[i] * m_radius;
}

bool PK_ConvexVerticesShape::CastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
    // With no vertices there is no surface to hit, so Bullet's iterative cast is not started.
    return GetVertexCount() > 0 && PK_CastRayBullet(GetBulletShape(), ray, hit);
}

// --- Lists and transforms ---------------------------------------------------------------

void PK_BtCompound::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const {
    // Joins the boxes of the children, each asked under its full transform, so a child with a box
    // of its own, such as a custom shape, is honoured. Turning one stored local box instead would
    // give a looser result under rotation.
    const int n = getNumChildShapes();
    if (n == 0) {
        // Without children the box is a point at the origin of the transform, so the outputs are
        // set in this case too.
        aabbMin = aabbMax = t.getOrigin();
        return;
    }
    for (int i = 0; i < n; ++i) {
        btVector3 lo, hi;
        getChildShape(i)->getAabb(t * getChildTransform(i), lo, hi);
        if (i == 0) {
            aabbMin = lo;
            aabbMax = hi;
        } else {
            aabbMin.setMin(lo);
            aabbMax.setMax(hi);
        }
    }
}

PK_ListShape::PK_ListShape(const PK_Shape* const* shapes, int count)
    : PK_Shape(PK_SHAPE_LIST, PK_SHAPE_LIST, false) {
    auto* compound = new PK_BtCompound();
    btTransform identity;
    identity.setIdentity();
    for (int i = 0; i < count; ++i) {
        // Null entries are dropped and later children move up: {A, null, B} gives child 0 = A and
        // child 1 = B. The compound's child numbers match m_children because both are appended
        // together.
        if (shapes == nullptr || shapes[i] == nullptr) continue;
        // The compound stores only a bare pointer to the child's Bullet shape, and this reference
        // keeps that shape alive. Asking a bare mesh for its Bullet shape here also closes it to
        // new sub-parts.
        shapes[i]->AddReference();
        m_children.push_back(shapes[i]);
        compound->addChildShape(identity, shapes[i]->GetBulletShape());
    }
    SetBulletShape(compound);
}

PK_ListShape::~PK_ListShape() {
    // The compound goes before the references are dropped, since releasing a child may delete the
    // Bullet shape it points to. Nulling m_bullet keeps the base destructor from deleting it
    // again.
    delete m_bullet;
    m_bullet = nullptr;
    for (const PK_Shape* child : m_children) child->RemoveReference();
}

const PK_Shape* PK_ListShape::GetChild(int index) const {
    return index >= 0 && index < int(m_children.size()) ? m_children[size_t(index)] : nullptr;
}

float PK_ListShape::GetBoundingRadius() const {
    float r = 0.0f;
    // Children share the list's origin, so the largest radius covers them all.
    for (const PK_Shape* child : m_children) r = std::max(r, child->GetBoundingRadius());
    return r;
}

bool PK_ListShape::CastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
    bool any = false;
    // The call stands before || so that later children are still tested after a hit. hit.fraction
    // shrinks as they go: after a hit at 0.6 one at 0.4 replaces it, while in the other order 0.6
    // is refused.
    for (const PK_Shape* child : m_children) any = child->CastRay(ray, hit) || any;
    return any;
}

PK_TransformShape::PK_TransformShape(const PK_Shape* child, const PK_Transform& transform)
    : PK_Shape(PK_SHAPE_TRANSFORM, PK_SHAPE_TRANSFORM, false), m_child(child), m_transform(transform) {
    auto* compound = new PK_BtCompound();
    // A null child is allowed and leaves an empty compound, whose box is a point and which rays
    // pass.
    if (m_child != nullptr) {
        m_child->AddReference();
        compound->addChildShape(PK_ToBt(transform), m_child->GetBulletShape());
    }
    SetBulletShape(compound);
}

PK_TransformShape::~PK_TransformShape() {
    // Same order as in the list: the compound first, then the child that its pointer leads into.
    delete m_bullet;
    m_bullet = nullptr;
    if (m_child != nullptr) m_child->RemoveReference();
}

void PK_TransformShape::GetChildTransform(int, PK_Transform* out) const {
    *out = m_transform;
}

float PK_TransformShape::GetBoundingRadius() const {
    if (m_child == nullptr) return 0.0f;
    const float p[3] = {m_transform.m[3], m_transform.m[7], m_transform.m[11]};
    // The child's origin is at distance |p| and its surface at most its own radius further, so the
    // sum is an upper bound under any rotation of the child.
    return Length(p) + m_child->GetBoundingRadius();
}

bool PK_TransformShape::CastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
    if (m_child == nullptr) return false;
    // The ray is moved into the child's space, and copying it whole carries the filter along.
    // Fractions along the ray are the same in both spaces, so hit.fraction passes in and out
    // unconverted.
    PK_RayInput local = ray;
    PK_InverseTransformPoint(m_transform, ray.from, local.from);
    PK_InverseTransformPoint(m_transform, ray.to, local.to);
    // The child works on a copy, so on a miss the caller's hit is untouched. On a hit the normal
    // must be turned back into this shape's space; as a direction it takes no translation.
    PK_RayHit child = hit;
    if (!m_child->CastRay(local, child)) return false;
    hit = child;
    PK_RotateVector(m_transform, child.normal, hit.normal);
    return true;
}

// --- Meshes and trees --------------------------------------------------------------------

PK_MeshShape::PK_MeshShape(float radius, const float* scale)
    : PK_Shape(PK_SHAPE_MESH, PK_SHAPE_MESH, false),
      m_radius(radius),
      m_mesh(new btTriangleIndexVertexArray()) {
    for (int i = 0; i < 3; ++i) m_scale[i] = scale != nullptr ? scale[i] : 1.0f;
    // Bullet gets the same scale that GetTriangle applies, so both sides see the same triangles.
    m_mesh->setScaling(PK_ToBt(m_scale));
}

PK_MeshShape::~PK_MeshShape() {
    // The Bullet shape reads its triangles through m_mesh and must be gone before it.
    delete m_bullet;
    m_bullet = nullptr;
    delete m_mesh;
}

// Vertex and index arrays are referenced and not copied, so the caller must keep them alive and
// unchanged for as long as the mesh is used. All checks come before the first append, so a refused
// part leaves the mesh as it was. Parts are also refused once a Bullet shape exists.
bool PK_MeshShape::AddSubPart(const float* vertices, int vertexCount, const uint16_t* indices,
                              int triangleCount) {
    // A tree keeps a sub-part number in 10 bits.
    if (m_parts.size() >= 1024 || vertexCount < 0 || triangleCount < 0 || m_bullet != nullptr) return false;
    if (triangleCount > 0 && (vertices == nullptr || indices == nullptr)) return false;
    // Each index is checked once here, so that GetTriangle and Bullet can read vertices without
    // checking.
    for (int i = 0; i < triangleCount * 3; ++i)
        if (indices[i] >= vertexCount) return false;
    m_parts.push_back({vertices, vertexCount, indices, triangleCount});
    // Appended in step with m_parts, so Bullet's part number is the kit's sub-part number. TreeRay
    // relies on this when it passes part numbers to the filter and the hit.
    btIndexedMesh part;
    part.m_numTriangles = triangleCount;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices);
    // Both arrays are tightly packed: three 16-bit indices make 6 bytes, and three floats per
    // vertex make 12.
    part.m_triangleIndexStride = 6;
    part.m_numVertices = vertexCount;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices);
    part.m_vertexStride = 12;
    part.m_indexType = PHY_SHORT;
    part.m_vertexType = PHY_FLOAT;
    m_mesh->addIndexedMesh(part, PHY_SHORT);
    return true;
}

int PK_MeshShape::GetTriangleCount(int subPart) const {
    return subPart >= 0 && subPart < int(m_parts.size()) ? m_parts[size_t(subPart)].triangleCount : 0;
}

int PK_MeshShape::GetTotalTriangleCount() const {
    int n = 0;
    for (const SubPart& p : m_parts) n += p.triangleCount;
    return n;
}

// Writes nine floats, corner after corner, in the mesh's space with the scale applied. Triangle 2,
// for example, reads indices 6, 7 and 8. An invalid number returns false and leaves out unchanged.
bool PK_MeshShape::GetTriangle(int subPart, int triangle, float* out) const {
    if (subPart < 0 || subPart >= int(m_parts.size())) return false;
    const SubPart& p = m_parts[size_t(subPart)];
    if (triangle < 0 || triangle >= p.triangleCount) return false;
    for (int k = 0; k < 3; ++k) {
        const float* v = p.vertices + size_t(p.indices[size_t(triangle) * 3 + size_t(k)]) * 3;
        for (int i = 0; i < 3; ++i) out[k * 3 + i] = v[i] * m_scale[i];
    }
    return true;
}

// Transforms the corners of every triangle, which gives a tight box at a cost that grows with the
// mesh. Vertices that no triangle uses do not count.
void PK_MeshShape::GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
    bool first = true;
    float tri[9];
    for (int s = 0; s < GetSubPartCount(); ++s) {
        for (int i = 0; i < GetTriangleCount(s); ++i) {
            GetTriangle(s, i, tri);
            for (int k = 0; k < 3; ++k) {
                float w[3];
                PK_TransformPoint(t, &tri[k * 3], w);
                for (int a = 0; a < 3; ++a) {
                    min[a] = first ? w[a] : std::min(min[a], w[a]);
                    max[a] = first ? w[a] : std::max(max[a], w[a]);
                }
                first = false;
            }
        }
    }
    // No triangle was seen, so min and max are still unset; the box becomes the translation point
    // before it is grown.
    if (first) {
        for (int a = 0; a < 3; ++a) min[a] = max[a] = t.m[a * 4 + 3];
    }
    GrowBox(min, max, tolerance + m_radius);
}

float PK_MeshShape::GetBoundingRadius() const {
    float r = 0.0f, tri[9];
    for (int s = 0; s < GetSubPartCount(); ++s)
        for (int i = 0; i < GetTriangleCount(s); ++i) {
            GetTriangle(s, i, tri);
            for (int k = 0; k < 3; ++k) r = std::max(r, Length(&tri[k * 3]));
        }
    return r + m_radius;
}

bool PK_MeshShape::CastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
    bool any = false;
    float tri[9];
    for (int s = 0; s < GetSubPartCount(); ++s) {
        for (int i = 0; i < GetTriangleCount(s); ++i) {
            GetTriangle(s, i, tri);
            // Tested on a copy, so a triangle refused by the filter neither changes the hit nor
            // shortens the ray for those behind it. The filter is asked only about triangles
            // nearer than the best hit so far.
            PK_RayHit candidate = hit;
            if (!PK_RayTriangle(ray.from, ray.to, tri, tri + 3, tri + 6, candidate)) continue;
            if (ray.filter != nullptr && !ray.filter(ray.filterUser, this, s, i)) continue;
            hit = candidate;
            hit.subPart = s;
            hit.triangle = i;
            any = true;
        }
    }
    return any;
}

// Returns null when there are no triangles to build over. The tree stores part and triangle
// numbers and no geometry, so it must be used with the mesh it was built from, with the same parts
// and scale.
PK_BvTree* PK_BvTree::Build(const PK_MeshShape* mesh) {
    if (mesh == nullptr || mesh->GetTotalTriangleCount() == 0) return nullptr;
    btTriangleIndexVertexArray* data = mesh->GetBulletMesh();
    btVector3 lo, hi;
    data->calculateAabbBruteForce(lo, hi);
    // The tree stores its boxes as integers relative to these bounds. Widening them by 1 on each
    // side keeps triangles on the border within range and gives a flat mesh some extent on every
    // axis.
    const btVector3 margin(1.0f, 1.0f, 1.0f);
    auto* tree = new PK_BvTree();
    // btOptimizedBvh needs 16-byte alignment, hence placement new in aligned memory. The
    // destructor must mirror this with an explicit destructor call and btAlignedFree; a plain
    // delete would not match.
    void* memory = btAlignedAlloc(sizeof(btOptimizedBvh), 16);
    tree->m_tree = new (memory) btOptimizedBvh();
    tree->m_tree->build(data, true, lo - margin, hi + margin);
    return tree;
}

PK_BvTree::~PK_BvTree() {
    if (m_tree != nullptr) {
        m_tree->~btOptimizedBvh();
        btAlignedFree(m_tree);
    }
}

void PK_BvTree::RemoveReference() const {
    if (--m_references == 0) delete this;
}

namespace {

// Keeps the closest triangle hit that the filter accepts. Bullet calls reportHit only for hits
// nearer than m_hitFraction and then stores the returned value there, so the return value decides
// how far the ray still reaches.
class TreeRay : public btTriangleRaycastCallback {
  public:
    TreeRay(const PK_RayInput& ray, PK_RayHit& hit, const PK_Shape* mesh)
        : btTriangleRaycastCallback(PK_ToBt(ray.from), PK_ToBt(ray.to)),
          m_ray(ray),
          m_hit(hit),
          m_mesh(mesh) {
        // Starts from the caller's bound, so that a hit found earlier in another shape is not
        // replaced by a farther one.
        m_hitFraction = hit.fraction;
    }
    btScalar reportHit(const btVector3& normal, btScalar fraction, int partId, int triangleIndex) override {
        if (m_ray.filter != nullptr && !m_ray.filter(m_ray.filterUser, m_mesh, partId, triangleIndex))
            return m_hitFraction;  // the ray passes this triangle
        m_hit.fraction = fraction;
        const btVector3 n = normal.length2() > 0 ? normal.normalized() : normal;
        PK_FromBt(n, m_hit.normal);
        m_hit.subPart = partId;
        m_hit.triangle = triangleIndex;
        m_any = true;
        return fraction;
    }
    bool m_any = false;

  private:
    const PK_RayInput& m_ray;
    PK_RayHit& m_hit;
    const PK_Shape* m_mesh;
};

}  // namespace

PK_BvTreeShape::PK_BvTreeShape(const PK_MeshShape* mesh, const PK_BvTree* tree)
    : PK_Shape(PK_SHAPE_BV_TREE, PK_SHAPE_BV_TREE, false), m_mesh(mesh), m_tree(tree) {
    // Without a mesh, a tree or triangles, both pointers are nulled and no reference is taken. The
    // destructor and the other methods therefore need to test only for null.
    if (m_mesh == nullptr || m_tree == nullptr || m_mesh->GetTotalTriangleCount() == 0) {
        m_mesh = nullptr;
        m_tree = nullptr;
        SetBulletShape(new btEmptyShape());
        return;
    }
    m_mesh->AddReference();
    m_tree->AddReference();
    // The last argument stops Bullet from building a tree, because the finished one is handed over
    // next. Bullet does not take ownership of that tree, so the reference on m_tree must last as
    // long as this shape.
    auto* shape = new btBvhTriangleMeshShape(m_mesh->GetBulletMesh(), true, false);
    // The tree was built over the scaled mesh: handing it over at the mesh's
    // own scaling keeps that scaling (the kit's default would reset it to 1).
    shape->setOptimizedBvh(m_tree->GetBulletTree(), PK_ToBt(m_mesh->GetScale()));
    shape->setMargin(m_mesh->GetRadius());
    SetBulletShape(shape);
}

PK_BvTreeShape::~PK_BvTreeShape() {
    // The Bullet shape uses both the mesh's triangles and the tree, so it goes before either
    // reference is released.
    delete m_bullet;
    m_bullet = nullptr;
    if (m_mesh != nullptr) m_mesh->RemoveReference();
    if (m_tree != nullptr) m_tree->RemoveReference();
}

float PK_BvTreeShape::GetBoundingRadius() const {
    return m_mesh != nullptr ? m_mesh->GetBoundingRadius() : 0.0f;
}

bool PK_BvTreeShape::CastRay(const PK_RayInput& ray, PK_RayHit& hit) const {
    if (m_mesh == nullptr) return false;
    TreeRay callback(ray, hit, m_mesh);
    // The cast holds because m_mesh is non-null only when the constructor made a
    // btBvhTriangleMeshShape; the empty shape has already returned above.
    static_cast<btBvhTriangleMeshShape*>(m_bullet)->performRaycast(&callback, PK_ToBt(ray.from),
                                                                   PK_ToBt(ray.to));
    return callback.m_any;
}

// --- Trigger volumes, rays and custom shapes ----------------------------------------------

PK_PhantomCallbackShape::PK_PhantomCallbackShape()
    : PK_Shape(PK_SHAPE_PHANTOM_CALLBACK, PK_SHAPE_PHANTOM_CALLBACK, false) {
    // Gives Bullet no geometry. Used as the child of a PK_BoundingVolumeShape it adds nothing to
    // the box, which comes from the bounding shape alone.
    SetBulletShape(new btEmptyShape());
}

PK_BoundingVolumeShape::PK_BoundingVolumeShape(const PK_Shape* bounding, const PK_PhantomCallbackShape* child)
    : PK_Shape(PK_SHAPE_BOUNDING_VOLUME, PK_SHAPE_BOUNDING_VOLUME, false),
      m_bounding(bounding),
      m_child(child) {
    // Either part may be null; without a bounding shape the box shrinks to a point and the radius
    // is zero.
    if (m_bounding != nullptr) m_bounding->AddReference();
    if (m_child != nullptr) m_child->AddReference();
    SetBulletShape(new BtCustom(this));
}

PK_BoundingVolumeShape::~PK_BoundingVolumeShape() {
    // The parts can go before the Bullet shape here, because BtCustom points only to this object
    // and not to the parts.
    if (m_bounding != nullptr) m_bounding->RemoveReference();
    if (m_child != nullptr) m_child->RemoveReference();
}

void PK_BoundingVolumeShape::GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
    if (m_bounding != nullptr) {
        m_bounding->GetAabb(t, tolerance, min, max);
        return;
    }
    for (int a = 0; a < 3; ++a) min[a] = max[a] = t.m[a * 4 + 3];
}

float PK_BoundingVolumeShape::GetBoundingRadius() const {
    return m_bounding != nullptr ? m_bounding->GetBoundingRadius() : 0.0f;
}

PK_MultiRayShape::PK_MultiRayShape(const float* rays, int count)
    : PK_Shape(PK_SHAPE_MULTI_RAY, PK_SHAPE_MULTI_RAY, false) {
    // A ray is six floats, two points of three, copied from the caller. Null or an empty count
    // leaves no rays.
    if (rays != nullptr && count > 0) m_rays.assign(rays, rays + size_t(count) * 6);
    SetBulletShape(new BtCustom(this));
}

void PK_MultiRayShape::GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
    for (int a = 0; a < 3; ++a) min[a] = max[a] = t.m[a * 4 + 3];
    // Steps by 3 and not 6, so both points of each ray are covered.
    for (size_t i = 0; i < m_rays.size(); i += 3) {
        float w[3];
        PK_TransformPoint(t, &m_rays[i], w);
        for (int a = 0; a < 3; ++a) {
            // The first point replaces the translation set above, which is meant only for an empty
            // list. Under identity, a ray from (1, 0, 0) to (2, 0, 0) gives 1 to 2 on x and not 0
            // to 2.
            if (i == 0) min[a] = max[a] = w[a];
            min[a] = std::min(min[a], w[a]);
            max[a] = std::max(max[a], w[a]);
        }
    }
    GrowBox(min, max, tolerance);
}

float PK_MultiRayShape::GetBoundingRadius() const {
    float r = 0.0f;
    for (size_t i = 0; i < m_rays.size(); i += 3) r = std::max(r, Length(&m_rays[i]));
    return r;
}

// The type serves as the dispatch type too, whereas PK_CustomConvexShape takes the two separately.
PK_CustomShape::PK_CustomShape(int type) : PK_Shape(type, type, false) {
    SetBulletShape(new BtCustom(this));
}

PK_CustomConvexShape::PK_CustomConvexShape(int type, int dispatchType) : PK_Shape(type, dispatchType, true) {
    SetBulletShape(new BtCustomConvex(this));
}

// Adds the radius to the core's support point, as Bullet does with the margin from BtCustomConvex.
// A core point (1, 0, 0) with radius 0.1 and direction (5, 0, 0) gives (1.1, 0, 0).
void PK_CustomConvexShape::GetSupportingVertex(const float* direction, float* out) const {
    GetSupportingVertexWithoutRadius(direction, out);
    float n[3];
    NormalisedOrZero(direction, n);
    const float r = GetConvexRadius();
    for (int i = 0; i < 3; ++i) out[i] += n[i] * r;
}

// --- Ray helpers --------------------------------------------------------------------------

namespace {

// Copies each nearer hit from Bullet into the kit's hit record. The flag that tells whether the
// normal is in local or world space can be ignored, because PK_CastRayBullet places the shape at
// identity, where both are the same.
class ConvexRay : public btCollisionWorld::RayResultCallback {
  public:
    // Bullet drops hits that are not below m_closestHitFraction, so this carries the caller's
    // bound into the cast.
    explicit ConvexRay(PK_RayHit& hit) : m_hit(hit) { m_closestHitFraction = hit.fraction; }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool) override {
        m_hit.fraction = result.m_hitFraction;
        const btVector3& n = result.m_hitNormalLocal;
        const btVector3 unit = n.length2() > 0 ? n.normalized() : n;
        PK_FromBt(unit, m_hit.normal);
        m_hit.subPart = m_hit.triangle = -1;
        m_closestHitFraction = result.m_hitFraction;
        m_any = true;
        return result.m_hitFraction;
    }
    bool m_any = false;

  private:
    PK_RayHit& m_hit;
};

}  // namespace

bool PK_CastRayBullet(const btCollisionShape* shape, const PK_RayInput& ray, PK_RayHit& hit) {
    // Concave shapes are refused: ConvexRay reports no sub-part or triangle, and the kit's meshes
    // and containers have casts of their own.
    if (shape == nullptr || !shape->isConvex()) return false;
    // rayTestSingle needs a collision object to name in its result. The shape is passed separately
    // and the callback does not read the object, so one bare object does for every call.
    static btCollisionObject probe;
    btTransform from, to, identity;
    from.setIdentity();
    to.setIdentity();
    identity.setIdentity();
    from.setOrigin(PK_ToBt(ray.from));
    to.setOrigin(PK_ToBt(ray.to));
    ConvexRay callback(hit);
    btCollisionWorld::rayTestSingle(from, to, &probe, shape, identity, callback);
    return callback.m_any;
}

bool PK_RayTriangle(const float* from, const float* to, const float* a, const float* b, const float* c,
                    PK_RayHit& hit) {
    // Möller-Trumbore test: u and v are the hit's weights along e1 and e2, and t is its fraction
    // along the ray. For the triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) and a ray from (0.25, 0.25,
    // 1) to (0.25, 0.25, -1), det = 2, u = v = 0.25 and t = 0.5.
    const btVector3 p0 = PK_ToBt(a), p1 = PK_ToBt(b), p2 = PK_ToBt(c);
    const btVector3 o = PK_ToBt(from);
    const btVector3 d = PK_ToBt(to) - o;
    const btVector3 e1 = p1 - p0, e2 = p2 - p0;
    const btVector3 pv = d.cross(e2);
    const btScalar det = e1.dot(pv);
    // det is near zero when the ray runs parallel to the triangle, has no length, or the triangle
    // has no area. Returning here also keeps the normalisation below from dividing by zero. The
    // sign is not tested, so both sides can be hit.
    if (std::fabs(det) < 1e-12f) return false;
    const btScalar inv = 1.0f / det;
    const btVector3 tv = o - p0;
    const btScalar u = tv.dot(pv) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    const btVector3 qv = tv.cross(e1);
    const btScalar v = d.dot(qv) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    const btScalar t = e2.dot(qv) * inv;
    if (t < 0.0f || t >= hit.fraction) return false;
    btVector3 n = e1.cross(e2).normalized();
    if (n.dot(d) > 0) n = -n;  // facing the ray's start
    hit.fraction = t;
    PK_FromBt(n, hit.normal);
    hit.subPart = hit.triangle = -1;
    return true;
}

// --- Convex hulls -------------------------------------------------------------------------

bool PK_BuildConvexHull(const float* points, int count, int strideBytes, const PK_HullSettings& settings,
                        PK_ConvexHull* out) {
    if (out == nullptr) return false;
    // Cleared before the input is checked, so each failure after this point leaves an empty hull
    // and not an earlier result.
    out->vertices.clear();
    out->triangles.clear();
    out->planes.clear();
    if (points == nullptr || count < 4 || strideBytes < int(3 * sizeof(float))) return false;
    // Welded points first, so that a cloud of near-duplicates counts as few points.
    std::vector<btVector3> unique;
    // Compared as squares to avoid a root per pair. A point is measured against the kept points
    // only: on a line with tolerance 0.01, points at 0, 0.008 and 0.016 keep the first and third.
    // A tolerance of 0 still merges exact duplicates.
    const float weld2 = settings.weldTolerance * settings.weldTolerance;
    for (int i = 0; i < count; ++i) {
        const float* p = reinterpret_cast<const float*>(reinterpret_cast<const char*>(points) +
                                                        size_t(i) * size_t(strideBytes));
        // One infinite or NaN coordinate fails the whole cloud instead of being skipped.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return false;
        const btVector3 v(p[0], p[1], p[2]);
        bool seen = false;
        for (const btVector3& u : unique)
            if ((u - v).length2() <= weld2) {
                seen = true;
                break;
            }
        if (!seen) unique.push_back(v);
    }
    if (unique.size() < 4) return false;
    btConvexHullComputer hull;
    std::vector<float> flat;
    flat.reserve(unique.size() * 3);
    for (const btVector3& u : unique) {
        flat.push_back(u.x());
        flat.push_back(u.y());
        flat.push_back(u.z());
    }
    // The two zeros turn off shrinking, so the hull is that of the welded points.
    hull.compute(flat.data(), int(3 * sizeof(float)), int(unique.size()), 0.0f, 0.0f);
    // A tetrahedron, with four vertices and four faces, is the smallest solid; anything less
    // encloses no volume.
    if (hull.vertices.size() < 4 || hull.faces.size() < 4) return false;
    for (int i = 0; i < hull.vertices.size(); ++i) {
        out->vertices.push_back(hull.vertices[i].x());
        out->vertices.push_back(hull.vertices[i].y());
        out->vertices.push_back(hull.vertices[i].z());
    }
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        std::vector<int> loop;
        const btConvexHullComputer::Edge* e = first;
        do {
            loop.push_back(e->getSourceVertex());
            // Walks the face edge by edge until it is back at the first. The size test ends the
            // walk if it does not close, since a face cannot have more corners than the hull has
            // vertices.
            e = e->getNextEdgeOfFace();
        } while (e != first && loop.size() <= size_t(hull.vertices.size()));
        if (loop.size() < 3) continue;
        const btVector3& a = hull.vertices[loop[0]];
        btVector3 normal(0, 0, 0);
        // Splits the face into a fan around its first corner: corners 0, 1, 2, 3 give the
        // triangles 0 1 2 and 0 2 3. Each cross product is as long as twice its triangle's area,
        // so in the summed normal slivers weigh little.
        for (size_t k = 1; k + 1 < loop.size(); ++k) {
            out->triangles.push_back(loop[0]);
            out->triangles.push_back(loop[k]);
            out->triangles.push_back(loop[k + 1]);
            normal += (hull.vertices[loop[k]] - a).cross(hull.vertices[loop[k + 1]] - a);
        }
        // A face without area keeps its triangles but gets no plane, so planes can be fewer than
        // faces.
        if (normal.length2() <= 0) continue;
        normal.normalize();
        out->planes.push_back(normal.x());
        out->planes.push_back(normal.y());
        out->planes.push_back(normal.z());
        // The fourth number makes n.p + w zero on the face: with normal (1, 0, 0) through x = 2 it
        // is -2.
        out->planes.push_back(-normal.dot(a));
    }
    // A hull thinner than the minimum in the direction of any face normal is flat.
    bool ok = out->planes.size() >= 16;
    for (size_t p = 0; ok && p < out->planes.size(); p += 4) {
        const btVector3 n(out->planes[p], out->planes[p + 1], out->planes[p + 2]);
        // Measures how far the vertices spread along this normal. A 4 x 4 x 0.01 slab with a
        // minimum of 0.05 fails at its large faces, where the spread is only 0.01.
        btScalar lo = 3.4e38f, hi = -3.4e38f;
        for (int i = 0; i < hull.vertices.size(); ++i) {
            const btScalar d = n.dot(hull.vertices[i]);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        if (hi - lo < settings.minimumThickness) ok = false;
    }
    // Vertices, triangles and planes are already filled in by now, so a rejected hull must be
    // emptied again.
    if (!ok) {
        out->vertices.clear();
        out->triangles.clear();
        out->planes.clear();
    }
    return ok;
}
