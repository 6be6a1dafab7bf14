// An effect script's decal command lays its mark on the ground under the
// object it pushed, at the object's place, in the texture it names.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/effects/fx_system.h"
#include "tests/game/render/effects_fixture.h"
#include "tests/support/fx_writer.h"

namespace {

TEST_F(EffectsLevelTest, AnEffectsDecalLiesOnTheGroundUnderItsObject) {
    LoadLevel({}, {}, {{"fx_dot", {}, {}, ""}});
    FxScriptWriter w;
    w.Create("fx_dot").Push().Op(106).Float(2.0f).String("scorch").Pop().Wait();
    const std::vector<uint8_t> chunk = WriteFxChunk({{"scorch_mark", w.Bytes()}});
    ASSERT_TRUE(m_game->m_fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION;
    params.position[0] = 5.0f;
    params.position[1] = -3.0f;
    params.position[2] = 0.5f;  // just above the ground
    ASSERT_NE(FxCreate(false, m_game->m_fx, "scorch_mark", &params), nullptr);
    m_game->m_fx->Update();
    ASSERT_EQ(m_decals->GetActiveDecalCount(), 1u);
    // The ground is the only receiver: every vertex lies on it, inside the
    // square of half size 2 around the object.
    const DecalObject* decal = m_decals->GetActiveDecals().head;
    ASSERT_NE(decal, nullptr);
    ASSERT_GT(decal->nVertices, 0u);
    for (uint32_t i = 0; i < decal->nVertices; ++i) {
        EXPECT_NEAR(decal->vertices[i].z, 0.0f, 1e-3f);
        EXPECT_LE(std::fabs(decal->vertices[i].x - 5.0f), 2.0f + 1e-3f);
        EXPECT_LE(std::fabs(decal->vertices[i].y + 3.0f), 2.0f + 1e-3f);
    }
    EXPECT_EQ(decal->shader.tex1, m_renderer->FindTexture("scorch"));
    EXPECT_NE(decal->shader.tex1, nullptr);
    // The frame shows it: the ground under the object turns the scorch's blue.
    FrameFrom(5.0f, -3.0f, 4.0f, RENDER_PASS_LANDSCAPE | RENDER_PASS_DECALS);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), kScorchBlue & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.5f);
}

}  // namespace
