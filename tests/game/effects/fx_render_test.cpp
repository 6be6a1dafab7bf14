// The effects pass on the real device (offscreen): particles of the pools
// and streamers drawn where the camera sees them, read back as pixels.
#include <gtest/gtest.h>

#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/effects/streamer_system.h"
#include "tests/game/render/render_fixture.h"
#include "tests/support/fx_writer.h"

namespace {

class FxRenderTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        LoadBank({{"n_fx_bank_1", 0xFFFFFFFFu}, {"n_fx_bank_2", 0xFFFFFFFFu}});
        const std::vector<uint8_t> chunk = WriteFxChunk({{"none", FxScriptWriter().End().Bytes()}});
        ASSERT_TRUE(m_game->m_fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    }
    void TearDown() override {
        m_game->m_fx->Clear();
        m_game->m_streamers->FreeAll();
        RenderTest::TearDown();
    }
};

TEST_F(FxRenderTest, ThePoolsAreBoundToTheEffectBankTextures) {
    const GFX_Texture* first = m_renderer->FindTexture("n_fx_bank_1");
    const GFX_Texture* second = m_renderer->FindTexture("n_fx_bank_2");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_game->m_fx->GetParticlePool(0)->GetTexture(), first);
    EXPECT_EQ(m_game->m_fx->GetParticlePool(1)->GetTexture(), second);
    EXPECT_EQ(m_game->m_fx->GetParticlePool(2)->GetTexture(), second);
}

// A red particle two units wide, five in front of the camera: the middle of
// the screen is red, the rest stays black.
TEST_F(FxRenderTest, AParticleIsDrawnWhereTheCameraSeesIt) {
    T_Particle* p = m_game->m_fx->GetParticlePool(0)->NewParticle();
    ASSERT_NE(p, nullptr);
    p->lifetime = 10.0f;
    p->position[2] = p->lastposition[2] = -5.0f;
    p->size = 1.0f;
    p->damping = 1e-6f;
    p->cpack = 0xFF0000;
    p->cpack_value = 1.0f;
    p->uRight = p->vBottom = 1.0f;
    Frame(RENDER_PASS_EFFECTS);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFF0000u)) << std::hex << Pixel(0.5f, 0.5f);
    EXPECT_EQ(Pixel(0.9f, 0.5f), 0u);
    EXPECT_EQ(Pixel(0.5f, 0.95f), 0u);
}

// A streamer along x, five in front of the camera: a white band across the
// middle, as wide as its thickness.
TEST_F(FxRenderTest, AStreamerIsDrawnAsABandAlongItsPoints) {
    StreamerSystem* streamers = m_game->m_streamers;
    Streamer* s = streamers->CreateStreamer(nullptr);
    streamers->Update(0.3f);  // past the widening of the first quarter second
    for (float x = -2.0f; x <= 2.0f; x += 0.5f) {
        const float at[3] = {x, 0.0f, -5.0f};
        s->AddPoint(at);
    }
    Frame(RENDER_PASS_EFFECTS);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFFFFFFu)) << std::hex << Pixel(0.5f, 0.5f);
    EXPECT_EQ(Pixel(0.5f, 0.9f), 0u);
    EXPECT_EQ(Pixel(0.05f, 0.5f), 0u);
}

}  // namespace
