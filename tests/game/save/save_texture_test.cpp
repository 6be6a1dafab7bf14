// The render system's dynamic textures in a save body: a bank texture the
// game marks as changed at run time comes back with the pixels it had when
// the game was saved; damaged counts, indices, sizes or data fail the read
// before any texture changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "game/save/save_archive.h"
#include "game/save/save_game.h"
#include "tests/game/render/render_fixture.h"
#include "tests/support/little_endian.h"

namespace {

// Where the dynamic textures stand in a body of the render system alone: N,
// its id, S (no texts), the hook signature, the background-effect count
// (no effects), then the texture count, the first index, its size and data.
constexpr size_t kBackgroundCount = 16;
constexpr size_t kTextureCount = 20;
constexpr size_t kFirstIndex = 24;
constexpr size_t kFirstSize = 28;
constexpr size_t kFirstData = 32;

class SaveTextureTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        if (HasFatalFailure()) return;
        LoadBank({{"sky", 0xFFFF0000u}, {"sign", 0xFF00FF00u}, {"wall", 0xFF0000FFu}});
    }

    GFX_Texture* Texture(int32_t index) { return m_renderer->GetTextureByIndex(index); }
    // The pixels of a texture as the device's raw data.
    std::vector<uint8_t> Pixels(GFX_Texture* texture) {
        void* blob = nullptr;
        size_t size = 0;
        if (!m_device->TexGetRawData(texture, &blob, &size)) return {};
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
        KIV_Memory::Global().Free(blob);
        return bytes;
    }
    void Paint(GFX_Texture* texture, const std::vector<uint8_t>& pixels) {
        ASSERT_TRUE(m_device->TexSetRawData(texture, pixels.data(), pixels.size()));
    }

    std::vector<uint8_t> Save() {
        SaveArchive archive;
        RenderSystem::RegisterSaved(archive, m_renderer, nullptr);
        EXPECT_TRUE(archive.AddRoot(SAVE_ID_RENDER_SYSTEM));
        SaveMemoryStream stream;
        EXPECT_TRUE(archive.SerializeBody(&stream)) << archive.GetError();
        return stream.Bytes();
    }
    bool Load(const std::vector<uint8_t>& bytes, std::string* error) {
        SaveArchive archive;
        RenderSystem::RegisterSaved(archive, m_renderer, nullptr);
        SaveMemoryStream stream(bytes.data(), bytes.size());
        const bool ok = archive.SerializeBody(&stream);
        *error = archive.GetError();
        return ok;
    }
};

TEST_F(SaveTextureTest, ADynamicTextureComesBackWithThePixelsOfTheMomentOfSaving) {
    const std::vector<uint8_t> red = Pixels(Texture(0));
    const std::vector<uint8_t> blue = Pixels(Texture(2));
    ASSERT_FALSE(red.empty());
    ASSERT_NE(red, blue);
    // The sign is painted blue while the game runs; the sky is an ordinary texture.
    Texture(1)->flags |= RenderSystem::kDynamicTextureFlag;
    Paint(Texture(1), blue);
    const std::vector<uint8_t> bytes = Save();
    ASSERT_GT(bytes.size(), kFirstData);
    EXPECT_EQ(Get32(bytes, kTextureCount), 1u);  // the marked texture alone
    EXPECT_EQ(Get32(bytes, kFirstIndex), 1u);
    EXPECT_EQ(Get32(bytes, kFirstSize), uint32_t(bytes.size() - kFirstData));

    // The sign is painted red, and the level's texture loses its mark.
    Paint(Texture(1), red);
    Texture(1)->flags &= uint16_t(~RenderSystem::kDynamicTextureFlag);
    std::string error;
    ASSERT_TRUE(Load(bytes, &error)) << error;
    EXPECT_EQ(Pixels(Texture(1)), blue);
    EXPECT_EQ(Pixels(Texture(0)), red);
    // Still dynamic: the next save keeps its pixels again.
    EXPECT_NE(Texture(1)->flags & RenderSystem::kDynamicTextureFlag, 0);
    EXPECT_EQ(Texture(0)->flags & RenderSystem::kDynamicTextureFlag, 0);
    EXPECT_EQ(Save(), bytes);
}

TEST_F(SaveTextureTest, WithoutDynamicTexturesTheCountIsZero) {
    const std::vector<uint8_t> bytes = Save();
    ASSERT_EQ(bytes.size(), kTextureCount + 4);
    EXPECT_EQ(Get32(bytes, kTextureCount), 0u);
    std::string error;
    EXPECT_TRUE(Load(bytes, &error)) << error;
}

TEST_F(SaveTextureTest, DamagedDynamicTexturesFailTheReadAndChangeNoTexture) {
    const std::vector<uint8_t> red = Pixels(Texture(0));
    const std::vector<uint8_t> blue = Pixels(Texture(2));
    Texture(1)->flags |= RenderSystem::kDynamicTextureFlag;
    Paint(Texture(1), blue);
    const std::vector<uint8_t> good = Save();
    ASSERT_TRUE(Get32(good, kBackgroundCount) == 0u || Get32(good, kBackgroundCount) == 0xFFFFFFFFu);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* message;
    } cases[] = {
        {"a count above the bank's", kTextureCount, 4, "more saved dynamic textures"},
        {"a huge count", kTextureCount, 0xFFFFFFFFu, "more saved dynamic textures"},
        {"an index past the bank", kFirstIndex, 3, "outside the level's textures"},
        {"a negative index", kFirstIndex, 0xFFFFFFFFu, "outside the level's textures"},
        {"a size above a texture's", kFirstSize, 0xFFFFFFF0u, "larger than a texture"},
        {"a size past the body's end", kFirstSize, uint32_t(good.size()), "ends"},
        {"data the device refuses", kFirstData, 0, "device refuses"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        Put32(bytes, c.at, c.value);
        Paint(Texture(1), red);
        Texture(1)->flags &= uint16_t(~RenderSystem::kDynamicTextureFlag);
        std::string error;
        EXPECT_FALSE(Load(bytes, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(Texture(i)->flags & RenderSystem::kDynamicTextureFlag, 0) << c.what << " " << i;
        EXPECT_EQ(Pixels(Texture(1)), red) << c.what;
    }
}

// The thumbnail a save holds: the world drawn into 128 x 76 pixels, top row
// first, each pixel in the render target's memory order (blue, green, red,
// alpha); a picture made from those bytes shows the same colours.
TEST_F(SaveTextureTest, TheThumbnailHoldsTheWorldTopRowFirstInBlueGreenRedOrder) {
    Skin* skin = MakeSkin({{"a", TexturedMaterial("textures\\sky.tga")}});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    // A red square above the middle of the view.
    Queue(skin, "a", At(0.0f, 2.5f, 5.0f));
    std::vector<uint8_t> pixels(size_t(SAVE_THUMB_WIDTH) * SAVE_THUMB_HEIGHT * 4, 0x55);
    ASSERT_EQ(CaptureThumbnail(SAVE_THUMB_WIDTH, SAVE_THUMB_HEIGHT, pixels.data()), pixels.data());
    uint32_t upper = 0, lower = 0;
    for (uint32_t y = 0; y < SAVE_THUMB_HEIGHT; ++y)
        for (uint32_t x = 0; x < SAVE_THUMB_WIDTH; ++x) {
            const uint8_t* p = &pixels[(size_t(y) * SAVE_THUMB_WIDTH + x) * 4];
            if (p[2] > 200 && p[1] < 50 && p[0] < 50) ++(y < SAVE_THUMB_HEIGHT / 2 ? upper : lower);
            // Only red and black are drawn: blue and green stay dark everywhere.
            ASSERT_LT(p[0], 50) << x << "," << y;
            ASSERT_LT(p[1], 50) << x << "," << y;
        }
    EXPECT_GT(upper, 20u);
    EXPECT_EQ(lower, 0u);

    // The picture of those bytes: the same red texel, opaque, in the same place.
    GFX_Texture picture{"thumbnail test", nullptr,         0, nullptr, 0, 0,
                        GFX_PF_A8R8G8B8,  GFX_PF_A8R8G8B8, 0, 0,       0};
    const bool made =
        CreateRawImageTexture(pixels.data(), &picture, SAVE_THUMB_WIDTH, SAVE_THUMB_HEIGHT, true) != nullptr;
    // The texels as the device hands them to a reader, row by row from the top.
    std::vector<uint8_t> texels;
    void* bits = nullptr;
    int pitch = 0;
    if (made && m_device->LockTextureReadOnly(&picture, &bits, &pitch) != 0 && bits != nullptr &&
        pitch >= int(SAVE_THUMB_WIDTH * 4)) {
        for (uint32_t y = 0; y < SAVE_THUMB_HEIGHT; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(bits) + size_t(y) * size_t(pitch);
            texels.insert(texels.end(), row, row + SAVE_THUMB_WIDTH * 4);
        }
        m_device->UnlockTexture(&picture);
    }
    m_device->ReleaseTexture(&picture, false);
    ASSERT_TRUE(made);
    ASSERT_EQ(texels.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(texels[i], pixels[i]) << i;
        ASSERT_EQ(texels[i + 1], pixels[i + 1]) << i;
        ASSERT_EQ(texels[i + 2], pixels[i + 2]) << i;
        ASSERT_EQ(texels[i + 3], 255) << i;
    }
}

}  // namespace
