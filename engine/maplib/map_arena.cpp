#include "engine/maplib/map_arena.h"

#include <sys/mman.h>

#include <cstring>
#include <mutex>

#include "engine/core/kiv_asan.h"
#include "engine/core/kiv_debug.h"

std::atomic<uint8_t*> MAP_Arena::g_base{nullptr};

namespace {

// Every range of the arena below the top is one chunk: a 16-byte header and
// the memory handed out. A free chunk keeps two more words after its header,
// the offsets of its neighbours in its size-class list.
//
//   +0  u32 size of the chunk, header included (a multiple of 16)
//   +4  u32 size of the chunk just below it (0 for the first chunk)
//   +8  u32 state: kInUse or kFree
//   +12 u32 bytes the caller asked for
//   +16 free chunks: u32 next free, u32 previous free (arena offsets, 0 = none)
constexpr uint32_t kHeader = 16;
constexpr uint32_t kMinChunk = 32;
constexpr uint32_t kLinkBytes = 8;
constexpr uint32_t kInUse = 0x55504D41;
constexpr uint32_t kFree = 0x46504D41;
constexpr size_t kCommitStep = size_t(1) << 20;
constexpr size_t kReleaseSlack = size_t(32) << 20;
constexpr size_t kPage = 4096;
constexpr int kClasses = 32;

struct Chunk {
    uint32_t size;
    uint32_t prevSize;
    uint32_t state;
    uint32_t requested;
    uint32_t nextFree;
    uint32_t prevFree;
};

inline size_t RoundUp(size_t value, size_t align) {
    return (value + align - 1) & ~(align - 1);
}

// Size class: chunks of [2^(c+5), 2^(c+6)) bytes share list c.
inline int ClassOf(uint32_t size) {
    int c = 31 - __builtin_clz(size) - 5;
    return c < 0 ? 0 : (c >= kClasses ? kClasses - 1 : c);
}

class Arena {
  public:
    bool Reserve() {
        std::lock_guard<std::mutex> guard(m_lock);
        return ReserveLocked();
    }

    void* Alloc(size_t request) {
        if (request > MAP_Arena::kMaxRequest) return nullptr;
        std::lock_guard<std::mutex> guard(m_lock);
        if (!ReserveLocked()) return nullptr;
        uint32_t need = uint32_t(RoundUp(request + kHeader, 16));
        if (need < kMinChunk) need = kMinChunk;
        uint32_t c = TakeFree(need);
        if (c == 0) c = TakeTop(need);
        if (c == 0) return nullptr;
        Chunk* chunk = At(c);
        chunk->state = kInUse;
        chunk->requested = uint32_t(request);
        m_inUse += chunk->size;
        uint8_t* data = m_base + c + kHeader;
        KIV_UNPOISON(data, request);
        KIV_POISON(data + request, chunk->size - kHeader - request);
        return data;
    }

  private:
    bool ReserveLocked() {
        if (m_base != nullptr) return true;
        if (m_refused) return false;
        // Offsets must fit 32 bits; ask for less when the system will not
        // grant the whole range.
        for (size_t size = size_t(4) << 30; size >= (size_t(256) << 20); size /= 2) {
            void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p != MAP_FAILED) {
                m_base = static_cast<uint8_t*>(p);
                // The last page stays unused so that every offset fits 32 bits.
                m_reserved = size >= (size_t(4) << 30) ? size - kPage : size;
                m_top = MAP_Arena::kGuardBytes;
                MAP_Arena::g_base.store(m_base, std::memory_order_release);
                return true;
            }
        }
        m_refused = true;
        KIV_DebugPrint("Error MAP arena: could not reserve address space for asset images\n");
        return false;
    }

  public:
    bool Free(void* pointer) {
        if (pointer == nullptr) return true;
        std::lock_guard<std::mutex> guard(m_lock);
        uint8_t* p = static_cast<uint8_t*>(pointer);
        bool known = false;
        uint32_t c = 0;
        if (m_base != nullptr && p >= m_base + MAP_Arena::kGuardBytes + kHeader && p < m_base + m_top &&
            (uintptr_t(p) & 15) == 0) {
            c = uint32_t(p - m_base) - kHeader;
            const Chunk* chunk = At(c);
            known = !KIV_IS_POISONED(chunk, kHeader) && chunk->state == kInUse && chunk->size >= kMinChunk &&
                    size_t(c) + chunk->size <= m_top;
        }
        if (!known) {
            KIV_DebugPrint("Error MAP arena: %p was not handed out by the arena\n", pointer);
            return false;
        }
        Chunk* chunk = At(c);
        m_inUse -= chunk->size;
        chunk->state = kFree;
        uint32_t size = chunk->size;
        // Join with free neighbours so that free chunks never touch.
        uint32_t next = c + size;
        if (next < m_top && At(next)->state == kFree) {
            Unlink(next);
            size += At(next)->size;
            At(next)->state = 0;
        }
        if (chunk->prevSize != 0 && At(c - chunk->prevSize)->state == kFree) {
            uint32_t prev = c - chunk->prevSize;
            Unlink(prev);
            chunk->state = 0;
            size += At(prev)->size;
            c = prev;
        }
        chunk = At(c);
        chunk->size = size;
        if (size_t(c) + size == m_top) {
            // The tail goes back to the top; a large unused tail goes back to
            // the system.
            m_top = c;
            m_lastSize = chunk->prevSize;
            KIV_POISON(m_base + c, size);
            size_t keep = RoundUp(m_top, kPage);
            if (m_committed > keep + kReleaseSlack) {
                // Released pages leave the committed range, so they are given
                // back once and a stray touch of them faults again.
                madvise(m_base + keep, m_committed - keep, MADV_DONTNEED);
                mprotect(m_base + keep, m_committed - keep, PROT_NONE);
                KIV_UNPOISON(m_base + keep, m_committed - keep);
                m_committed = keep;
            }
            return true;
        }
        At(c + size)->prevSize = size;
        chunk->state = kFree;
        KIV_UNPOISON(m_base + c + kHeader, kLinkBytes);
        Insert(c);
        KIV_POISON(m_base + c + kHeader + kLinkBytes, size - kHeader - kLinkBytes);
        return true;
    }

    bool Contains(const void* pointer, size_t bytes) const {
        uint8_t* base = MAP_Arena::Base();
        const uint8_t* p = static_cast<const uint8_t*>(pointer);
        if (base == nullptr || p < base + MAP_Arena::kGuardBytes) return false;
        size_t offset = size_t(p - base);
        return offset <= m_reserved && bytes <= m_reserved - offset;
    }

    size_t Reserved() const { return m_reserved; }
    size_t InUse() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_inUse;
    }

  private:
    Chunk* At(uint32_t offset) const { return reinterpret_cast<Chunk*>(m_base + offset); }

    uint32_t TakeFree(uint32_t need) {
        int first = ClassOf(need);
        for (int cls = first; cls < kClasses; ++cls) {
            for (uint32_t c = m_lists[cls]; c != 0; c = At(c)->nextFree) {
                if (At(c)->size < need) continue;  // only the first class can hold smaller chunks
                Unlink(c);
                Split(c, need);
                return c;
            }
        }
        return 0;
    }

    // Cuts a chunk down to need bytes when the rest can stand as a chunk.
    void Split(uint32_t c, uint32_t need) {
        Chunk* chunk = At(c);
        uint32_t rest = chunk->size - need;
        if (rest < kMinChunk) return;
        chunk->size = need;
        uint32_t r = c + need;
        KIV_UNPOISON(m_base + r, kHeader + kLinkBytes);
        Chunk* remainder = At(r);
        remainder->size = rest;
        remainder->prevSize = need;
        remainder->state = kFree;
        remainder->requested = 0;
        if (size_t(r) + rest < m_top) {
            At(r + rest)->prevSize = rest;
        } else {
            m_lastSize = rest;
        }
        Insert(r);
    }

    uint32_t TakeTop(uint32_t need) {
        if (m_top + need > m_reserved) {
            KIV_DebugPrint("Error MAP arena: no room for %u bytes\n", need);
            return 0;
        }
        size_t end = m_top + need;
        if (end > m_committed) {
            size_t grow = RoundUp(end - m_committed, kCommitStep);
            if (m_committed + grow > m_reserved) grow = RoundUp(m_reserved - m_committed, kPage);
            if (mprotect(m_base + m_committed, grow, PROT_READ | PROT_WRITE) != 0) {
                KIV_DebugPrint("Error MAP arena: could not commit %zu bytes\n", grow);
                return 0;
            }
            KIV_POISON(m_base + m_committed, grow);
            m_committed += grow;
        }
        uint32_t c = uint32_t(m_top);
        KIV_UNPOISON(m_base + c, kHeader);
        Chunk* chunk = At(c);
        chunk->size = need;
        chunk->prevSize = m_lastSize;
        m_lastSize = need;
        m_top = end;
        return c;
    }

    void Insert(uint32_t c) {
        Chunk* chunk = At(c);
        int cls = ClassOf(chunk->size);
        chunk->prevFree = 0;
        chunk->nextFree = m_lists[cls];
        if (m_lists[cls] != 0) At(m_lists[cls])->prevFree = c;
        m_lists[cls] = c;
    }

    void Unlink(uint32_t c) {
        Chunk* chunk = At(c);
        if (chunk->prevFree != 0) {
            At(chunk->prevFree)->nextFree = chunk->nextFree;
        } else {
            m_lists[ClassOf(chunk->size)] = chunk->nextFree;
        }
        if (chunk->nextFree != 0) At(chunk->nextFree)->prevFree = chunk->prevFree;
    }

    std::mutex m_lock;
    uint8_t* m_base = nullptr;
    size_t m_reserved = 0;
    size_t m_committed = MAP_Arena::kGuardBytes;  // the guard page is never committed
    size_t m_top = 0;                             // offset of the first byte not in any chunk
    uint32_t m_lastSize = 0;                      // size of the chunk that ends at the top
    size_t m_inUse = 0;
    bool m_refused = false;
    uint32_t m_lists[kClasses] = {};
};

// Made on first use and never destroyed: images may be freed late at exit.
Arena& TheArena() {
    static Arena* arena = new Arena();
    return *arena;
}

}  // namespace

bool MAP_Arena::Reserve() {
    return TheArena().Reserve();
}

size_t MAP_Arena::ReservedBytes() {
    return TheArena().Reserved();
}
void* MAP_Arena::Alloc(size_t size) {
    return TheArena().Alloc(size);
}
bool MAP_Arena::Free(void* pointer) {
    return TheArena().Free(pointer);
}
bool MAP_Arena::Contains(const void* pointer, size_t bytes) {
    return TheArena().Contains(pointer, bytes);
}
size_t MAP_Arena::BytesInUse() {
    return TheArena().InUse();
}

uint32_t MAP_Arena::OffsetOf(const void* pointer) {
    if (pointer == nullptr) return 0;
    if (!Contains(pointer, 1)) {
        KIV_DebugPrint("Error MAP arena: %p lies outside the image arena\n", pointer);
        return 0;
    }
    return uint32_t(static_cast<const uint8_t*>(pointer) - Base());
}
