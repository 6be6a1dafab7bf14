/*
 * A mission object is loaded, alone or with other objects, to check how triggers carry a level to
 * its end and how properties fill the shared mission state. MissionProps supplies the tags and
 * failure texts that the tests rely on. Send delivers a tag at once and can set the end state
 * straight away, while the page that belongs to that state appears only with the next Frame.
 * Results are read from the level manager, the menus and the mission state, and from counters that
 * listen for the triggers the mission sends.
 */
#include "game/levelobjects/mission_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/levelobjects/counter_object.h"
#include "game/levelobjects/timer_object.h"
#include "game/levelobjects/trigger_object.h"
#include "tests/game/levelobjects/level_object_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// The numbered failures use the tags just above kFailure, so 40 to 43 are taken and a new tag must
// keep clear of them.
constexpr uint32_t kSuccess = 30, kFailure = 40, kPreSuccess = 45;

PropertyTableSpec MissionProps(std::vector<PropValue> extra = {}) {
    std::vector<PropValue> values = {
        PropValue::String("behavior", "mission"),
        PropValue::Word("receive_trigger_success", kSuccess),
        PropValue::Word("receive_trigger_pre_success", kPreSuccess),
        PropValue::Word("receive_trigger_failure", kFailure),
        PropValue::String("failure_text", "fail_base"),
    };
    // For n = 2 this adds the trigger tag 42 and the text "fail_2".
    for (int n = 1; n <= 3; ++n) {
        values.push_back(PropValue::Word("receive_trigger_failure_" + std::to_string(n), kFailure + n));
        values.push_back(PropValue::String("failure_text_" + std::to_string(n), "fail_" + std::to_string(n)));
    }
    values.insert(values.end(), extra.begin(), extra.end());
    return {"mission_props", values};
}

// A counter that counts every trigger of the tag without ever sending.
PropertyTableSpec CounterProps(const std::string& name, uint32_t tag, int32_t count = 1000000) {
    // A counter that reaches its count sends its trigger and leaves play. The large default keeps
    // it in play, so that GetCount can be read at the end of a test.
    return {name + "_props",
            {PropValue::String("behavior", "counter"), PropValue::Word("receive_trigger_activate", tag),
             PropValue::Int("count", count), PropValue::Word("send_trigger", 999)}};
}

TEST_F(LevelObjectTest, VolumeCounterAndTimerEndTheMissionWithTheStatistics) {
    // The tags form a chain: entering the volume sends 10, the second 10 makes the counter send
    // 20, 20 starts the timer, and "30/0.5" makes it send 30, the success tag, after half a
    // second.
    Load(Level({MissionProps(),
                {"volume_props",
                 {PropValue::String("behavior", "broadcast"), PropValue::Word("on_enter", 10),
                  PropValue::Int("sphere_radius", 20)}},
                {"counter_props",
                 {PropValue::String("behavior", "counter"), PropValue::Word("receive_trigger_activate", 10),
                  PropValue::Int("count", 2), PropValue::Word("send_trigger", 20)}},
                {"timer_props",
                 {PropValue::String("behavior", "timer"), PropValue::Word("receive_trigger_activate", 20),
                  PropValue::String("send_trigger_time_1", "30/0.5")}}},
               {PlaceInstance("mission", 0, 0, 0), PlaceInstance("volume", 0, 0, 0),
                PlaceInstance("counter", 0, 0, 0), PlaceInstance("timer", 0, 0, 0)}));
    auto* volume = Instance<TriggerObject>(2);
    auto* counter = Instance<CounterObject>(3);
    auto* timer = Instance<TimerObject>(4);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(counter, nullptr);
    ASSERT_NE(timer, nullptr);
    // Without these references the two objects could be destroyed once they leave play, and the
    // IsAlive checks would read freed memory. Both are dropped at the end of the test.
    counter->AddReference();  // read after it leaves play
    timer->AddReference();
    EXPECT_FALSE(timer->IsRunning());

    // Something walks in, out and in again: two enter triggers.
    Object* walker = Instance(1);
    volume->OnTriggerVolume(true, walker);
    Frame(0.1);
    EXPECT_EQ(counter->GetCount(), 1u);
    volume->OnTriggerVolume(false, walker);
    volume->OnTriggerVolume(true, walker);
    Frame(0.1);
    EXPECT_FALSE(counter->IsAlive());  // sent its trigger and left play
    EXPECT_TRUE(timer->IsRunning());

    // Frames of 0.15 pass the half second at the fourth, 0.6, and five is the limit. The loop
    // stops as soon as the state changes, since one more frame would already bring up the
    // statistics.
    for (int i = 0; i < 5 && m_game->m_levelManager->GetEndState() == LEVEL_END_PLAYING; ++i) Frame(0.15);
    EXPECT_EQ(m_game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_SUCCESS));
    EXPECT_FALSE(timer->IsAlive());
    Frame(0.1);  // the end of the mission: no success text, so straight to the statistics
    EXPECT_TRUE(m_game->m_menus->HasMenu("Stats"));
    EXPECT_TRUE(m_game->IsPaused());  // the statistics wait for the player
    m_game->m_menus->Reset();         // left: the next level loads
    EXPECT_TRUE(m_game->m_menus->HasMenu("Loading"));
    counter->DropReference();
    timer->DropReference();
}

TEST_F(LevelObjectTest, EachFailureTriggerShowsItsOwnText) {
    // The end state tells which failure came: the plain one gives 4 and number n gives 4 + n.
    const struct {
        uint32_t tag;
        uint32_t endState;
        const char* text;
    } cases[] = {{kFailure, 4, "fail_base"},
                 {kFailure + 1, 5, "fail_1"},
                 {kFailure + 2, 6, "fail_2"},
                 {kFailure + 3, 7, "fail_3"}};
    const SampleLevel level = Level({MissionProps()}, {PlaceInstance("mission", 0, 0, 0)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case needs a fresh level, because the one before it has already ended.
        Load(level);
        Send(c.tag);
        EXPECT_EQ(m_game->m_levelManager->GetEndState(), c.endState);
        Frame(0.1);
        // Showing the page replaces the end state, so from here on only the text tells the
        // failures apart.
        EXPECT_EQ(m_game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_FAILURE_SHOWN));
        // This has to stop the test when it fails, since the argument is read as text only on the
        // strength of the page being this one.
        ASSERT_STREQ(m_game->m_menus->GetTopPage(), "MissionFailed");
        EXPECT_STREQ(static_cast<const char*>(m_game->m_menus->GetTopArgument()), c.text);
    }
}

TEST_F(LevelObjectTest, FailureAfterPreSuccessIsIgnored) {
    Load(Level({MissionProps()}, {PlaceInstance("mission", 0, 0, 0)}));
    Send(kPreSuccess);
    EXPECT_EQ(m_game->m_missionInfo.preSuccess, 1);
    // The failure is dropped and not kept for later: the level plays on, and the success trigger
    // can still end it.
    Send(kFailure + 2);
    EXPECT_EQ(m_game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_PLAYING));
    Send(kSuccess);
    EXPECT_EQ(m_game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_SUCCESS));
}

// One tag may mean several things: each meaning that names it is handled.
TEST_F(LevelObjectTest, ATagUsedForSeveralPurposesIsHandledForEach) {
    // Tag 30 means success and alarm on, 45 means pre-success and breach open, and 60 means both
    // alarm off and breach closed.
    Load(Level({MissionProps({PropValue::Word("alarm_trigger_activate", kSuccess),
                              PropValue::Word("army_breach_open_trigger", kPreSuccess),
                              PropValue::Word("alarm_trigger_deactivate", 60),
                              PropValue::Word("army_breach_close_trigger", 60)})},
               {PlaceInstance("mission", 0, 0, 0)}));
    Send(kSuccess);  // success, and the alarm goes off
    EXPECT_EQ(m_game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_SUCCESS));
    EXPECT_EQ(m_game->m_missionInfo.alarmTriggered, 1);
    // The breach is opened by hand, because its trigger is also the pre-success tag and sending
    // that would spoil the last step.
    m_game->m_aiGlobals.armyBreach = 1;
    // The level has already been won at this point, yet the mission goes on handling its other
    // tags.
    Send(60);  // the breach closes and the alarm stops
    EXPECT_EQ(m_game->m_aiGlobals.armyBreach, 0);
    EXPECT_EQ(m_game->m_missionInfo.alarmTriggered, 0);
    Send(kPreSuccess);  // pre-success first: the breach stays shut
    EXPECT_EQ(m_game->m_missionInfo.preSuccess, 1);
    EXPECT_EQ(m_game->m_aiGlobals.armyBreach, 0);
}

TEST_F(LevelObjectTest, StartTriggerGoesOutOnceAndOthersStillHearEveryTrigger) {
    Load(Level({MissionProps({PropValue::Word("send_trigger_start", 77)}), CounterProps("listener", 77),
                CounterProps("success_listener", kSuccess)},
               {PlaceInstance("mission", 0, 0, 0), PlaceInstance("listener", 0, 0, 0),
                PlaceInstance("success_listener", 0, 0, 0)}));
    // Three frames give the start trigger three chances to go out, and a count of 1 shows that it
    // took only one.
    for (int i = 0; i < 3; ++i) Frame(0.1);
    EXPECT_EQ(Instance<CounterObject>(2)->GetCount(), 1u);
    Send(kSuccess);  // the mission answers false: the listener after it hears it too
    EXPECT_EQ(Instance<CounterObject>(3)->GetCount(), 1u);
}

TEST_F(LevelObjectTest, MissionPropertiesFillTheMissionStateWithTheirDefaults) {
    // The capture starts before the level loads, because the complaint about alarm_min_delay is
    // made while the properties are read.
    DebugCapture capture;
    Load(Level({MissionProps(
                   {PropValue::Int("env_type", 3), PropValue::Float("alarm_min_delay", 9.0f),
                    PropValue::Float("alarm_max_delay", 4.0f), PropValue::Bool("player_add_rifle", true),
                    PropValue::Int("player_set_ammo_rifle", 40), PropValue::Int("army_breach_run_max", 7),
                    PropValue::String("next_level_name", "lev_2_m1"), PropValue::Int("ai_target_tag", 12),
                    PropValue::Float("shadow_color_red", 2.0f), PropValue::Float("shadow_color_green", 0.5f),
                    PropValue::Float("shadow_color_blue", -1.0f)})},
               {PlaceInstance("mission", 0, 0, 0)}));
    KIV_DebugFlush();
    const MissionInfo& mi = m_game->m_missionInfo;
    const AITimers& timers = m_game->m_aiTimers;
    EXPECT_EQ(mi.envType, 3);
    EXPECT_NE(capture.All().find("alarm_min_delay"), std::string::npos);
    // The minimum of 9 is above the maximum of 4, so it is lowered to 4 and the maximum stays.
    EXPECT_FLOAT_EQ(timers.alarmMinDelay, 4.0f);  // clamped to the maximum
    EXPECT_EQ(mi.alarmGeneratorMaxTroops, 10);
    EXPECT_EQ(mi.pauseAtEnd, 1);
    EXPECT_EQ(mi.playerAddWeapon[WEAPON_MACHINEGUN], 1);
    EXPECT_EQ(mi.playerAddWeapon[WEAPON_RIFLE], 1);
    EXPECT_EQ(mi.playerAddWeapon[WEAPON_GURNER], 0);
    EXPECT_EQ(mi.playerSetAmmo[WEAPON_RIFLE], 40);
    // The default ammunition is not the same for each weapon: -2 here and -1 for the next one,
    // with neither set by a property.
    EXPECT_EQ(mi.playerSetAmmo[WEAPON_SNIPERGUN], -2);
    EXPECT_EQ(mi.playerSetAmmo[WEAPON_STICKYBOMB], -1);
    EXPECT_EQ(m_game->m_aiGlobals.armyBreachRunMax, 7);
    EXPECT_EQ(m_game->m_aiTargetTag, 12u);
    EXPECT_STREQ(mi.nextLevel, "lev_2_m1");
    EXPECT_STREQ(mi.timeoutText, "ui_timeout");
    EXPECT_STREQ(mi.failureTexts[1], "fail_2");
    // Each channel clamped to 0..1 before packing: blend 0.3, red 1, green 0.5, blue 0.
    EXPECT_EQ(mi.shadowColour, 0x4CFF7F00u);
    // Voice-cue timers get their first delay within their range; the sniper's is due at once.
    EXPECT_GE(timers.voice.nextDelay, 30.0f);
    EXPECT_LT(timers.voice.nextDelay, 45.0f);
    // The voice timer's start stands for the moment of loading. The sniper's start lies earlier by
    // exactly its own delay, so the two add up to that moment.
    EXPECT_FLOAT_EQ(timers.sniper.start + timers.sniper.nextDelay, timers.voice.start);
    EXPECT_FLOAT_EQ(m_game->m_baseDefendTimers.ladder.maxDelay, 20.0f);
}

TEST_F(LevelObjectTest, StartMovieIsSkippedOnlyInTheFirstLevelWhileTheStartTextShows) {
    for (const char* levelName : {"lev_1_m1", "lev_test"}) {
        SCOPED_TRACE(levelName);
        SampleLevel level = Level({MissionProps({PropValue::String("start_movie", "intro"),
                                                 PropValue::String("start_text", "go_now")})},
                                  {PlaceInstance("mission", 0, 0, 0)});
        level.name = levelName;
        Load(level);
        Frame(0.1);  // the mission starts after its first frame
        const bool firstLevel = std::strcmp(levelName, "lev_1_m1") == 0;
        EXPECT_EQ(m_game->m_menus->HasMenu("PlayMovie"), !firstLevel);
        if (!firstLevel) {
            // The movie page pauses the game: the start text waits until the movie is left.
            EXPECT_FALSE(Instance<MissionObject>(1)->HasShownStartup());
            // Closing the movie page is enough to bring up the start text; no further frame is run
            // before the checks.
            m_game->m_menus->Reset();
        }
        EXPECT_TRUE(Instance<MissionObject>(1)->HasShownStartup());
        EXPECT_EQ(m_game->m_missionInfo.missionText.showing, 1);
        EXPECT_TRUE(m_game->IsPaused());
        // The start text has paused the game, and the pause is lifted before the next pass loads
        // its level.
        m_game->Pause(false, true);
    }
}

TEST_F(LevelObjectTest, PeasantDropOffWithoutSenderSendsTheSuccessTriggerOnce) {
    Load(Level({MissionProps({PropValue::Word("peasant_saved_trigger", 50),
                              PropValue::Word("peasant_success_trigger", 60)}),
                CounterProps("rescued", 60)},
               {PlaceInstance("mission", 0, 0, 0), PlaceInstance("rescued", 0, 0, 0)}));
    // The number carried is set by hand, so that the last check can show it was left alone.
    m_game->m_missionInfo.peasantsCarried = 2;
    Send(50);  // no sender: nothing to drop off at, and no crash
    Send(50);
    // Both sends arrive, but the success trigger goes out for the first one only.
    EXPECT_EQ(Instance<CounterObject>(2)->GetCount(), 1u);
    EXPECT_EQ(m_game->m_missionInfo.peasantsCarried, 2u);
}

TEST_F(LevelObjectTest, MissionStateForgetsTheMissionThatLeftPlay) {
    Load(Level({MissionProps({PropValue::String("success_text", "well_done")})},
               {PlaceInstance("mission", 0, 0, 0)}));
    const MissionInfo& mi = m_game->m_missionInfo;
    EXPECT_STREQ(mi.successText, "well_done");
    // The mission state points at texts that belong to the mission's properties. They must be null
    // as soon as the mission leaves play, so the checks come before the frame that destroys it.
    Instance(1)->Remove();
    EXPECT_EQ(mi.successText, nullptr);
    EXPECT_EQ(mi.failureText, nullptr);
    EXPECT_EQ(mi.nextLevel, nullptr);
    Frame(0.1);  // the released mission is destroyed
}

}  // namespace
