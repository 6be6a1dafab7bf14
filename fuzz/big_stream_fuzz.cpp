// The level chunk stream on arbitrary archive bytes. The first byte chooses
// where the input is split over two archives and how the chunk callback
// treats payloads; the rest is the chunk stream itself. The callback reads
// whole payloads, parts of them or nothing, and sometimes reads past them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/kiv_debug.h"
#include "engine/filesys/big_archive.h"
#include "engine/streams/kiv_stream.h"

namespace {

BIG_Loader* g_loader = nullptr;
uint8_t g_mode = 0;
uint8_t g_sink[4096];

std::string& Folder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/big_fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        return std::string(made);
    }();
    return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

int OnChunk(uint32_t tag, uint32_t size) {
    switch ((tag ^ g_mode) & 3) {
        case 0:
            return 0;  // skipped
        case 1: {
            uint32_t left = size;
            while (left > 0) {
                uint32_t n = left < sizeof(g_sink) ? left : uint32_t(sizeof(g_sink));
                uint32_t got = BIG_ReadChunkData(g_loader, n, g_sink);
                if (got < n) break;
                left -= got;
            }
            return 1;
        }
        case 2:
            BIG_ReadChunkData(g_loader, size / 2, nullptr);  // half: the loader skips the rest
            return 1;
        default:
            BIG_ReadChunkData(g_loader, size + 16, nullptr);  // past its own payload
            return 1;
    }
}

void OnError(int) {}
void OnProgress(float fraction) {
    if (!(fraction >= 0.0f && fraction <= 1.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool quiet = [] {
        KIV_DebugQuietPush();
        return true;
    }();
    (void)quiet;
    g_mode = data[0];
    ++data;
    --size;
    size_t cut = size == 0 ? 0 : (size_t(g_mode) * size) / 255;
    std::string level = Folder() + "/level";
    static bool made = [&] { return mkdir(level.c_str(), 0700) == 0; }();
    (void)made;
    WriteFile(level + "/a.big", data, cut);
    WriteFile(level + "/b.big", data + cut, size - cut);

    BIG_Loader loader;
    loader.m_chunkCallback = &OnChunk;
    loader.m_errorCallback = &OnError;
    loader.m_progressCallback = &OnProgress;
    g_loader = &loader;
    BIG_Open(&loader, level.c_str());
    BIG_Close(&loader);
    KIV_DeleteDeferredStreams(true);
    g_loader = nullptr;
    return 0;
}
