// Widgets: navigation along neighbour ids, highlight and fade, texts and
// their buffer, the time text, the hit rectangle and a slide between two
// reference points.
#include <cmath>
#include <string>

#include "engine/core/kiv_clock.h"
#include "game/player/control_system.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

class UiWidgetTest : public UiTest {
  protected:
    // A column of n buttons on the pause page, ids 1..n, each the down neighbour of the one above.
    void Column(int n) {
        ASSERT_TRUE(LoadAssets());
        UiChunkSpec spec;
        SpecPageObject(spec, "pui_pause");
        for (int i = 1; i <= n; ++i) {
            UiWidgetRecord r = SpecWidget(spec, "ui_button", "pui_pause", "ref_item_1", i);
            r.up = i > 1 ? i - 1 : -1;
            r.down = i < n ? i + 1 : -1;
            spec.widgets.push_back(r);
        }
        ASSERT_TRUE(LoadUi(spec));
        m_ui->SetupLevel();
        for (int i = 1; i <= n; ++i) Button(i)->m_widgetFlags |= UI_WIDGET_SELECTABLE;
    }
    UIWidget* Button(int id) { return m_ui->FindWidgetById("pui_pause", id); }
    UITextWidget* MakeText() {
        return dynamic_cast<UITextWidget*>(
            CreateObject("ui_text", "ui_text", m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0, 170, 1));
    }
};

TEST_F(UiWidgetTest, ArrowInputMovesTheHighlightAlongNeighbourIdsPastDisabledWidgets) {
    Column(4);
    UIWidgetSelection page;
    ASSERT_TRUE(page.SelectWidget(Button(1)));
    Button(2)->m_widgetFlags |= UI_WIDGET_DISABLED;
    EXPECT_TRUE(Button(1)->Navigate(&page, UI_INPUT_DOWN));
    EXPECT_EQ(page.GetCurrent(), Button(3)) << "the disabled one is passed over";
    EXPECT_EQ(Button(1)->m_widgetFlags & UI_WIDGET_HIGHLIGHTED, 0u);
    EXPECT_NE(Button(3)->m_widgetFlags & UI_WIDGET_HIGHLIGHTED, 0u);
    Button(4)->m_widgetFlags |= UI_WIDGET_SKIPPED;
    EXPECT_FALSE(Button(3)->Navigate(&page, UI_INPUT_DOWN)) << "a skipped last widget leaves nowhere to go";
    EXPECT_EQ(page.GetCurrent(), Button(3));
    EXPECT_TRUE(Button(3)->Navigate(&page, UI_INPUT_UP | UI_INPUT_DOWN)) << "up wins over down";
    EXPECT_EQ(page.GetCurrent(), Button(1));
    EXPECT_FALSE(Button(1)->Navigate(&page, UI_INPUT_LEFT)) << "no left neighbour";
    EXPECT_FALSE(Button(1)->Navigate(&page, UI_INPUT_SELECT));
    EXPECT_FALSE(Button(1)->Navigate(nullptr, UI_INPUT_DOWN));
}

// Fifteen hops at most: the sixteenth widget of a disabled chain is never reached.
TEST_F(UiWidgetTest, NavigationStopsAfterFifteenHops) {
    Column(17);
    UIWidgetSelection page;
    for (int id = 2; id <= 16; ++id) Button(id)->m_widgetFlags |= UI_WIDGET_DISABLED;
    EXPECT_FALSE(Button(1)->Navigate(&page, UI_INPUT_DOWN));
    EXPECT_EQ(page.GetCurrent(), nullptr);
    Button(16)->m_widgetFlags &= ~UI_WIDGET_DISABLED;  // fifteen hops away
    EXPECT_TRUE(Button(1)->Navigate(&page, UI_INPUT_DOWN));
    EXPECT_EQ(page.GetCurrent(), Button(16));
}

TEST_F(UiWidgetTest, TheHighlightFadesInOverFiveFramesAndOutOverFive) {
    ASSERT_TRUE(LoadAssets());
    UITextWidget* text = MakeText();
    ASSERT_NE(text, nullptr);
    text->SetText(u"Resume");
    text->SetHighlighted(true);
    for (int frame = 1; frame <= 5; ++frame) {
        text->Render();
        EXPECT_NEAR(text->GetFade(), 0.2f * float(frame), 1e-5f) << frame;
    }
    EXPECT_EQ(text->GetFade(), 1.0f);
    text->SetHighlighted(false);
    for (int frame = 0; frame < 5; ++frame) text->Render();
    EXPECT_EQ(text->GetFade(), 0.0f);
    // A text that never takes the fade stays at 0 while highlighted.
    text->m_widgetFlags |= UI_WIDGET_NO_FADE;
    text->SetHighlighted(true);
    text->Render();
    EXPECT_EQ(text->GetFade(), 0.0f);
}

TEST_F(UiWidgetTest, TextsAreKeptInTheirOwnBufferOfAThousandTwentyThreeCharacters) {
    ASSERT_TRUE(LoadAssets());
    ASSERT_TRUE(LoadTexts({{"ui_resume", u"Resume"}}));
    UITextWidget* text = MakeText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetTypeFlags(), UI_TYPE_TEXT);
    EXPECT_EQ(Wide(text->GetText()), u"");
    text->SetTextKey("ui_resume", true);
    EXPECT_EQ(Wide(text->GetText()), u"Resume");
    EXPECT_STREQ(text->GetTextKey(), "ui_resume");
    text->SetTextKey("ui_absent", true);
    EXPECT_EQ(Wide(text->GetText()), u"Text lookup failure: ui_absent");
    const std::u16string longText(1100, u'x');
    text->SetText(longText.c_str());
    EXPECT_EQ(Wide(text->GetText()), longText.substr(0, 1023));
    EXPECT_STREQ(text->GetTextKey(), "") << "a text of its own has no key";
    text->SetText(nullptr);
    EXPECT_EQ(Wide(text->GetText()), u"");
    const KIV_FormatArg args[] = {KIV_FormatArg::Int(3), KIV_FormatArg::Wide(u"lives")};
    text->SetTextFormat(u"%d %s", args, 2);
    EXPECT_EQ(Wide(text->GetText()), u"3 lives");
    text->Remove();
    EXPECT_EQ(Wide(text->GetText()), u"") << "the buffer went with the widget";
}

// A hint text names the keys bound to its actions through its key's text;
// the key stays set. The text is made again only when the actions or the
// keys bound to them change.
TEST_F(UiWidgetTest, HintTextsNameTheKeysBoundToTheirActions) {
    ASSERT_TRUE(LoadAssets());
    ControlSystem* control = m_game->m_control;
    const int32_t use = control->GetBoundKey(CONTROL_USE), fire = control->GetBoundKey(CONTROL_FIRE);
    ASSERT_NE(use, 0);
    ASSERT_NE(fire, 0);
    ASSERT_TRUE(LoadTexts({{"ui_hint", u"Press %s, then %s"},
                           {ControlSystem::GetKeyName(use), u"U"},
                           {ControlSystem::GetKeyName(fire), u"F"}}));
    UITextWidget* hint = MakeText();
    ASSERT_NE(hint, nullptr);
    hint->SetTextKey("ui_hint", false);
    const struct {
        int a, b;
        const char16_t* text;
    } cases[] = {{CONTROL_USE, CONTROL_FIRE, u"Press U, then F"},
                 {CONTROL_FIRE, CONTROL_USE, u"Press F, then U"},
                 {CONTROL_USE, CONTROL_ACTION_COUNT, u"Press U, then "}};
    for (const auto& c : cases) {
        hint->SetActionHintText(c.a, c.b);
        EXPECT_EQ(Wide(hint->GetText()), c.text) << c.a << " " << c.b;
        EXPECT_STREQ(hint->GetTextKey(), "ui_hint");
    }
    // The same actions keep the text made, even when the key's text changes.
    ASSERT_TRUE(LoadTexts({{"ui_hint", u"Now %s"}, {ControlSystem::GetKeyName(fire), u"F"}}));
    hint->SetActionHintText(CONTROL_USE, CONTROL_ACTION_COUNT);
    EXPECT_EQ(Wide(hint->GetText()), u"Press U, then ");
    // Use rebound to the fire key: named anew. Unbound: it names nothing.
    control->m_inputActions[0][CONTROL_USE] = fire;
    control->m_inputActions[1][CONTROL_USE] = 0;
    hint->SetActionHintText(CONTROL_USE, CONTROL_ACTION_COUNT);
    EXPECT_EQ(Wide(hint->GetText()), u"Now F");
    control->m_inputActions[0][CONTROL_USE] = 0;
    hint->SetActionHintText(CONTROL_USE, CONTROL_ACTION_COUNT);
    EXPECT_EQ(Wide(hint->GetText()), u"Now ");
}

TEST_F(UiWidgetTest, TimeTextsShowMinutesAndSecondsAndANegativeTimeHides) {
    ASSERT_TRUE(LoadAssets());
    UITextWidget* timer = MakeText();
    ASSERT_NE(timer, nullptr);
    const struct {
        float seconds;
        const char16_t* text;
    } cases[] = {{59.2f, u"1:00"}, {0.0f, u"0:00"}, {4.5f, u"0:05"}, {61.5f, u"1:02"}, {600.0f, u"10:00"}};
    for (const auto& c : cases) {
        timer->SetTimeText(c.seconds);
        EXPECT_EQ(Wide(timer->GetText()), c.text) << c.seconds;
        EXPECT_NE(timer->m_widgetFlags & UI_WIDGET_SHOWN, 0u);
    }
    timer->SetTimeText(-1.0f);
    EXPECT_EQ(timer->m_widgetFlags & UI_WIDGET_SHOWN, 0u);
}

// The hit rectangle is the text's box grown by 32 pixels left and right and 4 up and down.
TEST_F(UiWidgetTest, TheHitRectangleSurroundsTheText) {
    ASSERT_TRUE(LoadAssets());
    UITextWidget* text = MakeText();
    ASSERT_NE(text, nullptr);
    text->SetText(u"ABCD");  // 4 glyphs of 6 pixels, 10 high, at scale 2
    text->SetScale(2.0f);
    text->SetAnchor(0.5f, 0.5f, 0.0f, 1.0f);  // the anchor at the text's top left
    const float W = float(m_device->QueryCaps(1)), H = float(m_device->QueryCaps(2));
    EXPECT_TRUE(text->HitTest(0.5f + 40.0f / W, 0.5f - 10.0f / H));
    EXPECT_EQ(text->GetTextWidth(), 48.0f);
    EXPECT_EQ(text->GetTextHeight(), 20.0f);
    const float* r = text->GetRect();
    EXPECT_NEAR(r[0], 0.5f - 32.0f / W, 1e-6f);
    EXPECT_NEAR(r[1], 0.5f + 80.0f / W, 1e-6f);
    EXPECT_NEAR(r[2], 0.5f - 24.0f / H, 1e-6f);
    EXPECT_NEAR(r[3], 0.5f + 4.0f / H, 1e-6f);
    EXPECT_FALSE(text->HitTest(0.5f + 80.0f / W, 0.5f));
    // Without reset the rectangle only grows.
    text->SetRectFromText(0.1f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, false);
    EXPECT_NEAR(r[0], 0.1f - 32.0f / W, 1e-6f);
    EXPECT_NEAR(r[1], 0.5f + 80.0f / W, 1e-6f);
}

// A slide between two reference points takes a tenth of a second.
TEST_F(UiWidgetTest, AWidgetSlidesToItsNewReferencePoint) {
    ASSERT_TRUE(LoadAssets());
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_pause");
    spec.widgets.push_back(SpecWidget(spec, "ui_button", "pui_pause", "ref_item_1", 1));
    UiNameIndex(spec.references, "ref_item_2");
    ASSERT_TRUE(LoadUi(spec));
    m_ui->SetupLevel();
    UIWidget* button = m_ui->FindWidgetById("pui_pause", 1);
    ASSERT_NE(button, nullptr);
    EXPECT_NEAR(button->GetTransformRef()->m[7], 300.0f, 1e-3f);
    g_kivClock.now = 10.0f;
    button->MoveToReference(m_ui->GetReferenceIndex("ref_item_2"));
    g_kivClock.now = 10.05f;
    button->UpdateMove();
    EXPECT_NEAR(button->GetTransformRef()->m[7], 275.0f, 1.0f) << "half way";
    g_kivClock.now = 10.15f;
    button->UpdateMove();
    EXPECT_NEAR(button->GetTransformRef()->m[7], 250.0f, 1e-3f);
    EXPECT_EQ(button->m_previousReference, -1) << "the slide is over";
}

}  // namespace
