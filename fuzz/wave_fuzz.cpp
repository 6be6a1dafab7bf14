// The RIFF/WAVE reader on arbitrary file bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_wave_file.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        KIV_DebugQuietPush();
        return true;
    }();
    (void)quiet;
    const char* path = WriteFuzzInputFile("wave_fuzz", data, size);
    KIV_WaveFile wave;
    if (path == nullptr || !wave.Open(path)) return 0;
    uint8_t format[20];
    wave.ReadChunk(KIV_WaveFile::FMT, 0, sizeof(format), format);
    // The data chunk lies inside the file: reading all of it gives all of it.
    uint32_t bytes = wave.chunks[KIV_WaveFile::DATA].dataSize;
    std::vector<uint8_t> samples(bytes);
    if (wave.ReadData(0, bytes, samples.data()) != bytes) __builtin_trap();
    return 0;
}
