// The HUD widget kinds: health bars, hit indicators, the mission timer's
// text, the compasses and the teammate texts.
#include <string>
#include <vector>

#include "game/objects/object_factory.h"
#include "game/ui/hud_widgets.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

class HudWidgetTest : public UiTest {
  protected:
    void Build(const std::vector<std::string>& templates) {
        UiLevel level;
        for (const std::string& name : templates) level.templates.push_back({name, {}, {}, ""});
        ASSERT_TRUE(LoadAssets(level));
    }
    template <class T>
    T* Make(const char* behaviour, const char* templateName) {
        Object* made = CreateObject(behaviour, templateName, m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 1);
        return dynamic_cast<T*>(made);
    }
};

TEST(HudHealthTest, ColourRowsAndTheBlinkOfLowHealth) {
    const struct {
        float fraction, row;
        bool blinks;
    } rows[] = {{1.0f, 0.0f, false}, {0.51f, 0.0f, false}, {0.5f, 0.25f, false}, {0.26f, 0.25f, false},
                {0.25f, 0.5f, false}, {0.21f, 0.5f, false}, {0.2f, 0.5f, true},  {0.0f, 0.5f, true}};
    for (const auto& r : rows) {
        UIHealthBar bar;
        bar.Step(r.fraction, 0.1f);
        EXPECT_FLOAT_EQ(bar.GetRow(), r.row) << r.fraction;
        EXPECT_EQ(bar.IsBlinking(), r.blinks) << r.fraction;
    }
    // Blinking: down by 2 a second to 0, then up by 8 a second.
    UIHealthBar bar;
    bar.Step(0.1f, 0.25f);
    EXPECT_FLOAT_EQ(bar.GetBlinkFade(), 0.5f);
    bar.Step(0.1f, 0.25f);
    EXPECT_FLOAT_EQ(bar.GetBlinkFade(), 0.0f);
    bar.Step(0.1f, 0.0625f);
    EXPECT_FLOAT_EQ(bar.GetBlinkFade(), 0.5f);
    // A subject without a maximum health shows an empty bar.
    EXPECT_EQ(UIHealthBar::Fraction(10.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(UIHealthBar::Fraction(25.0f, 100.0f), 0.25f);
}

TEST(HudCompassTest, TheObjectiveCompassFallsWithDistanceAndTheDialFollowsTheHeading) {
    EXPECT_EQ(UIObjectiveCompass::DistanceTime(600.0f), 0.0f);
    EXPECT_FLOAT_EQ(UIObjectiveCompass::DistanceTime(250.0f), 0.5f);
    EXPECT_FLOAT_EQ(UIObjectiveCompass::DistanceTime(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(UICompass::DialTime(-1.0f, 0.0f), 1.0f);  // atan2 = pi
    EXPECT_FLOAT_EQ(UICompass::DialTime(0.0f, 1.0f), 0.75f);
}

TEST_F(HudWidgetTest, AHitFromTheLeftLightsOnlyTheLeftIndicator) {
    Build({"ui_hit_top", "ui_hit_bottom", "ui_hit_left", "ui_hit_right"});
    std::vector<UIHitIndicator*> hits;
    for (const char* name : {"ui_hit_top", "ui_hit_bottom", "ui_hit_left", "ui_hit_right"}) {
        hits.push_back(Make<UIHitIndicator>(name, name));
        ASSERT_NE(hits.back(), nullptr) << name;
    }
    m_game->m_aiGlobals.damageFlashDuration = 0.5f;
    m_game->m_missionInfo.playerDamageFlashFlags = 4 | 0x100;  // the left, and a bit no indicator has
    for (UIHitIndicator* hit : hits) hit->Update();
    EXPECT_EQ(m_game->m_missionInfo.playerDamageFlashFlags, 0x100u);
    for (UIHitIndicator* hit : hits)
        EXPECT_EQ((hit->m_widgetFlags & UI_WIDGET_SHOWN) != 0, hit->GetDirection() == 4) << hit->GetDirection();
    // It goes out when its time is up.
    g_kivClock.dt = 0.3f;
    hits[2]->Update();
    EXPECT_TRUE(hits[2]->m_widgetFlags & UI_WIDGET_SHOWN);
    hits[2]->Update();
    EXPECT_FALSE(hits[2]->m_widgetFlags & UI_WIDGET_SHOWN);
}

TEST_F(HudWidgetTest, TheMissionTimerShowsMinutesAndSecondsAndHidesForANegativeTime) {
    Build({});
    auto* timer = Make<UITextWidget>("ui_mission_timer", "ui_text");
    ASSERT_NE(timer, nullptr);
    EXPECT_NE(dynamic_cast<UIMissionTimer*>(timer), nullptr);
    EXPECT_FALSE(timer->m_widgetFlags & UI_WIDGET_SHOWN);  // until a time is set
    const struct {
        float seconds;
        const char16_t* text;
    } rows[] = {{59.2f, u"1:00"}, {0.0f, u"0:00"}, {61.5f, u"1:02"}, {600.0f, u"10:00"}};
    for (const auto& r : rows) {
        timer->SetTimeText(r.seconds);
        EXPECT_EQ(Wide(timer->GetText()), r.text) << r.seconds;
        EXPECT_TRUE(timer->m_widgetFlags & UI_WIDGET_SHOWN);
    }
    timer->SetTimeText(-1.0f);
    EXPECT_FALSE(timer->m_widgetFlags & UI_WIDGET_SHOWN);
}

TEST_F(HudWidgetTest, ANewTeammateTextHidesTheOtherAtOnce) {
    UiLevel level;
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    spec.texts.push_back(SpecText(spec, "ui_teammate_attack", "pui_main", "ref_title"));
    spec.texts.push_back(SpecText(spec, "ui_teammate_return", "pui_main", "ref_left"));
    ASSERT_TRUE(LoadAssets(level));
    ASSERT_TRUE(LoadUi(spec));
    ASSERT_TRUE(LoadTexts({{"ui_teammate_attack", u"Attack!"}, {"ui_teammate_return", u"Back to me!"}}));
    m_ui->SetupLevel();
    auto* attack = dynamic_cast<UITeammateText*>(m_ui->FindTextWidget("ui_teammate_attack"));
    auto* back = dynamic_cast<UITeammateText*>(m_ui->FindTextWidget("ui_teammate_return"));
    ASSERT_NE(attack, nullptr);
    ASSERT_NE(back, nullptr);
    attack->m_widgetFlags |= UI_WIDGET_SHOWN;
    attack->Update();
    EXPECT_FLOAT_EQ(attack->GetTimer(), 3.0f - g_kivClock.dt);
    back->m_widgetFlags |= UI_WIDGET_SHOWN;
    back->Update();
    EXPECT_FALSE(attack->m_widgetFlags & UI_WIDGET_SHOWN);
    EXPECT_TRUE(back->m_widgetFlags & UI_WIDGET_SHOWN);
}

}  // namespace
