// The glyph-file reader on arbitrary bytes. Every glyph record of a file it
// accepts must lie inside the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/gfx/d3d/gfx_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    GFX_GlyphFile file;
    const char* error = nullptr;
    if (!GFX_ReadGlyphFile(data, uint32_t(size), &file, &error)) {
        if (error == nullptr) std::abort();
        return 0;
    }
    volatile uint32_t sink = 0;
    for (uint32_t code = file.first; code <= file.last; ++code) {
        const uint8_t* record = file.glyphs + size_t(code - file.first) * 24;
        if (record < data || record + 24 > data + size) std::abort();
        uint32_t word;
        std::memcpy(&word, record + 20, 4);
        sink = sink + word;
    }
    return 0;
}
