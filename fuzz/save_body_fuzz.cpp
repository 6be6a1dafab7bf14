// Reads arbitrary bytes as the body of a saved game into a record that holds
// a member of every kind the archive reads without a running game. Every
// index, count, offset and text must be checked before it is used.
#include <cstddef>
#include <cstdint>

#include "engine/core/kiv_debug.h"
#include "tests/support/save_body_writer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadSampleSaveBody(data, size);
    return 0;
}
