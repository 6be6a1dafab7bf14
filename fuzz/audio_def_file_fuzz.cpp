// Audio definition files on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio_defs.h"
#include "fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once, on the first input; later inputs find the static already set.
    static const bool ready = [] {
        KIV_DebugQuietPush();
        std::freopen("/dev/null", "w", stderr);  // the reader's messages
        return true;
    }();
    (void)ready;
    const char* path = WriteFuzzInputFile("audio_def_fuzz", data, size);
    KIV_AudioDefinitionFile file;
    // The null test comes first, so the reader never gets a null path.
    if (path == nullptr || !KIV_ReadDefinitionFile(path, &file)) return 0;
    // Volatile, so the compiler must keep the name reads that feed it.
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < file.definitionCount; ++i) {
        // A name without its terminator would make strlen run on past its end.
        sink = sink + uint32_t(std::strlen(file.definitions[i].name) + std::strlen(file.names[i].path));
        for (uint32_t k = 0; k < file.definitions[i].followCount; ++k)
            sink = sink + uint32_t(std::strlen(file.definitions[i].followNames[k]));
    }
    KIV_FreeDefinitionFile(&file);
    return 0;
}
