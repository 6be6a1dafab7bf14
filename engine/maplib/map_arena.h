// The image arena: where every asset-image heap takes its memory.
//
// Asset images, stored hash tables and level chunks keep their pointers in
// 32-bit fields. On a 64-bit process an address does not fit such a field, so
// all memory that those fields can point into comes from one region of
// address space reserved on first use (4 GiB when the system grants it, less
// otherwise). A pointer field then holds the distance from the arena's base:
// Ptr32<T> below. Offset 0 is null, and the first page of the arena is never
// handed out, so no live object has a small offset.
//
//   MAP_Arena::Alloc    (size)            -> 16-byte aligned memory inside the arena, or null
//   MAP_Arena::Free     (pointer)         -> gives it back; a pointer the arena did not hand
//                                            out is reported and left alone (false)
//   MAP_Arena::Contains (pointer, bytes)  -> the whole range lies inside the reservation
//   MAP_Arena::OffsetOf / FromOffset      -> the 32-bit form of an address and back
//
// Pages are committed as the used part grows and given back to the system
// when a large tail of it is freed. The allocator keeps its bookkeeping
// inside the arena (boundary tags and size-class lists of free ranges), so it
// needs no memory from elsewhere. It is guarded by a lock: images may be
// loaded from any thread. Under AddressSanitizer every byte that is not handed
// out is poisoned, so overruns inside the arena are caught too.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace MAP_Arena {

// Offsets below this are never handed out (0 is the null offset).
constexpr uint32_t kGuardBytes = 4096;
// Largest single request.
constexpr size_t kMaxRequest = 0x7FFF0000;

// The base of the reservation, or null before the first use.
extern std::atomic<uint8_t*> g_base;
inline uint8_t* Base() {
    return g_base.load(std::memory_order_acquire);
}

// Makes the reservation when it does not exist yet; false when the system
// refuses every size tried.
bool Reserve();
size_t ReservedBytes();

void* Alloc(size_t size);
bool Free(void* pointer);
bool Contains(const void* pointer, size_t bytes);
// 0 for null; a pointer outside the arena is reported and answers 0.
uint32_t OffsetOf(const void* pointer);
inline void* FromOffset(uint32_t offset) {
    return offset == 0 ? nullptr : Base() + offset;
}

// Bytes currently handed out, headers included (diagnostics and tests).
size_t BytesInUse();

}  // namespace MAP_Arena

// A pointer kept in a 32-bit field: the distance of its target from the
// arena's base, 0 for null. It is a plain 4-byte value, so records that hold
// it keep the stored layout of the image formats and may be relocated in place.
template <typename T>
class Ptr32 {
  public:
    Ptr32() = default;

    T* Get() const { return static_cast<T*>(MAP_Arena::FromOffset(m_offset)); }
    // False, with the field left null, when the target is outside the arena.
    bool Set(T* pointer) {
        m_offset = MAP_Arena::OffsetOf(pointer);
        return pointer == nullptr || m_offset != 0;
    }
    uint32_t Offset() const { return m_offset; }
    void SetOffset(uint32_t offset) { m_offset = offset; }
    explicit operator bool() const { return m_offset != 0; }
    template <typename U = T, typename = std::enable_if_t<!std::is_void_v<U>>>
    U* operator->() const {
        return Get();
    }

  private:
    uint32_t m_offset;
};

static_assert(sizeof(Ptr32<int>) == 4 && std::is_trivially_copyable_v<Ptr32<int>>);
