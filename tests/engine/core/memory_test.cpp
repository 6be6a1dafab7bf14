#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/kiv_memory.h"

namespace {

// Each test gets a manager of its own so counts are not disturbed by the
// global one that serves operator new.
class MemoryTest : public ::testing::Test {
  protected:
    std::unique_ptr<KIV_Memory> mem = std::make_unique<KIV_Memory>();
};

TEST_F(MemoryTest, DefaultPoolsAreSizeClasses) {
    std::vector<uint32_t> sizes;
    for (KIV_PoolDesc* p = mem->GetGeneralPools(); p != nullptr; p = p->next) {
        sizes.push_back(p->itemSize);
        EXPECT_EQ(p->chunkSize, 65536u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
        EXPECT_EQ(uint32_t(1) << p->log2Align, p->itemSize);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{16, 32, 64, 128, 256}));
}

TEST_F(MemoryTest, RequestsGoToTheFirstFittingPool) {
    struct Case {
        size_t size;
        int log2Align;
        uint32_t poolItem;  // 0: from the heap
    };
    const Case cases[] = {
        {1, 2, 16},    {16, 2, 16}, {17, 2, 32},   {100, 2, 128},
        {256, 2, 256}, {257, 2, 0}, {100, 8, 256},  // 256-byte alignment: only the 256 pool has it
        {200, 9, 0},                                // raised to 512 bytes
        {0, 2, 16},
    };
    for (const Case& k : cases) {
        void* p = mem->Alloc(KIV_MEM_MISC, k.size, k.log2Align, "test");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t(1) << k.log2Align), 0u);
        KIV_PoolDesc* pool = mem->FindPool(p);
        if (k.poolItem == 0) {
            EXPECT_EQ(pool, nullptr) << k.size;
            EXPECT_TRUE(mem->IsBigBlock(p)) << k.size;
        } else {
            ASSERT_NE(pool, nullptr) << k.size;
            EXPECT_EQ(pool->itemSize, k.poolItem) << k.size;
        }
        mem->Free(p);
    }
    EXPECT_EQ(mem->CountBigBlocks(), 5u);  // the five default pools' chunks
}

TEST_F(MemoryTest, FreedItemsAreReused) {
    void* a = mem->Alloc(KIV_MEM_MISC, 24, 2, "t");
    mem->Free(a);
    void* b = mem->Alloc(KIV_MEM_MISC, 24, 2, "t");
    EXPECT_EQ(a, b);
    mem->Free(b);
}

TEST_F(MemoryTest, UnknownPointersAreIgnored) {
    KIV_PoolDesc* pool16 = mem->GetGeneralPools();
    uint32_t freeBefore = KIV_Pool::CountFree(pool16);
    auto* p = static_cast<char*>(mem->Alloc(KIV_MEM_MISC, 16, 2, "t"));
    mem->Free(nullptr);
    mem->Free(p + 4);                            // inside an item, not a boundary
    mem->Free(reinterpret_cast<char*>(pool16));  // the chunk header
    int onStack = 0;
    mem->Free(&onStack);  // never allocated
    EXPECT_EQ(KIV_Pool::CountFree(pool16), freeBefore - 1);
    EXPECT_EQ(mem->CountBigBlocks(), 5u);
    mem->Free(p);
    EXPECT_EQ(KIV_Pool::CountFree(pool16), freeBefore);
}

TEST_F(MemoryTest, PrivatePoolsAreNotUsedByAllocAndIgnoredByFree) {
    KIV_PoolDesc* priv = mem->CreatePool(10, mem.get(), "private", 8, 2, KIV_POOL_PRIVATE);
    EXPECT_EQ(priv->chunkSize, 4096u);  // header + 10 items raised to a page
    void* item = KIV_Pool::AllocItem(priv);
    uint32_t freeCount = KIV_Pool::CountFree(priv);
    mem->Free(item);  // its owner returns items itself
    EXPECT_EQ(KIV_Pool::CountFree(priv), freeCount);
    void* general = mem->Alloc(KIV_MEM_MISC, 8, 2, "t");
    EXPECT_NE(mem->FindPool(general), priv);
    mem->Free(general);
    KIV_Pool::FreeItem(priv, item);
    mem->DestroyPool(priv);
}

TEST_F(MemoryTest, ModuleGeneralPoolsJoinTheSearchInSizeOrder) {
    KIV_PoolDesc* p24 = mem->CreatePool(0, mem.get(), "module", 24, 3, 0);
    void* a = mem->Alloc(KIV_MEM_MISC, 20, 2, "t");
    EXPECT_EQ(mem->FindPool(a), p24);
    mem->Free(a);
    EXPECT_EQ(KIV_Pool::CountFree(p24), p24->itemsPerChunk);
    mem->DestroyPool(p24);
    void* b = mem->Alloc(KIV_MEM_MISC, 20, 2, "t");
    EXPECT_EQ(mem->FindPool(b)->itemSize, 32u);
    mem->Free(b);
}

TEST_F(MemoryTest, GrowAndTrimKeepFirstChunks) {
    KIV_PoolDesc* pool64 = mem->GetGeneralPools()->next->next;
    ASSERT_EQ(pool64->itemSize, 64u);
    std::vector<void*> items;
    for (uint32_t i = 0; i < pool64->itemsPerChunk * 3 + 5; ++i)
        items.push_back(mem->Alloc(KIV_MEM_MISC, 64, 2, "t"));
    EXPECT_EQ(KIV_Pool::CountChunks(pool64), 4u);
    // Keep one item of the newest chunk alive: that chunk must survive.
    void* keep = items.back();
    items.pop_back();
    for (void* p : items) mem->Free(p);
    mem->Trim();
    EXPECT_EQ(KIV_Pool::CountChunks(pool64), 2u);
    EXPECT_EQ(KIV_Pool::CountFree(pool64), pool64->itemsPerChunk * 2 - 1);
    mem->Free(keep);
    mem->Trim();
    EXPECT_EQ(KIV_Pool::CountChunks(pool64), 1u);
    EXPECT_EQ(KIV_Pool::CountFree(pool64), pool64->itemsPerChunk);
    // Trimmed memory is handed out again without trouble.
    void* again = mem->Alloc(KIV_MEM_MISC, 64, 2, "t");
    EXPECT_EQ(mem->FindPool(again), pool64);
    mem->Free(again);
}

TEST_F(MemoryTest, ResetRebuildsFreeListAndDropsExtensionsUnlessKept) {
    KIV_PoolDesc* pool = mem->CreatePool(4, mem.get(), "reset me", 32, 2, KIV_POOL_PRIVATE);
    uint32_t per = pool->itemsPerChunk;
    for (uint32_t i = 0; i < per * 2; ++i) KIV_Pool::AllocItem(pool);
    EXPECT_EQ(KIV_Pool::CountChunks(pool), 2u);
    KIV_Pool::Reset(pool, false);
    EXPECT_EQ(KIV_Pool::CountChunks(pool), 1u);
    EXPECT_EQ(KIV_Pool::CountFree(pool), per);
    mem->DestroyPool(pool);

    KIV_PoolDesc* general = mem->GetGeneralPools();
    void* p = mem->Alloc(KIV_MEM_MISC, 16, 2, "t");
    KIV_Pool::Reset(general, false);  // a general pool is reset only when forced
    EXPECT_EQ(KIV_Pool::CountFree(general), general->itemsPerChunk - 1);
    mem->Free(p);
}

TEST_F(MemoryTest, RecordPoolRefillsWithoutRecursion) {
    KIV_PoolDesc* rp = mem->GetRecordPool();
    uint32_t perChunk = rp->itemsPerChunk;
    std::vector<void*> blocks;
    // More heap blocks than one record chunk can track.
    for (uint32_t i = 0; i < perChunk + 10; ++i) blocks.push_back(mem->Alloc(KIV_MEM_MISC, 300, 2, "big"));
    EXPECT_GE(KIV_Pool::CountChunks(rp), 2u);
    EXPECT_EQ(mem->CountBigBlocks(), 5 + blocks.size() + (KIV_Pool::CountChunks(rp) - 1));
    for (void* p : blocks) mem->Free(p);
    EXPECT_EQ(mem->CountBigBlocks(), 5 + (KIV_Pool::CountChunks(rp) - 1));
    mem->Trim();
    EXPECT_EQ(KIV_Pool::CountChunks(rp), 1u);
    EXPECT_EQ(mem->CountBigBlocks(), 5u);
}

TEST_F(MemoryTest, BlockChainAddsABlockEveryTenItems) {
    KIV_BlockChain chain;
    chain.Init(24, 10);
    std::vector<void*> items;
    for (int i = 0; i < 11; ++i) {
        auto* item = static_cast<unsigned char*>(chain.Alloc());
        for (int b = 0; b < 24; ++b) ASSERT_EQ(item[b], 0) << "items are zeroed";
        std::memset(item, 0xAB, 24);
        items.push_back(item);
    }
    EXPECT_EQ(chain.blockCount, 2u);
    chain.FreeAll();
    EXPECT_EQ(chain.blockCount, 0u);
    EXPECT_EQ(chain.blocks, nullptr);
    // Emptied, it starts again with a zeroed block.
    auto* again = static_cast<unsigned char*>(chain.Alloc());
    for (int b = 0; b < 24; ++b) ASSERT_EQ(again[b], 0);
    EXPECT_EQ(chain.blockCount, 1u);
    chain.FreeAll();
}

// Items freed in any order come back, once relinked, block by block in
// address order, each exactly once, without a new block.
TEST_F(MemoryTest, BlockChainRelinksItsFreeItemsInAddressOrder) {
    KIV_BlockChain chain;
    chain.Init(40, 10);
    std::vector<void*> items;
    for (int i = 0; i < 25; ++i) items.push_back(chain.Alloc());
    std::mt19937 rng(7);
    std::shuffle(items.begin(), items.end(), rng);
    for (void* item : items) chain.Free(item);
    chain.RelinkFree();
    std::vector<char*> again;
    for (int i = 0; i < 30; ++i) again.push_back(static_cast<char*>(chain.Alloc()));
    EXPECT_EQ(chain.blockCount, 3u);  // the 30 items fit the three blocks made for the first 25
    std::set<char*> distinct(again.begin(), again.end());
    EXPECT_EQ(distinct.size(), again.size());
    for (size_t i = 1; i < again.size(); ++i)
        if (i % 10 != 0) {
            EXPECT_EQ(again[i] - again[i - 1], 40) << i;
        }
    chain.FreeAll();
}

// Between relinks, the items given back are handed out again first, the
// last given back first, each as it was left; only then come the items not
// handed out yet, in address order, and a new block only when none is left.
TEST_F(MemoryTest, BlockChainHandsOutGivenBackItemsBeforeNewOnes) {
    KIV_BlockChain chain;
    chain.Init(16, 4);
    std::vector<char*> items;
    for (int i = 0; i < 6; ++i) items.push_back(static_cast<char*>(chain.Alloc()));  // 1.5 blocks
    std::memset(items[1], 0x5A, 16);
    chain.Free(items[1]);
    chain.Free(items[4]);
    EXPECT_EQ(chain.Alloc(), items[4]);
    auto* kept = static_cast<unsigned char*>(chain.Alloc());
    ASSERT_EQ(kept, reinterpret_cast<unsigned char*>(items[1]));
    for (int b = 0; b < 16; ++b) EXPECT_EQ(kept[b], 0x5A) << "left as it was given back";
    // The rest of the second block, then a third block.
    EXPECT_EQ(static_cast<char*>(chain.Alloc()), items[5] + 16);
    EXPECT_EQ(static_cast<char*>(chain.Alloc()), items[5] + 32);
    EXPECT_EQ(chain.blockCount, 2u);
    chain.Alloc();
    EXPECT_EQ(chain.blockCount, 3u);
    chain.FreeAll();
}

// Six threads allocate, fill, check and free blocks of mixed sizes in a
// random order; any block handed out twice or freed into the wrong place
// shows up as a foreign fill byte (or a sanitizer report).
void HammerFromThreads(KIV_Memory& mem, uint32_t seed, size_t maxLive, size_t maxSize) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&mem, t, seed, maxLive, maxSize] {
            std::mt19937 rng(uint32_t(t) + seed);
            std::vector<std::pair<unsigned char*, size_t>> live;
            for (int i = 0; i < 20000; ++i) {
                if (live.size() < maxLive && (live.empty() || rng() % 3 != 0)) {
                    size_t size = 1 + rng() % maxSize;
                    auto* p = static_cast<unsigned char*>(mem.Alloc(KIV_MEM_MISC, size, 2, "mt"));
                    std::memset(p, t, size);
                    live.emplace_back(p, size);
                } else {
                    size_t k = rng() % live.size();
                    auto [p, size] = live[k];
                    for (size_t b = 0; b < size; ++b) ASSERT_EQ(p[b], (unsigned char)t);
                    mem.Free(p);
                    live[k] = live.back();
                    live.pop_back();
                }
            }
            for (auto [p, size] : live) mem.Free(p);
        });
    }
    for (auto& th : threads) th.join();
}

TEST_F(MemoryTest, ConcurrentAllocAndFree) {
    HammerFromThreads(*mem, 1, 200, 600);
    mem->Trim();
    EXPECT_EQ(mem->CountBigBlocks(), 5u);
    for (KIV_PoolDesc* p = mem->GetGeneralPools(); p != nullptr; p = p->next)
        EXPECT_EQ(KIV_Pool::CountFree(p), p->itemsPerChunk);
}

TEST(MemoryGlobalTest, OperatorNewUsesTheManager) {
#ifdef KIV_NO_GLOBAL_OPERATORS
    GTEST_SKIP() << "this build leaves the global allocation operators to the sanitizer";
#endif
    auto* p = new int[3];
    EXPECT_NE(KIV_Memory::Global().FindPool(p), nullptr);
    delete[] p;
    auto* big = new char[5000];
    EXPECT_TRUE(KIV_Memory::Global().IsBigBlock(big));
    delete[] big;
    EXPECT_FALSE(KIV_Memory::Global().IsBigBlock(big));
    struct alignas(64) Wide {
        char c[10];
    };
    auto* w = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    delete w;
}

// A manager whose heap is exhausted once it is built.
class FailingMemory : public KIV_Memory {
  public:
    void* AllocBlock(KIV_BlockRecord* record, size_t, int) override {
        record->raw = nullptr;
        record->aligned = nullptr;
        return nullptr;
    }
};

void g_oomCallback(size_t size, const char* tag) {
    fprintf(stderr, "callback %zu %s\n", size, tag);
}

TEST(MemoryDeathTest, FailedAllocationReportsCallsBackAndExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* m = new FailingMemory();
            m->SetOutOfMemoryCallback(&g_oomCallback);
            m->Alloc(KIV_MEM_MISC, 1000, 2, "level data");
        },
        ::testing::ExitedWithCode(1),
        "Failed to allocate 1000 bytes for level data\n(.|\n)*callback 1000 level data");
}

TEST(MemoryDeathTest, ImpossibleSizesFailInsteadOfWrapping) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Sizes read from files reach Alloc; rounding must not wrap to a small block.
    EXPECT_EXIT(KIV_Memory::Global().Alloc(KIV_MEM_MISC, 0xFFFFFFFFu, 2, "chunk"),
                ::testing::ExitedWithCode(1), "Failed to allocate 4294967295 bytes for chunk");
    EXPECT_EXIT(KIV_Memory::Global().Alloc(KIV_MEM_MISC, SIZE_MAX - 1, 4, nullptr),
                ::testing::ExitedWithCode(1), "Failed to allocate [0-9]+ bytes\n");
}

TEST(MemoryDeathTest, EmptyPoolGrowthFailureExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* m = new FailingMemory();
            for (int i = 0; i < 100000; ++i) m->Alloc(KIV_MEM_MISC, 16, 2, "small");
        },
        ::testing::ExitedWithCode(1), "Failed to allocate 65536 bytes for Default memory pool");
}

}  // namespace

namespace {

KIV_PoolDesc* GlobalPool256() {
    KIV_PoolDesc* p = KIV_Memory::Global().GetGeneralPools();
    while (p != nullptr && p->itemSize != 256) p = p->next;
    return p;
}

TEST(MemoryThreadCacheTest, ThreadExitGivesCachedItemsBack) {
    KIV_Memory& mem = KIV_Memory::Global();
    KIV_PoolDesc* pool = GlobalPool256();
    ASSERT_NE(pool, nullptr);
    ASSERT_LT(pool->cacheSlot, 8);
    mem.FlushThreadCache();
    uint32_t before = KIV_Pool::CountFree(pool);
    std::thread worker([&mem] {
        std::vector<void*> items;
        for (int i = 0; i < 300; ++i) items.push_back(mem.Alloc(KIV_MEM_MISC, 200, 8, "worker"));
        for (void* p : items) mem.Free(p);
    });
    worker.join();
    uint32_t after = KIV_Pool::CountFree(pool);
    // Everything the worker took is back on the pool (growth adds whole chunks).
    EXPECT_GE(after, before);
    EXPECT_EQ((after - before) % pool->itemsPerChunk, 0u);
}

// Items of the pool that are out: handed out, or sitting in some thread's cache.
int64_t ItemsOut(const KIV_PoolDesc* pool) {
    return int64_t(pool->itemsPerChunk) * KIV_Pool::CountChunks(pool) - KIV_Pool::CountFree(pool);
}

// Frees a thread's thread-local destructors make after its cache was given back.
struct LateFrees {
    std::vector<void*> items;
    ~LateFrees() {
        for (void* p : items) KIV_Memory::Global().Free(p);
    }
};
thread_local LateFrees t_lateFrees;

TEST(MemoryThreadCacheTest, FreesAfterTheCacheWasGivenBackReachThePool) {
    KIV_Memory& mem = KIV_Memory::Global();
    KIV_PoolDesc* pool = GlobalPool256();
    ASSERT_NE(pool, nullptr);
    int64_t before = ItemsOut(pool);
    std::thread worker([&mem] {
        // Made before the cache's owner, so destroyed after it.
        LateFrees& late = t_lateFrees;
        for (int i = 0; i < 8; ++i) late.items.push_back(mem.Alloc(KIV_MEM_MISC, 200, 8, "worker"));
    });
    worker.join();
    EXPECT_EQ(ItemsOut(pool), before);
}

TEST(MemoryThreadCacheTest, ThreadThatOnlyFreesGivesItsCacheBack) {
    KIV_Memory& mem = KIV_Memory::Global();
    KIV_PoolDesc* pool = GlobalPool256();
    ASSERT_NE(pool, nullptr);
    std::vector<void*> items;
    for (int i = 0; i < 8; ++i) items.push_back(mem.Alloc(KIV_MEM_MISC, 200, 8, "main"));
    int64_t before = ItemsOut(pool);
    std::thread worker([&mem, &items] {
        for (void* p : items) mem.Free(p);
    });
    worker.join();
    EXPECT_EQ(ItemsOut(pool), before - 8);
}

TEST(MemoryThreadCacheTest, ConcurrentUseOfTheGlobalManager) {
    HammerFromThreads(KIV_Memory::Global(), 7, 300, 300);
}

TEST(MemoryThreadCacheTest, ResetDropsCachedItemsInsteadOfHandingThemOutTwice) {
    KIV_Memory& mem = KIV_Memory::Global();
    KIV_PoolDesc* pool = mem.CreatePool(0, &mem, "test general", 48, 4, 0);
    ASSERT_LT(pool->cacheSlot, 8);
    void* a = mem.Alloc(KIV_MEM_MISC, 48, 4, "t");
    EXPECT_EQ(mem.FindPool(a), pool);
    mem.Free(a);  // now in this thread's cache
    KIV_Pool::Reset(pool, true);
    std::vector<void*> items;
    for (uint32_t i = 0; i < pool->itemsPerChunk; ++i) items.push_back(mem.Alloc(KIV_MEM_MISC, 48, 4, "t"));
    std::sort(items.begin(), items.end());
    EXPECT_EQ(std::adjacent_find(items.begin(), items.end()), items.end());
    for (void* p : items) mem.Free(p);
    mem.DestroyPool(pool);
    void* b = mem.Alloc(KIV_MEM_MISC, 48, 4, "t");
    EXPECT_NE(mem.FindPool(b), pool);
    EXPECT_EQ(mem.FindPool(b)->itemSize, 64u);
    mem.Free(b);
}

// Heap blocks out, less the general pools' and the record pool's chunks
// (the pools grow as threads cache items).
int64_t BlocksOutsideThePools(KIV_Memory& mem) {
    int64_t n = int64_t(mem.CountBigBlocks()) - (KIV_Pool::CountChunks(mem.GetRecordPool()) - 1);
    for (KIV_PoolDesc* p = mem.GetGeneralPools(); p != nullptr; p = p->next) n -= KIV_Pool::CountChunks(p);
    return n;
}

// The global manager's heap blocks, made and freed without the lock: each
// keeps its alignment and size, counts while it is out, and is no block once
// freed; a second free, a pointer inside a block and a stack address are ignored.
TEST(MemoryThreadCacheTest, HeapBlocksAreTrackedWithoutTheLock) {
    KIV_Memory& mem = KIV_Memory::Global();
    struct Case {
        size_t size;
        int log2Align;
    };
    const Case cases[] = {{257, 2}, {300, 4}, {1000, 6}, {4093, 3}, {32752, 4}, {40000, 4}, {300000, 5}};
    const int64_t before = BlocksOutsideThePools(mem);
    std::vector<std::pair<unsigned char*, Case>> blocks;
    for (const Case& k : cases) {
        auto* p = static_cast<unsigned char*>(mem.Alloc(KIV_MEM_MISC, k.size, k.log2Align, "t"));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (uintptr_t(1) << k.log2Align), 0u) << k.size;
        std::memset(p, 0xA5, k.size);
        blocks.emplace_back(p, k);
    }
    EXPECT_EQ(BlocksOutsideThePools(mem), before + int64_t(std::size(cases)));
    for (auto [p, k] : blocks) {
        EXPECT_TRUE(mem.IsBigBlock(p)) << k.size;
        EXPECT_GE(mem.GetBigBlockSize(p), k.size) << k.size;
        EXPECT_EQ(mem.FindPool(p), nullptr) << k.size;
        mem.Free(p + 16);  // inside the block
        EXPECT_TRUE(mem.IsBigBlock(p)) << k.size;
    }
    int onStack[8] = {};
    mem.Free(&onStack[4]);
    EXPECT_FALSE(mem.IsBigBlock(&onStack[4]));
    EXPECT_EQ(BlocksOutsideThePools(mem), before + int64_t(std::size(cases)));
    for (auto [p, k] : blocks) {
        for (size_t b = 0; b < k.size; ++b) ASSERT_EQ(p[b], 0xA5) << k.size << " at " << b;
        mem.Free(p);
        EXPECT_FALSE(mem.IsBigBlock(p)) << k.size;
        EXPECT_EQ(mem.GetBigBlockSize(p), 0u) << k.size;
    }
    EXPECT_EQ(BlocksOutsideThePools(mem), before);
    for (auto [p, k] : blocks) mem.Free(p);  // already freed
    EXPECT_EQ(BlocksOutsideThePools(mem), before);
    // The blocks kept for reuse come back whole, with their alignment.
    for (const Case& k : cases) {
        auto* p = static_cast<unsigned char*>(mem.Alloc(KIV_MEM_MISC, k.size, k.log2Align, "t"));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (uintptr_t(1) << k.log2Align), 0u) << k.size;
        std::memset(p, 0x3C, k.size);
        mem.Free(p);
    }
    EXPECT_EQ(BlocksOutsideThePools(mem), before);
}

// Blocks made on one thread and freed on another, by threads that end with
// blocks kept for reuse: the count of blocks out stays exact.
TEST(MemoryThreadCacheTest, HeapBlocksFreedOnOtherThreadsKeepTheCount) {
    KIV_Memory& mem = KIV_Memory::Global();
    std::vector<void*> made;
    made.reserve(200);
    const int64_t before = BlocksOutsideThePools(mem);
    std::thread maker([&mem, &made] {
        for (size_t i = 0; i < 200; ++i) made.push_back(mem.Alloc(KIV_MEM_MISC, 300 + i * 97, 4, "maker"));
        mem.Free(made.back());  // kept by this thread for reuse when it ends
        made.pop_back();
    });
    maker.join();
    EXPECT_EQ(BlocksOutsideThePools(mem), before + 199);
    std::thread freer([&mem, &made] {
        for (void* p : made) mem.Free(p);
    });
    freer.join();
    EXPECT_EQ(BlocksOutsideThePools(mem), before);
    for (void* p : made) EXPECT_FALSE(mem.IsBigBlock(p));
}

TEST(MemoryThreadCacheTest, ConcurrentHeapBlocksOfTheGlobalManager) {
    const int64_t before = BlocksOutsideThePools(KIV_Memory::Global());
    HammerFromThreads(KIV_Memory::Global(), 13, 40, 1500);
    EXPECT_EQ(BlocksOutsideThePools(KIV_Memory::Global()), before);
}

// A thread cache gives its items back to the pool in whole chains and takes
// them again the same way; between rounds the pools are trimmed, which
// rebuilds the free lists. No item is ever out twice, and when all are back
// the pool holds them all.
TEST(MemoryThreadCacheTest, ItemsGivenBackInChainsAreHandedOutOnce) {
    KIV_Memory& mem = KIV_Memory::Global();
    KIV_PoolDesc* pool = GlobalPool256();
    ASSERT_NE(pool, nullptr);
    mem.FlushThreadCache();
    const int64_t before = ItemsOut(pool);
    for (int round = 0; round < 4; ++round) {
        std::vector<unsigned char*> items;
        for (int i = 0; i < 1000 + 300 * round; ++i) {
            auto* p = static_cast<unsigned char*>(mem.Alloc(KIV_MEM_MISC, 200, 8, "t"));
            std::memset(p, i & 0xFF, 200);
            items.push_back(p);
        }
        std::vector<unsigned char*> sorted = items;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "round " << round;
        for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i][199], i & 0xFF) << "round " << round;
        // Every other item first, then the rest: the chains mix the chunks.
        for (size_t i = 0; i < items.size(); i += 2) mem.Free(items[i]);
        for (size_t i = 1; i < items.size(); i += 2) mem.Free(items[i]);
        if (round == 1) mem.Trim();
    }
    mem.FlushThreadCache();
    EXPECT_EQ(ItemsOut(pool), before);
}

}  // namespace
