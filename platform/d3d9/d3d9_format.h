// Surface formats of our Direct3D 9 stand-in, numbered as the engine's data
// and tables know them, and the size arithmetic of their surfaces.
//
// Block-compressed formats (DXT1 to DXT5) store 4 x 4 pixel blocks: DXT1 in
// 8 bytes, the others in 16. Their "rows" are rows of blocks, and every size
// rounds up to whole blocks. All other formats have blocks of one pixel.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t D3D9_FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

enum D3D9_FORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    // Depth and stencil surfaces (never converted, only sized).
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    D3DFMT_DXT1 = D3D9_FourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = D3D9_FourCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = D3D9_FourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = D3D9_FourCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = D3D9_FourCC('D', 'X', 'T', '5'),
};

// Bytes of one block (one pixel, or one 4 x 4 block); 0 for unknown formats.
int D3D9_FormatBytesPerBlock(D3D9_FORMAT format);
// Edge of a block in pixels: 4 for DXT1 to DXT5, 1 for the others (and unknown).
int D3D9_FormatBlockSize(D3D9_FORMAT format);
bool D3D9_FormatIsCompressed(D3D9_FORMAT format);
// Whether the format is one of the depth (and stencil) formats.
bool D3D9_FormatIsDepth(D3D9_FORMAT format);
// Bytes of one row of blocks for a surface this wide; 0 for unknown formats or width <= 0.
size_t D3D9_FormatPitch(D3D9_FORMAT format, int width);
// Rows of blocks of a surface this high (its height for uncompressed formats); 0 for height <= 0.
size_t D3D9_FormatRowCount(D3D9_FORMAT format, int height);
// Bytes of a whole surface, rounded up to whole blocks; 0 for unknown formats
// or a size that is not positive.
size_t D3D9_SurfaceSize(D3D9_FORMAT format, int width, int height);
