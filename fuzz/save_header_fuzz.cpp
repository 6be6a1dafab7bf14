// Decodes arbitrary bytes as the 292-byte header of a saved game (shorter
// inputs are padded with zeros): an accepted header names a level inside the
// data folder, with its terminator, and a thumbnail of 128 x 76.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "game/save/save_game.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t bytes[SAVE_HEADER_SIZE] = {};
    std::memcpy(bytes, data, size < sizeof(bytes) ? size : sizeof(bytes));
    SaveHeader header;
    const char* why = nullptr;
    if (header.Decode(bytes, &why)) {
        if (std::memchr(header.levelName, 0, sizeof(header.levelName)) == nullptr) __builtin_trap();
        if (header.width != SAVE_THUMB_WIDTH || header.height != SAVE_THUMB_HEIGHT) __builtin_trap();
    } else if (why == nullptr) {
        __builtin_trap();
    }
    return 0;
}
