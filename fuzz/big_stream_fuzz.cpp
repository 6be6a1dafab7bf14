// The level chunk stream on arbitrary bytes, fed from memory. The first byte
// chooses where the bytes are split over two buffers of the stream (a chunk
// may span them, as it spans archives), how the chunk callback treats
// payloads, and whether the stream fails before the first header is read;
// the rest is the chunk stream itself. The callback reads whole payloads,
// parts of them or nothing, sometimes reads past them, and may fail the
// stream in the middle.
//
// Whatever happens, the reader answers true exactly when the error callback
// was not called, and calls it at most once.
#include <cstdint>
#include <cstdlib>

#include "engine/core/kiv_debug.h"
#include "engine/filesys/big_archive.h"
#include "engine/streams/kiv_stream.h"

namespace {

BIG_Loader* g_loader = nullptr;
KIV_Stream* g_stream = nullptr;
uint8_t g_mode = 0;
int g_errors = 0;
uint8_t g_sink[4096];

int OnChunk(uint32_t tag, uint32_t size) {
    switch ((tag ^ g_mode) & 7) {
        case 0:
            return 0;  // skipped
        case 1:
        case 4: {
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
        case 5:
            BIG_ReadChunkData(g_loader, size / 2, nullptr);  // half: the reader skips the rest
            return 1;
        case 3:
            BIG_ReadChunkData(g_loader, size + 16, nullptr);  // past its own payload
            return 1;
        case 6:
            g_stream->Open("", 0, false, false);  // a plain stream fails on an open
            BIG_ReadChunkData(g_loader, size, nullptr);
            return 1;
        default:
            return 1;  // taken, payload left to the reader
    }
}

void OnError(int code) {
    if (code != -1) std::abort();
    ++g_errors;
}

void OnProgress(float fraction) {
    if (!(fraction >= 0.0f && fraction <= 1.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();  // malformed streams are expected by the thousand
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (size_t(1) << 24)) return 0;
    g_mode = data[0];
    ++data;
    --size;
    const size_t cut = (size_t(g_mode >> 3) * size) / 31;
    // A ring-less stream reads the input where it lies.
    KIV_Stream stream(0, nullptr, 0);
    auto* bytes = const_cast<uint8_t*>(data);
    if (cut > 0) stream.SetBuffer(uint32_t(cut), bytes);
    if (size > cut) stream.SetBuffer(uint32_t(size - cut), bytes + cut);
    if ((g_mode & 0xF8) == 0xF8) stream.Open("", 0, false, false);  // failed before the first read

    BIG_Loader loader;
    loader.m_chunkCallback = &OnChunk;
    loader.m_errorCallback = &OnError;
    loader.m_progressCallback = &OnProgress;
    loader.m_totalBytes = size;
    g_loader = &loader;
    g_stream = &stream;
    g_errors = 0;
    const bool ok = BIG_ReadStream(&loader, &stream);
    if (g_errors > 1 || ok != (g_errors == 0)) std::abort();
    if (loader.m_stream != nullptr) std::abort();
    g_loader = nullptr;
    g_stream = nullptr;
    return 0;
}
