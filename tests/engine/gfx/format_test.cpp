/*
 * Checks the pixel format table, the surface size arithmetic, the image layout and the hex colour
 * reader against literal expected values, with no device or window involved. The tests share no
 * state. Cases sit in local tables, and a loop passes them to the function under test, mostly
 * streaming the index, format or flags so that a failing row can be told apart. The last layout
 * test goes further and reads real bytes through the steps and offset that the layout worked out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/gfx/d3d/gfx_format.h"
#include "platform/d3d9/d3d9_format.h"

namespace {

TEST(PixelFormatTest, TableGivesFormatsSizesAndTheWayBack) {
    // DXT rows have 0 bytes per pixel because a pixel takes less than a byte or sits inside a
    // block; the bits column still tells them apart, 4 for DXT1 and 8 for the others.
    struct Case {
        uint32_t index;
        D3D9_FORMAT d3d, uncompressed;
        int bytes, bits;
    };
    const Case cases[] = {
        {0, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 4, 32},
        {1, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 4, 32},
        {2, D3DFMT_R8G8B8, D3DFMT_R8G8B8, 3, 24},
        {3, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, 2, 16},
        {4, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, 2, 16},
        {5, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 2, 16},
        {6, D3DFMT_A8L8, D3DFMT_A8L8, 2, 16},
        {7, D3DFMT_A4L4, D3DFMT_A4L4, 1, 8},
        {8, D3DFMT_L8, D3DFMT_L8, 1, 8},
        {9, D3DFMT_A8, D3DFMT_A8, 1, 8},
        {10, D3DFMT_DXT1, D3DFMT_UNKNOWN, 0, 4},
        {11, D3DFMT_DXT2, D3DFMT_UNKNOWN, 0, 8},
        {12, D3DFMT_DXT3, D3DFMT_UNKNOWN, 0, 8},
        {13, D3DFMT_DXT4, D3DFMT_UNKNOWN, 0, 8},
        {14, D3DFMT_DXT5, D3DFMT_UNKNOWN, 0, 8},
        {15, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, 0, 0},
    };
    for (const Case& c : cases) {
        const GFX_PixelFormatInfo& info = GFX_GetPixelFormatInfo(c.index);
        EXPECT_EQ(info.d3dFormat, c.d3d) << c.index;
        EXPECT_EQ(info.uncompressedFormat, c.uncompressed) << c.index;
        EXPECT_EQ(info.bytesPerPixel, c.bytes) << c.index;
        EXPECT_EQ(info.bitsPerPixel, c.bits) << c.index;
        EXPECT_EQ((info.flags & GFX_PFF_COMPRESSED) != 0, c.index >= 10 && c.index <= 14) << c.index;
    }
    // An index past the table must give the unknown entry, the same as row 15, instead of reading
    // beyond the end.
    EXPECT_EQ(GFX_GetPixelFormatInfo(99).d3dFormat, D3DFMT_UNKNOWN);

    // Only the colour and DXT formats map back; luminance, alpha and X1R5G5B5 do not.
    const std::pair<D3D9_FORMAT, uint32_t> back[] = {
        {D3DFMT_R8G8B8, 2},   {D3DFMT_A8R8G8B8, 0},  {D3DFMT_X8R8G8B8, 1}, {D3DFMT_R5G6B5, 5},
        {D3DFMT_A1R5G5B5, 4}, {D3DFMT_A4R4G4B4, 3},  {D3DFMT_DXT1, 10},    {D3DFMT_DXT3, 12},
        {D3DFMT_DXT5, 14},    {D3DFMT_X1R5G5B5, 15}, {D3DFMT_A8, 15},      {D3DFMT_L8, 15},
        {D3DFMT_A8L8, 15},    {D3DFMT_A4L4, 15},     {D3DFMT_D16, 15},     {D3DFMT_UNKNOWN, 15},
    };
    for (const auto& [format, index] : back) EXPECT_EQ(GFX_PixelFormatFromD3D(format), index) << format;
}

TEST(PixelFormatTest, DirectXFormatNumbersAndSurfaceSizes) {
    EXPECT_EQ(uint32_t(D3DFMT_DXT1), 0x31545844u);  // "DXT1" read little-endian
    EXPECT_EQ(uint32_t(D3DFMT_DXT5), 0x35545844u);
    // Block formats round both sides up to whole 4 x 4 blocks. DXT1 at 5 x 5 needs two blocks
    // across at 8 bytes, so the pitch is 16, and two block rows make 32. DXT5 at 2 x 9 has one
    // 16-byte block across and three block rows, 48 bytes.
    struct Case {
        D3D9_FORMAT format;
        int width, height;
        size_t pitch, size;
        int block;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 3, 2, 12, 24, 1}, {D3DFMT_R8G8B8, 5, 1, 15, 15, 1}, {D3DFMT_R5G6B5, 3, 3, 6, 18, 1},
        {D3DFMT_A8, 7, 2, 7, 14, 1},        {D3DFMT_DXT1, 4, 4, 8, 8, 4},     {D3DFMT_DXT1, 1, 1, 8, 8, 4},
        {D3DFMT_DXT1, 5, 5, 16, 32, 4},     {D3DFMT_DXT3, 8, 2, 32, 32, 4},   {D3DFMT_DXT5, 2, 9, 16, 48, 4},
        {D3DFMT_UNKNOWN, 4, 4, 0, 0, 1},    {D3DFMT_A8R8G8B8, 0, 4, 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D3D9_FormatPitch(c.format, c.width), c.pitch) << c.format << " " << c.width;
        EXPECT_EQ(D3D9_SurfaceSize(c.format, c.width, c.height), c.size) << c.format << " " << c.width;
        EXPECT_EQ(D3D9_FormatBlockSize(c.format), c.block) << c.format;
    }
    // The size is unsigned, so a negative height has to be caught before the multiplication or it
    // would wrap to a huge number.
    EXPECT_EQ(D3D9_SurfaceSize(D3DFMT_A8R8G8B8, 4, -1), 0u);
}

TEST(ImageLayoutTest, StepsAndOffsetFollowTheFlags) {
    // A pitch of 0 means tightly packed rows, here 4 pixels of 4 bytes, 16. The offset leads to
    // the byte where pixel (0, 0) starts: in the padded case two rows of 20 plus three pixels of 4
    // give 52.
    struct Case {
        uint32_t flags;
        int width, height, pitch;
        int pixelStep, rowStep, offset;
    };
    const Case cases[] = {
        {0, 4, 2, 0, 4, 16, 0},
        {GFX_IMAGE_MIRRORED, 4, 2, 0, -4, 16, 12},
        {GFX_IMAGE_FLIPPED, 4, 2, 0, 4, -16, 16},
        {GFX_IMAGE_MIRRORED | GFX_IMAGE_FLIPPED, 4, 2, 0, -4, -16, 28},
        {GFX_IMAGE_MIRRORED | GFX_IMAGE_FLIPPED, 4, 3, 20, -4, -20, 52},  // padded rows
    };
    for (const Case& c : cases) {
        GFX_Image image = {c.width, c.height, 0, 0, 0, GFX_PF_A8R8G8B8, c.flags, nullptr};
        GFX_ImageLayout(&image, c.pitch);
        EXPECT_EQ(image.m_pixelStep, c.pixelStep) << c.flags;
        EXPECT_EQ(image.m_rowStep, c.rowStep) << c.flags;
        EXPECT_EQ(image.m_offset, c.offset) << c.flags;
    }
}

TEST(ImageLayoutTest, MirroredFlippedImageReadsMemoryBackwards) {
    // 3 x 2 image of one-byte pixels, memory rows "abc" and "def": mirrored and
    // flipped, pixel (0, 0) is the last byte and (2, 1) the first.
    uint8_t memory[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    GFX_Image image = {3, 2, 0, 0, 0, GFX_PF_L8, GFX_IMAGE_MIRRORED | GFX_IMAGE_FLIPPED, memory};
    // The steps become -1 and -3 and the offset 3 + 2 = 5, so pixel (2, 1) is read at 5 - 2 - 3 =
    // 0.
    GFX_ImageLayout(&image, 0);
    std::string seen;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) seen.push_back(char(*image.PixelAt(x, y)));
    EXPECT_EQ(seen, "fedcba");
}

TEST(HexColourTest, ReadsUpToSixDigits) {
    // Reading stops at the sixth digit or at the first character that is no hex digit, and the
    // digits so far are the value, without padding: "ff80g0" gives 0xff80. "0x12" stops at the x
    // and leaves 0.
    const std::pair<const char16_t*, uint32_t> cases[] = {
        {u"ff8000", 0xff8000},
        {u"ff80g0", 0xff80},
        {u"ff80z", 0xff80},
        {u"ABCDEFAB", 0xabcdef},
        {u"1a2B3c", 0x1a2b3c},
        {u"", 0},
        {u"xyz", 0},
        {u"0x12", 0},
        {u"7", 7},
        {u"12345678", 0x123456},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(GFX_ReadHexColour(text), value);
    EXPECT_EQ(GFX_ReadHexColour(nullptr), 0u);
}

}  // namespace
