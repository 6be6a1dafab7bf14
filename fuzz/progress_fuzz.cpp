// Decodes arbitrary bytes as a slot's progress file: an accepted file holds
// at most 32 names per list and writes back to the same bytes' meaning.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/save/progress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ProgressData read;
    if (!DecodeProgress(data, uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size), &read)) return 0;
    if (read.levelCount > 32 || read.tokenCount > 32) __builtin_trap();
    uint8_t again[PROGRESS_SIZE];
    EncodeProgress(read, again);
    ProgressData twice;
    if (!DecodeProgress(again, PROGRESS_SIZE, &twice) || std::memcmp(&read, &twice, sizeof(read)) != 0)
        __builtin_trap();
    return 0;
}
