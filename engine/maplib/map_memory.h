// Asset-image heaps: the small heaps whose images are stored in files and
// relocated in place when loaded (map_image.h), and which the engine also
// builds at run time.
//
//   MAP_MemAlloc   (heap, size, clear, log2 alignment) -> data, or null (size 0 gives null)
//   MAP_MemFree    (heap, data)                        -> unlinks the block and gives its memory
//                                                         back; a block not in the heap is
//                                                         reported and left alone
//   MAP_FreeAll    (heap)                              -> frees every block, the heap's own
//                                                         record included: the heap is gone
//   MAP_InitHeap   (image, min log2 alignment, parent) -> with an image: checks and relocates it
//                                                         (map_image.h); without one: a new empty
//                                                         heap in the parent
//   MAP_TopLevelAlloc / MAP_TopLevelFree               -> memory of heaps without a parent
//   MAP_SetBaseAllocHooks / MAP_GetBase...Hook         -> the process-wide base hooks
//
// Every block starts with a 12-byte header {next, size, flags, log2 alignment}
// placed so that the data after it is aligned; free space in front of the
// header pads the block. A heap's record (48 bytes) is itself the data of a
// block in its parent, and its start doubles as the header of its own first
// block. The blocks form a circular list through the record's anchor field:
// the anchor links the newest block, each block links the one before it, the
// record's own block comes last and links back to the anchor field.
//
// All links and pointers of a heap are 32-bit arena offsets (map_arena.h), so
// a heap's memory must come from the image arena: the top-level hooks take it
// there. The base hooks that the program installs (pool allocation in the
// maplib category) remain installable and readable for code that wants plain
// maplib memory, but no heap takes memory from them: pool memory lies outside
// the arena, and an address there does not fit a 32-bit field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/maplib/map_arena.h"

constexpr uint32_t MAP_BLOCK_HEADER = 12;
constexpr uint32_t MAP_HEAP_RECORD = 48;
// Largest log2 alignment a heap serves (one page).
constexpr int MAP_MAX_LOG2_ALIGN = 12;

enum MAP_BlockFlags : uint16_t {
    MAP_BLOCK_OWNS_MEMORY = 1,  // the block's memory was allocated for it and goes back when it is freed
    MAP_BLOCK_FROM_TOP = 2,     // ... to the top-level hook (the parent could not give it)
};

struct MAP_Block {
    uint32_t m_next;  // arena offset of the next link in the circular list
    uint32_t m_size;  // bytes of the whole block: padding, header and data
    uint16_t m_flags;
    uint16_t m_log2Align;
};
static_assert(sizeof(MAP_Block) == MAP_BLOCK_HEADER);

struct MAP_Heap {
    MAP_Block m_block;  // the header of the record's own block
    Ptr32<MAP_Heap> m_parent;
    uint32_t m_anchor;  // link to the newest block; the list ends where a link names this field
    uint32_t m_total;   // bytes of all blocks, the record's own included
    uint32_t m_count;   // number of blocks, the record's own included
    uint32_t m_minLog2Align;
    Ptr32<void> m_root;  // the image's top-level object; a new heap names itself
    uint32_t m_reserved[3];
};
static_assert(sizeof(MAP_Heap) == MAP_HEAP_RECORD);

void* MAP_MemAlloc(MAP_Heap* heap, size_t size, bool clear, int log2Align);
void MAP_MemFree(MAP_Heap* heap, void* data);
void MAP_FreeAll(MAP_Heap* heap);
MAP_Heap* MAP_InitHeap(void* image, int minLog2Align, MAP_Heap* parent);

// Header space in front of a block's data: the smallest multiple of the
// alignment that holds the 12-byte header.
inline uint32_t MAP_HeaderSpace(int log2Align) {
    uint32_t align = uint32_t(1) << log2Align;
    return (MAP_BLOCK_HEADER + align - 1) & ~(align - 1);
}

// True when the heap's list holds the block whose data is this address.
bool MAP_HeapHolds(const MAP_Heap* heap, const void* data);

// Top-level hooks: memory aligned to 32 bytes (or to the larger alignment
// asked for) from the image arena. The distance back to the arena's block is
// kept in the 4 bytes in front of the answer; there is always room for it.
void* MAP_TopLevelAlloc(size_t size, int log2Align);
void MAP_TopLevelFree(void* pointer);

using MAP_AllocHook = void* (*)(size_t size);
using MAP_FreeHook = void (*)(void* pointer);

void MAP_SetBaseAllocHooks(MAP_AllocHook alloc, MAP_FreeHook free);
MAP_AllocHook MAP_GetBaseAllocHook();
MAP_FreeHook MAP_GetBaseFreeHook();
