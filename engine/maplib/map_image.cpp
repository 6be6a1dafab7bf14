/*
 * Relocates a stored heap image in place, and turns it back, by running the same checks in
 * different modes. MAP_LoadImage reads the framing, then runs FixupHeapAt and the owner's walk
 * once with m_checking set and once with it clear; MAP_WriteImage clears m_loading and runs the
 * walk first, the heap last. Both share a MAP_FixupContext whose failure is sticky: after the
 * first refusal ClaimBytes answers false, so later slots are left alone. The slot helpers rely on
 * ClaimBytes for the range check, and during the checking pass it also marks their words in
 * m_claims.
 */
#include "engine/maplib/map_image.h"

#include <cstring>

#include "engine/core/kiv_debug.h"

namespace {

// Separate bits, since ClaimBytes shifts them into a packed map and ORs them in; a new kind would
// not fit the two bits a word has.
enum Claim : uint8_t { kClaimRead = 1, kClaimWrite = 2 };

// Goes through memcpy because slots arrive as untyped pointers, whose memory may be declared as
// another type.
uint32_t Load32(const void* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}

void Store32(void* p, uint32_t value) {
    std::memcpy(p, &value, 4);
}

// The order of the range tests matters: bytes is compared with m_size first, so m_size - bytes
// cannot wrap when the second test uses it.
bool ClaimBytes(MAP_FixupContext* context, const void* field, size_t bytes, Claim kind) {
    if (context->Failed()) return false;
    const uint8_t* p = static_cast<const uint8_t*>(field);
    if (p < context->m_image || bytes > context->m_size ||
        size_t(p - context->m_image) > context->m_size - bytes) {
        return MAP_FixupFail(context, "a record lies outside the image");
    }
    // Outside the checking pass only the range counts, as m_claims is empty then. Zero bytes must
    // leave here too, because start + bytes - 1 below would wrap at start 0.
    if (!context->m_checking || bytes == 0) return true;
    size_t start = size_t(p - context->m_image);
    // Marks each word the range touches, even partly. Eight bytes at offset 20 touch words 5 and
    // 6, both in cell 1, at shifts 2 and 4.
    for (size_t word = start / 4; word <= (start + bytes - 1) / 4; ++word) {
        uint8_t& cell = context->m_claims[word / 4];
        int shift = int(word % 4) * 2;
        uint8_t state = (cell >> shift) & 3;
        // A write needs an unclaimed word; a read only collides with an earlier write, so several
        // records may read the same size or name.
        bool conflict = kind == kClaimWrite ? state != 0 : (state & kClaimWrite) != 0;
        if (conflict) return MAP_FixupFail(context, "records overlap, or a record is reached twice");
        cell = uint8_t(cell | (kind << shift));
    }
    return true;
}

// Checks (first pass) or relocates (second pass) the heap whose record sits
// at heapOffset. The image's own heap gets parent as its parent; a heap
// inside the image must name the heap at parentOffset.
bool FixupHeapAt(MAP_FixupContext* context, uint32_t heapOffset, bool imageHeap, MAP_Heap* parent,
                 uint32_t parentOffset) {
    const uint32_t size = context->m_size;
    // The subtraction cannot wrap: MAP_CheckImageHeader has already refused totals below the 12
    // header bytes plus a heap record.
    if (heapOffset % 4 != 0 || heapOffset < MAP_IMAGE_HEADER || heapOffset > size - MAP_HEAP_RECORD) {
        return MAP_FixupFail(context, "a heap record lies outside the image");
    }
    uint8_t* image = context->m_image;
    auto* heap = reinterpret_cast<MAP_Heap*>(image + heapOffset);
    // The block header inside the heap record is left out on purpose. The list walk below reaches
    // it as a block and claims it there; claiming it here as well would make the first pass refuse
    // every image.
    if (!MAP_FixupWrite(context, &heap->m_parent, 4) || !MAP_FixupWrite(context, &heap->m_anchor, 4) ||
        !MAP_FixupWrite(context, &heap->m_total, 8) || !MAP_FixupRead(context, &heap->m_minLog2Align, 4) ||
        !MAP_FixupWrite(context, &heap->m_root, 4)) {
        return false;
    }
    // MAP_MemAlloc later uses this value as the least alignment of new blocks, so it has to obey
    // the same upper limit as a requested alignment.
    if (heap->m_minLog2Align < 2 || heap->m_minLog2Align > uint32_t(MAP_MAX_LOG2_ALIGN)) {
        return MAP_FixupFail(context, "a heap's minimum alignment is out of range");
    }
    // Writing reads the loaded form: links and pointers are arena offsets.
    const bool writing = !context->m_loading;
    // Subtracted from arena offsets while writing. With an image at arena offset 4096, a stored
    // link of 4196 becomes 100; while loading, the links already count from the image's start and
    // the base is 0.
    const uint32_t base = writing ? context->m_imageOffset : 0;
    if (!imageHeap && heap->m_parent.Offset() != base + parentOffset) {
        return MAP_FixupFail(context, "a heap inside the image does not name its parent");
    }
    uint32_t root = heap->m_root.Offset();
    // A root below the image becomes all ones, which is not a multiple of 4 and so fails the next
    // test instead of wrapping to a plausible offset.
    if (root != 0 && writing) root = root >= base ? root - base : 0xFFFFFFFFu;
    if (root != 0 && (root % 4 != 0 || root < MAP_IMAGE_HEADER || root >= size)) {
        return MAP_FixupFail(context, "a heap's root is misaligned or lies outside the image");
    }

    // The block list: from the anchor, block by block, back to the anchor.
    const uint32_t end = heapOffset + uint32_t(offsetof(MAP_Heap, m_anchor));
    // More links than the image has room for block headers means a cycle. The checking pass would
    // also catch one by its claims, but the other passes keep none and depend on this count.
    const uint32_t limit = size / MAP_BLOCK_HEADER + 1;
    // Points at the field that holds the current link, so that each link can be rewritten where it
    // was read: first the anchor, then the m_next of each block.
    uint32_t* link = &heap->m_anchor;
    uint64_t total = 0;
    uint32_t count = 0;
    bool sawRecord = false;
    for (;;) {
        // Keeps the image-relative value in a local before the field is overwritten. The tests and
        // the step to the next block use that local, so they are the same in each mode.
        uint32_t at = Load32(link);
        if (writing) {
            at = at >= base ? at - base : 1;  // 1 is refused below
            Store32(link, at);
        } else if (!context->m_checking) {
            Store32(link, context->m_imageOffset + at);
        }
        if (at == end) break;
        if (++count > limit) return MAP_FixupFail(context, "a block list does not come back to its heap");
        if (at % 4 != 0 || at < MAP_IMAGE_HEADER || at > size - MAP_BLOCK_HEADER) {
            return MAP_FixupFail(context, "a block link points outside the image");
        }
        auto* block = reinterpret_cast<MAP_Block*>(image + at);
        if (!MAP_FixupWrite(context, &block->m_next, 4) || !MAP_FixupRead(context, &block->m_size, 4) ||
            !MAP_FixupWrite(context, &block->m_flags, 4)) {
            return false;
        }
        if (block->m_log2Align > MAP_MAX_LOG2_ALIGN)
            return MAP_FixupFail(context, "a block's alignment is out of range");
        // The header sits directly in front of the data, so an aligned block has padding before
        // its header. The block's memory begins that many bytes before the link's target, and
        // m_size counts from there.
        uint32_t padding = MAP_HeaderSpace(block->m_log2Align) - MAP_BLOCK_HEADER;
        uint64_t start = uint64_t(at) - padding;
        // The first test also covers the subtraction above: when it passes, start has not wrapped.
        // The end is summed in 64 bits, as a 32-bit sum could wrap for a large m_size.
        if (at < MAP_IMAGE_HEADER + padding || block->m_size < padding + MAP_BLOCK_HEADER ||
            start + block->m_size > size) {
            return MAP_FixupFail(context, "a block does not fit the image");
        }
        // The heap record begins with its own block header, so the record shows up in the list as
        // a block at heapOffset.
        if (at == heapOffset) {
            if (block->m_size < MAP_HEAP_RECORD)
                return MAP_FixupFail(context, "a heap record's block is too small");
            sawRecord = true;
        }
        total += block->m_size;
        // Stored blocks are marked as owning their memory; loaded ones never own it.
        if (writing)
            block->m_flags = uint16_t(block->m_flags | MAP_BLOCK_OWNS_MEMORY);
        else if (!context->m_checking)
            block->m_flags &= uint16_t(~(MAP_BLOCK_OWNS_MEMORY | MAP_BLOCK_FROM_TOP));
        link = &block->m_next;
    }
    if (!sawRecord) return MAP_FixupFail(context, "a heap record is missing from its own block list");

    if (writing) {
        // The image's own heap is stored without a parent, because the parent is supplied anew at
        // each load.
        heap->m_parent.SetOffset(imageHeap ? 0 : parentOffset);
        heap->m_root.SetOffset(root);
    } else if (!context->m_checking) {
        if (imageHeap) {
            heap->m_parent.Set(parent);
        } else {
            heap->m_parent.SetOffset(context->m_imageOffset + parentOffset);
        }
        if (root != 0) heap->m_root.SetOffset(context->m_imageOffset + root);
        // Total and count are taken from the walk, not from the stored fields. The count matters
        // beyond bookkeeping: the list walks of the heap functions are bounded by it.
        heap->m_total = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
        heap->m_count = count;
    }
    return true;
}

}  // namespace

// The lower limit must be tested first, since the heap offset test subtracts the record size from
// the total. At the smallest total, 12 + 48 = 60, the only offset that passes is 12.
const char* MAP_CheckImageHeader(const MAP_ImageHeader& header) {
    if (header.m_total < MAP_IMAGE_MIN_TOTAL) return "the image is smaller than its heap record";
    if (header.m_total > MAP_IMAGE_MAX_TOTAL) return "the image is too large";
    if (header.m_log2Align > uint32_t(MAP_MAX_LOG2_ALIGN)) return "the image's alignment is out of range";
    if (header.m_heapOffset % 4 != 0 || header.m_heapOffset < MAP_IMAGE_HEADER ||
        header.m_heapOffset > header.m_total - MAP_HEAP_RECORD) {
        return "the heap record lies outside the image";
    }
    return nullptr;
}

// Keeps the first reason, so a general message added by a caller further up does not hide the
// specific one. The constant answer lets callers refuse with a single return statement.
bool MAP_FixupFail(MAP_FixupContext* context, const char* reason) {
    if (context->m_failure == nullptr) context->m_failure = reason;
    return false;
}

bool MAP_FixupRead(MAP_FixupContext* context, const void* field, size_t bytes) {
    return ClaimBytes(context, field, bytes, kClaimRead);
}

bool MAP_FixupWrite(MAP_FixupContext* context, void* field, size_t bytes) {
    return ClaimBytes(context, field, bytes, kClaimWrite);
}

// Only the slot is claimed, not its target, so several slots may lead to the same record. What the
// target holds is up to the caller to claim.
void* MAP_FixupSlot(MAP_FixupContext* context, void* slot, size_t bytes, uint32_t align) {
    if (!MAP_FixupWrite(context, slot, 4)) return nullptr;
    if ((static_cast<uint8_t*>(slot) - context->m_image) % 4 != 0) {
        MAP_FixupFail(context, "a pointer slot is misaligned");
        return nullptr;
    }
    uint32_t target = Load32(slot);
    // A null slot is accepted and stays 0 in each mode. Callers that need a target must test for
    // null themselves, as MAP_FixupHeap does.
    if (target == 0) return nullptr;
    // Writing turns the loaded form's arena offset back into an image offset.
    if (!context->m_loading) target = target >= context->m_imageOffset ? target - context->m_imageOffset : 0;
    const uint32_t size = context->m_size;
    // Testing target > size first keeps size - target from wrapping. In an image of 100 bytes, a
    // target of 96 passes for 4 bytes and is refused for 8.
    if (target < MAP_IMAGE_HEADER || target > size || bytes > size - target ||
        (align > 1 && target % align != 0)) {
        MAP_FixupFail(context, "a pointer leads outside the image");
        return nullptr;
    }
    if (!context->m_loading)
        Store32(slot, target);
    else if (!context->m_checking)
        Store32(slot, context->m_imageOffset + target);
    // Built from the local target rather than from the slot, whose content differs by mode. That
    // lets the owner's walk follow the same path each time.
    return context->m_image + target;
}

// Asks for one byte at any alignment, so it proves only that the slot leads into the image. A null
// slot answers 1.
int MAP_FixupPointer(void* slot, MAP_FixupContext* context) {
    MAP_FixupSlot(context, slot, 1, 1);
    return context->Failed() ? 0 : 1;
}

void MAP_FixupValue(MAP_FixupContext* context, void* field, int width) {
    // Images are in the machine's byte order: loading leaves values as they are.
    (void)context;
    (void)field;
    (void)width;
}

MAP_Heap* MAP_FixupImageHeap(MAP_FixupContext* context, Ptr32<MAP_Heap>* slot) {
    if (context->Failed()) return nullptr;
    // Compared before MAP_FixupTo, which may rewrite the slot. The expected value is the heap
    // offset alone while loading, and the arena offset of the heap while writing.
    if (slot->Offset() != (context->m_loading ? 0 : context->m_imageOffset) + context->m_heapOffset) {
        MAP_FixupFail(context, "a record does not name the image's heap");
        return nullptr;
    }
    return MAP_FixupTo(slot, context);
}

// The slot must lead to a heap other than the image's own, which the loaders handle themselves;
// relocating that one here would shift its links twice.
MAP_Heap* MAP_FixupHeap(MAP_FixupContext* context, Ptr32<MAP_Heap>* slot, uint32_t parentOffset) {
    if (context->Failed()) return nullptr;
    MAP_Heap* heap = MAP_FixupTo(slot, context);
    if (context->Failed()) return nullptr;
    const uint32_t offset =
        heap != nullptr ? uint32_t(reinterpret_cast<uint8_t*>(heap) - context->m_image) : 0;
    if (heap == nullptr || offset == context->m_heapOffset) {
        MAP_FixupFail(context, "a heap inside the image is missing");
        return nullptr;
    }
    if (!FixupHeapAt(context, offset, false, nullptr, parentOffset)) return nullptr;
    return heap;
}

// The slot is left as it is, but it stays its owner's alone: the owner may
// store into it once the image is loaded.
int MAP_FixupNothing(void* slot, MAP_FixupContext* context) {
    return MAP_FixupWrite(context, slot, 4) ? 1 : 0;
}

int MAP_FixupPointerSlot(void* slot, MAP_FixupContext* context) {
    return MAP_FixupPointer(slot, context);
}

namespace {

// Reads the framing of an image block; null when it is sane and the block
// lies in the image arena, else the reason.
const char* ReadFraming(const void* image, MAP_ImageHeader* header) {
    // Copies the framing out first, so the checks and the passes that follow work on one fixed set
    // of values.
    std::memcpy(header, image, sizeof(*header));
    const char* reason = MAP_CheckImageHeader(*header);
    if (reason == nullptr && !MAP_Arena::Contains(image, header->m_total))
        reason = "the image is not in the image arena";
    return reason;
}

// Leaves m_loading and m_checking at their defaults, which describe the first loading pass;
// MAP_WriteImage has to clear both afterwards.
void StartContext(MAP_FixupContext* context, void* image, const MAP_ImageHeader& header) {
    context->m_image = static_cast<uint8_t*>(image);
    context->m_size = header.m_total;
    context->m_imageOffset = MAP_Arena::OffsetOf(image);
    context->m_heapOffset = header.m_heapOffset;
}

}  // namespace

MAP_Heap* MAP_LoadImage(void* image, MAP_Heap* parent, MAP_FixupWalk walk, void* user) {
    if (image == nullptr) return nullptr;
    MAP_ImageHeader header;
    const char* reason = ReadFraming(image, &header);
    if (reason == nullptr) {
        // The framing's alignment is known to be sane here.
        uintptr_t alignMask = (uintptr_t(1) << (header.m_log2Align < 2 ? 2 : header.m_log2Align)) - 1;
        if ((reinterpret_cast<uintptr_t>(image) & alignMask) != 0) {
            reason = "the image's block is not aligned as the image asks";
        }
    }
    // The parent is stored as a 32-bit arena offset, which cannot express an address elsewhere.
    if (reason == nullptr && parent != nullptr && !MAP_Arena::Contains(parent, MAP_HEAP_RECORD)) {
        reason = "the parent heap is not in the image arena";
    }
    if (reason != nullptr) {
        KIV_DebugPrint("Error MAP image refused: %s\n", reason);
        return nullptr;
    }

    MAP_FixupContext context;
    StartContext(&context, image, header);
    auto* heap = reinterpret_cast<MAP_Heap*>(context.m_image + header.m_heapOffset);

    // First pass: check everything, write nothing.
    context.m_claims.assign(size_t(header.m_total) / 16 + 1, 0);
    // Claims the framing as read, so no record can place a writable slot over it.
    MAP_FixupRead(&context, image, MAP_IMAGE_HEADER);
    FixupHeapAt(&context, header.m_heapOffset, true, parent, 0);
    // Must be read before the second pass turns m_root into an arena offset. The address is handed
    // to the walk only after FixupHeapAt has accepted the root.
    uint32_t root = heap->m_root.Offset();
    void* rootRecord = root == 0 ? nullptr : context.m_image + root;
    if (walk != nullptr && !context.Failed() && !walk(&context, rootRecord, user)) {
        MAP_FixupFail(&context, "its owner refused it");
    }
    // Asked separately from the walk's answer, because a walk may call MAP_FixupFail and still
    // return true.
    if (context.Failed()) {
        KIV_DebugPrint("Error MAP image refused: %s\n", context.m_failure);
        return nullptr;
    }

    // Second pass: the same walk, relocating.
    context.m_claims = std::vector<uint8_t>();
    context.m_checking = false;
    FixupHeapAt(&context, header.m_heapOffset, true, parent, 0);
    if (walk != nullptr && !context.Failed() && !walk(&context, rootRecord, user)) {
        MAP_FixupFail(&context, "its owner refused it while relocating");
    }
    if (context.Failed()) {
        KIV_DebugPrint("Error MAP image: relocation stopped part-way: %s\n", context.m_failure);
        return nullptr;
    }
    return heap;
}

// Makes a single pass that checks and rewrites together, so a false answer can leave some slots
// already converted.
bool MAP_WriteImage(void* image, MAP_FixupWalk walk, void* user) {
    if (image == nullptr) return false;
    MAP_ImageHeader header;
    if (const char* reason = ReadFraming(image, &header)) {
        KIV_DebugPrint("Error MAP image not written: %s\n", reason);
        return false;
    }
    MAP_FixupContext context;
    StartContext(&context, image, header);
    context.m_loading = false;
    context.m_checking = false;
    auto* heap = reinterpret_cast<MAP_Heap*>(context.m_image + header.m_heapOffset);
    // The owner's records first: the heap's root still leads to them.
    void* root = heap->m_root.Get();
    if (walk != nullptr && !walk(&context, root, user)) MAP_FixupFail(&context, "its owner refused it");
    if (!context.Failed()) FixupHeapAt(&context, header.m_heapOffset, true, nullptr, 0);
    if (context.Failed()) {
        KIV_DebugPrint("Error MAP image not written: %s\n", context.m_failure);
        return false;
    }
    return true;
}
