// The pathing grid's A* beside a textbook one, on the same 512 x 512 grid
// with obstacles and the same 1000 fixed start and goal pairs:
//
//   FindPath/<set>       PathingGrid::FindPath (line test first, fixed node
//                        table, 251-bucket hash, 1-based heap, 2000 nodes)
//   TextbookAStar/<set>  std::priority_queue and std::unordered_map, four
//                        neighbours, unit steps, the same Euclidean estimate,
//                        no node limit
//
// Set 0 is every pair; set 1 the pairs the textbook search reaches recording
// at most 2000 cells (where neither search runs out of room). The counters
// give the pairs run and how many each reached; FindPath also checks that on
// set 1 its routes are exactly as long as the textbook's wherever it reaches
// the goal (a failed run says so; "gave_up" counts the pairs whose search
// filled its node table first). Target: FindPath at least as
// fast as the textbook search on set 1. Build without sanitizers for figures, e.g.
// in a -DCMAKE_BUILD_TYPE=Release folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <unordered_map>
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

// Steps of the shortest four-connected route, or -1; nodes, when given,
// receives the cells the search recorded.
int ReferenceSearch(const Scene& scene, int sc, int sr, int gc, int gr, size_t* nodes = nullptr) {
    struct Open {
        float f;
        int g;
        int cell;
        bool operator<(const Open& o) const { return f > o.f; }
    };
    auto estimate = [&](int c, int r) { return std::sqrt(float((c - gc) * (c - gc) + (r - gr) * (r - gr))); };
    std::priority_queue<Open> open;
    std::unordered_map<int, int> best;
    const int start = sr * kSide + sc, goal = gr * kSide + gc;
    best[start] = 0;
    open.push({estimate(sc, sr), 0, start});
    static const int kStep[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
    while (!open.empty()) {
        const Open node = open.top();
        open.pop();
        if (node.cell == goal) {
            if (nodes != nullptr) *nodes = best.size();
            return node.g;
        }
        auto known = best.find(node.cell);
        if (known != best.end() && known->second < node.g) continue;
        const int c = node.cell % kSide, r = node.cell / kSide;
        for (const auto& step : kStep) {
            const int nc = c + step[0], nr = r + step[1];
            if (!scene.Free(nc, nr)) continue;
            const int cell = nr * kSide + nc, g = node.g + 1;
            auto it = best.find(cell);
            if (it != best.end() && it->second <= g) continue;
            best[cell] = g;
            open.push({float(g) + estimate(nc, nr), g, cell});
        }
    }
    if (nodes != nullptr) *nodes = best.size();
    return -1;
}

// The pairs the textbook search reaches recording at most 2000 cells: the
// ones neither search gives up on for room.
const std::vector<int>& ComparablePairs() {
    static const std::vector<int> pairs = [] {
        const Scene& scene = TheScene();
        std::vector<int> found;
        for (int i = 0; i < kPairs; ++i) {
            size_t nodes = 0;
            const int steps = ReferenceSearch(scene, scene.starts[i].first, scene.starts[i].second,
                                              scene.goals[i].first, scene.goals[i].second, &nodes);
            if (steps >= 0 && nodes <= PathingGrid::kSearchNodes) found.push_back(i);
        }
        return found;
    }();
    return pairs;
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

// Over the comparable pairs: those on which both searches reach the goal but
// with routes of different lengths (both are shortest four-connected routes,
// so there must be none), and those the grid's search gives up on (its node
// table full, where a different order of equal nodes filled it sooner).
struct LengthCheck {
    int mismatches = 0;
    int gaveUp = 0;
};
const LengthCheck& CheckLengths() {
    static const LengthCheck check = [] {
        Scene& scene = TheScene();
        LengthCheck result;
        for (int i : ComparablePairs()) {
            const int reference = ReferenceSearch(scene, scene.starts[i].first, scene.starts[i].second,
                                                  scene.goals[i].first, scene.goals[i].second);
            const int grid = GridSteps(scene, i);
            if (grid < 0)
                ++result.gaveUp;
            else if (grid != reference)
                ++result.mismatches;
        }
        return result;
    }();
    return check;
}

// The pairs of a run: all of them (0) or the comparable ones (1).
std::vector<int> Pairs(const benchmark::State& state) {
    if (state.range(0) == 1) return ComparablePairs();
    std::vector<int> all(kPairs);
    for (int i = 0; i < kPairs; ++i) all[size_t(i)] = i;
    return all;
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
    state.counters["pairs"] = double(pairs.size());
    state.counters["reached"] = double(reached);
    // Both searches must find routes of the same length where both reach the goal.
    const LengthCheck& check = CheckLengths();
    state.counters["length_mismatches"] = double(check.mismatches);
    state.counters["gave_up"] = double(check.gaveUp);
    if (check.mismatches != 0) state.SkipWithError("the two searches found routes of different lengths");
}
BENCHMARK(FindPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void TextbookAStar(benchmark::State& state) {
    const Scene& scene = TheScene();
    const std::vector<int> pairs = Pairs(state);
    int64_t reached = 0;
    for (auto _ : state) {
        reached = 0;
        for (int i : pairs) {
            const int steps = ReferenceSearch(scene, scene.starts[i].first, scene.starts[i].second,
                                              scene.goals[i].first, scene.goals[i].second);
            benchmark::DoNotOptimize(steps);
            if (steps >= 0) ++reached;
        }
    }
    state.counters["pairs"] = double(pairs.size());
    state.counters["reached"] = double(reached);
}
BENCHMARK(TextbookAStar)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
