/*
 * Turns a loaded skin's default meshes into collision parts, and its constraint records into lists
 * the physics code reads. The constructor does all the building: names first, then one part per
 * mesh, then the constraints; MakeModel afterwards only copies the parts and adds one binding's
 * bone nodes. The finished structures are plain pointers into vectors owned here, so each vector
 * is filled completely before its address is taken, and nothing is added later. The skin's own
 * data is read in place and has to outlive the object.
 */
#include "game/level/level_collision.h"

#include <algorithm>
#include <cstring>

#include "engine/anim/anm_skin.h"
#include "engine/anim/anm_skinning.h"
#include "engine/core/kiv_debug.h"
#include "game/level/level_assets.h"
#include "game/physics/part_shapes.h"

// What one part owns.
struct SkinCollision::Part {
    // Three floats per vertex, so vertex v starts at element 3 * v.
    std::vector<float> vertices;
    // Triangle corners of all the primitives, one run after another; each sub-part points at its
    // own run.
    std::vector<uint16_t> indices;
    std::vector<SkinSubPart> subParts;
    std::vector<CollisionMaterial> materials;
    // Entry e points at materials[e], so that vector must not grow once the entries exist.
    std::vector<SkinMaterialEntry> entries;
    KIV_Matrix reference{};
    KIV_Matrix placement{};
    // Set when the vertices were moved into bone space; MakeModel gives a bone node only to such
    // parts.
    bool boned = false;
};

namespace {

// The triangle numbers ANM_GetTriangleIndices takes: the windows of a strip
// (degenerate ones included) or the triples of a triangle list.
uint32_t TriangleWindows(const ANM_Primitive& primitive) {
    // A strip of 10 indices has 8 windows, one starting at each index that has two more after it;
    // a list of 12 indices has 4 triples. The strip is counted only when the mesh has hardware
    // vertices, otherwise the primitive's own list is.
    const GFX_HWTriangles* strip = primitive.hwTriangles.Get();
    const ANM_SkinMesh* mesh = primitive.mesh.Get();
    if (strip != nullptr && mesh != nullptr && mesh->hwVertices)
        return strip->indexCount >= 2 ? strip->indexCount - 2 : 0;
    return primitive.indexCount / 3;
}

// The meshes of the skin's default mesh dictionary, in order (a binding's meshes).
std::vector<const ANM_SkinMesh*> DefaultMeshes(const ANM_Skin* skin) {
    // Null entries are kept, so that position m here matches mesh m of a binding.
    std::vector<const ANM_SkinMesh*> meshes;
    const MAP_Dictionary* dictionary = skin != nullptr ? skin->defaultMeshes.Get() : nullptr;
    for (uint32_t m = 0; m < ANM_DictionaryCount(dictionary); ++m)
        meshes.push_back(
            static_cast<const ANM_SkinMesh*>(ANM_EntryPointer(ANM_DictionaryEntry(dictionary, m))));
    return meshes;
}

// The bone record the address is, among the bones of the skin's meshes, or null.
const ANM_Bone* FindBoneRecord(const ANM_Skin* skin, const void* address) {
    // Only addresses are compared, so a pointer to something else is never read through. The walk
    // cannot be stopped from the callback; the test of found ends the inner loop and keeps the
    // first match.
    const ANM_Bone* found = nullptr;
    ANM_ForEachSkinMesh(skin, [&](ANM_SkinMesh* mesh, const char*) {
        const ANM_Bone* bones = mesh != nullptr ? mesh->bones.Get() : nullptr;
        for (uint32_t b = 0; bones != nullptr && b < mesh->boneCount && found == nullptr; ++b)
            if (static_cast<const void*>(&bones[b]) == address) found = &bones[b];
    });
    return found;
}

}  // namespace

SkinCollision::SkinCollision(const ANM_Skin* skin) : m_skin(skin) {
    const MAP_Dictionary* names = skin != nullptr ? skin->boneNames.Get() : nullptr;
    for (uint32_t i = 0; i < ANM_DictionaryCount(names); ++i)
        m_names.push_back(MAP_EntryName(ANM_DictionaryEntry(names, i)));
    // The table takes the address of the name array, so it is set only after the last name is
    // added. The material entries point at this table in turn, which is why it is filled before
    // the parts are built.
    m_nameTable = SkinNameTable{m_names.empty() ? nullptr : m_names.data(), uint32_t(m_names.size())};
    const std::vector<const ANM_SkinMesh*> meshes = DefaultMeshes(skin);
    m_parts.resize(meshes.size());
    for (uint32_t m = 0; m < meshes.size(); ++m) BuildPart(m, meshes[m]);
    BuildConstraints();
}

SkinCollision::~SkinCollision() {
    // The copies made by MakeModel share these cache pointers, so the caches are freed here once
    // and not by the stores.
    for (SkinCollisionPart& part : m_parts) FreePartShapeCache(&part);
}

void SkinCollision::BuildPart(uint32_t index, const ANM_SkinMesh* mesh) {
    SkinCollisionPart& part = m_parts[index];
    // A mesh that is missing or too large keeps this empty part, with no vertices, sub-parts or
    // cache.
    part = SkinCollisionPart{SkinName(m_skin), nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
    // Added before the early returns, so that m_data[p] belongs to m_parts[p] for every p. Each
    // Part has its own allocation, and its matrices keep their addresses while m_data grows.
    m_data.push_back(std::make_unique<Part>());
    Part& d = *m_data.back();
    if (mesh == nullptr) return;
    if (mesh->vertexCount > SKIN_COLLISION_MAX_VERTICES) {
        KIV_DebugPrint("Skin \"%s\": mesh %u has %u vertices, more than a collision part holds\n",
                       SkinName(m_skin), index, mesh->vertexCount);
        return;
    }
    // Vertices: as stored, or in the space of the mesh's first bone, centred.
    d.vertices.resize(size_t(mesh->vertexCount) * 3);
    for (uint32_t v = 0; v < mesh->vertexCount; ++v)
        ANM_GetVertexPosition(mesh, v, &d.vertices[3 * size_t(v)]);
    const ANM_Bone* bones = mesh->bones.Get();
    KIV_Matrix::SetIdentity(d.reference);
    KIV_Matrix::SetIdentity(d.placement);
    if (mesh->weights > 0 && mesh->boneCount > 0 && bones != nullptr && mesh->vertexCount > 0) {
        KIV_Matrix::TransformPoints(d.vertices.data(), int(mesh->vertexCount), bones[0].bind,
                                    d.vertices.data());
        float lo[3], hi[3];
        // The box starts from vertex 0, which is why the branch requires at least one vertex.
        for (int i = 0; i < 3; ++i) lo[i] = hi[i] = d.vertices[size_t(i)];
        for (uint32_t v = 0; v < mesh->vertexCount; ++v)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], d.vertices[3 * size_t(v) + size_t(i)]);
                hi[i] = std::max(hi[i], d.vertices[3 * size_t(v) + size_t(i)]);
            }
        // With x running from 2 to 6 the centre is 4, and the stored values then run from -2 to 2.
        const float centre[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
        for (uint32_t v = 0; v < mesh->vertexCount; ++v)
            for (int i = 0; i < 3; ++i) d.vertices[3 * size_t(v) + size_t(i)] -= centre[i];
        KIV_Matrix::SetTranslation(d.reference, centre);
        KIV_Matrix inverseBind;
        // A bind matrix without an inverse leaves the identity, and the placement is then just the
        // reference.
        if (!KIV_Matrix::Invert(bones[0].bind, inverseBind)) KIV_Matrix::SetIdentity(inverseBind);
        KIV_Matrix::Multiply(d.reference, d.placement, inverseBind);
        d.boned = true;
    }
    // Materials: one entry per record, at least one.
    const ANM_Material* records = mesh->materials.Get();
    // Three records give three entries; none give one, so entry 0 can be used as the fallback
    // below.
    const uint32_t entries = std::max<uint32_t>(records != nullptr ? mesh->materialCount : 0u, 1u);
    d.materials.assign(entries, CollisionMaterial{});
    for (uint32_t e = 0; e < entries; ++e) {
        uint16_t nameId = 0;
        // The name id is copied from its byte offset in the record; it stays 0 when the mesh has
        // no records.
        if (records != nullptr && e < mesh->materialCount)
            std::memcpy(&nameId, reinterpret_cast<const uint8_t*>(&records[e]) + SKIN_MATERIAL_COLLISION_NAME,
                        sizeof(nameId));
        d.entries.push_back({&d.materials[e], nameId, &m_nameTable});
    }
    // Sub-parts: every primitive's triangles, degenerate ones left out.
    const ANM_Primitive* primitives = mesh->primitives.Get();
    // Runs are kept as start and length because indices may move in memory while it grows.
    // Pointers are made only after the last insertion.
    std::vector<std::pair<size_t, size_t>> ranges;
    for (uint32_t p = 0; primitives != nullptr && p < mesh->primitiveCount; ++p) {
        const size_t first = d.indices.size();
        const uint32_t windows = TriangleWindows(primitives[p]);
        for (uint32_t t = 0; t < windows; ++t) {
            uint16_t corner[3];
            if (ANM_GetTriangleIndices(&primitives[p], t, corner))
                d.indices.insert(d.indices.end(), corner, corner + 3);
        }
        ranges.emplace_back(first, d.indices.size() - first);
    }
    for (uint32_t p = 0; p < ranges.size(); ++p) {
        // With 3 entries, material number 7 becomes 0.
        const uint32_t material = primitives[p].material < entries ? primitives[p].material : 0u;
        // A primitive whose triangles were all left out still gets a sub-part with a count of 0,
        // so sub-part numbers equal primitive numbers.
        d.subParts.push_back({material, uint32_t(ranges[p].second),
                              d.indices.empty() ? nullptr : d.indices.data() + ranges[p].first,
                              primitives[p].firstVertex, primitives[p].vertexCount});
    }
    part.vertices = d.vertices.data();
    part.vertexCount = mesh->vertexCount;
    part.subParts = d.subParts.empty() ? nullptr : d.subParts.data();
    part.subPartCount = uint32_t(d.subParts.size());
    part.materials = d.entries.data();
    part.materialCount = uint32_t(d.entries.size());
    // Every model of the skin shares the one cache.
    part.cache = new PartShapeCache();
    if (d.boned) {
        part.reference = &d.reference;
        part.placement = &d.placement;
    }
}

void SkinCollision::BuildConstraints() {
    const ANM_TypedTable* table = m_skin != nullptr ? m_skin->typedRecords.Get() : nullptr;
    const Ptr32<uint8_t>* records = table != nullptr ? table->records.Get() : nullptr;
    for (uint32_t i = 0; records != nullptr && i < table->count; ++i) {
        uint8_t* record = records[i].Get();
        if (record == nullptr) continue;
        // Only the three constraint kinds have their sizes checked by the
        // skin's walk (any other kind is a record of 28 bytes as far as it knows).
        uint32_t kind = 0;
        std::memcpy(&kind, record + 4, sizeof(kind));
        // The comparison is unsigned, so large values are left out too. Skipped records leave no
        // gap: a constraint's number can be lower than its record's number in the table.
        if (kind > 2) continue;
        m_constraints.push_back(record);
        for (size_t side : {size_t(20), size_t(24)}) {
            Ptr32<void> node;
            std::memcpy(&node, record + side, sizeof(node));
            const char* name = nullptr;
            if (node) {
                const char* bone = ANM_GetBoneName(m_skin, FindBoneRecord(m_skin, node.Get()));
                name = bone != nullptr ? bone : "";
            }
            // Null is stored as well, so the names of constraint i are always at 2 * i and 2 * i +
            // 1.
            m_constraintBones.push_back(name);
        }
    }
}

void SkinCollision::MakeModel(const ANM_SkinBinding* binding, CollisionModelStore* out) const {
    // Each store gets its own part array because the bone nodes differ from binding to binding;
    // what the parts point at stays shared.
    out->parts = m_parts;
    for (uint32_t p = 0; binding != nullptr && p < out->parts.size() && p < binding->meshCount; ++p) {
        const ANM_MeshBinding* mesh = binding->meshes[p].Get();
        // Node 0 goes with bone 0, whose bind matrix the part's vertices were moved by.
        if (mesh != nullptr && m_data[p]->boned && mesh->bound.count > 0)
            out->parts[p].boneNode = mesh->bound.nodes[0].Get();
    }
    out->model = SkinCollisionModel{};
    // Taken after the copy above, since that may reallocate the array. The model points at this
    // store's parts, so a copied store would still refer to the array of the one it came from.
    out->model.parts = out->parts.empty() ? nullptr : out->parts.data();
    out->model.partCount = uint32_t(out->parts.size());
    out->model.constraints = m_constraints.empty() ? nullptr : m_constraints.data();
    out->model.constraintCount = uint32_t(m_constraints.size());
    out->model.constraintBones = m_constraintBones.empty() ? nullptr : m_constraintBones.data();
}
