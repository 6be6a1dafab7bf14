// Reading a level's archives through the chunk stream against a plain
// sequential read of the same files, side by side. 256 MiB of archives are
// written to a temporary folder once; every reader runs on a warm cache.
//
//   PlainSequentialRead    one page-aligned buffer of one ring segment
//   PlainReadRoundRing     the same reads round a 4 MiB area, the stream's ring
//                          without the stream: what the ring's size costs alone
//   PlainReadOnThread      the same reads on a second thread that hands each
//                          piece to this one through two atomic counters: what
//                          any reader thread costs here, with nothing else
//   ChunkStream            the level chunk stream; handlers fold their payload
//                          where it lies in the ring, through its read pointer
//   ChunkStreamCopyOut     handlers copy each payload out with BIG_ReadChunkData
//                          first, as most owners do: what the second copy costs
//
// Every reader does the same work with the bytes: it folds one byte per 4 KiB
// (the plain readers every 4,096th byte of each file, the chunk stream's
// handlers every 4,096th byte of each chunk's payload). A reader whose fold
// is not that of the bytes written fails: it read something else.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/filesys/big_archive.h"
#include "engine/filesys/fs_file.h"
#include "engine/streams/kiv_stream.h"
#include "tests/support/big_writer.h"

namespace {

constexpr size_t kTotal = 256u << 20;
constexpr size_t kArchives = 8;
constexpr uint32_t kPayload = 64 * 1024 - 8;  // chunks of 64 KiB with their headers

struct Fixture {
    std::string folder;
    std::vector<std::string> files;
    Fixture() {
        char pattern[] = "/tmp/big_bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        folder = std::string(made) + "/level";
        // One chunk stream cut into equal archives, so chunks span archives.
        BigWriter writer;
        for (uint32_t i = 0; i < kTotal / (kPayload + 8); ++i)
            writer.Chunk(0x13121110, BigWriter::Pattern(kPayload, i));
        std::vector<std::string> names;
        std::vector<size_t> cuts;
        for (size_t a = 0; a < kArchives; ++a) {
            char name[32];
            std::snprintf(name, sizeof(name), "part%02zu.big", a);
            names.push_back(name);
            if (a > 0) cuts.push_back(a * (kTotal / kArchives));
        }
        files = writer.WriteArchives(folder, names, cuts);
        if (files.size() != kArchives) std::abort();
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(folder).parent_path(), ec);
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

uint64_t FoldEvery4K(const uint8_t* data, size_t size) {
    uint64_t fold = 0;
    for (size_t i = 0; i < size; i += 4096) fold += data[i];
    return fold;
}

// What the plain readers must fold: the files as they lie on disk.
uint64_t ExpectedFileFold() {
    static const uint64_t fold = [] {
        uint64_t sum = 0;
        for (const std::string& name : Data().files) {
            std::ifstream in(name, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            sum += FoldEvery4K(bytes.data(), bytes.size());
        }
        return sum;
    }();
    return fold;
}

// What the chunk stream's handlers must fold: every chunk's payload as written.
uint64_t ExpectedPayloadFold() {
    static const uint64_t fold = [] {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kTotal / (kPayload + 8); ++i) {
            const std::string payload = BigWriter::Pattern(kPayload, i);
            sum += FoldEvery4K(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
        }
        return sum;
    }();
    return fold;
}

void CheckFold(benchmark::State& state, uint64_t fold, uint64_t expected) {
    if (fold != expected) state.SkipWithError("the reader folded other bytes than were written");
}

uint8_t g_buffer[kPayload];
uint64_t g_fold = 0;
BIG_Loader* g_loader = nullptr;

// A payload folded where it lies in the ring, piece by piece: the bytes at
// every 4,096th place of the payload, whichever piece holds them.
int TouchInPlace(uint32_t, uint32_t size) {
    KIV_Stream* stream = g_loader->m_stream;
    uint32_t done = 0;
    while (done < size) {
        const uint8_t* data = nullptr;
        uint32_t run = stream->GetReadPointer(&data);
        if (run == 0) break;
        run = run < size - done ? run : size - done;
        for (uint32_t i = (4096 - done % 4096) % 4096; i < run; i += 4096) g_fold += data[i];
        stream->Consume(run);
        done += run;
    }
    return 1;
}

int CopyOut(uint32_t, uint32_t size) {
    uint32_t got = BIG_ReadChunkData(g_loader, size, g_buffer);
    g_fold += FoldEvery4K(g_buffer, got);
    return 1;
}

// Reads every file in pieces of one ring segment, the n-th piece into slot
// n mod slots of a page-aligned area: one slot is the plain reader's single
// buffer, 16 slots is the chunk stream's ring without the stream around it.
void ReadPlain(benchmark::State& state, size_t slots) {
    Fixture& data = Data();
    size_t area = slots * BIG_SEGMENT_SIZE;
    auto* memory = static_cast<uint8_t*>(std::aligned_alloc(4096, area));
    if (memory == nullptr) std::abort();
    std::memset(memory, 0, area);
    uint64_t fold = 0;
    for (auto _ : state) {
        fold = 0;
        size_t slot = 0;
        for (const std::string& name : data.files) {
            FS_File file;
            if (!FS_OpenRead(&file, name.c_str())) std::abort();
            for (;;) {
                uint8_t* buffer = memory + slot * BIG_SEGMENT_SIZE;
                slot = (slot + 1) % slots;
                uint32_t got = FS_Read(BIG_SEGMENT_SIZE, buffer, nullptr, &file);
                fold += FoldEvery4K(buffer, got);
                if (got < BIG_SEGMENT_SIZE) break;
            }
            FS_Close(&file);
        }
        benchmark::DoNotOptimize(fold);
    }
    std::free(memory);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    CheckFold(state, fold, ExpectedFileFold());
}

void BM_PlainSequentialRead(benchmark::State& state) {
    ReadPlain(state, 1);
}

void BM_PlainReadRoundRing(benchmark::State& state) {
    ReadPlain(state, BIG_RING_SIZE / BIG_SEGMENT_SIZE);
}

void BM_PlainReadOnThread(benchmark::State& state) {
    Fixture& data = Data();
    constexpr size_t kSlots = BIG_RING_SIZE / BIG_SEGMENT_SIZE;
    auto* memory = static_cast<uint8_t*>(std::aligned_alloc(4096, BIG_RING_SIZE));
    if (memory == nullptr) std::abort();
    std::memset(memory, 0, BIG_RING_SIZE);
    uint32_t sizes[kSlots] = {};
    uint64_t fold = 0;
    for (auto _ : state) {
        std::atomic<uint64_t> produced{0};
        std::atomic<uint64_t> consumed{0};
        std::atomic<bool> done{false};
        std::thread reader([&] {
            uint64_t n = 0;
            for (const std::string& name : data.files) {
                FS_File file;
                if (!FS_OpenRead(&file, name.c_str())) std::abort();
                for (;;) {
                    while (n - consumed.load(std::memory_order_acquire) == kSlots) {
                    }
                    size_t slot = n % kSlots;
                    sizes[slot] = FS_Read(BIG_SEGMENT_SIZE, memory + slot * BIG_SEGMENT_SIZE, nullptr, &file);
                    produced.store(++n, std::memory_order_release);
                    if (sizes[slot] < BIG_SEGMENT_SIZE) break;
                }
                FS_Close(&file);
            }
            done.store(true, std::memory_order_release);
        });
        fold = 0;
        for (uint64_t n = 0;; ++n) {
            while (produced.load(std::memory_order_acquire) == n && !done.load(std::memory_order_acquire)) {
            }
            if (produced.load(std::memory_order_acquire) == n) break;
            size_t slot = n % kSlots;
            fold += FoldEvery4K(memory + slot * BIG_SEGMENT_SIZE, sizes[slot]);
            consumed.store(n + 1, std::memory_order_release);
        }
        reader.join();
        benchmark::DoNotOptimize(fold);
    }
    std::free(memory);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    CheckFold(state, fold, ExpectedFileFold());
}

void ReadThroughChunkStream(benchmark::State& state, int (*handler)(uint32_t, uint32_t)) {
    Fixture& data = Data();
    for (auto _ : state) {
        g_fold = 0;
        BIG_Loader loader;
        loader.m_chunkCallback = handler;
        g_loader = &loader;
        if (!BIG_Open(&loader, data.folder.c_str())) std::abort();
        BIG_Close(&loader);
        KIV_DeleteDeferredStreams(true);
        benchmark::DoNotOptimize(g_fold);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
    CheckFold(state, g_fold, ExpectedPayloadFold());
}

void BM_ChunkStream(benchmark::State& state) {
    ReadThroughChunkStream(state, &TouchInPlace);
}

void BM_ChunkStreamCopyOut(benchmark::State& state) {
    ReadThroughChunkStream(state, &CopyOut);
}

BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PlainReadRoundRing)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_PlainReadOnThread)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChunkStream)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChunkStreamCopyOut)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
