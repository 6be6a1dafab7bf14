/*
 * Checks the TGA reader on files built in memory by a support writer, and then on files on disk. A
 * table of pixel kinds is written in eight storage orders, and each must give the same picture in
 * memory: bottom row first, left to right, rows packed. Damage is tested by spoiling one header
 * field or some data bytes of a small valid file, which must then be refused with a message and
 * leave no pixels. An image that was read owns its pixels, so the tests free them after each
 * successful read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_tga.h"
#include "tests/support/debug_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tga_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One kind of pixel storage with the result it must give. The input and the expected bytes are
// both listed in picture order, and the test that uses them turns the rows over when it looks into
// memory.
struct Variant {
    const char* name;
    TgaWriteOptions options;
    std::vector<uint32_t> pixels;  // 3 x 2, top row first as the picture is seen
    uint32_t format;               // pixel-format index of the image
    std::vector<Bytes> expected;   // bytes of each pixel, same order as pixels
};

// Leaves the other options at their defaults. An alphaBits of -1 is passed on when the caller
// states no number of alpha bits, which differs from stating 0, as the opaque 16-bit case does.
TgaWriteOptions Options(int type, int bits, int alphaBits = -1) {
    TgaWriteOptions o;
    o.imageType = type;
    o.bitsPerPixel = bits;
    o.alphaBits = alphaBits;
    return o;
}

std::vector<Variant> Variants() {
    // The expected bytes are in memory order, lowest first: 0x80102030 is listed as 30 20 10 80.
    // In the opaque 16-bit case 0x7C00 gains its top bit and becomes 0xFC00, bytes 00 FC. In the
    // 15-bit case green 16 becomes 33, and 33 << 5 is 0x0420, bytes 20 04.
    std::vector<Variant> v;
    v.push_back({"true colour 32",
                 Options(2, 32),
                 {0x80102030, 0x80102030, 0xFF000000, 0x00FFFFFF, 0x01020304, 0x01020304},
                 0,
                 {{0x30, 0x20, 0x10, 0x80},
                  {0x30, 0x20, 0x10, 0x80},
                  {0, 0, 0, 0xFF},
                  {0xFF, 0xFF, 0xFF, 0},
                  {4, 3, 2, 1},
                  {4, 3, 2, 1}}});
    v.push_back({"true colour 24",
                 Options(2, 24),
                 {0x102030, 0x102030, 0x102030, 0xA0B0C0, 0x000001, 0xFFFFFF},
                 2,
                 {{0x30, 0x20, 0x10},
                  {0x30, 0x20, 0x10},
                  {0x30, 0x20, 0x10},
                  {0xC0, 0xB0, 0xA0},
                  {1, 0, 0},
                  {0xFF, 0xFF, 0xFF}}});
    // 16 bits with an alpha bit: kept as stored.
    v.push_back({"true colour 16 with alpha",
                 Options(2, 16, 1),
                 {0x7C00, 0xFC00, 0x03E0, 0x001F, 0x8000, 0x7FFF},
                 4,
                 {{0x00, 0x7C}, {0x00, 0xFC}, {0xE0, 0x03}, {0x1F, 0x00}, {0x00, 0x80}, {0xFF, 0x7F}}});
    // 16 bits without alpha bits: opaque whatever the top bit holds.
    v.push_back({"true colour 16 opaque",
                 Options(2, 16, 0),
                 {0x7C00, 0xFC00, 0x03E0, 0x001F, 0x0000, 0x7FFF},
                 4,
                 {{0x00, 0xFC}, {0x00, 0xFC}, {0xE0, 0x83}, {0x1F, 0x80}, {0x00, 0x80}, {0xFF, 0xFF}}});
    // 15 bits become 5-6-5: red 31 -> 0xF800, green 31 -> 63, green 16 -> 33, blue stays.
    v.push_back({"true colour 15",
                 Options(2, 15),
                 {0x7C00, 0x03E0, 0x0200, 0x001F, 0x8000, 0x7FFF},
                 5,
                 {{0x00, 0xF8}, {0xE0, 0x07}, {0x20, 0x04}, {0x1F, 0x00}, {0x00, 0x00}, {0xFF, 0xFF}}});
    // Grey values are stored as they are, in the same format index 9 as the colour-mapped images
    // below.
    v.push_back(
        {"grey", Options(3, 8), {0, 0, 7, 0x80, 0xFF, 0xFF}, 9, {{0}, {0}, {7}, {0x80}, {0xFF}, {0xFF}}});

    // Colour-mapped images keep their indices (format 8-bit alpha); the map is skipped.
    TgaWriteOptions mapped24 = Options(1, 8);
    mapped24.map = {0x112233, 0xAABBCC, 0x000000};
    // The map's three entries answer to the indices 10 to 12. The image keeps those numbers and
    // does not count them from 0.
    mapped24.mapFirst = 10;
    mapped24.mapEntryBits = 24;
    v.push_back(
        {"colour-mapped 24", mapped24, {10, 11, 11, 12, 10, 10}, 9, {{10}, {11}, {11}, {12}, {10}, {10}}});
    // The three maps differ in the size of their entries, 24, 32 and 16 bits, so skipping a map by
    // a fixed size would read the pixels from the wrong place.
    TgaWriteOptions mapped32 = Options(1, 8, 8);
    mapped32.map = {0x80FF0000, 0x0000FF00};
    mapped32.mapEntryBits = 32;
    v.push_back({"colour-mapped 32", mapped32, {0, 1, 0, 1, 1, 1}, 9, {{0}, {1}, {0}, {1}, {1}, {1}}});
    TgaWriteOptions mapped16 = Options(1, 8, 1);
    mapped16.map = {0xFC00, 0x03E0, 0x0010};
    mapped16.mapEntryBits = 16;
    v.push_back({"colour-mapped 16", mapped16, {0, 1, 2, 2, 1, 0}, 9, {{0}, {1}, {2}, {2}, {1}, {0}}});
    return v;
}

TEST(TgaReaderTest, EveryVariantInEveryOrderGivesThePictureBottomRowFirst) {
    for (const Variant& variant : Variants()) {
        // The three bits of order switch run-length coding, top-down rows and right-to-left
        // pixels, which gives all eight combinations. Order 5 also has an identification text,
        // whose 14 bytes push back what follows the header.
        for (int order = 0; order < 8; ++order) {
            TgaWriteOptions options = variant.options;
            options.rle = (order & 1) != 0;
            options.topDown = (order & 2) != 0;
            options.rightToLeft = (order & 4) != 0;
            options.id = order == 5 ? "identification" : "";
            const std::string file = WriteTga(options, 3, 2, variant.pixels);
            SCOPED_TRACE(std::string(variant.name) + " order " + std::to_string(order));

            GFX_Image image;
            ASSERT_TRUE(GFX_ReadTGA(file.data(), file.size(), &image));
            EXPECT_EQ(image.m_format, variant.format);
            EXPECT_EQ(image.m_width, 3);
            EXPECT_EQ(image.m_height, 2);
            const int bytes = GFX_BytesPerPixel(variant.format);
            // The flags are 0 and the steps positive in each order, so the reader itself must put
            // the pixels in place and not describe a mirrored or flipped layout.
            EXPECT_EQ(image.m_flags, 0u);
            EXPECT_EQ(image.m_pixelStep, bytes);
            // Rows are not padded: three 24-bit pixels step by 9 bytes.
            EXPECT_EQ(image.m_rowStep, bytes * 3);
            EXPECT_EQ(image.m_offset, 0);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) {
                    // Memory row 0 holds the picture's bottom row.
                    const uint8_t* p = image.m_pixels + (1 - y) * bytes * 3 + x * bytes;
                    EXPECT_EQ(Bytes(p, p + bytes), variant.expected[size_t(y * 3 + x)]) << x << "," << y;
                }
            // Each turn reads into a new image, so the pixels have to be freed here, and the
            // pointer is cleared with them.
            GFX_FreeImagePixels(&image);
            EXPECT_EQ(image.m_pixels, nullptr);
        }
    }
}

TEST(TgaReaderTest, RunLengthPacketsMayCrossRows) {
    // 200 x 3 with long runs: packets of 128 that run over row ends.
    std::vector<uint32_t> pixels(600);
    // The 250 equal pixels fill the top row and 50 pixels of the next. After 10 single values, 340
    // equal ones fill the rest of that row and the last row.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i < 250 ? 0x11 : i < 260 ? uint32_t(i) : 0x22;
    TgaWriteOptions options = Options(3, 8);
    options.rle = true;
    const std::string file = WriteTga(options, 200, 3, pixels);
    // Stored without runs the file would have 18 + 600 bytes, so a size under 100 proves that runs
    // were really written.
    ASSERT_LT(file.size(), 100u);
    GFX_Image image;
    ASSERT_TRUE(GFX_ReadTGA(file.data(), file.size(), &image));
    // The cast matters for pixels 256 to 259, whose values are cut to 8 bits in the file.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(image.m_pixels[(2 - y) * 200 + x], uint8_t(pixels[size_t(y * 200 + x)]))
                << x << "," << y;
    GFX_FreeImagePixels(&image);
}

// Gives a small file of 4 x 2 pixels, either 24-bit colour or indices into a map of two entries.
// The sizes matter, because the cases below are worked out from 8 pixels and from the indices 0
// and 1.
std::string ValidFile(bool rle, bool mapped) {
    TgaWriteOptions options = mapped ? Options(1, 8) : Options(2, 24);
    if (mapped) options.map = {0x112233, 0x445566};
    options.rle = rle;
    return WriteTga(options, 4, 2,
                    mapped ? std::vector<uint32_t>{0, 1, 1, 0, 0, 0, 1, 1}
                           : std::vector<uint32_t>{1, 2, 2, 2, 3, 3, 4, 5});
}

// Stores the low byte first, as the 16-bit fields of a TGA header are.
void Put16(std::string& file, size_t at, uint32_t value) {
    file[at] = char(value & 0xFF);
    file[at + 1] = char(value >> 8);
}

TEST(TgaReaderTest, CorruptFilesAreRefused) {
    struct Case {
        const char* name;
        bool rle, mapped;
        void (*spoil)(std::string&);
    };
    // The header has 18 bytes: identification length at 0, map type at 1, image type at 2, the
    // map's first index at 3, length at 5 and entry bits at 7, width at 12, height at 14, pixel
    // bits at 16 and descriptor at 17. The packet byte 0x80 | 8 repeats a pixel 9 times for an
    // image of 8. A first index of 255 with two entries reaches past 256. A width of 5 asks for 30
    // bytes where 24 are stored. Cases that change the file's end rely on pixel data being last.
    const Case cases[] = {
        {"shorter than the header", false, false, [](std::string& f) { f.resize(17); }},
        {"colour-map type 2", false, false, [](std::string& f) { f[1] = 2; }},
        {"image type 0", false, false, [](std::string& f) { f[2] = 0; }},
        {"image type 4 (bit 2)", false, false, [](std::string& f) { f[2] = 6; }},
        {"image type 32 (bit 5)", false, false, [](std::string& f) { f[2] = 34; }},
        {"image type 128 (bit 7)", false, false, [](std::string& f) { f[2] = char(130); }},
        {"width 0", false, false, [](std::string& f) { Put16(f, 12, 0); }},
        {"height 0", false, false, [](std::string& f) { Put16(f, 14, 0); }},
        {"true colour 8 bits", false, false, [](std::string& f) { f[16] = 8; }},
        {"true colour 12 bits", false, false, [](std::string& f) { f[16] = 12; }},
        {"grey 16 bits", false, false, [](std::string& f) { f[2] = 3, f[16] = 16; }},
        {"interleaved", false, false, [](std::string& f) { f[17] = char(0x40); }},
        {"alpha bits on 24-bit pixels", false, false, [](std::string& f) { f[17] = 8; }},
        {"identification past the end", false, false, [](std::string& f) { f[0] = char(255); }},
        {"pixels one byte short", false, false, [](std::string& f) { f.pop_back(); }},
        {"wider than the data", false, false, [](std::string& f) { Put16(f, 12, 5); }},
        {"run-length data ends early", true, false, [](std::string& f) { f.pop_back(); }},
        // The first packet repeats one pixel for the whole image and one more.
        {"packet past the image", true, false, [](std::string& f) { f[18] = char(0x80 | 8); }},
        {"huge run-length image", true, false,
         [](std::string& f) { Put16(f, 12, 0xFFFF), Put16(f, 14, 0xFFFF); }},
        {"colour-mapped without a map", false, true, [](std::string& f) { f[1] = 0; }},
        {"colour-mapped with 16-bit indices", false, true, [](std::string& f) { f[16] = 16; }},
        {"colour-map entries of 8 bits", false, true, [](std::string& f) { f[7] = 8; }},
        {"colour map beyond 256 entries", false, true, [](std::string& f) { Put16(f, 3, 255); }},
        {"colour map past the end", false, true, [](std::string& f) { Put16(f, 5, 200); }},
        {"index outside the colour map", false, true, [](std::string& f) { f.back() = 2; }},
        {"run-length index outside the map", true, true, [](std::string& f) { f.back() = 7; }},
    };
    for (const Case& c : cases) {
        std::string file = ValidFile(c.rle, c.mapped);
        GFX_Image image;
        // The untouched file must be read first, which shows that the refusal comes from the
        // spoiled bytes.
        ASSERT_TRUE(GFX_ReadTGA(file.data(), file.size(), &image)) << c.name;
        // The same image is passed to the second read, so its pixels are freed first and would
        // otherwise be lost.
        GFX_FreeImagePixels(&image);
        c.spoil(file);
        DebugCapture capture;
        EXPECT_FALSE(GFX_ReadTGA(file.data(), file.size(), &image)) << c.name;
        // After a refusal there is nothing to free, even when it comes late, as with a bad index
        // in the last pixel.
        EXPECT_EQ(image.m_pixels, nullptr) << c.name;
        KIV_DebugFlush();
        EXPECT_NE(capture.All().find("TGA file refused"), std::string::npos) << c.name;
    }
    GFX_Image image;
    // A null pointer is refused even with a size beside it.
    EXPECT_FALSE(GFX_ReadTGA(nullptr, 100, &image));
}

TEST(TgaReaderTest, FilesAreReadWholeAndNamesLoseTheirFolders) {
    TempDir dir;
    const std::string file = WriteTga(Options(3, 8), 2, 2, {1, 2, 3, 4});
    const std::string good = dir.WriteFile("good.tga", file);
    // One byte less cuts off the last pixel, so the file opens but its contents are refused.
    const std::string shortFile = dir.WriteFile("short.tga", file.substr(0, file.size() - 1));
    GFX_Image image;
    ASSERT_TRUE(GFX_LoadTGAFile(good.c_str(), &image));
    // Pixels 1 and 2 are the top row and 3 and 4 the bottom one, so memory starts with 3.
    EXPECT_EQ(image.m_pixels[0], 3);  // bottom-left pixel
    GFX_FreeImagePixels(&image);
    EXPECT_FALSE(GFX_LoadTGAFile(shortFile.c_str(), &image));
    EXPECT_FALSE(GFX_LoadTGAFile((dir.Path() + "/missing.tga").c_str(), &image));

    // Both kinds of slash end a folder, even mixed in one name, and the part after the last one is
    // the answer. A name that ends in a slash gives an empty string.
    const std::pair<const char*, const char*> names[] = {{"textures\\walls/brick.tga", "brick.tga"},
                                                         {"art\\sky.tga", "sky.tga"},
                                                         {"plain.tga", "plain.tga"},
                                                         {"dir/", ""}};
    for (const auto& [name, last] : names) EXPECT_STREQ(GFX_TextureFileName(name), last);
}

}  // namespace
