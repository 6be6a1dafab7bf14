// Shared by the animation tests: images placed in arena memory as loaders
// place them, and words patched in and read from them.
#pragma once
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/maplib/map_memory.h"
#include "tests/support/debug_capture.h"

// Root of one half: the quaternion components of a quarter turn.
inline const float kRootHalf = std::sqrt(0.5f);

// A copy of an image in a block of its own, freed with the object.
class ImageBlock {
  public:
    explicit ImageBlock(const std::vector<uint8_t>& bytes, int log2Align = 4) : m_size(bytes.size()) {
        m_block = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, bytes.size(), false, log2Align));
        std::memcpy(m_block, bytes.data(), bytes.size());
    }
    ~ImageBlock() { MAP_MemFree(nullptr, m_block); }
    ImageBlock(const ImageBlock&) = delete;
    ImageBlock& operator=(const ImageBlock&) = delete;

    uint8_t* Data() const { return m_block; }
    template <typename T>
    T* At(uint32_t offset) const {
        return reinterpret_cast<T*>(m_block + offset);
    }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(m_block, m_block + m_size); }

  private:
    uint8_t* m_block;
    size_t m_size;
};

inline void AnmPut32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    std::memcpy(&bytes[offset], &value, 4);
}
inline uint32_t AnmGet32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, &bytes[offset], 4);
    return value;
}
