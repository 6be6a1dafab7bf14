// Allocation hooks of the relocatable asset images. Heaps without a parent
// take their memory from this process-wide pair; the program installs pool
// allocation at start-up and the game replaces it with its own.
#pragma once
#include <cstddef>

using MAP_AllocHook = void* (*)(size_t size);
using MAP_FreeHook = void (*)(void* pointer);

void MAP_SetBaseAllocHooks(MAP_AllocHook alloc, MAP_FreeHook free);
MAP_AllocHook MAP_GetBaseAllocHook();
MAP_FreeHook MAP_GetBaseFreeHook();
