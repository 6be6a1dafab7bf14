// Small-block allocation through the memory manager against the C library,
// side by side: one alloc/free pair at a time, and a batch of live blocks
// allocated and then freed (the pattern of a level's objects and lists).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/core/kiv_memory.h"

namespace {

constexpr int kBatch = 1024;

void BM_PoolPair(benchmark::State& state) {
    KIV_Memory& mem = KIV_Memory::Global();
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = mem.Alloc(KIV_MEM_MISC, size, 2, "bench");
        benchmark::DoNotOptimize(p);
        mem.Free(p);
    }
}

void BM_MallocPair(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void BM_PoolBatch(benchmark::State& state) {
    KIV_Memory& mem = KIV_Memory::Global();
    size_t size = size_t(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (auto& p : blocks) p = mem.Alloc(KIV_MEM_MISC, size, 2, "bench");
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks) mem.Free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MallocBatch(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (auto& p : blocks) p = std::malloc(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

BENCHMARK(BM_PoolPair)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_MallocPair)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_PoolBatch)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_MallocBatch)->Arg(16)->Arg(64)->Arg(256);
