/*
 * Exercises the Game object from construction to teardown: subsystem order, frames and physics
 * substeps, pausing, slow motion, menus, mission texts, difficulty and stored options. The fixture
 * owns one Game at a time, built on demand by Make, because a game publishes itself through the
 * global g_game and drives the global g_kivClock. Time passes only when a test advances the fake
 * clock or hands a delta straight to an update call. What one game leaves for the next travels
 * through the options file in the test's own folder, so the persistence tests save, destroy the
 * game and make another. Pure helpers are tested without a game.
 */
#include "game/world/game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/kiv_input/kiv_input.h"
#include "game/level/level_manager.h"
#include "game/physics/physics_world.h"
#include "game/player/control_system.h"
#include "game/render/camera_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/save/option_registry.h"
#include "game/ui/menu_system.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_string.h"

namespace {

// File-wide because Record is a plain function with no object to carry state. It is not emptied
// between tests, so a test that reads it has to clear it first.
std::vector<std::string> g_record;

// Folds both kinds of event into one list, so a test can compare order and kind at once:
// "+CameraSystem" for a creation, "-CameraSystem" for a destruction.
void Record(const char* name, bool created) {
    g_record.push_back(std::string(created ? "+" : "-") + name);
}

// Runs each test in a fresh folder, so that "SavedGames\options.opt" is the
// test's own, with a clock the test drives.
class GameTest : public ::testing::Test {
  protected:
    // No game is made here, so that a test can set the subsystem observer or choose a command line
    // before construction runs.
    void SetUp() override {}
    void TearDown() override {
        // The game goes before the observer is taken away, so an observer a test has set still
        // hears of this destruction.
        m_game.reset();
        Game::SetSubsystemObserver(nullptr);
    }
    // The returned pointer is borrowed from m_game and dies at the next Make or Destroy. The old
    // game is released first: assigning straight from make_unique would build the new game while
    // the old one still lived, and the old one's teardown would then run last, over the globals
    // they share.
    Game* Make(const char* commandLine = "") {
        m_game.reset();
        m_game = std::make_unique<Game>(commandLine, "Game", nullptr);
        KIV_DebugQuietPop();  // the game silences the log for the run; tests keep theirs
        return m_game.get();
    }
    // Ends the game in mid-test, to look at what its destructor leaves behind or to have the next
    // Make read the options file again.
    void Destroy() { m_game.reset(); }

    // Members are destroyed in reverse order, so the clock and the folder outlive the game that
    // uses them. Keep m_game last.
    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
};

// The deferred call used by the pause tests. The argument must point to an int that is still alive
// when the call runs, which may be as late as the final resume.
void CountCall(void* counter) {
    ++*static_cast<int*>(counter);
}

// Destruction is not the reverse of creation. PhysicsWorld is made first but goes 20th of 22,
// ControlSystem is made before TargetingSystem yet also outlives it, and ObjectSystem stays until
// after MenuSystem and MessageLines. A new subsystem needs a place in both lists.
TEST_F(GameTest, SubsystemsAreMadeInTableOrderAndDestroyedInTheirOwnOrder) {
    g_record.clear();
    Game::SetSubsystemObserver(&Record);
    Game* game = Make();
    EXPECT_EQ(g_game, game);
    const std::vector<std::string> made = {
        "+PhysicsWorld",    "+LevelManager", "+LandscapeSystem", "+CameraSystem",   "+ControlSystem",
        "+TargetingSystem", "+UIManager",    "+PubScreen",       "+RenderSystem",   "+DecalSystem",
        "+ObjectSystem",    "+MusicManager", "+FxSystem",        "+StreamerSystem", "+LandscapeGrid",
        "+PostFxBuffers",   "+PostFxSystem", "+PathingGrid",     "+MenuSystem",     "+MessageLines",
        "+TextDatabase",    "+SaveArchive"};
    EXPECT_EQ(g_record, made);

    // Drops the "+" entries, so the second comparison sees the teardown alone.
    g_record.clear();
    Destroy();
    const std::vector<std::string> destroyed = {
        "-LevelManager", "-LandscapeSystem", "-CameraSystem",  "-TargetingSystem", "-ControlSystem",
        "-UIManager",    "-PubScreen",       "-RenderSystem",  "-DecalSystem",     "-MusicManager",
        "-FxSystem",     "-StreamerSystem",  "-PostFxBuffers", "-PostFxSystem",    "-MenuSystem",
        "-MessageLines", "-ObjectSystem",    "-LandscapeGrid", "-PathingGrid",     "-PhysicsWorld",
        "-TextDatabase", "-SaveArchive"};
    EXPECT_EQ(g_record, destroyed);
    EXPECT_EQ(g_game, nullptr);
}

TEST_F(GameTest, ConstructionLeavesTheStartingState) {
    Game* game = Make();
    EXPECT_EQ(game->m_subSteps, 1);
    // This is the value before any frame has run; the first computed frame time replaces it.
    EXPECT_FLOAT_EQ(game->m_subDelta, 1.0f / 60.0f);
    EXPECT_EQ(game->GetPhysicsStepCounter(), 0u);
    EXPECT_TRUE(game->HasPendingLevel());
    EXPECT_EQ(WideOrEmpty(game->GetPendingLevel()), u"lev_shell");
    EXPECT_EQ(game->m_difficulty, 1u);
    EXPECT_EQ(game->m_persist.game[0], 5000u);
    EXPECT_EQ(game->m_persist.game_EndOfLevelBackup[0], 5000u);
    EXPECT_EQ(KIV_DebugGetQuiet(), 0);  // one raise by the game, taken back by the fixture
    ASSERT_NE(game->GetListNodePool(), nullptr);
    EXPECT_GT(game->GetListNodePool()->itemSize, 27u);
    // No options file: the window opens at 640 x 480, 32 bits per pixel.
    EXPECT_EQ(game->m_options.m_resolution, GAME_DEFAULT_RESOLUTION);
    EXPECT_EQ(game->GetWidth(), 640);
    EXPECT_EQ(game->GetHeight(), 480);
    EXPECT_EQ(game->m_options.m_failedToLoad, 0);
    EXPECT_FALSE(g_kivClock.slowMotionOn);
    // The key bindings were filled by the option's reset event.
    EXPECT_EQ(game->m_control->m_inputActions[0][0], 17);
    // The first index picks a key slot and the second the action. In the key codes 17 is W and 28
    // is Return.
    EXPECT_EQ(game->m_control->m_inputActions[1][27], 28);
}

// A path that climbs out falls back to "lev_shell", while an overlong name is cut instead of
// refused: 300 characters become 259, the longest length IsSafeLevelName accepts.
TEST_F(GameTest, FirstLevelComesFromTheCommandLineOnlyWhenItStaysInTheDataFolder) {
    struct Case {
        std::string commandLine;
        std::u16string queued;
    };
    const std::string longName(300, 'a');
    const Case cases[] = {
        {"lev_1_m1", u"lev_1_m1"},
        {"..\\..\\etc", u"lev_shell"},
        {longName, std::u16string(259, u'a')},
    };
    for (const Case& c : cases) {
        Game* game = Make(c.commandLine.c_str());
        EXPECT_EQ(WideOrEmpty(game->GetPendingLevel()), c.queued) << c.commandLine;
        Destroy();
    }
}

// Slashes of both kinds, a colon, an empty name and two dots in a row are refused wherever they
// stand, so "lev..x" fails though it climbs nowhere. A single dot or a space is fine. The length
// limit lies between 259, accepted, and 260, refused.
TEST(LevelNameTest, NamesThatLeaveTheDataFolderAreRefused) {
    const std::string tooLong(260, 'x');
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"lev_shell", true}, {"lev 1", true},         {"", false},   {"a/b", false},
                 {"a\\b", false},     {"c:lev", false},        {"..", false}, {"lev..x", false},
                 {"lev.x", true},     {tooLong.c_str(), false}};
    for (const Case& c : cases) EXPECT_EQ(IsSafeLevelName(c.name), c.safe) << c.name;
    EXPECT_TRUE(IsSafeLevelName(std::string(259, 'x').c_str()));
}

// A frame is split from 0.05 s on: 0.049 stays whole, 0.05 becomes two steps of 0.025. Both the
// count and the step are capped, at 5 and 0.05, so a frame of 0.3 s simulates only 0.25 s and the
// rest is dropped. A zero frame still gives one step, of length 0.
TEST(SubstepTest, SubstepsFollowTheFrameTime) {
    struct Case {
        float dt;
        int32_t steps;
        float delta;
    } cases[] = {{0.016f, 1, 0.016f}, {0.06f, 2, 0.03f},   {0.25f, 5, 0.05f}, {0.3f, 5, 0.05f},
                 {0.0f, 1, 0.0f},     {0.049f, 1, 0.049f}, {0.05f, 2, 0.025f}};
    for (const Case& c : cases) {
        // Neither starting value is a valid result, so an output left unwritten fails the check.
        int32_t steps = 0;
        float delta = -1.0f;
        Game::ComputeSubsteps(c.dt, &steps, &delta);
        EXPECT_EQ(steps, c.steps) << c.dt;
        EXPECT_NEAR(delta, c.delta, 1e-6) << c.dt;
    }
}

TEST(ViewportTest, TheWorldIsDrawnInTheMiddleBandOfTheScreen) {
    struct Case {
        int width, height, y, h;
    } cases[] = {{640, 480, 54, 372}, {800, 600, 67, 465}, {1024, 768, 86, 595}};
    for (const Case& c : cases) {
        int x = -1, y = -1, w = -1, h = -1;
        Game::ComputeWorldViewport(c.width, c.height, &x, &y, &w, &h);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(y, c.y) << c.height;
        EXPECT_EQ(h, c.h) << c.height;
    }
}

TEST_F(GameTest, FrameAfterALoadIsNotDrawnAndTheNextOneIsLetterboxed) {
    Game* game = Make();
    game->Frame();  // loads "lev_shell"
    EXPECT_FALSE(game->HasPendingLevel());
    EXPECT_EQ(game->m_render->GetRenderCount(), 0u);
    // The just-loaded mark is already gone when the loading frame returns, so only that one frame
    // is left undrawn.
    EXPECT_FALSE(game->IsLevelJustLoaded());
    m_clock.Advance(0.02);
    game->Frame();
    EXPECT_EQ(game->m_render->GetRenderCount(), 1u);
    const int* v = game->GetLastWorldViewport();
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 54);
    EXPECT_EQ(v[2], 640);
    EXPECT_EQ(v[3], 372);
}

// Each row after the first applies a single reason to hold physics back, so a failure names the
// condition that broke.
TEST_F(GameTest, PhysicsStepsOnlyWhenNothingHoldsItBack) {
    Game* game = Make();
    game->Frame();  // the load frame; the clock runs from its end
    struct Case {
        const char* what;
        bool paused, skipOnce, missionOver;
        float dt;
        bool steps;
    } cases[] = {
        {"running", false, false, false, 0.016f, true},   {"paused", true, false, false, 0.016f, false},
        {"skip once", false, true, false, 0.016f, false}, {"mission over", false, false, true, 0.016f, false},
        {"no time", false, false, false, 0.0f, false},
    };
    for (const Case& c : cases) {
        if (c.paused) game->Pause(true, false);
        if (c.skipOnce) game->SetSkipPhysicsOnce();
        // Set on every pass, so the mission-over state does not leak into the "no time" row, where
        // the zero delta must be the only cause.
        game->m_levelManager->SetEndState(c.missionOver ? 2 : 1);
        // The counter keeps running across the rows, so each row compares against its own starting
        // value.
        uint32_t before = game->m_physics->GetStepCount();
        game->Update(c.dt);
        EXPECT_EQ(game->m_physics->GetStepCount() - before, c.steps ? 1u : 0u) << c.what;
        if (c.paused) game->Pause(false, false);
    }
    // Also shows that the skip request was used up by its own row: physics runs again here, with
    // 0.06 s split into two steps of 0.03.
    game->Update(0.06f);
    EXPECT_EQ(game->m_physics->GetLastSubSteps(), 2);
    EXPECT_NEAR(game->m_physics->GetLastSubDelta(), 0.03f, 1e-6);
}

// Pauses are counted: two raise the count to 2, the first resume takes it to 1 and changes nothing
// visible, and the second reaches 0, which removes the grey-out and runs the deferred call.
TEST_F(GameTest, NestedPauseHoldsUntilTheOutermostResume) {
    Game* game = Make();
    int calls = 0;
    game->Pause(true, true);
    game->Pause(true, true);
    ASSERT_NE(game->m_postFx->Find(1), nullptr);
    EXPECT_FLOAT_EQ(game->m_postFx->Find(1)->params[0], 0.75f);
    EXPECT_FLOAT_EQ(game->m_postFx->Find(1)->time.hold, -1.0f);
    // The grey-out exists only while the game is paused, so without this flag it would be stopped
    // by the very state it shows.
    EXPECT_NE(game->m_postFx->Find(1)->flags & POSTFX_RUN_WHILE_PAUSED, 0u);
    EXPECT_EQ(game->m_postFx->CountActive(), 1);  // the inner pause adds no second grey-out

    game->DeferCall(&CountCall, &calls);
    game->Pause(false, true);
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(calls, 0);
    EXPECT_NE(game->m_postFx->Find(1), nullptr);

    game->Pause(false, true);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(game->m_postFx->Find(1), nullptr);
    EXPECT_FALSE(game->HasDeferredCall());

    game->Pause(false, true);  // an unpaired resume leaves the count at 0
    // A count below 0 would swallow the next real pause.
    EXPECT_EQ(game->m_missionInfo.pauseCount, 0u);
}

// The game holds the mouse while it is active and not paused.
TEST_F(GameTest, ThePausedOrInactiveGameLetsGoOfTheMouse) {
    Game* game = Make();
    // The cast is unchecked and relies on the game's input object being a KIV_PCInput.
    auto* input = static_cast<KIV_PCInput*>(game->GetInput());
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->HoldsMouse());
    game->Pause(true, false);
    EXPECT_FALSE(input->HoldsMouse());
    game->Pause(true, false);
    game->Pause(false, false);
    EXPECT_FALSE(input->HoldsMouse());  // still paused
    game->Pause(false, false);
    EXPECT_TRUE(input->HoldsMouse());
    game->Activate(false);
    EXPECT_FALSE(input->HoldsMouse());
    // Pausing while inactive must be remembered, so that coming back to the foreground does not
    // grab the mouse under a pause.
    game->Pause(true, false);
    game->Activate(true);
    EXPECT_FALSE(input->HoldsMouse());  // active again, but paused
    game->Pause(false, false);
    EXPECT_TRUE(input->HoldsMouse());
}

// There is one place for a deferred call, not a queue: the later request overwrites the earlier,
// whose function is never run. A null function empties the place, so the last resume leaves first
// at the 1 it got from the immediate call.
TEST_F(GameTest, ASecondDeferredCallReplacesTheFirstAndRunsAtOnceWhenNotPaused) {
    Game* game = Make();
    int first = 0, second = 0;
    game->Pause(true, false);
    game->DeferCall(&CountCall, &first);
    game->DeferCall(&CountCall, &second);
    game->Pause(false, false);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    game->DeferCall(&CountCall, &first);  // not paused: runs inside the call
    EXPECT_EQ(first, 1);

    game->Pause(true, false);
    game->DeferCall(&CountCall, &first);
    game->DeferCall(nullptr, nullptr);  // cancels
    game->Pause(false, false);
    EXPECT_EQ(first, 1);
}

// Twenty paused frames let 5 s of real time go by. Game time must stand still over them, and the
// first frame after the resume must report 0.1 s, not 5.1 s.
TEST_F(GameTest, ThePausedSpanLeavesGameTime) {
    Game* game = Make();
    game->Frame();  // the first frame resumes the clock
    m_clock.Advance(0.1);
    game->Frame();
    float atPause = g_kivClock.now;
    game->Pause(true, false);
    for (int i = 0; i < 20; ++i) {
        m_clock.Advance(0.25);
        game->Frame();
    }
    game->Pause(false, false);
    EXPECT_NEAR(g_kivClock.now, atPause, 1e-4);
    m_clock.Advance(0.1);
    game->Frame();
    EXPECT_NEAR(g_kivClock.dt, 0.1f, 1e-4);
    EXPECT_NEAR(g_kivClock.now, atPause + 0.1f, 1e-4);
}

// UpdateSlowMotion is given slowed game time and turns it back into real time by the factor:
// 0.0625 / 0.25 is 0.25 s a call. Seven calls make 1.75 s of the 2 s allowed, and the eighth
// reaches the limit. These values are exact in binary, so no rounding shifts the end.
TEST_F(GameTest, SlowMotionEndsAfterItsRealTimeAndIsHandedOnOnlyOnChange) {
    Game* game = Make();
    game->SetSlowMotion(0.25f, 2.0f);
    EXPECT_TRUE(g_kivClock.slowMotionOn);
    EXPECT_FLOAT_EQ(g_kivClock.slowFactor, 0.25f);
    for (int i = 0; i < 7; ++i) game->UpdateSlowMotion(0.25f * 0.25f);  // 1.75 s of real time
    EXPECT_TRUE(g_kivClock.slowMotionOn);
    game->UpdateSlowMotion(0.25f * 0.25f);
    EXPECT_FALSE(g_kivClock.slowMotionOn);
    EXPECT_FLOAT_EQ(g_kivClock.slowFactor, 1.0f);
    EXPECT_FLOAT_EQ(game->m_state.slowMotionFactor, 1.0f);

    // Slow motion is off while paused and back on at the resume.
    game->SetSlowMotion(0.5f, 0.0f);
    game->Pause(true, false);
    game->UpdateSlowMotion(0.1f);
    EXPECT_FALSE(g_kivClock.slowMotionOn);
    game->Pause(false, false);
    game->UpdateSlowMotion(0.1f);
    EXPECT_TRUE(g_kivClock.slowMotionOn);
    EXPECT_FLOAT_EQ(game->m_state.slowMotionTimer, 0.0f);  // no limit: stays on
}

// Real time is recovered by dividing by the factor, so a zero would spoil the timer and stop the
// clock; a factor of zero or less is replaced by a positive one.
TEST_F(GameTest, SlowMotionOfFactorZeroDoesNotStopTime) {
    Game* game = Make();
    for (float factor : {0.0f, -1.0f}) {
        game->SetSlowMotion(factor, 1.0f);
        EXPECT_GT(g_kivClock.slowFactor, 0.0f);
        EXPECT_GT(game->m_state.slowMotionFactor, 0.0f);
        int frames = 0;
        // Each pass stands for 0.1 s of real time, so the 1 s limit takes about ten passes, with
        // one more allowed for rounding. The bound of 1000 keeps a failure from hanging the run.
        while (g_kivClock.slowMotionOn && frames < 1000) {
            game->UpdateSlowMotion(g_kivClock.slowFactor * 0.1f);
            ++frames;
        }
        EXPECT_FALSE(g_kivClock.slowMotionOn) << factor;
        EXPECT_LE(frames, 11) << factor;
        EXPECT_TRUE(std::isfinite(game->m_state.slowMotionTimer));
    }
}

// A request made without the flag is dropped, not kept: setting the flag later does not open the
// menu by itself. A request made while paused waits for the resume.
TEST_F(GameTest, QuickSaveOpensItsMenuOnlyWhenEnabledAndAtTheResume) {
    Game* game = Make();
    game->RequestQuickSave();
    EXPECT_FALSE(game->m_menus->HasMenu("QuickSave"));
    game->m_gameFlags |= GAME_FLAG_QUICK_SAVE;
    game->Pause(true, false);
    game->RequestQuickSave();
    EXPECT_FALSE(game->m_menus->HasMenu("QuickSave"));
    game->Pause(false, false);
    EXPECT_TRUE(game->m_menus->HasMenu("QuickSave"));
    game->RequestQuickSave();  // already asked for: nothing more
    EXPECT_EQ(game->m_menus->GetPendingCount(), 1);
    game->m_menus->Reset();
}

// A delayed text is parked until the next one arrives. "first" is parked, then "second" pushes it
// onto the screen and takes its place; the pause that follows belongs to "first", as "second"
// asked for none.
TEST_F(GameTest, MissionTextsPauseAndTheDelayedOneWaitsForTheNext) {
    Game* game = Make();
    MissionInfo& mi = game->m_missionInfo;
    game->ShowMissionText(u"first", MISSION_TEXT_DELAY);
    EXPECT_EQ(mi.missionText.showing, 0);
    game->ShowMissionText(u"second", MISSION_TEXT_DELAY | MISSION_TEXT_NO_PAUSE);
    EXPECT_EQ(mi.missionText.showing, 1);
    EXPECT_EQ(WideOrEmpty(mi.missionText.pShown), u"first");
    EXPECT_EQ(WideOrEmpty(mi.missionText.delayed.text), u"second");
    // The delay bit is removed on parking; only the flags that matter when the text is finally
    // shown are kept.
    EXPECT_EQ(mi.missionText.delayed.flags, MISSION_TEXT_NO_PAUSE);
    EXPECT_EQ(mi.pauseCount, 1u);  // the first text pauses

    game->ShowMissionText(u"goal", MISSION_TEXT_OBJECTIVE | MISSION_TEXT_NO_PAUSE);
    EXPECT_EQ(WideOrEmpty(mi.missionText.CurrentObjectiveText), u"goal");
    EXPECT_EQ(mi.pauseCount, 1u);
    // The resume also dismisses the text that caused the pause.
    game->Pause(false, true);
    EXPECT_EQ(mi.missionText.showing, 0);
    EXPECT_EQ(mi.missionText.pShown, nullptr);

    std::u16string huge(2000, u'x');
    game->ShowMissionText(huge.c_str(), MISSION_TEXT_NO_PAUSE);
    // The 2000 characters are cut to 1023, with the terminator after them.
    EXPECT_EQ(WideOrEmpty(mi.missionText.shown).size(), 1023u);
    game->SetObjectiveText(nullptr);  // no current objective pointer: empty
    EXPECT_EQ(WideOrEmpty(mi.missionText.CurrentObjectiveText), u"");
}

// The size counts the terminator, so six places hold five characters. WideCopyBounded returns -1
// when it had to cut, yet still leaves a terminated text. WideCopyUntil returns the number of
// characters copied, so a missing delimiter shows only as a full count of 5, not as an error.
TEST(WideCopyTest, CopiesStayInsideTheirBuffers) {
    char16_t buffer[6];
    EXPECT_EQ(WideCopyBounded(u"abc", buffer, 6), 0);
    EXPECT_EQ(WideOrEmpty(buffer), u"abc");
    EXPECT_EQ(WideCopyBounded(u"abcdef", buffer, 6), -1);  // the terminator takes the last place
    EXPECT_EQ(WideOrEmpty(buffer), u"abcde");
    EXPECT_EQ(WideCopyBounded(u"abcde", buffer, 6), 0);
    EXPECT_EQ(WideCopyUntil(u"ab,cd", buffer, u',', 6), 2);
    EXPECT_EQ(WideOrEmpty(buffer), u"ab");
    EXPECT_EQ(WideCopyUntil(u"abcdefgh", buffer, u',', 6), 5);
    EXPECT_EQ(WideOrEmpty(buffer), u"abcde");
}

// Level 7 does not exist and is stored as level 1, whose row is all ones, so a bad level leaves
// every factor neutral.
TEST_F(GameTest, DifficultyRowsAndOutOfRangeLevels) {
    Game* game = Make();
    struct Case {
        uint32_t level, stored;
        float row[5];
    } cases[] = {{0, 0, {2.0f, 0.5f, 2.0f, 2.0f, 0.5f}},
                 {2, 2, {1.0f, 2.0f, 0.75f, 0.75f, 1.2f}},
                 {3, 3, {0.5f, 2.0f, 0.6f, 0.5f, 1.5f}},
                 {7, 1, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}}};
    for (const Case& c : cases) {
        game->SetDifficulty(c.level);
        EXPECT_EQ(game->m_difficulty, c.stored);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(game->m_difficultyRow[i], c.row[i]) << c.level << " " << i;
    }
}

// The two arguments act independently. The first clears the cheats and the game flags and returns
// the difficulty to 1; the second replaces both the persistent record and its end-of-level backup.
TEST_F(GameTest, ResetGameClearsTheGameRecordAndOrTheWantedReward) {
    Game* game = Make();
    struct Case {
        bool resetDifficulty, resetPersist;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "difficulty " << c.resetDifficulty << ", persist " << c.resetPersist);
        // Everything is dirtied again on each pass, since the previous row's reset may have
        // cleared it.
        game->m_cheatsActive = 0x41;
        game->SetDifficulty(3);
        game->m_gameFlags = 0x2 | 0x8;
        // The two records differ in every place, so a reset that copied one over the other without
        // being asked would show.
        const uint32_t played[3] = {7000, 3, 4}, backup[3] = {6000, 1, 2};
        std::memcpy(game->m_persist.game, played, sizeof(played));
        std::memcpy(game->m_persist.game_EndOfLevelBackup, backup, sizeof(backup));

        game->ResetGame(c.resetDifficulty, c.resetPersist);
        EXPECT_EQ(game->m_cheatsActive, c.resetDifficulty ? 0u : 0x41u);
        EXPECT_EQ(game->m_gameFlags, c.resetDifficulty ? 0u : 0xAu);
        EXPECT_EQ(game->m_difficulty, c.resetDifficulty ? 1u : 3u);
        EXPECT_FLOAT_EQ(game->m_difficultyRow[0], c.resetDifficulty ? 1.0f : 0.5f);
        // A new wanted reward of 5000, backed up at once.
        const uint32_t fresh[3] = {5000, 0, 0};
        const uint32_t* wantGame = c.resetPersist ? fresh : played;
        const uint32_t* wantBackup = c.resetPersist ? fresh : backup;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(game->m_persist.game[i], wantGame[i]) << i;
            EXPECT_EQ(game->m_persist.game_EndOfLevelBackup[i], wantBackup[i]) << i;
        }
    }
}

// Missing names are empty strings, not null: EXPECT_STREQ tells the two apart. An entry may lack a
// template and still carry other texts, as entry 11 does.
TEST_F(GameTest, WeaponTableNamesEveryKind) {
    Game* game = Make();
    const GameWeapon* w = game->m_globalWeapons;
    EXPECT_STREQ(w[0].templateName, "player_machinegun");
    EXPECT_STREQ(w[0].pickup, "pickup_mgun_bullets");
    EXPECT_STREQ(w[6].shopAwardKey, "ui_pub_award_guyfawkes");
    EXPECT_STREQ(w[6].crosshair, "");
    EXPECT_STREQ(w[11].templateName, "");
    EXPECT_STREQ(w[11].hudText, "ui_tickerbomb");
    EXPECT_STREQ(w[26].templateName, "monk_gun2");
    EXPECT_STREQ(w[24].templateName, "");
    EXPECT_STREQ(w[27].templateName, "");
}

TEST_F(GameTest, OptionsDefaultsAndRoundTripThroughTheOptionsFile) {
    Game* game = Make();
    // Refers into the current game, so it must not be used after the Destroy below.
    const GameOptions& o = game->m_options;
    EXPECT_FLOAT_EQ(o.m_soundVolume, 0.8f);
    EXPECT_FLOAT_EQ(o.m_brightness, 1.5f);
    EXPECT_FLOAT_EQ(o.m_mouseSensitivity, 0.5f);
    EXPECT_EQ(o.m_textureQuality, 2);
    EXPECT_EQ(o.m_textureLod, 4);
    EXPECT_EQ(o.m_maxTextures, 4);
    EXPECT_TRUE(o.m_enableBumpMapping);
    EXPECT_FALSE(o.m_enablePostFx);
    EXPECT_FALSE(o.m_autoAim);
    // Every registered option counts here, so adding or removing one changes this number.
    EXPECT_EQ(OptionRegistry::Global().GetCount(), 24);
    // No options file yet: the defaults are written at the first save.
    EXPECT_EQ(o.m_changed, 1);

    game->m_options.m_brightness = 1.2f;
    game->m_options.m_autoAim = true;
    game->m_options.m_numUnlocked[2] = 3;
    game->m_options.m_resolution = PackDisplayMode(800, 600, 32);
    // The bindings live in the control system, not in GameOptions, but are stored in the same
    // file.
    game->m_control->m_inputActions[0][5] = 99;
    game->ApplyOptions(true);
    game->SaveOptionsIfChanged();
    EXPECT_EQ(game->m_options.m_changed, 0);
    // Nothing in memory is carried over on purpose: the values checked next have to come from the
    // file.
    Destroy();

    game = Make();
    EXPECT_FLOAT_EQ(game->m_options.m_brightness, 1.2f);
    EXPECT_TRUE(game->m_options.m_autoAim);
    EXPECT_EQ(game->m_options.m_numUnlocked[2], 3u);
    EXPECT_EQ(game->m_control->m_inputActions[0][5], 99);
    // The window opened in the stored mode, so the device reads it back unchanged.
    EXPECT_EQ(game->GetWidth(), 800);
    EXPECT_EQ(game->GetHeight(), 600);
}

// Saving does not correct anything; the repair happens when the next game loads the file. Numbers
// past a limit are pulled to it (1000 unlocked becomes 32, quality -3 becomes 0), while a key, a
// display mode or a NaN volume has no nearest good value and gets its default.
TEST_F(GameTest, LoadedOptionsAreBroughtIntoRange) {
    Game* game = Make();
    game->m_options.m_resolution = 0x80000000u;  // 0 x 0
    game->m_options.m_numUnlocked[0] = 1000;
    game->m_options.m_textureLod = 50;
    game->m_options.m_textureQuality = -3;
    game->m_options.m_maxTextures = 9;
    game->m_options.m_soundVolume = NAN;
    game->m_options.m_cheatsKnown = 0xFFFFFFFFu;
    game->m_control->m_inputActions[0][0] = 0x7FFF0000;  // outside the key space
    game->m_control->m_inputActions[1][28] = -1000;
    game->m_control->m_inputActions[0][1] = 200;  // inside: kept
    // Writing a field directly does not mark the options as changed, and SaveOptionsIfChanged
    // writes nothing without the mark.
    game->m_options.m_changed = 1;
    game->SaveOptionsIfChanged();  // writes the values as they are
    Destroy();

    game = Make();
    const GameOptions& o = game->m_options;
    EXPECT_EQ(game->m_control->m_inputActions[0][0], 17);  // the default binding of its place
    // 0x10005 is the code of the second mouse button.
    EXPECT_EQ(game->m_control->m_inputActions[1][28], 0x10005);
    EXPECT_EQ(game->m_control->m_inputActions[0][1], 200);
    EXPECT_EQ(o.m_cheatsKnown, 0x5BBFu);  // the twelve cheats that exist, no more
    EXPECT_EQ(o.m_resolution, GAME_DEFAULT_RESOLUTION);
    EXPECT_EQ(game->GetWidth(), 640);
    EXPECT_EQ(o.m_numUnlocked[0], 32u);
    EXPECT_EQ(o.m_textureLod, 4);
    EXPECT_EQ(o.m_textureQuality, 0);
    EXPECT_EQ(o.m_maxTextures, 4);
    EXPECT_FLOAT_EQ(o.m_soundVolume, 0.8f);
    EXPECT_EQ(o.m_changed, 1);  // corrected values are written at the next save
}

// A display mode larger than any the display lists would open no window:
// the default takes its place before the window opens.
TEST_F(GameTest, AStoredDisplayModeTheDisplayCannotShowFallsBackToTheDefault) {
    // Unlike a size of 0 x 0, this one is well formed, so only a comparison with the display's own
    // modes can refuse it.
    Game* game = Make();
    game->m_options.m_resolution = 0x7FFF7FFFu;  // 32767 x 32767
    game->m_options.m_changed = 1;
    game->SaveOptionsIfChanged();
    Destroy();

    game = Make();
    EXPECT_EQ(game->m_options.m_resolution, GAME_DEFAULT_RESOLUTION);
    EXPECT_EQ(game->GetWidth(), 640);
    EXPECT_EQ(game->m_options.m_changed, 1);
}

// The argument of ApplyOptions decides whether the options are marked for saving; the subsystems
// receive the values either way.
TEST_F(GameTest, ApplyingOptionsReachesTheSubsystems) {
    Game* game = Make();
    game->m_options.m_changed = 0;
    game->m_options.m_drawDistance = 0.5f;
    game->m_options.m_enableDecals = false;
    game->ApplyOptions(false);
    EXPECT_FLOAT_EQ(game->m_camera->GetDrawDistance(), 0.5f);
    EXPECT_EQ(game->m_options.m_changed, 0);
    // The second argument asks for no grey-out, so the one found below was added by ApplyOptions.
    game->Pause(true, false);
    game->ApplyOptions(true);  // the grey-out follows the pause
    EXPECT_NE(game->m_postFx->Find(1), nullptr);
    EXPECT_EQ(game->m_options.m_changed, 1);
    game->ApplyOptions(false);  // again (a device reset while paused): still one grey-out
    EXPECT_EQ(game->m_postFx->CountActive(), 1);
}

// The stored mode asks for 1024 x 768, but the handler is called directly and the device never
// changed. The device's real mode wins and is marked for saving.
TEST_F(GameTest, ADeviceResetInAnotherModeUpdatesTheStoredResolution) {
    Game* game = Make();
    game->m_options.m_resolution = PackDisplayMode(1024, 768, 32);
    game->m_options.m_changed = 0;
    Game::OnDeviceReset(game);  // the device still runs 640 x 480
    EXPECT_EQ(game->m_options.m_resolution, GAME_DEFAULT_RESOLUTION);
    EXPECT_EQ(game->m_options.m_changed, 1);
    Game::OnDeviceLost(nullptr);  // a null game does nothing
    Game::OnDeviceReset(nullptr);
}

// Activation is a state, not a count like Pause: two deactivations are undone by one activation.
TEST_F(GameTest, DeactivatingTwicePausesTheClockOnce) {
    Game* game = Make();
    game->Frame();
    // The frame above is needed for this: the clock is held until the first frame resumes it.
    ASSERT_EQ(g_kivClock.pauseCount, 0u);
    game->Activate(false);
    game->Activate(false);
    EXPECT_EQ(g_kivClock.pauseCount, 1u);
    EXPECT_FALSE(game->IsActive());
    game->Activate(true);
    EXPECT_EQ(g_kivClock.pauseCount, 0u);
    EXPECT_TRUE(game->IsActive());
}

}  // namespace
