// Fuzz input as an asset-image loader leaves it: copied into a block of the
// image arena, its framing's total set to the input's size, the block aligned
// as the framing asks when that is sane.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/maplib/map_image.h"

inline uint8_t* FuzzImageBlock(const uint8_t* data, size_t size) {
    MAP_ImageHeader header;
    std::memcpy(&header, data, sizeof(header));
    header.m_total = uint32_t(size);
    const int log2Align = header.m_log2Align <= uint32_t(MAP_MAX_LOG2_ALIGN) ? int(header.m_log2Align) : 2;
    auto* image = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, size, false, log2Align));
    if (image == nullptr) std::abort();
    std::memcpy(image, data, size);
    std::memcpy(image, &header, sizeof(header));
    return image;
}
