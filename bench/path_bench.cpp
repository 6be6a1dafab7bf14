// The pathing grid's A* beside a textbook one, on the same 512 x 512 grid
// with obstacles and the same 1000 fixed start and goal pairs:
//
//   FindPath/<set>       PathingGrid::FindPath as the game calls it (line test
//                        first, fixed node table, 251-bucket hash, 1-based
//                        heap, 2000 nodes, the route smoothed, five waypoints)
//   TextbookAStar/<set>  A* on flat arrays (a cost and a parent per cell,
//                        stamped per search), std::priority_queue, four
//                        neighbours, unit steps, the same Euclidean estimate,
//                        no node limit, the route read back
//
// Set 0 is every pair; set 1 the pairs on which both are held to the same
// work: the textbook search reaches the goal recording at most 2000 cells
// (where neither search runs out of room) and the grid's search reaches it
// too ("gave_up" counts the few left out because the grid's table filled
// first). On set 1 both must reach every goal with routes of the same length,
// or the run fails. Target: FindPath at least as fast as the textbook search
// on set 1. Build without sanitizers for figures, e.g. in a
// -DCMAKE_BUILD_TYPE=Release folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/ai/pathing_grid.h"

namespace {

constexpr int kSide = 512;
constexpr int kPairs = 1000;

// A fixed sequence (the same on every run and machine).
struct Lcg {
    uint32_t state = 12345u;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Below(int n) { return int(Next() % uint32_t(n)); }
};

struct Scene {
    std::vector<uint8_t> blocked;                    // by row, then column
    std::vector<std::pair<int, int>> starts, goals;  // (column, row)
    PathingGrid grid;

    Scene() : blocked(size_t(kSide) * kSide, 0) {
        KIV_DebugQuietPush();
        Lcg random;
        // Walls of 10 to 60 cells across and down, and scattered blocks.
        for (int i = 0; i < 900; ++i) {
            const int c = random.Below(kSide), r = random.Below(kSide), length = 10 + random.Below(51);
            const bool across = (random.Next() & 1u) != 0;
            for (int k = 0; k < length; ++k) {
                const int cc = across ? c + k : c, rr = across ? r : r + k;
                if (cc < kSide && rr < kSide) blocked[size_t(rr) * kSide + size_t(cc)] = 1;
            }
        }
        for (int i = 0; i < 6000; ++i)
            blocked[size_t(random.Below(kSide)) * kSide + size_t(random.Below(kSide))] = 1;
        const float bounds[6] = {0.0f, 0.0f, 0.0f, 10.0f * kSide - 1.0f, 10.0f * kSide - 1.0f, 10.0f};
        grid.BeginBuild(bounds);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                if (blocked[size_t(r) * kSide + size_t(c)] != 0) grid.SetCellBits(r, c, 1, true);
        grid.EndBuild();
        // Pairs on free cells, 5 to 40 cells apart in each direction.
        while (int(starts.size()) < kPairs) {
            const int c = random.Below(kSide), r = random.Below(kSide);
            const int gc = c + random.Below(71) - 35, gr = r + random.Below(71) - 35;
            if (gc < 0 || gr < 0 || gc >= kSide || gr >= kSide) continue;
            if (blocked[size_t(r) * kSide + size_t(c)] != 0 || blocked[size_t(gr) * kSide + size_t(gc)] != 0)
                continue;
            starts.emplace_back(c, r);
            goals.emplace_back(gc, gr);
        }
        KIV_DebugQuietPop();
    }
    bool Free(int c, int r) const {
        return c >= 0 && r >= 0 && c < kSide && r < kSide && blocked[size_t(r) * kSide + size_t(c)] == 0;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The textbook A* written on flat arrays, as one would for a grid: every
// cell's cost from the start and the cell it was reached from, each stamped
// with the search that wrote it (so that no search clears them), and
// std::priority_queue as the open list, a cell's stale entries skipped when
// they come out. Four neighbours, unit steps, the same Euclidean estimate, no
// node limit; the route is read back from the goal, as a search for a route
// must.
class FlatAStar {
  public:
    explicit FlatAStar(const Scene& scene)
        : m_scene(scene), m_g(kCells), m_from(kCells), m_stamp(kCells, 0) {}

    // Steps of the shortest four-connected route, or -1; route receives its
    // cells from the start to the goal, recorded how many cells the search
    // gave a cost.
    int Search(int sc, int sr, int gc, int gr, std::vector<int>* route, size_t* recorded = nullptr) {
        ++m_search;
        route->clear();
        auto estimate = [&](int c, int r) {
            return std::sqrt(float((c - gc) * (c - gc) + (r - gr) * (r - gr)));
        };
        const int start = sr * kSide + sc, goal = gr * kSide + gc;
        while (!m_open.empty()) m_open.pop();
        size_t count = 1;
        Record(start, 0, start);
        m_open.push({estimate(sc, sr), 0, start});
        static const int kStep[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
        int steps = -1;
        while (!m_open.empty()) {
            const Open node = m_open.top();
            m_open.pop();
            if (node.cell == goal) {
                steps = node.g;
                break;
            }
            if (m_g[size_t(node.cell)] < node.g) continue;  // a stale entry
            const int c = node.cell % kSide, r = node.cell / kSide;
            for (const auto& step : kStep) {
                const int nc = c + step[0], nr = r + step[1];
                if (!m_scene.Free(nc, nr)) continue;
                const int cell = nr * kSide + nc, g = node.g + 1;
                if (m_stamp[size_t(cell)] == m_search) {
                    if (m_g[size_t(cell)] <= g) continue;
                } else {
                    ++count;
                }
                Record(cell, g, node.cell);
                m_open.push({float(g) + estimate(nc, nr), g, cell});
            }
        }
        if (recorded != nullptr) *recorded = count;
        if (steps < 0) return -1;
        for (int cell = goal;; cell = m_from[size_t(cell)]) {
            route->push_back(cell);
            if (cell == start) break;
        }
        std::reverse(route->begin(), route->end());
        return steps;
    }

  private:
    static constexpr size_t kCells = size_t(kSide) * kSide;
    struct Open {
        float f;
        int g;
        int cell;
        bool operator<(const Open& o) const { return f > o.f; }
    };
    void Record(int cell, int g, int from) {
        m_stamp[size_t(cell)] = m_search;
        m_g[size_t(cell)] = g;
        m_from[size_t(cell)] = from;
    }

    const Scene& m_scene;
    std::vector<int> m_g, m_from;
    std::vector<uint32_t> m_stamp;
    uint32_t m_search = 0;
    std::priority_queue<Open> m_open;
};

FlatAStar& TheReference() {
    static FlatAStar reference(TheScene());
    return reference;
}

float Centre(int index) {
    return 10.0f * float(index) + 5.0f;
}

// Steps of the grid's route for a pair, or -1 when it does not reach the
// goal: its waypoints are joined by four-connected lines (the smoothing keeps
// only such shortcuts), each as many steps as its cells differ across and down.
int GridSteps(Scene& scene, int i) {
    const float start[3] = {Centre(scene.starts[i].first), Centre(scene.starts[i].second), 0.0f};
    const float goal[3] = {Centre(scene.goals[i].first), Centre(scene.goals[i].second), 0.0f};
    static PathWaypoint waypoints[PathingGrid::kMaxChain];
    int32_t count = 0;
    if (scene.grid.FindPath(goal, start, int32_t(PathingGrid::kMaxChain), &count, waypoints) != PATH_FOUND)
        return -1;
    int steps = 0, c = scene.starts[i].first, r = scene.starts[i].second;
    for (int32_t k = 0; k < count; ++k) {
        steps += std::abs(waypoints[k].column - c) + std::abs(waypoints[k].row - r);
        c = waypoints[k].column;
        r = waypoints[k].row;
    }
    return c == scene.goals[i].first && r == scene.goals[i].second ? steps : -1;
}

// The pairs on which both searches can be held to the same work: the
// textbook search reaches the goal recording at most as many cells as the
// grid's node table holds, and the grid's search reaches it too (it gives up
// on a few, its table filled sooner by another order of equal nodes: those
// are counted and left out). Both find shortest four-connected routes, so
// their lengths must agree on every one of them.
struct Comparison {
    std::vector<int> pairs;
    int gaveUp = 0;
    int mismatches = 0;
};
const Comparison& Compare() {
    static const Comparison comparison = [] {
        Scene& scene = TheScene();
        FlatAStar& reference = TheReference();
        Comparison result;
        std::vector<int> route;
        for (int i = 0; i < kPairs; ++i) {
            size_t recorded = 0;
            const int steps =
                reference.Search(scene.starts[i].first, scene.starts[i].second, scene.goals[i].first,
                                 scene.goals[i].second, &route, &recorded);
            if (steps < 0 || recorded > PathingGrid::kSearchNodes) continue;
            const int grid = GridSteps(scene, i);
            if (grid < 0) {
                ++result.gaveUp;
                continue;
            }
            if (grid != steps) ++result.mismatches;
            result.pairs.push_back(i);
        }
        return result;
    }();
    return comparison;
}

// The pairs of a run: all of them (0) or the comparable ones (1).
std::vector<int> Pairs(const benchmark::State& state) {
    if (state.range(0) == 1) return Compare().pairs;
    std::vector<int> all(kPairs);
    for (int i = 0; i < kPairs; ++i) all[size_t(i)] = i;
    return all;
}

// The counters of a run; on the comparable pairs every search must reach its
// goal, and the two searches' routes must be as long.
void Report(benchmark::State& state, size_t pairs, int64_t reached) {
    const Comparison& comparison = Compare();
    state.counters["pairs"] = double(pairs);
    state.counters["reached"] = double(reached);
    state.counters["length_mismatches"] = double(comparison.mismatches);
    state.counters["gave_up"] = double(comparison.gaveUp);
    if (comparison.mismatches != 0) state.SkipWithError("the two searches found routes of different lengths");
    if (state.range(0) == 1 && reached != int64_t(pairs))
        state.SkipWithError("a search missed a goal of the pairs both must reach");
}

void FindPath(benchmark::State& state) {
    Scene& scene = TheScene();
    const std::vector<int> pairs = Pairs(state);
    int64_t reached = 0;
    for (auto _ : state) {
        reached = 0;
        for (int i : pairs) {
            const float start[3] = {Centre(scene.starts[i].first), Centre(scene.starts[i].second), 0.0f};
            const float goal[3] = {Centre(scene.goals[i].first), Centre(scene.goals[i].second), 0.0f};
            PathWaypoint waypoints[PathingGrid::kMaxWaypoints];
            int32_t count = 0;
            const int32_t result =
                scene.grid.FindPath(goal, start, PathingGrid::kMaxWaypoints, &count, waypoints);
            benchmark::DoNotOptimize(waypoints);
            if (result == PATH_FOUND) ++reached;
        }
    }
    Report(state, pairs.size(), reached);
}
BENCHMARK(FindPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void TextbookAStar(benchmark::State& state) {
    const Scene& scene = TheScene();
    FlatAStar& reference = TheReference();
    const std::vector<int> pairs = Pairs(state);
    std::vector<int> route;
    int64_t reached = 0;
    for (auto _ : state) {
        reached = 0;
        for (int i : pairs) {
            const int steps = reference.Search(scene.starts[i].first, scene.starts[i].second,
                                               scene.goals[i].first, scene.goals[i].second, &route);
            benchmark::DoNotOptimize(route.data());
            if (steps >= 0) ++reached;
        }
    }
    Report(state, pairs.size(), reached);
}
BENCHMARK(TextbookAStar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
