/*
 * Builds heap images in memory, copies them into the arena and checks that loading turns image
 * offsets into arena pointers, that the result works as a heap, and that damaged images are
 * refused without a changed byte. A MapImageWriter produces the bytes, Place copies them into a
 * block, and MAP_LoadImage relocates the heap and hands its root to FixupSlots, which fixes the
 * slots inside it. The byte positions in the corruption table rest on the layout of SmallImage, so
 * a change there means recomputing them.
 */
#include "engine/maplib/map_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/debug_capture.h"
#include "tests/support/little_endian.h"
#include "tests/support/map_image_writer.h"

namespace {

// A root record of the tests: u32 n, then n pointer slots.
bool FixupSlots(MAP_FixupContext* context, void* root, void*) {
    // An image without a root has no slots to fix, which counts as success.
    if (root == nullptr) return true;
    auto* words = static_cast<uint32_t*>(root);
    // The count has to be checked for lying inside the image before it bounds the loop. The slots
    // are left to MAP_FixupPointer, and the first one it refuses ends the fixup and makes the load
    // fail.
    if (!MAP_FixupRead(context, words, 4)) return false;
    for (uint32_t i = 0; i < words[0]; ++i) {
        if (!MAP_FixupPointer(&words[1 + i], context)) return false;
    }
    return true;
}

// Copies an image into a block of the parent, as a loader reads it.
uint8_t* Place(const std::vector<uint8_t>& bytes, MAP_Heap* parent = nullptr) {
    // Log2 alignment 4 matches the writers used here. The caller frees the block; with a null
    // parent it goes back through MAP_MemFree(nullptr, ...).
    auto* block = static_cast<uint8_t*>(MAP_MemAlloc(parent, bytes.size(), false, 4));
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

// Root {n = 2, slot -> a, slot -> b} and two data blocks, laid out as:
//   16 heap record, 64 root's header (data 76), 88 a's header (data 100),
//   108 b's header (data 120), total 136.
struct SmallImage {
    MapImageWriter writer{4};
    uint32_t root, a, b;
    SmallImage() {
        root = writer.Alloc(12);
        a = writer.Alloc(8);
        b = writer.Alloc(16);
        writer.Put32(root, 2);
        writer.Put32(root + 4, a);
        writer.Put32(root + 8, b);
        writer.PutBytes(a, "abcdefg", 8);
        writer.SetRoot(root);
    }
};

TEST(MapImageTest, WriterLayoutIsTheOneTheTestsAssume) {
    SmallImage image;
    EXPECT_EQ(image.root, 76u);
    EXPECT_EQ(image.a, 100u);
    EXPECT_EQ(image.b, 120u);
    EXPECT_EQ(image.writer.Finish().size(), 136u);
}

TEST(MapImageTest, LoadsRelocatesAndServesAsAHeap) {
    size_t before = MAP_Arena::BytesInUse();
    MAP_Heap* parent = MAP_InitHeap(nullptr, 2, nullptr);
    SmallImage small;
    uint8_t* image = Place(small.writer.Finish(), parent);
    MAP_Heap* heap = MAP_LoadImage(image, parent, &FixupSlots, nullptr);
    ASSERT_EQ(heap, reinterpret_cast<MAP_Heap*>(image + 16));
    EXPECT_EQ(heap->m_parent.Get(), parent);
    auto* root = static_cast<uint32_t*>(heap->m_root.Get());
    ASSERT_EQ(reinterpret_cast<uint8_t*>(root), image + small.root);
    auto* slots = reinterpret_cast<Ptr32<char>*>(root + 1);
    EXPECT_EQ(slots[0].Get(), reinterpret_cast<char*>(image + small.a));
    EXPECT_STREQ(slots[0].Get(), "abcdefg");
    EXPECT_EQ(slots[1].Get(), reinterpret_cast<char*>(image + small.b));

    // The list runs through every block and ends at the anchor; blocks own no memory.
    uint32_t end = MAP_Arena::OffsetOf(&heap->m_anchor);
    uint32_t count = 0;
    // The list ends where a link names the anchor again, not at null. The limit on count keeps a
    // broken list from looping without end.
    for (uint32_t link = heap->m_anchor; link != end; ++count) {
        auto* block = static_cast<MAP_Block*>(MAP_Arena::FromOffset(link));
        EXPECT_EQ(block->m_flags, 0);
        link = block->m_next;
        ASSERT_LT(count, 10u);
    }
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(heap->m_count, 4u);

    // An inner block is only unlinked; new blocks come from the parent.
    uint32_t parentCount = parent->m_count;
    MAP_MemFree(heap, image + small.a);
    EXPECT_EQ(heap->m_count, 3u);
    EXPECT_EQ(parent->m_count, parentCount);
    void* fresh = MAP_MemAlloc(heap, 40, true, 3);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(parent->m_count, parentCount + 1);
    // This returns fresh to the parent but leaves the image block, which is not the heap's to
    // free. The heap record lies inside that block, so the image has to be freed after the heap.
    MAP_FreeAll(heap);
    EXPECT_EQ(parent->m_count, parentCount);  // the image itself is still there
    MAP_MemFree(parent, image);
    MAP_FreeAll(parent);
    EXPECT_EQ(MAP_Arena::BytesInUse(), before);
}

TEST(MapImageTest, InitHeapWithAnImageRelocatesItsHeap) {
    MapImageWriter writer(4);
    writer.Alloc(30);
    uint8_t* image = Place(writer.Finish());
    MAP_Heap* heap = MAP_InitHeap(image, 2, nullptr);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->m_root.Get(), nullptr);
    EXPECT_EQ(heap->m_count, 2u);
    // 16 bytes up to the heap record + 48 for the record + 12 for the block's header = 76.
    EXPECT_TRUE(MAP_HeapHolds(heap, image + 76));
    MAP_MemFree(nullptr, image);
}

TEST(MapImageTest, AllNullImageLoadsUnchanged) {
    MapImageWriter writer(4);
    uint32_t root = writer.Alloc(20);
    writer.Put32(root, 4);  // four null slots
    uint32_t data = writer.Alloc(64);
    for (uint32_t i = 0; i < 64; i += 4) writer.Put32(data + i, 0xC0DE0000u + i);
    writer.SetRoot(root);
    std::vector<uint8_t> original = writer.Finish();
    uint8_t* image = Place(original);
    MAP_Heap* heap = MAP_LoadImage(image, nullptr, &FixupSlots, nullptr);
    ASSERT_NE(heap, nullptr);

    // Only the heap's own bookkeeping (record and block headers) may change.
    std::set<size_t> bookkeeping;
    // Bytes 16 to 63 are the heap record. The 16 bytes before it are not exempt, so the framing
    // has to come through unchanged too.
    for (size_t i = 16; i < 64; ++i) bookkeeping.insert(i);
    uint32_t end = MAP_Arena::OffsetOf(&heap->m_anchor);
    for (uint32_t link = heap->m_anchor; link != end;) {
        auto* block = static_cast<uint8_t*>(MAP_Arena::FromOffset(link));
        for (size_t i = 0; i < 12; ++i) bookkeeping.insert(size_t(block - image) + i);
        link = reinterpret_cast<MAP_Block*>(block)->m_next;
    }
    for (size_t i = 0; i < original.size(); ++i) {
        if (bookkeeping.count(i) == 0) {
            EXPECT_EQ(image[i], original[i]) << "byte " << i;
        }
    }
    MAP_MemFree(nullptr, image);
}

struct Corruption {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> patch;
};

TEST(MapImageTest, CorruptedImagesAreRefusedAndLeftAsRead) {
    // Positions refer to SmallImage. Words 0, 4 and 8 are total, log2 alignment and heap offset.
    // In the heap record at 16, position 32 is the anchor, 44 the minimum alignment and 48 the
    // root; in a block header the link is at +0, the size at +4 and the log2 alignment at +10.
    // Heap offset 92 fails because 92 + 48 = 140 exceeds 136, and a count of 1000 would end the
    // slots at 80 + 4000 = 4080.
    const Corruption cases[] = {
        {"total below the heap record", [](auto& b) { Put32(b, 0, 40); }},
        {"total of 2 GiB", [](auto& b) { Put32(b, 0, 0x80000000u); }},
        {"alignment of 13", [](auto& b) { Put32(b, 4, 13); }},
        {"heap offset misaligned", [](auto& b) { Put32(b, 8, 18); }},
        {"heap offset past the end", [](auto& b) { Put32(b, 8, 92); }},
        {"anchor outside", [](auto& b) { Put32(b, 32, 5000); }},
        {"link misaligned", [](auto& b) { Put32(b, 108, 90); }},
        {"link into the framing", [](auto& b) { Put32(b, 108, 4); }},
        {"cycle of two blocks", [](auto& b) { Put32(b, 88, 108); }},
        {"block naming itself", [](auto& b) { Put32(b, 108, 108); }},
        {"record left out of its list", [](auto& b) { Put32(b, 64, 32); }},
        {"block past the end", [](auto& b) { Put32(b, 112, 1000); }},
        {"block alignment of 13", [](auto& b) { Put16(b, 118, 13); }},
        {"block padding before the image", [](auto& b) { Put16(b, 98, 12); }},
        {"heap minimum alignment 0", [](auto& b) { Put32(b, 44, 0); }},
        {"heap minimum alignment 13", [](auto& b) { Put32(b, 44, 13); }},
        {"root outside", [](auto& b) { Put32(b, 48, 9999); }},
        {"second slot outside", [](auto& b) { Put32(b, 84, 9999); }},
        {"slot into the framing", [](auto& b) { Put32(b, 84, 4); }},
        {"slot count running past the end", [](auto& b) { Put32(b, 76, 1000); }},
        {"root over the heap record", [](auto& b) { Put32(b, 48, 20); }},
        {"root over a block header", [](auto& b) { Put32(b, 48, 72); }},
    };
    for (const Corruption& c : cases) {
        SmallImage small;
        std::vector<uint8_t> bytes = small.writer.Finish();
        c.patch(bytes);
        uint8_t* image = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, 136, false, 4));
        std::memcpy(image, bytes.data(), 136);
        DebugCapture capture;
        EXPECT_EQ(MAP_LoadImage(image, nullptr, &FixupSlots, nullptr), nullptr) << c.name;
        EXPECT_NE(capture.Printed().find("Error MAP image refused: "), std::string::npos) << c.name;
        // Cases such as the bad second slot fail although the first slot is valid; even then no
        // partial work may show in the image.
        EXPECT_EQ(std::memcmp(image, bytes.data(), 136), 0) << c.name << ": the image was changed";
        MAP_MemFree(nullptr, image);
    }
}

TEST(MapImageTest, ImagesOutsideTheArenaOrMisalignedAreRefused) {
    SmallImage small;
    std::vector<uint8_t> bytes = small.writer.Finish();
    DebugCapture capture;
    EXPECT_EQ(MAP_LoadImage(bytes.data(), nullptr, &FixupSlots, nullptr), nullptr);
    EXPECT_NE(capture.Printed().find("not in the image arena"), std::string::npos);

    // The 16 spare bytes leave room for the shift by 4, which breaks the alignment of an otherwise
    // valid image.
    auto* block = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, bytes.size() + 16, false, 4));
    std::memcpy(block + 4, bytes.data(), bytes.size());
    EXPECT_EQ(MAP_LoadImage(block + 4, nullptr, &FixupSlots, nullptr), nullptr);
    EXPECT_NE(capture.Printed().find("not aligned"), std::string::npos);
    MAP_MemFree(nullptr, block);
}

TEST(MapImageTest, CheckHeaderAcceptsTheSmallestSaneFraming) {
    // Arguments are total, log2 alignment and heap offset; null means accepted. The smallest total
    // is 12 bytes of framing + 48 of heap record = 60. Offset 8 would overlap the framing, and 16
    // + 48 = 64 would overrun the total.
    EXPECT_EQ(MAP_CheckImageHeader({60, 0, 12}), nullptr);
    EXPECT_EQ(MAP_CheckImageHeader({60, 12, 12}), nullptr);
    EXPECT_NE(MAP_CheckImageHeader({59, 2, 12}), nullptr);
    EXPECT_NE(MAP_CheckImageHeader({60, 2, 8}), nullptr);
    EXPECT_NE(MAP_CheckImageHeader({60, 2, 16}), nullptr);
}

}  // namespace
