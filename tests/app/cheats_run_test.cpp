// The cheats page in the real game: from the front end's options the keys
// open the cheats page and type two codes; the debug channel reports the
// active cheats after each, and the options file keeps them as known. A
// click on a cheat's description toggles it; a new game then shows the big
// heads in play. The unlock-levels code opens the level page's list, whose
// mission is played again and started anew from the pause menu.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_tga.h"
#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The data of the options file's record of the name, or empty when there is none.
std::string Record(const std::string& content, const char* name) {
    return FindOptionRecord(content, OptionHash(name));
}

// The script lines that type the letters from the frame on, one every ten frames.
std::string TypeCode(const std::string& code, int frame) {
    std::string out;
    for (char c : code) {
        out += std::to_string(frame) + " down " + c + "\n";
        out += std::to_string(frame + 3) + " up " + c + "\n";
        frame += 10;
    }
    return out;
}

// Whether the lines come in order, each at or after the one before.
testing::AssertionResult InOrder(const ChannelReader& c, const std::vector<const char*>& lines) {
    size_t at = 0;
    for (const char* line : lines) {
        if (testing::AssertionResult found = c.Has(LineIs(line), at); !found) return found << "(in order)";
        at = c.Find(LineIs(line), at);
    }
    return testing::AssertionSuccess();
}

// No text failed to look up from the first line that is page on, up to the
// level's loading after it.
testing::AssertionResult NoLookupFailureOn(const ChannelReader& c, const char* page) {
    const size_t from = c.Find(LineIs(page));
    if (from == ChannelReader::npos) return c.Has(LineIs(page));
    return c.HasNo(LineHas("Text lookup failure"), from, c.Find(LineIs("menu Loading"), from));
}

// Main menu: Down and Return open "Options"; four times Down reach
// "Cheats", Return opens it; "GOLMUNKA" turns big heads on, then
// "YOSKENTA" flips the screen. The pointer on the flip's description and a
// click turn it off again; "OFTUBRIM" unlocks the movies, whose list the
// extras page then opens. Escape twice, the pointer on "New Game" and a
// click, Return for the slot and the difficulty start the mission, where
// the player's head is drawn twice its size.
TEST(CheatsRunTest, CodesTypedOnTheCheatsPageSwitchCheatsOnAndBecomeKnown) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    std::string script = "800 down Down\n805 up Down\n850 down Return\n855 up Return\n";  // Options
    for (int frame : {1000, 1050, 1100, 1150})
        script += std::to_string(frame) + " down Down\n" + std::to_string(frame + 5) + " up Down\n";
    script += "1200 down Return\n1205 up Return\n";  // Cheats
    script += TypeCode("GOLMUNKA", 1300) + TypeCode("YOSKENTA", 1600);
    // The flip's description stands in the middle, a quarter up the page.
    script += "after cheats active 0x4002\n190 pointer 0.5 0.245\n200 down Mouse1\n203 up Mouse1\n";
    // Once the flip's status has shown for its second, "OFTUBRIM" unlocks the
    // movies: Escape twice, "Extras", "Movies".
    script += "after cheats active 0x2\n20 screenshot unflipped.tga\n" + TypeCode("OFTUBRIM", 70);
    script += "after cheats active 0x1002\n30 down Escape\n33 up Escape\n";
    script += "after menu Options\n20 down Escape\n23 up Escape\n";
    script += "after menu MainMenu\n20 pointer 0.5 0.208\n25 down Mouse1\n28 up Mouse1\n";
    script += "after menu Extras\n20 pointer 0.5 0.46\n25 down Mouse1\n28 up Mouse1\n";
    script += "after menu MovieSelect\n20 screenshot movies.tga\n30 down Escape\n33 up Escape\n";
    script += "after menu Extras\n20 down Escape\n23 up Escape\n";
    script += "after menu MainMenu\n20 pointer 0.5 0.46\n25 down Mouse1\n28 up Mouse1\n";
    script += "after menu SaveGame\n20 screenshot slots.tga\n50 down Return\n53 up Return\n";
    script += "after menu Difficulty\n50 down Return\n53 up Return\n";
    // The opening flight passes the hut with the player behind it.
    script += "after menu -\n100 screenshot play.tga\n";
    data.WriteFile("keys.txt", script);
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {},
                {"GAME_QUIT_AFTER_FRAMES=20000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_SCREENSHOT=bighead.tga,flipped.tga",
                 "GAME_SCREENSHOT_FRAME=1550,1850"},
                "screenshot play.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    ASSERT_TRUE(InOrder(c, {"menu MainMenu",
                            "menu Options",
                            "menu command 66 Options",
                            "menu Cheats",
                            "cheats active 0x2",
                            "screenshot bighead.tga",
                            "cheats active 0x4002",
                            "screenshot flipped.tga",
                            "cheats active 0x2",
                            "screenshot unflipped.tga",
                            "cheats active 0x1002",
                            "menu Options",
                            "menu MainMenu",
                            "menu command 36 MainMenu",
                            "menu Extras",
                            "menu command 11 Extras",
                            "menu MovieSelect",
                            "screenshot movies.tga",
                            "menu Extras",
                            "menu MainMenu",
                            "menu command 1 MainMenu",
                            "menu SaveGame",
                            "screenshot slots.tga",
                            "menu Difficulty",
                            "menu Loading",
                            "level lev_1_m1",
                            "screenshot play.tga"}));
    // The three cheats are known in the options file; the active set is never written.
    const std::string content =
        SaveFileWriter::Inflate(ReadWholeFile(data.Path() + "/SavedGames/options.opt"));
    ASSERT_NE(content, "<bad>");
    const std::string known = Record(content, "&m_options.m_cheatsKnown");
    ASSERT_EQ(known.size(), 4u);
    uint32_t bits = 0;
    std::memcpy(&bits, known.data(), 4);
    EXPECT_EQ(bits, 0x5002u);

    // The page's yellow title stands at the top, the big head's description
    // (its code in cyan) in the right-hand column; flipped, the title is at
    // the bottom.
    auto yellow = [](uint32_t v) {
        return (v >> 16 & 0xFF) > 0xA0 && (v >> 8 & 0xFF) > 0x80 && (v & 0xFF) < 0x70;
    };
    auto cyan = [](uint32_t v) {
        return (v >> 16 & 0xFF) > 0x60 && (v >> 8 & 0xFF) > 0xC0 && (v & 0xFF) > 0xC0;
    };
    const std::string bighead = data.Path() + "/bighead.tga", flipped = data.Path() + "/flipped.tga";
    EXPECT_GT(CountPixels(bighead, 0.4f, 0.6f, 0.8f, 0.86f, yellow), 20) << "the title at the top";
    EXPECT_GT(CountPixels(bighead, 0.7f, 0.8f, 0.5f, 0.54f, cyan), 10) << "GOLMUNKA on the right";
    EXPECT_EQ(CountPixels(flipped, 0.4f, 0.6f, 0.8f, 0.86f, yellow), 0) << "nothing at the top";
    EXPECT_GT(CountPixels(flipped, 0.4f, 0.6f, 0.14f, 0.2f, yellow), 20) << "the title at the bottom";

    // The click turned the flip off: the title at the top again, and the big
    // head's description in its two words (a space is a gap, not a line).
    const Screenshot page(data.Path() + "/unflipped.tga");
    ASSERT_FALSE(page.Empty());
    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };
    const int w = page.width, h = page.height;
    EXPECT_GT(page.Count(w * 2 / 5, w * 3 / 5, h * 80 / 100, h * 86 / 100, yellow), 20)
        << "the title at the top";
    EXPECT_EQ(page.WordGaps(w * 69 / 100, w * 81 / 100, h * 47 / 100, h * 50 / 100, w / 160, lit), 1)
        << "Big head";
    // The unlocked movies' list names the opening movie, in its two words.
    const Screenshot movies(data.Path() + "/movies.tga");
    ASSERT_FALSE(movies.Empty());
    EXPECT_EQ(movies.WordGaps(w * 42 / 100, w * 58 / 100, h * 70 / 100, h * 73 / 100, w / 160, lit), 1)
        << "The Opening";
    // The slot page's texts are the front end's own: nothing failed to look up there.
    EXPECT_TRUE(NoLookupFailureOn(c, "menu SaveGame"));

    // In play the heads are twice their size. The flight passes the hut with
    // the player behind it: its face-coloured head, 0.9 units wide, shows
    // 1.8 wide over the roof. A unit is the projected height of its head's
    // bone (4.7 units up) over its centre's (2.5).
    const Screenshot play(data.Path() + "/play.tga");
    ASSERT_FALSE(play.Empty());
    ShotPoint head, centre;
    ASSERT_TRUE(c.ShotBone("play.tga", "trotter", "head", &head)) << c.Near(c.Shot("play.tga"));
    ASSERT_TRUE(c.ShotBone("play.tga", "trotter", "center", &centre)) << c.Near(c.Shot("play.tga"));
    const float unit = (head.y - centre.y) / 2.2f;
    ASSERT_GT(unit, 2.0f) << "the player stands upright in view";
    auto face = [](uint32_t v) {
        const int r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
        return r > 0x90 && r > g + 0x10 && g > b + 0x10 && b > 0x40;
    };
    int left = -1, right = -1;
    const int hx = int(head.x), hy = int(head.y), reach = int(2.5f * unit);
    for (int x = hx - reach; x <= hx + reach; ++x)
        if (play.Count(x, x + 1, hy - reach, hy + reach, face) > 0) {
            if (left < 0) left = x;
            right = x + 1;
        }
    EXPECT_GT(float(right - left), 1.5f * unit)
        << "the head is drawn " << (right - left) << " pixels wide, a unit " << unit;
}

// One frame's click of the left mouse button, and a key's press, as script lines.
std::string Click(int frame) {
    return std::to_string(frame) + " down Mouse1\n" + std::to_string(frame + 2) + " up Mouse1\n";
}
std::string Key(int frame, const char* key) {
    return std::to_string(frame) + " down " + key + "\n" + std::to_string(frame + 2) + " up " + key + "\n";
}

// From the main menu, by the pointer: the options' cheats page, where
// "DELKAPUR" unlocks every level, and back to the main menu.
std::string UnlockEveryLevel() {
    std::string script = "after menu MainMenu\n5 pointer 0.5 0.29\n" + Click(12);  // Options
    script += "after menu Options\n5 pointer 0.5 0.208\n" + Click(12);             // Cheats
    script += "after menu Cheats\n" + TypeCode("DELKAPUR", 10);
    script += "after cheats active 0x800\n5 down Escape\n7 up Escape\n";  // back to Options
    script += "after menu Options\n" + Key(15, "Escape");                 // the main menu
    return script;
}

// The levels to play again, by the pointer: on the cheats page "DELKAPUR"
// unlocks every level; back on the main menu, "Extras", "Play a Level
// Again", the slot page's way on without a slot, and the level page lists
// the sample's mission by its title ("The Creek", marked as not yet
// finished) and the bonus levels, more than their list shows at once. A click on it loads the mission at once (a level played again
// skips the difficulty). There the player runs forward; the pause menu's
// "Start Again" and "Yes" load the mission anew, the player back where it
// started at full health.
TEST(CheatsRunTest, TheLevelListPlaysAMissionAgainAndItsRestartPutsThePlayerBack) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    std::string script = UnlockEveryLevel();
    script += "after menu MainMenu\n5 pointer 0.5 0.208\n" + Click(12);  // Extras
    script += "after menu Extras\n5 pointer 0.5 0.375\n" + Click(12);    // Play a Level Again
    script += "after menu ChooseGame\n5 screenshot choose.tga\n8 pointer 0.5 0.05\n" + Click(12);
    script += "after menu ReplayLevel\n5 screenshot levels.tga\n8 pointer 0.5 0.72\n" + Click(12);
    // In the mission: once the opening flight is over, run forward for a
    // second and a half (short of the peasants' drop-off, which would end
    // the mission), then pause and start again.
    script += "after menu -\n120 down W\n158 up W\n168 down Escape\n170 up Escape\n";
    script += "after menu PauseMenu\n8 pointer 0.5 0.27\n" + Click(12);
    script += "after menu YesNo\n5 pointer 0.5 0.458\n" + Click(12);
    script += "after level lev_1_m1\nafter menu -\n60 screenshot again.tga\n";
    data.WriteFile("keys.txt", script);
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {},
                {"GAME_QUIT_AFTER_FRAMES=4000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_DEBUG_FIXED_STEP_MS=40"},
                "screenshot again.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    ASSERT_TRUE(InOrder(c, {"menu MainMenu",
                            "menu command 3 MainMenu",
                            "menu command 66 Options",
                            "menu Cheats",
                            "cheats active 0x800",
                            "menu MainMenu",
                            "menu command 36 MainMenu",
                            "menu command 41 Extras",
                            "menu ChooseGame",
                            "screenshot choose.tga",
                            "menu command 73 ChooseGame",
                            "menu ReplayLevel",
                            "screenshot levels.tga",
                            "menu command 6 ReplayLevel",
                            "menu Loading",
                            "level lev_1_m1",
                            "menu -",
                            "menu PauseMenu",
                            "menu command 69 PauseMenu",
                            "menu YesNo",
                            "menu command 29 YesNo",
                            "menu Loading",
                            "level lev_1_m1",
                            "screenshot again.tga"}));
    // Played again, the mission skips the difficulty.
    EXPECT_TRUE(c.HasNo(LineIs("menu Difficulty")));
    // The pages on the way look up every text they show.
    for (const char* page : {"menu ChooseGame", "menu PauseMenu"})
        EXPECT_TRUE(NoLookupFailureOn(c, page)) << page;

    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };
    auto words = [&](const Screenshot& shot, int x0, int x1, int y0, int y1, int minGap) {
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        return shot.WordGaps(int(x0 * sx), int(x1 * sx), int(y0 * sy), int(y1 * sy), int(minGap * sx), lit);
    };
    // The level page: its title, the missions' list with the sample's
    // mission in three words ("The Creek *"), the bonus levels' list.
    const Screenshot levels(data.Path() + "/levels.tga");
    ASSERT_FALSE(levels.Empty());
    EXPECT_EQ(words(levels, 200, 440, 335, 352, 5), 2) << "The Creek *";
    EXPECT_EQ(words(levels, 200, 440, 140, 157, 6), 1) << "Bonus Levels";
    // The missions' list, highlighted, shows its title white on its header
    // box, not hidden under it.
    const float hx = float(levels.width) / 640.0f, hy = float(levels.height) / 480.0f;
    EXPECT_GT(levels.Count(int(270 * hx), int(370 * hx), int(374 * hy), int(387 * hy),
                           [](uint32_t v) { return (v >> 16 & 0xFF) > 0xC0 && (v >> 8 & 0xFF) > 0xC0 && (v & 0xFF) > 0xC0; }),
              20)
        << "Missions";
    // The bonus levels' list shows the first four of the five bonus levels,
    // each title two words ("One Archer" ...: one gap), and below them the grey
    // arrow that tells there are more.
    for (int line = 0; line < 4; ++line) {
        const int y = 114 - 16 * line;
        EXPECT_EQ(words(levels, 200, 440, y - 6, y + 6, 5), 1) << "bonus level " << line + 1;
    }
    const float sx = float(levels.width) / 640.0f, sy = float(levels.height) / 480.0f;
    EXPECT_GT(levels.Count(int(280 * sx), int(360 * sx), int(38 * sy), int(50 * sy),
                           [](uint32_t v) { return (v >> 16 & 0xFF) > 0x50 && (v >> 16 & 0xFF) == (v & 0xFF); }),
              20)
        << "the arrow down";
    EXPECT_EQ(words(levels, 200, 440, 408, 430, 6), 0) << "Levels";

    // The player's reports: before the restart it ran away from where it
    // started; after it, it stands there again, at full health.
    const size_t firstLoad = c.Find(LineIs("level lev_1_m1"));
    const size_t restart = c.Find(LineIs("menu command 69 PauseMenu"));
    const size_t secondLoad = c.Find(LineIs("level lev_1_m1"), restart);
    const std::vector<PlaceReport> before = c.PlayerReports(firstLoad, restart),
                                   after = c.PlayerReports(secondLoad);
    ASSERT_FALSE(before.empty()) << c.Near(restart);
    ASSERT_FALSE(after.empty()) << c.Near(secondLoad);
    const PlaceReport &start = before.front(), &ran = before.back(), &again = after.front();
    EXPECT_GT(std::hypot(ran.x - start.x, ran.y - start.y), 5.0f)
        << c.Near(ran.line, 3) << c.Near(start.line, 3);
    EXPECT_NEAR(again.x, start.x, 0.1f) << c.Near(again.line, 3) << c.Near(start.line, 3);
    EXPECT_NEAR(again.y, start.y, 0.1f) << c.Near(again.line, 3) << c.Near(start.line, 3);
    EXPECT_FLOAT_EQ(again.health, 100.0f) << c.Near(again.line, 3);
}
// "Reset Progress" in the extras, by the pointer, and "Yes": the cheats
// found (two, in the options file the run starts with) are forgotten, the
// game says so, and the options file written afterwards keeps none.
TEST(CheatsRunTest, TheExtrasResetForgetsTheCheatsFound) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("SavedGames/options.opt",
                   SaveFileWriter::Build(
                       OptionsWriter().Int(OptionHash("&m_options.m_cheatsKnown"), 0x1800).Content()));
    std::string script = "after menu MainMenu\n5 pointer 0.5 0.208\n" + Click(12);  // Extras
    script += "after menu Extras\n5 pointer 0.5 0.29\n" + Click(12);               // Reset Progress
    script += "after menu YesNo\n15 pointer 0.5 0.458\n" + Click(18);             // Yes
    script += "after menu Notify\n20 screenshot reset.tga\n";
    data.WriteFile("keys.txt", script);
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                                 "GAME_DEBUG_FIXED_STEP_MS=40"},
                                "screenshot reset.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    ASSERT_TRUE(InOrder(c, {"menu command 36 MainMenu", "menu Extras", "menu command 43 Extras", "menu YesNo",
                            "menu command 29 YesNo", "menu Notify", "screenshot reset.tga"}));
    EXPECT_TRUE(c.HasNo(LineHas("Text lookup failure")));
    const std::string content = SaveFileWriter::Inflate(data.ReadFile("SavedGames/options.opt"));
    const std::string known = Record(content, "&m_options.m_cheatsKnown");
    ASSERT_EQ(known.size(), 4u);
    int32_t value = -1;
    std::memcpy(&value, known.data(), 4);
    EXPECT_EQ(value, 0);
}

// "Begin at a Level" in the extras, by the pointer, once "DELKAPUR" has
// unlocked every level: the level page's lists open as a new game's choice,
// so the second bonus level leads to the difficulty first, and "Normal"
// loads it.
TEST(CheatsRunTest, BeginningAtAChosenLevelAsksTheDifficultyAndLoadsIt) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    std::string script = UnlockEveryLevel();
    script += "after menu MainMenu\n5 pointer 0.5 0.208\n" + Click(12);  // Extras
    script += "after menu Extras\n5 pointer 0.5 0.208\n" + Click(12);    // Begin at a Level
    script +=
        "after menu LevelSelect\n5 screenshot begin.tga\n8 pointer 0.5 0.204\n" + Click(12);  // Two Archers
    script += "after menu Difficulty\n5 pointer 0.5 0.471\n" + Click(12);                     // Normal
    data.WriteFile("keys.txt", script);
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {},
                {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_DEBUG_FIXED_STEP_MS=40"},
                "level lev_bonus_2\n");
    const ChannelReader c(run.channel);
    ASSERT_TRUE(
        InOrder(c, {"cheats active 0x800", "menu command 36 MainMenu", "menu Extras", "menu command 9 Extras",
                    "menu LevelSelect", "screenshot begin.tga", "menu command 42 LevelSelect",
                    "menu Difficulty", "menu command 71 Difficulty", "menu Loading", "level lev_bonus_2"}));
    EXPECT_TRUE(c.HasNo(LineIs("menu ReplayLevel")));
    EXPECT_TRUE(NoLookupFailureOn(c, "menu Extras"));
    // The page shows the missions' list with the sample's mission ("The
    // Creek *") and the bonus levels' list with the first four.
    const Screenshot begin(data.Path() + "/begin.tga");
    ASSERT_FALSE(begin.Empty());
    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };
    const float sx = float(begin.width) / 640.0f, sy = float(begin.height) / 480.0f;
    auto words = [&](int y0, int y1) {
        return begin.WordGaps(int(200 * sx), int(440 * sx), int(float(y0) * sy), int(float(y1) * sy),
                              int(5 * sx), lit);
    };
    EXPECT_EQ(words(335, 352), 2) << "The Creek *";
    for (int line = 0; line < 4; ++line) EXPECT_EQ(words(108 - 16 * line, 120 - 16 * line), 1) << line;
}
#endif

}  // namespace
