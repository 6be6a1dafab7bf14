// The HUD's hints and pointers beside the player: the turret entry hint, the
// pub's doorway hint, the ticker-bomb hint, the bunch-of-fives hint, the
// objective compass and the sniper scope, with a player, turrets, a pub and
// bomb spots in a level world.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "game/levelobjects/pub_object.h"
#include "game/objects/object_factory.h"
#include "game/player/control_system.h"
#include "game/player/ticker_bomb.h"
#include "game/player/player_turret.h"
#include "game/render/camera_system.h"
#include "game/render/post_fx.h"
#include "game/ui/text_database.h"
#include "game/ui/hud_widgets.h"
#include "game/ui/ui_manager.h"
#include "tests/game/player/combat_fixture.h"
#include "tests/game/player/fake_input.h"
#include "tests/support/text_writer.h"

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

// The bunch-of-fives hint opens once a game, when the player first starts a
// bunch of fives: its text names the Fire key and opens as a big mission
// text; the mark kept in the persistent game record stops it after that,
// until a new game clears the record.
TEST_F(HudHintTest, TheBunchOfFivesHintOpensOnceAGame) {
    const std::vector<uint8_t> chunk = WriteTextChunk({{"ui_bof_hint", u"Press %s to punch them all"}});
    ASSERT_TRUE(m_game->m_textDatabase->LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    auto* hint = Text<UIBofHint>("ui_bof_hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->IsInList(List(OBJLIST_PAUSED))) << "it waits while the game is paused";
    EXPECT_FALSE(Shown(hint)) << "its text is read in the mission's message box";
    MissionInfo& mi = m_game->m_missionInfo;
    const uint32_t money = m_game->m_persist.game[0];

    // Not while the player is not punching.
    hint->Update();
    EXPECT_EQ(mi.missionText.showing, 0);
    EXPECT_FALSE(UIBofHint::WasShown());

    m_game->m_aiGlobals.isBOFMode = 1;
    hint->Update();
    const std::u16string expected = u"Press " + std::u16string(m_control->GetBoundKeyText(CONTROL_FIRE)) +
                                    u" to punch them all";
    ASSERT_EQ(mi.missionText.showing, 1);
    EXPECT_EQ(std::u16string(mi.missionText.shown), expected);
    EXPECT_EQ(mi.missionText.shownFlags, 1u) << "the big text box, which pauses the game";
    EXPECT_TRUE(m_game->IsPaused());
    EXPECT_TRUE(UIBofHint::WasShown());
    EXPECT_EQ(m_game->m_persist.game[0], money) << "the mark leaves the money alone";

    // Still punching, or punching again later: not again.
    m_game->Pause(false, false);
    mi.missionText.showing = 0;
    for (int frame = 0; frame < 3; ++frame) hint->Update();
    m_game->m_aiGlobals.isBOFMode = 0;
    hint->Update();
    m_game->m_aiGlobals.isBOFMode = 1;
    hint->Update();
    EXPECT_EQ(mi.missionText.showing, 0);

    // A new game's record has no mark: the hint comes again.
    m_game->ResetGame(false, true);
    EXPECT_FALSE(UIBofHint::WasShown());
    hint->Update();
    EXPECT_EQ(mi.missionText.showing, 1);
    m_game->Pause(false, false);
    m_game->m_textDatabase->Unload();
}

// The objective compass points at the nearest peasant still to be found,
// else at the nearest bullseye building; the mission's tagged objective
// takes over when it is nearer.
TEST_F(HudHintTest, TheObjectiveCompassPointsAtPeasantsThenBullseyesThenTheNearerObjective) {
    auto* compass = Held(dynamic_cast<UIObjectiveCompass*>(CreateObject(
        "ui_compass_objective", nullptr, m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 1)));
    ASSERT_NE(compass, nullptr);
    // The camera at the origin, looking along +y.
    KIV_Matrix view;
    KIV_Matrix::SetRotationX(view, -1.5707963f);
    m_game->m_cameraMat = view;
    const float camera[3] = {0.0f, 0.0f, 0.0f};
    float forward[3];
    GetCameraDirection(forward);
    ASSERT_NEAR(forward[1], 1.0f, 1e-5f);

    compass->Update();
    EXPECT_FALSE(Shown(compass)) << "nothing to point at";

    HitTarget* farBuilding = Target(0.0f, 300.0f, 0.0f);
    HitTarget* nearBuilding = Target(0.0f, -100.0f, 0.0f);
    farBuilding->AddToList(List(OBJLIST_BUILDINGS_38));
    nearBuilding->AddToList(List(OBJLIST_BUILDINGS_38));
    HitTarget* farPeasant = Target(400.0f, 0.0f, 0.0f);
    HitTarget* nearPeasant = Target(200.0f, 0.0f, 0.0f);
    HitTarget* carried = Target(10.0f, 0.0f, 0.0f);
    for (HitTarget* p : {farPeasant, nearPeasant, carried}) p->AddToList(List(OBJLIST_PEASANTS_35));
    for (HitTarget* p : {farPeasant, nearPeasant}) p->AddToList(List(OBJLIST_PEASANTS_36));
    HitTarget* objective = Target(-50.0f, 0.0f, 0.0f);
    objective->SetTagValue(77);

    float distance = -1.0f;
    // Peasants first, however near a building is; a carried peasant is not looked for.
    EXPECT_EQ(UIObjectiveCompass::FindTarget(camera, &distance), nearPeasant);
    EXPECT_FLOAT_EQ(distance, 200.0f);
    compass->Update();
    EXPECT_TRUE(Shown(compass));
    EXPECT_FLOAT_EQ(compass->GetDistanceTime(), 0.6f);
    // The target lies to the right (+x) of the view: a quarter turn clockwise.
    const KIV_Matrix* turned = compass->GetTransformRef();
    EXPECT_NEAR(turned->m[0], 0.0f, 1e-5f);
    EXPECT_NEAR(turned->m[4], -1.0f, 1e-5f);

    // The objective nearer than the peasant takes over; farther, it does not.
    m_game->m_missionInfo.compassObjectiveTag = 77;
    EXPECT_EQ(UIObjectiveCompass::FindTarget(camera, &distance), objective);
    EXPECT_FLOAT_EQ(distance, 50.0f);
    objective->SetPosition(false, std::array<float, 3>{-600.0f, 0.0f, 0.0f}.data());
    EXPECT_EQ(UIObjectiveCompass::FindTarget(camera, &distance), nearPeasant);

    // Every peasant found: the nearest bullseye.
    for (HitTarget* p : {farPeasant, nearPeasant}) p->RemoveFromList(List(OBJLIST_PEASANTS_36));
    EXPECT_EQ(UIObjectiveCompass::FindTarget(camera, &distance), nearBuilding);
    EXPECT_FLOAT_EQ(distance, 100.0f);
    // Nothing but a far objective: it, with the dial at its end.
    for (HitTarget* b : {farBuilding, nearBuilding}) b->RemoveFromList(List(OBJLIST_BUILDINGS_38));
    compass->Update();
    EXPECT_TRUE(Shown(compass));
    EXPECT_EQ(compass->GetDistanceTime(), 0.0f);
    m_game->m_missionInfo.compassObjectiveTag = 0;
    compass->Update();
    EXPECT_FALSE(Shown(compass));
}

// The sniper scope shows only while the player zooms the sniper gun; it
// brings the radial blur in as it shows and fades it out as it hides.
TEST_F(HudHintTest, TheSniperScopeShowsWhileZoomingTheSniperGunWithItsBlur) {
    auto* scope = Held(dynamic_cast<UISniperOverlay*>(CreateObject(
        "ui_sniper", nullptr, m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 1)));
    ASSERT_NE(scope, nullptr);
    PostFxSystem* post = m_game->m_postFx;
    ASSERT_NE(post, nullptr);
    for (int kind : {WEAPON_SNIPERGUN, WEAPON_RIFLE}) std::strcpy(m_game->m_globalWeapons[kind].camera, "eye");
    WeaponBag& bag = m_player->m_weaponBag;
    ASSERT_TRUE(bag.AddWeapon(WEAPON_RIFLE));
    ASSERT_TRUE(bag.AddWeapon(WEAPON_SNIPERGUN));
    const struct {
        int kind;
        bool zoom, shown;
    } rows[] = {{WEAPON_SNIPERGUN, false, false}, {WEAPON_RIFLE, true, false}, {WEAPON_SNIPERGUN, true, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        m_player->ZoomOut(true);
        bag.m_weapon.currentIndex = bag.m_weapon.Find(r.kind);
        ASSERT_EQ(bag.GetCurrentWeaponKind(), r.kind);
        if (r.zoom) {
            ASSERT_TRUE(m_player->ZoomIn());
        }
        scope->Update();
        EXPECT_EQ(Shown(scope), r.shown);
        EXPECT_EQ(post->Find(UISniperOverlay::kBlurId) != nullptr, r.shown);
    }
    // The blur clear in the scope's middle, coming in over a quarter second and held.
    const PostFx* blur = post->Find(UISniperOverlay::kBlurId);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->type, uint32_t(POSTFX_RADIAL_BLUR));
    const float circles[8] = {0.5f, 0.5f, 0.1f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(blur->params[i], circles[i]) << i;
    EXPECT_EQ(blur->time.phase, 0u);
    EXPECT_FLOAT_EQ(blur->time.fadeIn, 0.25f);
    EXPECT_LT(blur->time.hold, 0.0f);
    EXPECT_FLOAT_EQ(blur->time.fadeOut, 0.5f);
    // Still zoomed: one blur, not another each frame.
    scope->Update();
    EXPECT_EQ(post->CountActive(), 1);
    // Out of the zoom: hidden, the blur fading out.
    m_player->ZoomOut(true);
    scope->Update();
    EXPECT_FALSE(Shown(scope));
    ASSERT_NE(post->Find(UISniperOverlay::kBlurId), nullptr);
    EXPECT_EQ(post->Find(UISniperOverlay::kBlurId)->time.phase, 2u);
    // Zoomed again and the scope leaves play: the blur goes at once.
    ASSERT_TRUE(m_player->ZoomIn());
    scope->Update();
    scope->Remove();
    EXPECT_EQ(post->Find(UISniperOverlay::kBlurId), nullptr);
    post->RemoveAll();
}

}  // namespace
