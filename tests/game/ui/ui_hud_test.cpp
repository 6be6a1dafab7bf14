// The UI manager's frame work with a player: the pause and resume keys, the
// weapon-slot part of the HUD and the select arrows.
#include <cstring>
#include <string>
#include <vector>

#include "game/objects/object_factory.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/player/weapon_bag.h"
#include "game/ui/menu_system.h"
#include "tests/game/player/fake_input.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

constexpr int32_t kQ = 16, kTab = 15, kMouseLeft = 0x10004, kZ = 44, kX = 45;

// The slot widgets of the weapon kinds 0-5 and of the special kinds 6-10.
const char* const kSlotNames[11] = {"ui_slot_mg", "ui_slot_sniper", "ui_slot_rifle", "ui_slot_vindaloo",
                                    "ui_slot_gurner", "ui_slot_shark", "ui_slot_fawkes", "ui_slot_fives",
                                    "ui_slot_topsy", "ui_slot_hole", "ui_slot_sticky"};
const char* const kOtherNames[] = {"ui_weapon_bkd", "ui_ammo_infinity", "ui_select_up_on", "ui_select_down_on",
                                   "ui_select_left_on", "ui_select_right_on", "ui_select_up_off",
                                   "ui_select_down_off", "ui_select_left_off", "ui_select_right_off"};

class UiHudTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        m_savedControl = m_game->m_control;
        m_game->m_control = &m_control;
        // The decrement actions have no default key.
        m_control.m_inputActions[0][CONTROL_DEC_WEAPON] = kZ;
        m_control.m_inputActions[0][CONTROL_DEC_SPECIAL] = kX;
    }
    void TearDown() override {
        m_game->m_player = nullptr;
        m_game->m_control = m_savedControl;
        if (m_game->m_menus != nullptr) m_game->m_menus->Reset();
        while (m_game->IsPaused()) m_game->Pause(false, false);
        UiTest::TearDown();
    }

    // Every slot, the background, the infinity marker and the arrows on the HUD page.
    void BuildHud() {
        UiLevel level;
        UiChunkSpec spec;
        SpecPageObject(spec, "pui_main");
        std::vector<const char*> names(std::begin(kSlotNames), std::end(kSlotNames));
        names.insert(names.end(), std::begin(kOtherNames), std::end(kOtherNames));
        for (const char* name : names) {
            level.templates.push_back({name, {}, {}, ""});
            spec.widgets.push_back(SpecWidget(spec, name, "pui_main", ""));
        }
        for (int kind = 0; kind < 11; ++kind)
            std::strncpy(m_game->m_globalWeapons[kind].hudText, kSlotNames[kind], 31);
        ASSERT_TRUE(LoadAssets(level));
        ASSERT_TRUE(LoadUi(spec));
        m_ui->SetupLevel();
        m_names = names;
    }
    PlayerObject* MakePlayer() {
        auto* player = new PlayerObject;
        player->SetIdentity(nullptr, OBJECT_TYPE_PLAYER, 1023, 0);
        player->Init(nullptr, nullptr, nullptr, nullptr);
        m_game->m_player = player;
        return player;
    }
    // A new frame of input: what went down is held, and suppressed actions
    // whose keys are up are free again.
    void Frame() {
        m_input.NextFrame();
        m_control.Update(0.0f);
    }
    // The names of the HUD widgets shown, in the order they were built.
    std::string Shown() {
        std::string out;
        for (const char* name : m_names) {
            UIWidget* widget = m_ui->FindWidget(nullptr, name);
            if (widget != nullptr && (widget->m_widgetFlags & UI_WIDGET_SHOWN) != 0) out += std::string(name) + " ";
        }
        return out;
    }

    FakeInput m_input{1};
    ControlSystem m_control{&m_input};
    ControlSystem* m_savedControl = nullptr;
    std::vector<const char*> m_names;
};

TEST_F(UiHudTest, TheSlotsFollowTheWeaponsInHandAndTheArrowsTheWaysToChoose) {
    BuildHud();
    PlayerObject* player = MakePlayer();
    WeaponBag& bag = player->m_weaponBag;
    const struct Row {
        const char* what;
        std::vector<int32_t> weapons;
        int32_t currentWeapon;
        std::vector<int32_t> specials;
        int32_t currentSpecial;
        std::vector<int32_t> held;
        bool paused, hudOff, player;
        const char* shown;
    } rows[] = {
        {"two of each, the rifle and the sticky bomb in hand, next weapon held",
         {WEAPON_MACHINEGUN, WEAPON_RIFLE}, 1, {WEAPON_GUYFAWKES, WEAPON_STICKYBOMB}, 1, {kQ}, false, false, true,
         "ui_slot_rifle ui_slot_sticky ui_weapon_bkd ui_ammo_infinity ui_select_right_on ui_select_up_off "
         "ui_select_down_off ui_select_left_off ui_select_right_off "},
        {"the other ways held",
         {WEAPON_MACHINEGUN, WEAPON_RIFLE}, 0, {WEAPON_GUYFAWKES, WEAPON_STICKYBOMB}, 0, {kZ, kTab, kX}, false, false,
         true,
         "ui_slot_mg ui_slot_fawkes ui_weapon_bkd ui_select_up_on ui_select_down_on ui_select_left_on "
         "ui_select_up_off ui_select_down_off ui_select_left_off ui_select_right_off "},
        {"paused: no arrows", {WEAPON_MACHINEGUN, WEAPON_RIFLE}, 1, {WEAPON_GUYFAWKES, WEAPON_STICKYBOMB}, 1, {kQ},
         true, false, true, "ui_slot_rifle ui_slot_sticky ui_weapon_bkd ui_ammo_infinity "},
        {"one of each: nothing to choose, whatever is held", {WEAPON_VINDALOO}, 0, {WEAPON_BUNCHOFFIVES}, 0,
         {kQ, kZ, kTab, kX}, false, false, true, "ui_slot_vindaloo ui_slot_fives ui_weapon_bkd "},
        {"the HUD switched off", {WEAPON_MACHINEGUN, WEAPON_RIFLE}, 1, {WEAPON_GUYFAWKES}, 0, {}, false, true, true,
         ""},
        {"no player", {WEAPON_MACHINEGUN, WEAPON_RIFLE}, 1, {WEAPON_GUYFAWKES}, 0, {}, false, false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bag.Reset();
        for (int32_t kind : row.weapons) ASSERT_TRUE(bag.m_weapon.Add(kind));
        for (int32_t kind : row.specials) ASSERT_TRUE(bag.m_special.Add(kind));
        bag.m_weapon.currentIndex = row.currentWeapon;
        bag.m_special.currentIndex = row.currentSpecial;
        Frame();
        for (int32_t key : row.held) m_input.Press(0, key);
        if (row.paused) m_game->Pause(true, false);
        m_game->m_hudOff = row.hudOff ? 1 : 0;
        m_game->m_player = row.player ? player : nullptr;
        m_input.NextFrame();  // held, not just pressed
        m_ui->UpdateHud();
        m_ui->UpdateHud();
        EXPECT_EQ(Shown(), row.shown);
        if (row.paused) m_game->Pause(false, false);
        for (int32_t key : row.held) m_input.Release(0, key);
        m_game->m_hudOff = 0;
    }
}

TEST_F(UiHudTest, ThePauseKeyOpensThePauseMenuAndTheResumingClickDoesNotFire) {
    BuildHud();
    MenuSystem* menus = m_game->m_menus;
    ASSERT_NE(menus, nullptr);
    // The pause key in a running game opens the pause page (which pauses the game).
    Frame();
    m_input.Press(0, kEscape);
    EXPECT_TRUE(m_ui->UpdatePauseInput());
    ASSERT_TRUE(menus->IsActive());
    EXPECT_TRUE(m_game->IsPaused());
    menus->Update();  // from the world the pause page opens without a fade-out
    EXPECT_STREQ(menus->GetTopPage(), "PauseMenu");
    EXPECT_EQ(menus->GetFadePosition(), 2.0f);
    m_input.Release(0, kEscape);
    // With the page open the keys are the page's: the game stays paused.
    Frame();
    m_input.Press(0, kReturn);
    m_ui->UpdatePauseInput();
    EXPECT_TRUE(m_game->IsPaused());
    m_input.Release(0, kReturn);
    menus->Reset();  // the page closes and the game goes on: a mission text pauses it again
    m_game->Pause(true, false);
    // Without a page, the click that resumes the game (select and fire share
    // the button) fires nothing while it is held.
    Frame();
    m_input.Press(0, kMouseLeft);
    m_ui->UpdatePauseInput();
    EXPECT_FALSE(m_game->IsPaused());
    EXPECT_FALSE(menus->IsActive());
    Frame();
    EXPECT_FALSE(m_control.IsActionDown(true, CONTROL_FIRE, CONTROL_THRESHOLD));
    EXPECT_FALSE(m_control.IsActionDown(true, CONTROL_MENU_SELECT, CONTROL_THRESHOLD));
    m_input.Release(0, kMouseLeft);
    Frame();
    m_input.Press(0, kMouseLeft);
    EXPECT_TRUE(m_control.IsActionDown(true, CONTROL_FIRE, CONTROL_THRESHOLD)) << "the next click fires";
    // A running game's resume keys do nothing but their own actions.
    m_ui->UpdatePauseInput();
    EXPECT_FALSE(m_game->IsPaused());
    EXPECT_FALSE(menus->IsActive());
}

}  // namespace
