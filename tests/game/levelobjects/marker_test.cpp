/*
 * Levels made of marker instances show how markers with the same tag join into one spline and what
 * following it does to a character. Key describes one instance, LoadMarkers puts a list of them
 * into a level, and FindMarker fetches the head for a tag. The tests then drive that head through
 * StepSpline, UpdateSplineFollow or FollowSpline and read the outcome from the character's path
 * and from what RecordingAI wrote down. Instance numbers start at 1 and follow the list given to
 * LoadMarkers, not the sequence numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/generic_ai_object.h"
#include "game/levelobjects/marker_object.h"
#include "tests/game/levelobjects/level_object_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// An AI character that notes what the spline asks of it.
class RecordingAI : public GenericAIObject {
  public:
    // Alerts are counted apart from the target, because an alert may carry a null target and
    // lastTarget alone could not show that it came.
    void AlertToTarget(Object* target) override {
        ++alerts;
        lastTarget = target;
    }
    void OnAlarmRaised() override { ++alarms; }
    void PlayICAnim(const char* name, int32_t) override { interactions.push_back(name); }
    void HoldPosition(int32_t attention, int32_t) override { holds.push_back(attention); }

    int alerts = 0;
    Object* lastTarget = nullptr;
    int alarms = 0;
    std::vector<std::string> interactions;
    std::vector<int32_t> holds;
};

// The sequence number doubles as the x position, so Key(1, 2) stands at x = 2 with tag 1.
InstanceSpec Key(uint32_t group, int32_t sequence, std::vector<PropValue> values = {}) {
    values.push_back(PropValue::Int("marker_tag", int32_t(group)));
    values.push_back(PropValue::Int("sequence", sequence));
    return PlaceInstance("marker", float(sequence), 0, 0, values);
}

class MarkerTest : public LevelObjectTest {
  protected:
    // Each marker inherits the action "hide" from the shared table unless its instance names
    // another. Tables in more describe the other kinds of object a test places, such as the bell.
    void LoadMarkers(std::vector<InstanceSpec> instances, std::vector<PropertyTableSpec> more = {}) {
        std::vector<PropertyTableSpec> tables = {{"marker_props", {PropValue::String("action", "hide")}}};
        tables.insert(tables.end(), more.begin(), more.end());
        Load(Level(tables, std::move(instances)));
    }
    RecordingAI* MakeAI() {
        auto* ai = new RecordingAI();
        // This character is made by the test and not placed by the level, so Init gets null for
        // all four arguments.
        ai->Init(nullptr, nullptr, nullptr, nullptr);
        return ai;
    }
};

TEST_F(MarkerTest, HeadGathersItsKeysInSequenceOrder) {
    LoadMarkers({Key(1, 0), Key(1, 2), Key(1, 1, {PropValue::Float("speed", 3.0f)}), Key(2, 0), Key(1, 1)});
    auto* head = MarkerObject::FindMarker(0, 1);
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(head->GetKeyCount(), 4u);
    // Equal sequence numbers keep the order of the markers list.
    const MarkerObject* expected[] = {Instance<MarkerObject>(1), Instance<MarkerObject>(3),
                                      Instance<MarkerObject>(5), Instance<MarkerObject>(2)};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(head->GetKey(i), expected[i]) << i;
    EXPECT_EQ(MarkerObject::FindMarker(0, 2)->GetKeyCount(), 1u);
    EXPECT_EQ(Instance<MarkerObject>(2)->GetKeyCount(), 0u);  // only heads gather

    // The head holds each key until it leaves play.
    const int32_t held = expected[3]->GetRefCount();
    head->Remove();
    EXPECT_EQ(expected[3]->GetRefCount(), held - 1);
}

TEST_F(MarkerTest, OnlyTheInstancesOwnActionSetsAnActionBit) {
    // The IC prefix is in capitals here and in small letters in the key action test below, so both
    // spellings have to be recognised.
    LoadMarkers({Key(1, 0), Key(1, 1, {PropValue::String("action", "Attention_Guard")}),
                 Key(1, 2, {PropValue::String("action", "IC_climb_ladder")}),
                 Key(1, 3, {PropValue::Bool("strict", true), PropValue::Bool("face_dir", true)})});
    // The template's "hide" does not count.
    EXPECT_EQ(Instance<MarkerObject>(1)->GetFlags(), 0u);
    EXPECT_STREQ(Instance<MarkerObject>(1)->GetAction(), "hide");
    EXPECT_EQ(Instance<MarkerObject>(2)->GetFlags(), uint32_t(MARKER_ACTION_ATTENTION_GUARD));
    EXPECT_EQ(Instance<MarkerObject>(3)->GetFlags(), uint32_t(MARKER_ACTION_IC));
    EXPECT_EQ(Instance<MarkerObject>(4)->GetFlags(), uint32_t(MARKER_STRICT | MARKER_FACE_DIR));
}

TEST_F(MarkerTest, FollowingWalksKeyByKeySendingTriggersUntilTheEnd) {
    LoadMarkers({Key(1, 0, {PropValue::Word("trigger", 70)}), Key(1, 1, {PropValue::Word("trigger", 71)}),
                 Key(1, 2, {PropValue::Word("trigger", 72)})});
    auto* head = MarkerObject::FindMarker(0, 1);
    RecordingAI* ai = MakeAI();
    std::vector<uint32_t> heard;
    // Stepping on from -1 lands on key 0, which is how a walk begins.
    head->StepSpline(-1, ai, false);
    EXPECT_EQ(ai->GetPath()->curMarker, 0);
    for (int i = 0; i < 2; ++i) {
        // The trigger is read before the update, because the update moves curMarker on: 70 is read
        // at key 0, 71 at key 1, and 72 after the loop at key 2.
        heard.push_back(head->GetKeyTrigger(ai));
        EXPECT_EQ(head->UpdateSplineFollow(ai, false), 1);
    }
    heard.push_back(head->GetKeyTrigger(ai));
    EXPECT_EQ(head->UpdateSplineFollow(ai, false), 0);  // the end, without loop
    EXPECT_EQ(heard, (std::vector<uint32_t>{70, 71, 72}));
    EXPECT_EQ(head->FollowSpline(ai, true), 1);  // with loop it starts again
    EXPECT_EQ(ai->GetPath()->curMarker, 0);
}

TEST_F(MarkerTest, KeyActionsAskTheirOperationOfTheCharacter) {
    LoadMarkers({Key(1, 0, {PropValue::String("action", "ready_guard")}),
                 Key(1, 1, {PropValue::String("action", "ic_wave_flag")}),
                 Key(1, 2, {PropValue::String("action", "trigger_charge")}),
                 Key(1, 3, {PropValue::Bool("kill", true)})});
    auto* head = MarkerObject::FindMarker(0, 1);
    RecordingAI* ai = MakeAI();
    for (int32_t key = 0; key < 4; ++key) {
        // Setting curMarker by hand puts the character on the key under test, wherever the
        // previous action left its path.
        ai->GetPath()->curMarker = key;
        EXPECT_EQ(head->FollowSpline(ai, false), 1);
    }
    EXPECT_EQ(ai->holds, std::vector<int32_t>{0});
    // The "ic_" prefix is cut off, so "ic_wave_flag" asks for the animation "wave_flag".
    EXPECT_EQ(ai->interactions, std::vector<std::string>{"wave_flag"});
    EXPECT_EQ(ai->alerts, 1);
    EXPECT_TRUE(ai->IsDead());
}

TEST_F(MarkerTest, AlarmSoundsOnceWhoeverReachesIt) {
    // Two separate splines, tags 1 and 3, name the same bell by its tag 77. The second character
    // therefore meets an alarm that was raised from another head.
    LoadMarkers({Key(1, 0, {PropValue::Word("alarm_tag", 77)}), Key(1, 1),
                 Key(3, 0, {PropValue::Word("alarm_tag", 77)}), PlaceInstance("bell", 0, 0, 0)},
                {{"bell_props", {PropValue::Word("tag", 77)}}});
    RecordingAI* first = MakeAI();
    RecordingAI* second = MakeAI();
    MarkerObject::FindMarker(0, 1)->FollowSpline(first, false);
    MarkerObject::FindMarker(0, 3)->FollowSpline(second, false);
    EXPECT_EQ(first->alarms, 1);
    EXPECT_EQ(second->alarms, 0);
    EXPECT_TRUE(Instance(4)->IsInList(m_game->m_objects->GetList(OBJLIST_ALARMS)));
}

TEST_F(MarkerTest, ChargePercentageDecidesWhetherATargetComesFromTheRange) {
    // At 100 and 0 per cent the outcome does not hang on a random draw. The target's tag 55 lies
    // within 50 to 60, so 100 finds it, while 0 still alerts the character but with a null target.
    for (uint32_t percent : {100u, 0u}) {
        SCOPED_TRACE(percent);
        LoadMarkers(
            {Key(1, 0,
                 {PropValue::String("action", "trigger_charge_tag"),
                  PropValue::Word("obj_charge_tag_min", 50), PropValue::Word("obj_charge_tag_max", 60),
                  PropValue::Word("obj_charge_pct", percent)}),
             Key(1, 1), PlaceInstance("target", 0, 0, 0)},
            {{"target_props", {PropValue::Word("tag", 55)}}});
        RecordingAI* ai = MakeAI();
        EXPECT_EQ(MarkerObject::FindMarker(0, 1)->FollowSpline(ai, false), 1);
        EXPECT_EQ(ai->alerts, 1);
        EXPECT_EQ(ai->lastTarget, percent == 100 ? Instance(3) : nullptr);
        EXPECT_EQ(ai->GetPath()->curMarker, 1);  // a charge by tag goes on along the spline
    }
}

TEST_F(MarkerTest, SwitchingToAMissingSplineIsReportedAndLeavesTheCharacter) {
    // A range with equal ends leaves one choice: 9, which no marker has, or 5, which has a head
    // and one more key.
    LoadMarkers({Key(1, 0, {PropValue::Int("marker_next_min", 9), PropValue::Int("marker_next_max", 9)}),
                 Key(1, 1),
                 Key(4, 0, {PropValue::Int("marker_next_min", 5), PropValue::Int("marker_next_max", 5)}),
                 Key(5, 0), Key(5, 1)});
    RecordingAI* ai = MakeAI();
    DebugCapture capture;
    EXPECT_EQ(MarkerObject::FindMarker(0, 1)->FollowSpline(ai, false), 1);
    // Flush first, so that the message has reached the capture when it is searched.
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("Switching to spline that does not exists\nMarker_Tag 9"),
              std::string::npos);
    EXPECT_EQ(ai->GetSpline(), nullptr);

    EXPECT_EQ(MarkerObject::FindMarker(0, 4)->FollowSpline(ai, false), 1);
    EXPECT_EQ(ai->GetSpline(), MarkerObject::FindMarker(0, 5));
    EXPECT_EQ(ai->GetPath()->curMarker, 0);
}

}  // namespace
