// The input action map: bindings, suppression, the answering controller,
// analog actions, names, and codes and ids from outside.
#include "game/player/control_system.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/ui/menu_system.h"
#include "game/world/game.h"
#include "tests/game/player/fake_input.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"

namespace {

// Keyboard codes lie below 256, mouse codes start at 0x10000, and game controller codes are
// negative. Zero means that no key is bound.
constexpr int32_t kW = 17, kS = 31, kCursorRight = 205, kMouseRight = 0x10003;
constexpr float kThreshold = CONTROL_THRESHOLD;

TEST(ControlSystemTest, TheDefaultTableIsTheOnlySetOfDefaults) {
    FakeInput input(1);
    ControlSystem a(&input), b(&input);
    // The filler makes any entry that SetDefaultBindings leaves unwritten differ from the table
    // the constructor built, so the comparison covers the whole array and not just the rows below.
    std::memset(b.m_inputActions, 0x5A, sizeof(b.m_inputActions));
    b.SetDefaultBindings(1);
    EXPECT_EQ(std::memcmp(a.m_inputActions, b.m_inputActions, sizeof(a.m_inputActions)), 0);
    const struct {
        int action;
        int32_t primary, secondary;
    } rows[] = {{CONTROL_MOVE_FORWARD, kW, 0},       {CONTROL_TURN_RIGHT, kMouseRight, kCursorRight},
                {CONTROL_ZOOM, 44, 18},              {CONTROL_TURBO_JUMP, 57, 0x10006},
                {CONTROL_MENU_CANCEL, 1, 0x10005},   {CONTROL_SPECIAL_EVENT, 35, 0},
                {CONTROL_TOGGLE_ZOOM, 0, 0},         {CONTROL_DEC_WEAPON, 0, 0},
                {CONTROL_DEC_SPECIAL, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.action);
        // The first index picks the column, 0 for the primary binding and 1 for the secondary; the
        // second index is the action.
        EXPECT_EQ(a.m_inputActions[0][r.action], r.primary);
        EXPECT_EQ(a.m_inputActions[1][r.action], r.secondary);
    }
}

TEST(ControlSystemTest, InvertingTheMouseSwapsOnlyUpAndDownAndTwiceRestores) {
    FakeInput input(1);
    ControlSystem control(&input);
    int32_t before[2][CONTROL_ACTION_COUNT];
    std::memcpy(before, control.m_inputActions, sizeof(before));
    control.InvertMouseY();
    // The two primary mouse codes have changed places. The swap works on the binding table itself,
    // so anything that reads or saves the bindings sees the inverted state.
    EXPECT_EQ(control.m_inputActions[0][CONTROL_LOOK_UP], CONTROL_KEY_MOUSE_DOWN);
    EXPECT_EQ(control.m_inputActions[0][CONTROL_LOOK_DOWN], CONTROL_KEY_MOUSE_UP);
    EXPECT_EQ(control.m_inputActions[1][CONTROL_LOOK_UP], 200);  // cursor up stays
    EXPECT_EQ(control.m_inputActions[0][CONTROL_TURN_RIGHT], kMouseRight);
    control.InvertMouseY();
    // The whole table is compared, so a second call has to undo the first exactly and may not
    // disturb any other action.
    EXPECT_EQ(std::memcmp(before, control.m_inputActions, sizeof(before)), 0);
}

TEST(ControlSystemTest, ASuppressedActionIsIdleUntilBothItsKeysAreUp) {
    FakeInput input(1);
    ControlSystem control(&input);
    input.Press(0, kW);
    // Suppressed while the key is already down: the press that caused the suppression must not be
    // read a second time as a new action.
    control.SuppressAction(CONTROL_MOVE_FORWARD);
    EXPECT_FALSE(control.WasActionPressed(true, CONTROL_MOVE_FORWARD, kThreshold));
    EXPECT_FALSE(control.IsActionDown(true, CONTROL_MOVE_FORWARD, kThreshold));
    EXPECT_TRUE(control.IsActionUp(true, CONTROL_MOVE_FORWARD, kThreshold));
    // Queries that do not respect suppression still see the key.
    EXPECT_TRUE(control.WasActionPressed(false, CONTROL_MOVE_FORWARD, kThreshold));
    EXPECT_TRUE(control.IsActionDown(false, CONTROL_MOVE_FORWARD, kThreshold));

    // This ends the moment of pressing but leaves the key held. Holding alone is enough to keep
    // the suppression going through the next Update.
    input.NextFrame();
    control.Update(0.0f);  // still held
    EXPECT_TRUE(control.IsSuppressed(CONTROL_MOVE_FORWARD));
    input.Release(0, kW);
    // Suppression is lifted by Update, once it finds the keys up. Code that suppresses an action
    // relies on Update being called every frame to get it back.
    control.Update(0.0f);
    EXPECT_FALSE(control.IsSuppressed(CONTROL_MOVE_FORWARD));
}

TEST(ControlSystemTest, SuppressingAllActionsEndsForEveryActionOnceAllKeysAreUp) {
    FakeInput input(1);
    ControlSystem control(&input);
    // One id stands for all actions. No key is down in this test, so a single Update is enough to
    // release them all.
    control.SuppressAction(CONTROL_ACTION_ALL);
    for (int action = 0; action < CONTROL_ACTION_COUNT; ++action) EXPECT_TRUE(control.IsSuppressed(action));
    control.Update(0.0f);
    for (int action = 0; action < CONTROL_ACTION_COUNT; ++action) EXPECT_FALSE(control.IsSuppressed(action)) << action;
}

TEST(ControlSystemTest, TheFirstControllerWithAPressedKeyBecomesTheActiveOne) {
    FakeInput input(3);
    ControlSystem control(&input);
    // -1 means that no controller has been chosen yet, and in that state a query may take its
    // answer from any of them.
    EXPECT_EQ(control.GetActiveController(), -1);
    input.Press(2, kW);
    // The query has a side effect: controller 2 is the one with W pressed, so asking about the
    // action also makes it the active controller.
    EXPECT_TRUE(control.WasActionPressed(true, CONTROL_MOVE_FORWARD, kThreshold));
    EXPECT_EQ(control.GetActiveController(), 2);
    // Only the active controller answers from now on.
    input.Press(1, kS);
    // Controller 1 does hold S, but controller 2 is active and has it up. The raw key query
    // follows the same rule as the action query.
    EXPECT_FALSE(control.WasActionPressed(true, CONTROL_MOVE_BACKWARD, kThreshold));
    EXPECT_FALSE(control.IsKeyDown(kS, kThreshold));
    // While any controller may answer, every one is asked and the answer chooses.
    EXPECT_TRUE(control.PushAnyController(true));
    // With any controller allowed, the search gets to controller 1, and its held key moves the
    // active controller from 2 to 1.
    EXPECT_TRUE(control.IsActionDown(true, CONTROL_MOVE_BACKWARD, kThreshold));
    EXPECT_EQ(control.GetActiveController(), 1);
    // "Up" answers for the first controller whose keys are both up, and chooses none.
    EXPECT_TRUE(control.IsActionUp(true, CONTROL_MOVE_BACKWARD, kThreshold));
    EXPECT_EQ(control.GetActiveController(), 1);
    EXPECT_FALSE(control.PushAnyController(false));
    // Back to the active controller alone. That is now controller 1, whose S is down, so the same
    // question gets the opposite answer.
    EXPECT_FALSE(control.IsActionUp(true, CONTROL_MOVE_BACKWARD, kThreshold));
}

TEST(ControlSystemTest, AnyPressedKeyAnswersForTheControllerThatHasIt) {
    FakeInput input(3);
    ControlSystem control(&input);
    EXPECT_FALSE(control.AnyKeyPressed());
    input.Press(1, 0x10005);  // the second mouse button
    EXPECT_TRUE(control.AnyKeyPressed());
    // Asking for any key chooses the controller just as an action query does, so the key queries
    // that follow are put to controller 1.
    EXPECT_EQ(control.GetActiveController(), 1);
    EXPECT_TRUE(control.WasKeyPressed(0x10005, kThreshold));
    // The button stays held into the next frame. From there on it counts as down but no longer as
    // pressed.
    input.NextFrame();
    EXPECT_FALSE(control.AnyKeyPressed());  // held is not pressed
    EXPECT_TRUE(control.IsKeyDown(0x10005, kThreshold));
    EXPECT_FALSE(control.WasKeyPressed(0x10005, kThreshold));
}

TEST(ControlSystemTest, TheClampedAnalogValueNeverExceedsItsScale) {
    FakeInput input(1);
    ControlSystem control(&input);
    input.Press(0, kW);
    control.WasActionPressed(true, CONTROL_MOVE_FORWARD, kThreshold);  // controller 0 answers
    input.SetAxis(0, kMouseRight, 5.0f);                                // a fast mouse
    // The axis value is multiplied by the scale without a limit: 5 * 90 = 450. A fast mouse may
    // turn further than a held key would.
    EXPECT_FLOAT_EQ(control.GetActionAnalog(CONTROL_TURN_RIGHT, 90.0f, CONTROL_DEAD_ZONE, kThreshold), 450.0f);
    // The same input cut off at the scale, so 450 becomes 90. Below the limit both variants agree,
    // as the next value shows: 0.25 * 90 = 22.5.
    EXPECT_FLOAT_EQ(control.GetActionAnalogClamped(CONTROL_TURN_RIGHT, 90.0f, CONTROL_DEAD_ZONE, kThreshold),
                    90.0f);
    input.SetAxis(0, kMouseRight, 0.25f);
    EXPECT_FLOAT_EQ(control.GetActionAnalogClamped(CONTROL_TURN_RIGHT, 90.0f, CONTROL_DEAD_ZONE, kThreshold),
                    22.5f);
    // The larger of the two keys: the cursor key held gives the full scale.
    input.Press(0, kCursorRight);
    // The mouse gives 0.25 and the held cursor key 1. The larger value is used and the two are not
    // added, so the result is 90 and not 112.5.
    EXPECT_FLOAT_EQ(control.GetActionAnalog(CONTROL_TURN_RIGHT, 90.0f, CONTROL_DEAD_ZONE, kThreshold), 90.0f);
}

TEST(ControlSystemTest, IdsOutsideTheActionTableAreNoAction) {
    FakeInput input(1);
    ControlSystem control(&input);
    // With all keyboard codes held down, an id that slipped past the range check and read some
    // number as a binding would be likely to show up as a pressed key.
    for (int32_t code = 1; code < 256; ++code) input.Press(0, code);
    // The ids take in both ends of the table, one step outside each, as well as the extremes of
    // int, where careless index arithmetic would overflow.
    for (int action : {-1, CONTROL_ACTION_COUNT, 36, 64, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(action);
        // Suppressing everything is a valid request, so an id equal to CONTROL_ACTION_ALL is
        // replaced by -1 here. Otherwise the call would rightly suppress actions.
        control.SuppressAction(action == CONTROL_ACTION_ALL ? -1 : action);
        EXPECT_FALSE(control.IsSuppressed(action));
        EXPECT_FALSE(control.WasActionPressed(false, action, kThreshold));
        EXPECT_FALSE(control.IsActionDown(false, action, kThreshold));
        // "Up" is the resting state, so an id that names no action answers true here and false or
        // zero to the other state queries.
        EXPECT_TRUE(control.IsActionUp(false, action, kThreshold));
        EXPECT_EQ(control.GetActionAnalog(action, 1.0f, CONTROL_DEAD_ZONE, kThreshold), 0.0f);
        EXPECT_EQ(ControlSystem::GetActionName(action), nullptr);
        EXPECT_EQ(control.GetActionText(action), nullptr);
        EXPECT_EQ(control.GetBoundKey(action), 0);
        EXPECT_EQ(control.GetBoundKeyText(action), nullptr);
    }
    // An action without keys never reads as pressed or held, and always as up.
    EXPECT_FALSE(control.IsActionDown(false, CONTROL_TOGGLE_ZOOM, kThreshold));
    EXPECT_TRUE(control.IsActionUp(false, CONTROL_TOGGLE_ZOOM, kThreshold));
}

TEST(ControlSystemTest, KeyNamesCoverTheCodeSpaceAndNothingElse) {
    int named = 0;
    // Counts the codes with a real name. A null name and the unknown name are both left out, so
    // codes without a key do not add to the total.
    auto count = [&](int32_t from, int32_t to) {
        for (int32_t code = from; code <= to; ++code) {
            const char* name = ControlSystem::GetKeyName(code);
            if (name != nullptr && std::strcmp(name, "KIV_INPUT_VK_UNKNOWN") != 0) ++named;
        }
    };
    // The two ranges reach past the ends of the code space on purpose: a name given to a code
    // outside it would push the total above the expected count.
    count(-100, 400);
    count(0x10000 - 10, 0x10000 + 30);
    EXPECT_EQ(named, CONTROL_KEY_NAME_COUNT);
    // Unbound is not the same as unknown: code 0 has no name at all, while a code that stands for
    // no key gets the unknown name.
    EXPECT_EQ(ControlSystem::GetKeyName(0), nullptr);
    EXPECT_STREQ(ControlSystem::GetKeyName(1), "KIV_INPUT_VK_ESCAPE");
    EXPECT_STREQ(ControlSystem::GetKeyName(237), "KIV_INPUT_VK_MEDIASLCT");
    EXPECT_STREQ(ControlSystem::GetKeyName(0x1000D), "KIV_INPUT_MOUSE_SCROLL_DOWN");
    EXPECT_STREQ(ControlSystem::GetKeyName(-46), "KIV_INPUT_RAXIS_RIGHT");
    // 84 is a gap inside the keyboard range. 256 lies just past its end and 0x1000E just past the
    // last mouse code, 0x1000D. -13 falls between groups of controller codes, and the int limits
    // are far from all of them.
    for (int32_t code : {84, 256, -13, 0x1000E, INT_MAX, INT_MIN})
        EXPECT_STREQ(ControlSystem::GetKeyName(code), "KIV_INPUT_VK_UNKNOWN") << code;
    EXPECT_STREQ(ControlSystem::GetActionName(CONTROL_FIRE), "ControlActionFire");
    EXPECT_STREQ(ControlSystem::GetActionName(CONTROL_FIRE_SPECIAL), "ControlActionFireSpecialWeapon");
    EXPECT_STREQ(ControlSystem::GetActionName(CONTROL_SPECIAL_EVENT), "ControlActionSpecialEvent");
}

TEST(ControlSystemTest, BoundCodesOutsideTheCodeSpaceReadAsUnbound) {
    FakeInput input(1);
    ControlSystem control(&input);
    const int32_t garbage[] = {INT_MAX, INT_MIN, 256, -13, 0x1000E, -47};
    for (int32_t code : garbage) {
        SCOPED_TRACE(code);
        control.m_inputActions[0][CONTROL_FIRE] = code;
        // A valid secondary key that is not pressed. GetBoundKey has to skip the bad primary and
        // return this one, and the state queries have to find nothing held.
        control.m_inputActions[1][CONTROL_FIRE] = 57;
        input.Press(0, code);  // whatever the service would say, the code is never asked
        EXPECT_EQ(control.GetBoundKey(CONTROL_FIRE), 57);
        EXPECT_FALSE(control.WasActionPressed(false, CONTROL_FIRE, kThreshold));
        EXPECT_FALSE(control.IsActionDown(false, CONTROL_FIRE, kThreshold));
        EXPECT_TRUE(control.IsActionUp(false, CONTROL_FIRE, kThreshold));
        EXPECT_EQ(control.GetActionAnalog(CONTROL_FIRE, 1.0f, CONTROL_DEAD_ZONE, kThreshold), 0.0f);
        EXPECT_FALSE(control.IsKeyDown(code, kThreshold));
        // The fake input notes which codes it is asked for. A count of zero shows that the range
        // check comes before the request and that no bad code reaches the input service.
        EXPECT_EQ(input.asked.count(code), 0u);
    }
    // With both columns outside the code space there is nothing to fall back on, so the action
    // reads as unbound and has no key text.
    control.m_inputActions[1][CONTROL_FIRE] = INT_MIN;
    EXPECT_EQ(control.GetBoundKey(CONTROL_FIRE), 0);
    EXPECT_EQ(control.GetBoundKeyText(CONTROL_FIRE), nullptr);
}

// Bindings from an options file that would keep the player from every menu
// are mended: a set of one code or none gives way to the defaults, and a
// menu action without a key or mouse button of its own takes a default key,
// keeping a controller button where there is room. Every other binding stays.
TEST(ControlSystemTest, BindingsThatWouldLockThePlayerOutOfTheMenusAreMended) {
    constexpr uint64_t kNone = 0;
    // The mends report menu actions as a 64-bit mask with one bit per action id. The 1 is widened
    // before the shift, so that ids of 32 and above keep their bit.
    const auto bit = [](int action) { return uint64_t(1) << action; };
    struct Row {
        int action;
        int32_t primary, secondary;
    };
    struct Fill {
        bool every;  // every action's primary and secondary set to:
        int32_t primary, secondary;
    };
    constexpr Fill kNoFill{false, 0, 0};
    // Each case damages a fresh set of defaults, first with the fill and then with single rows,
    // and states what MendBindings must report and leave behind. An action that is in neither the
    // damage nor the mended rows has to come through unchanged.
    struct Case {
        const char* what;
        Fill fill;                // first, over the default bindings
        std::vector<Row> damage;  // then these rows
        // True when the set is beyond repair and all defaults come back. One code on every primary
        // with empty secondaries is enough for that, because 0 does not count as a second code.
        bool wholeSet;
        // The single code found throughout a discarded set. For bytes of 0xFF it is -1, which lies
        // inside the code space, so such a set is recognised by its sameness and not by a range
        // check.
        int32_t sharedCode;
        // The menu actions that were changed. When select and up share code 28, up alone is
        // listed: select keeps the key and up moves to 200.
        uint64_t menuActions;
        // Up on -33 alone keeps it and gains 200 as its secondary. Cancel on -5 and -6 has no free
        // place, so 1 replaces the primary and -6 stays. Cancel may share 1 with the fire action,
        // since that is no menu action. When down holds up's key 200, both change: up gets 200 and
        // loses -33, and down gets 208.
        std::vector<Row> mended;  // the damaged set's rows after mending (the defaults for a whole set)
    } cases[] = {
        {"the defaults", kNoFill, {}, false, 0, kNone, {}},
        {"every byte 0xFF", {true, -1, -1}, {}, true, -1, kNone, {}},
        {"every byte zero", {true, 0, 0}, {}, true, 0, kNone, {}},
        {"every action on the space bar", {true, 57, 57}, {}, true, 57, kNone, {}},
        {"every primary on one key, no secondary", {true, 57, 0}, {}, true, 57, kNone, {}},
        {"the menus on a game controller only",
         kNoFill,
         {{CONTROL_NRM_START, -12, 0},
          {CONTROL_MENU_UP, -33, 0},
          {CONTROL_MENU_DOWN, -34, 0},
          {CONTROL_MENU_LEFT, -35, 0},
          {CONTROL_MENU_RIGHT, -36, 0},
          {CONTROL_MENU_SELECT, -4, 0},
          {CONTROL_MENU_CANCEL, -5, -6}},
         false,
         0,
         bit(CONTROL_NRM_START) | bit(CONTROL_MENU_UP) | bit(CONTROL_MENU_DOWN) | bit(CONTROL_MENU_LEFT) |
             bit(CONTROL_MENU_RIGHT) | bit(CONTROL_MENU_SELECT) | bit(CONTROL_MENU_CANCEL),
         {{CONTROL_NRM_START, -12, 1},
          {CONTROL_MENU_UP, -33, 200},
          {CONTROL_MENU_DOWN, -34, 208},
          {CONTROL_MENU_LEFT, -35, 203},
          {CONTROL_MENU_RIGHT, -36, 205},
          {CONTROL_MENU_SELECT, -4, 0x10004},
          {CONTROL_MENU_CANCEL, 1, -6}}},
        {"select and up on return alone",
         kNoFill,
         {{CONTROL_MENU_SELECT, 28, 0}, {CONTROL_MENU_UP, 28, 0}},
         false,
         0,
         bit(CONTROL_MENU_UP),
         {{CONTROL_MENU_SELECT, 28, 0}, {CONTROL_MENU_UP, 200, 0}}},
        {"cancel unbound, its keys taken by a game action",
         kNoFill,
         {{CONTROL_MENU_CANCEL, 0, 0}, {CONTROL_FIRE, 1, 0x10005}},
         false,
         0,
         bit(CONTROL_MENU_CANCEL),
         {{CONTROL_MENU_CANCEL, 1, 0}, {CONTROL_FIRE, 1, 0x10005}}},
        {"up's only default key taken by down",
         kNoFill,
         {{CONTROL_MENU_UP, -33, 0}, {CONTROL_MENU_DOWN, 200, 0}},
         false,
         0,
         bit(CONTROL_MENU_UP) | bit(CONTROL_MENU_DOWN),
         {{CONTROL_MENU_UP, 200, 0}, {CONTROL_MENU_DOWN, 208, 0}}},
    };
    FakeInput input(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new control system starts with the default bindings, so damage from one case does not
        // carry over to the next.
        ControlSystem control(&input);
        int32_t defaults[2][CONTROL_ACTION_COUNT];
        std::memcpy(defaults, control.m_inputActions, sizeof(defaults));
        if (c.fill.every)
            for (int action = 0; action < CONTROL_ACTION_COUNT; ++action) {
                control.m_inputActions[0][action] = c.fill.primary;
                control.m_inputActions[1][action] = c.fill.secondary;
            }
        for (const Row& r : c.damage) {
            control.m_inputActions[0][r.action] = r.primary;
            control.m_inputActions[1][r.action] = r.secondary;
        }
        int32_t expected[2][CONTROL_ACTION_COUNT];
        // Taken before mending, from the damaged set or from the defaults when the whole set is
        // replaced. The mended rows are then laid over it, which makes every other entry a check
        // that nothing else was touched.
        std::memcpy(expected, c.wholeSet ? defaults : control.m_inputActions, sizeof(expected));
        for (const Row& r : c.mended) {
            expected[0][r.action] = r.primary;
            expected[1][r.action] = r.secondary;
        }
        const BindingMends mends = control.MendBindings();
        // The damaged codes all lie inside the code space, so the count of codes outside it has to
        // stay zero and the mends come from the other rules.
        EXPECT_EQ(mends.outsideKeySpace, 0);
        EXPECT_EQ(mends.wholeSet, c.wholeSet);
        EXPECT_EQ(mends.sharedCode, c.sharedCode);
        EXPECT_EQ(mends.menuActions, c.menuActions);
        EXPECT_EQ(mends.Any(), c.wholeSet || c.menuActions != 0);
        for (int column = 0; column < 2; ++column)
            for (int action = 0; action < CONTROL_ACTION_COUNT; ++action)
                EXPECT_EQ(control.m_inputActions[column][action], expected[column][action])
                    << ControlSystem::GetActionName(action) << " column " << column;
        // Mended once, the set needs nothing more.
        EXPECT_FALSE(control.MendBindings().Any());
    }
}

// The control system inside a running Game: the controller page, the idle
// time and the bindings kept in the options file.
class ControlGameTest : public ::testing::Test {
  protected:
    Game* Make() {
        // The old game is destroyed before the new one is built. Assigning directly would
        // construct the second while the first still exists, and a test that reloads options needs
        // the first to be finished.
        m_game.reset();
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        return m_game.get();
    }
    void TearDown() override { m_game.reset(); }

    // The clock and the folder are declared before the game, so they outlive it when the fixture
    // is destroyed.
    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
};

TEST_F(ControlGameTest, ALostControllerAsksForTheControllerPageAndInputKeepsTheGameAwake) {
    Game* game = Make();
    FakeInput input(2);
    // This control system is separate from the game's own and is driven by hand. It still acts on
    // the running game, as the idle time and the menu request below show.
    ControlSystem control(&input);
    game->SetTimeLimit(1000.0f, false);
    // Three frames of 0.1 seconds without input let the idle time grow. Without that, the zero
    // expected later would prove nothing.
    for (int i = 0; i < 3; ++i) {
        m_clock.Advance(0.1);
        game->Frame();
    }
    ASSERT_GT(game->GetIdleTime(), 0.0f);
    // No controller yet: the first one with input becomes active and the idle time starts again.
    input.Press(1, kW);
    // Update looks for input by itself. No action has to be queried for controller 1 to become
    // active and the idle time to return to zero.
    control.Update(0.1f);
    EXPECT_EQ(control.GetActiveController(), 1);
    EXPECT_EQ(game->GetIdleTime(), 0.0f);
    EXPECT_FALSE(game->m_menus->IsControllerCheckRequested());
    // The controller that drops out is the active one, and the next Update responds by asking the
    // menus for the controller page.
    input.Disconnect(1);
    control.Update(0.1f);
    EXPECT_TRUE(game->m_menus->IsControllerCheckRequested());
    EXPECT_EQ(control.GetActiveController(), 1);  // the lost one is still asked
}

// A code of the options file outside the code space would set off nothing
// (the menu keys included): it takes the default binding of its place. One
// that gets outside in memory all the same reads as unbound.
TEST_F(ControlGameTest, CodesFromTheOptionsFileOutsideTheCodeSpaceTakeTheirDefaultBindings) {
    Game* game = Make();
    game->m_control->m_inputActions[0][CONTROL_FIRE] = INT_MIN;
    game->m_control->m_inputActions[1][CONTROL_FIRE] = 0x7FFFFFFF;
    game->m_control->m_inputActions[0][CONTROL_USE] = 0x12345678;
    // Writes the bad codes to the options file in the test's folder. The game made next reads that
    // file, so the codes pass through loading instead of staying in memory.
    game->SaveOptionsIfChanged();
    game = Make();
    ControlSystem& control = *game->m_control;
    EXPECT_EQ(control.m_inputActions[0][CONTROL_FIRE], 0x10004);  // the first mouse button
    // Each place is mended by itself: the secondary gets its own default, which for this action is
    // 0, and not a copy of the primary.
    EXPECT_EQ(control.m_inputActions[1][CONTROL_FIRE], 0);
    EXPECT_EQ(control.m_inputActions[0][CONTROL_USE], 45);  // X
    EXPECT_EQ(game->m_options.m_changed, 1);                // and they are written back
    // The damage is repeated after loading, when the mending of the file is already done. From
    // here on the checks at the time of reading are the protection.
    control.m_inputActions[0][CONTROL_FIRE] = INT_MIN;
    control.m_inputActions[0][CONTROL_USE] = 0x12345678;
    // The secondary is 0 after loading and the primary is now bad, so no key remains for the fire
    // action.
    EXPECT_EQ(control.GetBoundKey(CONTROL_FIRE), 0);
    EXPECT_EQ(control.GetBoundKeyText(CONTROL_FIRE), nullptr);
    EXPECT_EQ(control.GetBoundKey(CONTROL_USE), 33);  // the secondary F
    EXPECT_FALSE(control.WasActionPressed(false, CONTROL_FIRE, kThreshold));
    EXPECT_TRUE(control.IsActionUp(false, CONTROL_FIRE, kThreshold));
    EXPECT_STREQ(ControlSystem::GetKeyName(control.m_inputActions[0][CONTROL_USE]), "KIV_INPUT_VK_UNKNOWN");
    m_clock.Advance(0.1);
    game->Frame();  // a frame reads every action
}

}  // namespace
