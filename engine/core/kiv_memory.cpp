/*
 * Serves small requests from pools of fixed-size items and larger ones from the C heap. Pools are
 * cut from page-aligned chunks, and for general pools a page map leads from an address to its
 * chunk. In the global manager each thread keeps bins of free items and freed heap blocks, so much
 * of the traffic needs no lock; generation numbers tell a thread that the items in a bin are void.
 * Heap blocks carry either a sealed header or a record found by address. Methods ending in Locked
 * expect m_lock held, though GrowLocked and FreeChunkLocked may drop it for a while.
 */
#include "engine/core/kiv_memory.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/core/kiv_asan.h"
#include "engine/core/kiv_debug.h"

namespace {

constexpr uint32_t kDefaultChunkSize = 65536;
constexpr int kChunkLog2Align = 12;
// Must stay equal to 1 << kChunkLog2Align: the page map holds one chunk per page, so two chunks
// may not share a page.
constexpr size_t kPage = 4096;
constexpr int kMaxLog2Align = 24;
// Lies above the real slots, so the tests against kCacheSlots send a pool without a slot down the
// locked path.
constexpr uint8_t kNoSlot = 0xFF;
constexpr size_t kBlockHeaderSize = 16;
static_assert(alignof(std::max_align_t) >= kBlockHeaderSize, "the heap's blocks leave room for the header");

// Size class of a heap block of `bytes` (header included, above 256), or -1
// above the cached sizes: four classes to each doubling, 320 bytes up.
inline int BlockClass(size_t bytes) {
    if (bytes > KIV_Memory::kLargestCachedBlock) return -1;
    // Taking bytes - 1 keeps an exact power of two in the lower doubling: 512 gives e = 8 and
    // class 3 of 512 bytes, while 513 gives e = 9 and class 4 of 640 bytes.
    const int e = 63 - __builtin_clzll(uint64_t(bytes - 1));  // bytes <= 2^(e + 1)
    const int shift = e - 2;
    const size_t quarters = (bytes + (size_t(1) << shift) - 1) >> shift;  // 5..8
    return (e - 8) * 4 + int(quarters) - 5;
}

// Counterpart of BlockClass: class 7 is (3 + 5) << (1 + 6) = 1024 bytes. The two must agree, since
// FreeBlockUnlocked compares a block's size with its class to decide whether a bin may take it.
inline size_t BlockClassBytes(int c) {
    return size_t(c % 4 + 5) << (c / 4 + 6);
}

// Freed blocks a thread keeps of one class: up to 128 KiB of them, at least 4, at most 32.
inline uint32_t BlockBinLimit(int c) {
    // Class 0, of 320 bytes, would allow 409 blocks and is held to 32; class 19, of 8192 bytes,
    // gets 16.
    const size_t n = (size_t(128) << 10) / BlockClassBytes(c);
    return uint32_t(n > 32 ? 32 : (n < 4 ? 4 : n));
}

// The mask works only for an align that is a power of two: RoundUp(20, 8) is 27 & ~7 = 24. The sum
// can wrap near the top of size_t, so AllocSlow bounds the size before it rounds.
inline size_t RoundUp(size_t value, size_t align) {
    return (value + align - 1) & ~(align - 1);
}

// A free item keeps the link to the next one in its own first word. An item must therefore hold at
// least a pointer, and its first word is overwritten once it is freed.
inline void*& Link(void* item) {
    return *static_cast<void**>(item);
}

// The noted batches describe the top of the free list, so an item pushed over them makes the notes
// out of date and the count is cleared. Only the bytes after the link are poisoned, because walks
// of the list still read the link.
inline void PushFree(KIV_PoolDesc* pool, void* item) {
    pool->batchCount = 0;
    Link(item) = pool->freeList;
    pool->freeList = item;
    if (pool->itemSize > sizeof(void*))
        KIV_POISON(static_cast<char*>(item) + sizeof(void*), pool->itemSize - sizeof(void*));
}

// The free list must not be empty here; the callers grow the pool first. The notes are cleared
// because the item taken may be the head of a batch.
inline void* PopFree(KIV_PoolDesc* pool) {
    pool->batchCount = 0;
    void* item = pool->freeList;
    pool->freeList = Link(item);
    KIV_UNPOISON(item, pool->itemSize);
    return item;
}

// The extension chunks in address order, for membership tests while trimming.
struct ChunkSpans {
    KIV_PoolDesc** chunks = nullptr;
    uint32_t* freeCounts = nullptr;
    size_t count = 0;

    // Lists the extensions alone, so an item of the pool's first chunk is found in no span and
    // that chunk stays with its pool. The scratch arrays come from malloc because the manager's
    // lock is held while trimming.
    explicit ChunkSpans(KIV_PoolDesc* pool) {
        for (KIV_PoolDesc* e = pool->extensions; e != nullptr; e = e->next) ++count;
        if (count == 0) return;
        chunks = static_cast<KIV_PoolDesc**>(std::malloc(count * sizeof(*chunks)));
        freeCounts = static_cast<uint32_t*>(std::calloc(count, sizeof(*freeCounts)));
        if (chunks == nullptr || freeCounts == nullptr) {
            count = 0;  // no scratch memory: trimming is skipped, nothing is lost
            return;
        }
        size_t i = 0;
        for (KIV_PoolDesc* e = pool->extensions; e != nullptr; e = e->next) chunks[i++] = e;
        std::qsort(chunks, count, sizeof(*chunks), [](const void* a, const void* b) {
            auto pa = *static_cast<KIV_PoolDesc*const*>(a), pb = *static_cast<KIV_PoolDesc*const*>(b);
            return pa < pb ? -1 : (pa > pb ? 1 : 0);
        });
    }
    ~ChunkSpans() {
        std::free(chunks);
        std::free(freeCounts);
    }
    // Index of the chunk holding the item, or -1.
    ptrdiff_t Find(const void* item) const {
        size_t lo = 0, hi = count;
        const char* p = static_cast<const char*>(item);
        // Binary search over spans that include their start and exclude ChunkEnd; for an address
        // in a gap between chunks, lo and hi meet and the answer is -1.
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            const char* start = reinterpret_cast<const char*>(chunks[mid]);
            if (p < start)
                hi = mid;
            else if (p >= chunks[mid]->ChunkEnd())
                lo = mid + 1;
            else
                return ptrdiff_t(mid);
        }
        return -1;
    }
};

void WriteStderr(const char* text) {
    size_t len = std::strlen(text);
    while (len > 0) {
        // A write may take only part of the text, so the loop goes on with the rest and gives up
        // on an error.
        ssize_t w = write(STDERR_FILENO, text, len);
        if (w <= 0) break;
        text += w;
        len -= size_t(w);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// PtrMap

KIV_Memory::PtrMap::~PtrMap() {
    std::free(m_slots);
}

// The mask needs a capacity that is a power of two, which Insert keeps by starting at 256 and
// doubling. Aligned addresses have zeros in their low bits, so the key is multiplied and higher
// bits of the product choose the slot.
size_t KIV_Memory::PtrMap::Index(uintptr_t key) const {
    return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 20) & (m_capacity - 1);
}

void* KIV_Memory::PtrMap::Find(uintptr_t key) const {
    // Also covers the table before its first insert, when there are no slots at all. The probe
    // loop ends because Insert keeps at least a quarter of the slots empty.
    if (m_count == 0) return nullptr;
    for (size_t i = Index(key);; i = (i + 1) & (m_capacity - 1)) {
        if (m_slots[i].key == key) return m_slots[i].value;
        if (m_slots[i].key == 0) return nullptr;
    }
}

void KIV_Memory::PtrMap::Rehash(size_t capacity) {
    Slot* old = m_slots;
    size_t oldCapacity = m_capacity;
    auto* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
    if (slots == nullptr) {
        WriteStderr("KIV_Memory: out of memory for the manager's own tables\n");
        std::_Exit(EXIT_FAILURE);
    }
    m_slots = slots;
    m_capacity = capacity;
    // Insert counts the entries again. It does not come back to Rehash from this loop, since the
    // old entries fill less than half of the new table.
    m_count = 0;
    for (size_t i = 0; i < oldCapacity; ++i)
        if (old[i].key != 0) Insert(old[i].key, old[i].value);
    std::free(old);
}

void KIV_Memory::PtrMap::Insert(uintptr_t key, void* value) {
    // A table of 256 slots doubles when it holds 192 keys and another insert comes. Key 0 marks an
    // empty slot and so cannot be stored; a key already present only gets its value replaced.
    if ((m_count + 1) * 4 > m_capacity * 3) Rehash(m_capacity == 0 ? 256 : m_capacity * 2);
    size_t i = Index(key);
    while (m_slots[i].key != 0 && m_slots[i].key != key) i = (i + 1) & (m_capacity - 1);
    if (m_slots[i].key == 0) ++m_count;
    m_slots[i] = Slot{key, value};
}

void KIV_Memory::PtrMap::Erase(uintptr_t key) {
    if (m_count == 0) return;
    size_t i = Index(key);
    while (m_slots[i].key != key) {
        if (m_slots[i].key == 0) return;
        i = (i + 1) & (m_capacity - 1);
    }
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    size_t hole = i;
    // An entry may move back to the hole only if its home is not between the hole and itself,
    // counted around the end of the table. With homes 3, 3 and 5 in slots 3, 4 and 5, erasing slot
    // 3 moves the entry of slot 4 down, as its home is 3; the one in slot 5 is at home and stays.
    // Slot 4 is then cleared.
    for (size_t j = (hole + 1) & (m_capacity - 1); m_slots[j].key != 0; j = (j + 1) & (m_capacity - 1)) {
        size_t home = Index(m_slots[j].key);
        bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
        if (movable) {
            m_slots[hole] = m_slots[j];
            hole = j;
        }
    }
    m_slots[hole] = Slot{0, nullptr};
    --m_count;
}

// ---------------------------------------------------------------------------
// PageMap

KIV_Memory::PageMap::~PageMap() {
    // Relaxed loads are enough only because no other thread may be using the map by the time it is
    // destroyed.
    Root* root = m_root.load(std::memory_order_relaxed);
    if (root == nullptr) return;
    for (auto& leaf : root->leaves) std::free(leaf.load(std::memory_order_relaxed));
    std::free(root);
}

namespace {
// Zeroed memory for the page map's tables; the map never re-enters the manager.
void* PageMapTable(size_t bytes) {
    void* table = std::calloc(1, bytes);
    if (table == nullptr) {
        WriteStderr("KIV_Memory: out of memory for the page map\n");
        std::_Exit(EXIT_FAILURE);
    }
    return table;
}
}  // namespace

void KIV_Memory::PageMap::Set(uintptr_t address, KIV_PoolDesc* chunk) {
    uintptr_t page = address / kPage;
    // The high bits of the page number choose the leaf and the low kLeafBits bits the entry in it.
    // Address 0x12345678, for example, lies in page 0x12345.
    uintptr_t top = page >> kLeafBits;
    if (top >= (uintptr_t(1) << kRootBits)) return;  // outside the user address space: never a chunk
    Root* root = m_root.load(std::memory_order_acquire);
    if (root == nullptr) {
        // Readers may look at the map at any time: the root is published
        // whole, and only once.
        auto* fresh = static_cast<Root*>(PageMapTable(sizeof(Root)));
        // When two threads arrive together, one publishes its table. For the other the failed
        // exchange loads the winner's pointer into root, and its own table is freed.
        if (m_root.compare_exchange_strong(root, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
            root = fresh;
        else
            std::free(fresh);
    }
    Leaf* leaf = root->leaves[top].load(std::memory_order_acquire);
    if (leaf == nullptr) {
        leaf = static_cast<Leaf*>(PageMapTable(sizeof(Leaf)));
        // The release store lets a reader that acquires the pointer see the zeroed entries behind
        // it. A leaf stays until the map is destroyed; clearing an address only stores null in its
        // entry.
        root->leaves[top].store(leaf, std::memory_order_release);
    }
    leaf->entries[page & ((uintptr_t(1) << kLeafBits) - 1)].store(chunk, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Size classes and per-thread caches

void KIV_Memory::RebuildClassTableLocked() {
    for (size_t size = 0; size <= kLargestPoolItem; ++size)
        for (int a = 0; a <= kMaxPoolLog2Align; ++a) {
            uint8_t slot = kNoSlot;
            // The list runs from small to large items, so the first fit is the tightest: with the
            // default pools, 40 bytes at 8-byte alignment go to the 64-byte pool. A fitting pool
            // without a slot also ends the search, so the cached path picks the same pool as
            // AllocLocked.
            for (KIV_PoolDesc* pool = m_generalPools; pool != nullptr; pool = pool->next)
                if (pool->itemSize >= size && pool->log2Align >= a) {
                    slot = pool->cacheSlot;
                    break;
                }
            // AllocSlow reads the table without the lock, so the entries are atomic and one can be
            // replaced while it is being read.
            m_classSlot[size][a].store(slot, std::memory_order_relaxed);
        }
}

// Gives a thread's cached items back when the thread ends. Thread-local
// objects destroyed after it may still free items; those go straight back to
// their pools.
struct KIV_ThreadCacheOwner {
    ~KIV_ThreadCacheOwner() { KIV_Memory::Global().RetireThreadCache(); }
};

namespace {
// The owner is built on a thread's first call, and that is what schedules its destructor for the
// end of the thread. Later calls by the same thread change nothing.
void RegisterThreadCacheOwner() {
    static thread_local KIV_ThreadCacheOwner owner;
    (void)owner;
}
}  // namespace

// Items of an older generation are let go without being touched: their pool was reset or
// destroyed, so their memory may be back in the heap or in use again.
KIV_Memory::CacheBin& KIV_Memory::Bin(ThreadCache& cache, uint8_t slot) {
    CacheBin& bin = cache.bins[slot];
    uint32_t generation = m_slotGeneration[slot].load(std::memory_order_acquire);
    if (bin.generation != generation) {
        // First use of the bin, or its items were dropped: either way the
        // thread is about to cache items and must give them back at its end.
        RegisterThreadCacheOwner();
        bin = CacheBin{nullptr, nullptr, 0, generation};
    }
    return bin;
}

// Needs the lock only when the bin is empty. RefillLocked leaves at least one item or the process
// ends in GrowLocked, so the head is not null after it.
void* KIV_Memory::CacheAlloc(KIV_PoolDesc* pool) {
    CacheBin& bin = Bin(LocalCache(), pool->cacheSlot);
    if (bin.head == nullptr) {
        m_lock.lock();
        RefillLocked(pool, bin);
        m_lock.unlock();
    }
    void* item = bin.head;
    bin.head = Link(item);
    --bin.count;
    KIV_UNPOISON(item, pool->itemSize);
    return item;
}

// The chunk may be an extension, so surplus items go to its owner, which holds the one free list.
// Draining down to 1 keeps the item just freed at hand and leaves room for further frees that need
// no lock.
void KIV_Memory::CacheFree(KIV_PoolDesc* chunk, void* item) {
    CacheBin& bin = Bin(LocalCache(), chunk->cacheSlot);
    Link(item) = bin.head;
    if (bin.head == nullptr) bin.tail = item;
    bin.head = item;
    if (chunk->itemSize > sizeof(void*))
        KIV_POISON(static_cast<char*>(item) + sizeof(void*), chunk->itemSize - sizeof(void*));
    if (++bin.count > kCacheLimit) {
        m_lock.lock();
        DrainLocked(chunk->owner, bin, 1);
        m_lock.unlock();
    }
}

// Takes back a whole batch when it can, touching only the two ends however many items lie between
// them. The batch's head must still be the top of the free list, as the links from head to tail
// can be relied on only then.
void KIV_Memory::RefillLocked(KIV_PoolDesc* pool, CacheBin& bin) {
    if (pool->batchCount > 0 && bin.head == nullptr) {
        const FreeBatch& batch = m_batches[pool->cacheSlot][pool->batchCount - 1];
        if (batch.head == pool->freeList) {
            --pool->batchCount;
            pool->freeList = Link(batch.tail);
            Link(batch.tail) = nullptr;
            bin.head = batch.head;
            bin.tail = batch.tail;
            bin.count = batch.count;
            return;
        }
    }
    pool->batchCount = 0;  // the walk below takes items out of any noted batch
    // The pool grows only when not a single item was found; once some have been taken, an empty
    // list just ends the refill early.
    for (uint32_t i = 0; i < kCacheRefill; ++i) {
        if (pool->freeList == nullptr) {
            if (i > 0) break;
            GrowLocked(pool);  // reports and ends the process when the heap is exhausted
        }
        void* item = pool->freeList;
        pool->freeList = Link(item);
        Link(item) = bin.head;
        if (bin.head == nullptr) bin.tail = item;
        bin.head = item;
        ++bin.count;
    }
}

// With items a to e in the bin and keep 1, a stays and b to e go on top of the free list in one
// splice, noted as {b, e, 4}. With keep 0, lastKept stays null and both ends of the bin are
// cleared.
void KIV_Memory::DrainLocked(KIV_PoolDesc* pool, CacheBin& bin, uint32_t keep) {
    if (bin.count <= keep) return;
    // The bin keeps its first items, the last freed, and gives the rest
    // back as one chain, noted as a batch for the next refill.
    void** cut = &bin.head;
    void* lastKept = nullptr;
    for (uint32_t i = 0; i < keep && *cut != nullptr; ++i) {
        lastKept = *cut;
        cut = &Link(lastKept);
    }
    void* first = *cut;
    if (first == nullptr) return;
    void* tail = bin.tail;
    const uint32_t count = bin.count - keep;
    *cut = nullptr;
    bin.count = keep;
    bin.tail = lastKept;
    // Batches noted earlier remain valid, because the new chain goes above them. The array thus
    // mirrors the list: the last entry is the batch on top, which RefillLocked takes first.
    const uint8_t noted = pool->batchCount;
    Link(tail) = pool->freeList;
    pool->freeList = first;
    if (pool->cacheSlot >= kCacheSlots) return;
    FreeBatch* batches = m_batches[pool->cacheSlot];
    uint8_t top = noted;
    if (top == kMaxBatches) {
        // The oldest batch stays on the list, no longer noted.
        std::memmove(batches, batches + 1, sizeof(FreeBatch) * (kMaxBatches - 1));
        --top;
    }
    batches[top] = FreeBatch{first, tail, count};
    pool->batchCount = uint8_t(top + 1);
}

void KIV_Memory::FlushThreadCache() {
    if (!m_threadCaches) return;
    ThreadCache& cache = LocalCache();
    if (cache.retired) return;  // emptied at thread exit; nothing has been cached since
    FlushBlockBins(cache);
    m_lock.lock();
    for (uint8_t slot = 0; slot < kCacheSlots; ++slot) {
        // Bin first empties a bin of an older generation, so items of a reset or destroyed pool
        // are not drained into a list. Generations advance under m_lock, so this one cannot change
        // before the drain.
        CacheBin& bin = Bin(cache, slot);
        if (m_slotPools[slot] != nullptr) DrainLocked(m_slotPools[slot], bin, 0);
        bin = CacheBin{nullptr, nullptr, 0, bin.generation};
    }
    m_lock.unlock();
}

void KIV_Memory::RetireThreadCache() {
    // The flush must come before the cache is marked retired, because it returns at once for a
    // retired one.
    FlushThreadCache();
    ThreadCache& cache = LocalCache();
    if (cache.blockUser) {
        m_lock.lock();
        // The thread's counter and its place in the list end with the thread, so its balance moves
        // to a shared total that CountBigBlocks adds in.
        m_retiredBlocksLive += cache.blocksLive.load(std::memory_order_relaxed);
        ThreadCache** link = &m_blockUsers;
        while (*link != nullptr && *link != &cache) link = &(*link)->nextBlockUser;
        if (*link == &cache) *link = cache.nextBlockUser;
        m_lock.unlock();
        cache.blockUser = false;
    }
    cache.retired = true;
    for (CacheBin& bin : cache.bins) bin.generation = kRetiredGeneration;
}

// Runs before the first heap block a thread allocates or frees through its cache. It puts the
// thread's counter where CountBigBlocks finds it, and registers the owner that takes it off the
// list again when the thread ends.
void KIV_Memory::JoinBlockUsers(ThreadCache& cache) {
    RegisterThreadCacheOwner();
    m_lock.lock();
    cache.nextBlockUser = m_blockUsers;
    m_blockUsers = &cache;
    m_lock.unlock();
    cache.blockUser = true;
}

// The bins belong to the calling thread, so no lock is taken. They hold the raw addresses malloc
// gave, which is what std::free needs.
void KIV_Memory::FlushBlockBins(ThreadCache& cache) {
    for (int c = 0; c < kBlockClasses; ++c) {
        BlockBin& bin = cache.blockBins[c];
        while (bin.head != nullptr) {
            void* raw = bin.head;
            KIV_UNPOISON(raw, BlockClassBytes(c));
            bin.head = Link(raw);
            std::free(raw);
        }
        bin.count = 0;
    }
}

// Reads the words before a pointer that may not be ours: never across a
// page start (no sealed block starts a page; the tracked ones all do), and
// outside the sanitizer's view, as the words may lie in a stack frame or a
// freed block. A sealed block is at most kLargestCachedBlock, which the C
// heap never maps on its own, so the words of a block freed before are
// still there to read unless the heap has since given its top back.
__attribute__((no_sanitize("address", "thread"))) KIV_Memory::BlockHeader* KIV_Memory::SealedBlock(
    const void* pointer) const {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    if ((address & (kPage - 1)) < kBlockHeaderSize) return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(address - kBlockHeaderSize);
    uint64_t seal;
    __builtin_memcpy(&seal, &header->seal, sizeof(seal));
    // The expected seal is worked out from the address asked about. On null the callers go on to
    // the address table, as they do for a block freed before, whose seal was cleared.
    return seal == Seal(address) ? header : nullptr;
}

void* KIV_Memory::AllocBlockUnlocked(size_t size, int log2Align, const char* tag) {
    ThreadCache& cache = LocalCache();
    if (!cache.blockUser) JoinBlockUsers(cache);
    const size_t align = size_t(1) << log2Align;
    // The heap's blocks are 16-aligned: the first aligned place after the
    // header is at most align - 16 further on.
    const size_t need = size + kBlockHeaderSize + (align > kBlockHeaderSize ? align - kBlockHeaderSize : 0);
    // For 512 bytes at 64-byte alignment, need is 512 + 16 + 48 = 576, which falls in class 4 of
    // 640 bytes. If raw ends in 0x010, the first place after the header is 0x020 and the aligned
    // one 0x040: offset 48, and 48 + 512 = 560 still fits.
    const int c = BlockClass(need);
    const size_t rawSize = c >= 0 ? BlockClassBytes(c) : need;
    void* raw;
    if (c >= 0 && cache.blockBins[c].head != nullptr) {
        BlockBin& bin = cache.blockBins[c];
        raw = bin.head;
        KIV_UNPOISON(raw, rawSize);
        bin.head = Link(raw);
        --bin.count;
    } else {
        // The full class size is requested even when need is smaller, so that the block can later
        // serve any request of its class.
        raw = std::malloc(rawSize);
        if (raw == nullptr) OutOfMemory(size, tag);
    }
    const uintptr_t aligned = RoundUp(reinterpret_cast<uintptr_t>(raw) + kBlockHeaderSize, align);
    if ((aligned & (kPage - 1)) == 0) {
        // Free reads no header before a page start: this one is tracked by address.
        KIV_BlockRecord made{};
        made.raw = raw;
        made.aligned = reinterpret_cast<void*>(aligned);
        made.rawSize = rawSize;
        return TrackBlock(made, size, tag);
    }
    auto* header = reinterpret_cast<BlockHeader*>(aligned - kBlockHeaderSize);
    header->offset = uint32_t(aligned - reinterpret_cast<uintptr_t>(raw));
    header->rawSize = uint32_t(rawSize);
    header->seal = Seal(aligned);
    // Only the thread itself writes its counter, so a load and a store do the work of an atomic
    // add. The counter is atomic because CountBigBlocks reads it from other threads.
    cache.blocksLive.store(cache.blocksLive.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return reinterpret_cast<void*>(aligned);
}

// The block may have been allocated by another thread; it then joins this thread's bins and lowers
// this thread's counter, so only the sum over the threads is meaningful. Offset and size are read
// first because, with an offset of 16, the header lies at the start of raw, where the bin's link
// is written.
void KIV_Memory::FreeBlockUnlocked(BlockHeader* header, void* pointer) {
    void* raw = static_cast<char*>(pointer) - header->offset;
    const size_t rawSize = header->rawSize;
    header->seal = 0;  // a second free of the pointer finds no block
    ThreadCache& cache = LocalCache();
    // No further flush comes after a thread has retired, so a block put in a bin now would stay
    // there. It goes straight back to the heap, and the shared total is corrected under the lock.
    if (cache.retired) {
        std::free(raw);
        m_lock.lock();
        --m_retiredBlocksLive;
        m_lock.unlock();
        return;
    }
    if (!cache.blockUser) JoinBlockUsers(cache);
    cache.blocksLive.store(cache.blocksLive.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    const int c = BlockClass(rawSize);
    // Only exact class sizes enter a bin, because AllocBlockUnlocked takes each block found there
    // to have BlockClassBytes(c) bytes. When the bin is full the block goes to the heap.
    if (c >= 0 && BlockClassBytes(c) == rawSize && cache.blockBins[c].count < BlockBinLimit(c)) {
        BlockBin& bin = cache.blockBins[c];
        Link(raw) = bin.head;
        bin.head = raw;
        ++bin.count;
        KIV_POISON(static_cast<char*>(raw) + sizeof(void*), rawSize - sizeof(void*));
        return;
    }
    std::free(raw);
}

void KIV_Memory::AdvanceGenerationLocked(uint8_t slot) {
    // Even, and never 0: the generation of a thread's bins before first use.
    uint32_t generation = m_slotGeneration[slot].load(std::memory_order_relaxed) + 2;
    m_slotGeneration[slot].store(generation == 0 ? 2 : generation, std::memory_order_release);
}

// Voids the pool's bins in all threads without touching them: each thread notices at its next call
// of Bin. Destroying a pool also frees the slot for another one, while a reset keeps pool and slot
// together.
void KIV_Memory::ReleaseSlotLocked(KIV_PoolDesc* pool, bool freeSlot) {
    uint8_t slot = pool->cacheSlot;
    if (slot >= kCacheSlots) return;
    AdvanceGenerationLocked(slot);
    if (freeSlot) {
        m_slotPools[slot] = nullptr;
        pool->cacheSlot = kNoSlot;
    }
}

void KIV_Memory::EnableThreadCaches() {
    m_lock.lock();
    m_threadCaches = true;
    // A thread's bins begin at generation 0, so slots that begin at 2 make the first use of a bin
    // a mismatch, and that registers the thread for its cleanup.
    for (auto& generation : m_slotGeneration) generation.store(2, std::memory_order_release);
    uint8_t slot = 0;
    for (KIV_PoolDesc* pool = m_generalPools; pool != nullptr && slot < kCacheSlots; pool = pool->next) {
        // Slots go out in list order, smallest items first. Pools beyond kCacheSlots keep kNoSlot
        // and are served under the lock.
        pool->cacheSlot = slot;
        m_slotPools[slot++] = pool;
    }
    RebuildClassTableLocked();
    m_lock.unlock();
}

// ---------------------------------------------------------------------------
// Manager

KIV_Memory::KIV_Memory() {
    // The record pool lives in the manager itself, so the first tracking
    // records exist before any heap block does.
    auto* rp = reinterpret_cast<KIV_PoolDesc*>(m_recordChunk);
    *rp = KIV_PoolDesc{};
    rp->manager = this;
    rp->chunkSize = sizeof(m_recordChunk);
    rp->log2Align = 3;
    rp->itemSize = uint32_t(RoundUp(sizeof(KIV_BlockRecord), 8));
    rp->itemsPerChunk = (rp->chunkSize - KIV_PoolDesc::HeaderSize(rp->log2Align)) / rp->itemSize;
    // Private keeps the pool out of the page map. KIV_POOL_EMBEDDED marks a first chunk that is
    // not a heap block, which DestroyPoolLocked must not free.
    rp->flags = KIV_POOL_PRIVATE | KIV_POOL_EMBEDDED;
    rp->name = "KIV_Memory::m_pAllocPool";
    rp->owner = rp;
    rp->cacheSlot = kNoSlot;
    KIV_Pool::LinkItems(rp, rp);
    // Must be set before the first CreatePool, because each chunk taken from the heap needs a
    // record from this pool.
    m_recordPool = rp;

    // Makes five pools of 16, 32, 64, 128 and 256 bytes, each with items aligned to their own
    // size. The count of 0 selects the default chunk of 64 KiB.
    for (int log2 = 4; log2 <= 8; ++log2)
        CreatePool(0, this, "Default memory pool", 1u << log2, log2, KIV_POOL_KEEP_EXTENSIONS);
}

KIV_Memory::~KIV_Memory() {
    // The pools go first, while the address table and the records that their chunks are freed
    // through still work.
    m_lock.lock();
    while (m_generalPools != nullptr) DestroyPoolLocked(m_generalPools);
    while (m_privatePools != nullptr) DestroyPoolLocked(m_privatePools);
    // Tracking records can live in chunks of the record pool that are heap
    // blocks themselves: copy them all out before freeing anything.
    size_t count = 0;
    for (KIV_BlockRecord* r = m_bigBlocks; r != nullptr; r = r->next) ++count;
    // The one extra entry keeps an empty list from asking malloc for 0 bytes, which may answer
    // null.
    auto* copies = static_cast<KIV_BlockRecord*>(std::malloc((count + 1) * sizeof(KIV_BlockRecord)));
    if (copies != nullptr) {
        size_t i = 0;
        for (KIV_BlockRecord* r = m_bigBlocks; r != nullptr; r = r->next) copies[i++] = *r;
        for (i = 0; i < count; ++i) FreeBlock(&copies[i]);
        std::free(copies);
    }
    m_bigBlocks = nullptr;
    m_lock.unlock();
}

KIV_Memory* KIV_Memory::MakeGlobal() {
    // Static storage without a destructor call keeps the manager usable for frees that run while
    // the process exits.
    alignas(KIV_Memory) static unsigned char storage[sizeof(KIV_Memory)];
    auto* m = new (storage) KIV_Memory();
    // The seal key differs from run to run, so no fixed bytes before a
    // pointer that is not ours can pass for a header.
    const auto now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    // The key must be in place before the first block is sealed and must not change afterwards, or
    // live blocks would no longer be recognized. Sealing starts with the thread caches, so they
    // are enabled after it.
    m->m_sealKey = (now * 0xD6E8FEB86659FD93ull) ^ reinterpret_cast<uintptr_t>(m) ^ 0x5851F42D4C957F2Dull;
    m->EnableThreadCaches();
    return m;
}

// Asks for align - 1 spare bytes and moves up to the next aligned address: at 4096, a raw address
// of 0x5010 gives 0x6000. The record keeps raw as well, because only that address may go to
// std::free.
void* KIV_Memory::AllocBlock(KIV_BlockRecord* record, size_t size, int log2Align) {
    size_t align = size_t(1) << log2Align;
    void* raw = std::malloc(size + align - 1);
    record->raw = raw;
    record->rawSize = size + align - 1;
    if (raw == nullptr) {
        record->aligned = nullptr;
        return nullptr;
    }
    record->aligned = reinterpret_cast<void*>(RoundUp(reinterpret_cast<uintptr_t>(raw), align));
    return record->aligned;
}

void KIV_Memory::FreeBlock(KIV_BlockRecord* record) {
    std::free(record->raw);
}

void* KIV_Memory::AllocSlow(int category, size_t size, int log2Align, const char* tag) {
    // The size is bounded before it is rounded up, so the rounding works on a value in range.
    // OutOfMemory does not return, and nothing below sees a request that failed this test.
    if (size > KIV_MEMORY_MAX_REQUEST || log2Align < 0 || log2Align > kMaxLog2Align) OutOfMemory(size, tag);
    size_t align = size_t(1) << log2Align;
    // 20 bytes at 32-byte alignment become 32. A request for 0 bytes stays 0 and still gets an
    // item of its own, from the first pool with enough alignment.
    size_t raised = RoundUp(size, align);
    if (raised <= kLargestPoolItem) {
        if (m_threadCaches && log2Align <= kMaxPoolLog2Align && !LocalCache().retired) {
            uint8_t slot = m_classSlot[raised][log2Align].load(std::memory_order_relaxed);
            if (slot < kCacheSlots && m_slotPools[slot] != nullptr) return CacheAlloc(m_slotPools[slot]);
        }
        // Reached, for example, in a manager without thread caches, on a retired thread, or when
        // the fitting pool has no slot. The failure is reported after the unlock, so the report
        // can use the manager.
        m_lock.lock();
        void* p = AllocLocked(category, raised, log2Align, tag);
        m_lock.unlock();
        if (p == nullptr) OutOfMemory(size, tag);
        return p;
    }
    if (m_threadCaches) {
        // Forms the same sum as need in AllocBlockUnlocked, so a request that passes this test has
        // a block class there.
        const size_t headerAlign = log2Align > 4 ? (size_t(1) << log2Align) - kBlockHeaderSize : 0;
        if (log2Align <= kMaxUnlockedLog2Align &&
            raised + kBlockHeaderSize + headerAlign <= kLargestCachedBlock && !LocalCache().retired)
            return AllocBlockUnlocked(raised, log2Align, tag);
        // The global manager's other heap blocks start a page: Free never
        // looks for a header before them, which could be unmapped once the
        // block is gone, and a second free of one is ignored safely.
        if (log2Align < kChunkLog2Align) log2Align = kChunkLog2Align;
    }
    // Other heap blocks: the heap call runs outside the lock so that other
    // threads' small allocations are not held up behind it; the block's
    // record is filled first where it stands and taken from the record pool
    // after, under one hold of the lock.
    KIV_BlockRecord made{};
    if (AllocBlock(&made, raised, log2Align) == nullptr) OutOfMemory(size, tag);
    return TrackBlock(made, size, tag);
}

// Copies the caller's filled record into one from the record pool and enters it in both the list
// and the address table under one hold of the lock. Without a record the block could not be freed
// by address later, so it goes back to the heap and the process ends.
void* KIV_Memory::TrackBlock(KIV_BlockRecord made, size_t size, const char* tag) {
    void* p = made.aligned;
    m_lock.lock();
    KIV_BlockRecord* record = TakeRecordLocked();
    if (record == nullptr) {
        m_lock.unlock();
        FreeBlock(&made);
        OutOfMemory(size, tag);
    }
    *record = made;
    record->prev = nullptr;
    record->next = m_bigBlocks;
    if (m_bigBlocks != nullptr) m_bigBlocks->prev = record;
    m_bigBlocks = record;
    m_bigByAddr.Insert(reinterpret_cast<uintptr_t>(p), record);
    m_lock.unlock();
    return p;
}

// The list is ordered by item size, so the first pool that fits wastes the least. A request that
// no pool can hold falls through to a heap block. Null tells the caller to report the failure once
// the lock is released.
void* KIV_Memory::AllocLocked(int, size_t raised, int log2Align, const char*) {
    if (raised <= kLargestPoolItem) {
        for (KIV_PoolDesc* pool = m_generalPools; pool != nullptr; pool = pool->next) {
            if (pool->itemSize < raised || pool->log2Align < log2Align) continue;
            if (pool->freeList == nullptr) GrowLocked(pool);
            if (pool->freeList == nullptr) return nullptr;
            return PopFree(pool);
        }
    }
    return AllocBigLocked(raised, log2Align);
}

// The record is taken before the block, so a block is not obtained that could not be tracked. If
// the heap fails, the record goes back and null is answered, since the lock is still held and the
// callers do the reporting.
void* KIV_Memory::AllocBigLocked(size_t size, int log2Align) {
    KIV_BlockRecord* record = TakeRecordLocked();
    if (record == nullptr) return nullptr;
    void* p = AllocBlock(record, size, log2Align);
    if (p == nullptr) {
        ReturnRecordLocked(record);
        return nullptr;
    }
    record->prev = nullptr;
    record->next = m_bigBlocks;
    if (m_bigBlocks != nullptr) m_bigBlocks->prev = record;
    m_bigBlocks = record;
    m_bigByAddr.Insert(reinterpret_cast<uintptr_t>(p), record);
    return p;
}

KIV_BlockRecord* KIV_Memory::TakeRecordLocked() {
    KIV_PoolDesc* rp = m_recordPool;
    // Keep one record in reserve: growing the record pool takes a heap block,
    // and that block needs a record of its own.
    if (!m_refilling && rp->freeList != nullptr && Link(rp->freeList) == nullptr) {
        // Growing leads through AllocBigLocked back into this method. With the flag set, the inner
        // call skips this branch and takes the last record for the new chunk. The items of that
        // chunk then refill the list before the outer call takes its own record.
        m_refilling = true;
        GrowLocked(rp);
        m_refilling = false;
    }
    if (rp->freeList == nullptr) GrowLocked(rp);
    if (rp->freeList == nullptr) return nullptr;
    return static_cast<KIV_BlockRecord*>(PopFree(rp));
}

void KIV_Memory::ReturnRecordLocked(KIV_BlockRecord* record) {
    PushFree(m_recordPool, record);
}

// Tries the possible owners in turn: the chunk found for the address, then a sealed header, then
// the address table. A pointer that none of them knows is ignored.
void KIV_Memory::FreeSlow(void* pointer, KIV_PoolDesc* chunk) {
    if (pointer == nullptr) return;
    if (chunk != nullptr) {
        if (!chunk->HoldsItem(pointer)) return;  // not an item boundary: not ours to free
        if (chunk->cacheSlot < kCacheSlots && !LocalCache().retired) {
            CacheFree(chunk, pointer);
            return;
        }
        // Pools without a slot and retired threads put the item directly on the owner's list. An
        // extension's own free list is not used.
        m_lock.lock();
        PushFree(chunk->owner, pointer);
        m_lock.unlock();
        return;
    }
    if (m_threadCaches) {
        if (BlockHeader* header = SealedBlock(pointer)) {
            FreeBlockUnlocked(header, pointer);
            return;
        }
    }
    m_lock.lock();
    FreeBigLocked(pointer);
    m_lock.unlock();
}

void KIV_Memory::FreeBigLocked(void* pointer) {
    auto addr = reinterpret_cast<uintptr_t>(pointer);
    auto* record = static_cast<KIV_BlockRecord*>(m_bigByAddr.Find(addr));
    if (record == nullptr) return;
    m_bigByAddr.Erase(addr);
    if (record->prev != nullptr)
        record->prev->next = record->next;
    else
        m_bigBlocks = record->next;
    if (record->next != nullptr) record->next->prev = record->prev;
    // FreeBlock reads raw from the record, so it must run before ReturnRecordLocked, which writes
    // a link over the record's first word.
    FreeBlock(record);
    ReturnRecordLocked(record);
}

KIV_PoolDesc* KIV_Memory::CreatePool(uint32_t itemCount, KIV_Memory* manager, const char* name,
                                     uint32_t itemSize, int log2Align, uint16_t flags) {
    if (manager == nullptr) manager = this;
    if (log2Align < 0 || log2Align > kChunkLog2Align || itemSize == 0) OutOfMemory(itemSize, name);
    size_t align = size_t(1) << log2Align;
    // 20 bytes at 8-byte alignment become 24, and 1 byte becomes 8, the room a free item needs for
    // its link.
    size_t item = RoundUp(itemSize < sizeof(void*) ? sizeof(void*) : itemSize, align);
    size_t header = KIV_PoolDesc::HeaderSize(uint16_t(log2Align));
    size_t chunkSize = kDefaultChunkSize;
    if (itemCount != 0) {
        // The sum is formed in 64 bits and tested before it is used. Rounding up to whole pages
        // can leave room for more than itemCount items, and itemsPerChunk below counts them from
        // the rounded size.
        uint64_t bytes = uint64_t(header) + uint64_t(itemCount) * item;
        if (bytes > KIV_MEMORY_MAX_REQUEST) OutOfMemory(size_t(bytes), name);
        chunkSize = RoundUp(size_t(bytes), kPage);
    }
    if (chunkSize < header + item) OutOfMemory(chunkSize, name);

    // The chunk has to start a page, whichever manager supplies it. Another manager takes its own
    // lock in Alloc, so it is called only after this one is released.
    m_lock.lock();
    void* memory = manager == this ? AllocBigLocked(chunkSize, kChunkLog2Align) : nullptr;
    m_lock.unlock();
    if (manager != this) memory = manager->Alloc(KIV_MEM_POOL, chunkSize, kChunkLog2Align, name);
    if (memory == nullptr) OutOfMemory(chunkSize, name);

    auto* pool = static_cast<KIV_PoolDesc*>(memory);
    *pool = KIV_PoolDesc{};
    pool->manager = manager;
    pool->chunkSize = uint32_t(chunkSize);
    pool->itemSize = uint32_t(item);
    pool->itemsPerChunk = uint32_t((chunkSize - header) / item);
    pool->log2Align = uint16_t(log2Align);
    pool->flags = uint16_t(flags & ~KIV_POOL_EXTENSION);
    pool->name = name;
    pool->owner = pool;
    pool->cacheSlot = kNoSlot;
    // No lock is needed yet: the pool is on no list and in no page map entry, so other threads
    // cannot reach it.
    KIV_Pool::LinkItems(pool, pool);

    m_lock.lock();
    // Inserts by ascending item size, the order the first-fit searches rely on. A new pool goes in
    // front of others of the same size.
    KIV_PoolDesc** list = (flags & KIV_POOL_PRIVATE) ? &m_privatePools : &m_generalPools;
    while (*list != nullptr && (*list)->itemSize < pool->itemSize) list = &(*list)->next;
    pool->next = *list;
    *list = pool;
    if (!(flags & KIV_POOL_PRIVATE)) {
        // Private pools get no page map entries and no slot, so FindPool answers null for their
        // items, which go back through FreeItem or FreeChain instead.
        RegisterChunkLocked(pool);
        if (m_threadCaches) {
            // Takes the first unused slot; without one the pool stays uncached. The class table is
            // rebuilt in both cases, as the new pool may now be the tightest fit for some sizes.
            for (uint8_t slot = 0; slot < kCacheSlots; ++slot)
                if (m_slotPools[slot] == nullptr) {
                    m_slotPools[slot] = pool;
                    pool->cacheSlot = slot;
                    AdvanceGenerationLocked(slot);
                    break;
                }
            RebuildClassTableLocked();
        }
    }
    m_lock.unlock();
    return pool;
}

void KIV_Memory::RegisterChunkLocked(KIV_PoolDesc* chunk) {
    auto start = reinterpret_cast<uintptr_t>(chunk);
    // Sets one entry per page, 16 for a chunk of 64 KiB, so an address anywhere in the chunk leads
    // to its descriptor.
    for (uintptr_t a = start; a < start + chunk->chunkSize; a += kPage) m_pages.Set(a, chunk);
}

void KIV_Memory::UnregisterChunkLocked(KIV_PoolDesc* chunk) {
    auto start = reinterpret_cast<uintptr_t>(chunk);
    for (uintptr_t a = start; a < start + chunk->chunkSize; a += kPage) m_pages.Set(a, nullptr);
}

// Adds one extension chunk of the same size as the first and puts its items on the pool's list.
// The lock is dropped while another manager supplies the memory, so a caller must look at the free
// list again afterwards, as AllocLocked does.
void KIV_Memory::GrowLocked(KIV_PoolDesc* pool) {
    KIV_Memory* supplier = pool->manager != nullptr ? pool->manager : this;
    void* memory;
    if (supplier == this) {
        memory = AllocBigLocked(pool->chunkSize, kChunkLog2Align);
        if (memory == nullptr) {
            // Released before the report, so that the printer and the m_outOfMemory hook can use
            // the manager.
            m_lock.unlock();
            OutOfMemory(pool->chunkSize, pool->name);
        }
    } else {
        m_lock.unlock();
        memory = supplier->Alloc(KIV_MEM_POOL, pool->chunkSize, kChunkLog2Align, pool->name);
        m_lock.lock();
    }
    // Copying the pool's descriptor carries over sizes, alignment, manager and cache slot; the
    // fields that differ are set after it. The chunk's own free list stays empty, as its items
    // belong on the owner's.
    auto* chunk = static_cast<KIV_PoolDesc*>(memory);
    *chunk = *pool;
    chunk->flags = uint16_t(pool->flags | KIV_POOL_EXTENSION);
    chunk->freeList = nullptr;
    chunk->extensions = nullptr;
    chunk->owner = pool;
    chunk->next = pool->extensions;
    pool->extensions = chunk;
    KIV_Pool::LinkItems(chunk, pool);
    if (!(pool->flags & KIV_POOL_PRIVATE) && pool != m_recordPool) RegisterChunkLocked(chunk);
}

// Reads flags and manager from the owner's descriptor, so extensions must be freed before the
// first chunk, which holds it. The page map entries are cleared first: once the memory is back
// with its supplier, an address in it may belong to something else.
void KIV_Memory::FreeChunkLocked(KIV_PoolDesc* chunk) {
    KIV_PoolDesc* pool = chunk->owner;
    if (!(pool->flags & KIV_POOL_PRIVATE)) UnregisterChunkLocked(chunk);
    KIV_UNPOISON(chunk, chunk->chunkSize);
    KIV_Memory* supplier = pool->manager != nullptr ? pool->manager : this;
    if (supplier == this) {
        FreeBigLocked(chunk);
    } else {
        m_lock.unlock();
        supplier->Free(chunk);
        m_lock.lock();
    }
}

void KIV_Memory::DestroyPool(KIV_PoolDesc* pool) {
    if (pool == nullptr) return;
    m_lock.lock();
    DestroyPoolLocked(pool);
    m_lock.unlock();
}

// The pool leaves its list before the class table is rebuilt, so no size leads to it any more. Its
// slot is released before the chunks are freed, so that thread bins drop their items. The first
// chunk goes last because the extensions refer to it. Items still in use become invalid.
void KIV_Memory::DestroyPoolLocked(KIV_PoolDesc* pool) {
    KIV_PoolDesc** list = (pool->flags & KIV_POOL_PRIVATE) ? &m_privatePools : &m_generalPools;
    while (*list != nullptr && *list != pool) list = &(*list)->next;
    if (*list == pool) *list = pool->next;
    if (!(pool->flags & KIV_POOL_PRIVATE) && m_threadCaches) {
        ReleaseSlotLocked(pool, true);
        RebuildClassTableLocked();
    }
    while (pool->extensions != nullptr) {
        KIV_PoolDesc* e = pool->extensions;
        pool->extensions = e->next;
        FreeChunkLocked(e);
    }
    if (!(pool->flags & KIV_POOL_EMBEDDED)) FreeChunkLocked(pool);
}

// Empties only the calling thread's cache; items in other threads' bins count as in use and hold
// on to their chunks. The record pool comes last because the chunks freed before it return their
// records to it.
void KIV_Memory::Trim() {
    FlushThreadCache();
    m_lock.lock();
    for (KIV_PoolDesc* p = m_generalPools; p != nullptr; p = p->next) TrimLocked(p);
    for (KIV_PoolDesc* p = m_privatePools; p != nullptr; p = p->next) TrimLocked(p);
    TrimLocked(m_recordPool);
    m_lock.unlock();
}

// Frees the extensions whose items are all on the free list: with 100 items per chunk, a chunk
// with 99 of them free stays. One walk counts the free items per chunk, a second takes those of
// the doomed chunks off the list, and only then are the chunks freed.
void KIV_Memory::TrimLocked(KIV_PoolDesc* pool) {
    if (pool->extensions == nullptr) return;
    ChunkSpans spans(pool);
    if (spans.count == 0) return;
    for (void* item = pool->freeList; item != nullptr; item = Link(item)) {
        ptrdiff_t i = spans.Find(item);
        if (i >= 0) ++spans.freeCounts[i];
    }
    bool any = false;
    for (size_t i = 0; i < spans.count; ++i)
        if (spans.freeCounts[i] == spans.chunks[i]->itemsPerChunk) any = true;
    if (!any) return;
    // The relinking may take out items that a noted batch begins or ends with, so the notes are
    // dropped.
    pool->batchCount = 0;
    // Points at the link to be written next, so the items that stay keep their order.
    void** tail = &pool->freeList;
    for (void* item = pool->freeList; item != nullptr;) {
        void* next = Link(item);
        ptrdiff_t i = spans.Find(item);
        if (i >= 0 && spans.freeCounts[i] == spans.chunks[i]->itemsPerChunk) {
            item = next;  // dropped with its chunk
            continue;
        }
        *tail = item;
        tail = &Link(item);
        item = next;
    }
    *tail = nullptr;
    // The spans are searched through the chunk descriptors, so no chunk is
    // freed before the last search.
    KIV_PoolDesc* unused = nullptr;
    KIV_PoolDesc** link = &pool->extensions;
    while (*link != nullptr) {
        KIV_PoolDesc* e = *link;
        // The spans are sorted by address and the extension list is not, so a chunk's count is
        // looked up through its first item.
        ptrdiff_t i = spans.Find(e->FirstItem());
        if (i >= 0 && spans.freeCounts[i] == e->itemsPerChunk) {
            *link = e->next;
            e->next = unused;
            unused = e;
        } else {
            link = &e->next;
        }
    }
    while (unused != nullptr) {
        KIV_PoolDesc* e = unused;
        unused = e->next;
        FreeChunkLocked(e);
    }
}

// An item in an extension leads to the pool itself, not to the extension. Heap blocks and items of
// private pools answer null.
KIV_PoolDesc* KIV_Memory::FindPool(const void* pointer) const {
    KIV_PoolDesc* chunk = m_pages.Find(reinterpret_cast<uintptr_t>(pointer));
    return chunk != nullptr ? chunk->owner : nullptr;
}

// Adds the blocks in the address table, pool chunks among them, to the balances of live and ended
// threads. A thread that allocated 3 counts 3, another that freed 2 of them counts -2, and the sum
// is 1. While other threads are working, the result is only a snapshot.
size_t KIV_Memory::CountBigBlocks() {
    m_lock.lock();
    int64_t n = int64_t(m_bigByAddr.Count()) + m_retiredBlocksLive;
    for (ThreadCache* user = m_blockUsers; user != nullptr; user = user->nextBlockUser)
        n += user->blocksLive.load(std::memory_order_relaxed);
    m_lock.unlock();
    return size_t(n);
}

bool KIV_Memory::IsBigBlock(const void* pointer) {
    // The page map is asked first because a pool item has no header: the words before it belong to
    // its neighbor or the chunk.
    if (m_threadCaches && m_pages.Find(reinterpret_cast<uintptr_t>(pointer)) == nullptr &&
        SealedBlock(pointer) != nullptr)
        return true;
    m_lock.lock();
    bool found = m_bigByAddr.Find(reinterpret_cast<uintptr_t>(pointer)) != nullptr;
    m_lock.unlock();
    return found;
}

// Answers the bytes taken from the C heap, with header, alignment and class rounding included, so
// the result can exceed the size asked for. An unknown pointer gives 0.
size_t KIV_Memory::GetBigBlockSize(const void* pointer) {
    if (m_threadCaches && m_pages.Find(reinterpret_cast<uintptr_t>(pointer)) == nullptr) {
        if (const BlockHeader* header = SealedBlock(pointer)) return header->rawSize;
    }
    m_lock.lock();
    const auto* record =
        static_cast<const KIV_BlockRecord*>(m_bigByAddr.Find(reinterpret_cast<uintptr_t>(pointer)));
    const size_t size = record != nullptr ? record->rawSize : 0;
    m_lock.unlock();
    return size;
}

// The message is formatted on the stack, so it needs no memory from the manager. _Exit ends the
// process even when the hook returns, and runs neither static destructors nor exit handlers.
void KIV_Memory::OutOfMemory(size_t size, const char* tag) {
    char line[256];
    if (tag != nullptr)
        std::snprintf(line, sizeof(line), "Failed to allocate %zu bytes for %s\n", size, tag);
    else
        std::snprintf(line, sizeof(line), "Failed to allocate %zu bytes\n", size);
    KIV_DebugPrint("%s", line);
    KIV_DebugFlush();
    // The log printer may be muted for the whole run; the reason a process
    // died must still be visible.
    WriteStderr(line);
    if (m_outOfMemory != nullptr) m_outOfMemory(size, tag);
    std::_Exit(EXIT_FAILURE);
}

// ---------------------------------------------------------------------------
// Pools

void KIV_Pool::LinkItems(KIV_PoolDesc* chunk, KIV_PoolDesc* pool) {
    // For a first chunk both arguments are the same; for an extension the items start in one and
    // are pushed on the list of the other. Each push also poisons the item beyond its link.
    char* first = chunk->FirstItem();
    // Chain back to front so the free list runs in address order.
    for (uint32_t i = chunk->itemsPerChunk; i-- > 0;) PushFree(pool, first + size_t(i) * pool->itemSize);
}

// Adds a chunk ahead of need, even when the free list is not empty.
void KIV_Pool::Grow(KIV_PoolDesc* pool) {
    KIV_Memory* m = pool->manager;
    m->m_lock.lock();
    m->GrowLocked(pool);
    m->m_lock.unlock();
}

// Makes all items free at once, so pointers handed out before must no longer be used. General
// pools are left alone unless forced, since any code may hold their items. Extensions are freed
// unless the pool is flagged to keep them.
void KIV_Pool::Reset(KIV_PoolDesc* pool, bool force) {
    if (!(pool->flags & KIV_POOL_PRIVATE) && !force) return;
    KIV_Memory* m = pool->manager;
    m->m_lock.lock();
    if (!(pool->flags & KIV_POOL_KEEP_EXTENSIONS)) {
        while (pool->extensions != nullptr) {
            KIV_PoolDesc* e = pool->extensions;
            pool->extensions = e->next;
            m->FreeChunkLocked(e);
        }
    }
    // Items cached by threads are free again: their caches must drop them.
    m->ReleaseSlotLocked(pool, false);
    pool->freeList = nullptr;
    // The list is built anew from the chunks, whatever it held before. The pool's own chunk is
    // linked last, so its items are handed out first.
    for (KIV_PoolDesc* e = pool->extensions; e != nullptr; e = e->next) LinkItems(e, pool);
    LinkItems(pool, pool);
    m->m_lock.unlock();
}

// Looks only at the shared free list: a chunk with items in any thread's bins, the caller's
// included, stays.
void KIV_Pool::Trim(KIV_PoolDesc* pool) {
    KIV_Memory* m = pool->manager;
    m->m_lock.lock();
    m->TrimLocked(pool);
    m->m_lock.unlock();
}

// Works on the shared list under the lock and bypasses the thread bins. An empty pool grows first,
// so PopFree finds an item.
void* KIV_Pool::AllocItem(KIV_PoolDesc* pool) {
    KIV_Memory* m = pool->manager;
    m->m_lock.lock();
    if (pool->freeList == nullptr) m->GrowLocked(pool);
    void* item = PopFree(pool);
    // The next item's link is read by the next allocation; the free list is
    // in the order the items came back, scattered over the chunks, so it is
    // fetched now rather than missed then.
    __builtin_prefetch(pool->freeList);
    m->m_lock.unlock();
    return item;
}

// The item must come from this pool, as nothing here tests it; null is ignored.
void KIV_Pool::FreeItem(KIV_PoolDesc* pool, void* item) {
    if (item == nullptr) return;
    KIV_Memory* m = pool->manager;
    m->m_lock.lock();
    PushFree(pool, item);
    m->m_lock.unlock();
}

// Returns a chain that the caller has already linked through the first words of the items, in one
// splice under one lock. The last item must be reachable from the first; its own link is
// overwritten.
void KIV_Pool::FreeChain(KIV_PoolDesc* pool, void* first, void* last) {
    if (first == nullptr || last == nullptr) return;
#if defined(KIV_ASAN)
    if (pool->itemSize > sizeof(void*))
        for (void* item = first;; item = Link(item)) {
            KIV_POISON(static_cast<char*>(item) + sizeof(void*), pool->itemSize - sizeof(void*));
            if (item == last) break;
        }
#endif
    KIV_Memory* m = pool->manager;
    m->m_lock.lock();
    pool->batchCount = 0;
    Link(last) = pool->freeList;
    pool->freeList = first;
    m->m_lock.unlock();
}

// Walks without the lock, so no other thread may be using the pool meanwhile. Items held in thread
// bins are not counted.
uint32_t KIV_Pool::CountFree(const KIV_PoolDesc* pool) {
    uint32_t n = 0;
    for (void* item = pool->freeList; item != nullptr; item = Link(item)) ++n;
    return n;
}

// Starts at 1 for the pool's own chunk.
uint32_t KIV_Pool::CountChunks(const KIV_PoolDesc* pool) {
    uint32_t n = 1;
    for (const KIV_PoolDesc* e = pool->extensions; e != nullptr; e = e->next) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Block chain

// How many records ahead of the cursor Alloc asks for.
constexpr uint32_t kBlockChainWriteAhead = 4;

// Sizes are rounded up to whole pointers, 20 bytes becoming 24, and 0 records per block becomes 1.
// Existing blocks are forgotten, not freed, so a chain in use needs FreeAll first.
void KIV_BlockChain::Init(uint32_t size, uint32_t perBlock) {
    itemSize = uint32_t(RoundUp(size < sizeof(void*) ? sizeof(void*) : size, alignof(void*)));
    itemsPerBlock = perBlock == 0 ? 1 : perBlock;
    blocks = nullptr;
    blockCount = 0;
    freeItems = nullptr;
    RelinkFree();
}

// Blocks stay where they are and only the two arrays move, so records already handed out keep
// their addresses. The new arrays are filled before the old ones are freed. With 100 records per
// block, the second block brings a free array of 200 entries.
void KIV_BlockChain::AddBlock() {
    KIV_Memory& memory = KIV_Memory::Global();
    const size_t bytes = size_t(itemsPerBlock) * itemSize;
    auto* block = static_cast<char*>(memory.Alloc(KIV_MEM_LIST, bytes, 3, "Big List Chain"));
    std::memset(block, 0, bytes);
    // The block table and the free array grow with every block, so that
    // Free never has to make room.
    auto* table = static_cast<char**>(
        memory.Alloc(KIV_MEM_LIST, sizeof(char*) * (blockCount + 1), 3, "Big List Chain"));
    if (blockCount != 0) std::memcpy(table, blocks, sizeof(char*) * blockCount);
    table[blockCount] = block;
    const size_t records = size_t(blockCount + 1) * itemsPerBlock;
    auto* free =
        static_cast<void**>(memory.Alloc(KIV_MEM_LIST, sizeof(void*) * records, 3, "Big List Chain"));
    if (freeCount != 0) std::memcpy(free, freeItems, sizeof(void*) * freeCount);
    if (blocks != nullptr) memory.Free(blocks);
    if (freeItems != nullptr) memory.Free(freeItems);
    blocks = table;
    freeItems = free;
    ++blockCount;
}

// Hands out returned records first, the latest one ahead, then untouched ones from the current
// block, then the next block, and adds a block only when none is left. Records are zero only on
// first use: those returned or relinked keep their old content.
void* KIV_BlockChain::Alloc() {
    if (freeCount != 0) return freeItems[--freeCount];
    if (cursor == cursorEnd) {
        if (cursorBlock == blockCount) AddBlock();
        cursor = blocks[cursorBlock++];
        cursorEnd = cursor + size_t(itemsPerBlock) * itemSize;
    }
    void* item = cursor;
    cursor += itemSize;
    // The caller writes the records in turn: the one a few places on, in
    // the same block, is asked for ahead, to be written.
    const size_t ahead = size_t(kBlockChainWriteAhead) * itemSize;
    // With records of 24 bytes the one 96 bytes past the cursor is fetched, but only while it lies
    // inside the block.
    if (size_t(cursorEnd - cursor) > ahead) __builtin_prefetch(cursor + ahead, 1);
    return item;
}

// The free array has one entry for each record of the chain, so a record may be returned only once
// between two allocations.
void KIV_BlockChain::Free(void* item) {
    if (item == nullptr) return;
    freeItems[freeCount++] = item;
}

// Makes all records available again without freeing a block: the cursor goes back to the first
// block. Both cursor ends are null, so the next Alloc finds them equal and loads a block.
void KIV_BlockChain::RelinkFree() {
    freeCount = 0;
    cursorBlock = 0;
    cursor = nullptr;
    cursorEnd = nullptr;
}

// The blocks go before the table that lists them. The record size is kept, so the chain can be
// used again without Init.
void KIV_BlockChain::FreeAll() {
    KIV_Memory& memory = KIV_Memory::Global();
    for (uint32_t i = 0; i < blockCount; ++i) memory.Free(blocks[i]);
    if (blocks != nullptr) memory.Free(blocks);
    if (freeItems != nullptr) memory.Free(freeItems);
    blocks = nullptr;
    blockCount = 0;
    freeItems = nullptr;
    RelinkFree();
}

void KIV_ByteSwap32(uint32_t* word) {
    *word = __builtin_bswap32(*word);
}

// ---------------------------------------------------------------------------
// Global allocation operators. The engine asks for 4-byte alignment; on a
// 64-bit platform the language requires 16, which every pool item and heap
// block of this size class gets. A ThreadSanitizer build keeps the
// sanitizer's own operators (KIV_NO_GLOBAL_OPERATORS).
#ifndef KIV_NO_GLOBAL_OPERATORS

namespace {
constexpr int kNewLog2Align = 4;
// Rounds the exponent up: 16 gives 4 and 24 gives 5. An alignment of 0 or 1 gives 0, which keeps a
// zero argument away from the bit count.
inline int Log2(std::size_t align) {
    return align <= 1 ? 0 : int(63 - __builtin_clzll(uint64_t(align - 1))) + 1;
}
}  // namespace

// When the heap is exhausted, the manager's slow path ends the process, so no std::bad_alloc is
// thrown here.
void* operator new(std::size_t size) {
    return KIV_Memory::Global().Alloc(KIV_MEM_NEW, size, kNewLog2Align, "new");
}
void* operator new[](std::size_t size) {
    return KIV_Memory::Global().Alloc(KIV_MEM_NEW, size, kNewLog2Align, "new");
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return KIV_Memory::Global().Alloc(KIV_MEM_NEW, size, kNewLog2Align, "new");
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return KIV_Memory::Global().Alloc(KIV_MEM_NEW, size, kNewLog2Align, "new");
}
// An alignment below 16 is raised to 16, while one of 64 passes on as 6.
void* operator new(std::size_t size, std::align_val_t al) {
    int l = Log2(std::size_t(al));
    return KIV_Memory::Global().Alloc(KIV_MEM_NEW, size, l > kNewLog2Align ? l : kNewLog2Align, "new");
}
void* operator new[](std::size_t size, std::align_val_t al) {
    int l = Log2(std::size_t(al));
    return KIV_Memory::Global().Alloc(KIV_MEM_NEW, size, l > kNewLog2Align ? l : kNewLog2Align, "new");
}
void operator delete(void* p) noexcept {
    KIV_Memory::Global().Free(p);
}
void operator delete[](void* p) noexcept {
    KIV_Memory::Global().Free(p);
}
// The size, like the alignment in the forms below, is not needed: Free finds the block from its
// address alone.
void operator delete(void* p, std::size_t) noexcept {
    KIV_Memory::Global().Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    KIV_Memory::Global().Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    KIV_Memory::Global().Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    KIV_Memory::Global().Free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    KIV_Memory::Global().Free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    KIV_Memory::Global().Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    KIV_Memory::Global().Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    KIV_Memory::Global().Free(p);
}
#endif  // KIV_NO_GLOBAL_OPERATORS
