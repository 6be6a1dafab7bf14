// GenericAIObject: what Init reads and the start modes it chooses, Remove,
// the per-frame prologue's early ends and timers, and the states that wait
// and walk, on a flat ground with a pathing grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// Builds AIs from template values and checks the states, flags, timers, animations and paths that
// follow. Templates have to be registered, through Grunt or Templates, before an AI is made from
// them, and a test that plans paths lays its Grid first. Time is driven in two ways: Step runs the
// frame of one AI, with g_kivClock.dt set by hand where the amount matters, while Frame and Run
// move the whole world on. Many tests write the probe's fields directly to reach a situation
// without playing up to it.
TEST_F(AITest, InitDerivesTheDefaultsItDoesNotRead) {
    Grunt({PropValue::Float("turbo_anti_gravity", 0.5f), PropValue::Float("jump_distance", 210.0f),
           PropValue::String("pickup_drop_specific", "PICKUP_Health_2"),
           PropValue::Float("pickup_drop_percent", 40.0f)});
    ProbeAI* ai = MakeAI();
    // No speed is given in the template. The limp and patrol speeds stand at 0.35 and 0.25 of the
    // default 46, which makes 16.1 and 11.5.
    EXPECT_FLOAT_EQ(ai->m_moveSpeed, 46.0f);
    EXPECT_FLOAT_EQ(ai->m_limpSpeed, 16.1f);
    EXPECT_FLOAT_EQ(ai->m_patrolSpeed, 11.5f);
    // The 0.5 from the template is not kept as read: it ends as 0.25, and the glide value is an
    // eighth of that, 0.03125.
    EXPECT_FLOAT_EQ(ai->m_turboAntiGravity, 0.25f);
    EXPECT_FLOAT_EQ(ai->m_turboGlideAntiGravity, 0.03125f);
    // One key for both jump distances.
    EXPECT_FLOAT_EQ(ai->m_jumpMaxDistance, 210.0f);
    EXPECT_FLOAT_EQ(ai->m_jumpMinDistance, 210.0f);
    EXPECT_EQ(ai->m_dropSpecificItem, -3);
    // The template gives a percentage, the field holds a fraction: 40 becomes 0.4.
    EXPECT_FLOAT_EQ(ai->m_dropPickupPct, 0.4f);
    EXPECT_EQ(ai->GetState(), AI_STATE_IDLE);
    float speed = 0.0f, speed2 = 0.0f, acceleration = 0.0f;
    ai->GetMoveSpeeds(&speed, &speed2, &acceleration);
    EXPECT_FLOAT_EQ(speed, 46.0f);
    EXPECT_FLOAT_EQ(acceleration, 5.0f);
    // The limp is looked up on every call: setting the flag after Init is enough to make the
    // second speed the limp speed.
    ai->m_flags |= AI_LIMPING;
    ai->GetMoveSpeeds(&speed, &speed2, &acceleration);
    EXPECT_FLOAT_EQ(speed2, 16.1f);
    EXPECT_FLOAT_EQ(ai->GetMovePower(), 30.0f);
    // The squad list holds those this AI fights. An object that is not in it is not picked as a
    // target, which the chase test further down relies on.
    EXPECT_EQ(ai->GetTargetList(), m_objects->GetList(OBJLIST_SQUAD));
    for (int list : {OBJLIST_AI_CONTACT, OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12,
                     OBJLIST_TARGETS_14, OBJLIST_AI, OBJLIST_TARGETS_8})
        EXPECT_TRUE(ai->IsInList(m_objects->GetList(list))) << list;
    ai->Remove();
}

TEST_F(AITest, ModesAreMatchedInAnyLetterCase) {
    struct Case {
        const char* mode;
        int32_t state;
        uint32_t flags, flags2;
        bool building;  // placed at a window or on a tower: names its building's tag
    };
    const Case cases[] = {
        {"ATTENTION_roaming", AI_STATE_IDLE, 0, 0, false},
        {"Ready_Guard", AI_STATE_GUARD, AI_HOLDING, 0, false},
        {"attention_WINDOW", AI_STATE_GUARD, AI_HOLDING, AI2_WINDOW, true},
        {"ready_tower", AI_STATE_GUARD, AI_HOLDING, AI2_TOWER, true},
        {"Trigger_Charge", AI_STATE_WAIT_TRIGGER, 0, AI2_TRIGGER_CHARGE, false},
        {"TRIGGER_FIRE", AI_STATE_GUARD, AI_HOLDING, AI2_TRIGGER_FIRE, false},
    };
    // One template per case, named mode0, mode1 and so on in the order of the cases, so the same
    // index finds both. The building is appended last to keep that match.
    std::vector<std::pair<std::string, std::vector<PropValue>>> specs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<PropValue> values{PropValue::String("mode", cases[i].mode)};
        // The window and tower modes name a building by its tag, and 88 is the tag of the building
        // template below.
        if (cases[i].building) values.push_back(PropValue::Word("obj_tag", 88));
        specs.push_back({"mode" + std::to_string(i), std::move(values)});
    }
    specs.push_back({"building", {PropValue::Word("tag", 88)}});
    Templates(specs);
    // Made before the AIs, so that the building is already in the world when a window or tower AI
    // starts.
    Object* building = Make<Object>("building", 20.0f, 20.0f, 0.0f);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ProbeAI* ai = MakeAI(5, 5, 0, specs[i].first.c_str());
        EXPECT_EQ(ai->GetState(), c.state) << c.mode;
        // Only the bits named by the case are compared. Further flags do not fail the test, and a
        // mask of 0 checks nothing.
        EXPECT_EQ(ai->GetAIFlags() & c.flags, c.flags) << c.mode;
        EXPECT_EQ(ai->GetAIFlags2() & c.flags2, c.flags2) << c.mode;
        EXPECT_EQ(ai->GetAIFlags3() & AI3_REMOVED, 0u) << c.mode;
        if (c.state == AI_STATE_GUARD) {
            // Held for 15 to 24 s before the next attention idle.
            EXPECT_GE(ai->m_stateTimer2, 15.0f) << c.mode;
            EXPECT_LT(ai->m_stateTimer2, 24.0f) << c.mode;
        }
        ai->Remove();
    }
    building->Remove();
}

TEST_F(AITest, ModesThatFailDeactivateBeforeTheScoreAndStartAreRead) {
    struct Case {
        std::vector<PropValue> values;
        const char* warning;
    };
    // A path set fails when its lowest tag is above its highest, as 9 is above 3, and also when
    // the lowest tag is left out. The third case is a mode name that matches nothing.
    const Case cases[] = {
        {{PropValue::String("mode", "trigger_marker"), PropValue::Word("marker_tag_min", 9),
          PropValue::Word("marker_tag_max", 3)},
         "invalid 'trigger_marker' path set"},
        {{PropValue::String("mode", "trigger_marker"), PropValue::Word("marker_tag_max", 3)},
         "invalid 'trigger_marker' path set"},
        {{PropValue::String("mode", "sleepwalk")},
         "Unknown generic AI mode (deactivating)\n'sleepwalk' for 'grunt'"},
    };
    std::vector<std::pair<std::string, std::vector<PropValue>>> specs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<PropValue> values = cases[i].values;
        // Every case offers a score of 75. Reading back 0 below shows that Init stopped before it
        // came to the score.
        values.push_back(PropValue::Float("score_value", 75.0f));
        // The last template has to be called "grunt", because the warning expected for the unknown
        // mode quotes the template's name.
        specs.push_back({i == 2 ? "grunt" : "failed" + std::to_string(i), values});
    }
    Templates(specs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Created anew for each case, so a warning from an earlier case cannot satisfy a later
        // one.
        DebugCapture log;
        ProbeAI* ai = MakeAI(12.0f, 14.0f, 3.0f, specs[i].first.c_str());
        EXPECT_NE(ai->GetAIFlags3() & AI3_REMOVED, 0u);
        EXPECT_FALSE(ai->IsAlive());
        EXPECT_FLOAT_EQ(ai->GetScoreValue(), 0.0f);
        // The AI was placed at x = 12, yet its start stays 0, because the start is recorded only
        // after the mode has been accepted.
        EXPECT_FLOAT_EQ(ai->GetStartLoc()[0], 0.0f);
        EXPECT_NE(log.All().find(c.warning), std::string::npos) << log.All();
        // An update in which no time passes, run between the cases. The deactivated AI is not
        // touched again after it.
        m_objects->Update(0.0f);
    }
}

TEST_F(AITest, AMarkerBossWithOneMarkerWarnsAndStillWaits) {
    // Both tags are 4 and the sequence ends at 1, so there is a single marker where the boss needs
    // two.
    Grunt({PropValue::String("mode", "marker_boss"), PropValue::Int("marker_sequence_max", 1),
           PropValue::Word("marker_tag_min", 4), PropValue::Word("marker_tag_max", 4),
           PropValue::Float("score_value", 20.0f)});
    DebugCapture log;
    ProbeAI* ai = MakeAI();
    EXPECT_EQ(ai->GetState(), AI_STATE_BOSS_WAIT);
    // The maximum of 1 from the template is raised to 2 in both fields.
    EXPECT_EQ(ai->m_markerLastSequence, 2);
    EXPECT_EQ(ai->m_markerLastSequence2, 2);
    EXPECT_NE(
        log.All().find("marker_boss \"grunt\" needs at least 2 markers\nmarker_sequence_max is currently 1"),
        std::string::npos)
        << log.All();
    // Unlike the failing modes above, this one only warns: the score and the start at y = 5 are
    // still read.
    EXPECT_FLOAT_EQ(ai->GetScoreValue(), 20.0f);
    EXPECT_FLOAT_EQ(ai->GetStartLoc()[1], 5.0f);
    ai->Remove();
}

TEST_F(AITest, ALongGenericTextIsCutAndTerminated) {
    const std::string text(40, 'w');
    Grunt({PropValue::String("mode", "ready_window"), PropValue::String("generic_txt", text)});
    ProbeAI* ai = MakeAI();
    // The text of 40 characters is cut to 31, with the terminator after them. Without the
    // terminator strlen would run on past the text.
    EXPECT_EQ(std::strlen(ai->m_genTxt), 31u);
    EXPECT_EQ(std::string(ai->m_genTxt), text.substr(0, 31));
    ai->Remove();
}

TEST_F(AITest, RemoveTwiceDoesTheWorkOnce) {
    Grunt();
    ProbeAI* ai = MakeAI();
    Object* target = MakeAI(40.0f, 5.0f);
    // Counts are compared with this value, since the target already has references of its own.
    const int32_t before = target->GetRefCount();
    // Taking a target adds one reference, which Remove gives back as it clears the target.
    ai->SetTarget(target, 0);
    EXPECT_EQ(target->GetRefCount(), before + 1);
    ai->Remove();
    EXPECT_EQ(target->GetRefCount(), before);
    EXPECT_EQ(ai->GetTarget(), nullptr);
    // A second release here would take away a reference that belongs to someone else, and the
    // count would fall below the one noted at the start.
    ai->Remove();
    EXPECT_EQ(target->GetRefCount(), before);
    target->Remove();
}

TEST_F(AITest, MirroredPlaysLeaveTheClassesSpeedRecordAsItIs) {
    Grunt();
    ProbeAI* ai = MakeAI();
    // The AI only points at the record, which stands for the speeds shared by a whole class. A
    // change made through one AI would reach the others.
    SpeedInfo record{};
    record.axis[0] = 0.0f;
    record.axis[1] = -1.0f;
    record.axis[2] = 0.25f;
    ai->speedRecord = &record;
    // Plain, mirrored, plain. If the mirrored play turned the axis round in the record itself, -1
    // would read as 1 afterwards.
    for (int i = 0; i < 3; ++i) ai->PlayAnimType(AI_ANIM_RUN, true, true, i == 1, false, 0);
    EXPECT_FLOAT_EQ(record.axis[1], -1.0f);
    EXPECT_FLOAT_EQ(record.axis[2], 0.25f);
    EXPECT_EQ(ai->GetCurAnimTypes()[3], AI_ANIM_RUN);
    // The record lives on this function's stack, so the pointer is cleared while the record still
    // exists.
    ai->speedRecord = nullptr;
    ai->Remove();
}

TEST_F(AITest, AStandDoesNotCutATurnInPlaceShort) {
    Grunt();
    ProbeAI* ai = MakeAI();
    ai->PlayAnimType(AI_ANIM_TURN_LEFT, true, false, false, false, 0);
    ai->PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0,
                            0.5f, 0.5f);
    // The request was dropped as a whole: the turn still holds the first slot and the AI has not
    // gone over to layered play.
    EXPECT_EQ(ai->GetCurAnimTypes()[0], AI_ANIM_TURN_LEFT);
    EXPECT_EQ(ai->GetAIFlags() & AI_LAYERED, 0u);
    // A layered reload does replace the same turn. The slots follow the order of the arguments, so
    // slot 1 holds the bottom right part.
    ai->PlayAnimTypeLayered(AI_ANIM_RELOAD_BL, AI_ANIM_RELOAD_BR, AI_ANIM_RELOAD_TL, AI_ANIM_RELOAD_TR, false,
                            0, 0.5f, 0.5f);
    EXPECT_EQ(ai->GetCurAnimTypes()[1], AI_ANIM_RELOAD_BR);
    EXPECT_NE(ai->GetAIFlags() & AI_LAYERED, 0u);
    ai->Remove();
}

// --- The frame --------------------------------------------------------------------------------

TEST_F(AITest, ADeadWindowFlingsTheAIAndSkipsTheRestOfTheFrame) {
    Grunt();
    ProbeAI* ai = MakeAI();
    // Another AI serves as the window, since all the test needs is an object that can be killed.
    ProbeAI* window = MakeAI(30.0f, 30.0f);
    ai->HoldObject<Object>(ai->m_windowObject, window);
    window->Kill(nullptr);
    // Used as a marker: the end of a full frame clears this flag, so finding it still set shows
    // that the frame stopped early.
    ai->m_flags |= AI_BUMPED;
    Step(ai);
    EXPECT_TRUE(ai->IsDead());
    EXPECT_EQ(ai->m_windowObject, nullptr);
    EXPECT_NE(ai->GetAIFlags() & AI_BUMPED, 0u);  // the epilogue did not run
    // A frame that runs to its end clears the bump.
    ProbeAI* other = MakeAI(50.0f, 5.0f);
    other->m_flags |= AI_BUMPED;
    Step(other);
    EXPECT_EQ(other->GetAIFlags() & AI_BUMPED, 0u);
}

TEST_F(AITest, WaitingAtTheLastSeenPointEndsOnlyBelowZero) {
    Grunt();
    ProbeAI* ai = MakeAI();
    Grid({"..........", "..........", ".........."});
    const float away[3] = {65.0f, 25.0f, 0.0f};  // far from where it started
    ai->SetPosition(false, away);
    // A quarter of a second is exact in binary, so one step takes the timer from 0.25 to exactly 0
    // and the next to -0.25. The wait goes on at 0 and ends only at the second step.
    g_kivClock.dt = 0.25f;
    ai->SetState(AI_STATE_WAIT_AT_LAST_SEEN);
    ai->m_lastLocTimer = 0.25f;
    Step(ai);
    EXPECT_FLOAT_EQ(ai->m_lastLocTimer, 0.0f);
    EXPECT_EQ(ai->GetState(), AI_STATE_WAIT_AT_LAST_SEEN);
    Step(ai);
    EXPECT_EQ(ai->GetState(), AI_STATE_RETURN_TO_START);
    EXPECT_EQ(ai->GetCurAnimTypes()[0], AI_ANIM_RUN_SCAN);
    float end[3];
    // The path ends at (5, 5), where the AI was made, not at the place it was moved to.
    ASSERT_TRUE(PathingGrid::GetPathEnd(ai, end));  // home
    EXPECT_FLOAT_EQ(end[0], 5.0f);
    EXPECT_FLOAT_EQ(end[1], 5.0f);
}

TEST_F(AITest, InATurretMissionAnAIOutsideTheArmyAreasDiesAtTheNextCheck) {
    Grunt();
    ProbeAI* ai = MakeAI(500.0f, 500.0f);
    ProbeAI* inside = MakeAI(15.0f, 15.0f);
    Object* player = MakeAI(-100.0f, -100.0f);
    m_game->m_player = player;
    // A tag other than zero marks a mission played from a turret.
    m_game->m_missionInfo.startInTurretTag = 7;
    AIGlobals& army = m_game->m_aiGlobals;
    // Two separate areas, 0 to 100 and 200 to 300 on both axes. (15, 15) lies in the first, (500,
    // 500) in neither.
    army.armyMin1[0] = army.armyMin1[1] = 0.0f;
    army.armyMax1[0] = army.armyMax1[1] = 100.0f;
    army.armyMin2[0] = army.armyMin2[1] = 200.0f;
    army.armyMax2[0] = army.armyMax2[1] = 300.0f;
    g_kivClock.dt = 0.25f;
    for (ProbeAI* a : {ai, inside}) {
        EXPECT_GE(a->m_baseDefendTimer, 3.0f);
        EXPECT_LE(a->m_baseDefendTimer, 5.0f);
        // The timer starts at a random 3 to 5 s and is set by hand to make the moment certain.
        // Steps of 0.25 s take 0.4 to 0.15 and then to -0.1, so the check falls in the second
        // step.
        a->m_baseDefendTimer = 0.4f;
    }
    Step(ai);
    Step(inside);
    EXPECT_FALSE(ai->IsDead());  // not at once: at the check
    Step(ai);
    Step(inside);
    EXPECT_TRUE(ai->IsDead());
    EXPECT_FALSE(inside->IsDead());
    EXPECT_GE(inside->m_baseDefendTimer, 3.0f);  // the check restarts at 3 to 5 s
    m_game->m_missionInfo.startInTurretTag = 0;
}

TEST_F(AITest, AStickyBombRushDetonatesOnlyABombTheAIStillCarries) {
    Grunt();
    Grid({"..........", ".........."});
    ProbeAI* ai = MakeAI(5.0f, 5.0f);
    // The two stand 10 units apart, so the distance alone would allow the detonation from the
    // first step on.
    ProbeAI* target = MakeAI(15.0f, 5.0f);  // within 15 units
    ai->SetTarget(target, 0);
    ai->SetState(AI_STATE_STICKY_BOMB_RUSH);
    Step(ai);  // no bomb: nothing goes off
    EXPECT_FALSE(target->IsDead());
    EXPECT_FALSE(ai->IsDead());
    ProbeAI* bomb = MakeAI(5.0f, 15.0f);
    // Only now does the AI carry a bomb. The next step sets it off and lets go of it, so it cannot
    // go off again.
    ai->HoldObject<Object>(ai->m_stickyBomb, bomb);
    Step(ai);
    EXPECT_TRUE(bomb->IsDead());
    EXPECT_EQ(ai->m_stickyBomb, nullptr);
    ai->Remove();
    target->Remove();
}

TEST_F(AITest, ATargetThatComesAndGoesIsFoughtThenChasedThenLeft) {
    FlatGround();
    Grunt();
    Grid(std::vector<std::string>(10, ".........."));
    ProbeAI* ai = MakeAI(25.0f, 25.0f, 2.5f);
    ProbeAI* target = MakeAI(35.0f, 25.0f, 2.5f);  // heard: within 20 units
    target->SetState(AI_STATE_NONE);
    Run(0.5f);
    EXPECT_EQ(ai->GetState(), AI_STATE_IDLE);  // nobody on the side it fights
    // From here on the target is on the list the AI picks from. It was just as near during the
    // half second before, yet the AI stayed idle.
    target->AddToList(m_objects->GetList(OBJLIST_SQUAD));
    // Holds changes only, starting from the present state. It is read once a frame, so a state
    // entered and left within one frame would not show.
    std::vector<int32_t> states = {ai->GetState()};
    auto record = [&](float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 30.0f) {
            Frame();
            if (ai->GetState() != states.back()) states.push_back(ai->GetState());
        }
    };
    record(2.0f);
    EXPECT_EQ(ai->GetTarget(), target);
    const float far[3] = {2000.0f, 25.0f, 2.5f};  // beyond twice the scan distance
    target->SetPosition(false, far);
    record(3.0f);
    // The AI fires while the target is near, advances once it has gone, gives up and walks home.
    // An extra state seen on the way fails the comparison too.
    EXPECT_EQ(states, (std::vector<int32_t>{AI_STATE_IDLE, AI_STATE_FIRE_FROM_STANCE, AI_STATE_ADVANCE,
                                            AI_STATE_RETURN_TO_START, AI_STATE_IDLE}));
    EXPECT_EQ(ai->GetTarget(), nullptr);
    target->Remove();
}

// --- Walking ----------------------------------------------------------------------------------

TEST_F(AITest, AWanderingAIWalksItsPathAroundAWallAndStandsWhereItEnds) {
    FlatGround();
    Grunt();
    // Cells are 10 units wide, so the wall fills x 40 to 50 and y 0 to 30. Start and goal both lie
    // at y = 15 on either side of it, and the way round leads through y above 30.
    PathingGrid* grid = Grid({"....#.....", "....#.....", "....#.....", "..........", ".........."});
    ProbeAI* ai = MakeAI(15.0f, 15.0f, 2.5f);
    Run(0.5f);  // settle on the ground
    ai->SetState(AI_STATE_WANDER_WALK);
    const float goal[3] = {75.0f, 15.0f, 0.0f};
    EXPECT_NE(grid->SetGoal(ai, goal, nullptr, false, true, false, false), 0);
    std::vector<int32_t> states = {ai->GetState()};
    float deepest = 0.0f;
    // The limit of 20 s ends the loop for an AI that gets stuck, which then fails the checks below
    // instead of hanging the test.
    for (float t = 0.0f; t < 20.0f && ai->GetState() != AI_STATE_IDLE; t += 1.0f / 30.0f) {
        Frame();
        if (ai->GetState() != states.back()) states.push_back(ai->GetState());
        float here[3];
        ai->GetLocation(here);
        deepest = std::max(deepest, here[1]);
    }
    EXPECT_EQ(states, (std::vector<int32_t>{AI_STATE_WANDER_WALK, AI_STATE_IDLE}));
    EXPECT_GT(deepest, 30.0f);  // round the wall's end, not along the straight line
    float at[3];
    ai->GetLocation(at);
    // Arriving does not mean standing exactly on the goal: within 2.5 units is close enough.
    EXPECT_LT(std::hypot(at[0] - goal[0], at[1] - goal[1]), 2.5f);
    EXPECT_NEAR(ai->GetStartLoc()[0], at[0], 0.5f);  // the new home
    EXPECT_FALSE(PathingGrid::HasPath(ai));
}

TEST_F(AITest, AnExactGoalThatOnlyItsNearestPointReachesDropsThePath) {
    Grunt();
    PathingGrid* grid = Grid({"......", "....##", "...##."});
    ProbeAI* ai = MakeAI(5.0f, 5.0f);
    // The goal lies in the free cell at the lower right corner, but the cells to its left, above
    // it and diagonally between are walls, so no path gets there.
    const float goal[3] = {55.0f, 25.0f, 0.0f};
    // An exact goal accepts no substitute: it answers 0 and leaves the AI without a path, where
    // SetGoal below settles for the nearest point and says so.
    EXPECT_EQ(grid->SetExactGoal(ai, goal, nullptr, false, true, false), 0);
    EXPECT_FALSE(PathingGrid::HasPath(ai));
    EXPECT_EQ(grid->SetGoal(ai, goal, nullptr, false, true, false, false), PATH_NEAREST);
    ASSERT_TRUE(PathingGrid::HasPath(ai));
    // It heads for the reachable cell nearest the goal: (5, 0).
    const auto* head = static_cast<const PathNode*>(ai->GetPath()->path);
    // The centre of that cell, (55, 5), is 20 units from the goal. The free cell at (35, 15) would
    // be about 22.4 away.
    EXPECT_FLOAT_EQ(head->position[0], 55.0f);
    EXPECT_FLOAT_EQ(head->position[1], 5.0f);
    ai->Remove();
}

TEST_F(AITest, ReplanningWaitsHalfASecond) {
    Grunt();
    PathingGrid* grid = Grid({"..........", ".........."});
    ProbeAI* ai = MakeAI(5.0f, 5.0f);
    // The answer is 0 here for want of a path. Below it is 0 because the last plan is too recent,
    // so the value alone does not tell the two apart.
    EXPECT_EQ(grid->UpdatePath(ai), 0);  // no path
    const float goal[3] = {85.0f, 15.0f, 0.0f};
    EXPECT_EQ(grid->GoTo(goal, nullptr, 1, 0, ai), 1);
    g_kivClock.now = 10.0f;
    EXPECT_NE(grid->UpdatePath(ai), 0);
    g_kivClock.now = 10.25f;
    EXPECT_EQ(grid->UpdatePath(ai), 0);
    // Half a second after the update at 10 s, to the moment, planning is allowed again. The
    // refused call at 10.25 did not restart the wait.
    g_kivClock.now = 10.5f;
    EXPECT_NE(grid->UpdatePath(ai), 0);
    float end[3];
    ASSERT_TRUE(PathingGrid::GetPathEnd(ai, end));
    // Planning again keeps the goal: the path still ends at x = 85.
    EXPECT_FLOAT_EQ(end[0], 85.0f);
    ai->Remove();
}

TEST_F(AITest, PathRecordsRoundTripAndABadCountIsBounded) {
    Grunt();
    Grid({"..........", ".........."});
    ProbeAI* ai = MakeAI(5.0f, 5.0f);
    const float goal[3] = {85.0f, 15.0f, 0.0f}, facing[3] = {0.0f, 1.0f, 0.0f};
    m_game->m_pathingGrid->SetGoal(ai, goal, facing, true, false, true, false);
    // Four bytes for the count and room for three records, one more than this path needs.
    uint8_t bytes[4 + 3 * PATH_NODE_RECORD_SIZE];
    // Filled with a value other than zero, so the zeros found later must have been written and
    // were not simply there.
    std::memset(bytes, 0xAB, sizeof(bytes));
    const uint32_t written = PathingGrid::WritePathRecords(ai, bytes, sizeof(bytes));
    ASSERT_EQ(written, 4u + 2u * PATH_NODE_RECORD_SIZE);     // the turn node and the goal
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[4 + i], 0);  // no pointer in the file
    ProbeAI* copy = MakeAI(5.0f, 5.0f);
    // The answer is the number of bytes used, which has to equal what was written.
    EXPECT_EQ(PathingGrid::ReadPathRecords(copy, bytes, written), written);
    float end[3];
    ASSERT_TRUE(PathingGrid::GetPathEnd(copy, end));
    EXPECT_FLOAT_EQ(end[0], 85.0f);
    const auto* head = static_cast<const PathNode*>(copy->GetPath()->path);
    EXPECT_EQ(head->flags, uint32_t(PATH_NODE_REACHED | PATH_NODE_FACING));
    // A count beyond the bytes that follow reads only the whole records.
    bytes[0] = 0xFF;
    bytes[1] = 0xFF;
    // The count now claims far more than the two records that follow. Reading stops at the end of
    // the bytes and uses the same length as before.
    EXPECT_EQ(PathingGrid::ReadPathRecords(copy, bytes, written), written);
    int nodes = 0;
    for (auto* n = static_cast<const PathNode*>(copy->GetPath()->path); n != nullptr; n = n->next) ++nodes;
    // Two nodes, not four: the second read replaced the copy's path and did not add to it.
    EXPECT_EQ(nodes, 2);
    // Three bytes cannot hold even the four-byte count, so nothing is read.
    EXPECT_EQ(PathingGrid::ReadPathRecords(copy, bytes, 3), 0u);
    ai->Remove();
    copy->Remove();
}

}  // namespace
