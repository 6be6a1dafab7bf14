// The sample mission's hut paints its bullseye target on its wall once it
// is post-initialised: a decal at its "Ref_bullseye" point that never
// expires, and that fades when the hut goes.
#include <gtest/gtest.h>

#include "engine/core/kiv_clock.h"
#include "game/objects/object_system.h"
#include "game/render/decal_system.h"
#include "tests/game/render/effects_fixture.h"
#include "tests/support/sample_data_cache.h"

namespace {

// The sample data's folder, in which the test loads the sample mission.
class BullseyeTest : public EffectsLevelTest {
  protected:
    void BeforeGame() override {
        EffectsLevelTest::BeforeGame();
        ASSERT_FALSE(WriteSampleDataCached(m_folder.Path()).empty());
    }
    void Update(float dt) {
        g_kivClock.dt = dt;
        g_kivClock.now += dt;
        m_game->m_objects->Update(dt);
    }
};

TEST_F(BullseyeTest, TheHutPaintsAnUnlimitedBullseyeOnItsWall) {
    ASSERT_TRUE(m_game->LoadLevelNarrow("lev_1_m1", 0, false));
    Object* hut = m_game->m_objects->FindObjectByInstance(7);
    ASSERT_NE(hut, nullptr);
    ASSERT_TRUE(hut->IsBuilding());
    DecalSystem* decals = m_game->m_decals;
    for (int i = 0; i < 3; ++i) Update(1.0f / 30.0f);
    ASSERT_EQ(decals->GetActiveDecalCount(), 1u);
    auto* bullseye = static_cast<Decal*>(decals->GetActiveDecals().head);
    EXPECT_EQ(bullseye->m_lifetime, -1.0f);
    ASSERT_EQ(bullseye->nReceivingObjects, 1u);
    EXPECT_EQ(bullseye->receivingObjects[0], hut);
    EXPECT_EQ(bullseye->shader.tex1, m_renderer->FindTexture("Fx_bullseye"));
    // On the front wall, around the point: the hut stands at (-2, -7, 0), the
    // point 2.2 to its right and 2.9 up on the wall that faces -y.
    ASSERT_GT(bullseye->nVertices, 0u);
    for (uint32_t i = 0; i < bullseye->nVertices; ++i) {
        EXPECT_NEAR(bullseye->vertices[i].x, 0.2f, 1.56f);
        EXPECT_NEAR(bullseye->vertices[i].y, -7.0f, 1e-3f);
        EXPECT_NEAR(bullseye->vertices[i].z, 2.9f, 1.56f);
    }
    // It outlives any lifetime, and only one is painted.
    for (int i = 0; i < 300; ++i) decals->Render(0.1f, 0);
    for (int i = 0; i < 3; ++i) Update(1.0f / 30.0f);
    EXPECT_EQ(decals->GetActiveDecalCount(), 1u);
    EXPECT_FALSE(bullseye->IsFading());
    // The hut goes; so does its bullseye.
    hut->Remove();
    decals->Render(0.2f, 0);
    EXPECT_EQ(decals->GetActiveDecalCount(), 0u);
    // A skinned soldier never takes a decal.
    Object* soldier = m_game->m_objects->FindObjectByInstance(2);
    ASSERT_NE(soldier, nullptr);
    float at[3];
    soldier->GetLocation(at);
    KIV_Matrix on;
    KIV_Matrix::SetTranslation(on, at);
    EXPECT_EQ(decals->AddDecal(&on, 1.0f, "Fx_bullseye", soldier, 0), nullptr);
}

}  // namespace
