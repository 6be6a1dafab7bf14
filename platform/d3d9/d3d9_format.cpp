/*
 * Turns a surface format into the byte counts that lay out its memory. A width or height is first
 * rounded up to whole blocks, then the blocks of a row are multiplied by the bytes of one. A
 * format outside the switch has 0 bytes a block, and that zero carries through the pitch into the
 * surface size. The functions keep no state.
 */
#include "platform/d3d9/d3d9_format.h"

int D3D9_FormatBytesPerBlock(D3D9_FORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_D32:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
            return 4;
        case D3DFMT_R8G8B8:
            return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8L8:
        case D3DFMT_D16_LOCKABLE:
        case D3DFMT_D15S1:
        case D3DFMT_D16:
            return 2;
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_A4L4:
            return 1;
        case D3DFMT_DXT1:
            return 8;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            return 16;
        default:
            return 0;
    }
}

bool D3D9_FormatIsCompressed(D3D9_FORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

bool D3D9_FormatIsDepth(D3D9_FORMAT format) {
    return format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32 ||
           format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 ||
           format == D3DFMT_D24X4S4;
}

int D3D9_FormatBlockSize(D3D9_FORMAT format) {
    return D3D9_FormatIsCompressed(format) ? 4 : 1;
}

size_t D3D9_FormatPitch(D3D9_FORMAT format, int width) {
    if (width <= 0) return 0;
    const size_t block = size_t(D3D9_FormatBlockSize(format));
    // A DXT1 surface 5 pixels wide has (5 + 3) / 4 = 2 blocks and a pitch of 16 bytes. R8G8B8 at
    // the same width gives 15: rows are not padded to a 4-byte boundary.
    return (size_t(width) + block - 1) / block * size_t(D3D9_FormatBytesPerBlock(format));
}

size_t D3D9_FormatRowCount(D3D9_FORMAT format, int height) {
    if (height <= 0) return 0;
    const size_t block = size_t(D3D9_FormatBlockSize(format));
    return (size_t(height) + block - 1) / block;
}

size_t D3D9_SurfaceSize(D3D9_FORMAT format, int width, int height) {
    return D3D9_FormatPitch(format, width) * D3D9_FormatRowCount(format, height);
}
