// Reading a level's archives through the chunk stream against a plain
// sequential read of the same files, side by side. 256 MiB of archives are
// written to a temporary folder once; both readers run on a warm cache.
// The chunk handlers only touch their payloads: they read them through
// BIG_ReadChunkData into a buffer and fold one byte per 4 KiB.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/filesys/big_archive.h"
#include "engine/filesys/fs_file.h"
#include "engine/streams/kiv_stream.h"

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
        mkdir(folder.c_str(), 0700);
        // One chunk stream cut into equal archives, so chunks span archives.
        std::vector<uint8_t> piece(kTotal / kArchives);
        size_t position = 0;
        uint32_t seed = 1;
        for (size_t a = 0; a < kArchives; ++a) {
            for (auto& b : piece) {
                size_t inChunk = position % (kPayload + 8);
                if (inChunk < 4) {
                    b = uint8_t(0x10 + inChunk);  // tag
                } else if (inChunk < 8) {
                    b = uint8_t(kPayload >> (8 * (inChunk - 4)));
                } else {
                    seed = seed * 1103515245u + 12345u;
                    b = uint8_t(seed >> 24);
                }
                ++position;
            }
            char name[32];
            std::snprintf(name, sizeof(name), "/part%02zu.big", a);
            files.push_back(folder + name);
            FILE* f = std::fopen(files.back().c_str(), "wb");
            if (f == nullptr || std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) std::abort();
            std::fclose(f);
        }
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

uint8_t g_buffer[kPayload];
uint64_t g_fold = 0;
BIG_Loader* g_loader = nullptr;

uint64_t Touch(const uint8_t* data, size_t size) {
    uint64_t fold = 0;
    for (size_t i = 0; i < size; i += 4096) fold += data[i];
    return fold;
}

int OnChunk(uint32_t, uint32_t size) {
    uint32_t got = BIG_ReadChunkData(g_loader, size, g_buffer);
    g_fold += Touch(g_buffer, got);
    return 1;
}

void BM_PlainSequentialRead(benchmark::State& state) {
    Fixture& data = Data();
    std::vector<uint8_t> buffer(256 * 1024);
    for (auto _ : state) {
        uint64_t fold = 0;
        for (const std::string& name : data.files) {
            FS_File file;
            if (!FS_OpenRead(&file, name.c_str())) std::abort();
            for (;;) {
                uint32_t got = FS_Read(uint32_t(buffer.size()), buffer.data(), nullptr, &file);
                fold += Touch(buffer.data(), got);
                if (got < buffer.size()) break;
            }
            FS_Close(&file);
        }
        benchmark::DoNotOptimize(fold);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

void BM_ChunkStream(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state) {
        BIG_Loader loader;
        loader.m_chunkCallback = &OnChunk;
        g_loader = &loader;
        if (!BIG_Open(&loader, data.folder.c_str())) std::abort();
        BIG_Close(&loader);
        KIV_DeleteDeferredStreams(true);
        benchmark::DoNotOptimize(g_fold);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

BENCHMARK(BM_PlainSequentialRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChunkStream)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
