// The pathing grid's cells: the build from the landscape's meshes, the cell
// queries, and the path nodes' records.
#include "game/ai/pathing_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/anim/anm_skin.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/motion_clip.h"
#include "game/landscape/landscape_system.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

namespace {

constexpr const char* kCellTag = "pathing grid";
constexpr const char* kNodeTag = "path node";

// What a mesh part's material makes of the cells its triangles cover.
enum MeshClass : int {
    // The order of strength is no-path, walkable, steep: MarkCell lets the stronger class win
    // whichever triangle comes first.
    MESH_ORDINARY = 0,  // blocks only where it is steeper than 50 degrees
    MESH_WALKABLE = 1,  // frees the cells it covers (mark value 1)
    MESH_NO_PATH = 2,   // always blocks (mark value 2)
    MESH_STEEP = 3,     // a steep face of ordinary geometry
};

// The z of a unit normal below which a face is too steep to walk (50 degrees).
constexpr float kSteepNormalZ = 0.64278f;
// The skin material record keeps the id of its name (in the skin's string
// dictionary) in the u16 at this offset.
constexpr size_t kMaterialNameOffset = 48;

// The no-path names must be tested first, because "nonpath_" contains "path_" and would otherwise
// count as walkable. The match is case-sensitive and may lie anywhere in the name.
MeshClass ClassOf(const char* materialName) {
    if (materialName == nullptr) return MESH_ORDINARY;
    if (std::strstr(materialName, "nonpath_") != nullptr || std::strstr(materialName, "_nonpath") != nullptr)
        return MESH_NO_PATH;
    if (std::strstr(materialName, "path_") != nullptr || std::strstr(materialName, "_path") != nullptr)
        return MESH_WALKABLE;
    return MESH_ORDINARY;
}

// The corner of the grid for a landscape minimum: the minimum moved down to
// the tens below its whole part (a negative one always by 1 to 10 units);
// the fractional part stays.
double GridOrigin(double minimum) {
    // 37.25 gives 37.25 - 7 = 30.25. Below zero, -37.25 gives -37.25 - 3 = -40.25, and -40.5 moves
    // a full 10 to -50.5.
    if (minimum >= 0.0) return minimum - std::fmod(std::trunc(minimum), 10.0);
    return minimum - (10.0 - std::fmod(std::trunc(-minimum), 10.0));
}

// The material name of a primitive of a landscape mesh, or null.
const char* MaterialName(const ANM_Skin* skin, const ANM_SkinMesh* mesh, const ANM_Primitive& primitive) {
    // An index past the mesh's materials gives null, which ClassOf treats as ordinary geometry.
    if (mesh == nullptr || !mesh->materials || primitive.material >= mesh->materialCount) return nullptr;
    const auto* record = reinterpret_cast<const uint8_t*>(mesh->materials.Get() + primitive.material);
    uint16_t id = 0;
    // Copied byte by byte, since the record is read as raw bytes and the offset promises no
    // alignment.
    std::memcpy(&id, record + kMaterialNameOffset, sizeof(id));
    return LookupSkinString(id, skin);
}

// The triangle numbers of a primitive: the windows of a strip, or the
// triples of a list.
uint32_t TriangleCount(const ANM_Primitive& primitive) {
    const GFX_HWTriangles* strip = primitive.hwTriangles.Get();
    const ANM_SkinMesh* mesh = primitive.mesh.Get();
    // A strip of 6 indices has 4 windows. With fewer than 2 the unsigned subtraction would wrap to
    // a huge count, hence the test.
    if (strip != nullptr && mesh != nullptr && mesh->hwVertices)
        return strip->indexCount >= 2 ? strip->indexCount - 2 : 0;
    return primitive.indexCount / 3;
}

// A world coordinate's column (or row) as the build truncates it, kept
// within [-1, side] so that far-off points stay comparable.
int32_t CellOf(float value, float origin, int32_t side) {
    // Truncation goes toward zero, so a point up to 10 units below the origin lands in cell 0, not
    // -1. The negated test sends NaN to -1; -1 and side both lie outside the grid.
    const double c = std::trunc((double(value) - double(origin)) * 0.1);
    if (!(c >= -1.0)) return -1;
    if (c > double(side)) return side;
    return int32_t(c);
}

}  // namespace

PathingGrid::PathingGrid() = default;

PathingGrid::~PathingGrid() {
    Free();
}

// --- Build ------------------------------------------------------------------------------------

void PathingGrid::Build() {
    // Freeing first means that a missing landscape or unusable bounds leave no grid at all, not
    // the previous one.
    Free();
    Game* game = g_game;
    const LandscapeSystem* landscape = game != nullptr ? game->m_landscape : nullptr;
    if (landscape == nullptr || !landscape->IsLoaded()) return;
    float bounds[6];
    landscape->GetWorldBounds(bounds);
    // The order is fixed: BeginBuild sets the size and the blocks that AddTriangle writes to, and
    // EndBuild drops the marks and allocates the search tables.
    if (!BeginBuild(bounds)) return;
    const ANM_Skin* skin = landscape->GetSkin();
    ANM_ForEachSkinMesh(skin, [&](ANM_SkinMesh* mesh, const char*) {
        const ANM_Primitive* primitives = mesh != nullptr ? mesh->primitives.Get() : nullptr;
        for (uint32_t p = 0; primitives != nullptr && p < mesh->primitiveCount; ++p) {
            const char* name = MaterialName(skin, mesh, primitives[p]);
            const uint32_t triangles = TriangleCount(primitives[p]);
            for (uint32_t t = 0; t < triangles; ++t) {
                float corners[3][3];
                if (ANM_GetTrianglePositions(&primitives[p], t, corners)) AddTriangle(corners, name);
            }
        }
    });
    EndBuild();
}

bool PathingGrid::BeginBuild(const float* bounds) {
    Free();
    // The bounds hold the three minima followed by the three maxima; entries 2 and 5, the heights,
    // are not used.
    const double minX = bounds[0], minY = bounds[1], maxX = bounds[3], maxY = bounds[4];
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY) ||
        maxX < minX || maxY < minY) {
        KIV_DebugPrint("PathingGrid: the landscape's bounds are not usable; no pathing grid\n");
        return false;
    }
    const double originX = GridOrigin(minX), originY = GridOrigin(minY);
    // With origin 30.25 and a maximum of 1000 this is 1 + floor(96.975) = 97 columns. The size
    // stays a double until it has passed the limit, so a huge landscape cannot overflow the
    // integer.
    const double width = 1.0 + std::floor((maxX - originX) / 10.0);
    const double height = 1.0 + std::floor((maxY - originY) / 10.0);
    if (width > double(kMaxSide) || height > double(kMaxSide)) {
        KIV_DebugPrint(
            "PathingGrid: the landscape is %.0f x %.0f cells, more than %d a side; no pathing grid\n", width,
            height, kMaxSide);
        return false;
    }
    m_width = int32_t(width);
    m_height = int32_t(height);
    m_originX = float(originX);
    m_originY = float(originY);
    m_minX = float(minX);
    m_minY = float(minY);
    m_maxX = float(maxX);
    m_maxY = float(maxY);
    // Two bits per cell make four cells a byte, and the extra byte covers a remainder: 97 x 50 =
    // 4850 cells take 1213 bytes.
    m_blockBytes = uint32_t(uint64_t(m_width) * uint64_t(m_height) / 4 + 1);
    KIV_Memory& memory = KIV_Memory::Global();
    m_cells = static_cast<uint8_t*>(memory.Alloc(KIV_MEM_PATH, m_blockBytes, 2, kCellTag));
    m_marks = static_cast<uint8_t*>(memory.Alloc(KIV_MEM_PATH, m_blockBytes, 2, kCellTag));
    // All zero means that each cell starts free and without a mark, so ground that no triangle
    // covers counts as walkable.
    std::memset(m_cells, 0, m_blockBytes);
    std::memset(m_marks, 0, m_blockBytes);
    return true;
}

void PathingGrid::AddTriangle(const float (*corners)[3], const char* materialName) {
    // The marks exist between BeginBuild and EndBuild; at other times a triangle is ignored.
    if (m_marks == nullptr) return;
    int meshClass = ClassOf(materialName);
    if (meshClass == MESH_ORDINARY) {
        // Ordinary geometry blocks only where it is steeper than 50 degrees.
        float u[3], v[3], n[3];
        for (int i = 0; i < 3; ++i) {
            u[i] = corners[1][i] - corners[0][i];
            v[i] = corners[2][i] - corners[0][i];
        }
        // The cross product of two edges gives the face's normal, and its sign follows the order
        // of the corners.
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle without area has no normal; the negated test also drops one whose length is
        // NaN.
        if (!(length > 0.0f)) return;
        for (float& c : n) c /= length;
        // A face too small to give a unit normal is no face.
        const float unit = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A 45 degree slope has z 0.707 and is left alone, a 60 degree one has 0.5 and blocks. A
        // normal that points down has a negative z and so counts as steep too.
        if (!(unit >= 0.99f && unit <= 1.001f) || !(n[2] < kSteepNormalZ)) return;
        meshClass = MESH_STEEP;
    }
    RasteriseTriangle(corners, meshClass);
}

void PathingGrid::EndBuild() {
    // From here on AddTriangle does nothing, and the cells change through SetCellBits and SetBits.
    if (m_marks != nullptr) KIV_Memory::Global().Free(m_marks);
    m_marks = nullptr;
    if (m_cells == nullptr) return;
    KIV_Memory& memory = KIV_Memory::Global();
    m_nodes = static_cast<SearchNode*>(
        memory.Alloc(KIV_MEM_PATHRT, sizeof(SearchNode) * kSearchNodes, 3, "nodelist"));
    m_hash = static_cast<SearchNode**>(
        memory.Alloc(KIV_MEM_PATHRT, sizeof(SearchNode*) * kHashBuckets, 3, "hashtable"));
    // One slot more than the capacity, because the heap counts from 1 and leaves slot 0 unused.
    m_heap = static_cast<SearchNode**>(
        memory.Alloc(KIV_MEM_PATHRT, sizeof(SearchNode*) * (kHeapCapacity + 1), 3, "pqheap"));
    // One bit per cell, rounded up to whole 64-bit words: 4850 cells need 76 words. They start
    // cleared, since FindPath resets just the cells its previous search recorded.
    const size_t markWords = (size_t(m_width) * size_t(m_height) + 63) / 64;
    m_marks64 = static_cast<uint64_t*>(memory.Alloc(KIV_MEM_PATHRT, markWords * 8, 3, "nodemarks"));
    std::memset(m_marks64, 0, markWords * 8);
    std::memset(m_hash, 0, sizeof(SearchNode*) * kHashBuckets);
    m_nodeCount = m_heapSize = 0;
}

void PathingGrid::RasteriseTriangle(const float (*corners)[3], int meshClass) {
    float lo[2] = {corners[0][0], corners[0][1]}, hi[2] = {lo[0], lo[1]};
    for (int k = 1; k < 3; ++k) {
        for (int a = 0; a < 2; ++a) {
            lo[a] = std::min(lo[a], corners[k][a]);
            hi[a] = std::max(hi[a], corners[k][a]);
        }
    }
    const int32_t c0 = CellOf(lo[0], m_originX, m_width), c1 = CellOf(hi[0], m_originX, m_width);
    const int32_t r0 = CellOf(lo[1], m_originY, m_height), r1 = CellOf(hi[1], m_originY, m_height);
    // A triangle within one cell needs no clipping. The indices may be -1 or the side length here,
    // which MarkCell rejects.
    if (c0 == c1 && r0 == r1) {
        MarkCell(c0, r0, meshClass);
        return;
    }
    for (int32_t column = std::max(c0, 0); column <= std::min(c1, m_width - 1); ++column) {
        for (int32_t row = std::max(r0, 0); row <= std::min(r1, m_height - 1); ++row) {
            // A steep face could change nothing on a cell that is already blocked, so the clipping
            // is saved.
            if (meshClass == MESH_STEEP && !IsCellFree(row, column)) continue;
            const float x = m_originX + kCellSize * float(column), y = m_originY + kCellSize * float(row);
            // Each plane's value is positive inside the cell: for a cell from x = 30 to 40, a
            // corner at 34 gives 4 on the first plane and 6 on the second.
            const float sides[4][4] = {{1.0f, 0.0f, 0.0f, -x},
                                       {-1.0f, 0.0f, 0.0f, x + kCellSize},
                                       {0.0f, 1.0f, 0.0f, -y},
                                       {0.0f, -1.0f, 0.0f, y + kCellSize}};
            // Each clip adds at most one corner.
            float a[24], b[24];
            std::memcpy(a, corners, sizeof(float) * 9);
            int n = 3;
            for (const float* plane : sides) {
                n = KIV_ClipPolygonToPlane(n, a, b, plane);
                std::memcpy(a, b, sizeof(float) * 3 * size_t(n));
                // With two corners or fewer no area is left in this cell; the triangle's bounding
                // box covers the cell but the triangle does not.
                if (n <= 2) break;
            }
            if (n > 2) MarkCell(column, row, meshClass);
        }
    }
}

// Works on two blocks: m_marks remembers which class claimed the cell, m_cells holds the blocked
// bit that outlasts the build. Because the marks decide, the result does not depend on the order
// of the triangles.
void PathingGrid::MarkCell(int32_t column, int32_t row, int meshClass) {
    if (column < 0 || row < 0 || column >= m_width || row >= m_height) return;
    const uint32_t mark = CellIndexBits(row, column, m_marks);
    switch (meshClass) {
        case MESH_NO_PATH:
            // Setting bits just adds them, so an earlier walkable mark of 1 has to be cleared
            // first or the cell would end up with 3.
            SetBlockBits(m_marks, row, column, 3, false);
            SetBlockBits(m_marks, row, column, 2, true);
            SetBlockBits(m_cells, row, column, 1, true);
            break;
        case MESH_WALKABLE:
            // Walkable geometry yields to a no-path mark but frees a cell that a steep face
            // blocked before it.
            if (mark == 2) return;
            SetBlockBits(m_marks, row, column, 1, true);
            SetBlockBits(m_cells, row, column, 1, false);
            break;
        default:  // a steep face
            // A bridge marked walkable stays open even when a steep face crosses the same cell.
            if (mark == 1) return;
            SetBlockBits(m_cells, row, column, 1, true);
            break;
    }
}

// Leaves the object as it was before a build. The pointers are set to null, so it can be called
// again, as Build, BeginBuild and the destructor do in turn.
void PathingGrid::Free() {
    KIV_Memory& memory = KIV_Memory::Global();
    if (m_cells != nullptr) memory.Free(m_cells);
    if (m_marks != nullptr) memory.Free(m_marks);
    m_cells = m_marks = nullptr;
    m_blockBytes = 0;
    m_width = m_height = 0;
    m_originX = m_originY = m_minX = m_minY = m_maxX = m_maxY = 0.0f;
    FreeSearchTables();
}

// The tables go together because the hash and the heap hold pointers into the node pool.
void PathingGrid::FreeSearchTables() {
    KIV_Memory& memory = KIV_Memory::Global();
    if (m_nodes != nullptr) memory.Free(m_nodes);
    if (m_hash != nullptr) memory.Free(m_hash);
    if (m_heap != nullptr) memory.Free(m_heap);
    if (m_marks64 != nullptr) memory.Free(m_marks64);
    m_nodes = nullptr;
    m_hash = m_heap = nullptr;
    m_marks64 = nullptr;
    m_nodeCount = m_heapSize = 0;
}

// --- Cells ------------------------------------------------------------------------------------

void PathingGrid::SetBlockBits(uint8_t* block, int32_t row, int32_t column, uint32_t value, bool set) {
    // Cells are numbered row by row. With width 97, row 2 and column 5 give 199: byte 49, shift 6,
    // so value 1 becomes bit 64. There is no range check here; the callers make it.
    const uint64_t i = uint64_t(row) * uint64_t(m_width) + uint64_t(column);
    const uint8_t bits = uint8_t((value & 3u) << ((i & 3) * 2));
    block[i >> 2] = set ? uint8_t(block[i >> 2] | bits) : uint8_t(block[i >> 2] & ~bits);
}

uint32_t PathingGrid::CountBlockedCells() const {
    if (m_cells == nullptr) return 0;
    uint32_t count = 0;
    for (int32_t row = 0; row < m_height; ++row)
        for (int32_t column = 0; column < m_width; ++column)
            if ((CellIndexBits(row, column, m_cells) & 1u) != 0) ++count;
    return count;
}

// Unlike MakeWaypoint, which clamps, this refuses a point off the landscape and leaves column and
// row untouched. The lower limit is the grid's corner and is excluded, the upper one is the
// landscape's maximum and is included.
bool PathingGrid::WorldToCell(float x, float y, int32_t* column, int32_t* row) const {
    if (m_cells == nullptr) return false;
    if (!(x > m_originX && x <= m_maxX && y > m_originY && y <= m_maxY)) return false;
    int32_t c = int32_t((x - m_originX) * 0.1f);
    int32_t r = int32_t((y - m_originY) * 0.1f);
    // Rounding may carry a point on the maximum one cell too far.
    if (c >= m_width) c = m_width - 1;
    if (r >= m_height) r = m_height - 1;
    *column = c;
    *row = r;
    return true;
}

// Gives the cell's lower corner, not its middle; path waypoints add 5 units to reach that.
bool PathingGrid::CellToWorld(int32_t column, int32_t row, float* x, float* y) const {
    if (m_cells == nullptr || column < 0 || row < 0 || column >= m_width || row >= m_height) return false;
    *x = m_originX + kCellSize * float(column);
    *y = m_originY + kCellSize * float(row);
    return true;
}

// A point off the landscape, or a missing grid, counts as not walkable.
bool PathingGrid::IsWalkableAt(float x, float y) const {
    int32_t column = 0, row = 0;
    return WorldToCell(x, y, &column, &row) && IsCellFree(row, column);
}

// Adds or clears the given bits and leaves the cell's other bit alone; bits above the low two are
// dropped. The row comes before the column here, the reverse of CellToWorld.
void PathingGrid::SetCellBits(int32_t row, int32_t column, uint32_t bits, bool set) {
    if (m_cells == nullptr || column < 0 || row < 0 || column >= m_width || row >= m_height) return;
    SetBlockBits(m_cells, row, column, bits, set);
}

// A cell outside the grid reads as 0, the same as a free one, so callers that care must check the
// range themselves.
uint32_t PathingGrid::GetCellBits(int32_t row, int32_t column) const {
    if (m_cells == nullptr || column < 0 || row < 0 || column >= m_width || row >= m_height) return 0;
    return CellIndexBits(row, column, m_cells);
}

bool PathingGrid::GetBits(const uint8_t** bits, uint32_t* size) const {
    if (m_cells == nullptr) return false;
    // The pointer leads into the grid's own block and ends with the next Free or build.
    if (bits != nullptr) *bits = m_cells;
    if (size != nullptr) *size = m_blockBytes;
    return true;
}

bool PathingGrid::SetBits(const uint8_t* bits, uint32_t size) {
    // The size must match exactly, so the grid has to be built before bits can be loaded into it.
    // A refusal changes nothing.
    if (m_cells == nullptr || bits == nullptr || size != m_blockBytes) return false;
    std::memcpy(m_cells, bits, size);
    return true;
}

// --- Path nodes -------------------------------------------------------------------------------

PathNode* PathingGrid::NewNode() {
    auto* node =
        static_cast<PathNode*>(KIV_Memory::Global().Alloc(KIV_MEM_PATHRT, sizeof(PathNode), 3, kNodeTag));
    // Zeroing gives a null link and no flags, which SetGoal counts on when it adds flags one by
    // one.
    std::memset(node, 0, sizeof(PathNode));
    return node;
}

void PathingGrid::FreeNode(PathNode* node) {
    if (node != nullptr) KIV_Memory::Global().Free(node);
}

namespace {

// The lowest byte comes first whatever the machine's own order: 0x11223344 is written as 44 33 22
// 11.
void PutWord(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

void PutFloat(uint8_t* out, float value) {
    uint32_t word;
    // The float's bits are copied as they are, so a value comes back exactly.
    std::memcpy(&word, &value, sizeof(word));
    PutWord(out, word);
}

float GetFloat(const uint8_t* in) {
    const uint32_t word = GetWord(in);
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

}  // namespace

void PathingGrid::ClearPath(Object* object) {
    if (object == nullptr) return;
    AIPath* path = object->GetPath();
    auto* node = static_cast<PathNode*>(path->path);
    // The list is unhooked before its nodes are freed, so the object does not point at freed
    // memory. The motion clip is left alone; ReleaseObjectPath frees that.
    path->path = nullptr;
    while (node != nullptr) {
        PathNode* next = node->next;
        FreeNode(node);
        node = next;
    }
}

// Returns the position of the last node, the goal behind any waypoints; without a path it returns
// false and leaves out untouched.
bool PathingGrid::GetPathEnd(Object* object, float* out) {
    if (object == nullptr) return false;
    auto* node = static_cast<PathNode*>(object->GetPath()->path);
    if (node == nullptr) return false;
    while (node->next != nullptr) node = node->next;
    for (int i = 0; i < 3; ++i) out[i] = node->position[i];
    return true;
}

// Has two uses: with a record it appends one node, and with null it ends the restore by bringing
// back the motion clip. ReadPathRecords makes the null call after all its records.
void PathingGrid::RestorePathNode(Object* object, const uint8_t* record) {
    if (object == nullptr) return;
    AIPath* path = object->GetPath();
    if (record == nullptr) {
        // The clip it was following goes on where it was; without one, a
        // new clip from where it stands.
        if (RestoreClip(&path->clip) || path->path == nullptr) return;
        float forward[3];
        object->GetForward(forward);
        // The new clip starts along the object's heading, with the height taken out.
        forward[2] = 0.0f;
        BuildMotion(object, forward);
        return;
    }
    PathNode* node = NewNode();
    // A record holds the link in bytes 0 to 3, the position in 4 to 15, the facing in 16 to 27 and
    // the flags in 28 to 31. WritePathRecords uses the same offsets, so both must change together.
    for (int i = 0; i < 3; ++i) {
        node->position[i] = GetFloat(record + 4 + 4 * i);
        node->facing[i] = GetFloat(record + 16 + 4 * i);
    }
    node->flags = GetWord(record + 28);
    // Walking the links instead of the nodes lets an empty path and a long one share the same
    // code, and appending keeps the saved order.
    auto** link = reinterpret_cast<PathNode**>(&path->path);
    while (*link != nullptr) link = &(*link)->next;
    *link = node;
}

bool PathingGrid::HasUsableClip(Object* object) {
    // A null object counts as having a usable clip.
    return object == nullptr || IsUsableClip(&object->GetPath()->clip);
}

uint32_t PathingGrid::WritePathRecords(Object* object, uint8_t* out, uint32_t capacity) {
    if (object == nullptr || out == nullptr) return 0;
    uint32_t count = 0;
    for (auto* node = static_cast<PathNode*>(object->GetPath()->path); node != nullptr; node = node->next)
        ++count;
    // The size is worked out in 64 bits so that it cannot wrap. If the buffer is too small nothing
    // is written; 0 tells this apart from an empty path, which writes its count of 0 and returns
    // 4.
    if (uint64_t(capacity) < 4 + uint64_t(count) * PATH_NODE_RECORD_SIZE) return 0;
    PutWord(out, count);
    uint8_t* record = out + 4;
    for (auto* node = static_cast<PathNode*>(object->GetPath()->path); node != nullptr; node = node->next) {
        // The link means nothing in a file: four zero bytes.
        PutWord(record, 0);
        for (int i = 0; i < 3; ++i) {
            PutFloat(record + 4 + 4 * i, node->position[i]);
            PutFloat(record + 16 + 4 * i, node->facing[i]);
        }
        PutWord(record + 28, node->flags);
        record += PATH_NODE_RECORD_SIZE;
    }
    return 4 + count * PATH_NODE_RECORD_SIZE;
}

uint32_t PathingGrid::ReadPathRecords(Object* object, const uint8_t* data, uint32_t size) {
    if (object == nullptr || data == nullptr || size < 4) return 0;
    uint32_t count = GetWord(data);
    // The check for at least 4 bytes above keeps this subtraction from wrapping.
    const uint32_t room = (size - 4) / PATH_NODE_RECORD_SIZE;
    if (count > room) {
        KIV_DebugPrint("PathingGrid: a saved path claims %u nodes, %u fit the data\n", count, room);
        count = room;
    }
    // The old path goes after the input has been accepted, so a rejected call leaves it in place.
    ClearPath(object);
    for (uint32_t i = 0; i < count; ++i) RestorePathNode(object, data + 4 + i * PATH_NODE_RECORD_SIZE);
    RestorePathNode(object, nullptr);
    // The number of bytes used, counted with the reduced count when the data was too short for the
    // one claimed.
    return 4 + count * PATH_NODE_RECORD_SIZE;
}

void PathingGrid::ReleaseObjectPath(Object* object) {
    if (object == nullptr) return;
    ClearPath(object);
    // ClearPath frees the nodes alone, so the clip has to be released separately.
    FreeClip(&object->GetPath()->clip);
}
