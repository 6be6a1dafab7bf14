// Pixel formats and the layout of an image in memory.
//
// The engine names every texture and image format by a small index (0 to 15).
// Each index has its Direct3D format, the same format where it is not block
// compressed (0 for the compressed ones), its bytes per pixel (0 when block
// compressed) and its bits per pixel (DXT1 4, DXT2 to DXT5 8).
//
// GFX_Image describes pixels in memory that may run mirrored (right to left)
// and flipped (bottom row first): pixel (x, y) lies at
// m_pixels + m_offset + x * m_pixelStep + y * m_rowStep.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9_format.h"

enum GFX_PixelFormat : uint32_t {
    GFX_PF_A8R8G8B8 = 0,
    GFX_PF_X8R8G8B8 = 1,
    GFX_PF_R8G8B8 = 2,
    GFX_PF_A4R4G4B4 = 3,
    GFX_PF_A1R5G5B5 = 4,
    GFX_PF_R5G6B5 = 5,
    GFX_PF_A8L8 = 6,
    GFX_PF_A4L4 = 7,
    GFX_PF_L8 = 8,
    GFX_PF_A8 = 9,
    GFX_PF_DXT1 = 10,
    GFX_PF_DXT2 = 11,
    GFX_PF_DXT3 = 12,
    GFX_PF_DXT4 = 13,
    GFX_PF_DXT5 = 14,
    GFX_PF_NONE = 15,
    GFX_PF_COUNT = 16,
};

enum GFX_PixelFormatFlags : uint32_t {
    GFX_PFF_COMPRESSED = 1,  // stored in 4 x 4 blocks
};

struct GFX_PixelFormatInfo {
    const char* name;
    D3D9_FORMAT d3dFormat;
    D3D9_FORMAT uncompressedFormat;  // D3DFMT_UNKNOWN for the block-compressed formats
    int bytesPerPixel;               // 0 when block compressed
    int bitsPerPixel;
    uint32_t flags;
};

// The table entry of an index; indices above 15 answer the entry of 15 (none).
const GFX_PixelFormatInfo& GFX_GetPixelFormatInfo(uint32_t index);
int GFX_BytesPerPixel(uint32_t index);
// The index whose table entry is this Direct3D format, the luminance and alpha
// formats included (a blob exported from such a texture can make it again); 15 when none.
uint32_t GFX_PixelFormatOfTable(D3D9_FORMAT format);
// The index of a Direct3D format: the 24- and 32-bit, 16-bit colour and DXT
// formats have one; every other format (luminance and alpha included) answers 15.
uint32_t GFX_PixelFormatFromD3D(D3D9_FORMAT format);

enum GFX_ImageFlags : uint32_t {
    GFX_IMAGE_MIRRORED = 1,  // rows run right to left
    GFX_IMAGE_FLIPPED = 2,   // the last row comes first in memory
};

struct GFX_Image {
    int32_t m_width;
    int32_t m_height;
    int32_t m_pixelStep;  // bytes from one pixel to the next in a row
    int32_t m_rowStep;    // bytes from one row to the next
    int32_t m_offset;     // bytes from m_pixels to pixel (0, 0)
    uint32_t m_format;    // pixel-format index
    uint32_t m_flags;     // GFX_ImageFlags
    uint8_t* m_pixels;

    // Address of pixel (x, y).
    uint8_t* PixelAt(int x, int y) const {
        return m_pixels + m_offset + ptrdiff_t(x) * m_pixelStep + ptrdiff_t(y) * m_rowStep;
    }
};

// Sets the two steps and the first-pixel offset from the image's size, format
// and flags; a pitch of 0 means bytes per pixel x width.
void GFX_ImageLayout(GFX_Image* image, int32_t pitch);

// Reads at most six hexadecimal digits from the start of the text; the first
// other character ends the number. No digits give 0.
uint32_t GFX_ReadHexColour(const char16_t* text);
// True when the text starts with six hexadecimal digits (a whole colour).
bool GFX_IsHexColour(const char16_t* text);
