// Texture pixels in and out of the device: raw-data blobs (export, import,
// refusal of corrupt blobs), textures loaded from TGA files on disk, and
// mirrored and flipped images uploaded as laid out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "engine/gfx/d3d/gfx_texblob.h"
#include "tests/engine/gfx/gfx_test_window.h"
#include "tests/support/debug_capture.h"
#include "tests/support/little_endian.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tga_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The width and height of a record are exponents of two, so 3 means 8 pixels, and 0 is passed
// where the size is to come from the blob or the file. The one format given is used for both the
// source and the device, and a test that wants them to differ changes deviceFormat afterwards.
GFX_Texture Record(const char* name, const void* source, uint32_t sourceSize, int width, int height,
                   uint32_t format, uint16_t flags) {
    return GFX_Texture{name, source, sourceSize, nullptr, width, height, format, format, 0, 0, flags};
}

// A blob of an A8R8G8B8 texture whose pixels tell their level and place,
// with the slack bytes an exported blob carries.
Bytes MakeArgbBlob(int edge, uint32_t levels, uint32_t seed) {
    // A pixel holds 0xFF, seed + level, y and x from the top byte down. With seed 1, the pixel x =
    // 5, y = 3 of level 2 is 0xFF030305, so a level or row in the wrong place is seen at once.
    const GFX_RawTextureDesc desc{edge, edge, levels, D3DFMT_A8R8G8B8};
    const size_t content = GFX_RawBlobSize(desc);
    Bytes blob(content + GFX_RAW_BLOB_SLACK, 0);
    GFX_WriteRawBlobStart(blob.data(), levels);
    size_t used = GFX_RAW_BLOB_HEADER_SIZE;
    for (uint32_t level = 0; level < levels; ++level) {
        const int size = GFX_RawMipSize(edge, level);
        std::vector<uint32_t> pixels(size_t(size) * size_t(size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                pixels[size_t(y) * size_t(size) + size_t(x)] =
                    0xFF000000u | (seed + level) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t(x & 0xFF);
        // The capacity given is the content size and not the buffer's, so a level that ran into
        // the slack would be refused.
        EXPECT_TRUE(GFX_WriteRawLevel(blob.data(), content, &used, D3DFMT_A8R8G8B8, size, size, pixels.data(),
                                      size * 4));
    }
    EXPECT_EQ(used, content);
    return blob;
}

class TextureDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device = GFX_CreateDevice(nullptr, win.window, 64, 64, 32, true, false);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, and then there is no device
        // to release.
        if (device != nullptr) device->Release();
    }

    // The exported blob as answered (content and slack); empty when the export fails.
    Bytes Export(GFX_Texture* t) {
        // On success the blob belongs to the caller and goes back to the global KIV_Memory. It is
        // copied first, so the tests can keep and compare exports without freeing them.
        void* blob = nullptr;
        size_t size = 0;
        if (!device->TexGetRawData(t, &blob, &size)) return {};
        const auto* bytes = static_cast<const uint8_t*>(blob);
        Bytes out(bytes, bytes + size);
        KIV_Memory::Global().Free(blob);
        return out;
    }
    // Pixel (x, y) of level 0 of an exported 32-bit texture.
    static uint32_t Pixel(const Bytes& blob, int x, int y) {
        GFX_RawBlobInfo info;
        // A blob that does not parse gives a marker value, which makes the caller's comparison
        // fail instead of reading through unset level pointers.
        if (!GFX_ParseRawBlob(blob.data(), blob.size(), &info)) return 0xDEADBEEF;
        uint32_t v;
        std::memcpy(&v, info.levels[0].data + size_t(y) * info.levels[0].bytesPerRow + size_t(x) * 4, 4);
        return v;
    }

    // The device draws into this window, and TearDown releases the device before the fixture's
    // members are destroyed.
    GfxTestWindow win;
    GFX_Device* device = nullptr;
};

TEST_F(TextureDataTest, FourLevelBlobMakesTheTextureAndComesBackUnchanged) {
    const Bytes saved = MakeArgbBlob(128, 4, 1);
    // Width and height are passed as 0, so the checks below prove that they were taken from the
    // blob.
    GFX_Texture texture = Record("saved", saved.data(), uint32_t(saved.size()), 0, 0, GFX_PF_A8R8G8B8,
                                 uint16_t(GFX_TEX_RAW_DATA | GFX_TEX_MIPMAPPED));
    ASSERT_EQ(device->CreateTexture(&texture), 1);
    EXPECT_EQ(texture.width, 7);
    // A full chain from 128 down to 1 would have 8 levels.
    EXPECT_EQ(texture.bucket->texture->GetLevelCount(), 4u);  // the blob's count lowers the full chain

    const Bytes exported = Export(&texture);
    // 4 + 4 x 16 + (128^2 + 64^2 + 32^2 + 16^2) x 4 of content, answered with the slack.
    ASSERT_EQ(exported.size(), 87108u + GFX_RAW_BLOB_SLACK);
    GFX_RawBlobInfo info;
    ASSERT_TRUE(GFX_ParseRawBlob(exported.data(), exported.size(), &info));
    EXPECT_EQ(info.contentSize, 87108u);
    // Only the content is compared here, as the slack is no part of the picture.
    EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 87108, exported.begin()));

    // Into a fresh lockable record: created from the blob, read back through a lock.
    GFX_Texture lockable =
        Record("copy", nullptr, 0, 0, 0, GFX_PF_A8R8G8B8, uint16_t(GFX_TEX_LOCKABLE | GFX_TEX_MIPMAPPED));
    // The record has never been created, so this call has to make the texture as well as fill it.
    ASSERT_TRUE(device->TexSetRawData(&lockable, exported.data(), exported.size()));
    EXPECT_EQ(lockable.bucket->texture->GetLevelCount(), 4u);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(device->LockTextureReadOnly(&lockable, &bits, &pitch), 1);
    // Steps of 9 and 7 take samples across the whole top level. Rows are reached through the
    // pitch, which may be wider than 128 * 4 bytes.
    for (int y = 0; y < 128; y += 9)
        for (int x = 0; x < 128; x += 7) {
            uint32_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(bits) + y * pitch + x * 4, 4);
            ASSERT_EQ(v, Pixel(saved, x, y)) << x << "," << y;
        }
    // The lock is given back before the texture is exported.
    device->UnlockTexture(&lockable);
    const Bytes again = Export(&lockable);
    EXPECT_EQ(again, exported);  // every level
    // The textures go while their device still exists, since TearDown releases it.
    device->ReleaseTexture(&texture, false);
    device->ReleaseTexture(&lockable, false);
}

TEST_F(TextureDataTest, CompressedLevelsTakeWholeBlocks) {
    struct Case {
        uint32_t index;
        D3D9_FORMAT format;
        uint32_t blockBytes;
    };
    const Case cases[] = {{GFX_PF_DXT1, D3DFMT_DXT1, 8}, {GFX_PF_DXT5, D3DFMT_DXT5, 16}};
    std::vector<uint32_t> pixels(8 * 8);
    // The largest product, 63 * 0x030507, still fits in 24 bits, so the alpha byte stays 0xFF for
    // each pixel.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 0x030507);
    for (const Case& c : cases) {
        // A device that would choose another format cannot run this case. GTEST_SKIP leaves the
        // whole test, not just this turn of the loop.
        if (device->ChooseTextureFormat(c.index, false) != c.index) GTEST_SKIP() << "no DXT textures";
        GFX_Texture texture = Record("dxt", pixels.data(), 0, 3, 3, GFX_PF_A8R8G8B8, GFX_TEX_MIPMAPPED);
        // Source and device formats differ from here on, so creating the texture has to compress
        // the 8 x 8 picture.
        texture.deviceFormat = c.index;
        ASSERT_EQ(device->CreateTexture(&texture), 1);
        const Bytes blob = Export(&texture);
        // Levels 8, 4, 2 and 1 wide: 4, 1, 1 and 1 blocks (DXT1 4 bits a pixel, the others 8).
        EXPECT_EQ(blob.size(), 4 + 4 * 16 + 7 * c.blockBytes + GFX_RAW_BLOB_SLACK) << c.index;
        GFX_RawBlobInfo info;
        ASSERT_TRUE(GFX_ParseRawBlob(blob.data(), blob.size(), &info));
        ASSERT_EQ(info.levelCount, 4u);
        EXPECT_EQ(info.levels[0].format, c.format);
        // Rows are rows of blocks: 8 pixels high makes 2, and 8 pixels wide makes 2 blocks to a
        // row.
        EXPECT_EQ(info.levels[0].rows, 2u);
        EXPECT_EQ(info.levels[0].bytesPerRow, 2 * c.blockBytes);
        // The 1 x 1 level still takes one whole block.
        EXPECT_EQ(info.levels[3].dataSize, c.blockBytes);

        // Made again from its blob, the texture holds the same blocks.
        GFX_Texture restored = Record("restored", blob.data(), uint32_t(blob.size()), 0, 0, GFX_PF_NONE,
                                      uint16_t(GFX_TEX_RAW_DATA | GFX_TEX_MIPMAPPED));
        ASSERT_EQ(device->CreateTexture(&restored), 1);
        EXPECT_EQ(restored.deviceFormat, c.index);
        // Equal bytes mean that the stored blocks were taken over as they are.
        EXPECT_EQ(Export(&restored), blob);
        device->ReleaseTexture(&texture, false);
        device->ReleaseTexture(&restored, false);
    }
}

TEST_F(TextureDataTest, CorruptBlobsAreRefusedAndLeaveTheTextureAsItWas) {
    const Bytes original = MakeArgbBlob(16, 4, 1);
    GFX_Texture texture = Record("kept", original.data(), uint32_t(original.size()), 0, 0, GFX_PF_A8R8G8B8,
                                 uint16_t(GFX_TEX_RAW_DATA | GFX_TEX_MIPMAPPED));
    ASSERT_EQ(device->CreateTexture(&texture), 1);
    // This export is what each refused blob must leave behind.
    const Bytes before = Export(&texture);
    ASSERT_FALSE(before.empty());

    // Level headers of a 16 x 16 blob: level 0 at 4, level 1 at 4 + 16 + 1024, level 2 after 16 + 256 more.
    const size_t level1 = 4 + 16 + 1024, level2 = level1 + 16 + 256;
    // The slack is left out, so cutting one byte from this size cuts into the last pixel and not
    // into spare bytes.
    const size_t content = original.size() - GFX_RAW_BLOB_SLACK;
    struct Case {
        const char* what;
        void (*corrupt)(Bytes& blob);
        size_t size;  // 0: the whole blob
    };
    // Five levels would be a legal chain for 16 x 16, but no header for the 1 x 1 level follows
    // the fourth. With a count of 3 the fourth level's 32 bytes, 16 of header and 16 of pixels,
    // are left over on top of the slack. The 36 written at level1 + 10 takes the place of 32 bytes
    // per row, 8 pixels of 4 bytes.
    const Case cases[] = {
        {"truncated", [](Bytes&) {}, content - 1},
        {"no levels", [](Bytes& b) { Put32(b, 0, 0); }, 0},
        {"one level more than written", [](Bytes& b) { Put32(b, 0, 5); }, 0},
        {"one level fewer than written", [](Bytes& b) { Put32(b, 0, 3); }, 0},
        {"unknown format", [](Bytes& b) { Put32(b, 4 + 4, 0x12345678); }, 0},
        {"format changes between levels", [](Bytes& b) { Put32(b, level2 + 4, D3DFMT_R5G6B5); }, 0},
        {"compressed format over uncompressed rows", [](Bytes& b) { Put32(b, 4 + 4, D3DFMT_DXT1); }, 0},
        {"level not half the one before", [](Bytes& b) { Put16(b, level1, 9); }, 0},
        {"rows longer than the width", [](Bytes& b) { Put16(b, level1 + 10, 36); }, 0},
        {"data size beyond the rows", [](Bytes& b) { Put32(b, level2 + 12, 0x7FFFFFF0); }, 0},
    };
    for (const Case& c : cases) {
        // Seed 7 differs from the kept texture's seed 1, so a single level copied before the
        // refusal would change the export.
        Bytes bad = MakeArgbBlob(16, 4, 7);
        c.corrupt(bad);
        const size_t size = c.size != 0 ? c.size : bad.size();
        DebugCapture log;
        // The size can be smaller than the buffer: the truncated case keeps its bytes and only
        // states fewer.
        EXPECT_FALSE(device->TexSetRawData(&texture, bad.data(), size)) << c.what;
        EXPECT_NE(log.All().find("refused"), std::string::npos) << c.what;
        EXPECT_EQ(Export(&texture), before) << c.what;

        // A fresh record from the same blob is not created at all.
        GFX_Texture fresh = Record("fresh", bad.data(), uint32_t(size), 0, 0, GFX_PF_A8R8G8B8,
                                   uint16_t(GFX_TEX_RAW_DATA | GFX_TEX_MIPMAPPED));
        EXPECT_EQ(device->CreateTexture(&fresh), 0) << c.what;
        // Creation answers 0 and must leave no bucket, so the fresh record needs no release.
        EXPECT_EQ(fresh.bucket, nullptr) << c.what;
        EXPECT_NE(log.All().find("Failed to create texture fresh\n"), std::string::npos) << c.what;
    }
    // Nothing at all.
    EXPECT_FALSE(device->TexSetRawData(&texture, nullptr, 100));
    EXPECT_EQ(Export(&texture), before);
    device->ReleaseTexture(&texture, false);
}

class TextureDiskTest : public TextureDataTest {
  protected:
    // The device is made by the base class first, and then the file system is pointed at the
    // temporary folder.
    void SetUp() override {
        TextureDataTest::SetUp();
        // The path is passed with a separator at its end, and the same folder is used for both
        // arguments.
        const std::string base = folder.Path() + "\\";
        ASSERT_TRUE(FS_SetBaseFolders(base.c_str(), base.c_str()));
    }
    void TearDown() override {
        // The folders are set outside the fixture, so they are changed back here. Otherwise later
        // tests would go on looking in this test's temporary folder.
        FS_SetBaseFolders("", "");
        TextureDataTest::TearDown();
    }
    TempDir folder;
};

TEST_F(TextureDiskTest, RecordsLoadTheirTgaByFileNameThenByFullName) {
    // 4 x 2, top row first as the picture is seen.
    const std::vector<uint32_t> picture = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004,
                                           0x80000005, 0x80000006, 0x80000007, 0x80000008};
    // The last digit of each pixel gives its place, 1 to 4 in the top row and 5 to 8 in the bottom
    // row, and the rows also differ in alpha.
    const std::string tga = WriteTga(TgaWriteOptions{}, 4, 2, picture);
    folder.WriteFile("wall.tga", tga);
    folder.WriteFile("art/rock.tga", tga);
    struct Case {
        const char* name;
        bool loads;
    };
    // No "textures" folder is written, so the first name can only be found by "wall.tga". The
    // second lies only in "art", so its last component alone finds nothing.
    const Case cases[] = {
        {"textures\\wall.tga", true},  // found by its last component
        {"art\\rock.tga", true},       // not at the top: found by its full name
        {"art/missing.tga", false},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps one record's message from answering for another.
        DebugCapture log;
        // Only the name and the flag are given: size, format and pixels have to come from the
        // file.
        GFX_Texture texture = Record(c.name, nullptr, 0, 0, 0, GFX_PF_NONE, GFX_TEX_FROM_DISK);
        EXPECT_EQ(device->CreateTexture(&texture), c.loads ? 1 : 0) << c.name;
        if (!c.loads) {
            EXPECT_NE(log.All().find("Failed to load texture \"" + std::string(c.name) + "\" from disk \n"),
                      std::string::npos);
            EXPECT_EQ(texture.flags & GFX_TEX_FROM_DISK, 0);  // the disk is not read again
            continue;
        }
        EXPECT_NE(log.All().find("Loaded texture \"" + std::string(c.name) + "\" from disk\n"),
                  std::string::npos);
        // The disk copy is gone again; the texture keeps the picture, bottom row first.
        EXPECT_EQ(texture.source, nullptr);
        EXPECT_EQ(texture.flags & GFX_TEX_IMAGE, 0);
        EXPECT_EQ(texture.sourceFormat, uint32_t(GFX_PF_NONE));
        EXPECT_EQ(texture.deviceFormat, uint32_t(GFX_PF_NONE));
        // 4 x 2 pixels are stored as the exponents 2 and 1.
        EXPECT_EQ(texture.width, 2);
        EXPECT_EQ(texture.height, 1);
        const Bytes blob = Export(&texture);
        ASSERT_FALSE(blob.empty());
        // Row 0 of the blob holds the second half of the picture. At x = 1 it has 0x80000006,
        // while row 1 has 0xFF000002.
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Pixel(blob, x, 0), picture[size_t(4 + x)]) << c.name;
            EXPECT_EQ(Pixel(blob, x, 1), picture[size_t(x)]) << c.name;
        }
        device->ReleaseTexture(&texture, false);
    }
}

TEST_F(TextureDataTest, MirroredAndFlippedImagesUploadAsLaidOut) {
    uint32_t memory[8];
    // Each pixel carries its index in memory, so a result shows directly which one was read.
    for (uint32_t i = 0; i < 8; ++i) memory[i] = 0xFF100000u + i;
    for (uint32_t flags = 0; flags < 4; ++flags) {
        // The steps and the offset start at 0 and are filled in by GFX_ImageLayout, which has to
        // run before PixelAt or the upload uses them.
        GFX_Image image{4, 2, 0, 0, 0, GFX_PF_A8R8G8B8, flags, reinterpret_cast<uint8_t*>(memory)};
        GFX_ImageLayout(&image, 0);
        if (flags == (GFX_IMAGE_MIRRORED | GFX_IMAGE_FLIPPED)) {
            // With both flags the picture starts at the last pixel in memory, 1 * 16 + 3 * 4 = 28,
            // and runs backwards. Pixel (x, y) lies at 28 - 4x - 16y, so (3, 1) comes to 0, the
            // first pixel.
            EXPECT_EQ(image.m_pixelStep, -4);
            EXPECT_EQ(image.m_rowStep, -16);
            EXPECT_EQ(image.m_offset, 28);
        }
        // The record's source is the image description and not its pixels, so both the image and
        // memory must live until the texture is made.
        GFX_Texture texture = Record("image", &image, 0, 2, 1, GFX_PF_A8R8G8B8, GFX_TEX_IMAGE);
        ASSERT_EQ(device->CreateTexture(&texture), 1);
        const Bytes blob = Export(&texture);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                uint32_t expected;
                // The upload is compared with what PixelAt finds through the same steps and
                // offset.
                std::memcpy(&expected, image.PixelAt(x, y), 4);
                EXPECT_EQ(Pixel(blob, x, y), expected) << "flags " << flags << " at " << x << "," << y;
            }
        // This check does not go through PixelAt: a mirrored row of four starts with memory[3], so
        // an error shared by the layout and the upload would still show.
        if (flags == GFX_IMAGE_MIRRORED) {
            EXPECT_EQ(Pixel(blob, 0, 0), memory[3]);
        }
        device->ReleaseTexture(&texture, false);
    }
}

}  // namespace
