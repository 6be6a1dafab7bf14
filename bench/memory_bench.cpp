// The memory manager against the C library's malloc, side by side.
//
//   PoolReplay/<phase>/0, MallocReplay/<phase>/0
//       the game's own allocations, replayed: every operator new and delete
//       of the sample mission as a player starts it (lev_1_m1 loaded, then
//       900 frames at a fixed 16 ms step, 14.4 s of play), in their order,
//       with their sizes, each block freed where the game freed it. Phase 0
//       is the level's load (before the game clock starts: 96,560 blocks
//       made), phase 1 the play that follows (108,734 blocks, about 120 a
//       frame), with what the load left alive made untimed first. The pool
//       side asks as operator new does (category New, 16-byte alignment).
//       Both must make and free the same blocks, or the run fails.
//   PoolReplay/<phase>/<part>, MallocReplay/<phase>/<part>  (part 1 or 2)
//       the same replay cut in two by the blocks' sizes, to show where the
//       pools win: part 1 makes and frees only the blocks the pools hold
//       (up to KIV_Memory::kLargestPoolItem bytes; 92 % of the load's blocks,
//       96 % of the play's), part 2 only the larger ones, which the memory
//       manager hands to malloc with a record of its own
//   PoolPair/<size>, MallocPair/<size>     one alloc/free pair at a time
//   PoolBatch/<size>, MallocBatch/<size>   1,024 live blocks made, then freed
//
// The recording (bench/data/lev_1_m1_allocations.bin) was taken from the
// game's global allocation operators: a header ("KIVALLOC", then the event
// count, the events of the load and the stream's size, u32 each) and a
// zlib stream of varints, one per event: a block made, (size << 1), or a
// block freed, ((blocks made so far - its number) << 1) | 1. Run from the
// build folder's bench/ or give the file in GAME_ALLOCATION_TRACE.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/kiv_memory.h"

namespace {

constexpr int kBatch = 1024;
constexpr int kNewLog2Align = 4;  // operator new's alignment

// --- The game's allocations ---------------------------------------------------------------

struct Event {
    bool free;
    uint32_t value;  // a size, or the number of the block freed
};

struct Recording {
    std::vector<Event> events;
    std::vector<uint32_t> sizes;  // of each block, by its number
    size_t loadEvents = 0;
    size_t blocks = 0;
    std::string error;
};

uint32_t Word(const std::vector<unsigned char>& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

Recording Load() {
    Recording r;
    const char* given = std::getenv("GAME_ALLOCATION_TRACE");
    const std::vector<std::string> candidates =
        given != nullptr ? std::vector<std::string>{given}
                         : std::vector<std::string>{"data/lev_1_m1_allocations.bin",
                                                    GAME_SOURCE_DIR "/bench/data/lev_1_m1_allocations.bin"};
    std::vector<unsigned char> file;
    for (const std::string& path : candidates) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        file.assign(std::istreambuf_iterator<char>(in), {});
        break;
    }
    if (file.size() < 20 || std::memcmp(file.data(), "KIVALLOC", 8) != 0) {
        r.error = "no allocation recording";
        return r;
    }
    const uint32_t count = Word(file, 8), load = Word(file, 12), raw = Word(file, 16);
    if (load > count || raw > (64u << 20) || count > raw) {
        r.error = "a damaged allocation recording";
        return r;
    }
    std::vector<unsigned char> stream(raw);
    uLongf size = raw;
    if (uncompress(stream.data(), &size, file.data() + 20, uLong(file.size() - 20)) != Z_OK || size != raw) {
        r.error = "a damaged allocation recording";
        return r;
    }
    size_t at = 0;
    while (at < stream.size() && r.events.size() < count) {
        uint64_t v = 0;
        for (int shift = 0; at < stream.size() && shift < 64; shift += 7) {
            v |= uint64_t(stream[at] & 0x7F) << shift;
            if ((stream[at++] & 0x80) == 0) break;
        }
        Event e{(v & 1) != 0, uint32_t(v >> 1)};
        if (e.free) {
            if (e.value == 0 || e.value > r.blocks) {
                r.error = "a damaged allocation recording";
                return r;
            }
            e.value = uint32_t(r.blocks - e.value);
        } else {
            ++r.blocks;
            r.sizes.push_back(e.value);
        }
        r.events.push_back(e);
    }
    if (r.events.size() != count) r.error = "a damaged allocation recording";
    r.loadEvents = load;
    return r;
}

// The recording cut to the blocks of one part (0 all, 1 those the pools
// hold, 2 the larger ones), the blocks numbered again in the order they are made.
bool InPart(uint32_t size, int part) {
    return part == 0 || (part == 1) == (size <= KIV_Memory::kLargestPoolItem);
}

Recording Cut(const Recording& all, int part) {
    if (!all.error.empty() || part == 0) return all;
    Recording r;
    std::vector<uint32_t> renumbered(all.blocks, 0);
    size_t made = 0;
    for (size_t i = 0; i < all.events.size(); ++i) {
        if (i == all.loadEvents) r.loadEvents = r.events.size();
        const Event& e = all.events[i];
        if (e.free) {
            if (InPart(all.sizes[e.value], part)) r.events.push_back({true, renumbered[e.value]});
            continue;
        }
        const size_t number = made++;
        if (!InPart(e.value, part)) continue;
        renumbered[number] = uint32_t(r.blocks++);
        r.sizes.push_back(e.value);
        r.events.push_back(e);
    }
    if (all.loadEvents == all.events.size()) r.loadEvents = r.events.size();
    return r;
}

const Recording& TheRecording(int part) {
    static const Recording all = Load();
    static const Recording parts[3] = {all, Cut(all, 1), Cut(all, 2)};
    return parts[part >= 0 && part <= 2 ? part : 0];
}

struct PoolSide {
    static void* Make(size_t size) {
        return KIV_Memory::Global().Alloc(KIV_MEM_NEW, size, kNewLog2Align, "new");
    }
    static void Drop(void* p) { KIV_Memory::Global().Free(p); }
};

struct MallocSide {
    static void* Make(size_t size) { return std::malloc(size); }
    static void Drop(void* p) { std::free(p); }
};

// What a replay did: blocks made and freed, bytes asked for; a block that did not come is counted too.
struct Tally {
    uint64_t made = 0, freed = 0, bytes = 0, missing = 0;
    bool operator==(const Tally&) const = default;
};

template <class Side>
void Replay(const std::vector<Event>& events, size_t from, size_t to, std::vector<void*>& blocks,
            size_t& next, Tally& tally) {
    for (size_t i = from; i < to; ++i) {
        const Event& e = events[i];
        if (e.free) {
            Side::Drop(blocks[e.value]);
            blocks[e.value] = nullptr;
            ++tally.freed;
        } else {
            void* p = Side::Make(e.value);
            tally.missing += p == nullptr ? 1 : 0;
            blocks[next++] = p;
            ++tally.made;
            tally.bytes += e.value;
        }
    }
}

template <class Side>
void RunReplay(benchmark::State& state) {
    const Recording& r = TheRecording(state.range(1));
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const bool play = state.range(0) == 1;
    const size_t from = play ? r.loadEvents : 0, to = play ? r.events.size() : r.loadEvents;
    std::vector<void*> blocks(r.blocks, nullptr);
    Tally tally;
    for (auto _ : state) {
        state.PauseTiming();
        size_t next = 0;
        Tally before;
        if (play) Replay<Side>(r.events, 0, r.loadEvents, blocks, next, before);
        tally = Tally{};
        state.ResumeTiming();
        Replay<Side>(r.events, from, to, blocks, next, tally);
        state.PauseTiming();
        for (void*& p : blocks) {  // what the game still held when the recording ended
            if (p != nullptr) Side::Drop(p);
            p = nullptr;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tally.made + tally.freed));
    state.counters["made"] = double(tally.made);
    state.counters["freed"] = double(tally.freed);
    // Both sides must make and free the same blocks: the first side of a
    // phase and part to finish sets the tally, the other must match it.
    static std::map<std::pair<int64_t, int64_t>, Tally> first;
    const auto [it, inserted] = first.emplace(std::make_pair(state.range(0), state.range(1)), tally);
    if (tally.missing != 0 || tally.made == 0 || !(it->second == tally))
        state.SkipWithError("the pools and malloc did different work");
}

void BM_PoolReplay(benchmark::State& state) {
    RunReplay<PoolSide>(state);
}

void BM_MallocReplay(benchmark::State& state) {
    RunReplay<MallocSide>(state);
}

// --- Patterns of one size --------------------------------------------------------------------

template <class Side>
void RunPairs(benchmark::State& state) {
    const auto size = size_t(state.range(0));
    for (auto _ : state) {
        void* p = Side::Make(size);
        benchmark::DoNotOptimize(p);
        Side::Drop(p);
    }
}

template <class Side>
void RunBatches(benchmark::State& state) {
    const auto size = size_t(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (auto& p : blocks) p = Side::Make(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* p : blocks) Side::Drop(p);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_PoolPair(benchmark::State& state) {
    RunPairs<PoolSide>(state);
}
void BM_MallocPair(benchmark::State& state) {
    RunPairs<MallocSide>(state);
}
void BM_PoolBatch(benchmark::State& state) {
    RunBatches<PoolSide>(state);
}
void BM_MallocBatch(benchmark::State& state) {
    RunBatches<MallocSide>(state);
}

}  // namespace

// Phase (0 the load, 1 the play), part (0 every block, 1 the pools' sizes, 2 the larger).
BENCHMARK(BM_PoolReplay)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MallocReplay)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolPair)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_MallocPair)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_PoolBatch)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_MallocBatch)->Arg(16)->Arg(64)->Arg(256);
