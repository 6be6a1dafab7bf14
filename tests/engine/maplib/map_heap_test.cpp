/*
 * Exercises the 32-bit arena pointers, the arena, the top-level allocator and the heaps layered on
 * it, reading block headers and heap records directly to see what an allocation wrote. A heap
 * without a parent draws from the top level, a child heap from its parent. The tests share one
 * arena, so leak checks compare BytesInUse() with a value taken at the start of the test, not with
 * zero. Where a message is expected, a DebugCapture has to exist before the failing call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/maplib/map_arena.h"
#include "engine/maplib/map_memory.h"
#include "tests/support/debug_capture.h"

namespace {

// The header occupies the 12 bytes directly in front of the data, whatever padding precedes it.
// This holds for data handed out by a heap; top-level memory keeps a distance word there instead.
MAP_Block* HeaderOf(void* data) {
    return reinterpret_cast<MAP_Block*>(static_cast<uint8_t*>(data) - 12);
}

TEST(Ptr32Test, RoundTripsArenaPointersAndNull) {
    auto* block = static_cast<uint32_t*>(MAP_Arena::Alloc(64));
    ASSERT_NE(block, nullptr);
    Ptr32<uint32_t> slot;
    EXPECT_TRUE(slot.Set(block + 3));
    EXPECT_EQ(slot.Get(), block + 3);
    EXPECT_EQ(slot.Offset(), uint32_t(reinterpret_cast<uint8_t*>(block + 3) - MAP_Arena::Base()));
    // Real offsets start past the guard bytes, which leaves offset 0 free to stand for null.
    EXPECT_GE(slot.Offset(), MAP_Arena::kGuardBytes);

    Ptr32<uint32_t> copy;
    copy.SetOffset(slot.Offset());
    *copy.Get() = 77;
    EXPECT_EQ(block[3], 77u);

    EXPECT_TRUE(slot.Set(nullptr));
    EXPECT_EQ(slot.Offset(), 0u);
    EXPECT_EQ(slot.Get(), nullptr);
    EXPECT_FALSE(bool(slot));
    MAP_Arena::Free(block);
}

TEST(Ptr32Test, RefusesPointersOutsideTheArena) {
    DebugCapture capture;
    uint32_t onStack = 5;
    Ptr32<uint32_t> slot;
    // Start from a nonzero offset, so that reading 0 afterwards proves the failed Set cleared the
    // slot and did not just leave it alone.
    slot.SetOffset(1234);
    EXPECT_FALSE(slot.Set(&onStack));
    EXPECT_EQ(slot.Offset(), 0u);
    EXPECT_NE(capture.Printed().find("outside the image arena"), std::string::npos);
}

TEST(MapArenaTest, ReusesFreedMemoryAndRefusesForeignPointers) {
    size_t before = MAP_Arena::BytesInUse();
    void* a = MAP_Arena::Alloc(100);
    void* b = MAP_Arena::Alloc(5000);
    void* c = MAP_Arena::Alloc(1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_TRUE(MAP_Arena::Free(b));
    void* again = MAP_Arena::Alloc(4000);  // fits the freed range
    EXPECT_EQ(again, b);
    EXPECT_TRUE(MAP_Arena::Free(again));
    EXPECT_TRUE(MAP_Arena::Free(a));
    EXPECT_TRUE(MAP_Arena::Free(c));
    EXPECT_EQ(MAP_Arena::BytesInUse(), before);

    DebugCapture capture;
    int local = 0;
    EXPECT_FALSE(MAP_Arena::Free(&local));
    EXPECT_FALSE(MAP_Arena::Free(c));  // twice
    EXPECT_NE(capture.Printed().find("was not handed out by the arena"), std::string::npos);
}

TEST(MapTopLevelTest, AlignsTo32AndAlwaysKeepsItsDistance) {
    size_t before = MAP_Arena::BytesInUse();
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) {
        size_t size = size_t(1 + i * 7);
        auto* p = static_cast<uint8_t*>(MAP_TopLevelAlloc(size, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        // The word just in front of the data holds the distance back into the raw block: at least
        // 4, to leave room for the word itself, and at most one full step of 32.
        uint32_t distance;
        std::memcpy(&distance, p - 4, 4);
        EXPECT_GE(distance, 4u);
        EXPECT_LE(distance, 32u);
        std::memset(p, 0xAB, size);  // the whole size is usable
        blocks.push_back(p);
    }
    // The second argument is a log2 alignment: 12 asks for 4096 bytes, while the 0 used above
    // still gave 32.
    auto* page = static_cast<uint8_t*>(MAP_TopLevelAlloc(10, 12));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 4096, 0u);
    blocks.push_back(page);
    for (void* p : blocks) MAP_TopLevelFree(p);
    EXPECT_EQ(MAP_Arena::BytesInUse(), before);
}

// Expected results for one allocation. Header space is 12 rounded up to the effective alignment,
// the larger of log2Align and heapMin; block size is header space plus size, rounded up to a
// multiple of 4. For {100, 6, 2}, 12 becomes 64, and 64 + 100 = 164 needs no rounding. For {1, 0,
// 4}, 16 + 1 = 17 becomes 20, not 32.
struct BlockCase {
    size_t size;
    int log2Align;
    int heapMin;
    uint32_t headerSpace;
    uint32_t blockSize;
};

TEST(MapHeapTest, BlockSizesFollowTheHeaderSpaceRule) {
    const BlockCase cases[] = {
        {1, 5, 2, 32, 36},                         // the 1-byte block at log2 alignment 5
        {1, 0, 2, 12, 16},                         // the heap's minimum of 4 bytes applies
        {4, 2, 2, 12, 16},    {13, 3, 2, 16, 32},  // 16 + 13 = 29, raised to 32
        {1, 0, 4, 16, 20},                         // a heap minimum of 16 bytes
        {100, 6, 2, 64, 164},
    };
    for (const BlockCase& c : cases) {
        MAP_Heap* heap = MAP_InitHeap(nullptr, c.heapMin, nullptr);
        ASSERT_NE(heap, nullptr);
        void* data = MAP_MemAlloc(heap, c.size, true, c.log2Align);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(MAP_HeaderSpace(std::max(c.log2Align, c.heapMin)), c.headerSpace)
            << c.size << "/" << c.log2Align;
        MAP_Block* header = HeaderOf(data);
        EXPECT_EQ(header->m_size, c.blockSize) << c.size << "/" << c.log2Align;
        EXPECT_EQ(header->m_log2Align, std::max(c.log2Align, c.heapMin));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % (uintptr_t(1) << header->m_log2Align), 0u);
        // A heap counts its own record as a block, hence 2 after one allocation. The total
        // likewise includes the record, and counts header space along with the data.
        EXPECT_EQ(heap->m_count, 2u);
        EXPECT_EQ(heap->m_total, MAP_HEAP_RECORD + c.blockSize);
        MAP_FreeAll(heap);
    }
}

TEST(MapHeapTest, NewHeapRecordAndZeroSize) {
    MAP_Heap* heap = MAP_InitHeap(nullptr, 0, nullptr);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->m_block.m_size, MAP_HEAP_RECORD);
    EXPECT_EQ(heap->m_block.m_flags, 1);
    EXPECT_EQ(heap->m_block.m_log2Align, 2);
    EXPECT_EQ(heap->m_minLog2Align, 2u);  // raised to 4 bytes
    EXPECT_EQ(heap->m_root.Get(), heap);
    EXPECT_EQ(heap->m_parent.Get(), nullptr);
    EXPECT_EQ(MAP_MemAlloc(heap, 0, true, 2), nullptr);
    MAP_FreeAll(heap);
}

TEST(MapHeapTest, DoubleFreeIsReportedAndLeavesTheHeapAlone) {
    MAP_Heap* heap = MAP_InitHeap(nullptr, 2, nullptr);
    void* a = MAP_MemAlloc(heap, 10, false, 2);
    void* b = MAP_MemAlloc(heap, 20, false, 2);
    void* c = MAP_MemAlloc(heap, 30, false, 2);
    ASSERT_TRUE(a && b && c);
    MAP_MemFree(heap, b);
    EXPECT_EQ(heap->m_count, 3u);
    uint32_t total = heap->m_total;

    DebugCapture capture;
    MAP_MemFree(heap, b);
    EXPECT_EQ(capture.Printed(), "Error MAP_MemFree: couldn't free block");
    EXPECT_EQ(heap->m_count, 3u);
    EXPECT_EQ(heap->m_total, total);
    MAP_MemFree(heap, a);
    MAP_MemFree(heap, c);
    EXPECT_EQ(heap->m_count, 1u);
    EXPECT_EQ(heap->m_total, MAP_HEAP_RECORD);
    MAP_FreeAll(heap);
}

TEST(MapHeapTest, ChildHeapsTakeTheirBlocksFromTheParentAndGiveThemBack) {
    size_t before = MAP_Arena::BytesInUse();
    MAP_Heap* parent = MAP_InitHeap(nullptr, 2, nullptr);
    MAP_Heap* child = MAP_InitHeap(nullptr, 2, parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_parent.Get(), parent);
    EXPECT_TRUE(MAP_HeapHolds(parent, child));
    EXPECT_EQ(parent->m_count, 2u);

    void* data = MAP_MemAlloc(child, 50, true, 5);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(parent->m_count, 3u);  // the child's block is a block of the parent
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 32, 0u);
    MAP_MemFree(child, data);
    EXPECT_EQ(parent->m_count, 2u);

    // Nothing keeps these two pointers: MAP_FreeAll(child) has to find the blocks through the
    // heap's own list.
    MAP_MemAlloc(child, 8, false, 2);
    MAP_MemAlloc(child, 800, false, 3);
    EXPECT_EQ(parent->m_count, 4u);
    MAP_FreeAll(child);  // its blocks and its record
    EXPECT_EQ(parent->m_count, 1u);
    MAP_FreeAll(parent);
    EXPECT_EQ(MAP_Arena::BytesInUse(), before);
}

TEST(MapHeapTest, FreeingMemoryOfAnotherHeapIsReported) {
    MAP_Heap* one = MAP_InitHeap(nullptr, 2, nullptr);
    MAP_Heap* two = MAP_InitHeap(nullptr, 2, nullptr);
    void* data = MAP_MemAlloc(one, 16, false, 2);
    DebugCapture capture;
    MAP_MemFree(two, data);
    MAP_MemFree(two, two);  // a heap's own record is not one of its blocks
    // Messages are captured without a separator, so two refusals read as one run-on string.
    EXPECT_EQ(capture.Printed(),
              "Error MAP_MemFree: couldn't free blockError MAP_MemFree: couldn't free block");
    // The refused free must not have detached the block from its real owner, which still has to
    // release it in MAP_FreeAll.
    EXPECT_TRUE(MAP_HeapHolds(one, data));
    MAP_FreeAll(one);
    MAP_FreeAll(two);
}

TEST(MapHeapTest, RequestsWithoutAHeapGoToTheTopLevel) {
    size_t before = MAP_Arena::BytesInUse();
    auto* p = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, 100, true, 2));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    MAP_MemFree(nullptr, p);
    EXPECT_EQ(MAP_Arena::BytesInUse(), before);
    EXPECT_EQ(MAP_MemAlloc(nullptr, 10, false, 13), nullptr);  // beyond a page
}

TEST(MapHooksTest, BaseHooksAreKeptAsInstalled) {
    // The hooks are process-wide, so the installed pair is saved here and put back at the end;
    // otherwise later tests would run with an allocator that returns null.
    MAP_AllocHook alloc = MAP_GetBaseAllocHook();
    MAP_FreeHook free = MAP_GetBaseFreeHook();
    // Lambdas without captures convert to plain function pointers. The allocator returns null, so
    // a heap that drew from it would fail at MAP_InitHeap below.
    auto a = [](size_t) -> void* { return nullptr; };
    auto f = [](void*) {};
    MAP_SetBaseAllocHooks(a, f);
    EXPECT_EQ(MAP_GetBaseAllocHook(), static_cast<MAP_AllocHook>(a));
    EXPECT_EQ(MAP_GetBaseFreeHook(), static_cast<MAP_FreeHook>(f));
    // Heaps never draw from the base hooks: their memory must lie in the arena.
    MAP_Heap* heap = MAP_InitHeap(nullptr, 2, nullptr);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(MAP_Arena::Contains(heap, sizeof(MAP_Heap)));
    MAP_FreeAll(heap);
    MAP_SetBaseAllocHooks(alloc, free);
}

}  // namespace
