/*
 * Serves memory from heaps that are linked lists of blocks, each block with a header directly in
 * front of its data. A heap draws its blocks from its parent, or from top-level memory when there
 * is no parent or it cannot serve, and each block's flags record which so that freeing returns it
 * correctly. The heap record is itself a block in its own list, and the list closes on the heap's
 * anchor field. MAP_InitHeap sets this up, and MAP_FreeAll takes it down together with the record.
 */
#include "engine/maplib/map_memory.h"

#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/maplib/map_image.h"

namespace {

// Sizes are kept in 32-bit fields.
constexpr size_t kMaxBlock = 0x7FFF0000;

inline MAP_Block* BlockAt(uint32_t offset) {
    return static_cast<MAP_Block*>(MAP_Arena::FromOffset(offset));
}

// The offset of the anchor field itself marks the end of the list. An empty heap therefore still
// has one link, from its record back to here, and FixupHeapAt tests for the same mark.
inline uint32_t AnchorLink(const MAP_Heap* heap) {
    return MAP_Arena::OffsetOf(&heap->m_anchor);
}

// Walks are bounded by the block count the heap keeps (plus slack), so a
// damaged list cannot hold the caller forever.
inline uint32_t WalkLimit(const MAP_Heap* heap) {
    return heap->m_count + 2;
}

// Gives a block's memory back to where it came from.
void ReleaseBlockMemory(MAP_Heap* heap, MAP_Block* block) {
    // Blocks of a loaded image have this flag cleared, so freeing one stops here after it has been
    // unlinked.
    if ((block->m_flags & MAP_BLOCK_OWNS_MEMORY) == 0) return;
    // Steps back over the alignment padding to the address the allocation answered; the block
    // header itself is not what the parent or the top level knows.
    uint8_t* start =
        reinterpret_cast<uint8_t*>(block) + MAP_BLOCK_HEADER - MAP_HeaderSpace(block->m_log2Align);
    MAP_Heap* parent = heap->m_parent.Get();
    if ((block->m_flags & MAP_BLOCK_FROM_TOP) != 0 || parent == nullptr) {
        MAP_TopLevelFree(start);
    } else {
        MAP_MemFree(parent, start);
    }
}

}  // namespace

void* MAP_MemAlloc(MAP_Heap* heap, size_t size, bool clear, int log2Align) {
    if (size == 0) return nullptr;
    if (log2Align < 0 || log2Align > MAP_MAX_LOG2_ALIGN || size > kMaxBlock) {
        KIV_DebugPrint("Error MAP_MemAlloc: cannot serve %zu bytes at log2 alignment %d\n", size, log2Align);
        return nullptr;
    }
    if (heap == nullptr) {
        void* memory = MAP_TopLevelAlloc(size, log2Align);
        if (memory != nullptr && clear) std::memset(memory, 0, size);
        return memory;
    }
    // The heap's minimum can only raise the requested alignment, never lower it.
    int align = log2Align > int(heap->m_minLog2Align) ? log2Align : int(heap->m_minLog2Align);
    uint32_t headerSpace = MAP_HeaderSpace(align);
    // Header space is part of the size, and the sum is rounded up to a multiple of 4: 45 bytes
    // become 48. The limit is tested again because the header may push a request over it.
    size_t blockSize = (headerSpace + size + 3) & ~size_t(3);
    if (blockSize > kMaxBlock) return nullptr;

    uint16_t flags = MAP_BLOCK_OWNS_MEMORY;
    uint8_t* memory = nullptr;
    if (MAP_Heap* parent = heap->m_parent.Get())
        memory = static_cast<uint8_t*>(MAP_MemAlloc(parent, blockSize, false, align));
    if (memory == nullptr) {
        memory = static_cast<uint8_t*>(MAP_TopLevelAlloc(blockSize, align));
        flags |= MAP_BLOCK_FROM_TOP;
    }
    if (memory == nullptr) return nullptr;
    // Clears the header space too, so it has to run before the block's fields are filled in.
    if (clear) std::memset(memory, 0, blockSize);

    // With the header directly in front of the data, MAP_MemFree can recognize a block by its data
    // address, whatever the alignment.
    auto* block = reinterpret_cast<MAP_Block*>(memory + headerSpace - MAP_BLOCK_HEADER);
    block->m_next = heap->m_anchor;
    heap->m_anchor = MAP_Arena::OffsetOf(block);
    block->m_size = uint32_t(blockSize);
    block->m_flags = flags;
    block->m_log2Align = uint16_t(align);
    heap->m_total += uint32_t(blockSize);
    heap->m_count += 1;
    return memory + headerSpace;
}

// True only for the exact address an allocation answered. Addresses inside a block do not match,
// and the heap's own record is passed over.
bool MAP_HeapHolds(const MAP_Heap* heap, const void* data) {
    if (heap == nullptr || data == nullptr) return false;
    uint32_t end = AnchorLink(heap);
    uint32_t link = heap->m_anchor;
    for (uint32_t steps = WalkLimit(heap); link != end && link != 0 && steps > 0; --steps) {
        const MAP_Block* block = BlockAt(link);
        if (block != &heap->m_block && reinterpret_cast<const uint8_t*>(block) + MAP_BLOCK_HEADER == data)
            return true;
        link = block->m_next;
    }
    return false;
}

void MAP_MemFree(MAP_Heap* heap, void* data) {
    if (data == nullptr) return;
    if (heap == nullptr) {
        MAP_TopLevelFree(data);
        return;
    }
    uint32_t end = AnchorLink(heap);
    // Holds the address of the link rather than the block, so removing the first block needs no
    // special case.
    uint32_t* link = &heap->m_anchor;
    MAP_Block* found = nullptr;
    for (uint32_t steps = WalkLimit(heap); *link != end && *link != 0 && steps > 0; --steps) {
        MAP_Block* block = BlockAt(*link);
        if (block != &heap->m_block && reinterpret_cast<uint8_t*>(block) + MAP_BLOCK_HEADER == data) {
            found = block;
            break;
        }
        link = &block->m_next;
    }
    if (found == nullptr) {
        KIV_DebugPrint("Error MAP_MemFree: couldn't free block");
        return;
    }
    *link = found->m_next;
    // The header lies in the memory about to be released, so the unlinking and the totals must be
    // done before ReleaseBlockMemory.
    found->m_next = MAP_Arena::OffsetOf(found);
    heap->m_count -= 1;
    heap->m_total -= found->m_size;
    ReleaseBlockMemory(heap, found);
}

void MAP_FreeAll(MAP_Heap* heap) {
    if (heap == nullptr) return;
    uint32_t end = AnchorLink(heap);
    uint32_t link = heap->m_anchor;
    for (uint32_t steps = WalkLimit(heap); link != end && link != 0 && steps > 0; --steps) {
        MAP_Block* block = BlockAt(link);
        // Taken before the release, after which the block's header may no longer be read.
        link = block->m_next;
        if (block == &heap->m_block) continue;
        block->m_next = MAP_Arena::OffsetOf(block);
        ReleaseBlockMemory(heap, block);
    }
    // Leaves a valid heap holding just its record. A heap inside a loaded image stays in this
    // state, while any other is released below and must not be used again.
    heap->m_anchor = MAP_Arena::OffsetOf(&heap->m_block);
    heap->m_block.m_next = end;
    heap->m_count = 1;
    heap->m_total = heap->m_block.m_size;
    // Last, the record itself: it is the data of a block of the parent (or
    // top-level memory) unless it lives inside a loaded image.
    if ((heap->m_block.m_flags & MAP_BLOCK_OWNS_MEMORY) != 0) {
        MAP_Heap* parent = heap->m_parent.Get();
        if (parent != nullptr) {
            MAP_MemFree(parent, heap);
        } else {
            MAP_TopLevelFree(heap);
        }
    }
}

MAP_Heap* MAP_InitHeap(void* image, int minLog2Align, MAP_Heap* parent) {
    // With an image, the stored minimum alignment applies and minLog2Align is ignored. No walk is
    // passed, so only the heap's own links and root are relocated.
    if (image != nullptr) return MAP_LoadImage(image, parent, nullptr, nullptr);
    if (minLog2Align < 2) minLog2Align = 2;
    if (minLog2Align > MAP_MAX_LOG2_ALIGN) {
        KIV_DebugPrint("Error MAP_InitHeap: log2 alignment %d is too large\n", minLog2Align);
        return nullptr;
    }
    auto* heap = static_cast<MAP_Heap*>(MAP_MemAlloc(parent, MAP_HEAP_RECORD, true, 2));
    if (heap == nullptr) return nullptr;
    heap->m_block.m_size = MAP_HEAP_RECORD;
    heap->m_block.m_flags = MAP_BLOCK_OWNS_MEMORY;
    heap->m_block.m_log2Align = 2;
    heap->m_parent.Set(parent);
    // Closes the list over the record alone: the anchor leads to the record, and its next link
    // leads back to the anchor.
    heap->m_anchor = MAP_Arena::OffsetOf(heap);
    heap->m_block.m_next = AnchorLink(heap);
    heap->m_total = MAP_HEAP_RECORD;
    heap->m_count = 1;
    heap->m_minLog2Align = uint32_t(minLog2Align);
    heap->m_root.Set(heap);
    return heap;
}
