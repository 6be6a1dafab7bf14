#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/d3d9/d3dx_surface.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Converts one pixel and answers the destination bytes.
Bytes ConvertPixel(D3D9_FORMAT from, const Bytes& pixel, D3D9_FORMAT to) {
    Bytes out(size_t(D3D9_FormatBytesPerBlock(to)), 0xEE);
    EXPECT_TRUE(
        D3DX_LoadSurface(to, out.data(), int(out.size()), 1, 1, from, pixel.data(), int(pixel.size()), 1, 1));
    return out;
}

uint32_t Argb(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(D3DXLoadSurfaceTest, ConvertsEachFormatToTheNearestStep) {
    // Source colour A=0x7F R=0xC0 G=0x80 B=0x40 (memory order B, G, R, A).
    const Bytes argb = {0x40, 0x80, 0xC0, 0x7F};
    struct Case {
        D3D9_FORMAT from;
        Bytes source;
        D3D9_FORMAT to;
        Bytes expected;
    };
    const Case cases[] = {
        // R 192/255*31 = 23.3 -> 23, G 128/255*63 = 31.6 -> 32, B 64/255*31 = 7.8 -> 8.
        {D3DFMT_A8R8G8B8, argb, D3DFMT_R5G6B5, {0x08, 0xBC}},
        // A 0.498 -> 0, G 128/255*31 = 15.6 -> 16.
        {D3DFMT_A8R8G8B8, argb, D3DFMT_A1R5G5B5, {0x08, 0x5E}},
        {D3DFMT_A8R8G8B8, argb, D3DFMT_X1R5G5B5, {0x08, 0xDE}},
        // A 7.47 -> 7, R 11.3 -> 11, G 7.53 -> 8, B 3.76 -> 4.
        {D3DFMT_A8R8G8B8, argb, D3DFMT_A4R4G4B4, {0x84, 0x7B}},
        {D3DFMT_A8R8G8B8, argb, D3DFMT_X8R8G8B8, {0x40, 0x80, 0xC0, 0xFF}},
        {D3DFMT_A8R8G8B8, argb, D3DFMT_R8G8B8, {0x40, 0x80, 0xC0}},
        {D3DFMT_A8R8G8B8, argb, D3DFMT_A8, {0x7F}},
        // L = 0.299*192 + 0.587*128 + 0.114*64 = 139.8 -> 140.
        {D3DFMT_A8R8G8B8, argb, D3DFMT_L8, {0x8C}},
        {D3DFMT_A8R8G8B8, argb, D3DFMT_A8L8, {0x8C, 0x7F}},
        // L 8.2 -> 8, A 7.
        {D3DFMT_A8R8G8B8, argb, D3DFMT_A4L4, {0x78}},
        // Back to 8 bits: 23/31 -> 189, 32/63 -> 130, 8/31 -> 66.
        {D3DFMT_R5G6B5, {0x08, 0xBC}, D3DFMT_A8R8G8B8, {0x42, 0x82, 0xBD, 0xFF}},
        {D3DFMT_A1R5G5B5, {0x08, 0x5E}, D3DFMT_A8R8G8B8, {0x42, 0x84, 0xBD, 0x00}},
        {D3DFMT_X1R5G5B5, {0x00, 0x00}, D3DFMT_A8R8G8B8, {0x00, 0x00, 0x00, 0xFF}},
        {D3DFMT_A4R4G4B4, {0x84, 0x7B}, D3DFMT_A8R8G8B8, {0x44, 0x88, 0xBB, 0x77}},
        {D3DFMT_X8R8G8B8, {0x01, 0x02, 0x03, 0x00}, D3DFMT_A8R8G8B8, {0x01, 0x02, 0x03, 0xFF}},
        {D3DFMT_R8G8B8, {0x01, 0x02, 0x03}, D3DFMT_A8R8G8B8, {0x01, 0x02, 0x03, 0xFF}},
        {D3DFMT_L8, {0x8C}, D3DFMT_A8R8G8B8, {0x8C, 0x8C, 0x8C, 0xFF}},
        {D3DFMT_A8, {0x7F}, D3DFMT_A8R8G8B8, {0x00, 0x00, 0x00, 0x7F}},
        {D3DFMT_A8L8, {0x8C, 0x7F}, D3DFMT_A8R8G8B8, {0x8C, 0x8C, 0x8C, 0x7F}},
        {D3DFMT_A4L4, {0x78}, D3DFMT_A8R8G8B8, {0x88, 0x88, 0x88, 0x77}},
        // Between two packed formats: R5G6B5 white stays white in A4R4G4B4.
        {D3DFMT_R5G6B5, {0xFF, 0xFF}, D3DFMT_A4R4G4B4, {0xFF, 0xFF}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertPixel(c.from, c.source, c.to), c.expected) << c.from << "->" << c.to;
}

TEST(D3DXLoadSurfaceTest, NegativePitchReadsBottomUpRowsAndPaddingIsKept) {
    // Rows of the picture are 0, 1, 2; memory holds them as 2, 1, 0 and the
    // source pointer addresses row 0 (the last in memory).
    Bytes memory;
    for (uint8_t row : {2, 1, 0})
        for (uint8_t x = 0; x < 2; ++x) memory.insert(memory.end(), {uint8_t(x), row, 0x10, 0xFF});
    Bytes out(3 * 12, 0xEE);  // pitch 12: 8 bytes of pixels and 4 of padding per row
    ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8R8G8B8, out.data(), 12, 2, 3, D3DFMT_A8R8G8B8, memory.data() + 16,
                                 -8, 2, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(Argb(&out[size_t(y * 12 + x * 4)]), 0xFF100000u | uint32_t(y) << 8 | uint32_t(x));
        EXPECT_EQ(out[size_t(y * 12 + 8)], 0xEE);
    }
    // A destination walked upward too, through a conversion.
    Bytes grey(3 * 2, 0);
    ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8, grey.data() + 4, -2, 2, 3, D3DFMT_A8R8G8B8, memory.data() + 16,
                                 -8, 2, 3));
    EXPECT_EQ(grey, Bytes(6, 0xFF));
}

TEST(D3DXLoadSurfaceTest, BoxFilterAveragesEachQuarter) {
    // 4 x 4 source: each 2 x 2 quarter holds four (A, R, G, B) values.
    const uint32_t quarters[4][4] = {
        {0xFF000001, 0xFF000002, 0xFF000003, 0xFFFF0006},  // R 63.75 -> 64, B 3
        {0x000A0000, 0xFF140000, 0xFF1E0000, 0xFF280000},  // A 191.25 -> 191, R 25
        {0x8000FF00, 0x8000FF00, 0x8000FF00, 0x8000FF00},  // constant
        {0x00000000, 0x00000000, 0x00000000, 0xFFFFFFFF},  // a quarter of white
    };
    uint32_t source[16];
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < 4; ++i) source[((q / 2) * 2 + i / 2) * 4 + (q % 2) * 2 + i % 2] = quarters[q][i];
    uint32_t out[4] = {};
    ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8R8G8B8, out, 8, 2, 2, D3DFMT_A8R8G8B8, source, 16, 4, 4));
    EXPECT_EQ(out[0], 0xFF400003u);
    EXPECT_EQ(out[1], 0xBF190000u);
    EXPECT_EQ(out[2], 0x8000FF00u);
    EXPECT_EQ(out[3], 0x40404040u);

    // Growing repeats each source pixel.
    uint32_t big[16] = {};
    ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8R8G8B8, big, 16, 4, 4, D3DFMT_A8R8G8B8, out, 8, 2, 2));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(big[y * 4 + x], out[(y / 2) * 2 + x / 2]) << x << "," << y;
}

// Hand-made blocks check the decoder against the block layout itself.
TEST(D3DXLoadSurfaceTest, DecodesHandMadeBlocks) {
    uint32_t out[16];
    // DXT1, four colours: red, blue and the two thirds between; indices 0, 1, 2, 3 in the first row.
    const uint8_t four[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
    ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8R8G8B8, out, 16, 4, 4, D3DFMT_DXT1, four, 8, 4, 4));
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1], 0xFF0000FFu);
    EXPECT_EQ(out[2], 0xFFAA0055u);
    EXPECT_EQ(out[3], 0xFF5500AAu);
    EXPECT_EQ(out[15], 0xFFFF0000u);
    // DXT1, first end point not above the second: three colours and transparent black.
    const uint8_t three[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
    ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8R8G8B8, out, 16, 4, 4, D3DFMT_DXT1, three, 8, 4, 4));
    EXPECT_EQ(out[2], 0xFF7F007Fu);
    EXPECT_EQ(out[3], 0x00000000u);
    // DXT3: explicit alphas 0xA then 0x5; colour always four-colour.
    uint8_t dxt3[16] = {0x5A, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0x00, 0, 0, 0};
    ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8R8G8B8, out, 16, 4, 4, D3DFMT_DXT3, dxt3, 16, 4, 4));
    EXPECT_EQ(out[0], 0xAA0000FFu);
    EXPECT_EQ(out[1], 0x550000FFu);
    EXPECT_EQ(out[2] >> 24, 0u);
    // DXT5: alphas 255 and 0 with indices 0, 1, 2, 7 -> 255, 0, 218, 36.
    uint8_t dxt5[16] = {0xFF, 0x00, 0x88, 0x0E, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8R8G8B8, out, 16, 4, 4, D3DFMT_DXT5, dxt5, 16, 4, 4));
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1] >> 24, 0u);
    EXPECT_EQ(out[2] >> 24, 218u);
    EXPECT_EQ(out[3] >> 24, 36u);
}

TEST(D3DXLoadSurfaceTest, DxtRoundTripStaysWithinTolerance) {
    struct Case {
        D3D9_FORMAT format;
        int width, height;
        int colourTolerance, alphaTolerance;  // alpha -1: stored opaque
    };
    // DXT2 and DXT4 store colour times alpha, so dividing it out again magnifies the error.
    const Case cases[] = {
        {D3DFMT_DXT1, 16, 16, 6, -1}, {D3DFMT_DXT3, 16, 16, 6, 9},  {D3DFMT_DXT5, 16, 16, 6, 4},
        {D3DFMT_DXT2, 16, 16, 20, 9}, {D3DFMT_DXT4, 16, 16, 20, 4}, {D3DFMT_DXT5, 6, 5, 6, 4},
        {D3DFMT_DXT1, 2, 2, 6, -1},
    };
    for (const Case& c : cases) {
        // Colour ramps across (on a line in colour space, as block compression
        // assumes), alpha ramps along the diagonal.
        std::vector<uint32_t> source(size_t(c.width * c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint32_t r = uint32_t(x * 15), g = uint32_t(x * 10 + 20), b = uint32_t(200 - x * 8);
                const uint32_t a = uint32_t(255 - (x + y) * 4);
                source[size_t(y * c.width + x)] = a << 24 | r << 16 | g << 8 | b;
            }
        Bytes packed(D3D9_SurfaceSize(c.format, c.width, c.height));
        const int pitch = int(D3D9_FormatPitch(c.format, c.width));
        ASSERT_TRUE(D3DX_LoadSurface(c.format, packed.data(), pitch, c.width, c.height, D3DFMT_A8R8G8B8,
                                     source.data(), c.width * 4, c.width, c.height));
        std::vector<uint32_t> back(source.size());
        ASSERT_TRUE(D3DX_LoadSurface(D3DFMT_A8R8G8B8, back.data(), c.width * 4, c.width, c.height, c.format,
                                     packed.data(), pitch, c.width, c.height));
        int worstColour = 0, worstAlpha = 0;
        for (size_t i = 0; i < source.size(); ++i) {
            for (int shift : {0, 8, 16})
                worstColour = std::max(worstColour,
                                       std::abs(int(source[i] >> shift & 255) - int(back[i] >> shift & 255)));
            const int alpha = c.alphaTolerance < 0 ? 255 : int(source[i] >> 24);
            worstAlpha = std::max(worstAlpha, std::abs(alpha - int(back[i] >> 24)));
        }
        EXPECT_LE(worstColour, c.colourTolerance) << c.format << " " << c.width;
        EXPECT_LE(worstAlpha, std::max(c.alphaTolerance, 0)) << c.format << " " << c.width;
        // Same format and size copies the blocks untouched.
        Bytes copy(packed.size());
        ASSERT_TRUE(D3DX_LoadSurface(c.format, copy.data(), pitch, c.width, c.height, c.format, packed.data(),
                                     pitch, c.width, c.height));
        EXPECT_EQ(copy, packed);
    }
}

TEST(D3DXLoadSurfaceTest, RefusesWhatItCannotLoad) {
    uint8_t a[64] = {}, b[64] = {};
    struct Case {
        D3D9_FORMAT dstFormat;
        void* dst;
        int dstPitch, dstWidth, dstHeight;
        D3D9_FORMAT srcFormat;
        const void* src;
        int srcPitch, srcWidth, srcHeight;
    };
    const Case cases[] = {
        {D3DFMT_UNKNOWN, a, 16, 4, 1, D3DFMT_A8R8G8B8, b, 16, 4, 1},
        {D3DFMT_A8R8G8B8, a, 16, 4, 1, D3DFMT_D16, b, 8, 4, 1},
        {D3DFMT_A8R8G8B8, a, 16, 4, 1, D3D9_FORMAT(12345), b, 16, 4, 1},
        {D3DFMT_A8R8G8B8, nullptr, 16, 4, 1, D3DFMT_A8R8G8B8, b, 16, 4, 1},
        {D3DFMT_A8R8G8B8, a, 16, 4, 1, D3DFMT_A8R8G8B8, nullptr, 16, 4, 1},
        {D3DFMT_A8R8G8B8, a, 16, 0, 1, D3DFMT_A8R8G8B8, b, 16, 4, 1},
        {D3DFMT_A8R8G8B8, a, 16, 4, 1, D3DFMT_A8R8G8B8, b, 16, 4, -1},
        {D3DFMT_A8R8G8B8, a, 12, 4, 1, D3DFMT_A8R8G8B8, b, 16, 4, 1},
        {D3DFMT_A8R8G8B8, a, 16, 4, 1, D3DFMT_A8R8G8B8, b, -15, 4, 1},
        {D3DFMT_A8R8G8B8, a, 16, 4, 1, D3DFMT_DXT5, b, 8, 4, 4},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(D3DX_LoadSurface(c.dstFormat, c.dst, c.dstPitch, c.dstWidth, c.dstHeight, c.srcFormat,
                                      c.src, c.srcPitch, c.srcWidth, c.srcHeight))
            << (&c - cases);
}

// Conversion holds images as floats, 16 bytes a pixel: sizes whose images would
// take gigabytes are refused before anything is read or allocated.
TEST(D3DXLoadSurfaceTest, RefusesImagesTooLargeToConvert) {
    // 16384 x 16384 inside the edge limit, but 4 GiB as floats.
    const int edge = 16384;
    // Nothing is read from a refused source, so a token buffer stands in for it.
    Bytes small(16), source(16);
    EXPECT_FALSE(
        D3DX_LoadSurface(D3DFMT_L8, small.data(), 4, 4, 4, D3DFMT_A8, source.data(), edge, edge, edge));
    // A tall thin source resampled into a wide thin destination: each is small,
    // the image between them (destination width x source height) is not.
    const int side = 32768;
    Bytes column(static_cast<size_t>(side)), row(static_cast<size_t>(side));
    EXPECT_FALSE(
        D3DX_LoadSurface(D3DFMT_A8, row.data(), side, side, 1, D3DFMT_A8, column.data(), 1, 1, side));
}

}  // namespace
