/*
 * Checks the raw texture blob: a 4-byte level count, then for each level a 16-byte header followed
 * by its rows without padding. The size rule, the level writer and the parser are held against
 * each other, against sizes worked out by hand and against blobs from a separate writer. MakeBlob
 * builds valid blobs the way a caller must, writing the count first and then the levels from
 * largest to smallest while one running offset moves on. The tests parse those blobs back, spoil
 * them one field at a time, or match their levels to textures of other sizes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_texblob.h"
#include "tests/support/debug_capture.h"
#include "tests/support/texblob_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(RawTextureBlobTest, SizesCountHeadersAndWholeBlocks) {
    struct Case {
        GFX_RawTextureDesc texture;
        size_t size;
    };
    // Levels are packed with no padding: 5 x 3 pixels of 3 bytes take 15 bytes a row and 45 in
    // all, so the blob has 65. A size of 0 is the answer for a texture that cannot be stored, as
    // with 20000 pixels of 4 bytes, whose 80000-byte row is over 65535.
    const Case cases[] = {
        // 4 + 4 x 16 + (128^2 + 64^2 + 32^2 + 16^2) x 4
        {{128, 128, 4, D3DFMT_A8R8G8B8}, 87108},
        // DXT1 holds 4 bits a pixel: 4 + 64 + (8192 + 2048 + 512 + 128)
        {{128, 128, 4, D3DFMT_DXT1}, 10948},
        // DXT5 holds 8 bits a pixel: 4 + 64 + 2 x 10880
        {{128, 128, 4, D3DFMT_DXT5}, 21828},
        // The small levels of a compressed texture still take whole blocks.
        {{4, 4, 3, D3DFMT_DXT5}, 4 + 3 * (16 + 16)},
        {{2, 2, 1, D3DFMT_DXT1}, 4 + 16 + 8},
        // Non-square: 8x2, 4x1, 2x1, 1x1.
        {{8, 2, 4, D3DFMT_A8R8G8B8}, 4 + 64 + (16 + 4 + 2 + 1) * 4},
        {{5, 3, 1, D3DFMT_R8G8B8}, 4 + 16 + 45},
        // What cannot be stored has no size.
        {{128, 128, 0, D3DFMT_A8R8G8B8}, 0},
        {{128, 128, 17, D3DFMT_A8R8G8B8}, 0},
        {{128, 128, 1, D3DFMT_D16}, 0},
        {{20000, 1, 1, D3DFMT_A8R8G8B8}, 0},  // a row longer than the header's 16 bits
        {{0, 4, 1, D3DFMT_A8R8G8B8}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GFX_RawBlobSize(c.texture), c.size) << c.texture.width << " " << c.texture.format;
}

// Builds a blob level by level from pixel buffers whose rows are padded, as a
// locked surface's are.
Bytes MakeBlob(const GFX_RawTextureDesc& texture, size_t capacity = 0) {
    const size_t size = GFX_RawBlobSize(texture);
    // A capacity of 0 asks for the content plus the slack, and the slack stays zero.
    Bytes blob(capacity ? capacity : size + GFX_RAW_BLOB_SLACK, 0);
    GFX_WriteRawBlobStart(blob.data(), texture.levelCount);
    // The writer appends at this offset and moves it on, so it has to start just behind the level
    // count.
    size_t used = GFX_RAW_BLOB_HEADER_SIZE;
    for (uint32_t i = 0; i < texture.levelCount; ++i) {
        const int width = GFX_RawMipSize(texture.width, i), height = GFX_RawMipSize(texture.height, i);
        // The 8 extra bytes make the pitch wider than a row, so a writer that copied the pixels in
        // one piece would be caught.
        const int pitch = int(D3D9_FormatPitch(texture.format, width)) + 8;
        // Rows are counted in blocks and rounded up: a DXT1 level 2 pixels high gives (2 + 4 - 1)
        // / 4 = 1.
        const int rows =
            (height + D3D9_FormatBlockSize(texture.format) - 1) / D3D9_FormatBlockSize(texture.format);
        Bytes pixels(size_t(pitch * rows));
        // The value depends on the byte's place and on the level, so a reader can work out what a
        // row must start with: y * pitch * 7 + i, cut to 8 bits.
        for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = uint8_t(k * 7 + i);
        EXPECT_TRUE(GFX_WriteRawLevel(blob.data(), blob.size(), &used, texture.format, width, height,
                                      pixels.data(), pitch));
    }
    // The size rule and the sum of the written levels have to agree. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    EXPECT_EQ(used, size);
    return blob;
}

// The test-support writer lays blobs out on its own; the engine's reader and
// size rule must agree with it.
TEST(RawTextureBlobTest, BlobsOfTheSupportWriterParseToTheirSpec) {
    // The last two numbers are the slack and the fill byte. Only the L8 texture has slack: its
    // content is 4 + 2 x 16 + 4 + 1 = 41 bytes and its blob 49.
    const TexBlobSpec specs[] = {
        {4, 4, 3, D3DFMT_A8R8G8B8, 0, 1}, {8, 8, 2, D3DFMT_DXT1, 0, 2}, {4, 4, 1, D3DFMT_DXT5, 0, 3},
        {4, 2, 2, D3DFMT_R5G6B5, 0, 4},   {2, 2, 2, D3DFMT_L8, 8, 5},   {3, 3, 1, D3DFMT_R8G8B8, 0, 6},
    };
    for (const TexBlobSpec& spec : specs) {
        const std::string blob = WriteTexBlob(spec);
        // An empty answer from the support writer stops the test here, so it is not taken for a
        // failure of the parser.
        ASSERT_FALSE(blob.empty()) << spec.format;
        GFX_RawBlobInfo info;
        ASSERT_TRUE(GFX_ParseRawBlob(blob.data(), blob.size(), &info)) << spec.format;
        const GFX_RawTextureDesc texture = GFX_RawBlobTexture(info);
        EXPECT_EQ(texture.width, spec.width);
        EXPECT_EQ(texture.height, spec.height);
        EXPECT_EQ(texture.levelCount, spec.levels);
        EXPECT_EQ(uint32_t(texture.format), spec.format);
        EXPECT_EQ(info.contentSize, GFX_RawBlobSize(texture));
        EXPECT_EQ(blob.size(), info.contentSize + spec.slack);
        // The fill byte shows that the data pointer lies behind the level's 16-byte header and not
        // on it.
        EXPECT_EQ(info.levels[0].data[0], spec.fill);
    }
}

TEST(RawTextureBlobTest, WrittenBlobParsesBackWithItsRows) {
    for (const GFX_RawTextureDesc& texture :
         {GFX_RawTextureDesc{8, 4, 4, D3DFMT_A8R8G8B8}, GFX_RawTextureDesc{8, 8, 3, D3DFMT_DXT1},
          GFX_RawTextureDesc{4, 16, 5, D3DFMT_R5G6B5}}) {
        const Bytes blob = MakeBlob(texture);
        GFX_RawBlobInfo info;
        // With and without the slack after the content.
        ASSERT_TRUE(GFX_ParseRawBlob(blob.data(), blob.size(), &info));
        // Only the stated size shrinks and the buffer is the same, so the slack must be optional
        // to the parser.
        ASSERT_TRUE(GFX_ParseRawBlob(blob.data(), blob.size() - GFX_RAW_BLOB_SLACK, &info));
        EXPECT_EQ(info.contentSize, blob.size() - GFX_RAW_BLOB_SLACK);
        const GFX_RawTextureDesc made = GFX_RawBlobTexture(info);
        EXPECT_EQ(made.width, texture.width);
        EXPECT_EQ(made.height, texture.height);
        EXPECT_EQ(made.levelCount, texture.levelCount);
        EXPECT_EQ(made.format, texture.format);
        // The first byte of each row is worked out from MakeBlob's pattern. At the top level of
        // the 8-pixel-wide A8R8G8B8 texture a row has 32 bytes and the pitch is 40, so row 1
        // starts with 40 * 7 = 280, which is 24 in 8 bits.
        for (uint32_t i = 0; i < info.levelCount; ++i) {
            const GFX_RawLevel& level = info.levels[i];
            EXPECT_EQ(level.width, uint32_t(GFX_RawMipSize(texture.width, i)));
            EXPECT_EQ(level.height, uint32_t(GFX_RawMipSize(texture.height, i)));
            EXPECT_EQ(size_t(level.dataSize),
                      D3D9_SurfaceSize(texture.format, int(level.width), int(level.height)));
            // Each row starts with the pixel buffer's row, without the padding.
            for (uint32_t y = 0; y < level.rows; ++y)
                EXPECT_EQ(level.data[y * level.bytesPerRow], uint8_t(y * (level.bytesPerRow + 8) * 7 + i));
        }
    }
}

TEST(RawTextureBlobTest, LevelThatDoesNotFitIsNotWritten) {
    const GFX_RawTextureDesc texture = {8, 8, 1, D3DFMT_A8R8G8B8};
    // The content needs 4 + 16 + 256 = 276 bytes and the buffer has 275.
    Bytes blob(GFX_RawBlobSize(texture) - 1);
    uint32_t pixels[64] = {};
    size_t used = GFX_RAW_BLOB_HEADER_SIZE;
    EXPECT_FALSE(GFX_WriteRawLevel(blob.data(), blob.size(), &used, D3DFMT_A8R8G8B8, 8, 8, pixels, 32));
    // A refused level must not move the offset, or the later calls would write at the wrong place.
    EXPECT_EQ(used, GFX_RAW_BLOB_HEADER_SIZE);
    blob.resize(blob.size() + 1);
    // There is room now, but a row needs 32 bytes and a pitch of 16 would make the rows overlap.
    EXPECT_FALSE(GFX_WriteRawLevel(blob.data(), blob.size(), &used, D3DFMT_A8R8G8B8, 8, 8, pixels,
                                   16));  // short pitch
    EXPECT_TRUE(GFX_WriteRawLevel(blob.data(), blob.size(), &used, D3DFMT_A8R8G8B8, 8, 8, pixels, 32));
}

// Writes the lowest byte first, as the blob's fields are stored. The caller gives 2 or 4 bytes to
// match the field.
void Put(Bytes& blob, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) blob[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST(RawTextureBlobTest, CorruptBlobsAreRefused) {
    // 8 x 4 A8R8G8B8, 4 levels: level headers at 4, 148, 196, 220.
    const GFX_RawTextureDesc texture = {8, 4, 4, D3DFMT_A8R8G8B8};
    struct Case {
        const char* name;
        void (*spoil)(Bytes&);
        size_t cut;  // bytes taken off the end
    };
    // Within a level header the width is at 0, the height at 2, the format at 4, the rows at 8,
    // the bytes per row at 10 and the data size at 12. So 150 is the height of the second level
    // and 14 the top level's bytes per row. Five levels are too many because 8 x 4 reaches 1 x 1
    // at the fourth. The cut header loses the last level's 4 data bytes and 5 more, which leaves
    // 11 of its 16.
    const Case cases[] = {
        {"no levels", [](Bytes& b) { Put(b, 0, 0, 4); }, 0},
        {"17 levels", [](Bytes& b) { Put(b, 0, 17, 4); }, 0},
        {"more levels than the chain", [](Bytes& b) { Put(b, 0, 5, 4); }, 0},
        {"top level of width 0", [](Bytes& b) { Put(b, 4, 0, 2); }, 0},
        {"wider top level", [](Bytes& b) { Put(b, 4, 9, 2); }, 0},
        {"second level not half", [](Bytes& b) { Put(b, 150, 1, 2); }, 0},
        {"format differs", [](Bytes& b) { Put(b, 152, D3DFMT_X8R8G8B8, 4); }, 0},
        {"unknown format", [](Bytes& b) { Put(b, 8, 0x12345678, 4); }, 0},
        {"depth format", [](Bytes& b) { Put(b, 8, D3DFMT_D16, 4); }, 0},
        {"row count", [](Bytes& b) { Put(b, 12, 3, 2); }, 0},
        {"bytes per row", [](Bytes& b) { Put(b, 14, 28, 2); }, 0},
        {"data size", [](Bytes& b) { Put(b, 16, 1000, 4); }, 0},
        {"huge data size", [](Bytes& b) { Put(b, 16, 0xFFFFFFFF, 4); }, 0},
        {"last level cut short", [](Bytes&) {}, GFX_RAW_BLOB_SLACK + 1},
        {"header cut short", [](Bytes&) {}, GFX_RAW_BLOB_SLACK + 4 + 5},
        {"too much after the content", [](Bytes& b) { b.push_back(0); }, 0},
    };
    for (const Case& c : cases) {
        Bytes blob = MakeBlob(texture);
        GFX_RawBlobInfo info;
        // The blob must parse before it is spoiled, so that the refusal below can only come from
        // the change.
        ASSERT_TRUE(GFX_ParseRawBlob(blob.data(), blob.size(), &info)) << c.name;
        c.spoil(blob);
        blob.resize(blob.size() - c.cut);
        // The capture begins after the good parse and is new for each case, so an earlier refusal
        // cannot satisfy the search.
        DebugCapture capture;
        EXPECT_FALSE(GFX_ParseRawBlob(blob.data(), blob.size(), &info)) << c.name;
        KIV_DebugFlush();
        EXPECT_NE(capture.All().find("Raw texture data refused"), std::string::npos) << c.name;
    }
    GFX_RawBlobInfo info;
    // Three bytes are too few even for the level count.
    const uint8_t three[3] = {1, 0, 0};
    EXPECT_FALSE(GFX_ParseRawBlob(three, sizeof(three), &info));
    EXPECT_FALSE(GFX_ParseRawBlob(nullptr, 100, &info));
}

TEST(RawTextureBlobTest, TextureLevelsTakeTheFirstBlobLevelNoLarger) {
    const Bytes blob = MakeBlob({128, 128, 4, D3DFMT_A8R8G8B8});  // 128, 64, 32, 16
    GFX_RawBlobInfo info;
    ASSERT_TRUE(GFX_ParseRawBlob(blob.data(), blob.size(), &info));
    struct Case {
        GFX_RawTextureDesc texture;
        std::vector<uint32_t> sources;
    };
    // For 256 x 256 the levels are 256, 128 and 64 wide. Blob level 0, at 128, is the first that
    // is no wider than the first two, and level 1 fits the third, which gives {0, 0, 1}.
    const Case cases[] = {
        {{128, 128, 4, D3DFMT_A8R8G8B8}, {0, 1, 2, 3}},
        {{64, 64, 3, D3DFMT_A8R8G8B8}, {1, 2, 3}},
        {{256, 256, 3, D3DFMT_A8R8G8B8}, {0, 0, 1}},
        {{16, 16, 3, D3DFMT_A8R8G8B8}, {3, 3, 3}},  // the last level is used for everything smaller
        {{64, 128, 2, D3DFMT_A8R8G8B8}, {1, 2}},    // narrower: width decides
    };
    for (const Case& c : cases) {
        // No blob level is numbered 99, so an entry left unwritten would show.
        std::vector<uint32_t> sources(c.texture.levelCount, 99);
        GFX_MatchRawLevels(info, c.texture, sources.data());
        EXPECT_EQ(sources, c.sources) << c.texture.width << "x" << c.texture.height;
    }
}

}  // namespace
