/*
 * Tests the level objects that react to triggers, time or volumes: counter, timer, army timer,
 * broadcast volume and sound ear. A test describes the object as properties, loads the level, then
 * drives it with Send, Frames or direct volume calls. What the object sends is read from a
 * TriggerRecorder placed in the same game, and some tests also look at the object itself, the AI
 * globals or the captured log. Most timing checks use frames of 0.25 s, which add up exactly in
 * binary, so a time can be reached without being passed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "game/ai/generic_ai_object.h"
#include "game/levelobjects/army_timer_object.h"
#include "game/levelobjects/counter_object.h"
#include "game/levelobjects/sound_ear.h"
#include "game/levelobjects/timer_object.h"
#include "game/levelobjects/trigger_object.h"
#include "tests/game/levelobjects/level_object_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// Hears every trigger and keeps the tags in order.
class TriggerRecorder : public Object {
  public:
    bool OnTrigger(Object*, uint32_t tag) override {
        tags.push_back(tag);
        return false;
    }
    // Holds the tags a test sends itself as well as those the level objects send, so expected
    // lists must include both.
    std::vector<uint32_t> tags;
};

class LogicObjectTest : public LevelObjectTest {
  protected:
    // Loads the level and adds a recorder of every trigger.
    void LoadRecorded(const SampleLevel& level) {
        // The load comes first because the recorder has to live in the game that the loaded level
        // fills. Load already runs one frame, so triggers sent in that frame are not recorded; no
        // time passes in it, so a timer still starts from 0.
        Load(level);
        m_recorder = new TriggerRecorder();
        m_recorder->Init(nullptr, nullptr, nullptr, nullptr);
    }
    // Belongs to the latest LoadRecorded. Tests that load once per case get a new recorder with an
    // empty list each time, so tags do not carry over between cases.
    TriggerRecorder* m_recorder = nullptr;
};

// Puts the behavior in front of the test's own properties. The fixture turns timer_props into a
// template called timer, which the instances name.
PropertyTableSpec TimerProps(std::vector<PropValue> values) {
    values.insert(values.begin(), PropValue::String("behavior", "timer"));
    return {"timer_props", values};
}

TEST_F(LogicObjectTest, CounterSendsAtItsCountOnceOrEveryTime) {
    for (bool infinite : {false, true}) {
        SCOPED_TRACE(infinite ? "infinite" : "once");
        LoadRecorded(Level({{"counter_props",
                             {PropValue::String("behavior", "counter"),
                              PropValue::Word("receive_trigger_activate", 5), PropValue::Int("count", 3),
                              PropValue::Word("send_trigger", 6), PropValue::Bool("infinite", infinite)}}},
                           {PlaceInstance("counter", 0, 0, 0)}));
        auto* counter = Instance<CounterObject>(1);
        ASSERT_NE(counter, nullptr);
        for (int i = 0; i < 6; ++i) Send(5);
        // Six sends with a count of 3: an infinite counter sends at the third and the sixth,
        // giving two sixes, while the other sends once at the third and is gone.
        const std::vector<uint32_t> sixes(infinite ? 2 : 1, 6u);
        std::vector<uint32_t> sent;
        // The recorder also heard the six 5s sent above, so only the counter's own tag is
        // compared.
        for (uint32_t tag : m_recorder->tags)
            if (tag == 6) sent.push_back(tag);
        EXPECT_EQ(sent, sixes);
        EXPECT_EQ(Instance(1) != nullptr, infinite);  // without infinite it left play
    }
}

TEST_F(LogicObjectTest, TimerEntryFiresWhenItsTimeIsFirstPassed) {
    LoadRecorded(Level({TimerProps({PropValue::String("send_trigger_time_1", "12/2.5")})},
                       {PlaceInstance("timer", 0, 0, 0)}));
    Frames(10, 0.25);  // 2.5 s: not yet passed
    EXPECT_TRUE(m_recorder->tags.empty());
    // The eleventh frame takes the elapsed time to 2.75 s. An entry fires when the time is greater
    // than its own, not when it is equal, so 2.5 s was not enough.
    Frame(0.25);
    EXPECT_EQ(m_recorder->tags, std::vector<uint32_t>{12});
    EXPECT_EQ(Instance(1), nullptr);  // the schedule ended without loop
}

TEST_F(LogicObjectTest, TimerScheduleIsSortedAndBadEntriesAreLeftOut) {
    DebugCapture capture;
    // An entry is written as tag/time. Entry 3 has no slash and entry 4 has tag 0, so both are
    // dropped, but reading goes on after them; only a missing number ends it. That leaves 13/3.0,
    // 12/1.0 and 14/1.0, which sort to 12, 14, 13. The load passes no time, so the timer is still
    // there to be asked.
    Load(Level({TimerProps({PropValue::String("send_trigger_time_1", "13/3.0"),
                            PropValue::String("send_trigger_time_2", "12/1.0"),
                            PropValue::String("send_trigger_time_3", "no slash"),
                            PropValue::String("send_trigger_time_4", "0/2.0"),
                            PropValue::String("send_trigger_time_5", "14/1.0"),
                            PropValue::String("send_trigger_time_7", "15/0.5")})},
               {PlaceInstance("timer", 0, 0, 0)}));
    KIV_DebugFlush();
    auto* timer = Instance<TimerObject>(1);
    ASSERT_NE(timer, nullptr);
    // Entry 6 is missing, so entry 7 is never read; equal times keep their order.
    ASSERT_EQ(timer->GetScheduleCount(), 3u);
    const uint32_t tags[] = {12, 14, 13};
    const float times[] = {1.0f, 1.0f, 3.0f};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(timer->GetScheduleTag(i), tags[i]);
        EXPECT_FLOAT_EQ(timer->GetScheduleTime(i), times[i]);
    }
    EXPECT_NE(capture.All().find("\"no slash\""), std::string::npos);
}

TEST_F(LogicObjectTest, EqualTimesFireInOneFrameInTheirOrder) {
    LoadRecorded(Level({TimerProps({PropValue::String("send_trigger_time_1", "12/1.0"),
                                    PropValue::String("send_trigger_time_2", "13/1.0")})},
                       {PlaceInstance("timer", 0, 0, 0)}));
    // Four frames reach exactly 1.0 s, which passes neither entry; the fifth, at 1.25 s, passes
    // both at once.
    Frames(4, 0.25);
    EXPECT_TRUE(m_recorder->tags.empty());
    Frame(0.25);
    EXPECT_EQ(m_recorder->tags, (std::vector<uint32_t>{12, 13}));
}

TEST_F(LogicObjectTest, LoopingScheduleStartsAgainKeepingTheOvershoot) {
    LoadRecorded(
        Level({TimerProps({PropValue::Bool("loop", true), PropValue::String("send_trigger_time_1", "12/0.5"),
                           PropValue::String("send_trigger_time_2", "13/1.0")})},
              {PlaceInstance("timer", 0, 0, 0)}));
    Frames(3, 0.25);  // 12 after 0.5
    Frames(2, 0.25);  // 13 after 1.0; 0.25 s carried into the next round
    // The last entry's time is the length of a round. Five frames make 1.25 s, and 1.25 - 1.0
    // leaves 0.25 s. Resetting to 0 instead would make each round start late by the overshoot.
    EXPECT_FLOAT_EQ(Instance<TimerObject>(1)->GetElapsed(), 0.25f);
    Frames(2, 0.25);  // 12 of the second round
    EXPECT_EQ(m_recorder->tags, (std::vector<uint32_t>{12, 13, 12}));
}

TEST_F(LogicObjectTest, LoopWithoutPositivePeriodFiresABoundedNumberOfTimesAFrame) {
    const struct {
        const char* entry;
        size_t perFrame;
    } cases[] = {{"12/0", 1}, {"12/-1", 0}, {"12/0.0001", TIMER_MAX_LOOPS_PER_FRAME}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        LoadRecorded(Level(
            {TimerProps({PropValue::Bool("loop", true), PropValue::String("send_trigger_time_1", c.entry)})},
            {PlaceInstance("timer", 0, 0, 0)}));
        Frames(2, 0.25);
        EXPECT_EQ(m_recorder->tags.size(), 2 * c.perFrame);
    }
}

TEST_F(LogicObjectTest, TimerWithActivateTagWaitsForItAndStartsOnce) {
    LoadRecorded(Level({TimerProps({PropValue::Word("receive_trigger_activate", 7),
                                    PropValue::String("send_trigger_time_1", "12/0.5"),
                                    PropValue::Word("send_end_trigger", 99)})},
                       {PlaceInstance("timer", 0, 0, 0)}));
    // A full second goes by, twice the entry's time, without a trigger: the clock of a timer with
    // an activate tag does not run before the tag arrives. After it, three frames give 0.75 s and
    // pass 0.5.
    Frames(4, 0.25);
    EXPECT_TRUE(m_recorder->tags.empty());
    Send(7);
    Frames(3, 0.25);
    // The end trigger follows the last entry.
    EXPECT_EQ(m_recorder->tags, (std::vector<uint32_t>{7, 12, 99}));
}

TEST_F(LogicObjectTest, ArmyTimerReadsItsSchedulesAndChangesTheGruntLimits) {
    DebugCapture capture;
    // A platoon entry is time/marker/ladder and a grunt limit is time/maximum/unpause count. Only
    // the first platoon entry is usable, while both limits are.
    LoadRecorded(Level(
        {{"army_props",
          {PropValue::String("behavior", "army_timer"), PropValue::String("platoon_name", "platoon"),
           PropValue::Bool("loop", true), PropValue::String("create_platoon_1", "1/1/1"),
           PropValue::String("create_platoon_2", "1/5/0"), PropValue::String("create_platoon_3", "0/1/1"),
           PropValue::String("create_platoon_4", "3/1"), PropValue::String("grunt_limits_1", "0.5/20/18"),
           PropValue::String("grunt_limits_2", "0.75/30/25")}},
         {"platoon_props", {PropValue::String("behavior", "grunt_fake")}}},
        {PlaceInstance("army", 0, 0, 0)}));
    auto* army = Instance<ArmyTimerObject>(1);
    ASSERT_NE(army, nullptr);
    KIV_DebugFlush();
    // Marker 5 is outside the army's tag ranges, 0 s is no time, "3/1" lacks a field.
    EXPECT_EQ(army->GetPlatoonCount(), 1u);
    EXPECT_EQ(army->GetGruntLimitCount(), 2u);
    EXPECT_NE(capture.All().find("marker 5"), std::string::npos);
    EXPECT_NE(capture.All().find("\"3/1\" needs two '/'"), std::string::npos);

    AIGlobals& ai = m_game->m_aiGlobals;
    // The level has no global_settings object to fill these in, so the test sets them. Equal
    // values mean an army paused at its maximum, the case the first limit looks for.
    ai.armyMaxGrunts = ai.armyPauseCount = 16;
    Frames(3, 0.25);  // the first limit: the army was paused at its maximum, so it pauses at the new one
    EXPECT_EQ(ai.armyMaxGrunts, 20);
    EXPECT_EQ(ai.armyPauseCount, 20);
    EXPECT_EQ(ai.armyUnpauseCount, 18);
    ai.armyPauseCount = 3;
    // The third frame reached 0.75 s without passing it. This one goes to 1.0 s, which brings the
    // second limit but not yet the platoon due at 1.
    Frame(0.25);  // the second: not paused at the maximum, so it takes the unpause count
    EXPECT_EQ(ai.armyMaxGrunts, 30);
    EXPECT_EQ(ai.armyPauseCount, 25);

    // The platoon's template makes a fake platoon; this level gives it no
    // reference points, so its first update takes it away again.
    for (int i = 0; i < ARMY_TAG_RANGES; ++i) {
        // The ranges must be set before the next frame, which goes to 1.25 s and passes the
        // platoon's time.
        ai.armyMarkerTagMin[i] = uint32_t(10 + i);
        ai.armyMarkerTagMax[i] = uint32_t(20 + i);
    }
    Frame(0.25);
    KIV_DebugFlush();
    EXPECT_EQ(capture.All().find("makes no platoon"), std::string::npos);
    EXPECT_NE(capture.All().find("Fake Grunt has no valid ref points"), std::string::npos) << capture.All();
}

TEST_F(LogicObjectTest, OneShotDoorMatEntersEveryTimeAndExitsOnce) {
    LoadRecorded(Level({{"mat_props",
                         {PropValue::String("behavior", "broadcast"), PropValue::Word("on_enter", 10),
                          PropValue::Word("on_exit", 11), PropValue::Bool("one_shot", true),
                          PropValue::Bool("door_mat", true)}}},
                       {PlaceInstance("mat", 0, 0, 0)}));
    auto* mat = Instance<TriggerObject>(1);
    for (int i = 0; i < 2; ++i) {
        // Called directly in place of a physics contact, with the recorder as the object that
        // enters and leaves.
        mat->OnTriggerVolume(true, m_recorder);
        Frame(0.1);
        mat->OnTriggerVolume(false, m_recorder);
    }
    EXPECT_EQ(m_recorder->tags, (std::vector<uint32_t>{10, 11, 10}));
    mat->Kill(nullptr);  // a one-shot volume can be killed
    EXPECT_FALSE(mat->IsAlive());
}

TEST_F(LogicObjectTest, VolumeEnteredWhileDisabledSendsOnceEnabled) {
    LoadRecorded(Level({{"gate_props",
                         {PropValue::String("behavior", "broadcast"), PropValue::Word("on_enter", 10),
                          PropValue::Word("enable", 3), PropValue::Word("disable", 4)}}},
                       {PlaceInstance("gate", 0, 0, 0)}));
    auto* gate = Instance<TriggerObject>(1);
    EXPECT_EQ(gate->GetTriggerFlags() & TRIGGER_ENABLED, 0u);
    gate->OnTriggerVolume(true, m_recorder);
    Frame(0.1);
    EXPECT_TRUE(m_recorder->tags.empty());
    // Nothing enters again after this: the gate remembers the visitor from its disabled time and
    // sends 10 once tag 3 has enabled it.
    Send(3);
    Frame(0.1);
    EXPECT_EQ(m_recorder->tags, (std::vector<uint32_t>{3, 10}));
    gate->Kill(nullptr);  // only one-shot volumes die
    EXPECT_TRUE(gate->IsAlive());
}

TEST_F(LogicObjectTest, SoundEarNeedsALineOfItsOwnAndSomeoneToSpeakIt) {
    const struct {
        const char* what;
        std::vector<PropValue> values;
        // The first flag tells whether the ear outlives the load, the second whether it outlives
        // one trigger. An AI line with a tag passes the load even if nobody carries tag 99; that
        // shows only when the trigger comes. The reapeat property is what keeps an ear after its
        // trigger.
        bool aliveAfterInit, aliveAfterTrigger;
    } cases[] = {
        {"no line", {}, false, false},
        {"AI line without AI tag", {PropValue::String("ai_sound", "grunt_hey")}, false, false},
        {"player line", {PropValue::String("roman_sound", "rom_look")}, true, false},
        {"player line again and again",
         {PropValue::String("roman_sound", "rom_look"), PropValue::Bool("reapeat", true)},
         true,
         true},
        {"AI that is not there",
         {PropValue::String("ai_sound", "grunt_hey"), PropValue::Word("ai_tag", 99)},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load(Level(
            {{"ear_props", {PropValue::String("behavior", "sound_ear"), PropValue::Word("trigger_id", 8)}}},
            {PlaceInstance("ear", 0, 0, 0, c.values)}));
        Object* ear = Instance(1);
        EXPECT_EQ(ear != nullptr, c.aliveAfterInit);
        // An ear that removed itself during the load cannot be sent anything, so its case ends
        // here.
        if (ear == nullptr) continue;
        Send(8);
        EXPECT_EQ(ear->IsAlive(), c.aliveAfterTrigger);
    }
}

}  // namespace
