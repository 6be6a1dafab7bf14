// Reads arbitrary files as hull caches ("*.jit") and looks keys up in what
// was accepted. Every input either gives a cache or null; every byte of the
// image arena that a read took comes back when the cache is freed. The input
// is a memory file of the process, so nothing is left on the disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/kiv_debug.h"
#include "fuzz/fuzz_input_file.h"
#include "game/level/hull_cache.h"

namespace {

MAP_Heap* g_parent = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();
    g_parent = MAP_InitHeap(nullptr, 2, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = WriteFuzzInputFile("jit_fuzz", data, size);
    if (path == nullptr) return 0;

    size_t before = MAP_Arena::BytesInUse();
    HullCacheReadResult result;
    const char* reason = nullptr;
    HullCache* cache = HullCache::Read(path, (size & 1) != 0 ? g_parent : nullptr, &result, &reason);
    if ((result == HULL_CACHE_REFUSED || result == HULL_CACHE_READ_FAILED) && reason == nullptr)
        std::abort();  // every refusal says why
    if ((cache != nullptr) != (result == HULL_CACHE_READ)) std::abort();
    if (cache != nullptr) {
        if (HullCache::IsEmpty(cache)) std::abort();
        HullCacheHit hit;
        // Keys cut from the input, and the form the shape builder asks for.
        std::string key;
        for (size_t i = 0; i < size && i < 4096; ++i) {
            if (data[i] == 0 || key.size() >= 40) {
                if (HullCache::Find(cache, key.c_str(), &hit))
                    std::abort();  // stored shapes are never handed out
                key.clear();
            } else {
                key += char(data[i]);
            }
        }
        HullCache::Find(cache, "*crate*0*1*0", &hit);
        HullCache::Free(cache);
    }
    if (MAP_Arena::BytesInUse() != before) std::abort();
    return 0;
}
