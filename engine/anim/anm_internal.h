// What the animation and skin files share inside the engine's animation code.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/maplib/map_image.h"

// Reads a whole image file (12-byte framing, then the rest) into a block of
// the heap allocated with the framing's alignment. Null, with
// "Error loading <kind> \"<name>\"\n" printed, when the file cannot be
// opened, its framing is not sane or it ends early.
void* ANM_ReadImageFile(const char* fileName, MAP_Heap* heap, const char* kind);

// Loads an animation or skin image (their roots share the words at 6 and
// 8): read from the file when a name is given (the root then owns its block;
// a file that cannot be read falls back to the given block), relocated as a
// heap under the given heap, and marked with its block. Null without a block
// or when the image is refused (a block read here is freed again).
void* ANM_LoadImageRoot(void* image, MAP_Heap* heap, const char* fileName, const char* kind,
                        MAP_FixupWalk walk);

// Claims a zero-terminated text of the image for reading; false when it runs
// to the image's end.
bool ANM_FixupText(MAP_FixupContext* context, const char* text);

// True when bytes from p lie inside the image being walked.
inline bool ANM_InImage(const MAP_FixupContext* context, const void* p, uint64_t bytes) {
    const auto* at = static_cast<const uint8_t*>(p);
    return at >= context->m_image && uint64_t(at - context->m_image) + bytes <= context->m_size;
}

// The relocating pass of a load (the one that binds routines and prints).
inline bool ANM_Relocating(const MAP_FixupContext* context) {
    return context->m_loading && !context->m_checking;
}
