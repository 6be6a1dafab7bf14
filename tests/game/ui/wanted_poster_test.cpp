// The wanted poster: its reveal amount, and the persistent reward texture
// that takes the level's "b_wanted_reward" place in the bank and in every
// skin that uses it (the building's reward poster "prop_rewardposter").
#include "engine/anim/anm_skin.h"
#include "game/render/render_mode.h"
#include "game/ui/wanted_poster.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

class WantedPosterTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        UiLevel level;
        level.textures.push_back({"b_wanted_reward", 0xFF808080u});
        SknMaterial poster;
        poster.textures[0] = "textures\\b_wanted_reward.tga";
        poster.colours[0] = 0xFFFFFFFFu;
        level.skins.push_back(
            SknNamed("models\\prop_rewardposter_lod0.skn", {{"lod0", {SknHWSquareMesh("poster", poster, 40.0f)}}}));
        level.templates.push_back({"prop_rewardposter", {}, {"prop_rewardposter_lod0"}, ""});
        UiChunkSpec spec;
        spec.texts.push_back(SpecText(spec, "ui_wantedposter", "pui_main", "ref_logo"));
        ASSERT_TRUE(LoadAssets(level));
        ASSERT_TRUE(LoadUi(spec));
        m_ui->SetupLevel();
        for (UIWidget* w : Widgets())
            if (auto* p = dynamic_cast<UIWantedPoster*>(w)) m_poster = p;
        ASSERT_NE(m_poster, nullptr);
    }
    // The texture the reward poster's skin is drawn with.
    GFX_Texture* PosterSkinTexture() {
        ANM_Skin* skin = m_system->FindSkin("prop_rewardposter_lod0");
        GFX_Texture* found = nullptr;
        ANM_ForEachSkinMesh(skin, [&](ANM_SkinMesh* mesh, const char*) {
            const ANM_Primitive& part = mesh->primitives.Get()[0];
            const auto* material = reinterpret_cast<const MeshMaterial*>(mesh->materials.Get() + part.material);
            if (const RenderMode* mode = material->renderMode.Get()) found = mode->textures[0];
        });
        return found;
    }

    UIWantedPoster* m_poster = nullptr;
};

TEST_F(WantedPosterTest, TheRewardPosterShowsThePersistentRewardTextureUntilThePosterGoes) {
    EXPECT_EQ(UIWantedPoster::GetActive(), m_poster);
    GFX_Texture* own = m_game->m_render->FindTexture("b_wanted_reward");
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(PosterSkinTexture(), own);
    m_game->m_persist.game[0] = 4321;
    m_game->RefreshPersist(false);
    GFX_Texture* persistent = m_poster->GetPersistentTexture();
    ASSERT_NE(persistent, nullptr);
    EXPECT_EQ(m_game->m_render->FindTexture("b_wanted_reward"), persistent);
    EXPECT_EQ(PosterSkinTexture(), persistent);
    // A second refresh redraws in place.
    m_game->RefreshPersist(false);
    EXPECT_EQ(PosterSkinTexture(), persistent);
    // The reveal amount stays within 0..1.
    m_poster->SetAmount(2.0f);
    EXPECT_FLOAT_EQ(m_poster->GetAmount(), 1.0f);
    m_poster->SetAmount(-1.0f);
    EXPECT_FLOAT_EQ(m_poster->GetAmount(), 0.0f);
    // The poster's removal gives the level's own texture back.
    m_poster->Remove();
    EXPECT_EQ(UIWantedPoster::GetActive(), nullptr);
    EXPECT_EQ(m_game->m_render->FindTexture("b_wanted_reward"), own);
    EXPECT_EQ(PosterSkinTexture(), own);
}

}  // namespace
