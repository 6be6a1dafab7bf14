#include "game/landscape/landscape_grid.h"

#include <cmath>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/math/kiv_raster.h"
#include "game/landscape/landscape_system.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"

namespace {

constexpr const char* kPoolTag = "Template allocate";
// Lock chains are short; the bound only keeps a chain that loops from hanging the walk.
constexpr int kMaxLockDepth = 32;

// --- The shared link pool ---------------------------------------------------------------------
//
// The first link of every block heads the list of blocks (through cellNext);
// the others sit on the free list (through cellNext) while unused.

struct LinkPool {
    LandscapeGridLink* blocks = nullptr;
    LandscapeGridLink* free = nullptr;
    int32_t users = 0;
    uint32_t links = 0;  // usable links in all blocks
    uint32_t freeCount = 0;
};

LinkPool g_pool;

void AcquirePool() {
    ++g_pool.users;
}

void ReleasePool() {
    if (g_pool.users <= 0 || --g_pool.users > 0) return;
    for (LandscapeGridLink* block = g_pool.blocks; block != nullptr;) {
        LandscapeGridLink* next = block->cellNext;
        KIV_Memory::Global().Free(block);
        block = next;
    }
    g_pool = LinkPool{};
}

LandscapeGridLink* NewLink() {
    if (g_pool.free == nullptr) {
        const size_t bytes = sizeof(LandscapeGridLink) * LANDSCAPE_LINKS_PER_BLOCK;
        auto* block =
            static_cast<LandscapeGridLink*>(KIV_Memory::Global().Alloc(KIV_MEM_LAND, bytes, 3, kPoolTag));
        std::memset(block, 0, bytes);
        block->cellNext = g_pool.blocks;
        g_pool.blocks = block;
        for (uint32_t i = LANDSCAPE_LINKS_PER_BLOCK - 1; i >= 1; --i) {
            block[i].cellNext = g_pool.free;
            g_pool.free = &block[i];
        }
        g_pool.links += LANDSCAPE_LINKS_PER_BLOCK - 1;
        g_pool.freeCount += LANDSCAPE_LINKS_PER_BLOCK - 1;
    }
    LandscapeGridLink* link = g_pool.free;
    g_pool.free = link->cellNext;
    --g_pool.freeCount;
    std::memset(link, 0, sizeof(*link));
    return link;
}

// Unlinks the link from its cell and its object and puts it on the free list.
void FreeLink(LandscapeGridLink* link) {
    *link->cellPrev = link->cellNext;
    if (link->cellNext != nullptr) link->cellNext->cellPrev = link->cellPrev;
    *link->objectPrev = link->objectNext;
    if (link->objectNext != nullptr) link->objectNext->objectPrev = link->objectPrev;
    link->object = nullptr;
    link->cellNext = g_pool.free;
    g_pool.free = link;
    ++g_pool.freeCount;
}

// A new link of the object into the cell, placed in the object's list at *at
// (before the link *at points to).
void InsertLink(Object* object, LandscapeGridCell* cells, int32_t cell, uint32_t sceneFlag,
                LandscapeGridLink** at) {
    LandscapeGridLink* link = NewLink();
    link->object = object;
    link->cell = cell;
    link->sceneFlag = sceneFlag;
    LandscapeGridLink** head = &cells[cell].links;
    link->cellNext = *head;
    link->cellPrev = head;
    if (*head != nullptr) (*head)->cellPrev = &link->cellNext;
    *head = link;
    link->objectNext = *at;
    link->objectPrev = at;
    if (*at != nullptr) (*at)->objectPrev = &link->objectNext;
    *at = link;
}

// Every link of the object goes back to the pool; its binning is forgotten.
void FreeObjectLinks(SceneManagement* scene) {
    while (scene->links != nullptr) FreeLink(scene->links);
    scene->binned = 0;
}

// One axis of the bounding sphere's square in cells: [lo, hi] truncated
// toward zero and clamped into [0, n). Answers whether it reached outside
// (a position that is not a number counts as before the grid).
bool ClampAxis(double lo, double hi, int32_t n, int32_t* first, int32_t* last) {
    double a = std::trunc(lo);
    double b = std::trunc(hi);
    bool overflow = false;
    if (!(a >= 0.0)) {
        a = 0.0;
        if (!(b >= 0.0)) b = 0.0;
        overflow = true;
    }
    if (!(b < double(n))) {
        b = double(n - 1);
        if (!(a < double(n))) a = double(n - 1);
        overflow = true;
    }
    // Only a negative radius leaves a beyond b; both still name cells of the grid.
    *first = int32_t(std::fmin(a, double(n - 1)));
    *last = int32_t(std::fmax(b, 0.0));
    return overflow;
}

// The re-bin list holds the moving objects in the order they were queued,
// far apart in memory, and binning one is brief: the records the walk comes
// to next (an object's own members and the first of a character's) are asked
// for ahead.
constexpr size_t kBinPrefetchBytes = sizeof(Object) + 256;

// The nodes in each chunk of the re-bin list's own pool.
constexpr uint32_t kRebinNodesPerChunk = 256;

bool IsMovingOrCarried(Object* object) {
    int depth = 0;
    for (Object* o = object; o != nullptr && depth < kMaxLockDepth; o = o->GetLockParent(), ++depth)
        if (o->IsMoving()) return true;
    return false;
}

// The span callback of ScanRegion: each run becomes a span; those beyond the list's room are dropped.
void RecordSpan(KIV_SpanRecord* record) {
    auto* list = static_cast<LandscapeSpanList*>(record->user);
    if (list->count >= LANDSCAPE_MAX_SPANS) return;
    const int32_t along = record->along & 1;
    const int32_t step = record->step[along];
    const int32_t first = record->cell[along];
    const int32_t last = first + record->length - step;
    LandscapeSpan& span = list->spans[list->count++];
    span.first = first < last ? first : last;
    span.last = first < last ? last : first;
    span.row = record->cell[1 - along];
}

const KIV_SpanCallback kRecordSpans[8] = {RecordSpan, RecordSpan, RecordSpan, RecordSpan,
                                          RecordSpan, RecordSpan, RecordSpan, RecordSpan};

}  // namespace

LandscapeGrid::LandscapeGrid() = default;

LandscapeGrid::~LandscapeGrid() {
    Release();
}

bool LandscapeGrid::Init(float minX, float minY, float minZ, float maxX, float maxY, float maxZ,
                         float cellSize) {
    Release();
    const float values[7] = {minX, minY, minZ, maxX, maxY, maxZ, cellSize};
    for (float v : values) {
        if (!std::isfinite(v)) {
            KIV_DebugPrint("LandscapeGrid::Init: the extent is not finite\n");
            return false;
        }
    }
    if (!(cellSize > 0.0f) || maxX < minX || maxY < minY) {
        KIV_DebugPrint("LandscapeGrid::Init: cell size %f or extent refused\n", double(cellSize));
        return false;
    }
    const double inverse = 1.0 / double(cellSize);
    const double nx = std::trunc((double(maxX) - double(minX)) * inverse) + 1.0;
    const double ny = std::trunc((double(maxY) - double(minY)) * inverse) + 1.0;
    if (nx * ny > double(LANDSCAPE_GRID_MAX_CELLS)) {
        KIV_DebugPrint("LandscapeGrid::Init: %.0f x %.0f cells are too many\n", nx, ny);
        return false;
    }
    AcquirePool();
    // Walked every frame and searched on every queuing: nodes of its own lie
    // together in memory, where nodes of the shared pool lie among every
    // other small record.
    m_rebinList = new KIV_List(nullptr, kRebinNodesPerChunk);
    m_minX = minX;
    m_minY = minY;
    m_minZ = minZ;
    m_maxX = maxX;
    m_maxY = maxY;
    m_maxZ = maxZ;
    m_cellSize = cellSize;
    m_inverseCellSize = float(inverse);
    m_nx = int32_t(nx);
    m_ny = int32_t(ny);
    m_overflowIndex = m_nx * m_ny;
    m_cellCount = m_overflowIndex + 1;
    m_queryStamp = 0;
    const size_t bytes = sizeof(LandscapeGridCell) * size_t(m_cellCount);
    m_cells = static_cast<LandscapeGridCell*>(KIV_Memory::Global().Alloc(KIV_MEM_LAND, bytes, 3, kPoolTag));
    std::memset(m_cells, 0, bytes);
    return true;
}

void LandscapeGrid::Release() {
    if (m_cells == nullptr) return;
    for (int32_t i = 0; i < m_cellCount; ++i) {
        while (LandscapeGridLink* link = m_cells[i].links) {
            SceneManagement* scene = link->object->GetSceneManagement();
            FreeLink(link);
            if (scene->links == nullptr) scene->binned = 0;
        }
    }
    KIV_Memory::Global().Free(m_cells);
    m_cells = nullptr;
    delete m_rebinList;
    m_rebinList = nullptr;
    ReleasePool();
    m_nx = m_ny = m_cellCount = m_overflowIndex = 0;
    m_cellSize = m_inverseCellSize = 0.0f;
}

void LandscapeGrid::QueueRebin(Object* object) {
    if (m_rebinList == nullptr || object == nullptr) return;
    if (m_rebinList->Contains(object) == nullptr) m_rebinList->AddTail(object);
}

void LandscapeGrid::Bin(Object* object) {
    SceneManagement* scene = object->GetSceneManagement();
    const uint32_t flags = scene->flags;
    if (flags == 0) {
        FreeObjectLinks(scene);
        return;
    }
    // 1. The bounding sphere's square in cells, from the grid's minimum corner.
    float centre[3] = {};
    float radius = 0.0f;
    object->GetBoundingSphere(centre, &radius, true);
    const double cx = double(centre[0]) - m_minX;
    const double cy = double(centre[1]) - m_minY;
    const double inverse = m_inverseCellSize;
    // 2. Clamped to the grid; whatever reaches outside also goes to the overflow cell.
    int32_t x0, x1, y0, y1;
    bool overflow = ClampAxis((cx - radius) * inverse, (cx + radius) * inverse, m_nx, &x0, &x1);
    overflow = ClampAxis((cy - radius) * inverse, (cy + radius) * inverse, m_ny, &y0, &y1) || overflow;
    if ((object->GetFlags() & OBJ_GRID_OVERFLOW) != 0) overflow = true;
    // 3. The binning compared whole: a packed key of it would let distinct ones collide.
    if (scene->binned != 0 && scene->binRect[0] == x0 && scene->binRect[1] == y0 && scene->binRect[2] == x1 &&
        scene->binRect[3] == y1 && scene->binFlags == flags && scene->binOverflow == (overflow ? 1 : 0))
        return;
    // 4. Merge the object's links (ascending cells) with the cells of the rectangle, row by row.
    LandscapeGridLink** at = &scene->links;
    auto mergeCell = [&](int32_t cell) {
        while (*at != nullptr && (*at)->cell < cell) FreeLink(*at);
        bool kept = false;
        while (*at != nullptr && (*at)->cell == cell) {
            if ((flags & (*at)->sceneFlag) != 0) {
                kept = true;
                at = &(*at)->objectNext;
            } else {
                FreeLink(*at);
            }
        }
        if (!kept && (flags & SCENE_VISIBLE) != 0) {
            InsertLink(object, m_cells, cell, SCENE_VISIBLE, at);
            at = &(*at)->objectNext;
        }
    };
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) mergeCell(x + m_nx * y);
    if (overflow) mergeCell(m_overflowIndex);
    while (*at != nullptr) FreeLink(*at);
    scene->binRect[0] = x0;
    scene->binRect[1] = y0;
    scene->binRect[2] = x1;
    scene->binRect[3] = y1;
    scene->binFlags = flags;
    scene->binOverflow = overflow ? 1 : 0;
    scene->binned = 1;
}

void LandscapeGrid::Update() {
    if (m_cells == nullptr) return;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_rebinList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        ObjectSystem::PrefetchAhead(m_rebinList, it, kBinPrefetchBytes);
        Bin(object);
        // 5. Moving objects (or objects carried by a moving parent) stay queued.
        if (object->GetSceneFlags() == 0 || !IsMovingOrCarried(object)) m_rebinList->Remove(object);
    }
}

void LandscapeGrid::RemoveObject(Object* object) {
    if (object == nullptr) return;
    if (m_rebinList != nullptr) m_rebinList->Remove(object);
    SceneManagement* scene = object->GetSceneManagement();
    FreeObjectLinks(scene);
    scene->visitStamp = 0;
    std::memset(scene->binRect, 0, sizeof(scene->binRect));
    scene->binFlags = 0;
    scene->binOverflow = 0;
}

void LandscapeGrid::ScanRegion(int32_t planeCount, const float* planes, LandscapeSpanList* spans) {
    if (spans == nullptr) return;
    spans->count = 0;
    spans->axis = 0;
    const LandscapeSystem* landscape = g_game != nullptr ? g_game->m_landscape : nullptr;
    if (m_cells == nullptr || landscape == nullptr) return;
    LandscapeViewPolygon polygon;
    landscape->BuildViewPolygon(planes, planeCount, &polygon);
    ScanLandscapePolygon(polygon, spans);
}

void LandscapeGrid::VisitRegion(LandscapeGrid* grid, const LandscapeSpanList* spans,
                                LandscapeCellCallback cellCallback, LandscapeObjectCallback objectCallback,
                                void* user) {
    if (grid == nullptr || grid->m_cells == nullptr || spans == nullptr) return;
    if (cellCallback == nullptr && objectCallback == nullptr) return;
    const uint32_t stamp = ++grid->m_queryStamp;
    auto visitObjects = [&](LandscapeGridCell& cell) {
        for (LandscapeGridLink* link = cell.links; link != nullptr; link = link->cellNext) {
            // The objects of a cell lie far apart in memory: the stamp of the
            // next one is asked for while this one is visited (drawn, mostly).
            if (LandscapeGridLink* next = link->cellNext)
                __builtin_prefetch(&next->object->GetSceneManagement()->visitStamp);
            SceneManagement* scene = link->object->GetSceneManagement();
            if (scene->visitStamp == stamp) continue;
            scene->visitStamp = stamp;
            objectCallback(link->object, user);
        }
    };
    const uint32_t axis = spans->axis & 1;
    const int32_t size = axis == 0 ? grid->m_nx : grid->m_ny;
    const int32_t rows = axis == 0 ? grid->m_ny : grid->m_nx;
    const uint32_t count = spans->count < LANDSCAPE_MAX_SPANS ? spans->count : LANDSCAPE_MAX_SPANS;
    for (uint32_t i = 0; i < count; ++i) {
        const LandscapeSpan& span = spans->spans[i];
        if (span.row < 0 || span.row >= rows || span.first >= size || span.last < -1) continue;
        const int32_t first = span.first > 0 ? span.first : 0;
        const int32_t last = span.last < size - 1 ? span.last : size - 1;
        for (int32_t c = first; c <= last; ++c) {
            const int32_t xy[2] = {axis == 0 ? c : span.row, axis == 0 ? span.row : c};
            LandscapeGridCell& cell = grid->m_cells[xy[0] + grid->m_nx * xy[1]];
            if (cell.visitStamp == stamp) continue;
            cell.visitStamp = stamp;
            if (cellCallback != nullptr) cellCallback(xy, user);
            if (objectCallback != nullptr) visitObjects(cell);
        }
    }
    if (objectCallback != nullptr) visitObjects(grid->m_cells[grid->m_overflowIndex]);
}

const LandscapeGridLink* LandscapeGrid::GetCellLinks(int32_t index) const {
    if (m_cells == nullptr || index < 0 || index >= m_cellCount) return nullptr;
    return m_cells[index].links;
}

uint32_t LandscapeGrid::GetRebinCount() const {
    return m_rebinList != nullptr ? m_rebinList->GetCount() : 0u;
}

uint32_t LandscapeGrid::CountLinks() const {
    uint32_t n = 0;
    for (int32_t i = 0; m_cells != nullptr && i < m_cellCount; ++i)
        for (const LandscapeGridLink* link = m_cells[i].links; link != nullptr; link = link->cellNext) ++n;
    return n;
}

int32_t LandscapeGrid::GetPoolUsers() {
    return g_pool.users;
}

uint32_t LandscapeGrid::GetPoolLinks() {
    return g_pool.links;
}

uint32_t LandscapeGrid::GetPoolFreeLinks() {
    return g_pool.freeCount;
}

void ScanLandscapePolygon(const LandscapeViewPolygon& polygon, LandscapeSpanList* spans) {
    spans->count = 0;
    spans->axis = polygon.scanOrder & KIV_RASTER_SPANS_ALONG_1;
    if (polygon.count <= 2) return;
    int32_t fixed[2 * LANDSCAPE_VIEW_POLYGON_MAX];
    KIV_PointsToFixed(polygon.count, polygon.points, fixed);
    KIV_ScanPolygon(nullptr, spans, fixed, polygon.scanOrder & 7u, polygon.count, kRecordSpans);
}
