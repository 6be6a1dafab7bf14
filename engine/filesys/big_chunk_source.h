// A chunk's payload as its owner reads it: from the level's chunk stream
// (through BIG_ReadChunkData) or from memory (tests, fuzzing, tools), with
// the same bounds either way.
//
//   Read      (destination, count) -> false when the payload ends early (the
//                                     stream reports its own failure)
//   SkipRest  ()                   -> the stream moves to the payload's end
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/filesys/big_archive.h"

struct BIG_ChunkSource {
    BIG_Loader* loader = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;

    bool Read(void* destination, uint32_t count) {
        if (count == 0) return true;
        if (count > size - position) return false;
        if (loader != nullptr) {
            if (BIG_ReadChunkData(loader, count, destination) != count) return false;
        } else {
            std::memcpy(destination, data + position, count);
        }
        position += count;
        return true;
    }
    void SkipRest() {
        if (loader != nullptr && position < size) BIG_ReadChunkData(loader, size - position, nullptr);
        position = size;
    }
    uint32_t Remaining() const { return size - position; }
};
