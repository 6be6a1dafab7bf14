// The screen pass: what it saves, switches and gives back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_primbuffer.h"
#include "game/render/post_fx_buffers.h"
#include "game/render/screen_pass.h"
#include "game/world/game.h"
#include "tests/support/game_folder.h"

namespace {

// Checks the contract between BeginScreenPass and EndScreenPass on a real Game's device: what the
// first changes, the second must give back. The tests set device state by hand, open a pass, read
// the device and the shared PostFxBuffers, then close the pass and read them again. Each Begin is
// paired with an End, because the buffers hold the pass's device and source in between. The post
// effects option is set before a pass begins, since it decides whether a target can be handed out.
class ScreenPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        m_device = m_game->GetDevice();
        m_buffers = m_game->m_postFxBuffers;
        // A fatal failure here keeps the test body from running, so the tests use the device
        // without checking it again.
        ASSERT_NE(m_device, nullptr);
    }
    GameFolder m_folder;
    // Declared after the folder, so the game is destroyed first, while its folder still exists.
    // The two raw pointers below are borrowed from it and are not freed here.
    std::unique_ptr<Game> m_game;
    GFX_Device* m_device = nullptr;
    PostFxBuffers* m_buffers = nullptr;
};

TEST_F(ScreenPassTest, ThePassSavesAndRestoresTheDeviceState) {
    KIV_Matrix world;
    const float t[3] = {5.0f, 6.0f, 7.0f};
    // The x translation lands in m[3], so that one element tells the states apart: 5 before the
    // pass, 0 during it, 5 again after.
    KIV_Matrix::SetTranslation(world, t);
    m_device->SetWorld(world);
    const float rect[4] = {100.0f, 80.0f, 120.0f, 90.0f};
    m_device->SetScreenRect(rect);
    m_device->SetRenderState(SCREEN_PASS_RENDER_STATE, 1);
    m_device->SetTextureStage(1, 2, 6, 2, 1);
    // Without keeping the state, render state 4 is off during the pass.
    m_game->m_options.m_enablePostFx = false;
    // The third argument asks for a target and the fourth keeps the render state; here a target is
    // asked for and still comes back null.
    EXPECT_EQ(BeginScreenPass(m_device, m_buffers, 1, 0), nullptr) << "no target without post effects";
    EXPECT_EQ(m_device->GetRenderState(SCREEN_PASS_RENDER_STATE), 0);
    EXPECT_EQ(m_device->GetWorld().m[3], 0.0f) << "the world matrix is reset";
    EXPECT_EQ(std::memcmp(m_device->GetScreenRect(), rect, sizeof(rect)), 0)
        << "the screen rectangle stays: over the world the pass covers the letterboxed view alone";
    EXPECT_EQ(m_buffers->GetScreenPassDevice(), m_device);
    EndScreenPass(m_device, m_buffers, true);
    EXPECT_EQ(m_device->GetRenderState(SCREEN_PASS_RENDER_STATE), 1);
    EXPECT_EQ(m_device->GetWorld().m[3], 5.0f);
    EXPECT_EQ(std::memcmp(m_device->GetScreenRect(), rect, sizeof(rect)), 0);
    EXPECT_EQ(m_buffers->GetScreenPassDevice(), nullptr);
    // Keeping the state leaves render state 4 on.
    BeginScreenPass(m_device, m_buffers, 0, 1);
    // The previous EndScreenPass put this state back to 1, so reading 1 here shows that the pass
    // left it alone.
    EXPECT_EQ(m_device->GetRenderState(SCREEN_PASS_RENDER_STATE), 1);
    EndScreenPass(m_device, m_buffers);
    m_device->SetRenderState(SCREEN_PASS_RENDER_STATE, 0);
}

TEST_F(ScreenPassTest, WithPostEffectsTheTargetIsTheBackBuffer) {
    m_game->m_options.m_enablePostFx = true;
    m_device->BeginScene();
    GFX_Texture* target = BeginScreenPass(m_device, m_buffers, 1, 1);
    EXPECT_EQ(target, m_device->GetBackBufferAsTexture());
    EXPECT_EQ(m_buffers->GetScreenPassSource(), target);
    EndScreenPass(m_device, m_buffers);
    EXPECT_EQ(m_buffers->GetScreenPassSource(), nullptr);
    EXPECT_EQ(BeginScreenPass(m_device, m_buffers, 0, 1), nullptr) << "none asked for";
    EndScreenPass(m_device, m_buffers);
    m_device->EndScene();
    // The copy goes before the device does (the device's own teardown would
    // release it after the window's drawing context has gone).
    m_device->ReleaseTexture(target, false);
}

// The texture a pass drew with stays bound after it unless the pass is
// ended with the unbind flag.
TEST_F(ScreenPassTest, TheUnbindFlagTakesTheTextureOffStageZero) {
    m_game->m_options.m_enablePostFx = true;
    m_device->BeginScene();
    // This pass only fetches a texture to draw with; it is closed at once so that the loop can
    // open its own.
    GFX_Texture* texture = BeginScreenPass(m_device, m_buffers, 1, 1);
    ASSERT_NE(texture, nullptr);
    EndScreenPass(m_device, m_buffers);
    GFX_Material* material = m_buffers->ScreenBuffer(m_device)->GetMaterial();
    ASSERT_NE(material, nullptr);
    for (const bool unbind : {false, true}) {
        SCOPED_TRACE(unbind);
        // No target is asked for, so the quad's texture is the one fetched above. Drawing anew in
        // each round binds it again before the flag is tried.
        BeginScreenPass(m_device, m_buffers, 0, 1);
        EXPECT_TRUE(DrawScreenQuad(m_buffers, ScreenQuad{0x130E4u, 0xFFFFFFFFu, texture}, nullptr));
        EndScreenPass(m_device, m_buffers, unbind);
        EXPECT_EQ(material->GetState().shader.tex1, unbind ? nullptr : texture);
    }
    m_device->EndScene();
    m_device->ReleaseTexture(texture, false);
}

}  // namespace
