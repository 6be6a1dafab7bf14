// The level's audio chunk on arbitrary payload bytes: what loads must lie
// inside the blocks the reader made.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio_defs.h"

namespace {
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos;
};
uint32_t Read(void* context, uint32_t count, void* destination) {
    auto* in = static_cast<Input*>(context);
    size_t n = count < in->size - in->pos ? count : in->size - in->pos;
    if (destination != nullptr) std::memcpy(destination, in->data + in->pos, n);
    in->pos += n;
    return uint32_t(n);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        KIV_DebugQuietPush();
        return true;
    }();
    (void)quiet;
    Input in{data, size, 0};
    KIV_AudioChunkContents contents;
    if (!KIV_ReadDefinitionsChunk(&Read, &in, uint32_t(size), nullptr, &contents)) return 0;
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < contents.count; ++i) {
        const KIV_AudioDefinition* d = contents.definitions[i];
        sink = sink + uint32_t(std::strlen(d->name));
        if (d->data != nullptr && d->dataSize != 0) sink = sink + d->data[0] + d->data[d->dataSize - 1];
        for (uint32_t k = 0; k < d->followCount; ++k) sink = sink + uint32_t(std::strlen(d->followNames[k]));
    }
    sink = sink + uint32_t(KIV_HashTable::FindIndex("music_calm", contents.table));
    KIV_FreeChunkContents(&contents);
    return 0;
}
