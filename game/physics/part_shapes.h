// Collision shapes of skin parts, built once per part (or sub-part) and per
// scale variant of the template that uses the skin, and cached in the part.
//
//   BuildPartShape        the convex hull of the part's vertices, or (for concave
//                         parts and failed hulls) a MeshShape under a tree
//   BuildObjectPartShape  the same with an object's template and scale
//   SetupPartCollision    a rigid-body description for one part of an object's
//                         collision model: one shape, or a list of sub-part shapes
//   FreePartShapeCache    gives back a part's cache with its shapes
//
// Cache entry 0 is the unscaled part, entry n + 1 scale variant n. Mass
// properties are kept with density 1 until the first object that uses the
// entry scales them by its density.
#pragma once
#include <cstdint>
#include <vector>

#include "game/physics/mass_properties.h"
#include "platform/physkit/pk_shape.h"

class Object;
struct ObjectTemplate;
struct RigidBodyDesc;
struct SkinCollisionModel;
struct SkinCollisionPart;

// The game's mesh: it owns copies of its vertices and triangle indices.
class MeshShape : public PK_MeshShape {
  public:
    MeshShape(int32_t userCode, const float* scale);
    // Adds the sub-part's triangles (indices into vertices), leaving out
    // degenerate ones. False when an index lies outside the vertices.
    bool AddTriangles(const uint16_t* indices, uint32_t indexCount);
    void SetVertices(const float* vertices, uint32_t count);
    // The game mesh behind a kit mesh (the mark of a game triangle), or null.
    static const MeshShape* From(const PK_Shape* shape);

  private:
    std::vector<float> m_vertices;
    std::vector<std::vector<uint16_t>> m_triangles;
};

struct PartShapeSlot {
    uint8_t needsDensity = 1;
    MassProperties mass{};
    PK_Shape* shape = nullptr;
};

struct PartShapeEntry : PartShapeSlot {
    std::vector<float> bindPose;
    std::vector<PartShapeSlot> subParts;
};

struct PartShapeCache {
    std::vector<PartShapeEntry> entries;
};

// Null when the part or the sub-part does not exist.
PartShapeSlot* BuildPartShape(const ObjectTemplate* objectTemplate, SkinCollisionPart* part, int32_t subPart,
                              int32_t partIndex, bool* convex, int32_t scaleIndex);
PartShapeSlot* BuildObjectPartShape(Object* object, bool* convex, SkinCollisionPart* part, int32_t subPart,
                                    int32_t partIndex);
// The model is the object's collision model (CollisionModelFor) unless one is given.
void SetupPartCollision(Object* object, int32_t partIndex, bool convex, bool perSubPart, RigidBodyDesc* desc,
                        SkinCollisionModel* model = nullptr);
void FreePartShapeCache(SkinCollisionPart* part);
