// The process-wide allocation hooks of the asset-image heaps.
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/maplib/map_memory.h"

namespace {
MAP_AllocHook g_alloc = nullptr;
MAP_FreeHook g_free = nullptr;

constexpr uint32_t kTopAlign = 32;
}  // namespace

void MAP_SetBaseAllocHooks(MAP_AllocHook alloc, MAP_FreeHook free) {
    g_alloc = alloc;
    g_free = free;
}

MAP_AllocHook MAP_GetBaseAllocHook() {
    return g_alloc;
}
MAP_FreeHook MAP_GetBaseFreeHook() {
    return g_free;
}

// The arena answers 16-byte aligned memory. Asking for size + alignment and
// moving up to the first aligned address at least 4 bytes in leaves a
// distance of 4 to alignment bytes: the distance word always fits in front of
// the answer, and the answer's size bytes always fit behind it.
void* MAP_TopLevelAlloc(size_t size, int log2Align) {
    if (log2Align < 0 || log2Align > MAP_MAX_LOG2_ALIGN) return nullptr;
    uint32_t align = uint32_t(1) << log2Align;
    if (align < kTopAlign) align = kTopAlign;
    if (size > MAP_Arena::kMaxRequest - align) return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(MAP_Arena::Alloc(size + align));
    if (raw == nullptr) return nullptr;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 4 + align - 1) & ~uintptr_t(align - 1);
    uint8_t* answer = reinterpret_cast<uint8_t*>(aligned);
    uint32_t distance = uint32_t(answer - raw);
    std::memcpy(answer - 4, &distance, 4);
    return answer;
}

void MAP_TopLevelFree(void* pointer) {
    if (pointer == nullptr) return;
    uint8_t* p = static_cast<uint8_t*>(pointer);
    uint32_t distance = 0;
    bool sane = (reinterpret_cast<uintptr_t>(p) % kTopAlign) == 0 && MAP_Arena::Contains(p - 4, 4);
    if (sane) {
        std::memcpy(&distance, p - 4, 4);
        sane = distance >= 4 && distance <= (uint32_t(1) << MAP_MAX_LOG2_ALIGN) &&
               MAP_Arena::Contains(p - distance, 1);
    }
    if (!sane) {
        KIV_DebugPrint("Error MAP_MemFree: %p is not top-level memory\n", pointer);
        return;
    }
    MAP_Arena::Free(p - distance);
}
