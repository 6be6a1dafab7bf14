// The HUD widget kinds: health bars and the other texture-matrix bars, hit
// indicators, the mission timer's text, the compasses, the teammate texts,
// the mission briefing, the peasant counters and the shop slots.
#include <string>
#include <vector>

#include "game/objects/object_factory.h"
#include "game/ui/hud_widgets.h"
#include "game/render/render_system.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

// Exercises HUD widgets without a running game: the plain tests call a widget's arithmetic
// directly, while the fixture's tests build a small level in memory and let the widgets react to
// it. Those that need a page describe it first, then go through LoadAssets, LoadUi, sometimes
// LoadTexts, and SetupLevel before looking the widget up by name; simpler ones create the widget
// straight from a template. A test then writes the state the widget reads, such as mission info or
// the camera matrix, calls Update, and checks the shown bit, the text or the timer. Frame time
// comes from the global g_kivClock.dt, so a change to it lasts into later updates.
class HudWidgetTest : public UiTest {
  protected:
    // Each template gets only a name, with no animation or skin, which is enough to create a
    // widget that is never drawn. The assertion inside leaves just this helper, so a failed load
    // shows up in the caller as a null widget.
    void Build(const std::vector<std::string>& templates) {
        UiLevel level;
        for (const std::string& name : templates) level.templates.push_back({name, {}, {}, ""});
        ASSERT_TRUE(LoadAssets(level));
    }
    // A model widget's template: a square of the half size on the texture,
    // with its animation and reference pose lasting end ticks.
    static void AddModelWidget(UiLevel& level, const std::string& name, const std::string& texture,
                               float half, int32_t end) {
        SknMaterial material;
        material.textures[0] = "textures\\" + texture + ".tga";
        material.colours[0] = 0xFFFFFFFFu;
        // The skin and the animations are stored under a folder and an extension, but the template
        // names them bare. All of these names are built from the one widget name and have to keep
        // agreeing, as does the bone "bar", which both the mesh and the animation tree use.
        level.skins.push_back(
            SknNamed("models\\" + name + "_lod0.skn", {{"lod0", {SknHWSquareMesh("bar", material, half)}}}));
        for (const std::string& anim : {name, name + "_ref"})
            level.anims.push_back(
                AnmNamed("anims\\" + anim + ".anm", 0, end, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
        level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
    }
    // The behaviour name decides which class is made, and the template supplies its data. The
    // result is null if nothing was made or if the object is not a T, so callers assert on it
    // before use.
    template <class T>
    T* Make(const char* behaviour, const char* templateName) {
        Object* made = CreateObject(behaviour, templateName, m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 1);
        return dynamic_cast<T*>(made);
    }
};

TEST(HudHealthTest, ColourRowsAndTheBlinkOfLowHealth) {
    // The rows sit on both sides of each limit. A fraction above 0.5 gives row 0, one above 0.25
    // up to and including 0.5 gives 0.25, and anything lower gives 0.5. Blinking starts at 0.2
    // inclusive, inside the last row, so 0.21 has the low colour but holds still.
    const struct {
        float fraction, row;
        bool blinks;
    } rows[] = {{1.0f, 0.0f, false}, {0.51f, 0.0f, false}, {0.5f, 0.25f, false}, {0.26f, 0.25f, false},
                {0.25f, 0.5f, false}, {0.21f, 0.5f, false}, {0.2f, 0.5f, true},  {0.0f, 0.5f, true}};
    for (const auto& r : rows) {
        // A new bar for each row keeps the blink state of one fraction from reaching the next.
        UIHealthBar bar;
        bar.Step(r.fraction, 0.1f);
        EXPECT_FLOAT_EQ(bar.GetRow(), r.row) << r.fraction;
        EXPECT_EQ(bar.IsBlinking(), r.blinks) << r.fraction;
    }
    // Blinking: down by 2 a second to 0, then up by 8 a second.
    UIHealthBar bar;
    // The fade starts at 1: 1 - 2 * 0.25 = 0.5, then 0.5 - 0.5 = 0, where it turns, then 0 + 8 *
    // 0.0625 = 0.5. The steps are powers of two, so the sums are exact and the check against 0
    // holds.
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
    // The three values fit 1 - distance / 500, held at 0 from below: 250 gives 0.5, and 600 would
    // give -0.2 but stays at 0.
    EXPECT_EQ(UIObjectiveCompass::DistanceTime(600.0f), 0.0f);
    EXPECT_FLOAT_EQ(UIObjectiveCompass::DistanceTime(250.0f), 0.5f);
    EXPECT_FLOAT_EQ(UIObjectiveCompass::DistanceTime(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(UICompass::DialTime(-1.0f, 0.0f), 1.0f);  // atan2 = pi
    // The dial is (atan2(y, x) + pi) / (2 * pi) for a direction (x, y). Here atan2 is pi / 2, so
    // the result is 1.5 * pi / (2 * pi) = 0.75.
    EXPECT_FLOAT_EQ(UICompass::DialTime(0.0f, 1.0f), 0.75f);
}

// The compass's dial holds its animation at the heading's fraction of the
// animation's length, and follows the camera as it turns, however much time passes.
TEST_F(HudWidgetTest, TheCompassHoldsItsDialAtTheHeadingsFraction) {
    UiLevel level;
    AddModelWidget(level, "ui_compass", "logo_tex", 6.0f, 60);
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    spec.widgets.push_back(SpecWidget(spec, "ui_compass", "pui_main", "ref_left"));
    ASSERT_TRUE(LoadAssets(level));
    ASSERT_TRUE(LoadUi(spec));
    m_ui->SetupLevel();
    auto* compass = dynamic_cast<UICompass*>(m_ui->FindWidget(nullptr, "ui_compass"));
    ASSERT_NE(compass, nullptr);
    // The step is the time handed to the animation after the update. The half seconds would carry
    // a playing animation onwards, so they show that the dial is held and not run.
    const struct {
        float x, y, dial, step;
    } headings[] = {{0.0f, 1.0f, 0.75f, 0.0f}, {1.0f, 0.0f, 0.5f, 0.5f}, {0.0f, -1.0f, 0.25f, 0.5f}};
    for (const auto& h : headings) {
        // The camera looks along (x, y), level, up along z.
        KIV_Matrix world;
        KIV_Matrix::SetIdentity(world);
        // These are the camera's right, up and backward axes in the world. Looking along (0, 1)
        // they are (1, 0, 0), (0, 0, 1) and (0, -1, 0); the third is the view direction negated.
        const float columns[3][3] = {{h.y, -h.x, 0.0f}, {0.0f, 0.0f, 1.0f}, {-h.x, -h.y, 0.0f}};
        // The matrix is stored by rows, so column c goes to elements c, 4 + c and 8 + c. The loops
        // write only the rotation part; the rest keeps its identity values.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) world.m[4 * r + c] = columns[c][r];
        world.flags = KIV_MATRIX_ROTATION;
        // The game keeps the matrix from world to camera, so the camera's placement in the world
        // has to be inverted first.
        KIV_Matrix::Invert(world, m_game->m_cameraMat);
        // Update has to come first: it takes the heading from the camera, and the animation step
        // then places the frame from it.
        compass->Update();
        Object::UpdateAnimation(compass, h.step, false);
        EXPECT_FLOAT_EQ(compass->GetDialTime(), h.dial) << h.x << ", " << h.y;
        const AnimInfo* dial = compass->GetAnimInfo(0);
        ASSERT_NE(dial, nullptr);
        const float length = compass->GetAnimLength(dial->curAnimType);
        ASSERT_GT(length, 0.0f);
        // A heading of 0.75 wants the frame three quarters along the animation, whatever length
        // the loaded animation reports.
        EXPECT_NEAR(dial->curFrame, h.dial * length, 1e-4f) << h.x << ", " << h.y;
    }
}

TEST_F(HudWidgetTest, AHitFromTheLeftLightsOnlyTheLeftIndicator) {
    Build({"ui_hit_top", "ui_hit_bottom", "ui_hit_left", "ui_hit_right"});
    std::vector<UIHitIndicator*> hits;
    // The order matters later: the left indicator is hits[2].
    for (const char* name : {"ui_hit_top", "ui_hit_bottom", "ui_hit_left", "ui_hit_right"}) {
        hits.push_back(Make<UIHitIndicator>(name, name));
        ASSERT_NE(hits.back(), nullptr) << name;
    }
    m_game->m_aiGlobals.damageFlashDuration = 0.5f;
    m_game->m_missionInfo.playerDamageFlashFlags = 4 | 0x100;  // the left, and a bit no indicator has
    // Each indicator looks for its own bit and clears it once taken, so 0x104 becomes 0x100 and
    // the bit that belongs to none of them stays.
    for (UIHitIndicator* hit : hits) hit->Update();
    EXPECT_EQ(m_game->m_missionInfo.playerDamageFlashFlags, 0x100u);
    for (UIHitIndicator* hit : hits)
        EXPECT_EQ((hit->m_widgetFlags & UI_WIDGET_SHOWN) != 0, hit->GetDirection() == 4) << hit->GetDirection();
    // It goes out when its time is up.
    g_kivClock.dt = 0.3f;
    // With a flash of 0.5 s, one step of 0.3 s leaves the indicator lit, and the second brings the
    // total to 0.6 s and puts it out.
    hits[2]->Update();
    EXPECT_TRUE(hits[2]->m_widgetFlags & UI_WIDGET_SHOWN);
    hits[2]->Update();
    EXPECT_FALSE(hits[2]->m_widgetFlags & UI_WIDGET_SHOWN);
}

TEST_F(HudWidgetTest, TheMissionTimerShowsMinutesAndSecondsAndHidesForANegativeTime) {
    Build({});
    auto* timer = Make<UITextWidget>("ui_mission_timer", "ui_text");
    ASSERT_NE(timer, nullptr);
    // The behaviour name picks the timer class even though the template is the general text one.
    EXPECT_NE(dynamic_cast<UIMissionTimer*>(timer), nullptr);
    EXPECT_FALSE(timer->m_widgetFlags & UI_WIDGET_SHOWN);  // until a time is set
    // Part seconds round up before the split into minutes: 59.2 becomes 60 and reads 1:00, 61.5
    // becomes 62 and reads 1:02. Seconds take two digits, minutes as many as they need. Zero is
    // still a time to show; only a negative one hides the text.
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
    // Setting the shown bit is how a text is asked for. The next Update notices it and starts the
    // 3 s, with that same frame already taken off.
    attack->m_widgetFlags |= UI_WIDGET_SHOWN;
    attack->Update();
    EXPECT_FLOAT_EQ(attack->GetTimer(), 3.0f - g_kivClock.dt);
    back->m_widgetFlags |= UI_WIDGET_SHOWN;
    // The newer text hides the older from its own Update; attack is not updated in between.
    back->Update();
    EXPECT_FALSE(attack->m_widgetFlags & UI_WIDGET_SHOWN);
    EXPECT_TRUE(back->m_widgetFlags & UI_WIDGET_SHOWN);
    // The older text stays hidden for the newer one's 3 s, whichever of the
    // two updates first in a frame; it does not come back and push the
    // newer away in turn. Then both are gone until one is shown again.
    const float frameTime = g_kivClock.dt;
    for (bool attackFirst : {true, false}) {
        // The steps before leave one of the texts showing, in the first round as in the second, so
        // both are made to give way before a round begins.
        for (UITeammateText* text : {attack, back}) text->GiveWay();
        attack->m_widgetFlags |= UI_WIDGET_SHOWN;
        // attack starts its 3 s here, at the ordinary frame time, so almost all of it is left when
        // back is asked for.
        attack->Update();
        back->Update();
        g_kivClock.dt = 0.1f;
        back->m_widgetFlags |= UI_WIDGET_SHOWN;  // a second text within the first one's 3 s
        int backShown = 0;
        // Forty frames of 0.1 s make 4 s, enough to see the newer text through its 3 s and out
        // again.
        for (int frame = 0; frame < 40; ++frame) {
            for (UITeammateText* text : attackFirst ? std::vector{attack, back} : std::vector{back, attack})
                text->Update();
            EXPECT_FALSE(attack->m_widgetFlags & UI_WIDGET_SHOWN) << attackFirst << " frame " << frame;
            backShown += (back->m_widgetFlags & UI_WIDGET_SHOWN) != 0;
        }
        // Shown frames are counted after each update. The thirtieth step brings the timer to about
        // 0, and rounding in the repeated 0.1 decides whether that frame still counts, so 29 and
        // 30 are both right.
        EXPECT_GE(backShown, 29) << attackFirst;
        EXPECT_LE(backShown, 30) << attackFirst;
        EXPECT_FALSE(back->m_widgetFlags & UI_WIDGET_SHOWN) << attackFirst;
        // With both times run out, nothing holds attack back any longer and it can be shown again.
        attack->m_widgetFlags |= UI_WIDGET_SHOWN;
        attack->Update();
        EXPECT_TRUE(attack->m_widgetFlags & UI_WIDGET_SHOWN) << attackFirst;
        // The clock is global, and the next round's first updates expect the ordinary frame time
        // again.
        g_kivClock.dt = frameTime;
    }
}

TEST(HudMeterTest, TheBarsTextureMovesByHalfTheMissingValue) {
    // The offset is (1 - value) / 2 with the value first held between 0 and 1: 0.4 gives 0.6 / 2 =
    // 0.3, while 1.5 counts as full and -1 as empty.
    const struct {
        float value, v;
    } rows[] = {{1.0f, 0.0f}, {0.4f, 0.3f}, {0.0f, 0.5f}, {1.5f, 0.0f}, {-1.0f, 0.5f}};
    for (const auto& r : rows) EXPECT_FLOAT_EQ(UIMeterWidget::VOffset(r.value), r.v) << r.value;
    // A flag base without a maximum has an empty dial, not a division by zero.
    EXPECT_EQ(UIFlagBase::DialFraction(30.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(UIFlagBase::DialFraction(30.0f, 120.0f), 0.25f);
}

TEST(HudBriefingTest, TheStatsLineGoesThroughTheCheckedFormatter) {
    // A format may use the key name once, as text, or not at all. Anything else is refused, and
    // the message then has to stay exactly as it was.
    const struct {
        const char16_t* format;
        bool joined;
        const char16_t* result;
    } rows[] = {
        {u"Press %s to go on", true, u"Well done<br><br>Press Enter to go on"},
        {u"Go on", true, u"Well done<br><br>Go on"},
        {u"%s then %s", false, u"Well done"},  // a second argument the caller does not give
        {u"%n", false, u"Well done"},
        {u"%d", false, u"Well done"},  // the key name is no number
    };
    for (const auto& r : rows) {
        // The line is added in place, so each row needs a fresh message.
        char16_t message[64] = u"Well done";
        EXPECT_EQ(UIMissionBriefing::AppendStatsLine(message, 64, r.format, u"Enter"), r.joined)
            << int(&r - rows);
        EXPECT_EQ(Wide(message), r.result);
    }
    char16_t message[64] = u"Well done";
    EXPECT_FALSE(UIMissionBriefing::AppendStatsLine(message, 64, nullptr, u"Enter")) << "no such text";
    // A long message keeps within its buffer.
    char16_t small[12] = u"Well done";
    EXPECT_TRUE(UIMissionBriefing::AppendStatsLine(small, 12, u"Press %s", u"Enter"));
    // Twelve characters hold eleven and the terminator: the nine of "Well done" and the first two
    // of the break. The cut text still counts as joined.
    EXPECT_EQ(Wide(small), u"Well done<b");
}

TEST_F(HudWidgetTest, TheBriefingShowsTheMissionTextWithTheStatsLineOnceAndItsBackground) {
    UiLevel level;
    level.templates.push_back({"ui_text_bkd", {}, {}, ""});
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    spec.widgets.push_back(SpecWidget(spec, "ui_text_bkd", "pui_main", "ref_logo"));
    spec.texts.push_back(SpecText(spec, "ui_mission_briefing", "pui_main", "ref_title"));
    ASSERT_TRUE(LoadAssets(level));
    ASSERT_TRUE(LoadUi(spec));
    ASSERT_TRUE(LoadTexts({{"ui_mission_briefing", u""}, {"ui_stats_ok", u"Press %s"}}));
    m_ui->SetupLevel();
    auto* briefing = dynamic_cast<UIMissionBriefing*>(m_ui->FindTextWidget("ui_mission_briefing"));
    UIWidget* background = m_ui->FindWidget(nullptr, "ui_text_bkd");
    ASSERT_NE(briefing, nullptr);
    ASSERT_NE(dynamic_cast<UITextBackground*>(background), nullptr);
    // The background is the HUD's linked widget, and the checks below expect it to show and hide
    // together with the briefing.
    EXPECT_EQ(m_ui->GetLinkedHudWidget(), background);
    EXPECT_FALSE(background->m_widgetFlags & UI_WIDGET_SHOWN);

    briefing->Update();
    EXPECT_FALSE(briefing->m_widgetFlags & UI_WIDGET_SHOWN) << "no message box open";

    // A delayed text waits out its delay in game time, then is shown.
    m_game->ShowMissionText(u"Find the key", 0x2 | 0x8);
    // After one update 0.6 s have passed and the delay is not over; after the second, at 1.2 s, it
    // is.
    g_kivClock.dt = 0.6f;
    briefing->Update();
    EXPECT_FALSE(briefing->m_widgetFlags & UI_WIDGET_SHOWN);
    briefing->Update();
    EXPECT_TRUE(briefing->m_widgetFlags & UI_WIDGET_SHOWN);
    EXPECT_EQ(Wide(briefing->GetText()), u"Find the key");
    EXPECT_TRUE(background->m_widgetFlags & UI_WIDGET_SHOWN);

    // A text with the statistics flag gets the line naming the MenuSelect key, once.
    m_game->ShowMissionText(u"Mission over", 0x4 | 0x8 | 0x1);
    // This text carries no delay, so a single update is enough to show it.
    briefing->Update();
    const std::u16string shown = Wide(briefing->GetText());
    // Only the start is compared, because the key's name after "Press " depends on the binding.
    EXPECT_EQ(shown.rfind(u"Mission over<br><br>Press ", 0), 0u) << std::string(shown.begin(), shown.end());
    // The flag is cleared once the line has been added; if it stayed set, the next update would
    // add the line a second time.
    EXPECT_EQ(m_game->m_missionInfo.missionText.shownFlags & 0x4, 0);
    EXPECT_TRUE(briefing->m_widgetFlags & UI_WIDGET_TEXT_SHORT) << "a big text";
    briefing->Update();
    EXPECT_EQ(Wide(briefing->GetText()), shown);

    // Closing the message box is enough; the next update hides the text and its background.
    m_game->m_missionInfo.missionText.showing = 0;
    briefing->Update();
    EXPECT_FALSE(briefing->m_widgetFlags & UI_WIDGET_SHOWN);
    EXPECT_FALSE(background->m_widgetFlags & UI_WIDGET_SHOWN);
}

TEST_F(HudWidgetTest, ThePeasantCountersShowOnlyInAMissionThatSavesPeasants) {
    UiLevel level;
    level.templates.push_back({"ui_peasant", {}, {}, ""});
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    spec.widgets.push_back(SpecWidget(spec, "ui_peasant", "pui_main", "ref_logo"));
    spec.texts.push_back(SpecText(spec, "ui_safe_count", "pui_main", "ref_title"));
    spec.texts.push_back(SpecText(spec, "ui_return_count", "pui_main", "ref_left"));
    ASSERT_TRUE(LoadAssets(level));
    ASSERT_TRUE(LoadUi(spec));
    ASSERT_TRUE(LoadTexts({{"ui_safe_count", u""}, {"ui_return_count", u""}}));
    m_ui->SetupLevel();
    auto* saved = dynamic_cast<UIPeasantCount*>(m_ui->FindTextWidget("ui_safe_count"));
    auto* carried = dynamic_cast<UIPeasantCount*>(m_ui->FindTextWidget("ui_return_count"));
    auto* icon = dynamic_cast<UIPeasantIcon*>(m_ui->FindWidget(nullptr, "ui_peasant"));
    ASSERT_NE(saved, nullptr);
    ASSERT_NE(carried, nullptr);
    ASSERT_NE(icon, nullptr);
    MissionInfo& mi = m_game->m_missionInfo;
    // The two counts differ from each other, so the text checks at the end would notice if the
    // counters were swapped. They are also above zero while the maximum is not yet set, which
    // shows that the maximum alone decides whether the widgets appear.
    mi.peasantNumSaved = 4;
    mi.peasantsCarried = 2;
    for (UIWidget* w : std::vector<UIWidget*>{saved, carried, icon}) {
        w->Update();
        EXPECT_FALSE(w->m_widgetFlags & UI_WIDGET_SHOWN);
    }
    mi.peasantMaxSaved = 6;
    for (UIWidget* w : std::vector<UIWidget*>{saved, carried, icon}) {
        w->Update();
        EXPECT_TRUE(w->m_widgetFlags & UI_WIDGET_SHOWN);
    }
    EXPECT_EQ(Wide(saved->GetText()), u"4");
    EXPECT_EQ(Wide(carried->GetText()), u"2");
}

TEST_F(HudWidgetTest, ASlotsHitBoxIsASquareAroundItsPlaceButOnTheMissionBombs) {
    UiLevel level;
    level.templates.push_back({"ui_slot", {}, {}, ""});
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    spec.widgets.push_back(SpecWidget(spec, "ui_slot", "pui_main", "ref_logo"));
    ASSERT_TRUE(LoadAssets(level));
    ASSERT_TRUE(LoadUi(spec));
    m_ui->SetupLevel();
    auto* slot = dynamic_cast<UISlot*>(m_ui->FindWidget(nullptr, "ui_slot"));
    ASSERT_NE(slot, nullptr);
    // A slot holds -1 until an index is given to it.
    EXPECT_EQ(slot->m_slotIndex[0], -1);
    slot->UpdateLayout();
    const float* r = slot->GetRect();  // the place is (160, 240) on the 640 x 480 screen
    // The place is 160 / 640 = 0.25 across and 240 / 480 = 0.5 down. The box is stored as left,
    // right, top, bottom in fractions of the screen: 0.17 to 0.33 and 0.43 to 0.57.
    EXPECT_FLOAT_EQ(r[0], 0.25f - 0.08f);
    EXPECT_FLOAT_EQ(r[1], 0.25f + 0.08f);
    EXPECT_FLOAT_EQ(r[2], 0.5f - 0.07f);
    EXPECT_FLOAT_EQ(r[3], 0.5f + 0.07f);
    // The first point is inside both ranges. The second is at the middle height but at 0.35 lies
    // past the right edge of 0.33.
    EXPECT_TRUE(slot->HitTest(0.3f, 0.55f));
    EXPECT_FALSE(slot->HitTest(0.35f, 0.5f));
}

TEST_F(HudWidgetTest, TheShopHealthBarMovesItsTextureOnlyOnItsOwnPart) {
    UiLevel level;
    level.textures.push_back({"Blah01", 0xFF20C020u});
    AddModelWidget(level, "ui_pub_health", "Blah01", 20.0f, 30);
    UiChunkSpec spec;
    SpecPageObject(spec, "pui_main");
    spec.widgets.push_back(SpecWidget(spec, "ui_pub_health", "pui_main", "ref_left"));
    // The logo stands on the same page as a part with a different texture, to be drawn after the
    // bar.
    spec.widgets.push_back(SpecWidget(spec, "ui_logo", "pui_main", "ref_logo"));
    ASSERT_TRUE(LoadAssets(level));
    ASSERT_TRUE(LoadUi(spec));
    m_ui->SetupLevel();
    auto* health = dynamic_cast<UIMeterWidget*>(m_ui->FindWidget(nullptr, "ui_pub_health"));
    ASSERT_NE(health, nullptr);
    EXPECT_FLOAT_EQ(health->GetValue(), 1.0f);
    // The value is set through the manager by widget name, the bar having started full at 1.
    m_ui->SetHudValue("ui_pub_health", 0.4f);
    EXPECT_FLOAT_EQ(health->GetValue(), 0.4f);
    m_ui->ShowPage("pui_main", true, true);

    // The bar's own part takes the matrix; the logo's part keeps plain coordinates.
    m_device->SetTextureMatrix(KIV_Matrix{}, 0);
    health->Render();
    // Drawing leaves the matrix on the device, where it can be read back. Element 6 is the
    // vertical shift, (1 - 0.4) / 2 = 0.3, and element 2, the horizontal one, stays 0.
    EXPECT_FLOAT_EQ(m_device->GetTextureMatrix(0).m[6], 0.3f);
    EXPECT_FLOAT_EQ(m_device->GetTextureMatrix(0).m[2], 0.0f);
    KIV_Matrix marked{};
    KIV_Matrix::SetIdentity(marked);
    // The bar's own shift never goes above 0.5, so 0.9 cannot come from it and is still there only
    // if drawing the logo leaves the matrix alone.
    marked.m[6] = 0.9f;
    m_device->SetTextureMatrix(marked, 0);
    m_ui->FindWidget(nullptr, "ui_logo")->Render();
    EXPECT_FLOAT_EQ(m_device->GetTextureMatrix(0).m[6], 0.9f) << "another texture: untouched";
}

}  // namespace
