// The HUD's hints beside the player: the turret entry hint, the pub's
// doorway hint and the ticker-bomb hint, with a player, turrets, a pub and
// bomb spots in a level world.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "game/levelobjects/pub_object.h"
#include "game/objects/object_factory.h"
#include "game/player/control_system.h"
#include "game/player/ticker_bomb.h"
#include "game/player/turret_object.h"
#include "game/ui/hud_widgets.h"
#include "game/ui/ui_manager.h"
#include "tests/game/player/combat_fixture.h"
#include "tests/game/player/fake_input.h"

namespace {

class HudHintTest : public CombatTest {
  protected:
    void SetUp() override {
        CombatTest::SetUp();
        Templates({{"trotter", {PropValue::Float("collision_radius", 1.0f)}},
                   {"bullet", {PropValue::String("behavior", "proj_bullet")}},
                   {"gun",
                    {PropValue::String("behavior", "stig_mgun_turret"), PropValue::String("projectile_name", "bullet"),
                     PropValue::String("camera_bone_name", "eye"), PropValue::String("player_bone_name", "seat"),
                     PropValue::Int("message_radius", 10)}},
                   {"bomb", {PropValue::String("behavior", "player_tickerbomb")}},
                   {"pub_shut",
                    {PropValue::String("behavior", "pub"), PropValue::Float("doorway_entry_radius", 3.0f),
                     PropValue::Word("listen_trigger_open", 77)}}});
        PointsFor("gun", &m_gunPoints);
        m_saved = m_game->m_control;
        m_control = std::make_unique<ControlSystem>(&m_input);
        m_game->m_control = m_control.get();
        FlatGround();
        m_player = Player(0.0f, 5.0f, 0.0f);
    }
    void TearDown() override {
        m_game->m_control = m_saved;
        CombatTest::TearDown();
    }
    template <class T>
    T* Made(const char* name, float x, float y) {
        KIV_Matrix at;
        const float position[3] = {x, y, 0.0f};
        KIV_Matrix::SetTranslation(at, position);
        return Held(dynamic_cast<T*>(
            CreateObject(nullptr, name, m_objects, &at, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0)));
    }
    // A HUD text of the kind, found by its key.
    template <class T>
    T* Text(const char* key) {
        auto* text = Held(dynamic_cast<T*>(
            CreateObject(key, nullptr, m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 1)));
        if (text != nullptr) text->SetTextKey(key, false);
        return text;
    }
    static bool Shown(const UIWidget* widget) { return (widget->m_widgetFlags & UI_WIDGET_SHOWN) != 0; }
    static bool Marked(const TurretObject* turret) { return (turret->GetTurretFlags() & TURRET_PLAYER_NEAR) != 0; }

    PointSkeleton m_gunPoints{{{"muzzle", 0.0f, -2.0f, 2.0f}, {"eye", 0.0f, 1.0f, 3.0f}, {"seat", 0.0f, 1.0f, 1.0f}}};
    FakeInput m_input{1};
    std::unique_ptr<ControlSystem> m_control;
    ControlSystem* m_saved = nullptr;
    PlayerObject* m_player = nullptr;
};

TEST_F(HudHintTest, TheEntryHintMarksOnlyTheFirstFreeTurretInReach) {
    auto* far = Made<PlayerTurret>("gun", 0.0f, 40.0f);
    auto* first = Made<PlayerTurret>("gun", 0.0f, 0.0f);
    auto* second = Made<PlayerTurret>("gun", 2.0f, 0.0f);
    auto* hint = Text<UIVehicleEntryHint>("ui_vehicle_entry");
    ASSERT_NE(far, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(hint, nullptr);
    second->SetPlayerNear(true);
    hint->Update();
    EXPECT_TRUE(Shown(hint));
    EXPECT_FALSE(Marked(far));
    EXPECT_TRUE(Marked(first));
    EXPECT_FALSE(Marked(second)) << "only the first one Use enters";
    // Manning a turret, or out of reach: no hint and nothing marked.
    m_game->m_state.turretMode = 4;
    hint->Update();
    EXPECT_FALSE(Shown(hint));
    m_game->m_state.turretMode = 0;
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 20.0f, 0.0f}.data());
    hint->Update();
    EXPECT_FALSE(Shown(hint));
    EXPECT_FALSE(Marked(first));
    EXPECT_FALSE(Marked(second));
}

// Walking into a closed pub's doorway flashes "ui_pub_fail" once; standing
// there does not repeat it; once the pub opens, the hint names Use and the
// notice goes.
TEST_F(HudHintTest, ThePubDoorwayHintWaitsForThePubToOpen) {
    auto* pub = Made<PubObject>("pub_shut", 0.0f, 6.0f);
    auto* hint = Text<UIPubEntryHint>("ui_pub_entry_hint");
    auto* fail = Text<UIFlashText>("ui_pub_fail");
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(fail, nullptr);
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 20.0f, 0.0f}.data());
    m_player->Update();
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 5.0f, 0.0f}.data());
    m_player->Update();  // it has just come in
    hint->Update();
    EXPECT_FALSE(Shown(hint));
    EXPECT_TRUE(Shown(fail));
    fail->m_widgetFlags &= ~UI_WIDGET_SHOWN;
    m_player->Update();  // still there
    hint->Update();
    EXPECT_FALSE(Shown(fail)) << "only coming in is refused";
    fail->m_widgetFlags |= UI_WIDGET_SHOWN;
    m_objects->SendTrigger(nullptr, 77);
    EXPECT_TRUE(pub->IsOpen());
    hint->Update();
    EXPECT_TRUE(Shown(hint));
    EXPECT_FALSE(Shown(fail));
    // Out of the doorway: no hint.
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 20.0f, 0.0f}.data());
    m_player->Update();
    hint->Update();
    EXPECT_FALSE(Shown(hint));
}

TEST_F(HudHintTest, TheTickerBombHintTellsTheUseKeyOrThatThereIsNoBomb) {
    auto* bomb = Made<PlayerTickerBomb>("bomb", 0.0f, 0.0f);
    auto* hint = Text<UITickerBombHint>("ui_tickerbomb_hint");
    auto* none = Text<UIFlashText>("ui_tickerbomb_none");
    ASSERT_NE(bomb, nullptr);
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(none, nullptr);
    MissionInfo& mi = m_game->m_missionInfo;
    // Without a bomb to set: the "none" text.
    mi.playerHasTickerbomb = 0;
    hint->Update();
    EXPECT_FALSE(Shown(hint));
    EXPECT_TRUE(Shown(none));
    EXPECT_EQ(mi.tickerBombTextShowing, 1);
    // With one: the hint, checked again on the sixth frame.
    mi.playerHasTickerbomb = 1;
    for (int frame = 1; frame < 6; ++frame) hint->Update();
    EXPECT_FALSE(Shown(hint));
    hint->Update();
    EXPECT_TRUE(Shown(hint));
    EXPECT_FALSE(Shown(none));
    // A bomb already ticking, or a player out of reach: no hint.
    mi.tickerBombActive = 1;
    for (int frame = 0; frame < 6; ++frame) hint->Update();
    EXPECT_FALSE(Shown(hint));
    EXPECT_EQ(mi.tickerBombTextShowing, 0);
}

TEST_F(HudHintTest, TheTickerBombIconNeedsTheBombAndASpot) {
    auto* icon = Held(dynamic_cast<UITickerBombIcon*>(CreateObject(
        "ui_tickerbomb", nullptr, m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 1)));
    ASSERT_NE(icon, nullptr);
    m_game->m_missionInfo.playerHasTickerbomb = 1;
    icon->Update();
    EXPECT_FALSE(Shown(icon)) << "no spot in the level";
    ASSERT_NE(Made<PlayerTickerBomb>("bomb", 0.0f, 0.0f), nullptr);
    icon->Update();
    EXPECT_TRUE(Shown(icon));
    m_game->m_missionInfo.playerHasTickerbomb = 0;
    icon->Update();
    EXPECT_FALSE(Shown(icon));
}

}  // namespace
