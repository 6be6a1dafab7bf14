/*
 * Turns the vertices and triangles of a skin part into kit shapes with mass properties and keeps
 * both in the part's cache. SetupPartCollision asks for slots through BuildObjectPartShape, which
 * passes the object's template and scale on to BuildPartShape; that returns the cached slot, or
 * tries a hull if asked and otherwise a mesh under a tree. Density is applied afterwards, once per
 * slot. The cache keeps one reference to each of its shapes until FreePartShapeCache drops it.
 */
#include "game/physics/part_shapes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "engine/core/kiv_debug.h"
#include "game/level/hull_cache.h"
#include "game/level/level_assets.h"
#include "game/level/level_manager.h"
#include "game/objects/object.h"
#include "game/objects/object_template.h"
#include "game/physics/collision_material.h"
#include "game/physics/rigid_body_desc.h"
#include "game/physics/shape_codes.h"
#include "game/physics/skin_collision.h"
#include "game/world/game.h"

namespace {

constexpr float kShapeRadius = 0.1f;

PK_HullSettings PartHullSettings() {
    PK_HullSettings settings;
    settings.weldTolerance = 0.001f;
    settings.planeTolerance = 0.01f;
    settings.coplanarTolerance = 0.02f;
    settings.shrinkFactor = 0.992f;
    settings.minimumThickness = 0.01f;
    return settings;
}

// Vertices from the first of the first sub-part in range to the last of the
// last one, scaled; false when the range lies outside the part.
bool GatherVertices(const SkinCollisionPart* part, uint32_t first, uint32_t last, const float* scale,
                    std::vector<float>* out) {
    uint32_t lo = UINT32_MAX, hi = 0;
    for (uint32_t s = first; s <= last; ++s) {
        const SkinSubPart& sub = part->subParts[s];
        if (sub.vertexCount == 0) continue;
        lo = std::min(lo, sub.firstVertex);
        hi = std::max(hi, sub.firstVertex + sub.vertexCount);
    }
    // When every sub-part is empty, lo stays above hi and the range is refused. Otherwise one run
    // is copied, gaps included: sub-parts at vertices 0 to 3 and 10 to 14 give lo 0 and hi 15, so
    // vertices 4 to 9 go into the hull as well.
    if (lo >= hi || hi > part->vertexCount) return false;
    out->clear();
    // The scale is worked into the points here, while a mesh keeps unscaled vertices and gets the
    // scale in its constructor.
    for (uint32_t v = lo; v < hi; ++v)
        for (int i = 0; i < 3; ++i) out->push_back(part->vertices[size_t(v) * 3 + size_t(i)] * scale[i]);
    return true;
}

PK_Shape* BuildHull(const std::vector<float>& points, int32_t userCode) {
    PK_ConvexHull hull;
    // Twelve floats are four points, the fewest that can enclose a volume.
    if (points.size() < 12 || !PK_BuildConvexHull(points.data(), int(points.size() / 3),
                                                  int(3 * sizeof(float)), PartHullSettings(), &hull))
        return nullptr;
    auto* shape = new PK_ConvexVerticesShape(hull.vertices.data(), int(hull.vertices.size() / 3),
                                             hull.planes.data(), int(hull.planes.size() / 4), kShapeRadius);
    shape->SetUserCode(userCode);
    return shape;
}

// The tree of a mesh: the hull cache's when it has one, else built here. The
// cache's stored shapes are another kit's objects, so it never has one (see
// hull_cache.h); the look-up stays so that a stored form of our own could serve.
PK_BvTree* TreeFor(const MeshShape* mesh, const char* skinName, int32_t part, int32_t subPart,
                   int32_t scale) {
    char key[96];
    // Part 2 of a skin named rock, whole and unscaled, gives *rock*2*-1*-1; snprintf cuts a longer
    // key to 95 characters.
    std::snprintf(key, sizeof(key), "*%s*%d*%d*%d", skinName, part, subPart, scale);
    Game* game = g_game;
    const HullCache* cache =
        game != nullptr && game->m_levelManager != nullptr ? game->m_levelManager->GetHullCache() : nullptr;
    HullCacheHit hit;
    if (!HullCache::IsEmpty(cache) && HullCache::Find(cache, key, &hit)) {
        KIV_DebugPrint("HullCache: %s holds a tree the kit cannot take\n", key);
    }
    return PK_BvTree::Build(mesh);
}

PK_Shape* BuildMesh(SkinCollisionPart* part, PartShapeEntry* entry, uint32_t first, uint32_t last,
                    const float* scale, int32_t userCode, const char* skinName, int32_t partIndex,
                    int32_t subPart, int32_t scaleIndex) {
    if (entry->bindPose.empty() && part->vertices != nullptr)
        entry->bindPose.assign(part->vertices, part->vertices + size_t(part->vertexCount) * 3);
    auto* mesh = new MeshShape(userCode, scale);
    mesh->SetVertices(entry->bindPose.data(), part->vertexCount);
    for (uint32_t s = first; s <= last; ++s) {
        const SkinSubPart& sub = part->subParts[s];
        if (!mesh->AddTriangles(sub.indices, sub.indices != nullptr ? sub.indexCount : 0)) {
            mesh->RemoveReference();
            return nullptr;
        }
    }
    PK_BvTree* tree = TreeFor(mesh, skinName, partIndex, subPart, scaleIndex);
    if (tree == nullptr) {
        mesh->RemoveReference();
        return nullptr;
    }
    auto* shape = new PK_BvTreeShape(mesh, tree);
    shape->SetUserCode(SHAPE_CODE_NEW_TREE);
    // Gives back the references that creating the tree and the mesh left with this function; the
    // tree shape holds both from here on.
    tree->RemoveReference();
    mesh->RemoveReference();
    return shape;
}

// A mesh gets the properties of its bounding box with mass 1 whatever its size, whereas a hull's
// mass starts equal to its volume. Corners (0, 0, 0) and (2, 4, 6) give half extents (1, 2, 3) and
// the centre (1, 2, 3), which is set last because the box is computed from its half extents alone.
void MeshMass(const PK_Shape* shape, MassProperties* out) {
    PK_Transform identity;
    PK_SetIdentity(identity);
    float lo[3], hi[3];
    shape->GetAabb(identity, 0.0f, lo, hi);
    const float half[3] = {(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f};
    ClearMassProperties(out);
    BoxMassProperties(half, 1.0f, out);
    for (int i = 0; i < 3; ++i) out->centreOfMass[i] = (hi[i] + lo[i]) * 0.5f;
}

// Missing materials, an entry beyond the material table or a material that does not resolve give
// 1, which leaves the density-1 properties as they are.
float SubPartDensity(SkinCollisionPart* part, uint32_t subPart, Object* object) {
    if (part->subParts == nullptr || part->materials == nullptr) return 1.0f;
    const uint32_t entry = part->subParts[subPart].materialEntry;
    if (entry >= part->materialCount) return 1.0f;
    const CollisionMaterial* material = ResolveMaterial(&part->materials[entry], object);
    return material != nullptr ? material->density : 1.0f;
}

// The slot is shared by objects that use the same part and scale, so the first one's density stays
// for later ones. Without the flag a density of 3 would be applied again for the next object,
// making the mass 9 times the original.
void ApplyDensity(PartShapeSlot* slot, float density) {
    if (slot->needsDensity == 0) return;
    ScaleMassProperties(&slot->mass, density);
    slot->needsDensity = 0;
}

}  // namespace

MeshShape::MeshShape(int32_t userCode, const float* scale) : PK_MeshShape(kShapeRadius, scale) {
    SetUserCode(userCode);
}

void MeshShape::SetVertices(const float* vertices, uint32_t count) {
    // Sub-parts are handed pointers into m_vertices, so the vertices may not be replaced once one
    // exists.
    if (GetSubPartCount() > 0 || vertices == nullptr) return;
    m_vertices.assign(vertices, vertices + size_t(count) * 3);
}

bool MeshShape::AddTriangles(const uint16_t* indices, uint32_t indexCount) {
    std::vector<uint16_t> kept;
    const uint32_t vertexCount = uint32_t(m_vertices.size() / 3);
    // A count that is no multiple of 3 loses its tail: 7 indices give the triangles at 0 and 3 and
    // leave out the last index.
    for (uint32_t t = 0; t + 2 < indexCount; t += 3) {
        const uint16_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) return false;
        if (a == b || b == c || a == c) continue;
        kept.insert(kept.end(), {a, b, c});
    }
    // The kit is given a pointer into the stored copy. When m_triangles grows, the inner vectors
    // move with their buffers, so pointers given out for earlier sub-parts stay valid.
    m_triangles.push_back(std::move(kept));
    const std::vector<uint16_t>& stored = m_triangles.back();
    return AddSubPart(m_vertices.data(), int(vertexCount), stored.data(), int(stored.size() / 3));
}

const MeshShape* MeshShape::From(const PK_Shape* shape) {
    return dynamic_cast<const MeshShape*>(shape);
}

// A negative subPart means the whole part. convex is read as a wish and set to false when the hull
// fails. The slot belongs to the cache and may hold a null shape, so callers test both the slot
// and its shape.
PartShapeSlot* BuildPartShape(const ObjectTemplate* objectTemplate, SkinCollisionPart* part, int32_t subPart,
                              int32_t partIndex, bool* convex, int32_t scaleIndex) {
    if (part == nullptr || part->subParts == nullptr || part->subPartCount == 0) return nullptr;
    if (subPart >= 0 && uint32_t(subPart) >= part->subPartCount) return nullptr;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (objectTemplate != nullptr && scaleIndex >= 0) {
        const float* variant = TemplateScale(objectTemplate, uint32_t(scaleIndex));
        if (variant == nullptr) return nullptr;
        for (int i = 0; i < 3; ++i) scale[i] = variant[i];
    }
    const uint32_t variants = objectTemplate != nullptr ? objectTemplate->m_scaleCount : 0;
    // A cache made ahead of its first use (to be shared) has no entries yet.
    if (part->cache == nullptr) part->cache = new PartShapeCache();
    if (part->cache->entries.empty()) {
        part->cache->entries.resize(size_t(variants) + 1);
    } else if (part->cache->entries.size() != size_t(variants) + 1) {
        KIV_DebugPrint("Error: Skin used by more than one template but with different scales\n");
    }
    // A variant beyond an earlier template's count gets an entry of its own.
    const size_t slot = size_t(scaleIndex + 1);
    if (slot >= part->cache->entries.size()) part->cache->entries.resize(slot + 1);
    // Taken only after the resize, which can move the entries. For the same reason a slot returned
    // earlier may not be used after a call that adds entries.
    PartShapeEntry& entry = part->cache->entries[slot];
    if (entry.subParts.size() != part->subPartCount) entry.subParts.resize(part->subPartCount);
    PartShapeSlot* target =
        subPart < 0 ? static_cast<PartShapeSlot*>(&entry) : &entry.subParts[size_t(subPart)];
    // The first successful build decides between hull and mesh; later calls get that shape
    // whatever convex asks for and leave convex as it is. A failed build keeps the shape null, so
    // the next call tries again.
    if (target->shape != nullptr) return target;
    const uint32_t first = subPart < 0 ? 0u : uint32_t(subPart);
    const uint32_t last = subPart < 0 ? part->subPartCount - 1 : uint32_t(subPart);
    const int32_t userCode = PartShapeCode(partIndex, subPart);
    PK_Shape* shape = nullptr;
    bool isConvex = false;
    if (convex != nullptr && *convex) {
        std::vector<float> points;
        if (part->vertices != nullptr && GatherVertices(part, first, last, scale, &points))
            shape = BuildHull(points, userCode);
        if (shape == nullptr) {
            *convex = false;
        } else {
            isConvex = true;
        }
    }
    if (shape == nullptr && part->vertices != nullptr) {
        const char* skinName = part->skinName != nullptr ? part->skinName : "";
        shape =
            BuildMesh(part, &entry, first, last, scale, userCode, skinName, partIndex, subPart, scaleIndex);
    }
    target->shape = shape;
    ClearMassProperties(&target->mass);
    if (shape != nullptr && isConvex) {
        PK_Transform identity;
        PK_SetIdentity(identity);
        ShapeMassProperties(shape, identity, &target->mass);
        // The negated test also catches a NaN volume, which a plain <= would let through.
        if (!(target->mass.volume > 0.0f)) ClearMassProperties(&target->mass);
    } else if (shape != nullptr) {
        MeshMass(shape, &target->mass);
    }
    return target;
}

PartShapeSlot* BuildObjectPartShape(Object* object, bool* convex, SkinCollisionPart* part, int32_t subPart,
                                    int32_t partIndex) {
    if (object == nullptr) return BuildPartShape(nullptr, part, subPart, partIndex, convex, -1);
    return BuildPartShape(object->GetTemplate(), part, subPart, partIndex, convex, object->GetScaleIndex());
}

void SetupPartCollision(Object* object, int32_t partIndex, bool convex, bool perSubPart, RigidBodyDesc* desc,
                        SkinCollisionModel* model) {
    if (desc == nullptr) return;
    desc->motionType = 2;
    if (model == nullptr) model = CollisionModelFor(object);
    if (model == nullptr || partIndex < 0 || uint32_t(partIndex) >= model->partCount) return;
    SkinCollisionPart* part = &model->parts[partIndex];
    if (perSubPart) {
        std::vector<const PK_Shape*> shapes;
        std::vector<MassElement> masses;
        // Counts down: 3 sub-parts are visited as 2, 1, 0, and a count of 0 skips the loop.
        // Sub-parts without a shape leave no gap, so a position in the list is not a sub-part
        // number; the user code is made from that number instead.
        for (uint32_t s = part->subPartCount; s-- > 0;) {
            // A fresh copy each time, since a failed hull sets it to false and the next sub-part
            // should still try for one.
            bool isConvex = convex;
            PartShapeSlot* slot = BuildObjectPartShape(object, &isConvex, part, int32_t(s), partIndex);
            if (slot == nullptr || slot->shape == nullptr) continue;
            ApplyDensity(slot, SubPartDensity(part, s, object));
            slot->shape->SetUserCode(PartShapeCode(partIndex, int32_t(s)));
            shapes.push_back(slot->shape);
            MassElement element;
            ClearMassElement(&element);
            element.properties = slot->mass;
            masses.push_back(element);
        }
        if (desc->shape != nullptr) desc->shape->RemoveReference();
        desc->shape = nullptr;
        ClearMassProperties(&desc->massProperties);
        if (shapes.empty()) return;
        auto* list = new PK_ListShape(shapes.data(), int(shapes.size()));
        list->SetUserCode(SHAPE_CODE_PART_LIST);
        desc->shape = list;
        if (CombineMassProperties(&desc->massProperties, masses.data(), int(masses.size())) != 0)
            ClearMassProperties(&desc->massProperties);
        return;
    }
    bool isConvex = convex;
    PartShapeSlot* slot = BuildObjectPartShape(object, &isConvex, part, -1, partIndex);
    if (slot == nullptr || slot->shape == nullptr) return;
    ApplyDensity(slot, object != nullptr ? object->GetDensity() : 1.0f);
    slot->shape->SetUserCode(PartShapeCode(partIndex, -1));
    // The cache keeps its own reference, so the description needs one more; the new list above
    // came with the one it hands over.
    slot->shape->AddReference();
    if (desc->shape != nullptr) desc->shape->RemoveReference();
    desc->shape = slot->shape;
    desc->massProperties = slot->mass;
}

// Drops only the cache's references, so a shape that a description still holds lives on. Slot
// pointers from BuildPartShape end with the cache.
void FreePartShapeCache(SkinCollisionPart* part) {
    if (part == nullptr || part->cache == nullptr) return;
    for (PartShapeEntry& entry : part->cache->entries) {
        if (entry.shape != nullptr) entry.shape->RemoveReference();
        for (PartShapeSlot& sub : entry.subParts)
            if (sub.shape != nullptr) sub.shape->RemoveReference();
    }
    delete part->cache;
    part->cache = nullptr;
}
