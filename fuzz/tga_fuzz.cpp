// The TGA reader on arbitrary file bytes. A file that parses must describe
// pixels that all lie inside the block the reader made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        KIV_DebugQuietPush();
        return true;
    }();
    (void)quiet;
    GFX_Image image;
    if (!GFX_ReadTGA(data, size, &image)) return 0;
    const int bytes = GFX_BytesPerPixel(image.m_format);
    if (image.m_width <= 0 || image.m_height <= 0 || bytes <= 0) std::abort();
    // Touch the corners and a line through the middle.
    volatile uint8_t sink = 0;
    for (int x = 0; x < image.m_width; ++x) sink = sink + *image.PixelAt(x, image.m_height / 2);
    for (int y : {0, image.m_height - 1})
        for (int x : {0, image.m_width - 1})
            for (int b = 0; b < bytes; ++b) sink = sink + image.PixelAt(x, y)[b];
    GFX_FreeImagePixels(&image);
    return 0;
}
