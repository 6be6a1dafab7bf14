// Collision shapes of the physics kit.
//
// A shape is a reference-counted description of geometry in its own space.
// Every shape answers its type (what it is) and its dispatch type (which
// collision agents handle it), its bounding box under a transform, the radius
// of a sphere about its origin that holds it, its children, and a ray test.
// Convex shapes also answer their supporting vertex in a direction.
//
//   PK_SphereShape, PK_BoxShape, PK_CapsuleShape, PK_ConvexVerticesShape   convex
//   PK_ListShape (children at their own places), PK_TransformShape (one moved child)
//   PK_MeshShape (triangles in sub-parts) and PK_BvTreeShape (a mesh under a tree)
//   PK_BoundingVolumeShape over a PK_PhantomCallbackShape: trigger volumes
//   PK_MultiRayShape: rays that hold a body off the ground
//   PK_CustomShape, PK_CustomConvexShape: bases of the game's own shapes, whose
//     collisions are the collision agents the game registers (pk_world.h)
//
// The type numbers are the kit's; numbers not listed in PK_ShapeType (18, 19,
// 25 among them) are free for custom shapes. A shape must not change in a
// way that moves its geometry while a body that holds it is in a world,
// except through its own bounding-box operation (custom shapes may grow
// with their body's motion).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/physkit/pk_math.h"

class btCollisionShape;
class btTriangleIndexVertexArray;
class btOptimizedBvh;
class PK_Body;

enum PK_ShapeType : int {
    PK_SHAPE_ANY = -1,    // in agent registration: every type
    PK_SHAPE_CONVEX = 1,  // the dispatch class every convex shape falls back to
    PK_SHAPE_BV_TREE = 2,
    PK_SHAPE_BOUNDING_VOLUME = 3,
    PK_SHAPE_MULTI_RAY = 4,
    PK_SHAPE_SPHERE = 5,
    PK_SHAPE_TRIANGLE = 7,
    PK_SHAPE_BOX = 8,
    PK_SHAPE_CAPSULE = 10,
    PK_SHAPE_CONVEX_VERTICES = 11,
    PK_SHAPE_LIST = 16,
    PK_SHAPE_MESH = 17,
    PK_SHAPE_TRANSFORM = 26,
    PK_SHAPE_PHANTOM_CALLBACK = 27,
    PK_SHAPE_TYPE_COUNT = 32,
};

class PK_Shape;

// A triangle filter of a ray test: false lets the ray pass the triangle.
using PK_TriangleFilter = bool (*)(void* user, const PK_Shape* mesh, int subPart, int triangle);

struct PK_RayInput {
    float from[3];
    float to[3];
    PK_TriangleFilter filter = nullptr;
    void* filterUser = nullptr;
};

// The best hit so far: a ray test changes it only for a closer hit.
struct PK_RayHit {
    float normal[3] = {0.0f, 0.0f, 0.0f};  // unit, in the space of the tested shape
    float fraction = 1.0f;                 // along the segment
    int subPart = -1;                      // mesh sub-part of the triangle hit, else -1
    int triangle = -1;                     // triangle within that sub-part, else -1
};

class PK_Shape {
  public:
    PK_Shape(const PK_Shape&) = delete;
    PK_Shape& operator=(const PK_Shape&) = delete;

    void AddReference() const { ++m_references; }
    // The last reference deletes the shape.
    void RemoveReference() const;
    int GetReferenceCount() const { return m_references; }

    int GetType() const { return m_type; }
    int GetDispatchType() const { return m_dispatchType; }
    bool IsConvex() const { return m_convex; }
    int32_t GetUserCode() const { return m_userCode; }
    void SetUserCode(int32_t code) { m_userCode = code; }

    // The box of the shape under the transform, grown by the tolerance on every side.
    virtual void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const;
    // The radius of a sphere about the shape's origin that holds the shape.
    virtual float GetBoundingRadius() const;
    // True when the shape's own box (children aside) grows with its body's
    // motion, so that one place may give different boxes.
    virtual bool IsBoxOfMotion() const { return false; }
    // Convex shapes: the farthest point in the direction, radius included.
    virtual void GetSupportingVertex(const float* direction, float* out) const;
    // The rounding radius of a convex shape (0 for other shapes).
    virtual float GetConvexRadius() const { return 0.0f; }
    // True when the ray hit the shape closer than hit.fraction; hit is then updated.
    virtual bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const;
    virtual int GetChildCount() const { return 0; }
    virtual const PK_Shape* GetChild(int) const { return nullptr; }
    // Where child i sits in this shape's space (identity unless the shape moves it).
    virtual void GetChildTransform(int index, PK_Transform* out) const;
    // A part of a body with a collision filter word of its own (its agents
    // ask the filter about it themselves): true with the word.
    virtual bool GetPartFilterInfo(uint32_t* out) const {
        (void)out;
        return false;
    }

    // The kit's own representation (kit code only).
    btCollisionShape* GetBulletShape() const;

  protected:
    PK_Shape(int type, int dispatchType, bool convex);
    virtual ~PK_Shape();
    // Takes ownership; the representation's user pointer names this shape.
    void SetBulletShape(btCollisionShape* shape);

  private:
    mutable int m_references = 1;
    int m_type;
    int m_dispatchType;
    bool m_convex;
    int32_t m_userCode = 0;

  protected:
    mutable btCollisionShape* m_bullet = nullptr;
};

class PK_SphereShape : public PK_Shape {
  public:
    explicit PK_SphereShape(float radius);
    float GetRadius() const { return m_radius; }
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override;
    float GetBoundingRadius() const override { return m_radius; }
    void GetSupportingVertex(const float* direction, float* out) const override;
    float GetConvexRadius() const override { return m_radius; }
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override;

  private:
    float m_radius;
};

class PK_BoxShape : public PK_Shape {
  public:
    explicit PK_BoxShape(const float* halfExtents);
    const float* GetHalfExtents() const { return m_half; }
    float GetBoundingRadius() const override;
    void GetSupportingVertex(const float* direction, float* out) const override;
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override;

  private:
    float m_half[3];
};

// A segment from a to b grown by the radius.
class PK_CapsuleShape : public PK_Shape {
  public:
    PK_CapsuleShape(const float* a, const float* b, float radius);
    const float* GetVertex(int index) const { return index == 0 ? m_a : m_b; }
    float GetRadius() const { return m_radius; }
    float GetBoundingRadius() const override;
    void GetSupportingVertex(const float* direction, float* out) const override;
    float GetConvexRadius() const override { return m_radius; }
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override;

  private:
    float m_a[3], m_b[3];
    float m_radius;
};

// The convex hull of its vertices grown by the radius. The face planes
// (nx, ny, nz, d: outside where n . p + d > 0) are kept with it.
class PK_ConvexVerticesShape : public PK_Shape {
  public:
    PK_ConvexVerticesShape(const float* vertices, int count, const float* planes, int planeCount,
                           float radius);
    int GetVertexCount() const { return int(m_vertices.size() / 3); }
    const float* GetVertices() const { return m_vertices.data(); }
    int GetPlaneCount() const { return int(m_planes.size() / 4); }
    const float* GetPlanes() const { return m_planes.data(); }
    float GetBoundingRadius() const override;
    void GetSupportingVertex(const float* direction, float* out) const override;
    float GetConvexRadius() const override { return m_radius; }
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override;

  private:
    std::vector<float> m_vertices;
    std::vector<float> m_planes;
    float m_radius;
};

// Several shapes in one space. The list holds one reference on each child.
class PK_ListShape : public PK_Shape {
  public:
    PK_ListShape(const PK_Shape* const* shapes, int count);
    ~PK_ListShape() override;
    int GetChildCount() const override { return int(m_children.size()); }
    const PK_Shape* GetChild(int index) const override;
    float GetBoundingRadius() const override;
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override;

  private:
    std::vector<const PK_Shape*> m_children;
};

// One child moved by a transform.
class PK_TransformShape : public PK_Shape {
  public:
    PK_TransformShape(const PK_Shape* child, const PK_Transform& transform);
    ~PK_TransformShape() override;
    const PK_Transform& GetTransform() const { return m_transform; }
    int GetChildCount() const override { return 1; }
    const PK_Shape* GetChild(int index) const override { return index == 0 ? m_child : nullptr; }
    void GetChildTransform(int index, PK_Transform* out) const override;
    float GetBoundingRadius() const override;
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override;

  private:
    const PK_Shape* m_child;
    PK_Transform m_transform;
};

// Triangles in sub-parts over caller-owned arrays (the arrays must outlive
// the shape): vertices of three floats (12-byte stride) and triangles of three
// u16 indices (6-byte stride), all scaled by the shape's scale.
class PK_MeshShape : public PK_Shape {
  public:
    PK_MeshShape(float radius, const float* scale);
    ~PK_MeshShape() override;
    // False (nothing added) when an index lies outside the vertices, or the
    // mesh has as many sub-parts as it can hold.
    bool AddSubPart(const float* vertices, int vertexCount, const uint16_t* indices, int triangleCount);
    int GetSubPartCount() const { return int(m_parts.size()); }
    int GetTriangleCount(int subPart) const;
    int GetTotalTriangleCount() const;
    // The triangle's three scaled vertices (nine floats); false outside the mesh.
    bool GetTriangle(int subPart, int triangle, float* out) const;
    float GetRadius() const { return m_radius; }
    const float* GetScale() const { return m_scale; }
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override;
    float GetBoundingRadius() const override;
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override;

    btTriangleIndexVertexArray* GetBulletMesh() const { return m_mesh; }  // kit code only

  private:
    struct SubPart {
        const float* vertices;
        int vertexCount;
        const uint16_t* indices;
        int triangleCount;
    };
    std::vector<SubPart> m_parts;
    float m_radius;
    float m_scale[3];
    btTriangleIndexVertexArray* m_mesh;
};

// A bounding-volume tree over a mesh's triangles (reference-counted).
class PK_BvTree {
  public:
    // Null for a mesh without triangles.
    static PK_BvTree* Build(const PK_MeshShape* mesh);
    void AddReference() const { ++m_references; }
    void RemoveReference() const;
    btOptimizedBvh* GetBulletTree() const { return m_tree; }  // kit code only

  private:
    PK_BvTree() = default;
    ~PK_BvTree();
    mutable int m_references = 1;
    btOptimizedBvh* m_tree = nullptr;
};

// A mesh under its tree: the shape bodies and ray casts use for meshes.
class PK_BvTreeShape : public PK_Shape {
  public:
    // The shape holds references on both. A tree built for another mesh is refused (null mesh kept).
    PK_BvTreeShape(const PK_MeshShape* mesh, const PK_BvTree* tree);
    ~PK_BvTreeShape() override;
    const PK_MeshShape* GetMesh() const { return m_mesh; }
    int GetChildCount() const override { return 1; }
    const PK_Shape* GetChild(int index) const override { return index == 0 ? m_mesh : nullptr; }
    float GetBoundingRadius() const override;
    bool CastRay(const PK_RayInput& ray, PK_RayHit& hit) const override;

  private:
    const PK_MeshShape* m_mesh;
    const PK_BvTree* m_tree;
};

// The child of a bounding volume: told when a body starts and stops
// overlapping the volume. Neither call may add or remove bodies.
class PK_PhantomCallbackShape : public PK_Shape {
  public:
    virtual void PhantomEnter(PK_Body* phantomBody, PK_Body* other) const = 0;
    virtual void PhantomLeave(PK_Body* phantomBody, PK_Body* other) const = 0;

  protected:
    PK_PhantomCallbackShape();
};

// Collides as its bounding shape but makes no contacts: the overlaps go to the child.
class PK_BoundingVolumeShape : public PK_Shape {
  public:
    PK_BoundingVolumeShape(const PK_Shape* bounding, const PK_PhantomCallbackShape* child);
    ~PK_BoundingVolumeShape() override;
    const PK_Shape* GetBoundingShape() const { return m_bounding; }
    const PK_PhantomCallbackShape* GetPhantom() const { return m_child; }
    int GetChildCount() const override { return 1; }
    const PK_Shape* GetChild(int index) const override { return index == 0 ? m_bounding : nullptr; }
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override;
    float GetBoundingRadius() const override;

  private:
    const PK_Shape* m_bounding;
    const PK_PhantomCallbackShape* m_child;
};

// Rays (from, to: six floats each) that touch what they cross: a contact at
// the hit point keeps the ray's end at the surface.
class PK_MultiRayShape : public PK_Shape {
  public:
    PK_MultiRayShape(const float* rays, int count);
    int GetRayCount() const { return int(m_rays.size() / 6); }
    const float* GetRay(int index) const { return &m_rays[size_t(index) * 6]; }
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override;
    float GetBoundingRadius() const override;

  private:
    std::vector<float> m_rays;
};

// Base of a non-convex shape of the game's own (a wrapper, as a rule):
// collisions of its type go to the agents registered for it.
class PK_CustomShape : public PK_Shape {
  public:
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override = 0;

  protected:
    explicit PK_CustomShape(int type);
};

// Base of a convex shape of the game's own: the kit's convex agents see it
// through its supporting vertex and radius.
class PK_CustomConvexShape : public PK_Shape {
  public:
    // The farthest point in the direction before the radius is added.
    virtual void GetSupportingVertexWithoutRadius(const float* direction, float* out) const = 0;
    void GetSupportingVertex(const float* direction, float* out) const override;
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override = 0;

  protected:
    PK_CustomConvexShape(int type, int dispatchType);
};

// --- Convex hulls ---------------------------------------------------------------------

struct PK_HullSettings {
    float weldTolerance = 0.001f;     // points closer than this are one point
    float planeTolerance = 0.01f;     // kept for the record; the hull is exact
    float coplanarTolerance = 0.02f;  // kept for the record
    float shrinkFactor = 0.992f;      // kept for the record
    float minimumThickness = 0.01f;   // a hull thinner than this in any direction fails
};

struct PK_ConvexHull {
    std::vector<float> vertices;  // three floats each
    std::vector<int> triangles;   // three vertex indices each, counter-clockwise seen from outside
    std::vector<float> planes;    // (nx, ny, nz, d) per face, outside where n . p + d > 0
};

// False (out cleared) for fewer than four points, a flat or degenerate set, or bad arguments.
bool PK_BuildConvexHull(const float* points, int count, int strideBytes, const PK_HullSettings& settings,
                        PK_ConvexHull* out);
