// PathingGrid: the navigation grid of the current level and the path service
// of every moving object.
//
// The grid covers the landscape in square cells of 10 units, two bits a cell
// (four cells a byte): bit value 1 is level geometry that blocks (set by the
// build), bit value 2 a cell occupied by an object standing in it (objects
// set and clear it). A cell with neither bit is free.
//
//   Build / Free            the cells from the landscape's meshes (level load) / none (unload)
//   WorldToCell ...         cell queries; before a build every point is outside the grid
//   FindPath                A* over the free cells from a start to a goal point
//   SetGoal / GoTo          an object's path: a goal node, searched on demand
//   FollowPath              once a frame: resolves the head node (at most two
//                           searches) and steers the object along its motion clip
//   UpdatePath              re-plans toward the last node, at most every 0.5 s
//
// An object's path is its AIPath record (Object::GetPath): a list of path
// nodes, head first, and the motion clip (motion_clip.h) that carries the
// object from where it stands to the head node. Searches use tables made once
// per level: a search allocates nothing.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// Path node flags.
enum : uint32_t {
    PATH_NODE_WAYPOINT = 0x01,    // an intermediate waypoint produced by a search
    PATH_NODE_UNRESOLVED = 0x02,  // a search must run before the object moves toward it
    PATH_NODE_DIRECT = 0x04,      // set without a search, re-issued without one on re-plan
    PATH_NODE_FACING = 0x08,      // the object turns to the facing vector at this node
    PATH_NODE_REACHED = 0x10,     // position reached (set from the start on a turn-in-place node)
    PATH_NODE_TANGENT = 0x20,     // the clip ends pointing from the object toward the node
    PATH_NODE_EXACT = 0x40,     // the object stops on the point; a search that cannot reach it drops the path
    PATH_NODE_ARRIVING = 0x80,  // exact arrival under way
};

// One node of an object's path. Its save record is 32 bytes: the next link as
// four zero bytes, position, facing and flags (little-endian).
struct PathNode {
    PathNode* next;
    float position[3];
    float facing[3];  // with PATH_NODE_FACING
    uint32_t flags;
};
constexpr uint32_t PATH_NODE_RECORD_SIZE = 32;

// A point of a search: world position, cell and direction of arrival (0 for
// the start and goal points). A waypoint made from a cell lies at the cell
// centre with z 0.
struct PathWaypoint {
    float x, y, z;
    int32_t column, row;
    uint8_t direction;
};

// FindPath results.
enum : int32_t {
    PATH_FAILED = 0,
    PATH_FOUND = 1,    // the goal was reached
    PATH_NEAREST = 2,  // only the nearest reachable point was reached
};

class PathingGrid {
  public:
    static constexpr float kCellSize = 10.0f;
    // Rows and columns are keyed in 14 bits during a search.
    static constexpr int32_t kMaxSide = 16384;
    static constexpr uint32_t kSearchNodes = 2000;
    static constexpr uint32_t kHeapCapacity = 2000;
    static constexpr uint32_t kHashBuckets = 251;
    static constexpr uint32_t kMaxChain = 400;   // cells of a found chain that are kept
    static constexpr int32_t kMaxWaypoints = 5;  // per search of a path node
    static constexpr float kReplanInterval = 0.5f;

    PathingGrid();
    ~PathingGrid();
    PathingGrid(const PathingGrid&) = delete;
    PathingGrid& operator=(const PathingGrid&) = delete;

    // --- The cells ------------------------------------------------------------------------
    // Builds the cells from the loaded landscape's meshes and bounds (the
    // landscape loader calls it); without a landscape there is no grid.
    void Build();
    // The build in steps, for the landscape and for tools: a grid over the
    // bounds (min x, y, z, max x, y, z) with every cell free; false, with no
    // grid, for bounds that are not finite, empty or wider or taller than
    // kMaxSide cells. Then every triangle of a mesh part, with the part's
    // material name (null for none); then EndBuild.
    bool BeginBuild(const float* bounds);
    void AddTriangle(const float (*corners)[3], const char* materialName);
    void EndBuild();
    // Frees the cells and the search tables (level unload).
    void Free();
    bool IsBuilt() const { return m_cells != nullptr; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    float GetOriginX() const { return m_originX; }
    float GetOriginY() const { return m_originY; }
    // Cells that carry bit value 1 (blocked by level geometry).
    uint32_t CountBlockedCells() const;

    // False outside the grid (the minimum is exclusive, the maximum inclusive).
    bool WorldToCell(float x, float y, int32_t* column, int32_t* row) const;
    // The cell's world corner; false when there is no such cell.
    bool CellToWorld(int32_t column, int32_t row, float* x, float* y) const;
    // True when the cell lies in the grid and has neither bit.
    bool IsCellFree(int32_t row, int32_t column) const {
        if (m_cells == nullptr || column < 0 || row < 0 || column >= m_width || row >= m_height) return false;
        return CellIndexBits(row, column, m_cells) == 0;
    }
    // False outside the grid, else whether the point's cell is free.
    bool IsWalkableAt(float x, float y) const;
    // Sets or clears the given bits (two) of one cell; ignored outside the grid.
    void SetCellBits(int32_t row, int32_t column, uint32_t bits, bool set);
    // The two bits of a cell (0 outside the grid).
    uint32_t GetCellBits(int32_t row, int32_t column) const;
    // The cell block and its size (width x height / 4 + 1 bytes); false
    // without a grid. The save game keeps both bits of every cell.
    bool GetBits(const uint8_t** bits, uint32_t* size) const;
    // A saved cell block back into the grid; false (nothing changed) unless
    // it is the grid's size.
    bool SetBits(const uint8_t* bits, uint32_t size);

    // --- The search (path_search.cpp) --------------------------------------------------------
    // A* from the start to the goal point, at most maxWaypoints waypoints out;
    // answers PATH_FAILED, PATH_FOUND or PATH_NEAREST. Points off the grid
    // are taken to its nearest cell.
    int32_t FindPath(const float* goal, const float* start, int32_t maxWaypoints, int32_t* count,
                     PathWaypoint* waypoints);
    // The four-connected line from a's cell to b's: 1 open, 0 blocked on the
    // way, 2 when only b's own cell is blocked (b moves to the centre of the
    // last free cell on the line).
    int32_t HasLineOfSight(const PathWaypoint& a, PathWaypoint* b) const;
    // The waypoint of a world point (its cell clamped into the grid).
    PathWaypoint MakeWaypoint(const float* point) const;

    // --- Paths of objects (path_search.cpp) --------------------------------------------------
    // The goal, or when it lies past the landscape's edge, the point where
    // the line from the start to it comes within half a cell of the edge.
    void KeepOnGround(const float* start, const float* goal, float* out) const;
    // Clears the object's path and sets a goal node (z 0), searched at once
    // unless noSearch, with a turn-in-place node in front unless noTurnNode.
    // Answers FollowPath's result for the search, else 2.
    int32_t SetGoal(Object* object, const float* goal, const float* facing, bool noSearch, bool noTurnNode,
                    bool tangent, bool exact);
    int32_t SetExactGoal(Object* object, const float* goal, const float* facing, bool noSearch,
                         bool noTurnNode, bool tangent);
    // A goal without a search: unless searchOnReplan it stays direct (never
    // searched, also on re-plan) and the clip starts toward it. Answers 1.
    int32_t GoTo(const float* goal, const float* facing, int32_t noTurnNode, int32_t searchOnReplan,
                 Object* object, bool exact = false);
    // Once a frame: 0 no path (none, or the search failed), 1 following, 2
    // following toward the nearest reachable point. With planOnly the head
    // is resolved and the clip rebuilt, but the object is not steered.
    int32_t FollowPath(Object* object, int32_t planOnly);
    // Re-plans toward the path's last node; 0 when the last re-plan is less
    // than 0.5 s old or the path is empty.
    int32_t UpdatePath(Object* object);
    // Gives every node of the path back and empties it.
    static void ClearPath(Object* object);
    static bool HasPath(const AIPath* path) { return path != nullptr && path->path != nullptr; }
    static bool HasPath(Object* object) { return object != nullptr && HasPath(object->GetPath()); }
    // The position of the path's last node; false for an empty path.
    static bool GetPathEnd(Object* object, float* out);
    // Load support: appends the 32-byte record (its next word ignored) to the
    // end of the path; without a record, makes the object's motion clip again
    // from its saved length and shape, or, when it was never built, builds
    // one along the object's forward vector when the path is not empty.
    static void RestorePathNode(Object* object, const uint8_t* record);
    // Whether the object's motion clip, as read from a save, can be made into a track.
    static bool HasUsableClip(Object* object);
    // The object's nodes as a u32 count and 32-byte records; answers the
    // bytes written (0 when they do not fit the capacity).
    static uint32_t WritePathRecords(Object* object, uint8_t* out, uint32_t capacity);
    // Reads what WritePathRecords wrote: the count is bounded by the bytes
    // that remain. Answers the bytes used (0 for fewer than four).
    static uint32_t ReadPathRecords(Object* object, const uint8_t* data, uint32_t size);
    // The object is destroyed: its path and its clip go.
    static void ReleaseObjectPath(Object* object);

    // Path nodes come from the memory system's small-block pools.
    static PathNode* NewNode();
    static void FreeNode(PathNode* node);

  private:
    struct SearchNode {
        uint32_t key;  // bits 0-13 row, 14-27 column, 28-30 arrival, 31 in the open heap
        float f, g, h;
        SearchNode* parent;
        SearchNode* chain;  // the next node of the hash bucket
        uint32_t heapIndex;
    };

    // Marks one cell by the class of the mesh that covers it.
    void MarkCell(int32_t column, int32_t row, int meshClass);
    void RasteriseTriangle(const float (*corners)[3], int meshClass);
    uint32_t CellIndexBits(int32_t row, int32_t column, const uint8_t* block) const {
        const uint64_t i = uint64_t(row) * uint64_t(m_width) + uint64_t(column);
        return (block[i >> 2] >> ((i & 3) * 2)) & 3u;
    }
    void SetBlockBits(uint8_t* block, int32_t row, int32_t column, uint32_t value, bool set);
    void FreeSearchTables();

    // Search internals (path_search.cpp).
    SearchNode* FindNode(uint32_t cellKey) const;
    // Whether the search recorded a node for the cell (its mark is set), and
    // setting a mark; the marks of a search's nodes are cleared when the next
    // search starts, so that most look-ups of a cell new to the search end
    // at its mark, not at the end of its hash bucket.
    bool IsMarked(int32_t column, int32_t row) const {
        const uint64_t i = uint64_t(row) * uint64_t(m_width) + uint64_t(column);
        return ((m_marks64[i >> 6] >> (i & 63)) & 1u) != 0;
    }
    void SetMark(int32_t column, int32_t row, bool set) {
        const uint64_t i = uint64_t(row) * uint64_t(m_width) + uint64_t(column);
        const uint64_t bit = uint64_t(1) << (i & 63);
        m_marks64[i >> 6] = set ? (m_marks64[i >> 6] | bit) : (m_marks64[i >> 6] & ~bit);
    }
    SearchNode* AddNode(uint32_t key, float g, float h, SearchNode* parent);
    void HeapPush(SearchNode* node);
    SearchNode* HeapPop();
    void HeapSiftUp(uint32_t index);
    int32_t BuildWaypoints(SearchNode* end, const PathWaypoint& goal, int32_t maxWaypoints, int32_t* count,
                           PathWaypoint* waypoints, int32_t result);
    int32_t Smooth(PathWaypoint* chain, int32_t count) const;
    // Resolves the object's unresolved head node: 0 when the path was dropped.
    int32_t ResolveHead(Object* object, bool* searched);

    uint8_t* m_cells = nullptr;  // 2 bits a cell
    uint8_t* m_marks = nullptr;  // during a build: which mesh classes covered each cell
    uint32_t m_blockBytes = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_originX = 0.0f;
    float m_originY = 0.0f;
    float m_minX = 0.0f;  // the landscape's extent, within the grid's cells
    float m_minY = 0.0f;
    float m_maxX = 0.0f;
    float m_maxY = 0.0f;

    SearchNode** m_hash = nullptr;  // kHashBuckets
    SearchNode* m_nodes = nullptr;  // kSearchNodes
    SearchNode** m_heap = nullptr;  // 1-based, kHeapCapacity + 1
    uint64_t* m_marks64 = nullptr;  // a bit a cell: the cells the search holds a node of
    uint32_t m_nodeCount = 0;
    uint32_t m_heapSize = 0;
};
