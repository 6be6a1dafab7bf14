// The pathing grid's search (A* over the free cells, the line test and the
// smoothing of a found chain) and the paths of objects: goals, the per-frame
// follow step and re-planning.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "game/ai/motion_clip.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/steering.h"
#include "game/world/debug_channel.h"

namespace {

// A search key packs a cell and its state into 32 bits: the row in bits 0 to 13, the column in 14
// to 27, the direction of arrival in 28 to 30 and the in-heap flag in 31. Column 3, row 5 gives 3
// * 16384 + 5 = 49157.
constexpr uint32_t kRowMask = 0x3FFFu;
constexpr uint32_t kColumnShift = 14;
constexpr uint32_t kCellMask = 0x0FFFFFFFu;
constexpr uint32_t kDirectionShift = 28;
constexpr uint32_t kInHeap = 0x80000000u;
// Start value for the nearest-node scan: two cells numbered in 14 bits lie at most about 23170
// apart, well below this.
constexpr float kNoDistance = 999999.0f;

// Directions of arrival: 1 +x, 2 -x, 3 -y, 4 +y (0 the start).
constexpr int32_t kStepColumn[5] = {0, 1, -1, 0, 0};
constexpr int32_t kStepRow[5] = {0, 0, 0, -1, 1};
// The directions tried from a node, by its direction of arrival (never straight back).
constexpr uint8_t kTried[5][4] = {{1, 2, 3, 4}, {1, 3, 4, 0}, {2, 3, 4, 0}, {3, 1, 2, 0}, {4, 1, 2, 0}};

// Both values must lie in 0 to 16383. A larger row would spill into the column bits, and a
// negative one would set the direction and heap bits as well.
uint32_t CellKey(int32_t column, int32_t row) {
    return (uint32_t(column) << kColumnShift) | uint32_t(row);
}
int32_t KeyColumn(uint32_t key) {
    return int32_t((key >> kColumnShift) & kRowMask);
}
int32_t KeyRow(uint32_t key) {
    return int32_t(key & kRowMask);
}

// Straight-line distance in cells. Steps go in four directions at a cost of 1, so this cannot
// exceed the steps still needed: 3 columns and 4 rows away gives 5, while the walk takes at least
// 7.
float CellDistance(int32_t column, int32_t row, int32_t goalColumn, int32_t goalRow) {
    const float dc = float(column - goalColumn), dr = float(row - goalRow);
    return std::sqrt(dr * dr + dc * dc);
}

}  // namespace

// --- Waypoints and the line test ----------------------------------------------------------------

PathWaypoint PathingGrid::MakeWaypoint(const float* point) const {
    // The waypoint keeps the point as given even when its cell is clamped, so x and y may lie
    // outside the cell named by column and row.
    PathWaypoint w{point[0], point[1], point[2], 0, 0, 0};
    // Rows and columns are keyed in 14 bits: a point off the grid takes its nearest cell.
    const double c = std::trunc((double(point[0]) - double(m_originX)) * 0.1);
    const double r = std::trunc((double(point[1]) - double(m_originY)) * 0.1);
    // With origin 20 and width 10, x = 57 gives 3.7, cut to column 3, and x = 500 gives 48, held
    // at 9. The negated test sends NaN to 0, and the limits are applied before the cast because a
    // huge double does not fit an int32_t.
    w.column = !(c > 0.0) ? 0 : c >= double(m_width) ? m_width - 1 : int32_t(c);
    w.row = !(r > 0.0) ? 0 : r >= double(m_height) ? m_height - 1 : int32_t(r);
    if (w.column < 0) w.column = 0;
    if (w.row < 0) w.row = 0;
    return w;
}

// A goal within the bounds, edge included, comes back unchanged, and z is the goal's own in each
// case.
void PathingGrid::KeepOnGround(const float* start, const float* goal, float* out) const {
    std::memcpy(out, goal, 3 * sizeof(float));
    // Past the landscape's edge there is no ground to stand on: a goal there
    // comes back along the line from the start to half a cell inside the
    // edge, so that whoever walks to it (and stops within reach of it) stops
    // on the ground, still heading the way it was sent.
    const float inset = 0.5f * kCellSize;
    const float lo[2] = {m_minX + inset, m_minY + inset}, hi[2] = {m_maxX - inset, m_maxY - inset};
    // A landscape no wider than one cell has no room for the inset. Leaving here also keeps lo
    // below hi, which std::clamp requires.
    if (!(hi[0] > lo[0] && hi[1] > lo[1])) return;
    if (goal[0] >= m_minX && goal[0] <= m_maxX && goal[1] >= m_minY && goal[1] <= m_maxY) return;
    const bool startInside = start[0] >= lo[0] && start[0] <= hi[0] && start[1] >= lo[1] && start[1] <= hi[1];
    // t is the share of the way at which the line first leaves the inset rectangle, the smaller of
    // the two axes' crossings. With hi 995, start 900 and goal 1100, t = 95 / 200 = 0.475, which
    // puts the point at 995. Testing the sign of d first rules out a division by zero.
    float t = 1.0f;
    for (int a = 0; a < 2 && startInside; ++a) {
        const float d = goal[a] - start[a];
        if (goal[a] > hi[a] && d > 0.0f) t = std::min(t, (hi[a] - start[a]) / d);
        if (goal[a] < lo[a] && d < 0.0f) t = std::min(t, (lo[a] - start[a]) / d);
    }
    // A start outside the inset gives no crossing to use, so the goal is clamped on each axis by
    // itself.
    for (int a = 0; a < 2; ++a) {
        out[a] = startInside ? start[a] + t * (goal[a] - start[a]) : goal[a];
        out[a] = std::clamp(out[a], lo[a], hi[a]);
    }
}

// Returns 1 when the way is clear, 0 when something blocks it before b, and 2 when b's own cell is
// the blocked one, in which case b is changed. The cell of a is not tested. The walk moves along
// one axis at a time, so it cannot slip between two blocked cells that touch at a corner.
int32_t PathingGrid::HasLineOfSight(const PathWaypoint& a, PathWaypoint* b) const {
    const int32_t dx = std::abs(b->column - a.column), dy = std::abs(b->row - a.row);
    const int32_t sx = b->column >= a.column ? 1 : -1, sy = b->row >= a.row ? 1 : -1;
    int32_t column = a.column, row = a.row;
    int32_t lastColumn = column, lastRow = row;
    // One step onto a cell: false when it is blocked (the walk stops there).
    auto enter = [&](int32_t c, int32_t r) {
        // column and row move onto the blocked cell too, so that the code after the walk can tell
        // whether it was b's; lastColumn and lastRow stay on the free cell before it.
        if (!IsCellFree(r, c)) {
            column = c;
            row = r;
            return false;
        }
        lastColumn = column = c;
        lastRow = row = r;
        return true;
    };
    bool blocked = false;
    if (dy < dx) {
        // A Bresenham error term decides when the short axis steps. For 3 columns and 1 row it
        // starts at -1, rises to 1 after the first column and falls to -3 after the second, so the
        // cells entered are (1,0), (2,0), (2,1) and (3,1).
        int32_t error = 2 * dy - dx;
        for (int32_t i = 0; i < dx && !blocked; ++i) {
            if (!enter(column + sx, row)) {
                blocked = true;
            } else if (error < 0) {
                error += 2 * dy;
            } else {
                if (!enter(column, row + sy)) blocked = true;
                error += 2 * dy - 2 * dx;
            }
        }
    } else {
        // Here dx is at most dy, so a dy of 0 means that both points share one cell. That counts
        // as clear without testing the cell.
        if (dy == 0) return 1;
        int32_t error = 2 * dx - dy;
        for (int32_t i = 0; i < dy && !blocked; ++i) {
            if (!enter(column, row + sy)) {
                blocked = true;
            } else if (error < 0) {
                error += 2 * dx;
            } else {
                if (!enter(column + sx, row)) blocked = true;
                error += 2 * dx - 2 * dy;
            }
        }
    }
    if (!blocked) return 1;
    if (column != b->column || row != b->row) return 0;
    // Only the end's own cell is blocked: the end moves to the last free cell on the line.
    b->column = lastColumn;
    b->row = lastRow;
    // The new end is the middle of its cell, 5 units in from the corner. If the very first step
    // was blocked, this is a's own cell.
    b->x = m_originX + kCellSize * float(lastColumn) + 5.0f;
    b->y = m_originY + kCellSize * float(lastRow) + 5.0f;
    b->z = 0.0f;
    return 2;
}

// --- The open heap and the node table -----------------------------------------------------------

PathingGrid::SearchNode* PathingGrid::FindNode(uint32_t cellKey) const {
    // cellKey must carry no direction or heap bits: the comparison masks the stored key, not the
    // argument.
    for (SearchNode* node = m_hash[cellKey % kHashBuckets]; node != nullptr; node = node->chain)
        if ((node->key & kCellMask) == cellKey) return node;
    return nullptr;
}

// Takes the next record of the pool and links it at the head of its bucket. Marking the cell and
// pushing the node are left to the caller; heapIndex 0 means outside the heap, whose slots start
// at 1.
PathingGrid::SearchNode* PathingGrid::AddNode(uint32_t key, float g, float h, SearchNode* parent) {
    // A full table records no more nodes; the search goes on without them.
    if (m_nodeCount >= kSearchNodes) return nullptr;
    SearchNode* node = &m_nodes[m_nodeCount++];
    node->key = key;
    node->g = g;
    node->h = h;
    node->f = g + h;
    node->parent = parent;
    node->heapIndex = 0;
    SearchNode*& bucket = m_hash[(key & kCellMask) % kHashBuckets];
    node->chain = bucket;
    bucket = node;
    return node;
}

// The node is held aside while parents slide down into the gap. Each moved node gets its new slot
// in heapIndex, which FindPath relies on to lift a node whose f has dropped.
void PathingGrid::HeapSiftUp(uint32_t index) {
    SearchNode* node = m_heap[index];
    // Equal f rises above its parent: among equals the latest push comes out first.
    while (index > 1 && node->f <= m_heap[index / 2]->f) {
        m_heap[index] = m_heap[index / 2];
        m_heap[index]->heapIndex = index;
        index /= 2;
    }
    m_heap[index] = node;
    node->heapIndex = index;
}

void PathingGrid::HeapPush(SearchNode* node) {
    if (m_heapSize >= kHeapCapacity) return;  // a full heap ignores the push
    m_heap[++m_heapSize] = node;
    // The bit marks the node as open; HeapPop clears it, and the node then counts as closed.
    node->key |= kInHeap;
    HeapSiftUp(m_heapSize);
}

// Takes out the smallest f: the bottom node fills the hole at the root and sinks. With f values 3,
// 5, 4, 7 the pop returns 3, 4 rises to slot 1 and 7 ends in slot 3.
PathingGrid::SearchNode* PathingGrid::HeapPop() {
    if (m_heapSize == 0) return nullptr;
    SearchNode* top = m_heap[1];
    SearchNode* last = m_heap[m_heapSize--];
    uint32_t index = 1;
    if (m_heapSize > 0) {
        for (;;) {
            uint32_t child = 2 * index;
            if (child > m_heapSize) break;
            // The right child only when it is strictly smaller.
            if (child + 1 <= m_heapSize && m_heap[child + 1]->f < m_heap[child]->f) ++child;
            if (last->f <= m_heap[child]->f) break;
            m_heap[index] = m_heap[child];
            m_heap[index]->heapIndex = index;
            index = child;
        }
        m_heap[index] = last;
        last->heapIndex = index;
    }
    top->key &= ~kInHeap;
    top->heapIndex = 0;
    return top;
}

// --- A* -----------------------------------------------------------------------------------------

int32_t PathingGrid::FindPath(const float* goal, const float* start, int32_t maxWaypoints, int32_t* count,
                              PathWaypoint* waypoints) {
    *count = 0;
    // EndBuild allocates m_nodes, so a grid that is still being built fails here too.
    if (m_cells == nullptr || m_nodes == nullptr) return PATH_FAILED;
    // Without this test NaN or infinity would be clamped to an edge cell and answered with a path
    // to a place nobody asked for.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(goal[i]) || !std::isfinite(start[i])) return PATH_FAILED;
    const PathWaypoint from = MakeWaypoint(start);
    PathWaypoint to = MakeWaypoint(goal);

    // 1: open terrain needs no search.
    const int32_t line = HasLineOfSight(from, &to);
    if (line != 0) {
        if (maxWaypoints < 1) return PATH_FAILED;
        waypoints[0] = to;
        *count = 1;
        return line;
    }

    // The marks are cleared by walking the nodes of the previous search, so this must come before
    // m_nodeCount is reset. The cost follows the size of that search, not of the grid.
    std::memset(m_hash, 0, sizeof(SearchNode*) * kHashBuckets);
    for (uint32_t i = 0; i < m_nodeCount; ++i)
        SetMark(KeyColumn(m_nodes[i].key), KeyRow(m_nodes[i].key), false);
    m_nodeCount = 0;
    m_heapSize = 0;
    // The start has direction 0, so that all four neighbours are tried, and a null parent, which
    // ends the chain BuildWaypoints walks.
    SearchNode* first = AddNode(CellKey(from.column, from.row), 0.0f,
                                CellDistance(from.column, from.row, to.column, to.row), nullptr);
    SetMark(from.column, from.row, true);
    HeapPush(first);

    SearchNode* end = nullptr;
    bool reached = false, stopped = false;
    while (!stopped) {
        SearchNode* node = HeapPop();
        if (node == nullptr) break;
        const int32_t column = KeyColumn(node->key), row = KeyRow(node->key);
        // The goal counts when it is popped, not when it is first seen, so a cheaper way still
        // waiting in the heap is not missed.
        if (column == to.column && row == to.row) {
            end = node;
            reached = true;
            break;
        }
        const uint32_t arrival = (node->key >> kDirectionShift) & 7u;
        for (uint8_t direction : kTried[arrival]) {
            if (direction == 0) break;
            const int32_t c = column + kStepColumn[direction], r = row + kStepRow[direction];
            if (!IsCellFree(r, c)) {
                // A blocked goal next to this cell ends the search at the node before it.
                if (c == to.column && r == to.row) {
                    // When this node is the start, its parent is null and the nearest closed node
                    // is chosen below instead.
                    end = node->parent;
                    stopped = true;
                    break;
                }
                continue;
            }
            const float g = node->g + 1.0f;
            const float h = CellDistance(c, r, to.column, to.row);
            const uint32_t cell = CellKey(c, r);
            const uint32_t key = cell | (uint32_t(direction) << kDirectionShift);
            // The mark saves a hash lookup for cells not yet recorded. It is set after AddNode has
            // succeeded, so a marked cell has a node to find.
            SearchNode* known = IsMarked(c, r) ? FindNode(cell) : nullptr;
            if (known == nullptr) {
                if (SearchNode* added = AddNode(key, g, h, node)) {
                    SetMark(c, r, true);
                    HeapPush(added);
                }
            } else if (known->g > g) {
                // A shorter way to a known cell: the key takes the new direction and keeps its
                // heap bit. The distance to the goal is unchanged, so f falls and sifting up is
                // enough for an open node; a closed one is opened again.
                known->key = key | (known->key & kInHeap);
                known->g = g;
                known->h = h;
                known->f = g + h;
                known->parent = node;
                if ((known->key & kInHeap) != 0)
                    HeapSiftUp(known->heapIndex);
                else
                    HeapPush(known);
            }
        }
    }
    if (stopped && end == nullptr) stopped = false;  // the start itself touched the blocked goal

    // 6: no way to the goal: the closed node nearest to it.
    if (end == nullptr) {
        // The strict comparison keeps the earliest recorded of equally near nodes. The start
        // itself may win, and BuildWaypoints then fails for want of a second cell.
        float best = kNoDistance;
        for (uint32_t i = 0; i < m_nodeCount; ++i) {
            const SearchNode& node = m_nodes[i];
            if ((node.key & kInHeap) == 0 && node.h < best) {
                best = node.h;
                end = &m_nodes[i];
            }
        }
        if (end == nullptr) return PATH_FAILED;
    }
    return BuildWaypoints(end, to, maxWaypoints, count, waypoints, reached ? PATH_FOUND : PATH_NEAREST);
}

// Turns the parent links, which run from the end back to the start, into waypoints in walking
// order. The given result is passed through unless no waypoint is left.
int32_t PathingGrid::BuildWaypoints(SearchNode* end, const PathWaypoint& goal, int32_t maxWaypoints,
                                    int32_t* count, PathWaypoint* waypoints, int32_t result) {
    // 7: the chain from the start, its first kMaxChain cells.
    int32_t length = 0;
    for (SearchNode* node = end; node != nullptr; node = node->parent) ++length;
    PathWaypoint chain[kMaxChain];
    // A long chain loses its goal end, so the object walks the first part. If there were room for
    // 100 cells and the chain had 130, skip would be 30: the first 30 nodes met from the end are
    // passed over and the next lands in chain[99].
    const int32_t skip = length > int32_t(kMaxChain) ? length - int32_t(kMaxChain) : 0;
    int32_t kept = length - skip;
    int32_t i = length;
    for (SearchNode* node = end; node != nullptr; node = node->parent) {
        --i;
        if (i >= kept) continue;
        const int32_t column = KeyColumn(node->key), row = KeyRow(node->key);
        chain[i] = {m_originX + kCellSize * float(column) + 5.0f,
                    m_originY + kCellSize * float(row) + 5.0f,
                    0.0f,
                    column,
                    row,
                    uint8_t((node->key >> kDirectionShift) & 7u)};
    }
    kept = Smooth(chain, kept);
    if (kept < 2) return PATH_FAILED;
    // 9: the waypoints after the start cell.
    const int32_t out = kept - 1 < maxWaypoints ? kept - 1 : maxWaypoints;
    if (out < 1) return PATH_FAILED;
    for (int32_t k = 0; k < out; ++k) waypoints[k] = chain[k + 1];
    PathWaypoint& last = waypoints[out - 1];
    // The last waypoint becomes the caller's own point instead of the cell's middle, but not when
    // the list was cut before the goal's cell.
    if (last.column == goal.column && last.row == goal.row) {
        last.x = goal.x;
        last.y = goal.y;
        last.z = goal.z;
    }
    *count = out;
    return result;
}

// Drops a cell when the one before it sees the one after it; both ends stay. i moves on after a
// removal, so one pass thins the chain and the outer loop repeats until nothing goes. In the open,
// 0 1 2 3 4 becomes 0 2 4 in the first pass and 0 4 in the second.
int32_t PathingGrid::Smooth(PathWaypoint* chain, int32_t count) const {
    bool removed = true;
    while (count > 2 && removed) {
        removed = false;
        for (int32_t i = 2; i < count; ++i) {
            if (HasLineOfSight(chain[i - 2], &chain[i]) == 0) continue;
            std::memmove(&chain[i - 1], &chain[i], sizeof(PathWaypoint) * size_t(count - i));
            --count;
            removed = true;
        }
    }
    return count;
}

// --- Paths of objects ---------------------------------------------------------------------------

namespace {

PathNode* Head(Object* object) {
    return static_cast<PathNode*>(object->GetPath()->path);
}

float HorizontalDistanceSquared(const float* a, const float* b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return dx * dx + dy * dy;
}

// Whether the head node is behind the object (see the steps in the text).
bool HeadReached(Object* object, PathNode* head) {
    // More than a test: it sets flags on the head, stops the object's forces and velocities on
    // arrival, and anchors the object while it turns to a wanted facing.
    float location[3];
    object->GetLocation(location);
    const float d2 = HorizontalDistanceSquared(location, head->position);
    if ((head->flags & PATH_NODE_REACHED) == 0) {
        // Distances are squared: 6.25 stands for 2.5 units, so an object 1.5 and 2 units off on
        // the two axes is just too far.
        if (d2 >= 6.25f) return false;
        if ((head->flags & PATH_NODE_EXACT) != 0) {
            // The final approach: straight at the point until it is within 0.316 units.
            head->flags |= PATH_NODE_ARRIVING;
            object->CancelMoveForce();
            if (d2 >= 0.1f) return false;
            static const float kStill[3] = {0.0f, 0.0f, 0.0f};
            object->SetLinearVelocity(kStill);
        }
        // The flag stays once set, so an object that drifts while turning need not walk back to
        // the point.
        head->flags |= PATH_NODE_REACHED;
    }
    if ((head->flags & PATH_NODE_FACING) == 0) return true;
    object->SetAnchorFlag(true);
    float forward[3];
    object->GetForward(forward);
    // For unit vectors 0.98 allows about 11.5 degrees to either side; height is left out.
    if (forward[0] * head->facing[0] + forward[1] * head->facing[1] < 0.98f) return false;
    object->CancelTurnForce();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    object->SetAngularVelocity(kStill);
    return true;
}

// Pops the reached head nodes; true when one was dropped.
bool DropReached(Object* object) {
    // The head is read again after each removal, so several nodes can go in one call, such as two
    // waypoints that both lie within 2.5 units.
    bool dropped = false;
    AIPath* path = object->GetPath();
    for (PathNode* head = Head(object); head != nullptr && HeadReached(object, head); head = Head(object)) {
        path->path = head->next;
        PathingGrid::FreeNode(head);
        dropped = true;
    }
    return dropped;
}

void PushFront(Object* object, PathNode* node) {
    AIPath* path = object->GetPath();
    node->next = static_cast<PathNode*>(path->path);
    path->path = node;
}

void ReportWaypoints(Object* object, int32_t count) {
    if (!DebugChannel_IsActive()) return;
    char line[64];
    std::snprintf(line, sizeof(line), "path %u waypoints %d", unsigned(object->GetDebugNumber()), count);
    DebugChannel_Note(line);
}

}  // namespace

// Makes the head ready to follow, searching if it must. The head must exist. A failure frees the
// whole path, so the caller has to read the head again; *searched keeps the caller's value when no
// search ran.
int32_t PathingGrid::ResolveHead(Object* object, bool* searched) {
    PathNode* head = Head(object);
    // 1: waypoints and final approaches need no search.
    if ((head->flags & (PATH_NODE_WAYPOINT | PATH_NODE_ARRIVING)) != 0) {
        head->flags &= ~PATH_NODE_UNRESOLVED;
        return PATH_FOUND;
    }
    float location[3];
    object->GetLocation(location);
    PathWaypoint waypoints[kMaxWaypoints];
    int32_t count = 0;
    const int32_t result = FindPath(head->position, location, kMaxWaypoints, &count, waypoints);
    *searched = true;
    ReportWaypoints(object, count);
    const bool exact = (head->flags & PATH_NODE_EXACT) != 0;
    // 3, and an exact node that cannot be reached.
    if (result == PATH_FAILED || count == 0 || (exact && result == PATH_NEAREST)) {
        ClearPath(object);
        return PATH_FAILED;
    }
    if (count > 1) {
        // 4: the waypoints go in front, the first one the new head; the
        // searched node stays behind them, still unresolved.
        for (int32_t i = count - 1; i >= 0; --i) {
            PathNode* node = NewNode();
            node->position[0] = waypoints[i].x;
            node->position[1] = waypoints[i].y;
            node->position[2] = waypoints[i].z;
            // The waypoint bit lets a later call clear UNRESOLVED without a search. The node
            // behind them is searched again, from nearer by, once it becomes the head.
            node->flags = PATH_NODE_WAYPOINT | PATH_NODE_UNRESOLVED;
            PushFront(object, node);
        }
        return result;
    }
    // 5: one waypoint.
    if (exact) {
        float end[3];
        // An exact node is not moved to the waypoint. It takes the position of the path's last
        // node, which is its own when it is the last.
        if (GetPathEnd(object, end)) std::memcpy(head->position, end, sizeof(end));
    } else {
        head->position[0] = waypoints[0].x;
        head->position[1] = waypoints[0].y;
        head->position[2] = waypoints[0].z;
    }
    head->flags &= ~PATH_NODE_UNRESOLVED;
    return result;
}

// Loops until the head is resolved, then steers or turns. Returns 0 without a path, also after a
// failed search has cleared it, 1 when the last node was just dropped, and otherwise the latest
// search's result, or PATH_FOUND if none ran.
int32_t PathingGrid::FollowPath(Object* object, int32_t planOnly) {
    if (object == nullptr) return 0;
    int32_t searches = 0, result = PATH_FOUND;
    bool searched = false, dropped = false;
    for (;;) {
        if (Head(object) == nullptr) return 0;
        if (DropReached(object)) dropped = true;
        PathNode* head = Head(object);
        if (head == nullptr) return dropped ? 1 : 0;
        if ((head->flags & PATH_NODE_UNRESOLVED) == 0) break;
        // Two searches are the limit for one call, which bounds its cost; a head still unresolved
        // waits for the next call.
        if (searches == 2) {
            BuildMotion(object, nullptr);
            return result;
        }
        bool ran = false;
        const int32_t resolved = ResolveHead(object, &ran);
        if (ran) {
            ++searches;
            searched = true;
            result = resolved;
        }
    }
    PathNode* head = Head(object);
    if (planOnly != 0) {
        if (searched || dropped) BuildMotion(object, nullptr);
    } else if ((head->flags & PATH_NODE_REACHED) != 0) {
        // A turn-in-place node: stand and turn to its facing.
        object->SetAnchorFlag(true);
        // A head with REACHED set is still here because its facing is not met. Once TurnTowards
        // returns true the FACING bit goes, and the next DropReached removes the node.
        if (object->TurnTowards(head->facing, 16.0f)) head->flags &= ~PATH_NODE_FACING;
    } else {
        if (searched || dropped) BuildMotion(object, nullptr);
        SteerAlongPath(object);
    }
    return result;
}

int32_t PathingGrid::SetGoal(Object* object, const float* goal, const float* facing, bool noSearch,
                             bool noTurnNode, bool tangent, bool exact) {
    if (object == nullptr || goal == nullptr) return 0;
    // goal and facing are read after the old nodes are freed, so they must not point into the
    // object's own path.
    ClearPath(object);
    PathNode* node = NewNode();
    node->position[0] = goal[0];
    node->position[1] = goal[1];
    node->position[2] = 0.0f;
    if (tangent) node->flags |= PATH_NODE_TANGENT;
    if (exact) node->flags |= PATH_NODE_EXACT;
    if (facing != nullptr) {
        node->flags |= PATH_NODE_FACING;
        std::memcpy(node->facing, facing, sizeof(node->facing));
    }
    PushFront(object, node);
    int32_t result = 2;
    if (!noSearch) {
        node->flags |= PATH_NODE_UNRESOLVED;
        // Planning may free the node, by a failed search or because the object already stands
        // there, so it is not used after this call.
        result = FollowPath(object, 1);
    }
    // 3: turn in place toward the goal first.
    if (!noTurnNode) {
        float location[3];
        object->GetLocation(location);
        // Pushed after the search, so that the turn comes before the waypoints found. REACHED
        // skips the distance test and leaves the facing as the one thing to wait for.
        PathNode* turn = NewNode();
        std::memcpy(turn->position, location, sizeof(location));
        const float dx = goal[0] - location[0], dy = goal[1] - location[1];
        const float distance = std::sqrt(dx * dx + dy * dy);
        // From (0, 0) to (30, 40) the distance is 50 and the facing (0.6, 0.8). At 0.1 units or
        // less no facing is set, and the node is dropped at the next check.
        if (distance > 0.1f) {
            turn->facing[0] = dx / distance;
            turn->facing[1] = dy / distance;
            turn->flags = PATH_NODE_REACHED | PATH_NODE_FACING;
        } else {
            turn->flags = PATH_NODE_REACHED;
        }
        PushFront(object, turn);
    }
    return result;
}

int32_t PathingGrid::SetExactGoal(Object* object, const float* goal, const float* facing, bool noSearch,
                                  bool noTurnNode, bool tangent) {
    return SetGoal(object, goal, facing, noSearch, noTurnNode, tangent, true);
}

int32_t PathingGrid::GoTo(const float* goal, const float* facing, int32_t noTurnNode, int32_t searchOnReplan,
                          Object* object, bool exact) {
    if (object == nullptr || goal == nullptr) return 1;
    SetGoal(object, goal, facing, true, noTurnNode != 0, false, false);
    // The goal's node is the last one, as SetGoal may have put a turn node in front of it.
    PathNode* last = Head(object);
    while (last != nullptr && last->next != nullptr) last = last->next;
    if (last == nullptr) return 1;
    last->flags &= ~PATH_NODE_UNRESOLVED;
    if (exact) last->flags |= PATH_NODE_EXACT;
    if (searchOnReplan == 0) {
        // UpdatePath reads this bit and calls GoTo again instead of searching.
        last->flags |= PATH_NODE_DIRECT;
        float location[3];
        object->GetLocation(location);
        float toward[3] = {goal[0] - location[0], goal[1] - location[1], 0.0f};
        const float length = std::sqrt(toward[0] * toward[0] + toward[1] * toward[1]);
        if (length > 0.0f) {
            toward[0] /= length;
            toward[1] /= length;
        }
        BuildMotion(object, toward);
    } else {
        BuildMotion(object, nullptr);
    }
    return 1;
}

// Re-plans from where the object stands now. A call that comes within kReplanInterval of
// stuckTime, or finds no nodes left, returns 0 and leaves stuckTime as it was.
int32_t PathingGrid::UpdatePath(Object* object) {
    if (object == nullptr) return 0;
    AIPath* path = object->GetPath();
    const float now = g_kivClock.now;
    if (now - path->stuckTime < kReplanInterval) return 0;
    DropReached(object);
    PathNode* last = Head(object);
    if (last == nullptr) return 0;
    while (last->next != nullptr) last = last->next;
    float position[3], facing[3];
    // Copied because GoTo and SetGoal free the old nodes before they read their arguments.
    std::memcpy(position, last->position, sizeof(position));
    std::memcpy(facing, last->facing, sizeof(facing));
    const uint32_t flags = last->flags;
    // 3: only the final node is kept, without its tangent and exact flags.
    int32_t result;
    if ((flags & PATH_NODE_DIRECT) != 0)
        result = GoTo(position, nullptr, 1, 0, object, false);
    else
        result = SetGoal(object, position, (flags & PATH_NODE_FACING) != 0 ? facing : nullptr, false, true,
                         false, false);
    // A failed search leaves no head, and then no motion is built.
    if (PathNode* head = Head(object)) {
        float location[3];
        object->GetLocation(location);
        float toward[3] = {head->position[0] - location[0], head->position[1] - location[1],
                           head->position[2] - location[2]};
        const float length = std::sqrt(toward[0] * toward[0] + toward[1] * toward[1] + toward[2] * toward[2]);
        if (length > 0.0f)
            for (float& t : toward) t /= length;
        BuildMotion(object, toward);
    }
    path->stuckTime = now;
    return result;
}
