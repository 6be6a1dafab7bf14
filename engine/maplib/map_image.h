// Loading asset images: a heap stored with every pointer as an offset from
// the image's start, read into one block and relocated in place.
//
//   offset 0   u32  total size of the image in bytes, these 12 bytes included
//          4   u32  log2 alignment required for the image's load address
//          8   u32  offset of the heap record inside the image
//          12  ...  the heap's memory: the heap record, its blocks and what they hold;
//                   every stored pointer is an offset from the image's start (0 = null)
//
//   MAP_CheckImageHeader (header)                  -> the framing alone is sane (readers check
//                                                     it before they allocate)
//   MAP_LoadImage        (image, parent, walk)     -> the image's heap, relocated, or null
//   MAP_WriteImage       (image, walk)             -> a loaded image turned back into offsets
//   MAP_FixupPointer     (slot, context)           -> 1; 0 when the slot's offset is refused
//   MAP_FixupTo          (slot, context, bytes)    -> the typed form: answers the target
//   MAP_FixupValue       (context, field, width)   -> nothing when loading (machine byte order)
//   MAP_FixupHeap        (context, slot, parent)   -> checks and relocates a heap inside the image
//   MAP_FixupNothing / MAP_FixupPointerSlot        -> the standard slot callbacks of dictionaries
//
// An image comes from outside and nothing in it is trusted. Loading runs the
// heap's relocation and the owner's walk (which relocates the owner's records
// from the root) twice over the same image: the first pass checks every
// offset, size and count and writes nothing; only when the whole image passed
// does the second pass relocate. A refused image is reported and left
// exactly as it was read: never half relocated.
//
// The first pass also keeps a map of the image's 4-byte words. Every word
// that relocation or later use of the loaded data writes (a pointer slot, a
// flags word, a count, free space) is claimed for writing, every word that
// only steers the walk (a size, a name) for reading. A word claimed for
// writing may be claimed by nothing else, so two records that overlap, a slot
// reached twice and a list that runs in a cycle are all refused, and the
// second pass sees exactly the values that the first one checked.
//
// Checks on the heap: the framing (total at least 12 + 48 bytes and below
// 2 GiB, log2 alignment at most 12, heap offset 4-aligned and inside), the
// block list (every link 4-aligned and inside, every block with its padding
// inside, an alignment of at most 12, the walk ends at the anchor within as
// many steps as the image has room for blocks), the heap's minimum alignment
// (2 to 12) and its root (4-aligned and inside, or null). Blocks inside an image were never
// allocated on their own, so relocation clears their memory flags: freeing
// one only unlinks it, and the image goes back to its parent as one block.
// The image's block and parent heap must lie in the image arena.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/maplib/map_memory.h"

constexpr uint32_t MAP_IMAGE_HEADER = 12;
constexpr uint32_t MAP_IMAGE_MIN_TOTAL = MAP_IMAGE_HEADER + MAP_HEAP_RECORD;
constexpr uint32_t MAP_IMAGE_MAX_TOTAL = 0x7FFFFFFF;

struct MAP_ImageHeader {
    uint32_t m_total;
    uint32_t m_log2Align;
    uint32_t m_heapOffset;
};
static_assert(sizeof(MAP_ImageHeader) == MAP_IMAGE_HEADER);

// Null when the framing is sane, else the reason it is not.
const char* MAP_CheckImageHeader(const MAP_ImageHeader& header);

// Relocation context of one image.
struct MAP_FixupContext {
    uint8_t* m_image = nullptr;       // the image's start
    uint32_t m_size = 0;              // its total size
    uint32_t m_imageOffset = 0;       // the image's start as an arena offset
    uint32_t m_heapOffset = 0;        // the heap record, from the image's start
    bool m_loading = true;            // set by the loaders; clear while an image is written
    bool m_swapBytes = false;         // always clear: images are in the machine's byte order
    bool m_checking = true;           // first pass: check and claim, write nothing
    const char* m_failure = nullptr;  // the first refusal's reason
    std::vector<uint8_t> m_claims;    // first pass: 2 bits per word of the image

    bool Failed() const { return m_failure != nullptr; }
};

// Walks an owner's records from the image's root (null when the root is
// null): every pointer slot through MAP_FixupPointer/MAP_FixupTo, every
// dictionary through MAP_FixupDictionary. It runs once checking, once
// relocating, and must take the same path both times; it answers false (or
// calls MAP_FixupFail) to refuse the image.
using MAP_FixupWalk = bool (*)(MAP_FixupContext* context, void* root, void* user);

// The image's block must hold the total size that its framing states. On
// success the image's heap (its parent set to parent) is answered; on a
// refusal the image is reported, left unchanged, and null is answered.
MAP_Heap* MAP_LoadImage(void* image, MAP_Heap* parent, MAP_FixupWalk walk, void* user);

// Turns a loaded image back into its stored form, in place: the owner's walk
// (the same one that loaded it, now in the writing direction: every pointer
// slot becomes an image offset again), then the heap's links, root and parent.
// Values keep the machine's byte order. The image must not be used as loaded
// data afterwards. False (reported) when a pointer leads outside the image,
// e.g. to data added after loading.
bool MAP_WriteImage(void* image, MAP_FixupWalk walk, void* user);

// Refuses the image being loaded; always answers false.
bool MAP_FixupFail(MAP_FixupContext* context, const char* reason);
// Claims bytes the walk reads to steer itself (sizes, counts, names): they
// must lie inside the image and no relocation may write them.
bool MAP_FixupRead(MAP_FixupContext* context, const void* field, size_t bytes);
// Claims bytes that the second pass (or later use of the loaded data) writes:
// inside the image and claimed by nothing else.
bool MAP_FixupWrite(MAP_FixupContext* context, void* field, size_t bytes);

// Checks a 4-byte pointer slot (target: bytes inside the image, aligned to
// align) and, in the second pass, turns its image offset into an arena
// offset. Answers the target's address (both passes alike), or null for a
// null slot or a refusal (see context->Failed()).
void* MAP_FixupSlot(MAP_FixupContext* context, void* slot, size_t bytes, uint32_t align);

template <typename T>
T* MAP_FixupTo(Ptr32<T>* slot, MAP_FixupContext* context, size_t bytes = 0) {
    if constexpr (std::is_void_v<T>) {
        return MAP_FixupSlot(context, slot, bytes == 0 ? 1 : bytes, 1);
    } else {
        return static_cast<T*>(MAP_FixupSlot(context, slot, bytes == 0 ? sizeof(T) : bytes, alignof(T)));
    }
}

int MAP_FixupPointer(void* slot, MAP_FixupContext* context);
void MAP_FixupValue(MAP_FixupContext* context, void* field, int width);

// A slot that must name the image's own heap.
MAP_Heap* MAP_FixupImageHeap(MAP_FixupContext* context, Ptr32<MAP_Heap>* slot);
// A heap inside the image whose parent is the heap at parentOffset (from the
// image's start): checked and relocated like the image's heap.
MAP_Heap* MAP_FixupHeap(MAP_FixupContext* context, Ptr32<MAP_Heap>* slot, uint32_t parentOffset);

using MAP_FixupCallback = int (*)(void* slot, MAP_FixupContext* context);
int MAP_FixupNothing(void* slot, MAP_FixupContext* context);
int MAP_FixupPointerSlot(void* slot, MAP_FixupContext* context);
