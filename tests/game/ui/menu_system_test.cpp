// The menu system: its command queue and fades, the pages' input with its
// repeat, the command ids and the menu widgets.
#include <cstring>
#include <string>
#include <vector>

#include "game/objects/object_factory.h"
#include "game/player/control_system.h"
#include "game/ui/menu_page.h"
#include "game/ui/menu_pages.h"
#include "game/ui/menu_system.h"
#include "game/ui/menu_widgets.h"
#include "tests/game/player/fake_input.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

constexpr int32_t kDown = 208;
constexpr float kMenuStep = 0.01f;

class MenuTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        m_savedControl = m_game->m_control;
        m_game->m_control = &m_control;
        m_menus = m_game->m_menus;
        g_kivClock.dt = kMenuStep;
    }
    void TearDown() override {
        m_menus->Reset();
        m_game->m_control = m_savedControl;
        while (m_game->IsPaused()) m_game->Pause(false, false);
        UiTest::TearDown();
    }
    // Texts on the page: one per id, each the down neighbour of the one before.
    void BuildPage(const std::string& page, const std::vector<std::pair<std::string, int32_t>>& items,
                   std::vector<TextChunkEntry> texts = {}) {
        UiChunkSpec spec;
        for (size_t i = 0; i < items.size(); ++i) {
            UiTextRecord r = SpecText(spec, items[i].first, page, "", 1.0f, 0xFFFFFFFFu, items[i].second);
            r.up = i > 0 ? items[i - 1].second : -1;
            r.down = i + 1 < items.size() ? items[i + 1].second : -1;
            spec.texts.push_back(r);
        }
        ASSERT_TRUE(LoadAssets());
        ASSERT_TRUE(LoadUi(spec));
        for (const auto& item : items) texts.push_back({item.first, u"item"});
        ASSERT_TRUE(LoadTexts(texts));
        m_ui->SetupLevel();
    }
    // One frame of the menus: the keys (a key pressed goes down in this
    // frame), then the control system and the menus.
    void Frame(int32_t press = 0) {
        m_input.NextFrame();
        if (press != 0) m_input.Press(0, press);
        m_control.Update(kMenuStep);
        m_menus->Update();
    }
    // Frames until no command is pending (at most a few seconds).
    void Settle() {
        for (int i = 0; i < 500 && m_menus->GetPendingCount() > 0; ++i) Frame();
    }
    int32_t CurrentId() {
        MenuPage* top = m_menus->GetTop();
        UIWidget* w = top != nullptr ? top->GetCurrentWidget() : nullptr;
        return w != nullptr ? w->GetId() : -1;
    }
    UIWidget* WidgetWithId(int32_t id) {
        for (UIWidget* w : Widgets())
            if (w->GetId() == id) return w;
        return nullptr;
    }

    FakeInput m_input{1};
    ControlSystem m_control{&m_input};
    ControlSystem* m_savedControl = nullptr;
    MenuSystem* m_menus = nullptr;
};

TEST_F(MenuTest, HoldingDownMovesOnceThenAfterAQuarterSecondThenEveryTenth) {
    BuildPage("pui_pausemenu", {{"a", 300}, {"b", 301}, {"c", 302}, {"d", 303}, {"e", 304}, {"f", 305}});
    m_menus->OpenMenu("PauseMenu", nullptr);
    Settle();
    ASSERT_STREQ(m_menus->GetTopPage(), "PauseMenu");
    ASSERT_EQ(CurrentId(), 300);
    std::vector<std::pair<int, int32_t>> moves;  // (frame, id)
    for (int frame = 0; frame < 50; ++frame) {
        const int32_t before = CurrentId();
        Frame(frame == 0 ? kDown : 0);
        if (CurrentId() != before) moves.emplace_back(frame, CurrentId());
    }
    // Frame 0 is the press; 0.25 s later the first repeat, then one each 0.1 s.
    const std::vector<std::pair<int, int32_t>> expected = {{0, 301}, {25, 302}, {35, 303}, {45, 304}};
    EXPECT_EQ(moves, expected);
}

TEST_F(MenuTest, ThePauseMenuOpensFromTheWorldAtOnceAndBackResumes) {
    BuildPage("pui_pausemenu", {{"resume", 500}});
    EXPECT_TRUE(m_menus->OpenMenu("PauseMenu", nullptr));
    EXPECT_TRUE(m_game->IsPaused());
    EXPECT_TRUE(m_menus->IsActive());
    Frame();
    EXPECT_STREQ(m_menus->GetTopPage(), "PauseMenu");
    EXPECT_EQ(m_menus->GetFadePosition(), 2.0f);  // no fade-out
    EXPECT_TRUE(m_menus->IsWorldVisible());
    Settle();
    // Cancel goes back: the page closes and the game goes on.
    Frame(kEscape);
    m_input.Release(0, kEscape);
    Settle();
    EXPECT_EQ(m_menus->GetTop(), nullptr);
    EXPECT_FALSE(m_menus->IsActive());
    EXPECT_FALSE(m_game->IsPaused());
}

TEST_F(MenuTest, MainMenuFadesInAndCancelDoesNothingThere) {
    BuildPage("pui_mainmenu", {{"new", 100}});
    m_menus->OpenMenu("MainMenu", nullptr);
    // Not a page drawn over the world: half a second of fade-out, then a quarter of fade-in.
    std::vector<float> fades;
    for (int frame = 0; frame < 80 && m_menus->GetPendingCount() > 0; ++frame) {
        Frame();
        fades.push_back(m_menus->GetFadePosition());
    }
    ASSERT_GE(fades.size(), 70u);
    EXPECT_NEAR(fades[24], 0.5f, 0.02f);
    EXPECT_STREQ(m_menus->GetTopPage(), "MainMenu");
    EXPECT_FALSE(m_menus->IsWorldVisible());
    Frame(kEscape);
    m_input.Release(0, kEscape);
    Settle();
    EXPECT_STREQ(m_menus->GetTopPage(), "MainMenu");
    EXPECT_TRUE(m_game->IsPaused());
}

TEST_F(MenuTest, TheNinthCommandOfAFrameIsDroppedAndAnOpenPageOnlyFades) {
    BuildPage("pui_pausemenu", {{"resume", 500}});
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(m_menus->OpenMenu("PauseMenu", nullptr)) << i;
    EXPECT_FALSE(m_menus->OpenMenu("PauseMenu", nullptr));
    EXPECT_EQ(m_menus->GetPendingCount(), 8);
    Settle();
    EXPECT_EQ(m_menus->GetPageCount(), 1);  // the page opened once; the others only faded
    EXPECT_STREQ(m_menus->GetTopPage(), "PauseMenu");
}

TEST_F(MenuTest, ANameWithoutAPageOnlyFades) {
    BuildPage("pui_pausemenu", {{"resume", 500}});
    for (const char* name : {"TCR:C6-8", "NoSuchPage"}) {
        EXPECT_TRUE(m_menus->OpenMenu(name, nullptr)) << name;
        EXPECT_FALSE(m_menus->HasMenu(name)) << name;
        Settle();
        EXPECT_EQ(m_menus->GetTop(), nullptr) << name;
        EXPECT_FALSE(m_menus->IsActive()) << name;
        EXPECT_FALSE(m_game->IsPaused()) << name;
    }
}

// The control system asks for the controller check when the controller it
// chose is lost; the menus drop the request while none was ever chosen or
// the chosen one is back, hold it on a page that holds the run-time limit,
// and otherwise ask for the controller page ("TCR:C6-8", which only fades).
TEST_F(MenuTest, TheControllerCheckAsksOnlyForALostChosenController) {
    BuildPage("pui_pausemenu", {{"resume", 500}});
    m_menus->RequestControllerCheck();
    Frame();
    EXPECT_FALSE(m_menus->IsControllerCheckRequested()) << "none chosen";
    EXPECT_EQ(m_menus->GetPendingCount(), 0);
    Frame(kDown);  // a key on the first controller chooses it
    ASSERT_EQ(m_control.GetActiveController(), 0);
    m_menus->RequestControllerCheck();
    Frame();
    EXPECT_FALSE(m_menus->IsControllerCheckRequested()) << "the chosen one is there";
    EXPECT_EQ(m_menus->GetPendingCount(), 0);
    // Lost while the credits (which hold the limit) are on top: held.
    m_menus->OpenMenu("Credits", nullptr);
    Settle();
    ASSERT_STREQ(m_menus->GetTopPage(), "Credits");
    m_input.Disconnect(0);
    m_control.Update(kMenuStep);
    ASSERT_TRUE(m_menus->IsControllerCheckRequested());
    m_menus->Update();
    EXPECT_TRUE(m_menus->IsControllerCheckRequested()) << "held on the credits";
    EXPECT_FALSE(m_menus->HasMenu("TCR:C6-8"));
    // Without it: the request becomes the controller page's command.
    m_menus->Reset();
    m_menus->Update();
    EXPECT_FALSE(m_menus->IsControllerCheckRequested());
    EXPECT_EQ(m_menus->GetPendingCount(), 1);
}

TEST_F(MenuTest, SelectRunsTheCommandOfTheSelectedWidget) {
    // "Difficulty": the key's last digit picks the difficulty; 3 and 4 wait for their unlock.
    BuildPage("pui_difficulty", {{"ui_diff_1", 7100}, {"ui_diff_4", 7101}, {"ui_diff_x", 7102}});
    m_menus->OpenMenu("Difficulty", nullptr);
    Settle();
    ASSERT_STREQ(m_menus->GetTopPage(), "Difficulty");
    EXPECT_FALSE(WidgetWithId(7100)->m_widgetFlags & UI_WIDGET_DISABLED);
    EXPECT_TRUE(WidgetWithId(7101)->m_widgetFlags & UI_WIDGET_DISABLED);
    m_game->Unlock("ui_diff_4", 4, false);
    m_menus->GetTop()->SelectDefaultWidget(true);
    EXPECT_FALSE(WidgetWithId(7101)->m_widgetFlags & UI_WIDGET_DISABLED);
    // A key without a difficulty digit is refused: nothing happens.
    m_menus->GetTop()->OnCommand(m_menus, WidgetWithId(7102));
    EXPECT_EQ(m_menus->GetPendingCount(), 0);
    m_menus->GetTop()->OnCommand(m_menus, WidgetWithId(7101));
    EXPECT_EQ(m_game->m_difficulty, 3u);
    ASSERT_EQ(m_menus->GetPendingCount(), 1);
    EXPECT_STREQ(m_menus->GetPendingPage(0), "Loading");
}

// A dialog opens through the fade (half a second out, a quarter in): Return
// pressed during it does nothing, and Return held since before the dialog
// asked does nothing until it is let go; pressed afresh once the dialog is
// in, it answers.
int g_answers = 0;
bool CountAnswer(const char*, const void*) {
    ++g_answers;
    return false;
}

TEST_F(MenuTest, TheDialogTakesNoAnswerUntilItHasFadedInAndTheKeyIsPressedAfresh) {
    constexpr int32_t kReturn = 28;
    BuildPage("pui_yesno", {{"ui_yes", 2900}, {"ui_no", 2800}});
    g_answers = 0;
    auto ask = [&] {
        m_menus->YesNo("ui_question", nullptr, true, nullptr, &CountAnswer, nullptr, nullptr, nullptr);
    };
    // Return is held as the dialog is asked for (the key that asked), and on.
    m_input.Press(0, kReturn);
    ask();
    int frames = 0;
    for (; frames < 200 && m_menus->GetPendingCount() > 0; ++frames) Frame();
    EXPECT_NEAR(frames, 75, 1) << "0.75 s of fade at 10 ms a frame";
    ASSERT_STREQ(m_menus->GetTopPage(), "YesNo");
    EXPECT_EQ(CurrentId(), 2900) << "Yes, the first item";
    for (int i = 0; i < 50; ++i) Frame();
    EXPECT_EQ(g_answers, 0) << "held since before the dialog opened";
    // Let go, then pressed afresh: Yes answers, and without a yes-page the dialog closes.
    m_input.Release(0, kReturn);
    Frame();
    Frame(kReturn);
    m_input.Release(0, kReturn);
    EXPECT_EQ(g_answers, 1);
    Settle();
    EXPECT_EQ(m_menus->GetTop(), nullptr);
    // Asked again; Return pressed and let go half-way through the fade does nothing.
    ask();
    for (frames = 0; frames < 200 && m_menus->GetPendingCount() > 0; ++frames) {
        Frame(frames == 40 ? kReturn : 0);
        if (frames == 45) m_input.Release(0, kReturn);
    }
    ASSERT_STREQ(m_menus->GetTopPage(), "YesNo");
    for (int i = 0; i < 50; ++i) Frame();
    EXPECT_EQ(g_answers, 1) << "a press during the fade";
    EXPECT_STREQ(m_menus->GetTopPage(), "YesNo");
}

TEST(MenuIdTest, CodeAndLine) {
    const struct {
        int32_t id, code, line;
    } rows[] = {{9999, 99, 99}, {150, 1, 50}, {100, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {99, 0, 0}, {10000, 0, 0}};
    for (const auto& r : rows) {
        int32_t code = -7, line = -7;
        MenuSplitId(r.id, &code, &line);
        EXPECT_EQ(code, r.code) << r.id;
        EXPECT_EQ(line, r.line) << r.id;
    }
}

TEST_F(MenuTest, ASkippedIdIsShownButNeverSelected) {
    BuildPage("pui_pausemenu", {{"title", 9999}, {"resume", 500}});
    m_menus->OpenMenu("PauseMenu", nullptr);
    Settle();
    UIWidget* title = WidgetWithId(9999);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->m_widgetFlags & UI_WIDGET_SKIPPED);
    EXPECT_FALSE(title->m_widgetFlags & UI_WIDGET_SELECTABLE);
    EXPECT_EQ(CurrentId(), 500);
    // Moved 99 lines down from its place.
    auto* text = dynamic_cast<UITextWidget*>(title);
    auto* other = dynamic_cast<UITextWidget*>(WidgetWithId(500));
    ASSERT_NE(text, nullptr);
    EXPECT_NEAR(other->GetAnchor()[1] - text->GetAnchor()[1], 99.0f * 24.0f / 480.0f, 1e-4f);
}

// --- Menu widgets ---------------------------------------------------------------------------------------

class MenuWidgetTest : public MenuTest {
  protected:
    template <class T>
    T* Make(const char* behaviour) {
        Object* made = CreateObject(behaviour, "ui_text", m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 1);
        return dynamic_cast<T*>(made);
    }
};

TEST_F(MenuWidgetTest, TheListBoxShowsItsArrowsAndMovesItsWindow) {
    BuildPage("pui_pausemenu", {{"resume", 500}});
    auto* list = Make<UIListBox>("ui_listbox");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(list->AddEntry(u"entry", nullptr, false, 0x808080u));
    EXPECT_FALSE(list->GetArrow(0).visible);
    EXPECT_FALSE(list->GetArrow(1).visible);
    list->SetTop(5);  // fewer entries than lines: the window stays at the top
    EXPECT_EQ(list->GetTop(), 0);
    for (int i = 3; i < 20; ++i) EXPECT_TRUE(list->AddEntry(u"entry", nullptr, false, 0x808080u));
    EXPECT_FALSE(list->GetArrow(0).visible);
    EXPECT_TRUE(list->GetArrow(1).visible);
    list->Select(15);
    EXPECT_EQ(list->GetTop(), 4);
    EXPECT_TRUE(list->GetArrow(0).visible);
    EXPECT_TRUE(list->GetArrow(1).visible);  // lines 16 to 19 are below the window
    for (int i = 20; i < 64; ++i) EXPECT_TRUE(list->AddEntry(u"entry", nullptr, false, 0x808080u));
    EXPECT_FALSE(list->AddEntry(u"one too many", nullptr, false, 0x808080u));
    EXPECT_EQ(list->GetCount(), 64);
}

TEST_F(MenuWidgetTest, TheValueBarStepsAndSurvivesAnEmptyRange) {
    BuildPage("pui_pausemenu", {{"resume", 500}});
    auto* bar = Make<UIValueBar>("ui_progressbar");
    ASSERT_NE(bar, nullptr);
    BindValueBar(bar, "resume", 21, false, nullptr, nullptr, 0.0f, 1.0f, 0.52f);
    EXPECT_EQ(bar->GetIndex(), 10);
    EXPECT_FLOAT_EQ(bar->GetValue(), 0.5f);
    bar->SetPositions(1);
    EXPECT_EQ(bar->GetLastIndex(), 1);
    bar->SetIndex(5, false);
    EXPECT_EQ(bar->GetIndex(), 1);
    // A range of nothing: no step to divide by.
    bar->SetRange(0.5f, 0.5f);
    bar->SetValue(0.7f, false);
    EXPECT_EQ(bar->GetIndex(), 0);
    EXPECT_FLOAT_EQ(bar->GetValue(), 0.5f);
    auto* slider = Make<UISlider>("ui_slider");
    ASSERT_NE(slider, nullptr);
    slider->SetRange(3.0f, 3.0f, 1.0f);
    slider->SetValue(3.0f);
    EXPECT_EQ(slider->GetKnobOffset(), 0.0f);
}

TEST_F(MenuWidgetTest, TheCheckboxFlipsItsByteAndDrawsGreyWhenDisabled) {
    BuildPage("pui_pausemenu", {{"resume", 500}});
    auto* box = Make<UICheckbox>("ui_checkbox");
    ASSERT_NE(box, nullptr);
    uint8_t value = 0;
    BindCheckbox(box, "resume", &value, true);
    EXPECT_TRUE(box->m_widgetFlags & UI_WIDGET_APPLY_OPTIONS);
    UIWidgetSelection page;
    EXPECT_FALSE(box->Navigate(&page, UI_INPUT_SELECT));  // the page's command follows
    EXPECT_EQ(value, 1);
    EXPECT_EQ(box->GetFillColour(), 0xff800000u);
    box->m_widgetFlags |= UI_WIDGET_DISABLED;
    EXPECT_EQ(box->GetFillColour(), 0xff200000u);
    EXPECT_NEAR(ScrollArrowGrey(0.0f), 96.0f, 1e-3f);
    EXPECT_NEAR(ScrollArrowGrey(1.0f), 255.0f, 1e-3f);
}

TEST_F(MenuWidgetTest, TheMovieListHoldsTheStoryMoviesSeenInTheirOrder) {
    for (const char* name : {"pre_1_2", "post_1_1", "pre_2_1", "pre_1_1", "pre_3_1", "attract"})
        m_folder.WriteFile(std::string("movies/") + name + ".pcv", "not a movie");
    BuildPage("pui_movieselect", {{"movies", 1200}});
    for (const char* seen : {"pre_1_2", "post_1_1", "pre_2_1", "pre_1_1", "attract"}) m_game->Unlock(seen, 0, false);
    // "pre_3_1" was never seen; "attract" is no story movie.
    ASSERT_TRUE(m_system->FindTemplate("ui_text") != nullptr);
    auto* list = Make<UIListBox>("ui_listbox");
    ASSERT_NE(list, nullptr);
    list->SetId(1200);
    list->SetPageIndex(m_ui->GetPageIndex("pui_movieselect"));
    MenuPage* page = m_menus->FindPage("MovieSelect");
    ASSERT_NE(page, nullptr);
    page->GetWidgetValue(list, true);
    std::vector<std::string> keys;
    for (int i = 0; i < list->GetCount(); ++i) {
        char key[64];
        ASSERT_TRUE(list->GetEntryText(i, key, nullptr, sizeof(key), true));
        keys.emplace_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"pre_1_1.vid", "post_1_1.vid", "pre_1_2.vid", "pre_2_1.vid"}));
}

// The level page's two lists: the missions reached (a title, with " *" while
// not finished) and the bonus levels opened, each sorted by its level's
// name; a folder that is neither is never listed. Without any level opened
// the list is disabled; the unlock-levels cheat lists every mission. Choosing
// an entry starts that level: straight to loading when played again, else
// through the difficulty.
TEST_F(MenuWidgetTest, TheLevelListsHoldTheOpenedLevelsAndStartTheChosenOne) {
    for (const char* folder : {"lev_2_m1", "lev_1_m1", "lev_3_m1", "lev_bonus_1", "lev_ai_walk", "lev_shell"})
        m_folder.WriteFile(std::string(folder) + "/level.big", "not a level");
    BuildPage("pui_levelselect", {{"back", 500}}, {{"lev_1_m1", u"The Creek"}, {"lev_2_m1", u"The Mill"}});
    MenuPage* page = m_menus->FindPage("ReplayLevel");
    ASSERT_NE(page, nullptr);
    auto makeList = [&](int32_t id) {
        auto* list = Make<UIListBox>("ui_listbox");
        if (list != nullptr) {
            list->SetId(id);
            list->SetPageIndex(m_ui->GetPageIndex("pui_levelselect"));
        }
        return list;
    };
    UIListBox* missions = makeList(600);
    UIListBox* bonus = makeList(4200);
    ASSERT_NE(missions, nullptr);
    ASSERT_NE(bonus, nullptr);
    auto entries = [](UIListBox* list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list->GetCount(); ++i) {
            char text[64];
            if (list->GetEntryText(i, text, nullptr, sizeof(text), false)) texts.emplace_back(text);
        }
        return texts;
    };
    // Nothing opened yet: both lists disabled and empty.
    page->GetWidgetValue(missions, true);
    page->GetWidgetValue(bonus, true);
    EXPECT_TRUE(missions->m_widgetFlags & UI_WIDGET_DISABLED);
    EXPECT_TRUE(bonus->m_widgetFlags & UI_WIDGET_DISABLED);
    EXPECT_EQ(missions->GetCount(), 0);
    // Two missions reached, the first finished; one bonus level opened.
    m_game->Unlock("lev_2_m1", 1, false);
    m_game->Unlock("lev_1_m1", 1, false);
    m_game->Unlock("lev_1_m1", 2, false);
    m_game->Unlock("lev_bonus_1", 3, false);
    page->GetWidgetValue(missions, true);
    page->GetWidgetValue(bonus, true);
    EXPECT_FALSE(missions->m_widgetFlags & UI_WIDGET_DISABLED);
    EXPECT_EQ(entries(missions), (std::vector<std::string>{"The Creek", "The Mill *"}));
    EXPECT_EQ(missions->GetVisibleLines(), 12);
    EXPECT_EQ(missions->GetSelected(), 0);
    EXPECT_EQ(entries(bonus), (std::vector<std::string>{"lev_bonus_1"}));
    EXPECT_EQ(bonus->GetVisibleLines(), 4);
    // The cheat lists every mission, opened or not.
    m_game->m_cheatsActive |= 0x800;
    page->GetWidgetValue(missions, true);
    EXPECT_EQ(entries(missions), (std::vector<std::string>{"The Creek", "The Mill *", "lev_3_m1 *"}));
    // Choosing the second entry: as a new game through the difficulty, played again straight to loading.
    missions->Select(1);
    m_game->m_gameFlags &= uint8_t(~GAME_FLAG_REPLAY);
    page->OnCommand(m_menus, missions);
    ASSERT_EQ(m_menus->GetPendingCount(), 1);
    EXPECT_STREQ(m_menus->GetPendingPage(0), "Difficulty");
    EXPECT_EQ(std::u16string(m_menus->GetPendingLevel()), u"lev_2_m1");
    Settle();
    m_game->m_gameFlags |= GAME_FLAG_REPLAY;
    missions->Select(0);
    page->OnCommand(m_menus, missions);
    ASSERT_EQ(m_menus->GetPendingCount(), 1);
    EXPECT_STREQ(m_menus->GetPendingPage(0), "Loading");
    EXPECT_EQ(std::u16string(m_menus->GetPendingLevel()), u"lev_1_m1");
}

}  // namespace
