// The controller rumble chunk on arbitrary payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/kiv_input/kiv_rumble.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    KIV_DebugQuietPush();
    FuzzDefaultMaxLen(argc, argv, 64 * 1024);  // a definition takes 2,112 bytes; levels carry dozens
    return 0;
}

// The definitions are read only after a load that succeeded, but the free at the end runs on both
// paths, so KIV_FreeRumbles also has to cope with what a refused load leaves behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size, 0};
    KIV_Rumbles rumbles;
    if (KIV_LoadRumbles(&FuzzRead, &in, uint32_t(size), &rumbles)) {
        // Being volatile, the sum keeps the reads below alive; the first and last sample touch
        // both ends of each motor's array.
        volatile float sink = 0;
        for (uint32_t i = 0; i < rumbles.count; ++i)
            for (const KIV_RumbleMotor& m : rumbles.definitions[i].motors)
                sink = sink + m.samples[0] + m.samples[KIV_RUMBLE_SAMPLES - 1] + KIV_RumbleEnvelope(m, 0.5f, 0.0f);
        sink = sink + float(KIV_HashTable::FindIndex("rumble", rumbles.table));
    }
    KIV_FreeRumbles(&rumbles);
    return 0;
}
