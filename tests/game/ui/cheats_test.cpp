// The cheats: the table's lookups, the game's switches and one-shot cheats,
// the flip-screen switch, and the cheats page's entry box and descriptions
// driven by keys.
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/player/control_system.h"
#include "game/ui/cheats.h"
#include "game/ui/menu_page.h"
#include "game/ui/menu_system.h"
#include "tests/game/player/fake_input.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

// Seconds of game time per frame. The frame counts below rest on it: 20 frames make one second,
// and 25 make 1.25 seconds, enough to outlast the one-second status text.
constexpr float kStep = 0.05f;
constexpr int32_t kBackspace = 14;

// The key code of a letter.
int32_t LetterKey(char letter) {
    static const int32_t kCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    // Takes only 'A' to 'Z', with no check on the index; Type turns its letters to upper case
    // first.
    return kCodes[letter - 'A'];
}

TEST(CheatTableTest, KeysMatchWithoutRegardToCase) {
    EXPECT_EQ(FindCheatFlag("ui_cheat_bighead"), CHEAT_BIGHEAD);
    EXPECT_EQ(FindCheatFlag("UI_Cheat_FlipScreen"), CHEAT_FLIPSCREEN);
    EXPECT_EQ(FindCheatFlag("ui_cheat_nothing"), 0u);
    EXPECT_EQ(FindCheatFlag(nullptr), 0u);
    // The whole code has to match: the seven-letter beginning and the code with one extra letter
    // are both refused below.
    const CheatRow* row = MatchCheatCode(u"golMUNka");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->flag, CHEAT_BIGHEAD);
    EXPECT_EQ(MatchCheatCode(u"GOLMUNK"), nullptr);
    EXPECT_EQ(MatchCheatCode(u"GOLMUNKAX"), nullptr);
    // Every row has its own flag and eight letters.
    uint32_t all = 0;
    for (int i = 0; i < CHEAT_COUNT; ++i) {
        EXPECT_EQ(std::u16string(GetCheatRow(i)->code).size(), 8u);
        // all gathers the flags seen so far, so any bit shared with an earlier row shows up here.
        // Shared bits would make two cheats switch together.
        EXPECT_EQ(all & GetCheatRow(i)->flag, 0u);
        all |= GetCheatRow(i)->flag;
    }
    EXPECT_EQ(GetCheatRow(CHEAT_COUNT), nullptr);
}

// Runs the cheats page against a fake keyboard. The game's control system is swapped for one owned
// by the fixture, and the cheat state is cleared so that each test starts with nothing known,
// active or marked as changed.
class CheatsTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        m_savedControl = m_game->m_control;
        m_control.SetDefaultBindings(0);
        m_game->m_control = &m_control;
        m_menus = m_game->m_menus;
        g_kivClock.dt = kStep;
        m_game->m_cheatsActive = 0;
        m_game->m_options.m_cheatsKnown = 0;
        m_game->m_options.m_changed = 0;
    }
    void TearDown() override {
        m_menus->Reset();
        // m_control dies with the fixture, so the game must get its own control system back before
        // then or it would keep a dangling pointer.
        m_game->m_control = m_savedControl;
        UiTest::TearDown();
    }
    // The cheats page: the entry box and the twelve descriptions, with the
    // letters' key names and the cheats' texts.
    void OpenCheatsPage() {
        // The ids matter: the box is 6500 and the description of row i is 6400 + i, which is how
        // Description finds a row again. Only two cheats get a text, the ones whose wording the
        // tests need.
        UiChunkSpec spec;
        spec.texts.push_back(SpecText(spec, "ui_cheatbox", "pui_cheats", "", 1.0f, 0xFFFFFFFFu, 6500));
        for (int i = 0; i < CHEAT_COUNT; ++i)
            spec.texts.push_back(SpecText(spec, "ui_cheatdesc", "pui_cheats", "", 1.0f, 0xFFFFFFFFu, 6400 + i));
        std::vector<TextChunkEntry> texts = {{"ui_cheaton", u"%s on"},
                                             {"ui_cheatoff", u"%s off"},
                                             {"ui_cheatunknown", u"Unknown code"},
                                             {"ui_cheat_bighead", u"Big head"},
                                             {"ui_cheat_godmode", u"God mode"}};
        // The box shows a key by looking up its name in the texts, so each letter key needs an
        // entry, "KIV_INPUT_VK_A" giving "A" and so on.
        for (char c = 'A'; c <= 'Z'; ++c) {
            const std::string key = std::string("KIV_INPUT_VK_") + c;
            texts.push_back({key, std::u16string(1, char16_t(c))});
        }
        ASSERT_TRUE(LoadAssets());
        ASSERT_TRUE(LoadUi(spec));
        ASSERT_TRUE(LoadTexts(texts));
        m_ui->SetupLevel();
        m_menus->OpenMenu("Cheats", nullptr);
        Settle();
        ASSERT_STREQ(m_menus->GetTopPage(), "Cheats");
        for (UIWidget* w : Widgets()) {
            if (auto* box = dynamic_cast<CheatEntryBox*>(w)) m_box = box;
            if (auto* d = dynamic_cast<CheatToggleButton*>(w)) m_descriptions.push_back(d);
        }
        ASSERT_NE(m_box, nullptr);
        ASSERT_EQ(m_descriptions.size(), size_t(CHEAT_COUNT));
    }
    // Runs one frame, with a key pressed if press is not 0. The input moves on first, then the
    // control system reads it, and the menus update last so that they see this frame's key.
    void Frame(int32_t press = 0) {
        m_input.NextFrame();
        if (press != 0) m_input.Press(0, press);
        m_control.Update(kStep);
        m_menus->Update();
    }
    void Settle() {
        // Lets queued menu changes finish. The limit of 500 frames, 25 seconds of game time, turns
        // a menu that never settles into a failed check instead of a hang.
        for (int i = 0; i < 500 && m_menus->GetPendingCount() > 0; ++i) Frame();
    }
    // Each letter pressed and let go, then the frames that run the check.
    void Type(const std::string& letters, bool waitForCheck = true) {
        for (char c : letters) {
            // Keys have no case, so "GolmUNKA" and "golmunka" press the same keys.
            Frame(LetterKey(char(std::toupper(c))));
            Frame();
        }
        // Stops when the check has emptied the box or the timer has passed its delay, and after 20
        // frames at the latest. With waitForCheck off the letters stay in the box for the test to
        // look at.
        if (waitForCheck)
            for (int i = 0; i < 20 && m_box->GetCheckTimer() <= CheatEntryBox::kCheckDelay &&
                            m_box->GetLetterCount() != 0;
                 ++i)
                Frame();
    }
    CheatToggleButton* Description(int row) {
        for (CheatToggleButton* d : m_descriptions)
            if (d->GetId() == 6400 + row) return d;
        return nullptr;
    }

    // Declared before m_control, which is given its address, so the input is built first and
    // destroyed last.
    FakeInput m_input{1};
    ControlSystem m_control{&m_input};
    ControlSystem* m_savedControl = nullptr;
    MenuSystem* m_menus = nullptr;
    CheatEntryBox* m_box = nullptr;
    std::vector<CheatToggleButton*> m_descriptions;
};

TEST_F(CheatsTest, GodmodeSetsBothSwitchesAndTheOneShotCheatsDropAfterOneRefresh) {
    const struct {
        uint32_t active;
        bool invincible, infiniteAmmo;
    } cases[] = {
        {0, false, false},
        {CHEAT_GODMODE, true, true},
        {CHEAT_INVINCIBLE, true, false},
        {CHEAT_INFAMMO, false, true},
        // Invincible switched off while godmode stays on keeps the switch.
        {CHEAT_GODMODE | CHEAT_INFAMMO, true, true},
    };
    for (const auto& c : cases) {
        // The two one-shot bits are added to each case and must be gone after the refresh, while
        // the lasting bits stay. The order of the cases matters too: the invincible case follows
        // godmode, so infinite ammo has to be switched off again and not merely left alone.
        m_game->m_cheatsActive = c.active | CHEAT_FULLAMMO | CHEAT_FULLHEALTH;
        m_game->RefreshPersist(false);
        EXPECT_EQ(m_game->m_options.invincible != 0, c.invincible) << c.active;
        EXPECT_EQ(m_game->m_options.infiniteAmmo != 0, c.infiniteAmmo) << c.active;
        EXPECT_EQ(m_game->m_cheatsActive, c.active);
    }
}

TEST_F(CheatsTest, TheFlipScreenBitMirrorsTheDevice) {
    GFX_Device* device = m_game->GetDevice();
    ASSERT_NE(device, nullptr);
    m_game->m_cheatsActive = CHEAT_FLIPSCREEN;
    m_game->ApplyFlipScreenCheat();
    EXPECT_EQ(device->GetRenderState(4), 1);
    m_game->m_cheatsActive = 0;
    // The device must be written in both directions; a call that acted only on a set bit would
    // leave the screen flipped.
    m_game->ApplyFlipScreenCheat();
    EXPECT_EQ(device->GetRenderState(4), 0);
}

TEST_F(CheatsTest, UnlockingMakesKnownAndOnlyWithActivateActive) {
    UnlockCheat("ui_cheat_nothing", true);
    EXPECT_EQ(m_game->m_options.m_cheatsKnown, 0u);
    EXPECT_EQ(m_game->m_cheatsActive, 0u);
    // Without activate the cheat becomes known but not active, and the options are still marked as
    // changed because the known cheats are stored there.
    UnlockCheat("UI_CHEAT_BIGHANDS", false);
    EXPECT_TRUE(IsCheatKnown("ui_cheat_bighands"));
    EXPECT_EQ(m_game->m_cheatsActive, 0u);
    EXPECT_EQ(m_game->m_options.m_changed, 1);
    // The switch in the options follows within the same call; the test does not refresh anything
    // itself.
    UnlockCheat("ui_cheat_invincible", true);
    EXPECT_EQ(m_game->m_cheatsActive, CHEAT_INVINCIBLE);
    EXPECT_EQ(m_game->m_options.invincible, 1);
}

TEST_F(CheatsTest, ACodeInAnyCaseBecomesKnownAndActiveAndAgainTurnsItOff) {
    OpenCheatsPage();
    // Not known: its description is hidden.
    EXPECT_FALSE(Description(2)->m_visibility & 1u);
    // The eight letters set off the check, which makes the cheat known and active and fills "%s
    // on" with its name. Row 2 is the big head cheat, and row 7, not unlocked, must stay hidden.
    Type("GolmUNKA");
    EXPECT_EQ(m_game->m_cheatsActive, CHEAT_BIGHEAD);
    EXPECT_EQ(m_game->m_options.m_cheatsKnown, CHEAT_BIGHEAD);
    EXPECT_EQ(m_game->m_options.m_changed, 1);  // saved with the options
    EXPECT_EQ(Wide(m_box->GetText()), u"Big head on");
    EXPECT_EQ(m_box->GetLetterCount(), 0);
    // The descriptions follow: shown and no longer grey.
    EXPECT_TRUE(Description(2)->m_visibility & 1u);
    EXPECT_FALSE(Description(2)->m_widgetFlags & UI_WIDGET_DISABLED);
    EXPECT_EQ(Wide(Description(2)->GetText()), u"Big head");
    EXPECT_FALSE(Description(7)->m_visibility & 1u);
    // The status text stays a second, then clears; then the code again turns it off.
    for (int i = 0; i < 25; ++i) Frame();
    EXPECT_EQ(Wide(m_box->GetText()), u"");
    // Entering the code again clears only the active bit. The cheat remains known, so its
    // description stays visible but turns grey.
    Type("golmunka");
    EXPECT_EQ(m_game->m_cheatsActive, 0u);
    EXPECT_EQ(m_game->m_options.m_cheatsKnown, CHEAT_BIGHEAD);
    EXPECT_EQ(Wide(m_box->GetText()), u"Big head off");
    EXPECT_TRUE(Description(2)->m_visibility & 1u);
    EXPECT_TRUE(Description(2)->m_widgetFlags & UI_WIDGET_DISABLED);
}

TEST_F(CheatsTest, ReturnChecksTheLettersTypedAndBackspaceTakesOneBack) {
    OpenCheatsPage();
    Type("ZIM", false);
    EXPECT_EQ(Wide(m_box->GetText()), u"ZIM");
    Frame(kBackspace);
    Frame();
    EXPECT_EQ(m_box->GetLetterCount(), 2);
    EXPECT_EQ(Wide(m_box->GetText()), u"ZI");
    // Return has the two letters checked at once, without waiting for a full code; they match
    // nothing, so no state changes and the box shows the unknown text.
    Frame(kReturn);
    Frame();
    for (int i = 0; i < 20 && m_box->GetLetterCount() != 0; ++i) Frame();
    EXPECT_EQ(Wide(m_box->GetText()), u"Unknown code");
    EXPECT_EQ(m_game->m_cheatsActive, 0u);
    EXPECT_EQ(m_game->m_options.m_cheatsKnown, 0u);
    // While the status shows, letters are ignored.
    Type("B", false);
    EXPECT_EQ(m_box->GetLetterCount(), 0);
    EXPECT_EQ(Wide(m_box->GetText()), u"Unknown code");
    // Backspace on an empty box changes nothing.
    for (int i = 0; i < 25; ++i) Frame();
    Frame(kBackspace);
    EXPECT_EQ(m_box->GetLetterCount(), 0);
}

TEST_F(CheatsTest, ShowAllShowsEveryDescriptionGreyUnlessActiveAndEscapeLeaves) {
    // Set before the page opens and with no cheat known, so it is the show-all bit that makes the
    // descriptions visible.
    m_game->m_cheatsActive = CHEAT_SHOWALL | CHEAT_GODMODE;
    OpenCheatsPage();
    for (int i = 0; i < CHEAT_COUNT; ++i) {
        CheatToggleButton* d = Description(i);
        EXPECT_TRUE(d->m_visibility & 1u) << i;
        const bool active = (m_game->m_cheatsActive & GetCheatRow(i)->flag) != 0;
        EXPECT_EQ((d->m_widgetFlags & UI_WIDGET_DISABLED) == 0, active) << i;
        EXPECT_EQ(d->GetRow(), GetCheatRow(i));
    }
    // Three columns a quarter of the screen apart, rows 40 virtual pixels apart.
    EXPECT_NEAR(Description(1)->GetAnchor()[0] - Description(0)->GetAnchor()[0], 0.25f, 1e-5f);
    // With three columns, row 3 sits right under row 0. The difference is positive because anchors
    // grow upwards, and 40 / 480 is about 0.083 of the screen height.
    EXPECT_NEAR(Description(0)->GetAnchor()[1] - Description(3)->GetAnchor()[1], 40.0f / 480.0f, 1e-5f);
    Type("ZIM", false);
    Frame(kEscape);
    Settle();
    // The top page can be null once the menu has closed, and a string must not be built from a
    // null pointer.
    EXPECT_NE(m_menus->GetTopPage() != nullptr ? std::string(m_menus->GetTopPage()) : std::string(), "Cheats");
    EXPECT_EQ(m_box->GetLetterCount(), 0);
}

}  // namespace
