#include "engine/maplib/map_memory.h"

namespace {
MAP_AllocHook g_alloc = nullptr;
MAP_FreeHook g_free = nullptr;
}  // namespace

void MAP_SetBaseAllocHooks(MAP_AllocHook alloc, MAP_FreeHook free) {
    g_alloc = alloc;
    g_free = free;
}

MAP_AllocHook MAP_GetBaseAllocHook() { return g_alloc; }
MAP_FreeHook MAP_GetBaseFreeHook() { return g_free; }
