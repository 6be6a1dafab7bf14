// The pub's shop screen: the offer leaves out what the player carries and
// never fills beyond its slots, the pool heals the player and keeps the
// rest, and leaving puts the player at the exit.
#include <gtest/gtest.h>

#include "game/levelobjects/pub_object.h"
#include "game/levelobjects/weapon_kinds.h"
#include "game/ui/pub_screen.h"
#include "tests/game/player/player_fixture.h"

namespace {

class PubScreenTest : public PlayerTest {
  protected:
    void AddTemplates(std::vector<PropertyTableSpec>* tables, std::vector<TemplateSpec>* templates) override {
        tables->push_back({"pub_small_props",
                           {PropValue::Int("health_pool", 30), PropValue::Bool("has_rifle", true),
                            PropValue::Bool("has_gurner", true)}});
        templates->push_back({"pub_small", {}, {}, "pub_small_props"});
    }
    void TearDown() override {
        m_game->ClearShopRequest();
        PlayerTest::TearDown();
    }
};

TEST_F(PubScreenTest, APoolOfThirtyHealsThirtyAndTheCarriedRifleIsNotOffered) {
    PlayerObject* player = Player();
    ASSERT_TRUE(player->m_weaponBag.AddWeapon(WEAPON_RIFLE));
    player->SetHealth(player->GetMaxHealth() - 50.0f);
    auto* pub = Make<PubObject>("pub_small", 5.0f, 0.0f, 0.0f);
    m_game->RequestShop(pub);
    PubScreen screen;
    screen.Open();
    EXPECT_TRUE(m_game->IsPubScreenOpen());
    EXPECT_FLOAT_EQ(player->GetHealth(), player->GetMaxHealth() - 20.0f);
    EXPECT_EQ(pub->GetHealthPool(), 0);
    EXPECT_EQ(screen.GetWeaponSlots()[0], WEAPON_RIFLE);
    EXPECT_EQ(screen.GetOfferSlots()[0], WEAPON_GURNER);
    EXPECT_EQ(screen.GetOfferSlots()[1], -1);
    EXPECT_TRUE(screen.HasNewWeapon());
    // Leaving puts the player at the exit (the pub's place) and clears the request.
    screen.Close();
    float at[3];
    player->GetLocation(at);
    EXPECT_NEAR(at[0], 5.0f, 1e-3f);
    EXPECT_FALSE(m_game->IsPubScreenOpen());
    EXPECT_EQ(m_game->GetShopPub(), nullptr);
}

TEST_F(PubScreenTest, WithoutAPubTheOfferStopsAtItsFiveSlotsAndAFullPlayerKeepsThePool) {
    PlayerObject* player = Player();
    PubScreen screen;
    screen.Open();
    for (int i = 0; i < PubScreen::kOfferSlots; ++i) EXPECT_EQ(screen.GetOfferSlots()[i], i) << i;
    EXPECT_FLOAT_EQ(player->GetHealth(), player->GetMaxHealth());
    screen.Close();
    auto* pub = Make<PubObject>("pub_small");
    m_game->RequestShop(pub);
    screen.Open();
    EXPECT_EQ(pub->GetHealthPool(), 30);  // nothing was missing
    screen.Close();
}

}  // namespace
