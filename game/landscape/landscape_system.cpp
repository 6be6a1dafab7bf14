/*
 * Keeps a level's landscape in one memory block, with the skin image at its start and the grid
 * header and per-mesh cell tables behind it, all used in place. Load and LoadFromMemory fill the
 * block and hand it to Build, which checks the tables before the render data, collision body,
 * navigation grid and object grid are made from them. For a view, BuildViewPolygon turns the
 * planes into a polygon in cell units. The cell callbacks then lead to DrawCell and CollectCell,
 * which walk the primitive lists of one column of cells. Pointers into the block stay valid until
 * Unload, which also clears up after a Build that stopped half way.
 */
#include "game/landscape/landscape_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/anim/anm_skin.h"
#include "engine/anim/anm_skinning.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/big_archive.h"
#include "engine/maplib/map_memory.h"
#include "engine/math/kiv_raster.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/pathing_grid.h"
#include "game/landscape/landscape_grid.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/physics/part_shapes.h"
#include "game/physics/physics_world.h"
#include "game/physics/rigid_body_desc.h"
#include "game/physics/shape_codes.h"
#include "game/render/camera_system.h"
#include "game/render/render_system.h"
#include "game/world/game.h"
#include "platform/physkit/pk_body.h"

namespace {

constexpr const char* kTag = "LandscapeSystem::Load";
// Every mesh vertex of a collision part is addressed by a 16-bit index.
constexpr uint32_t kMaxCollisionVertices = 65536;

// Gives null unless the physics world exists and has been created; Build then leaves the landscape
// without a body and still succeeds.
PhysicsWorld* World() {
    Game* game = g_game;
    return game != nullptr && game->m_physics != nullptr && game->m_physics->IsCreated() ? game->m_physics
                                                                                         : nullptr;
}

// One fixed body of every part of the collision model, without an object,
// put into the world at once.
PhysicsBody* CreateLandscapeBody(PhysicsWorld* world, SkinCollisionModel* model) {
    RigidBodyDesc desc;
    Object::BuildMeshCollision(world, nullptr, model, 0, 0, &desc);
    // A model that yields no shape gives no body, which the caller stores as null.
    if (desc.shape == nullptr) return nullptr;
    desc.collisionFilterInfo = LANDSCAPE_COLLISION_FILTER;
    desc.fixed = 1;
    desc.startKeyframed = 1;
    return Object::CreateRigidBody(world, nullptr, &desc);
}

// The triangle numbers ANM_GetTriangleIndices takes: the windows of a strip
// (degenerate ones included) or the triples of a triangle list.
uint32_t TriangleWindows(const ANM_Primitive& primitive) {
    // A strip of 6 indices has 4 windows, starting at indices 0 to 3. The test for 2 keeps the
    // unsigned subtraction from wrapping for shorter strips. A list of 12 indices has 4 triples.
    const GFX_HWTriangles* strip = primitive.hwTriangles.Get();
    const ANM_SkinMesh* mesh = primitive.mesh.Get();
    if (strip != nullptr && mesh != nullptr && mesh->hwVertices)
        return strip->indexCount >= 2 ? strip->indexCount - 2 : 0;
    return primitive.indexCount / 3;
}

// True when for every plane at least one corner of the box is on its inner side.
bool BoxInsidePlanes(const float* lo, const float* hi, const float* planes, int32_t planeCount) {
    // The test errs towards keeping a box: one that lies outside the volume but not wholly behind
    // a single plane still passes. With no planes the result is true.
    for (int32_t p = 0; p < planeCount; ++p) {
        const float* plane = planes + 4 * p;
        bool inside = false;
        for (int corner = 0; corner < 8 && !inside; ++corner) {
            const float x = (corner & 1) ? hi[0] : lo[0];
            const float y = (corner & 2) ? hi[1] : lo[1];
            const float z = (corner & 4) ? hi[2] : lo[2];
            inside = plane[0] * x + plane[1] * y + plane[2] * z + plane[3] >= 0.0f;
        }
        if (!inside) return false;
    }
    return true;
}

}  // namespace

// --- Grid tables ----------------------------------------------------------------------------

const char* ReadLandscapeGrid(const uint8_t* block, uint32_t blockSize, uint32_t gridOffset,
                              uint32_t skinBytes, const uint32_t* primitiveCounts, uint32_t meshCount,
                              LandscapeExtent* extent, const LandscapeCellEntry** tables,
                              const uint32_t** indices) {
    // The header is 4 bytes that are not read here, three counts (12 bytes) and seven floats (28
    // bytes), 44 in all. The result is null on success and otherwise the reason as a string
    // literal. The extent is written only on success, while the tables of meshes already checked
    // may be set even when a later mesh is refused.
    constexpr uint32_t kHeaderBytes = 44;
    if (block == nullptr) return "no data";
    if (gridOffset % 4 != 0) return "the grid header is not aligned";
    if (gridOffset < skinBytes) return "the grid header lies inside the skin image";
    // The offset is compared first so that the unsigned difference cannot wrap.
    if (gridOffset > blockSize || blockSize - gridOffset < kHeaderBytes)
        return "the grid header lies outside the chunk";
    const uint8_t* header = block + gridOffset;
    int32_t counts[3];
    float values[7];
    std::memcpy(counts, header + 4, sizeof(counts));
    std::memcpy(values, header + 16, sizeof(values));
    if (counts[0] < 0 || counts[1] < 0 || counts[2] < 0) return "a negative cell count";
    // This has to come before the comparisons below: a NaN compares false with everything and
    // would pass as an extent that does not run backwards.
    for (float v : values)
        if (!std::isfinite(v)) return "the extent is not finite";
    if (!(values[6] > 0.0f)) return "the cell size is not above 0";
    // Equal corners are accepted, so a flat landscape of no height passes.
    if (values[3] < values[0] || values[4] < values[1] || values[5] < values[2])
        return "the extent runs backwards";
    // nx * ny * nz, held just above what the chunk could list (so that three
    // large counts cannot wrap around to a small table).
    const uint64_t most = blockSize / sizeof(LandscapeCellEntry) + 1;
    // With a limit of 1001 and counts of 2000, 2000 and 1, the product is held at 1001, 1001 and
    // 1001. That is one entry more than the whole block could hold, so the table test in the loop
    // refuses it. A count of 0 makes the product 0 and keeps it there, whatever its position.
    uint64_t cells = 1;
    for (int32_t n : counts) cells = n == 0 || cells == 0 ? 0 : std::min(cells * uint64_t(n), most);
    uint64_t at = uint64_t(gridOffset) + kHeaderBytes;
    // Each mesh has its cell table directly followed by its index list, and the next mesh starts
    // where that list ends. The position advances only after a size check, so it never passes the
    // block's end and the subtractions below cannot wrap.
    for (uint32_t m = 0; m < meshCount; ++m) {
        if (cells > (blockSize - at) / sizeof(LandscapeCellEntry)) return "a cell table runs past the chunk";
        const auto* table = reinterpret_cast<const LandscapeCellEntry*>(block + at);
        at += cells * sizeof(LandscapeCellEntry);
        // The list's length is not stored; it is taken from the last cell. A last entry with first
        // 40 and count 3 means 43 indices. The sum is made in 64 bits so that two large values
        // cannot wrap to a small length.
        const uint64_t length = cells == 0 ? 0 : uint64_t(table[cells - 1].first) + table[cells - 1].count;
        if (length > (blockSize - at) / sizeof(uint32_t)) return "a primitive index list runs past the chunk";
        const auto* list = reinterpret_cast<const uint32_t*>(block + at);
        at += length * sizeof(uint32_t);
        for (uint64_t c = 0; c < cells; ++c)
            if (uint64_t(table[c].first) + table[c].count > length)
                return "a cell's primitives lie outside its list";
        // ForEachColumnPrimitive uses these indices without a test of its own, so they must all be
        // checked here.
        for (uint64_t i = 0; i < length; ++i)
            if (list[i] >= primitiveCounts[m]) return "a primitive index beyond its mesh";
        tables[m] = table;
        indices[m] = list;
    }
    extent->nx = counts[0];
    extent->ny = counts[1];
    extent->nz = counts[2];
    for (int i = 0; i < 3; ++i) {
        extent->min[i] = values[i];
        extent->max[i] = values[3 + i];
    }
    extent->cellSize = values[6];
    return nullptr;
}

// --- View polygon ---------------------------------------------------------------------------

void BuildLandscapeViewPolygon(const LandscapeExtent& extent, const float* planes, int32_t planeCount,
                               const float* viewDirection, LandscapeViewPolygon* out) {
    // The polygon starts as the whole grid rectangle in cell units and is cut down by one plane
    // after another. Any early way out leaves a count of 0, meaning that no cell is in view.
    out->count = 0;
    out->scanOrder = LandscapeSystem::ChooseScanOrder(viewDirection != nullptr ? viewDirection[0] : 0.0f,
                                                      viewDirection != nullptr ? viewDirection[1] : 0.0f);
    if (!(extent.cellSize > 0.0f)) return;
    // Points of three floats; a clip writes at most twice the points it reads.
    float buffers[2][3 * 2 * LANDSCAPE_VIEW_POLYGON_MAX];
    // Each clip reads one buffer and writes the other; the two swap roles once the result is
    // accepted.
    float* polygon = buffers[0];
    float* clipped = buffers[1];
    const float nx = float(extent.nx), ny = float(extent.ny);
    const float corners[8] = {0.0f, 0.0f, nx, 0.0f, nx, ny, 0.0f, ny};
    for (int i = 0; i < 4; ++i) {
        polygon[3 * i] = corners[2 * i];
        polygon[3 * i + 1] = corners[2 * i + 1];
        polygon[3 * i + 2] = 0.0f;
    }
    int n = 4;
    // The height of the extent in cells: from -20 to 80 with cells of 10 gives 10.
    const float top = (extent.max[2] - extent.min[2]) / extent.cellSize;
    for (int32_t p = 0; planes != nullptr && p < planeCount && n > 0; ++p) {
        const float* plane = planes + 4 * p;
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (!(length > 0.0f)) {
            // Without a normal the plane keeps everything or nothing.
            if (!(plane[3] >= 0.0f)) n = 0;
            continue;
        }
        // Rewrites the plane for cell coordinates with a unit normal, so that its distances count
        // in cells. For the plane x >= 30 (1, 0, 0, -30), a minimum x of 10 and cells of 10, the
        // last term is (10 - 30) / 10 = -2, which keeps x from cell 2 on. As one of the first four
        // planes it gains the margin below and keeps x from 1.5 on.
        float cellPlane[4] = {
            plane[0] / length, plane[1] / length, plane[2] / length,
            (plane[0] * extent.min[0] + plane[1] * extent.min[1] + plane[2] * extent.min[2] + plane[3]) /
                (extent.cellSize * length)};
        if (p < 4) cellPlane[3] += 0.5f;  // half a cell of margin at the sides
        // A column stays when any height of it is inside: test its top against a
        // plane that faces up, its foot otherwise.
        const float z = cellPlane[2] > 0.0f ? top : 0.0f;
        // The height is set again for each plane because it depends on that plane's tilt. It also
        // overwrites what an earlier clip left there.
        for (int i = 0; i < n; ++i) polygon[3 * i + 2] = z;
        const int kept = KIV_ClipPolygonToPlane(n, polygon, clipped, cellPlane);
        // A convex polygon gains at most one point per plane; a rounding case
        // beyond the room keeps the plane's polygon unclipped (it only covers more).
        if (kept > LANDSCAPE_VIEW_POLYGON_MAX) continue;
        // Count and buffers change together. A plane skipped above leaves both as they were, so
        // the next one clips the same polygon.
        n = kept;
        float* swap = polygon;
        polygon = clipped;
        clipped = swap;
    }
    // Only x and y go out, still in cell units; the height served the clipping alone.
    out->count = n;
    for (int i = 0; i < n; ++i) {
        out->points[2 * i] = polygon[3 * i];
        out->points[2 * i + 1] = polygon[3 * i + 1];
    }
}

// --- LandscapeSystem ------------------------------------------------------------------------

LandscapeSystem::LandscapeSystem() {
    Reset();
}

LandscapeSystem::~LandscapeSystem() {
    Unload();
}

// Only forgets: it frees nothing, so whatever the members own must be released first, as Unload
// does. The collision vectors are not touched here; FreeCollisionModel empties them.
void LandscapeSystem::Reset() {
    m_body = nullptr;
    m_data = nullptr;
    m_dataSize = 0;
    m_extent = LandscapeExtent{};
    m_gridArrays = nullptr;
    m_indexArrays = nullptr;
    m_meshCount = 0;
    m_skin = nullptr;
    m_skinImage = nullptr;
    KIV_Matrix::SetIdentity(m_transform);
    m_binding = nullptr;
}

bool LandscapeSystem::Load(BIG_Loader* loader, uint32_t size) {
    // A second landscape in one level replaces the first rather than leaking it.
    Unload();
    // The payload is a 4-byte grid offset followed by the block. The offset counts from the
    // block's start, so 400 means byte 404 of the payload.
    uint32_t gridOffset = 0;
    if (size < 4) {
        KIV_DebugPrint("LandscapeLoad: a payload of %u bytes holds no grid offset\n", size);
        if (size > 0) BIG_ReadChunkData(loader, size, nullptr);
        BIG_RefuseChunk(loader, "the payload is too short to hold a grid offset");
        return false;
    }
    if (BIG_ReadChunkData(loader, 4, &gridOffset) != 4) return false;
    m_dataSize = size - 4;
    // The extra byte keeps the request above zero for a payload of exactly 4 bytes, whose block is
    // empty and is then refused by Build.
    m_data = static_cast<uint8_t*>(MAP_TopLevelAlloc(size_t(m_dataSize) + 1, 5));
    if (m_data == nullptr) {
        KIV_DebugPrint("LandscapeLoad: no memory for %u bytes of landscape\n", m_dataSize);
        BIG_ReadChunkData(loader, m_dataSize, nullptr);
        m_dataSize = 0;
        BIG_RefuseChunk(loader, "no memory for the landscape");
        return false;
    }
    if (BIG_ReadChunkData(loader, m_dataSize, m_data) != m_dataSize) {
        Unload();  // the loader has reported it
        return false;
    }
    // A Build that fails has already unloaded everything, so only the report is left. The reason
    // is a string literal and outlives the freed block.
    const char* refusal = Build(gridOffset);
    BIG_RefuseChunk(refusal != nullptr ? loader : nullptr, refusal);
    return refusal == nullptr;
}

// Takes the same payload layout as Load but copies it, so the caller may free its memory
// afterwards. The previous landscape is unloaded first, so the payload must not point into that
// landscape's block.
bool LandscapeSystem::LoadFromMemory(const void* payload, uint32_t size) {
    Unload();
    if (payload == nullptr || size < 4) {
        KIV_DebugPrint("LandscapeLoad: a payload of %u bytes holds no grid offset\n", size);
        return false;
    }
    uint32_t gridOffset = 0;
    std::memcpy(&gridOffset, payload, 4);
    m_dataSize = size - 4;
    m_data = static_cast<uint8_t*>(MAP_TopLevelAlloc(size_t(m_dataSize) + 1, 5));
    if (m_data == nullptr) {
        m_dataSize = 0;
        return false;
    }
    std::memcpy(m_data, static_cast<const uint8_t*>(payload) + 4, m_dataSize);
    return Build(gridOffset) == nullptr;
}

// Expects m_data and m_dataSize to be set and the other members to be as Reset leaves them. A
// refusal unloads all of it and returns the reason. Once the tables have passed there is no
// further refusal: a missing body, navigation grid or object grid does not fail the load.
const char* LandscapeSystem::Build(uint32_t gridOffset) {
    // 2. The skin, in place at the block's start; its image must end before the grid.
    MAP_ImageHeader header{};
    if (m_dataSize >= sizeof(header)) std::memcpy(&header, m_data, sizeof(header));
    // The order of the tests matters: the size and header are checked before ANM_LoadSkin works on
    // the block, and m_skin is assigned only if all earlier tests passed.
    if (m_dataSize < sizeof(header) || MAP_CheckImageHeader(header) != nullptr ||
        header.m_total > gridOffset || header.m_total > m_dataSize ||
        (m_skin = ANM_LoadSkin(m_data, nullptr, nullptr)) == nullptr) {
        KIV_DebugPrint("LandscapeLoad can not load skin\n");
        Unload();
        return "its skin image is refused or overlaps the grid";
    }
    m_skinImage = m_data;
    // Bound without animation: the meshes of the default dictionary, in order.
    m_binding = ANM_BindSkin(nullptr, nullptr, m_skin);
    m_meshCount = m_binding != nullptr ? m_binding->meshCount : 0;
    // 4. The grid header and every mesh's tables, checked before anything uses them.
    std::vector<uint32_t> primitives(m_meshCount);
    // A missing mesh counts as having 0 primitives, so the table check refuses any index listed
    // for it and accepts only an empty list.
    for (uint32_t m = 0; m < m_meshCount; ++m) {
        const ANM_MeshBinding* mesh = m_binding->meshes[m].Get();
        const ANM_SkinMesh* skinMesh = mesh != nullptr ? mesh->mesh.Get() : nullptr;
        primitives[m] = skinMesh != nullptr ? skinMesh->primitiveCount : 0;
    }
    KIV_Memory& memory = KIV_Memory::Global();
    // One pointer per mesh, with room for at least one so that a skin without meshes does not ask
    // for 0 bytes.
    const size_t arrayBytes = sizeof(void*) * (m_meshCount > 0 ? m_meshCount : 1);
    m_gridArrays = static_cast<const LandscapeCellEntry**>(memory.Alloc(KIV_MEM_LAND, arrayBytes, 3, kTag));
    m_indexArrays = static_cast<const uint32_t**>(memory.Alloc(KIV_MEM_LAND, arrayBytes, 3, kTag));
    LandscapeExtent extent;
    if (const char* reason =
            ReadLandscapeGrid(m_data, m_dataSize, gridOffset, header.m_total, primitives.data(), m_meshCount,
                              &extent, m_gridArrays, m_indexArrays)) {
        KIV_DebugPrint("LandscapeLoad: %s\n", reason);
        Unload();
        return reason;
    }
    // The cell lookups index the tables by these counts, so the extent is taken over only after
    // the tables have been checked against it.
    m_extent = extent;
    // 3. Render data as object skins have it, sorted behind them.
    CreateSkinRenderData(m_skin, &m_transform, LANDSCAPE_SORT_VALUE);
    // 5. One fixed body of every mesh.
    BuildCollisionModel();
    if (PhysicsWorld* world = World()) m_body = CreateLandscapeBody(world, &m_collision.model);
    // 6, 7. The navigation grid and the object grid over the landscape.
    Game* game = g_game;
    if (game != nullptr && game->m_pathingGrid != nullptr) game->m_pathingGrid->Build();
    // The result of Init is not looked at: an extent it refuses leaves the object grid empty while
    // the landscape still counts as loaded.
    if (game != nullptr && game->m_landscapeGrid != nullptr)
        game->m_landscapeGrid->Init(m_extent.min[0], m_extent.min[1], m_extent.min[2], m_extent.max[0],
                                    m_extent.max[1], m_extent.max[2], m_extent.cellSize);
    return nullptr;
}

void LandscapeSystem::BuildCollisionModel() {
    FreeCollisionModel();
    // The parts hold raw pointers into the vectors beside them. Those vectors must stay unchanged
    // once a part is filled and must live as long as the model is in use.
    Collision& c = m_collision;
    c.parts.resize(m_meshCount);
    c.vertices.resize(m_meshCount);
    c.subParts.resize(m_meshCount);
    c.indices.resize(m_meshCount);
    const char* skinName = SkinName(m_skin);
    for (uint32_t m = 0; m < m_meshCount; ++m) {
        SkinCollisionPart& part = c.parts[m];
        // Each part starts out empty, so a mesh skipped below still holds its place and part
        // numbers stay equal to mesh numbers.
        part = SkinCollisionPart{skinName, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
        const ANM_MeshBinding* binding = m_binding->meshes[m].Get();
        const ANM_SkinMesh* mesh = binding != nullptr ? binding->mesh.Get() : nullptr;
        if (mesh == nullptr) continue;
        // Exactly 65536 vertices still fit, with indices 0 to 65535; one more would need an index
        // that 16 bits cannot hold.
        if (mesh->vertexCount > kMaxCollisionVertices) {
            KIV_DebugPrint("LandscapeLoad: mesh %u has %u vertices, more than a collision part holds\n", m,
                           mesh->vertexCount);
            continue;
        }
        std::vector<float>& vertices = c.vertices[m];
        vertices.resize(size_t(mesh->vertexCount) * 3);
        for (uint32_t v = 0; v < mesh->vertexCount; ++v)
            ANM_GetVertexPosition(mesh, v, &vertices[3 * size_t(v)]);
        // Every primitive's triangles (degenerate ones left out) form one sub-part.
        std::vector<uint16_t>& indices = c.indices[m];
        // Holds start and length rather than pointers, because the index vector may move while it
        // grows. Two primitives of 2 and 3 triangles give (0, 6) and (6, 9). The pointers are
        // taken only after the last primitive is in.
        std::vector<std::pair<size_t, size_t>> ranges;
        const ANM_Primitive* primitives = mesh->primitives.Get();
        for (uint32_t p = 0; p < mesh->primitiveCount; ++p) {
            const size_t first = indices.size();
            const uint32_t windows = TriangleWindows(primitives[p]);
            for (uint32_t t = 0; t < windows; ++t) {
                uint16_t corner[3];
                if (ANM_GetTriangleIndices(&primitives[p], t, corner))
                    indices.insert(indices.end(), corner, corner + 3);
            }
            ranges.emplace_back(first, indices.size() - first);
        }
        std::vector<SkinSubPart>& subParts = c.subParts[m];
        // A primitive without usable triangles still gets a sub-part, with a count of 0, so
        // sub-part numbers match primitive numbers. The count is in indices, three to a triangle.
        for (uint32_t p = 0; p < mesh->primitiveCount; ++p)
            subParts.push_back({primitives[p].material, uint32_t(ranges[p].second),
                                indices.empty() ? nullptr : indices.data() + ranges[p].first,
                                primitives[p].firstVertex, primitives[p].vertexCount});
        part.vertices = vertices.data();
        part.vertexCount = mesh->vertexCount;
        part.subParts = subParts.data();
        part.subPartCount = uint32_t(subParts.size());
    }
    c.model.parts = c.parts.empty() ? nullptr : c.parts.data();
    c.model.partCount = uint32_t(c.parts.size());
}

// The shape caches belong to the parts, so they are freed before the assignment destroys the parts
// along with the vectors they point into.
void LandscapeSystem::FreeCollisionModel() {
    for (SkinCollisionPart& part : m_collision.parts) FreePartShapeCache(&part);
    m_collision = Collision{};
}

// Takes over the given body and gives up the old one, through the physics world if there is one
// and otherwise by dropping the reference. Passing the body already held must do nothing, or it
// would be destroyed and then kept.
void LandscapeSystem::SetBody(PhysicsBody* body) {
    if (body == m_body) return;
    if (m_body != nullptr) {
        Game* game = g_game;
        if (game != nullptr && game->m_physics != nullptr)
            game->m_physics->DestroyBody(m_body);
        else
            m_body->RemoveReference();
    }
    m_body = body;
}

// The order runs from user to used: the body goes before the collision model it was built from,
// and the render data and binding go before the block that holds the skin. Each step tests for
// null, so this also serves a half-built landscape and repeated calls.
void LandscapeSystem::Unload() {
    SetBody(nullptr);
    FreeCollisionModel();
    KIV_Memory& memory = KIV_Memory::Global();
    if (m_gridArrays != nullptr) memory.Free(m_gridArrays);
    if (m_indexArrays != nullptr) memory.Free(m_indexArrays);
    if (m_skin != nullptr) ReleaseSkinRenderData(m_skin);
    if (m_binding != nullptr) ANM_FreeSkinBinding(m_binding);
    if (m_data != nullptr) MAP_TopLevelFree(m_data);
    Reset();
}

// Release comes before recreate, so one call with both flags registers the geometry afresh. The
// landscape's block and tables stay as they are.
void LandscapeSystem::RestoreDeviceResources(bool release, bool recreate) {
    if (m_skin == nullptr) return;
    if (release) RegisterSkinGeometry(m_skin, false);
    if (recreate) RegisterSkinGeometry(m_skin, true);
}

// Writes six floats: the minimum corner's x, y and z, then the maximum corner's.
void LandscapeSystem::GetWorldBounds(float* bounds) const {
    for (int i = 0; i < 3; ++i) {
        bounds[i] = m_extent.min[i];
        bounds[3 + i] = m_extent.max[i];
    }
}

// Picks the scan by the view's main direction on the ground: when x dominates, the spans run along
// y, across the view. For (-0.8, 0.3) the result is NEGATIVE_0 with SPANS_ALONG_1. A tie leaves
// the spans along x, and (0, 0) gives 0.
uint32_t LandscapeSystem::ChooseScanOrder(float x, float y) {
    uint32_t order = 0;
    if (y < 0.0f) order |= KIV_RASTER_NEGATIVE_1;
    if (x < 0.0f) order |= KIV_RASTER_NEGATIVE_0;
    if (std::fabs(x) > std::fabs(y)) order |= KIV_RASTER_SPANS_ALONG_1;
    return order;
}

void LandscapeSystem::BuildViewPolygon(const float* planes, int32_t planeCount,
                                       LandscapeViewPolygon* out) const {
    // Without a camera the view counts as looking along positive y, which gives scan order 0.
    float direction[3] = {0.0f, 1.0f, 0.0f};
    const Game* game = g_game;
    if (game != nullptr && game->m_camera != nullptr) GetCameraDirection(direction);
    BuildLandscapeViewPolygon(m_extent, planes, planeCount, direction, out);
}

bool LandscapeSystem::CellPrimitives(uint32_t mesh, int32_t x, int32_t y, int32_t z, const uint32_t** list,
                                     uint32_t* count) const {
    // Cells are stored with x running fastest, then y, then z. With nx 10 and ny 8, cell (3, 2, 1)
    // is entry 3 + 10 * (2 + 8 * 1) = 103. The coordinates are not tested here, so callers must
    // keep them inside the extent.
    const size_t cell = size_t(x) + size_t(m_extent.nx) * (size_t(y) + size_t(m_extent.ny) * size_t(z));
    const LandscapeCellEntry& entry = m_gridArrays[mesh][cell];
    *list = m_indexArrays[mesh] + entry.first;
    *count = entry.count;
    return true;
}

// Visits the primitives listed at any height of column (x, y), mesh by mesh and from the lowest
// cell up. Repeats are not filtered: a primitive listed in two cells of the column reaches the
// visitor twice.
template <class F>
void LandscapeSystem::ForEachColumnPrimitive(int32_t x, int32_t y, F&& visit) const {
    for (uint32_t m = 0; m < m_meshCount; ++m) {
        const ANM_MeshBinding* binding = m_binding->meshes[m].Get();
        const ANM_SkinMesh* mesh = binding != nullptr ? binding->mesh.Get() : nullptr;
        if (mesh == nullptr) continue;
        const ANM_Primitive* primitives = mesh->primitives.Get();
        for (int32_t z = 0; z < m_extent.nz; ++z) {
            const uint32_t* list;
            uint32_t count;
            CellPrimitives(m, x, y, z, &list, &count);
            for (uint32_t i = 0; i < count; ++i) visit(&primitives[list[i]]);
        }
    }
}

void LandscapeSystem::DrawCell(const int32_t* cell) {
    const int32_t x = cell[0], y = cell[1];
    // The range test has to be made here because the lookup below would otherwise read beyond the
    // cell tables.
    if (m_skin == nullptr || x < 0 || y < 0 || x >= m_extent.nx || y >= m_extent.ny) return;
    RenderSystem* renderer = g_game != nullptr ? g_game->m_render : nullptr;
    if (renderer == nullptr) return;
    const float* planes = nullptr;
    const int32_t planeCount = renderer->GetFrustumPlanes(&planes);
    ForEachColumnPrimitive(x, y, [&](const ANM_Primitive* primitive) {
        if (ANM_CountTriangles(primitive) == 0) return;
        float lo[3], hi[3];
        // A primitive for which no bounds are found is drawn without the plane test rather than
        // left out.
        if (RenderSystem::GetPartBounds(primitive, lo, hi) && !BoxInsidePlanes(lo, hi, planes, planeCount))
            return;
        RenderItem item{&m_transform, m_binding, primitive, nullptr, LANDSCAPE_SORT_DEPTH, nullptr};
        renderer->AddToRenderList(&item, nullptr, false);
    });
}

// Hands over the column's primitives with no view test and no triangle count, unlike DrawCell. The
// callback gets the collector itself, so it can keep its results there; the callback pointer must
// be set.
void LandscapeSystem::CollectCell(const int32_t* cell, LandscapeCollector* collector) {
    const int32_t x = cell[0], y = cell[1];
    if (m_skin == nullptr || collector == nullptr || x < 0 || y < 0 || x >= m_extent.nx || y >= m_extent.ny)
        return;
    ForEachColumnPrimitive(
        x, y, [&](const ANM_Primitive* primitive) { collector->callback(primitive, collector); });
}

// Has the form of a LandscapeCellCallback, with the landscape to draw as the user pointer.
void LandscapeSystem::DrawCellCallback(const int32_t* cell, void* landscape) {
    if (landscape != nullptr) static_cast<LandscapeSystem*>(landscape)->DrawCell(cell);
}

// Here the user pointer is taken up by the collector, so the landscape comes from the running
// game; without one the cell is skipped.
void LandscapeSystem::CollectCellCallback(const int32_t* cell, void* collector) {
    if (g_game != nullptr && g_game->m_landscape != nullptr)
        g_game->m_landscape->CollectCell(cell, static_cast<LandscapeCollector*>(collector));
}
