// The pub's shop screen: the offer leaves out what the player carries and
// never fills beyond its slots, the pool heals the player and keeps the
// rest, an offer is taken into a free slot or swapped for a carried weapon
// (cancel puts it back), the pub's special weapon is presented and given,
// the landlord's once-lines are said once, and leaving puts the player at
// the exit. The player walks in through the doorway with Use.
#include "game/ui/pub_screen.h"

#include <gtest/gtest.h>

#include "game/levelobjects/pub_object.h"
#include "game/levelobjects/weapon_kinds.h"
#include "game/player/weapon_bag.h"
#include "game/ui/ui_widget.h"
#include "tests/game/player/player_fixture.h"

namespace {

class PubScreenTest : public PlayerTest {
  protected:
    void AddTemplates(std::vector<PropertyTableSpec>* tables, std::vector<TemplateSpec>* templates) override {
        tables->push_back({"pub_small_props",
                           {PropValue::Int("health_pool", 30), PropValue::Bool("has_rifle", true),
                            PropValue::Bool("has_gurner", true)}});
        templates->push_back({"pub_small", {}, {}, "pub_small_props"});
        tables->push_back({"pub_rifle_props",
                           {PropValue::Bool("has_rifle", true), PropValue::Bool("has_guyfawkes", true)}});
        templates->push_back({"pub_rifle", {}, {}, "pub_rifle_props"});
        tables->push_back(
            {"pub_bomb_props",
             {PropValue::Bool("has_tickerbomb", true), PropValue::Bool("has_guyfawkes", true)}});
        templates->push_back({"pub_bomb", {}, {}, "pub_bomb_props"});
    }
    // The player with the machine gun, the gurner and the shark gun, in a
    // pub that offers the rifle: the screen is open, the special weapon's
    // presentation run through and the new-weapon notice passed, so the
    // cursor stands on the first offer slot (the rifle).
    PubObject* OpenWithFullHands(PubScreen& screen) {
        WeaponBag& bag = m_hero->m_weaponBag;
        for (int32_t kind : {WEAPON_MACHINEGUN, WEAPON_GURNER, WEAPON_SHARKGUN})
            EXPECT_TRUE(bag.AddWeapon(kind));
        auto* pub = Make<PubObject>("pub_rifle");
        m_game->RequestShop(pub);
        screen.Open();
        for (int frame = 0; frame < 200 && screen.GetState() != PubScreen::kNormalState; ++frame)
            Tick(screen, frame % 20 == 19 ? UI_INPUT_SELECT : 0u);
        EXPECT_EQ(screen.GetState(), PubScreen::kNormalState);
        Tick(screen, UI_INPUT_SELECT);  // past the new-weapon notice
        EXPECT_EQ(screen.GetCurrentSlot(), PubScreen::kFirstOfferSlot);
        EXPECT_EQ(screen.GetOfferSlots()[0], WEAPON_RIFLE);
        return pub;
    }
    static void Tick(PubScreen& screen, uint32_t input) {
        g_kivClock.dt = 1.0f / 30.0f;
        g_kivClock.now += g_kivClock.dt;
        screen.Update(input);
    }
    std::vector<int32_t> Kinds(const PubScreen& screen) {
        std::vector<int32_t> kinds;
        for (int i = 0; i < PubScreen::kSlots; ++i) kinds.push_back(screen.GetSlotKind(i));
        return kinds;
    }
    void SetUp() override {
        PlayerTest::SetUp();
        m_hero = Player();
    }
    void TearDown() override {
        m_game->ClearShopRequest();
        PlayerTest::TearDown();
    }
    PlayerObject* m_hero = nullptr;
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

// With all three weapon slots taken, the offer is carried to the third
// weapon slot; cancel drops it and nothing has changed.
TEST_F(PubScreenTest, TakingAnOfferWithFullHandsThenCancellingChangesNothing) {
    PubScreen screen;
    PubObject* pub = OpenWithFullHands(screen);
    const std::vector<int32_t> before = Kinds(screen);
    WeaponBag& bag = m_hero->m_weaponBag;
    const std::vector<int32_t> carried(bag.GetWeaponSlots(), bag.GetWeaponSlots() + WEAPON_MAIN_SLOTS);
    Tick(screen, UI_INPUT_SELECT);
    EXPECT_EQ(screen.GetCarriedSlot(), PubScreen::kFirstOfferSlot);
    EXPECT_EQ(screen.GetCurrentSlot(), PubScreen::kFirstWeaponSlot + 2);
    Tick(screen, UI_INPUT_CANCEL);
    EXPECT_EQ(screen.GetCarriedSlot(), -1);
    EXPECT_TRUE(screen.IsOpen()) << "cancel on a carried offer does not leave";
    EXPECT_EQ(Kinds(screen), before);
    EXPECT_EQ(std::vector<int32_t>(bag.GetWeaponSlots(), bag.GetWeaponSlots() + WEAPON_MAIN_SLOTS), carried);
    EXPECT_TRUE(pub->OffersWeapon(WEAPON_RIFLE));
    screen.Close();
}

// Select on the weapon slot swaps: the bag takes the rifle in the shark
// gun's place and equips it, the pub offers the shark gun instead.
TEST_F(PubScreenTest, ACarriedOfferSwapsWithTheWeaponItIsPutOn) {
    PubScreen screen;
    PubObject* pub = OpenWithFullHands(screen);
    WeaponBag& bag = m_hero->m_weaponBag;
    const int32_t given = screen.GetWeaponSlots()[2];
    Tick(screen, UI_INPUT_SELECT);
    Tick(screen, UI_INPUT_SELECT);
    EXPECT_EQ(screen.GetCarriedSlot(), -1);
    EXPECT_EQ(screen.GetWeaponSlots()[2], WEAPON_RIFLE);
    EXPECT_EQ(screen.GetOfferSlots()[0], given);
    EXPECT_TRUE(std::find(bag.GetWeaponSlots(), bag.GetWeaponSlots() + WEAPON_MAIN_SLOTS, WEAPON_RIFLE) !=
                bag.GetWeaponSlots() + WEAPON_MAIN_SLOTS);
    EXPECT_TRUE(std::find(bag.GetWeaponSlots(), bag.GetWeaponSlots() + WEAPON_MAIN_SLOTS, given) ==
                bag.GetWeaponSlots() + WEAPON_MAIN_SLOTS);
    EXPECT_EQ(bag.GetCurrentWeaponKind(), WEAPON_RIFLE);
    EXPECT_FALSE(pub->OffersWeapon(WEAPON_RIFLE));
    EXPECT_TRUE(pub->OffersWeapon(given));
    // Taking the old weapon back from the offer swaps again.
    Tick(screen, UI_INPUT_SELECT);  // on the weapon slot, nothing carried: nothing happens
    EXPECT_EQ(screen.GetWeaponSlots()[2], WEAPON_RIFLE);
    screen.Close();
}

// With a free weapon slot the offer moves straight into it and into the bag.
TEST_F(PubScreenTest, AnOfferGoesIntoAFreeWeaponSlot) {
    PubScreen screen;
    ASSERT_TRUE(m_hero->m_weaponBag.AddWeapon(WEAPON_MACHINEGUN));
    auto* pub = Make<PubObject>("pub_small");
    m_game->RequestShop(pub);
    screen.Open();
    EXPECT_EQ(screen.GetState(), PubScreen::kNormalState) << "no special weapon to present";
    Tick(screen, UI_INPUT_SELECT);
    ASSERT_EQ(screen.GetCurrentSlot(), PubScreen::kFirstOfferSlot);
    const int32_t offered = screen.GetOfferSlots()[0];
    Tick(screen, UI_INPUT_SELECT);
    EXPECT_EQ(screen.GetCarriedSlot(), -1);
    EXPECT_EQ(screen.GetWeaponSlots()[1], offered);
    EXPECT_EQ(screen.GetOfferSlots()[0], -1);
    const int32_t* carried = m_hero->m_weaponBag.GetWeaponSlots();
    EXPECT_NE(std::find(carried, carried + WEAPON_MAIN_SLOTS, offered), carried + WEAPON_MAIN_SLOTS);
    EXPECT_FALSE(pub->OffersWeapon(offered));
    screen.Close();
}

// The pub's special weapon joins the bag at once; its presentation grows,
// waits for select, and leaves it in the first empty offer slot.
TEST_F(PubScreenTest, TheSpecialWeaponIsPresentedAndComesToRestInTheOffer) {
    PubScreen screen;
    auto* pub = Make<PubObject>("pub_rifle");
    m_game->RequestShop(pub);
    screen.Open();
    EXPECT_EQ(screen.GetOfferedSpecial(), WEAPON_GUYFAWKES);
    EXPECT_EQ(screen.GetState(), PubScreen::kSpecialPresentation);
    const int32_t* specials = m_hero->m_weaponBag.GetSpecialSlots();
    EXPECT_TRUE(std::find(specials, specials + WEAPON_SPECIAL_SLOTS, WEAPON_GUYFAWKES) !=
                specials + WEAPON_SPECIAL_SLOTS);
    for (int frame = 0; frame < 30; ++frame) Tick(screen, 0);
    EXPECT_EQ(screen.GetState(), PubScreen::kSpecialPresentation + 2) << "waits for select";
    Tick(screen, UI_INPUT_SELECT);
    for (int frame = 0; frame < 30; ++frame) Tick(screen, 0);
    EXPECT_EQ(screen.GetState(), PubScreen::kNormalState);
    EXPECT_EQ(screen.GetOfferSlots()[0], WEAPON_RIFLE);
    EXPECT_EQ(screen.GetOfferSlots()[1], WEAPON_GUYFAWKES);
    screen.Close();
}

// A pub with the ticker bomb gives it to a player without one: its
// presentation comes first and leaves it in the bombs' slot, then the
// special weapon's follows.
TEST_F(PubScreenTest, TheTickerBombIsPresentedBeforeTheSpecialWeapon) {
    m_game->m_missionInfo.playerHasTickerbomb = 0;
    auto* pub = Make<PubObject>("pub_bomb");
    m_game->RequestShop(pub);
    PubScreen screen;
    screen.Open();
    EXPECT_NE(m_game->m_missionInfo.playerHasTickerbomb, 0);
    EXPECT_EQ(screen.GetState(), PubScreen::kTickerPresentation);
    EXPECT_EQ(screen.GetSlotKind(PubScreen::kBombSlot), -1);
    bool special = false;
    for (int frame = 0; frame < 200 && screen.GetState() != PubScreen::kNormalState; ++frame) {
        special = special || screen.GetState() >= PubScreen::kSpecialPresentation;
        Tick(screen, frame % 20 == 19 ? UI_INPUT_SELECT : 0u);
    }
    EXPECT_TRUE(special);
    EXPECT_EQ(screen.GetState(), PubScreen::kNormalState);
    EXPECT_NE(screen.GetSlotKind(PubScreen::kBombSlot), -1);
    EXPECT_EQ(screen.GetOfferSlots()[0], WEAPON_GUYFAWKES);
    screen.Close();
    // Carried already: the bomb shows in its slot at once and is not presented.
    screen.Open();
    EXPECT_EQ(screen.GetState(), PubScreen::kNormalState);
    EXPECT_NE(screen.GetSlotKind(PubScreen::kBombSlot), -1);
    screen.Close();
    m_game->m_missionInfo.playerHasTickerbomb = 0;
}

TEST(PubScreenBarTest, ThePoolBarIsEmptyForAPubWithoutAPool) {
    const struct {
        float remaining, initial, fraction;
    } cases[] = {{30.0f, 100.0f, 0.3f},
                 {0.0f, 100.0f, 0.0f},
                 {0.0f, 0.0f, 0.0f},
                 {5.0f, 0.0f, 0.0f},
                 {150.0f, 100.0f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(PubScreen::PoolFraction(c.remaining, c.initial), c.fraction)
            << c.remaining << " " << c.initial;
}

// The bars run from the old values: the health bar rises to the target,
// the pool's falls to what the pool keeps.
TEST_F(PubScreenTest, TheBarsCountFromTheOldValues) {
    PlayerObject* player = m_hero;
    player->SetHealth(player->GetMaxHealth() - 50.0f);
    auto* pub = Make<PubObject>("pub_small");
    m_game->RequestShop(pub);
    PubScreen screen;
    screen.Open();
    EXPECT_FLOAT_EQ(screen.GetShownHealth(), player->GetMaxHealth() - 50.0f);
    EXPECT_FLOAT_EQ(screen.GetRemainingPool(), 30.0f);
    for (int frame = 0; frame < 120; ++frame) Tick(screen, 0);
    EXPECT_FLOAT_EQ(screen.GetShownHealth(), player->GetMaxHealth() - 20.0f);
    EXPECT_FLOAT_EQ(screen.GetRemainingPool(), 0.0f);
    screen.Close();
}

// The first pub of a game says the intro, once; a pub offering the sniper
// gun then says the sniper's once-line; later visits say an ambient line.
TEST_F(PubScreenTest, TheLandlordsOnceLinesAreSaidOnce) {
    m_game->m_persist.game[1] = 0;
    PubScreen screen;
    screen.Open();  // without a pub every weapon is offered, the sniper gun among them
    EXPECT_STREQ(screen.GetVoiceLine(), "PE150013_Pub_Once_Intro");
    screen.Close();
    screen.Open();
    EXPECT_STREQ(screen.GetVoiceLine(), "PE150015_Pub_Once_Sniper");
    screen.Close();
    screen.Open();
    EXPECT_STREQ(screen.GetVoiceLine(), "PE150020_Pub_Once_Vindaloo");
    screen.Close();
    for (int visit = 0; visit < 5; ++visit) {
        screen.Open();
        EXPECT_EQ(std::string(screen.GetVoiceLine()).find("_Once_"), std::string::npos)
            << screen.GetVoiceLine();
        EXPECT_NE(screen.GetVoiceLine()[0], 0);
        screen.Close();
    }
    m_game->m_persist.game[1] = 0;
}

// Use at the doorway of an open pub asks the game for its shop; a closed
// pub (waiting for its open trigger) or one out of reach is not entered.
class PubEntryTest : public PlayerInputTest {
  protected:
    static constexpr int32_t kX = 45;  // Use
    void AddTemplates(std::vector<PropertyTableSpec>* tables, std::vector<TemplateSpec>* templates) override {
        tables->push_back({"pub_door_props", {PropValue::Float("doorway_entry_radius", 3.0f)}});
        templates->push_back({"pub_door", {}, {}, "pub_door_props"});
        tables->push_back(
            {"pub_shut_props",
             {PropValue::Float("doorway_entry_radius", 3.0f), PropValue::Word("listen_trigger_open", 77)}});
        templates->push_back({"pub_shut", {}, {}, "pub_shut_props"});
    }
    void TearDown() override {
        m_game->ClearShopRequest();
        PlayerInputTest::TearDown();
    }
    void PressUse() {
        m_input.Press(0, kX);
        Step();
        m_input.Release(0, kX);
        Step();
    }
};

TEST_F(PubEntryTest, UseAtAnOpenPubsDoorwayAsksForItsShop) {
    float at[3];
    m_player->GetLocation(at);
    Make<PubObject>("pub_door", at[0] + 10.0f, at[1], at[2]);
    PressUse();
    EXPECT_EQ(m_game->GetShopPub(), nullptr) << "out of reach";
    Make<PubObject>("pub_shut", at[0] + 1.0f, at[1], at[2]);
    PressUse();
    EXPECT_EQ(m_game->GetShopPub(), nullptr) << "closed";
    m_game->m_objects->SendTrigger(nullptr, 77);
    PressUse();
    ASSERT_NE(m_game->GetShopPub(), nullptr);
    EXPECT_STREQ(m_game->GetShopPub()->GetTemplateName(), "pub_shut");
}

}  // namespace
