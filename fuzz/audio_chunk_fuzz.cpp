// The level's audio chunk on arbitrary payload bytes: what loads must lie
// inside the blocks the reader made.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio_defs.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    KIV_DebugQuietPush();
    FuzzDefaultMaxLen(argc, argv, 256 * 1024);  // real audio chunks hold hundreds of kilobytes of samples
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    KIV_AudioChunkContents contents;
    if (!KIV_ReadDefinitionsChunk(&FuzzRead, &in, uint32_t(size), nullptr, &contents)) return 0;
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
