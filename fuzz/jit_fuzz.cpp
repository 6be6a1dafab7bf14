// Reads arbitrary files as hull caches ("*.jit") and looks keys up in what
// was accepted. Every input either gives a cache or null; every byte of the
// image arena that a read took comes back when the cache is freed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/kiv_debug.h"
#include "game/level/hull_cache.h"

namespace {

std::string g_path;
MAP_Heap* g_parent = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();
    const char* folder = std::getenv("TMPDIR");
    g_path =
        std::string(folder != nullptr ? folder : "/tmp") + "/jit_fuzz_" + std::to_string(getpid()) + ".jit";
    g_parent = MAP_InitHeap(nullptr, 2, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(g_path.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size != 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    size_t before = MAP_Arena::BytesInUse();
    HullCacheReadResult result;
    HullCache* cache = HullCache::Read(g_path.c_str(), (size & 1) != 0 ? g_parent : nullptr, &result);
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
