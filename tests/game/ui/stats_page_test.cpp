// The stats page: its rows' names, labels and bars, the steps from counting to the
// money, select completing a count, and the money never falling below 0.
#include <string>
#include <vector>

#include "game/player/control_system.h"
#include "game/ui/menu_page.h"
#include "game/ui/menu_system.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/stats_page.h"
#include "tests/game/player/fake_input.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

// The controls and the menu clock both advance by this step, so a frame count converts directly
// into clock time.
constexpr float kStatsStep = 0.05f;

// The third and fourth rows show how a partial count is worked out. Half of 3 is 1.5, shown as 2,
// and the share comes from that rounded number: 2 of 4 gives 50% and a fraction of 0.5, not half
// of 75%. With a total of 0 even the value is shown as 0.
TEST(StatsRowTest, CountedRowsShowTheirShareAndNeverDivideByZero) {
    const struct {
        uint32_t value, total;
        float progress;
        const char16_t* label;
        float fraction;
    } cases[] = {
        {0, 0, 1.0f, u"0 (0%)", 0.0f},     // no shots fired
        {5, 0, 1.0f, u"0 (0%)", 0.0f},     // a total of 0 with a value
        {3, 4, 1.0f, u"3 (75%)", 0.75f},
        {3, 4, 0.5f, u"2 (50%)", 0.5f},    // half-way through the count
        {4, 4, 0.0f, u"0 (0%)", 0.0f},
    };
    for (const auto& c : cases) {
        char16_t out[64];
        // No case expects -1, so a call that left the fraction unwritten would fail.
        float fraction = -1.0f;
        StatsPage::FormatCountedRow(out, 64, u"%d (%d%%)", c.value, c.total, c.progress, &fraction);
        EXPECT_EQ(std::u16string(out), std::u16string(c.label)) << c.value << "/" << c.total;
        EXPECT_FLOAT_EQ(fraction, c.fraction) << c.value << "/" << c.total;
    }
    char16_t money[32];
    StatsPage::FormatMoney(money, 32, -250);
    EXPECT_EQ(std::u16string(money), u"-$250");
    StatsPage::FormatMoney(money, 32, 1200);
    EXPECT_EQ(std::u16string(money), u"$1200");
}

// Opens the real page in the game's own menu system, with the game's controls swapped for ones fed
// by a fake input. Tests set the scores and the money first, then call OpenStats, since the end
// money can be read as soon as the page is open.
class StatsPageTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // m_control belongs to the fixture and is destroyed with it, so the game's own pointer is
        // kept here and put back in TearDown.
        m_savedControl = m_game->m_control;
        m_control.SetDefaultBindings(0);
        m_game->m_control = &m_control;
        m_menus = m_game->m_menus;
        g_kivClock.dt = kStatsStep;
        UiChunkSpec spec;
        spec.texts.push_back(SpecText(spec, "ui_progressbar", "pui_stats", "", 1.0f, 0xFFFFFFFFu, 9905));
        spec.texts.push_back(SpecText(spec, "ui_textoption", "pui_stats", "", 1.0f, 0xFFFFFFFFu, 9914));
        ASSERT_TRUE(LoadAssets());
        ASSERT_TRUE(LoadUi(spec));
        ASSERT_TRUE(LoadTexts({{"ui_stats_shotshit", u"Shots on target"}, {"ui_stats_loot", u"Loot"}}));
        m_ui->SetupLevel();
    }
    void TearDown() override {
        // The menus are reset while the game still points to live controls, and before the base
        // fixture takes its parts down.
        m_menus->Reset();
        m_game->m_control = m_savedControl;
        UiTest::TearDown();
    }
    // Input goes first, then the controls, then the menus, so a press reaches the page within the
    // same frame. A press of 0 means no key.
    void Frame(int32_t press = 0) {
        m_input.NextFrame();
        if (press != 0) m_input.Press(0, press);
        m_control.Update(kStatsStep);
        m_menus->Update();
    }
    // Select pressed and let go.
    void Select() {
        Frame(kReturn);
        // Frame can only press, so its steps are repeated here with a release. Without it the key
        // would stay down and the next Select would be no new press.
        m_input.NextFrame();
        m_input.Release(0, kReturn);
        m_control.Update(kStatsStep);
        m_menus->Update();
    }
    StatsPage* OpenStats() {
        m_menus->OpenMenu("Stats", nullptr);
        // The limit turns a page that never finishes opening into a failed check instead of an
        // endless loop.
        for (int i = 0; i < 500 && m_menus->GetPendingCount() > 0; ++i) Frame();
        EXPECT_STREQ(m_menus->GetTopPage(), "Stats");
        return dynamic_cast<StatsPage*>(m_menus->GetTop());
    }
    // Returns null when no widget has the id, and also when the first one that has it is not a T.
    template <class T>
    T* Row(int32_t id) {
        for (UIWidget* w : Widgets())
            if (w->GetId() == id) return dynamic_cast<T*>(w);
        return nullptr;
    }

    // Declared before m_control, which is given its address: members are built in this order and
    // destroyed in reverse.
    FakeInput m_input{1};
    ControlSystem m_control{&m_input};
    ControlSystem* m_savedControl = nullptr;
    MenuSystem* m_menus = nullptr;
};

TEST_F(StatsPageTest, SelectCompletesEachCountAndANegativeLootNeverTakesTheMoneyBelowZero) {
    m_game->SetDifficulty(1);
    m_game->m_persist.game[0] = 100;
    m_game->m_statShotsFired = 0;
    m_game->m_statShotsHit = 0;
    m_game->m_missionInfo.score[0] = 50.0f;
    // 100 + 50 - 500 is far below 0, so the end money has to be held at 0. The loot row still
    // shows the full -$500.
    m_game->m_missionInfo.score[3] = -500.0f;
    StatsPage* page = OpenStats();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetStartMoney(), 100u);
    EXPECT_EQ(page->GetEndMoney(), 0u);
    // No shots fired: 0 and 0 % on an empty bar.
    auto* hits = Row<UIValueBar>(9905);
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(Wide(hits->GetLabel()), u"0 (0%)");
    EXPECT_FLOAT_EQ(hits->GetFraction(), 0.0f);
    // Each row names what it counts.
    EXPECT_STREQ(hits->GetTextKey(), "ui_stats_shotshit");
    EXPECT_EQ(Wide(hits->GetText()), u"Shots on target");
    EXPECT_EQ(Wide(Row<UITextOption>(9914)->GetText()), u"Loot");
    Frame();
    EXPECT_EQ(page->GetStep(), StatsPage::kCounting);
    // Select during the count completes it and waits.
    Select();
    EXPECT_EQ(page->GetStep(), StatsPage::kWaitCounted);
    EXPECT_EQ(Wide(Row<UITextOption>(9914)->GetValueText()), u"-$500");
    Select();
    EXPECT_EQ(page->GetStep(), StatsPage::kPoster);
    Select();
    EXPECT_EQ(page->GetStep(), StatsPage::kMoney);
    Frame();
    // One frame is enough to lower the stored money, so the count changes the game's value itself
    // and not just a label.
    EXPECT_LT(m_game->m_persist.game[0], 100u);
    Select();
    EXPECT_EQ(page->GetStep(), StatsPage::kWaitMoney);
    EXPECT_EQ(m_game->m_persist.game[0], 0u);
    Select();
    for (int i = 0; i < 500 && m_menus->GetPendingCount() > 0; ++i) Frame();
    // With no page left the name is null, and the empty string stands in for it.
    EXPECT_STRNE(m_menus->GetTopPage() != nullptr ? m_menus->GetTopPage() : "", "Stats");
}

TEST_F(StatsPageTest, TheCountRunsByItselfAndTheDifficultyScalesTheEarnings) {
    m_game->SetDifficulty(3);  // earnings x 1.5
    m_game->m_persist.game[0] = 1000;
    m_game->m_statShotsFired = 8;
    m_game->m_statShotsHit = 2;
    m_game->m_missionInfo.score[0] = 100.0f;
    StatsPage* page = OpenStats();
    ASSERT_NE(page, nullptr);
    // 1000 + 100 x 1.5 = 1150.
    EXPECT_EQ(page->GetEndMoney(), 1150u);
    // No key is pressed: 70 frames of 0.05 give the count 3.5 on the clock to finish alone.
    for (int i = 0; i < 70 && page->GetStep() == StatsPage::kCounting; ++i) Frame();
    EXPECT_EQ(page->GetStep(), StatsPage::kWaitCounted);
    EXPECT_EQ(Wide(Row<UIValueBar>(9905)->GetLabel()), u"2 (25%)");
    EXPECT_FLOAT_EQ(Row<UIValueBar>(9905)->GetFraction(), 0.25f);
    Frame();
    EXPECT_TRUE(page->IsWaiting());
}

}  // namespace
