// Loads arbitrary landscape chunk payloads (without a running game: no
// physics world, renderer or object grid) and, when one is accepted, reads
// the columns of its cell grid (all of a small grid, and one beyond each
// edge) through the collector, and builds view polygons over it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/anim/anm_skin.h"
#include "engine/core/kiv_debug.h"
#include "fuzz/fuzz_input_file.h"
#include "game/landscape/landscape_system.h"

namespace {

struct Counter {
    LandscapeCollector base;
    uint32_t primitives;
};

void Count(const ANM_Primitive* primitive, LandscapeCollector* collector) {
    Counter* counter = reinterpret_cast<Counter*>(collector);
    counter->primitives += primitive->indexCount;
}

// Every coordinate of an axis of n cells and one beyond each end; a few for long axes.
std::vector<int32_t> Samples(int32_t n) {
    if (n > 64) return {-1, 0, 1, n / 2, n - 2, n - 1, n};
    std::vector<int32_t> all;
    for (int32_t i = -1; i <= n; ++i) all.push_back(i);
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    KIV_DebugQuietPush();
    FuzzDefaultMaxLen(argc, argv, 128 * 1024);  // a level's landscape chunk holds tens of kilobytes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    LandscapeSystem landscape;
    if (landscape.LoadFromMemory(data, uint32_t(size))) {
        const LandscapeExtent& e = landscape.GetExtent();
        Counter counter{{&Count}, 0};
        for (int32_t y : Samples(e.ny))
            for (int32_t x : Samples(e.nx)) {
                const int32_t cell[2] = {x, y};
                landscape.CollectCell(cell, &counter.base);
                landscape.DrawCell(cell);
            }
        float bounds[6];
        landscape.GetWorldBounds(bounds);
        const float planes[24] = {1, 0,  0, -bounds[0], -1, 0, 0, bounds[3], 0,    1,    0,     -bounds[1],
                                  0, -1, 0, bounds[4],  0,  0, 1, 0,         0.3f, 0.4f, -0.5f, 7.0f};
        LandscapeViewPolygon polygon;
        const float direction[3] = {-0.3f, 0.9f, 0.0f};
        BuildLandscapeViewPolygon(e, planes, 6, direction, &polygon);
        landscape.BuildViewPolygon(planes, 6, &polygon);
    }
    landscape.Unload();
    return 0;
}
