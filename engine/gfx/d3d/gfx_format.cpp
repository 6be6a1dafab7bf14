/*
 * Answers questions about pixel formats from one table, works out how to step through an image in
 * memory, and parses hexadecimal colours. The table is indexed directly by the format number, so
 * its rows must stay in the order of the enum. Both searches by Direct3D format run over that same
 * table, and the second hides some of what the first finds.
 */
#include "engine/gfx/d3d/gfx_format.h"

namespace {

const GFX_PixelFormatInfo kFormats[GFX_PF_COUNT] = {
    {"A8R8G8B8", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 4, 32, 0},
    {"X8R8G8B8", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 4, 32, 0},
    {"R8G8B8", D3DFMT_R8G8B8, D3DFMT_R8G8B8, 3, 24, 0},
    {"A4R4G4B4", D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, 2, 16, 0},
    {"A1R5G5B5", D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, 2, 16, 0},
    {"R5G6B5", D3DFMT_R5G6B5, D3DFMT_R5G6B5, 2, 16, 0},
    {"A8L8", D3DFMT_A8L8, D3DFMT_A8L8, 2, 16, 0},
    {"A4L4", D3DFMT_A4L4, D3DFMT_A4L4, 1, 8, 0},
    {"L8", D3DFMT_L8, D3DFMT_L8, 1, 8, 0},
    {"A8", D3DFMT_A8, D3DFMT_A8, 1, 8, 0},
    {"DXT1", D3DFMT_DXT1, D3DFMT_UNKNOWN, 0, 4, GFX_PFF_COMPRESSED},
    {"DXT2", D3DFMT_DXT2, D3DFMT_UNKNOWN, 0, 8, GFX_PFF_COMPRESSED},
    {"DXT3", D3DFMT_DXT3, D3DFMT_UNKNOWN, 0, 8, GFX_PFF_COMPRESSED},
    {"DXT4", D3DFMT_DXT4, D3DFMT_UNKNOWN, 0, 8, GFX_PFF_COMPRESSED},
    {"DXT5", D3DFMT_DXT5, D3DFMT_UNKNOWN, 0, 8, GFX_PFF_COMPRESSED},
    {"none", D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, 0, 0, 0},
};

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

const GFX_PixelFormatInfo& GFX_GetPixelFormatInfo(uint32_t index) {
    return kFormats[index < GFX_PF_COUNT ? index : GFX_PF_NONE];
}

int GFX_BytesPerPixel(uint32_t index) {
    return GFX_GetPixelFormatInfo(index).bytesPerPixel;
}

uint32_t GFX_PixelFormatOfTable(D3D9_FORMAT format) {
    for (uint32_t i = 0; i < GFX_PF_NONE; ++i)
        if (kFormats[i].d3dFormat == format) return i;
    return GFX_PF_NONE;
}

uint32_t GFX_PixelFormatFromD3D(D3D9_FORMAT format) {
    // The luminance and alpha formats have table entries but no way back.
    const uint32_t index = GFX_PixelFormatOfTable(format);
    // This relies on the luminance and alpha formats being neighbours in the enum, 6 to 9.
    return index >= GFX_PF_A8L8 && index <= GFX_PF_A8 ? uint32_t(GFX_PF_NONE) : index;
}

void GFX_ImageLayout(GFX_Image* image, int32_t pitch) {
    const int32_t bytes = GFX_BytesPerPixel(image->m_format);
    if (pitch == 0) pitch = bytes * image->m_width;
    image->m_offset = 0;
    // A 4 x 2 R5G6B5 image with pitch 0 gets pitch 8. With both flags the pixel step is -2, the
    // row step -8 and the offset 6 + 8 = 14, so pixel (0, 0) is the last one in memory.
    if (image->m_flags & GFX_IMAGE_MIRRORED) {
        image->m_pixelStep = -bytes;
        image->m_offset = bytes * (image->m_width - 1);
    } else {
        image->m_pixelStep = bytes;
    }
    if (image->m_flags & GFX_IMAGE_FLIPPED) {
        image->m_rowStep = -pitch;
        image->m_offset += pitch * (image->m_height - 1);
    } else {
        image->m_rowStep = pitch;
    }
}

bool GFX_IsHexColour(const char16_t* text) {
    if (text == nullptr) return false;
    // A terminating zero is no hex digit, so a shorter string ends the loop before anything behind
    // it is read.
    for (int i = 0; i < 6; ++i)
        if (HexDigit(text[i]) < 0) return false;
    return true;
}

uint32_t GFX_ReadHexColour(const char16_t* text) {
    uint32_t value = 0;
    if (text == nullptr) return 0;
    for (int i = 0; i < 6; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) break;
        // Digits enter from the right: "FF8" followed by a space gives 0xFF8, not a padded colour.
        value = value << 4 | uint32_t(digit);
    }
    return value;
}
