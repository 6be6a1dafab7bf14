/*
 * Loads a TGA through GFX_ReadTGA and keeps its colours in a vector of its own, row after row.
 */
#include "tests/support/screenshot.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/gfx/d3d/gfx_tga.h"

Screenshot::Screenshot(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GFX_Image image{};
    // On failure the size stays 0, so Empty answers true and At gives black everywhere.
    if (!GFX_ReadTGA(bytes.data(), bytes.size(), &image)) return;
    if (image.m_format == GFX_PF_A8R8G8B8) {
        width = image.m_width;
        height = image.m_height;
        rgb.reserve(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, image.PixelAt(x, y), 4);
                // Drops the alpha byte.
                rgb.push_back(v & 0xFFFFFFu);
            }
    }
    GFX_FreeImagePixels(&image);
}

uint32_t Screenshot::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    // In a picture 640 wide, (3, 2) is element 1283.
    return rgb[size_t(y) * size_t(width) + size_t(x)];
}
