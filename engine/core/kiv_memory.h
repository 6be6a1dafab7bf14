// KIV_Memory: the process-wide tagged memory manager.
//
// Every request names a category (what the memory is for), a size, a log2
// alignment and a tag text. Requests of up to 256 bytes after alignment come
// from fixed-size pools carved out of 4 KiB-aligned chunks; larger ones come
// from the C heap, aligned, and are tracked so that Free can find them. Other
// modules make private pools through the manager, and KIV_BlockChain serves
// fixed-size records in small zeroed blocks. The global allocation operators
// go through here with the tag "new".
//
// Alloc never answers null: a request that cannot be met is reported
// ("Failed to allocate %d bytes for %s\n"), the out-of-memory callback runs,
// and the process ends with a non-zero exit code.
//
// The manager is thread-safe: besides the game's own threads, the libraries
// linked into the program allocate from threads of their own through the
// global operators. The pools' free lists are guarded by a lock; the global
// manager also keeps a few free items of each general pool per thread, so
// that most small allocations and frees take no lock at all. Finding the pool
// of a freed pointer reads a page map that needs no lock either. The global
// manager's heap blocks up to kLargestCachedBlock take no lock either: each
// carries a sealed header just before the pointer handed out, and each
// thread keeps a few freed blocks of every size class for reuse. Its larger
// heap blocks start a page and are tracked by address under the lock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/kiv_asan.h"
#include "engine/core/kiv_spinlock.h"

enum KIV_MemCategory : int {
    KIV_MEM_INPUT = 0,
    KIV_MEM_GFX = 1,
    KIV_MEM_AUDIO = 2,
    KIV_MEM_LIST = 3,
    KIV_MEM_RNDR = 4,
    KIV_MEM_FILESYS = 5,
    KIV_MEM_TEXT = 6,
    KIV_MEM_UI = 7,
    KIV_MEM_MAPLIB = 8,
    KIV_MEM_ANIM = 9,
    KIV_MEM_SKIN = 10,
    KIV_MEM_SKINRT = 11,
    KIV_MEM_TEMPLATE = 12,
    KIV_MEM_LAND = 13,
    KIV_MEM_TXTR = 14,
    KIV_MEM_INST = 15,
    KIV_MEM_NEW = 16,
    KIV_MEM_FX = 17,
    KIV_MEM_FXRT = 18,
    KIV_MEM_MISC = 19,
    KIV_MEM_PATH = 20,
    KIV_MEM_PATHRT = 21,
    KIV_MEM_HVOK = 22,
    KIV_MEM_PHYS = 23,
    KIV_MEM_OSHEAP = 24,
    KIV_MEM_POOL = 25,
    KIV_MEM_TEMP = 26,
    KIV_MEM_TOTAL = 27,
};

// Largest request the manager will try to meet. The game's data formats keep
// sizes in 32-bit fields; anything at or above 2 GiB is a corrupt size, and
// is reported as an allocation failure rather than attempted.
constexpr size_t KIV_MEMORY_MAX_REQUEST = 0x7FFFFFFF;

// Tracking record of one block from the C heap.
struct KIV_BlockRecord {
    KIV_BlockRecord* next;
    KIV_BlockRecord* prev;
    void* raw;
    void* aligned;
    size_t rawSize;
};

class KIV_Allocator {
  public:
    virtual ~KIV_Allocator() = default;
    virtual const char* GetName() const = 0;
    // Fills the record and answers the aligned pointer; null (record's raw
    // pointer null) on failure.
    virtual void* AllocBlock(KIV_BlockRecord* record, size_t size, int log2Align) = 0;
    virtual void FreeBlock(KIV_BlockRecord* record) = 0;
};

enum KIV_PoolFlags : uint16_t {
    KIV_POOL_PRIVATE = 1,          // second list: owned and used by one module; Alloc never uses it
    KIV_POOL_EMBEDDED = 2,         // the descriptor's chunk is not freed with the pool
    KIV_POOL_KEEP_EXTENSIONS = 4,  // extension chunks survive KIV_Pool::Reset
    KIV_POOL_EXTENSION = 8,        // this descriptor heads an extension chunk
};

class KIV_Memory;

// Pool descriptor. It sits at the start of the chunk it describes and the
// items follow it; each extension chunk is headed by a copy.
struct KIV_PoolDesc {
    KIV_PoolDesc* next;        // next pool in the manager's list (extension chunks: next extension)
    KIV_PoolDesc* extensions;  // chain of extension chunks
    void* freeList;            // first free item; a free item's first word links the next
    KIV_Memory* manager;       // supplies the chunks
    uint32_t chunkSize;
    uint32_t itemSize;  // requested size raised to a multiple of the alignment
    uint32_t itemsPerChunk;
    uint16_t log2Align;
    uint16_t flags;
    const char* name;
    KIV_PoolDesc* owner;  // the pool this chunk belongs to (the pool itself for its first chunk)
    uint8_t cacheSlot;    // per-thread cache slot of a general pool of the global manager, or 0xFF
    // Batches given back by thread caches that head the free list, as the
    // manager noted them; any other change to the list forgets them.
    uint8_t batchCount;

    // Bytes before a chunk's first item: the descriptor, raised to the item alignment.
    static uint32_t HeaderSize(uint16_t log2Align) {
        size_t align = size_t(1) << log2Align;
        return uint32_t((sizeof(KIV_PoolDesc) + align - 1) & ~(align - 1));
    }
    // An extension chunk is laid out like its pool's first chunk.
    char* FirstItem() const {
        return reinterpret_cast<char*>(const_cast<KIV_PoolDesc*>(this)) + HeaderSize(log2Align);
    }
    // Only an item boundary is a pointer the manager handed out; anything
    // else inside a chunk (its header, the middle of an item) is not.
    bool HoldsItem(const void* pointer) const {
        const char* first = FirstItem();
        const char* p = static_cast<const char*>(pointer);
        if (p < first) return false;
        uint32_t offset = uint32_t(p - first);  // chunks are far below 4 GiB
        uint32_t size = itemSize;
        if ((size & (size - 1)) == 0)  // the default pools: a mask instead of a division
            return (offset & (size - 1)) == 0 && (offset >> __builtin_ctz(size)) < itemsPerChunk;
        return offset % size == 0 && offset / size < itemsPerChunk;
    }
    char* ChunkEnd() const { return reinterpret_cast<char*>(const_cast<KIV_PoolDesc*>(this)) + chunkSize; }
};

namespace KIV_Pool {
void Grow(KIV_PoolDesc* pool);
void LinkItems(KIV_PoolDesc* chunk, KIV_PoolDesc* pool);
void Reset(KIV_PoolDesc* pool, bool force);
void Trim(KIV_PoolDesc* pool);
// Item handling for owners of private pools (Alloc and Free never touch them).
void* AllocItem(KIV_PoolDesc* pool);
void FreeItem(KIV_PoolDesc* pool, void* item);
// Gives back a chain of items under one lock: each item's first word links
// the next, and the chain runs from first to last (last's link is overwritten).
void FreeChain(KIV_PoolDesc* pool, void* first, void* last);
// Number of items currently on the free list (diagnostics and tests).
uint32_t CountFree(const KIV_PoolDesc* pool);
// Number of chunks (first chunk and extensions).
uint32_t CountChunks(const KIV_PoolDesc* pool);
}  // namespace KIV_Pool

using KIV_OutOfMemoryCallback = void (*)(size_t size, const char* tag);

class KIV_Memory : public KIV_Allocator {
  public:
    // Requests up to this size (after alignment) and alignment come from the pools.
    static constexpr uint32_t kLargestPoolItem = 256;
    static constexpr int kMaxPoolLog2Align = 8;
    // The global manager's heap blocks up to this size (header included) are
    // made in size classes, four to each doubling, and kept by the thread
    // that frees them for the next request of their class.
    static constexpr uint32_t kLargestCachedBlock = 32768;

    KIV_Memory();
    ~KIV_Memory() override;
    KIV_Memory(const KIV_Memory&) = delete;
    KIV_Memory& operator=(const KIV_Memory&) = delete;

    // The manager behind the global allocation operators. Made on first use
    // (before any static constructor can allocate) and never destroyed, so
    // that late frees from library threads at exit stay safe.
    static KIV_Memory& Global() {
        static KIV_Memory* const instance = MakeGlobal();
        return *instance;
    }

    const char* GetName() const override { return "virtual"; }
    void* AllocBlock(KIV_BlockRecord* record, size_t size, int log2Align) override;
    void FreeBlock(KIV_BlockRecord* record) override;

    // Small requests are served from this thread's cache without a lock;
    // everything else takes the slow path.
    void* Alloc(int category, size_t size, int log2Align, const char* tag) {
        if (size <= kLargestPoolItem && unsigned(log2Align) <= unsigned(kMaxPoolLog2Align) &&
            m_threadCaches) {
            size_t align = size_t(1) << log2Align;
            size_t raised = (size + align - 1) & ~(align - 1);
            uint8_t slot = m_classSlot[raised][log2Align].load(std::memory_order_relaxed);
            if (slot < kCacheSlots) {
                CacheBin& bin = s_cache.bins[slot];
                if (bin.head != nullptr &&
                    bin.generation == m_slotGeneration[slot].load(std::memory_order_acquire)) {
                    void* item = bin.head;
                    bin.head = *static_cast<void**>(item);
                    // The next allocation reads the next item's link.
                    __builtin_prefetch(bin.head);
                    --bin.count;
                    KIV_UNPOISON(item, m_slotPools[slot]->itemSize);
                    return item;
                }
            }
        }
        return AllocSlow(category, size, log2Align, tag);
    }
    // A pool item goes onto this thread's cache without a lock. The page map
    // tells pool items from everything else; an extension chunk carries
    // copies of its pool's sizes and slot, so only this chunk's header is read.
    void Free(void* pointer) {
        KIV_PoolDesc* chunk = m_pages.Find(reinterpret_cast<uintptr_t>(pointer));
        if (chunk != nullptr && chunk->cacheSlot < kCacheSlots && chunk->HoldsItem(pointer)) {
            uint8_t slot = chunk->cacheSlot;
            CacheBin& bin = s_cache.bins[slot];
            if (bin.count < kCacheLimit &&
                bin.generation == m_slotGeneration[slot].load(std::memory_order_acquire)) {
                *static_cast<void**>(pointer) = bin.head;
                if (bin.head == nullptr) bin.tail = pointer;
                bin.head = pointer;
                ++bin.count;
                if (chunk->itemSize > sizeof(void*))
                    KIV_POISON(static_cast<char*>(pointer) + sizeof(void*), chunk->itemSize - sizeof(void*));
                return;
            }
        }
        FreeSlow(pointer, chunk);
    }

    KIV_PoolDesc* CreatePool(uint32_t itemCount, KIV_Memory* manager, const char* name, uint32_t itemSize,
                             int log2Align, uint16_t flags);
    void DestroyPool(KIV_PoolDesc* pool);
    void Trim();

    // Gives the calling thread's cached items back to their pools.
    void FlushThreadCache();

    void SetOutOfMemoryCallback(KIV_OutOfMemoryCallback callback) { m_outOfMemory = callback; }
    KIV_OutOfMemoryCallback GetOutOfMemoryCallback() const { return m_outOfMemory; }

    // Diagnostics and tests.
    KIV_PoolDesc* GetGeneralPools() const { return m_generalPools; }
    KIV_PoolDesc* GetRecordPool() const { return m_recordPool; }
    // The general pool whose chunks hold the pointer, or null.
    KIV_PoolDesc* FindPool(const void* pointer) const;
    size_t CountBigBlocks();
    bool IsBigBlock(const void* pointer);
    // The bytes the operating system gave a big block (its request, raised
    // for alignment); 0 for any other pointer.
    size_t GetBigBlockSize(const void* pointer);

  private:
    friend void KIV_Pool::Grow(KIV_PoolDesc*);
    friend void KIV_Pool::Reset(KIV_PoolDesc*, bool);
    friend void KIV_Pool::Trim(KIV_PoolDesc*);
    friend void* KIV_Pool::AllocItem(KIV_PoolDesc*);
    friend void KIV_Pool::FreeItem(KIV_PoolDesc*, void*);
    friend void KIV_Pool::FreeChain(KIV_PoolDesc*, void*, void*);

    // Open-addressing map from a word key to a pointer, on the C heap so it
    // never re-enters the manager.
    class PtrMap {
      public:
        ~PtrMap();
        void* Find(uintptr_t key) const;
        void Insert(uintptr_t key, void* value);
        void Erase(uintptr_t key);
        size_t Count() const { return m_count; }

      private:
        struct Slot {
            uintptr_t key;
            void* value;
        };
        size_t Index(uintptr_t key) const;
        void Rehash(size_t capacity);
        Slot* m_slots = nullptr;
        size_t m_capacity = 0;  // power of two
        size_t m_count = 0;
    };

    // Page number -> chunk descriptor for the general pools' chunks: a
    // two-level table whose entries are read without the lock. The root and
    // the leaves are made on first need, so a manager that never registers a
    // chunk costs nothing here; once published they stay until the manager goes.
    class PageMap {
      public:
        ~PageMap();
        KIV_PoolDesc* Find(uintptr_t address) const {
            uintptr_t page = address / 4096;
            uintptr_t top = page >> kLeafBits;
            if (top >= (uintptr_t(1) << kRootBits)) return nullptr;
            Root* root = m_root.load(std::memory_order_acquire);
            if (root == nullptr) return nullptr;
            Leaf* leaf = root->leaves[top].load(std::memory_order_acquire);
            if (leaf == nullptr) return nullptr;
            return leaf->entries[page & ((uintptr_t(1) << kLeafBits) - 1)].load(std::memory_order_acquire);
        }
        void Set(uintptr_t address, KIV_PoolDesc* chunk);  // under the manager's lock

      private:
        static constexpr int kLeafBits = 17;
        static constexpr int kRootBits = 18;
        struct Leaf {
            std::atomic<KIV_PoolDesc*> entries[size_t(1) << kLeafBits];
        };
        struct Root {
            std::atomic<Leaf*> leaves[size_t(1) << kRootBits];
        };
        std::atomic<Root*> m_root{nullptr};
    };

    struct CacheBin {
        void* head;
        void* tail;  // the last item of the chain while head is not null
        uint32_t count;
        uint32_t generation;  // the slot's generation the items belong to
    };
    static constexpr int kCacheSlots = 8;
    // A refill takes a batch from the pool; a bin that grows past the limit
    // gives back all but the item just freed, as one batch.
    static constexpr uint32_t kCacheRefill = 64;
    static constexpr uint32_t kCacheLimit = 128;
    // A chain of items a thread cache gave back, still whole at the head of
    // its pool's free list (the newest batch first): a refill takes one
    // without walking its items.
    struct FreeBatch {
        void* head;
        void* tail;
        uint32_t count;
    };
    static constexpr uint8_t kMaxBatches = 32;
    // Slot generations are even; a bin of a thread whose cache was given
    // back at thread exit carries this odd one, so it never matches and the
    // thread's later allocations and frees take the locked path.
    static constexpr uint32_t kRetiredGeneration = 1;
    // Freed heap blocks of one size class, linked through their first word.
    struct BlockBin {
        void* head;
        uint32_t count;
    };
    static constexpr int kBlockClasses = 28;  // 257 .. kLargestCachedBlock bytes, four classes a doubling
    struct ThreadCache {
        CacheBin bins[kCacheSlots];
        bool retired;    // given back at thread exit: nothing may be cached any more
        bool blockUser;  // on the manager's list of threads that made or freed heap blocks
        BlockBin blockBins[kBlockClasses];
        // Heap blocks this thread made less those it freed (either may be
        // the larger); written by this thread only, summed by CountBigBlocks.
        std::atomic<int64_t> blocksLive;
        ThreadCache* nextBlockUser;  // under the manager's lock
    };
    static inline thread_local ThreadCache s_cache{};  // zero-initialised, no constructor to run
    static ThreadCache& LocalCache() { return s_cache; }
    friend struct KIV_ThreadCacheOwner;

    static KIV_Memory* MakeGlobal();
    void RebuildClassTableLocked();
    void* CacheAlloc(KIV_PoolDesc* pool);
    void CacheFree(KIV_PoolDesc* chunk, void* item);
    void RefillLocked(KIV_PoolDesc* pool, CacheBin& bin);
    void DrainLocked(KIV_PoolDesc* pool, CacheBin& bin, uint32_t keep);
    void AdvanceGenerationLocked(uint8_t slot);
    void ReleaseSlotLocked(KIV_PoolDesc* pool, bool freeSlot);
    void EnableThreadCaches();
    void RetireThreadCache();
    CacheBin& Bin(ThreadCache& cache, uint8_t slot);

    // The header of a heap block made without the lock, just before the
    // pointer handed out. The seal ties it to that pointer and this manager;
    // it is cleared when the block is freed.
    struct BlockHeader {
        uint32_t offset;   // from the heap's pointer to the one handed out
        uint32_t rawSize;  // bytes asked of the heap
        uint64_t seal;
    };
    uint64_t Seal(uintptr_t pointer) const { return (uint64_t(pointer) * 0x9E3779B97F4A7C15ull) ^ m_sealKey; }
    BlockHeader* SealedBlock(const void* pointer) const;
    // Largest alignment of a heap block made without the lock; larger ones
    // (the pools' page-aligned chunks) are tracked by address.
    static constexpr int kMaxUnlockedLog2Align = 6;
    void* AllocBlockUnlocked(size_t size, int log2Align, const char* tag);
    void* TrackBlock(KIV_BlockRecord made, size_t size, const char* tag);
    void FreeBlockUnlocked(BlockHeader* header, void* pointer);
    void JoinBlockUsers(ThreadCache& cache);
    void FlushBlockBins(ThreadCache& cache);

    __attribute__((noinline)) void* AllocSlow(int category, size_t size, int log2Align, const char* tag);
    __attribute__((noinline)) void FreeSlow(void* pointer, KIV_PoolDesc* chunk);
    void* AllocLocked(int category, size_t size, int log2Align, const char* tag);
    void* AllocBigLocked(size_t size, int log2Align);
    void FreeBigLocked(void* pointer);
    KIV_BlockRecord* TakeRecordLocked();
    void ReturnRecordLocked(KIV_BlockRecord* record);
    void GrowLocked(KIV_PoolDesc* pool);
    void FreeChunkLocked(KIV_PoolDesc* chunk);
    void RegisterChunkLocked(KIV_PoolDesc* chunk);
    void UnregisterChunkLocked(KIV_PoolDesc* chunk);
    void TrimLocked(KIV_PoolDesc* pool);
    void DestroyPoolLocked(KIV_PoolDesc* pool);
    [[noreturn]] void OutOfMemory(size_t size, const char* tag);

    KIV_PoolDesc* m_generalPools = nullptr;
    KIV_PoolDesc* m_privatePools = nullptr;
    KIV_BlockRecord* m_bigBlocks = nullptr;
    KIV_PoolDesc* m_recordPool = nullptr;
    KIV_OutOfMemoryCallback m_outOfMemory = nullptr;
    bool m_refilling = false;
    PageMap m_pages;
    PtrMap m_bigByAddr;  // aligned pointer -> tracking record
    // Cache slot of the first fitting general pool for every raised size
    // (0..256) and log2 alignment (0..8), or 0xFF; rebuilt under the lock
    // whenever the list or the slots change, read without it.
    std::atomic<uint8_t> m_classSlot[257][9];
    bool m_threadCaches = false;  // only the global manager caches per thread
    KIV_PoolDesc* m_slotPools[kCacheSlots] = {};
    // A slot's generation changes (by 2, so it stays even, skipping 0) when
    // its pool is reset or destroyed; cached items of an older generation are dropped,
    // never handed out. A thread's bins start at generation 0, which no slot
    // has once caching is on, so a thread's first use of a bin takes the slow
    // path, which arranges for the cache to be given back at thread exit.
    std::atomic<uint32_t> m_slotGeneration[kCacheSlots] = {};
    // Under the lock; each pool's batchCount says how many of its slot's hold.
    FreeBatch m_batches[kCacheSlots][kMaxBatches] = {};
    uint64_t m_sealKey = 0;
    ThreadCache* m_blockUsers = nullptr;  // threads whose blocksLive count
    int64_t m_retiredBlocksLive = 0;      // blocksLive of the threads that have ended
    KIV_SpinLock m_lock;
    alignas(4096) unsigned char m_recordChunk[65536];
};

// Fixed-size records served from zeroed blocks. A record may go back on its
// own (Free) and is handed out again as it was left; the blocks themselves go
// only all at once with FreeAll. The free records are kept outside them: the
// records given back are a plain array of pointers (the last given back is
// handed out first), and the records not handed out since the chain began or
// was last relinked follow a cursor through the blocks in address order. So
// neither Alloc nor Free reads or writes a record, and a relink touches none.
struct KIV_BlockChain {
    uint32_t itemSize;
    uint32_t itemsPerBlock;
    char** blocks;  // blockCount blocks, oldest first, of itemsPerBlock records
    uint32_t blockCount;
    void** freeItems;  // freeCount records given back; room for every record of the blocks
    uint32_t freeCount;
    uint32_t cursorBlock;  // the block after the cursor's: where the cursor goes on
    char* cursor;          // the next record not handed out, or null
    char* cursorEnd;       // the end of the cursor's block

    void Init(uint32_t itemSize, uint32_t itemsPerBlock);
    void* Alloc();
    // Null is ignored.
    void Free(void* item);
    void FreeAll();
    // Only when every item is free: the records are handed out again block by
    // block in address order, from the oldest block's first on, so that the
    // allocations that follow walk memory in order rather than in the order
    // the items came back.
    void RelinkFree();

  private:
    void AddBlock();
};

void KIV_ByteSwap32(uint32_t* word);
