// LandscapeGrid: the level's visible objects binned into a 2-D grid of square
// cells over the landscape, so that drawing, decals and shadows visit only
// the cells inside a view volume and the objects linked there.
//
//   Init / Release   set up for a level's landscape extent / give everything back
//   QueueRebin       an object whose scene flags changed or that moved (Object::MarkSceneDirty)
//   Update           per frame, after the object manager: re-bins the queued objects
//   RemoveObject     an object leaving play gives back its links
//   ScanRegion       a convex view volume as rows of cells (spans), at most 128
//   VisitRegion      the cells of the spans and the objects linked there, each once
//
// Cells: nx x ny cells of the landscape's cell size from its minimum corner,
// cell (x, y) at index x + nx * y, and one overflow cell after them (index
// nx * ny) for objects that reach beyond the extent. A link joins one object
// to one cell; it sits in two lists at once, the cell's and the object's, and
// an object's links stay in ascending cell order. Links come from a pool that
// every grid shares: blocks of 128 links (tag "Template allocate") that stay
// until the last grid lets go of the pool. Nothing is allocated per frame.
//
// An object's binning is kept in its scene-management record: the rectangle,
// flags and overflow mark its links were made for. Update merges the links
// only when one of these changed, so an object that stays in its cells costs
// no list work.
#pragma once
#include <cstdint>

class KIV_List;
class Object;
struct LandscapeViewPolygon;

// One link of an object into a cell.
struct LandscapeGridLink {
    LandscapeGridLink** cellPrev;    // the pointer that points here in the cell's list
    LandscapeGridLink* cellNext;     // next link of the cell
    LandscapeGridLink** objectPrev;  // the pointer that points here in the object's list
    LandscapeGridLink* objectNext;   // next link of the object (higher cell)
    Object* object;
    int32_t cell;
    uint32_t sceneFlag;  // the scene flag the link stands for (1: visible)
};

struct LandscapeGridCell {
    uint32_t visitStamp;  // the last region visit that reported the cell
    LandscapeGridLink* links;
};

// One row of cells: first to last (first <= last) along the span axis, at row on the other.
struct LandscapeSpan {
    int32_t first;
    int32_t last;
    int32_t row;
};

constexpr uint32_t LANDSCAPE_MAX_SPANS = 128;

struct LandscapeSpanList {
    uint32_t count;
    uint32_t axis;  // 0: spans run along x (rows are y), 1: along y
    LandscapeSpan spans[LANDSCAPE_MAX_SPANS];
};

// Receives a cell's two coordinates {x, y}.
using LandscapeCellCallback = void (*)(const int32_t* cell, void* user);
using LandscapeObjectCallback = void (*)(Object* object, void* user);

// Links per block of the shared pool.
constexpr uint32_t LANDSCAPE_LINKS_PER_BLOCK = 128;
// The largest grid Init accepts (cells, overflow cell not counted): the world
// box is 9,800 units across, so such a grid has cells under 10 units wide.
constexpr int64_t LANDSCAPE_GRID_MAX_CELLS = int64_t(1) << 20;

class Object;

class LandscapeGrid {
  public:
    LandscapeGrid();
    ~LandscapeGrid();
    LandscapeGrid(const LandscapeGrid&) = delete;
    LandscapeGrid& operator=(const LandscapeGrid&) = delete;

    // Releases any previous set-up, then makes the cells for the extent. A
    // cell size that is not above 0, an extent that is not finite or runs
    // backwards, or a grid beyond LANDSCAPE_GRID_MAX_CELLS is reported and
    // leaves the grid empty (false).
    bool Init(float minX, float minY, float minZ, float maxX, float maxY, float maxZ, float cellSize);
    // Gives every link back (each object forgets its binning), frees the cells
    // and the re-bin list and lets go of the pool. Nothing for an empty grid.
    void Release();
    // Puts the object on the re-bin list unless it is there already; nothing
    // for an empty grid.
    void QueueRebin(Object* object);
    // Re-bins every object of the re-bin list; see landscape_grid.cpp.
    void Update();
    // Takes the object off the re-bin list, gives back its links and clears
    // its binning and visit stamp (the scene flags stay).
    void RemoveObject(Object* object);

    // The spans of the cells inside the planes (each a, b, c, d with the
    // inside where a x + b y + c z + d >= 0), through the landscape's view
    // polygon. An empty grid, no landscape or a polygon of fewer than three
    // points gives no spans; spans beyond LANDSCAPE_MAX_SPANS are dropped.
    void ScanRegion(int32_t planeCount, const float* planes, LandscapeSpanList* spans);
    // Reports every cell of the spans to the cell callback and every object
    // linked there to the object callback, then (with an object callback) the
    // overflow cell's objects; each cell and each object at most once per call.
    static void VisitRegion(LandscapeGrid* grid, const LandscapeSpanList* spans,
                            LandscapeCellCallback cellCallback, LandscapeObjectCallback objectCallback,
                            void* user);

    bool IsEmpty() const { return m_cells == nullptr; }
    int32_t GetCellsX() const { return m_nx; }
    int32_t GetCellsY() const { return m_ny; }
    int32_t GetOverflowIndex() const { return m_overflowIndex; }
    float GetCellSize() const { return m_cellSize; }
    // The links of a cell (index up to and including the overflow cell), or null.
    const LandscapeGridLink* GetCellLinks(int32_t index) const;
    // Objects waiting on the re-bin list.
    uint32_t GetRebinCount() const;
    // Links of every cell, the overflow cell included.
    uint32_t CountLinks() const;

    // The shared pool: grids using it, links in its blocks, links free.
    static int32_t GetPoolUsers();
    static uint32_t GetPoolLinks();
    static uint32_t GetPoolFreeLinks();

  private:
    // The cell rectangle and overflow mark of the object's world bounding sphere.
    void Bin(Object* object);

    float m_minX = 0.0f, m_minY = 0.0f, m_minZ = 0.0f;
    float m_maxX = 0.0f, m_maxY = 0.0f, m_maxZ = 0.0f;
    float m_cellSize = 0.0f;
    float m_inverseCellSize = 0.0f;
    int32_t m_nx = 0;
    int32_t m_ny = 0;
    int32_t m_cellCount = 0;  // nx * ny + 1
    int32_t m_overflowIndex = 0;
    uint32_t m_queryStamp = 0;
    LandscapeGridCell* m_cells = nullptr;
    KIV_List* m_rebinList = nullptr;
};

// The spans of a view polygon in its scan order: each rasterised run becomes
// one span; fewer than three points give none.
void ScanLandscapePolygon(const LandscapeViewPolygon& polygon, LandscapeSpanList* spans);
