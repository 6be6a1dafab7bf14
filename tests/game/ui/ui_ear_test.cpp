// The "ui_ear" object: triggers become mission texts and compass objectives.
#include "game/ui/ui_ear.h"
#include "tests/game/ui/ui_fixture.h"

namespace {

// Builds one ear from a property table and sends it triggers directly through OnTrigger, with no
// sender. The results are read from the game's mission info.
class UiEarTest : public UiTest {
  protected:
    // The properties are numbered from 01 and the getters from 0, so text_display_03 is read as
    // GetTextKey(2). Text slot 02 is left out on purpose of the table, which shows that a gap does
    // not stop slot 03. Tag 41 stands in both a text slot and an objective slot, so one trigger
    // sets off both. The result is null if the created object is of another class.
    UIEarObject* MakeEar() {
        UiLevel level;
        level.tables.push_back({"ear_props",
                                {PropValue::String("behavior", "ui_ear"), PropValue::Word("text_trigger_receive_01", 40),
                                 PropValue::String("text_display_01", "ui_m1_radio"),
                                 PropValue::Word("text_trigger_receive_03", 41),
                                 PropValue::String("text_display_03", "ui_m1_goal"),
                                 PropValue::Word("objective_trigger_receive_02", 41),
                                 PropValue::Word("objective_tag_02", 900), PropValue::Float("text_display_time", 3.0f)}});
        level.templates.push_back({"radio_ear", {}, {}, "ear_props"});
        EXPECT_TRUE(LoadAssets(level));
        EXPECT_TRUE(LoadTexts({{"ui_m1_radio", u"The radio crackles."}, {"ui_m1_goal", u"Reach the hut."}}));
        return dynamic_cast<UIEarObject*>(
            CreateObject(nullptr, "radio_ear", m_system, nullptr, 1023, nullptr, nullptr, nullptr, 0, 170, 1));
    }
};

TEST_F(UiEarTest, ItReadsItsTriggersAndTextsAndStaysOutOfTheWorld) {
    UIEarObject* ear = MakeEar();
    ASSERT_NE(ear, nullptr);
    EXPECT_EQ(ear->GetTypeId(), 150);
    EXPECT_EQ(ear->GetTextTrigger(0), 40u);
    EXPECT_EQ(Wide(ear->GetText(0)), u"The radio crackles.");
    EXPECT_STREQ(ear->GetTextKey(2), "ui_m1_goal");
    EXPECT_EQ(ear->GetObjectiveTag(1), 900u);
    EXPECT_EQ(ear->GetDisplayTime(), 3.0f);
    EXPECT_FALSE(ear->IsVisible());
    EXPECT_EQ(ear->GetBody(), nullptr);
}

TEST_F(UiEarTest, ATextTriggerShowsItsTextAndAnObjectiveTriggerMakesItTheObjective) {
    UIEarObject* ear = MakeEar();
    ASSERT_NE(ear, nullptr);
    MissionInfo& mi = m_game->m_missionInfo;
    // A plain text waits as the delayed mission text (flags 3) and is not the objective.
    EXPECT_FALSE(ear->OnTrigger(nullptr, 40)) << "the tag is left for the other objects";
    EXPECT_EQ(mi.missionText.delayed.pending, 1.0f);
    EXPECT_EQ(mi.missionText.delayed.flags, 1u);
    EXPECT_EQ(Wide(mi.missionText.delayed.text), u"The radio crackles.");
    // Tag 40 is in no objective slot, so the compass keeps no objective.
    EXPECT_EQ(mi.compassObjectiveTag, 0u);
    EXPECT_FALSE(m_game->IsPaused());
    // The objective trigger sets the compass first; its text becomes the current objective.
    ear->OnTrigger(nullptr, 41);
    EXPECT_EQ(mi.compassObjectiveTag, 900u);
    // The plain text gave 1; the objective's text has the bit 0x10 as well, 0x11 in all.
    EXPECT_EQ(mi.missionText.delayed.flags, 0x11u);
    // There is one delayed text, so the second trigger's text replaces the first.
    EXPECT_EQ(Wide(mi.missionText.delayed.text), u"Reach the hut.");
    ear->OnTrigger(nullptr, 99);  // a tag it does not know
    EXPECT_EQ(Wide(mi.missionText.delayed.text), u"Reach the hut.");
}

}  // namespace
