// Render passes: the records a flag word gives, the store, and the colours
// each mix mode draws.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_pass.h"
#include "tests/engine/gfx/gfx_draw_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

constexpr uint32_t kTexture = 0x4, kTextureAlpha = 0x8, kVertexColour = 0x80;
// The mix mode sits in bits 12 to 15 of a flag word, so Mix(13) gives 0xD000. Nothing is masked: a
// mode above 15 would spill into the flags above it.
constexpr uint32_t Mix(uint32_t mode) {
    return mode << 12;
}
// The blend mode takes the four bits below the mix mode: Blend(12) gives 0xC00.
constexpr uint32_t Blend(uint32_t mode) {
    return mode << 8;
}

const uint32_t kDisabled = GFX_StageWord(D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT);

TEST(RenderPasses, FlagWordsGiveTheirRecords) {
    const GFX_PassCaps twoStages{2, 0x1F, false, true, 0};
    const GFX_PassCaps fourStages{4, 0x1F, false, true, 0};
    const GFX_PassCaps shaders{4, 0x1F, true, true, 0x7F};
    // Both records are reused by each call below, so the expectations on one result must come
    // before the next build.
    GFX_RenderPass p[2];

    // Modulate, texture alpha, nothing else: one pass, the constant colour added.
    ASSERT_EQ(GFX_BuildPasses(Mix(3) | kTextureAlpha, twoStages, p), 1);
    EXPECT_EQ(p[0].passCount, 1);
    EXPECT_EQ(p[0].slots[0], 0);
    EXPECT_EQ(p[0].stages[0][0], GFX_StageWord(D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR));
    EXPECT_NE(p[0].stages[0][0] & 0x80, 0u);  // uses its texture
    EXPECT_EQ(p[0].stages[0][1],
              GFX_StageWord(D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT));
    EXPECT_EQ(p[0].stages[1][0], kDisabled);
    EXPECT_EQ(p[0].srcBlend, uint32_t(D3DBLEND_ONE));
    EXPECT_EQ(p[0].blendOn, 0u);
    EXPECT_EQ(p[0].flags, Mix(3) | kTextureAlpha | 0x20000u);

    // The texture mix on two stages: two passes, the second additive, no depth writes, fogged to black.
    const uint32_t mix = Mix(13) | kTexture | kVertexColour | Blend(3) | 0x80000;
    // The mix needs three stages for a single pass, so a two-stage device has to split it.
    ASSERT_EQ(GFX_BuildPasses(mix, twoStages, p), 2);
    EXPECT_EQ(p[0].passCount, 2);
    EXPECT_EQ(p[1].passIndex, 1);
    EXPECT_EQ(p[0].srcBlend, uint32_t(D3DBLEND_SRCALPHA));  // the material's blend
    EXPECT_EQ(p[0].dstBlend, uint32_t(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(p[1].srcBlend, uint32_t(D3DBLEND_SRCALPHA));
    EXPECT_EQ(p[1].dstBlend, uint32_t(D3DBLEND_ONE));
    // Comparing with the whole mask demands both bits; a test for non-zero would accept either
    // one.
    EXPECT_EQ(p[1].flags & (1u << 5 | 1u << 26), 1u << 5 | 1u << 26);
    // The material asked for bit 19 (0x80000), so this shows that the second pass drops it.
    EXPECT_EQ(p[1].flags & 0x80080000u, 0u);
    // The top byte of a stage word holds its last argument, here one minus the texture.
    EXPECT_EQ(p[0].stages[1][0] >> 24, uint32_t(D3DTA_TEXTURE | D3DTA_COMPLEMENT));
    // With three stages, the temporary register and the lerp: one pass.
    ASSERT_EQ(GFX_BuildPasses(mix, fourStages, p), 1);
    EXPECT_EQ(p[0].stages[0][2], uint32_t(D3DTA_TEMP));
    // The third texture is the weight: the lerp runs between the current value and the one stage 0
    // left in the temporary register.
    EXPECT_EQ(p[0].stages[2][0], GFX_StageWord(D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TEMP));
    EXPECT_EQ((p[0].slots[0] << 16) | (p[0].slots[1] << 8) | p[0].slots[2], 0x000102);

    // Bump mapping falls back to one modulating stage without pixel shaders; with them it takes "bumpspec".
    ASSERT_EQ(GFX_BuildPasses(Mix(12) | kTexture | 0x2, twoStages, p), 1);
    EXPECT_EQ(p[0].pixelShader, 0u);
    // Masking with 0x7F removes the texture-use bit 0x80 and leaves the bare operation.
    EXPECT_EQ(p[0].stages[0][0] & 0x7F, uint32_t(D3DTOP_MODULATE));
    ASSERT_EQ(GFX_BuildPasses(Mix(12) | kTexture | 0x2, shaders, p), 1);
    // The field holds the shader's number plus one, which leaves 0 to mean no pixel shader.
    EXPECT_EQ(p[0].pixelShader, uint32_t(1 + GFX_PS_BUMPSPEC));
    EXPECT_NE(p[0].flags & (1u << 23), 0u);
    ASSERT_EQ(GFX_BuildPasses(Mix(4) | kTexture, shaders, p), 1);
    EXPECT_EQ(p[0].pixelShader, uint32_t(1 + GFX_PS_ALPHASHADOW));

    // Mix mode 9 and blend modes 9-15 are refused: all stages disabled, drawn opaque.
    DebugCapture log;
    // A refused word still yields one record, not zero.
    ASSERT_EQ(GFX_BuildPasses(Mix(9) | kTexture | Blend(12), twoStages, p), 1);
    EXPECT_EQ(p[0].stages[0][0], kDisabled);
    EXPECT_EQ(p[0].blendOn, 0u);
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("Unsupported shader color mix flags\n"), std::string::npos);
    EXPECT_NE(log.All().find("Unsupported blend mode 12"), std::string::npos);
}

using PassStoreTest = GfxDrawTest;

TEST_F(PassStoreTest, FlagWordsShareTheirRecordsAndAFullStoreStartsAgain) {
    const GFX_RenderPass* first = device->FindPasses(Mix(3) | kTexture);
    // The pointers are compared, not the contents: both words must find the same stored record.
    EXPECT_EQ(device->FindPasses(Mix(3) | kTexture | 0x80080000u), first);  // bits 19 and 31 are no part
    EXPECT_EQ(device->GetPassRecordCount(), 1u);
    DebugCapture log;
    for (uint32_t i = 0; i < 300; ++i) {
        // Spreads the nine low bits of i over flag bits 0-1, 4-6, 16-18 and 21, clear of the mix
        // mode, kTexture and the ignored bits 19 and 31. Each i thus gives a different word: i =
        // 299 gives 0x210023.
        const uint32_t distinct = (i & 3) | ((i >> 2) & 7) << 4 | ((i >> 5) & 7) << 16 | ((i >> 8) & 1) << 21;
        ASSERT_NE(device->FindPasses(Mix(3) | kTexture | distinct), nullptr);
    }
    EXPECT_LE(device->GetPassRecordCount(), GFX_PASS_RECORDS);
    KIV_DebugFlush();
    // The message proves that 300 words really overran the store; the count alone would also pass
    // if it had merely had room.
    EXPECT_NE(log.All().find("Render pass store full"), std::string::npos);
}

struct MixCase {
    const char* what;
    uint32_t flags;
    uint32_t textures[4];  // 0: none
    uint32_t expected;
    int stages = 4;
    char debugFlag = 0;
};

// Each mix mode over a quad with the vertex colour V (grey), the constant
// colour C (red) and up to four textures.
TEST_F(PassStoreTest, EachMixModeDrawsItsColour) {
    // Keys for unlit format-0 vertices with any of the four stages bound to coordinate set 0.
    std::vector<uint32_t> keys;
    for (uint32_t stages = 0; stages < 16; ++stages) {
        uint32_t key = 1u << 21 | 1u << 23 | 1u << 24;
        // Each stage has four bits of the key, starting at bit 4. Stages 0 and 2 add 0x1010, which
        // with the fixed bits makes 0x1A01010.
        for (int s = 0; s < 4; ++s)
            if (stages & (1u << s)) key |= 1u << (4 + 4 * s);
        keys.push_back(key);
    }
    // The library must be written before Create, which replaces the device from SetUp and loads
    // the shaders again.
    WriteShaders(keys);
    ASSERT_NE(Create(), nullptr);
    const uint32_t T1 = 0xFF4080C0, T2 = 0xFF00FF00, white = 0xFFFFFFFF, blue = 0xFF0000FF;
    const uint32_t V = 0x80808080, C = 0xFFFF0000;
    // Expected colours follow per channel, clamped at FF. Adding V to T1 gives 40+80=C0, then FF
    // twice; modulating halves T1 to 204060; subtracting V leaves 000040. V's alpha of 80 weights
    // the diffuse blend halfway, to 6080A0. A white third texture makes the texture mix choose one
    // side entirely, so mode 13 gives T2 halved and mode 15 T1 halved. The two-pass case must
    // match the single-pass result.
    const MixCase cases[] = {
        {"untextured, vertex colour", kVertexColour, {}, 0x808080},
        {"untextured, constant colour", 0, {}, 0xFF0000},
        {"add", kTexture | kVertexColour | Mix(1), {T1}, 0xC0FFFF},
        {"modulate", kTexture | kVertexColour | Mix(3), {T1}, 0x204060},
        {"modulate 4x", kTexture | kVertexColour | Mix(5), {T1}, 0x80FFFF},
        {"select", kTexture | kVertexColour | Mix(6), {T1}, 0x4080C0},
        {"subtract", kTexture | kVertexColour | Mix(14), {T1}, 0x000040},
        {"blend by diffuse alpha", kTexture | kVertexColour | Mix(2) | 0x10000, {T1}, 0x6080A0},
        {"alphashadow pixel shader", kTexture | Mix(4), {T1}, 0x400000},
        {"four slots, no stage operation",
         kTexture | kVertexColour | Mix(8),
         {T1, T2, white, blue},
         0x808080},
        {"environment multiply-add", kTexture | kVertexColour | Mix(7), {T1, T2}, 0x408000},
        {"environment without tex1: slot 1 modulated", kTexture | kVertexColour | Mix(7), {0, T2}, 0x008000},
        {"texture mix 0 and 1 by 2", kTexture | kVertexColour | Mix(13), {T1, T2, white}, 0x008000},
        {"texture mix 1 and 0 by 2", kTexture | kVertexColour | Mix(15), {T1, T2, white}, 0x204060},
        {"texture mix in two passes", kTexture | kVertexColour | Mix(13), {T1, T2, white}, 0x008000, 2},
        {"mixtexplusenv pixel shader", kTexture | kVertexColour | Mix(10), {T1, T2, white, blue}, 0x40FFFF},
        {"'T' draws untextured", kTexture | kVertexColour | Mix(3), {T1}, 0x808080, 4, 'T'},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for each case, so the two-stage case does not affect those after it.
        device->SetTextureStageCount(c.stages);
        if (c.debugFlag != 0) device->ToggleDebugFlag(c.debugFlag);
        GFX_Texture* t[4] = {};
        // An unused slot stays null. The fixture keeps the textures made here and frees them in
        // TearDown.
        for (int s = 0; s < 4; ++s)
            if (c.textures[s] != 0) t[s] = Texture(c.textures[s]);
        GFX_Material* m = device->CreateMaterial();
        m->SetShader(GFX_Shader{c.flags, C, t[0], t[1], t[2], t[3]});
        Frame();
        DrawQuad(m, V);
        device->EndScene();
        // Reads pixel (32, 32) once the scene has ended. The tolerance of 3 per channel absorbs
        // rounding, such as half of FF coming out as 7F or 80.
        EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), c.expected, 3))
            << std::hex << Pixel(0.5f, 0.5f) << " wanted " << c.expected;
        // The flag is a toggle, so a second call restores it for later cases. The colour check
        // above does not stop the test on failure, so this line is still reached.
        if (c.debugFlag != 0) device->ToggleDebugFlag(c.debugFlag);
    }
    // A file that does not exist also reads as an empty string, so this holds when no error file
    // was written.
    EXPECT_EQ(ReadFile("vshader.err"), "");
}

}  // namespace
