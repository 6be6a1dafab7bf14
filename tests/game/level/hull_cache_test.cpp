/*
 * Tests reading a hull cache from a file image, looking up its entries and falling back to an
 * empty cache. Files are made by the test writer, saved in a temporary folder and passed to
 * HullCache::Read, which gives either a relocated cache or null with a result code. The tests
 * compare the cache with the writer's layout, and failed reads with the text in the debug log.
 * Each cache must be freed before its test ends, since the fixture compares the arena's use before
 * and after.
 */
#include "game/level/hull_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "tests/support/debug_capture.h"
#include "tests/support/jit_writer.h"
#include "tests/support/little_endian.h"
#include "tests/support/temp_dir.h"

namespace {

// Built from the range, so zero bytes in the image are kept and don't end the string.
std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Two entries differ just in the last part of the key, and their fill bytes differ so they can be
// told apart. The third has kind 0 and no bytes, which must read back as a null shape.
std::vector<JitWriterEntry> TwoShapes() {
    JitWriterEntry crate{JitKey("crate", 0, 1, 0), 1, std::vector<uint8_t>(48, 0x5A),
                         std::vector<uint8_t>(64, 0x11)};
    JitWriterEntry scaled{JitKey("crate", 0, 1, 1), 1, std::vector<uint8_t>(48, 0x6B),
                          std::vector<uint8_t>(64, 0x22)};
    JitWriterEntry plain{JitKey("Barrel", 2, 0, 0), 0, {}, {}};
    return {crate, scaled, plain};
}

// Fails a test that leaves arena memory in use, so a read that is refused halfway must also give
// back what it took.
class HullCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { m_before = MAP_Arena::BytesInUse(); }
    void TearDown() override { EXPECT_EQ(MAP_Arena::BytesInUse(), m_before) << "arena memory left behind"; }
    // Flushes first, as output still waiting would be missing from the capture.
    std::string Printed() {
        KIV_DebugFlush();
        return m_capture.All();
    }

    TempDir m_dir;
    DebugCapture m_capture;
    size_t m_before = 0;
};

TEST_F(HullCacheTest, ReadsChecksAndRelocatesAGoodCache) {
    JitWriterLayout layout;
    std::string path =
        m_dir.WriteFile("lev_test/lev_test.jit", AsText(WriteJitFile(TwoShapes(), 9, &layout)));
    // Starts unset on purpose, as the read has to fill it in.
    HullCacheReadResult result;
    HullCache* cache = HullCache::Read(path.c_str(), nullptr, &result);
    ASSERT_NE(cache, nullptr) << Printed();
    EXPECT_EQ(result, HULL_CACHE_READ);
    EXPECT_FALSE(HullCache::IsEmpty(cache));
    EXPECT_EQ(cache->m_fromFile, 1);
    auto* image = static_cast<uint8_t*>(cache->m_image.Get());
    // The cache is not a separate object but the root record inside the image, so it goes away
    // with the image.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(cache), image + layout.root);
    EXPECT_EQ(cache->m_heap.Get(), reinterpret_cast<MAP_Heap*>(image + 16));

    // The entries are relocated: keys find them ignoring case, shapes point at their bytes.
    MAP_DictEntry* entry = MAP_DictionaryFind(cache->m_dictionary.Get(), "*CRATE*0*1*0");
    ASSERT_NE(entry, nullptr);
    // The dictionary holds a 32-bit pointer to the entry, not the entry itself, hence the extra
    // step.
    HullEntry* hull = static_cast<Ptr32<HullEntry>*>(MAP_EntryValue(entry))->Get();
    ASSERT_EQ(reinterpret_cast<uint8_t*>(hull), image + layout.hullEntries[0]);
    EXPECT_EQ(hull->m_kind, 1u);
    // Index 47 is the last of 48 shape bytes, and 63 below the last of 64 data bytes, so the whole
    // run must be in place.
    EXPECT_EQ(static_cast<uint8_t*>(hull->m_shape.Get())[47], 0x5A);
    EXPECT_EQ(static_cast<uint8_t*>(hull->m_data.Get())[63], 0x11);

    // A key that differs only in its scale variant is another entry.
    MAP_DictEntry* scaled = MAP_DictionaryFind(cache->m_dictionary.Get(), "*crate*0*1*1");
    ASSERT_NE(scaled, nullptr);
    EXPECT_NE(scaled, entry);
    HullEntry* plain = static_cast<Ptr32<HullEntry>*>(
                           MAP_EntryValue(MAP_DictionaryFind(cache->m_dictionary.Get(), "*barrel*2*0*0")))
                           ->Get();
    EXPECT_EQ(plain->m_kind, 0u);
    EXPECT_EQ(plain->m_shape.Get(), nullptr);

    // Stored shapes belong to another physics kit: every lookup misses, so the shape gets built.
    HullCacheHit hit{};
    // Asked twice, so that a first miss is shown not to change the answer to the second.
    EXPECT_FALSE(HullCache::Find(cache, "*crate*0*1*0", &hit));
    EXPECT_FALSE(HullCache::Find(cache, "*crate*0*1*0", &hit));
    EXPECT_FALSE(HullCache::Find(cache, "*missing*0*0*0", &hit));
    EXPECT_EQ(hit.m_shape, nullptr);
    HullCache::Free(cache);
}

// With a parent given, the image is taken from that heap: its count is 2 while the cache lives and
// drops to 1 once it is freed.
TEST_F(HullCacheTest, ReadsIntoAParentHeapAndGivesTheImageBack) {
    MAP_Heap* parent = MAP_InitHeap(nullptr, 2, nullptr);
    std::string path = m_dir.WriteFile("a.jit", AsText(WriteJitFile(TwoShapes())));
    HullCache* cache = HullCache::Read(path.c_str(), parent);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(parent->m_count, 2u);
    EXPECT_EQ(cache->m_heap->m_parent.Get(), parent);
    HullCache::Free(cache);
    EXPECT_EQ(parent->m_count, 1u);
    // The parent belongs to the test and has to go before TearDown compares the arena's use.
    MAP_FreeAll(parent);
}

TEST_F(HullCacheTest, EmptyCacheFindsNothing) {
    HullCache* cache = HullCache::MakeEmpty();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(HullCache::IsEmpty(cache));
    EXPECT_EQ(cache->m_kind, HULL_CACHE_KIND);
    EXPECT_EQ(cache->m_fromFile, 0);
    EXPECT_EQ(cache->m_dictionary->m_table->m_capacity, 256u);
    HullCacheHit hit{};
    EXPECT_FALSE(HullCache::Find(cache, "*crate*0*1*0", &hit));
    HullCache::Free(cache);
    // A null cache counts as empty and finds nothing, so callers need no check of their own.
    EXPECT_TRUE(HullCache::IsEmpty(nullptr));
    EXPECT_FALSE(HullCache::Find(nullptr, "*crate*0*1*0", &hit));
}

struct JitCase {
    const char* name;
    std::function<std::string()> contents;  // null: no file
    // Separates no usable file, a read that came up short and contents that were refused.
    HullCacheReadResult result;
    const char* report;  // expected in the log, or null for silence
};

TEST_F(HullCacheTest, BadFilesLeaveTheLevelLoadable) {
    // Returns a maker that writes a good file and then damages it. It captures by value because it
    // runs after this call has ended, and an empty patch leaves the bytes alone, for the case that
    // changes just the kind.
    auto patched = [](std::function<void(std::vector<uint8_t>&)> patch, uint32_t kind = 9) {
        return [patch, kind]() {
            std::vector<uint8_t> bytes = WriteJitFile(TwoShapes(), kind);
            if (patch) patch(bytes);
            return AsText(bytes);
        };
    };
    // The header is 12 bytes: total size at 0, alignment at 4 and heap offset at 8. Eleven bytes
    // are thus one short and count as no file.
    const JitCase cases[] = {
        {"missing", nullptr, HULL_CACHE_NO_FILE, nullptr},
        {"empty", [] { return std::string(); }, HULL_CACHE_NO_FILE, nullptr},
        {"short header", [] { return std::string(11, '\x40'); }, HULL_CACHE_NO_FILE, nullptr},
        {"total below 12", patched([](auto& b) { Put32(b, 0, 8); }), HULL_CACHE_REFUSED,
         "smaller than its heap"},
        {"alignment not sane", patched([](auto& b) { Put32(b, 4, 40); }), HULL_CACHE_REFUSED, "alignment"},
        {"heap outside", patched([](auto& b) { Put32(b, 8, 0x7FFFFFF0); }), HULL_CACHE_REFUSED,
         "heap record"},
        {"longer than the file", patched([](auto& b) { Put32(b, 0, uint32_t(b.size()) + 4); }),
         HULL_CACHE_READ_FAILED, "shorter than its header"},
        {"wrong kind", patched(nullptr, 7), HULL_CACHE_REFUSED, "not a hull cache"},
        {"pointer outside", patched([](auto& b) { Put32(b, 76 + 12, 0xFFFF00); }), HULL_CACHE_REFUSED,
         "image was refused"},
    };
    for (const JitCase& c : cases) {
        std::string path = m_dir.Path() + "/" + c.name + ".jit";
        if (c.contents) m_dir.WriteFile(std::string(c.name) + ".jit", c.contents());
        // Drops the output of the case before, or its report could satisfy this one.
        m_capture.Clear();
        // Starts as success, which no case expects, so a read that fails without setting the
        // result is caught.
        HullCacheReadResult result = HULL_CACHE_READ;
        EXPECT_EQ(HullCache::Read(path.c_str(), nullptr, &result), nullptr) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        std::string printed = Printed();
        if (c.report == nullptr) {
            // A level without a cache file is normal, so these cases must print nothing at all.
            EXPECT_EQ(printed, "") << c.name;
        } else {
            EXPECT_NE(printed.find(c.report), std::string::npos) << c.name << ": " << printed;
        }
        // The level goes on with an empty cache.
        HullCache* empty = HullCache::MakeEmpty();
        HullCacheHit hit{};
        EXPECT_FALSE(HullCache::Find(empty, "*crate*0*1*0", &hit));
        HullCache::Free(empty);
    }
}

}  // namespace
