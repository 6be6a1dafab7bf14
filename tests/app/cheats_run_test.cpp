// The cheats page in the real game: from the front end's options the keys
// open the cheats page and type two codes; the debug channel reports the
// active cheats after each, and the options file keeps them as known. A
// click on a cheat's description toggles it; a new game then shows the big
// heads in play. The unlock-levels code opens the level page's list, whose
// mission is played again and started anew from the pause menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "engine/gfx/d3d/gfx_tga.h"
#include "game/save/option_registry.h"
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

// Pixels of a screenshot inside a rectangle (fractions, y upward) that the test accepts.
template <class F>
int CountPixels(const std::string& path, float x0, float x1, float y0, float y1, F accept) {
    const std::string bytes = ReadWholeFile(path);
    GFX_Image image{};
    if (!GFX_ReadTGA(bytes.data(), bytes.size(), &image) || image.m_format != GFX_PF_A8R8G8B8) return -1;
    int n = 0;
    for (int y = int(y0 * float(image.m_height)); y < int(y1 * float(image.m_height)); ++y)
        for (int x = int(x0 * float(image.m_width)); x < int(x1 * float(image.m_width)); ++x) {
            uint32_t v;
            std::memcpy(&v, image.PixelAt(x, y), 4);
            n += accept(v & 0xFFFFFFu) ? 1 : 0;
        }
    GFX_FreeImagePixels(&image);
    return n;
}

// The script lines that type the letters from the frame on, one every ten frames.
std::string TypeCode(const std::string& code, int frame) {
    static const int kCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                   49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    std::string out;
    for (char c : code) {
        const int key = kCodes[c - 'A'];
        out += std::to_string(frame) + " down " + std::to_string(key) + "\n";
        out += std::to_string(frame + 3) + " up " + std::to_string(key) + "\n";
        frame += 10;
    }
    return out;
}

// Where the report that follows the screenshot projected the bone of the
// first object of the template: {x, y} (pixels, y upward), or {-1, -1}.
std::pair<float, float> BoneInShot(const std::string& channel, const std::string& shot,
                                   const std::string& object, const std::string& bone) {
    const size_t taken = channel.find("screenshot " + shot + "\n");
    if (taken == std::string::npos) return {-1.0f, -1.0f};
    const size_t end =
        std::min(channel.find("\nscreenshot ", taken + 1), channel.find("\nshot_time ", taken + 20));
    for (size_t at = channel.find("shot_bone " + object + " ", taken); at < end;
         at = channel.find("shot_bone " + object + " ", at + 1)) {
        char name[32] = {};
        float x = 0, y = 0;
        if (std::sscanf(channel.c_str() + at + 11 + object.size(), "%*u %31s %f %f", name, &x, &y) == 3 &&
            bone == name)
            return {x, y};
    }
    return {-1.0f, -1.0f};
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
    std::string script = "800 down 208\n805 up 208\n850 down 28\n855 up 28\n";  // Options
    for (int frame : {1000, 1050, 1100, 1150})
        script += std::to_string(frame) + " down 208\n" + std::to_string(frame + 5) + " up 208\n";
    script += "1200 down 28\n1205 up 28\n";  // Cheats
    script += TypeCode("GOLMUNKA", 1300) + TypeCode("YOSKENTA", 1600);
    // The flip's description stands in the middle, a quarter up the page.
    script += "after cheats active 0x4002\n190 pointer 0.5 0.245\n200 down 0x10004\n203 up 0x10004\n";
    // Once the flip's status has shown for its second, "OFTUBRIM" unlocks the
    // movies: Escape twice, "Extras", "Movies".
    script += "after cheats active 0x2\n20 screenshot unflipped.tga\n" + TypeCode("OFTUBRIM", 70);
    script += "after cheats active 0x1002\n30 down 1\n33 up 1\n";
    script += "after menu Options\n20 down 1\n23 up 1\n";
    script += "after menu MainMenu\n20 pointer 0.5 0.208\n25 down 0x10004\n28 up 0x10004\n";
    script += "after menu Extras\n20 pointer 0.5 0.46\n25 down 0x10004\n28 up 0x10004\n";
    script += "after menu MovieSelect\n20 screenshot movies.tga\n30 down 1\n33 up 1\n";
    script += "after menu Extras\n20 down 1\n23 up 1\n";
    script += "after menu MainMenu\n20 pointer 0.5 0.46\n25 down 0x10004\n28 up 0x10004\n";
    script += "after menu SaveGame\n20 screenshot slots.tga\n50 down 28\n53 up 28\n";
    script += "after menu Difficulty\n50 down 28\n53 up 28\n";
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
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line : {"menu MainMenu\n",
                             "menu Options\n",
                             "menu command 66 Options\n",
                             "menu Cheats\n",
                             "cheats active 0x2\n",
                             "screenshot bighead.tga\n",
                             "cheats active 0x4002\n",
                             "screenshot flipped.tga\n",
                             "cheats active 0x2\n",
                             "screenshot unflipped.tga\n",
                             "cheats active 0x1002\n",
                             "menu Options\n",
                             "menu MainMenu\n",
                             "menu command 36 MainMenu\n",
                             "menu Extras\n",
                             "menu command 11 Extras\n",
                             "menu MovieSelect\n",
                             "screenshot movies.tga\n",
                             "menu Extras\n",
                             "menu MainMenu\n",
                             "menu command 1 MainMenu\n",
                             "menu SaveGame\n",
                             "screenshot slots.tga\n",
                             "menu Difficulty\n",
                             "menu Loading\n",
                             "level lev_1_m1\n",
                             "screenshot play.tga\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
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
    const size_t slots = c.find("menu SaveGame\n");
    EXPECT_EQ(c.find("Text lookup failure", slots),
              c.find("Text lookup failure", c.find("menu Loading\n", slots)))
        << c.substr(slots);

    // In play the heads are twice their size. The flight passes the hut with
    // the player behind it: its face-coloured head, 0.9 units wide, shows
    // 1.8 wide over the roof. A unit is the projected height of its head's
    // bone (4.7 units up) over its centre's (2.5).
    const Screenshot play(data.Path() + "/play.tga");
    ASSERT_FALSE(play.Empty());
    const auto head = BoneInShot(c, "play.tga", "trotter", "head");
    const auto centre = BoneInShot(c, "play.tga", "trotter", "center");
    ASSERT_GE(head.first, 0.0f) << c;
    ASSERT_GE(centre.first, 0.0f) << c;
    const float unit = (head.second - centre.second) / 2.2f;
    ASSERT_GT(unit, 2.0f) << "the player stands upright in view";
    auto face = [](uint32_t v) {
        const int r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
        return r > 0x90 && r > g + 0x10 && g > b + 0x10 && b > 0x40;
    };
    int left = -1, right = -1;
    const int hx = int(head.first), hy = int(head.second), reach = int(2.5f * unit);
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
    return std::to_string(frame) + " down 0x10004\n" + std::to_string(frame + 2) + " up 0x10004\n";
}
std::string Key(int frame, int code) {
    return std::to_string(frame) + " down " + std::to_string(code) + "\n" + std::to_string(frame + 2) +
           " up " + std::to_string(code) + "\n";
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
    std::string script = "after menu MainMenu\n5 pointer 0.5 0.29\n" + Click(12);  // Options
    script += "after menu Options\n5 pointer 0.5 0.208\n" + Click(12);             // Cheats
    script += "after menu Cheats\n" + TypeCode("DELKAPUR", 10);
    script += "after cheats active 0x800\n5 down 1\n7 up 1\n";           // back to Options
    script += "after menu Options\n" + Key(15, 1);                       // the main menu
    script += "after menu MainMenu\n5 pointer 0.5 0.208\n" + Click(12);  // Extras
    script += "after menu Extras\n5 pointer 0.5 0.375\n" + Click(12);    // Play a Level Again
    script += "after menu ChooseGame\n5 screenshot choose.tga\n8 pointer 0.5 0.05\n" + Click(12);
    script += "after menu ReplayLevel\n5 screenshot levels.tga\n8 pointer 0.5 0.72\n" + Click(12);
    // In the mission: once the opening flight is over, run forward for a
    // second and a half (short of the peasants' drop-off, which would end
    // the mission), then pause and start again.
    script += "after menu -\n120 down 17\n158 up 17\n168 down 1\n170 up 1\n";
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
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line : {"menu MainMenu\n",
                             "menu command 3 MainMenu\n",
                             "menu command 66 Options\n",
                             "menu Cheats\n",
                             "cheats active 0x800\n",
                             "menu MainMenu\n",
                             "menu command 36 MainMenu\n",
                             "menu command 41 Extras\n",
                             "menu ChooseGame\n",
                             "screenshot choose.tga\n",
                             "menu command 73 ChooseGame\n",
                             "menu ReplayLevel\n",
                             "screenshot levels.tga\n",
                             "menu command 6 ReplayLevel\n",
                             "menu Loading\n",
                             "level lev_1_m1\n",
                             "menu -\n",
                             "menu PauseMenu\n",
                             "menu command 69 PauseMenu\n",
                             "menu YesNo\n",
                             "menu command 29 YesNo\n",
                             "menu Loading\n",
                             "level lev_1_m1\n",
                             "screenshot again.tga\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    // Played again, the mission skips the difficulty.
    EXPECT_EQ(c.find("menu Difficulty\n"), std::string::npos) << c;
    // The pages on the way look up every text they show.
    for (const char* page : {"menu ChooseGame\n", "menu PauseMenu\n"}) {
        const size_t from = c.find(page);
        EXPECT_EQ(c.find("Text lookup failure", from),
                  c.find("Text lookup failure", c.find("menu Loading\n", from)))
            << page << c.substr(from);
    }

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
    struct Report {
        float x = 0, y = 0, z = 0, health = -1;
    };
    auto firstReport = [&](size_t from) {
        Report r;
        const size_t line = c.find("player at ", from);
        if (line != std::string::npos)
            std::sscanf(c.c_str() + line, "player at %f %f %f health %f", &r.x, &r.y, &r.z, &r.health);
        return r;
    };
    const size_t firstLoad = c.find("level lev_1_m1\n");
    const size_t restart = c.find("menu command 69 PauseMenu\n");
    const size_t secondLoad = c.find("level lev_1_m1\n", restart);
    const Report start = firstReport(firstLoad), again = firstReport(secondLoad);
    const size_t lastBefore = c.rfind("player at ", restart);
    ASSERT_GT(lastBefore, firstLoad) << c;
    const Report ran = firstReport(lastBefore);
    EXPECT_GT(std::hypot(ran.x - start.x, ran.y - start.y), 5.0f) << c;
    EXPECT_NEAR(again.x, start.x, 0.1f) << c;
    EXPECT_NEAR(again.y, start.y, 0.1f) << c;
    EXPECT_FLOAT_EQ(again.health, 100.0f) << c;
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
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line : {"menu command 36 MainMenu\n", "menu Extras\n", "menu command 43 Extras\n",
                             "menu YesNo\n", "menu command 29 YesNo\n", "menu Notify\n", "screenshot reset.tga\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    EXPECT_EQ(c.find("Text lookup failure"), std::string::npos) << c;
    const std::string content = SaveFileWriter::Inflate(data.ReadFile("SavedGames/options.opt"));
    const std::string known = Record(content, "&m_options.m_cheatsKnown");
    ASSERT_EQ(known.size(), 4u);
    int32_t value = -1;
    std::memcpy(&value, known.data(), 4);
    EXPECT_EQ(value, 0);
}
#endif

}  // namespace
