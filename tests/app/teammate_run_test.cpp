// The teammates in the real game program: the sample mission's bomb expert
// and caped companion stand beside the player in formation, the companion
// in its magenta cape hung from its chest and shoulders; the send key (1)
// sends both to hold the spot under the crosshair and the HUD says so, the
// return key (3) brings them back, and while the player fires (the first
// mouse button) they close in on it, going back into formation a while after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
TEST(TeammateRunTest, TeammatesFollowTheSendAndReturnKeysAndTheCapeIsSeen) {
    TempDir data;
    std::string error;
    // A mission of 30 s: its timer's first tick, at 15 s, takes the hut
    // down, which till then stands between the camera and the teammates.
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 30.0f).empty()) << error;
    // The picture once the hut is gone (a second after the tick), then the
    // send key, the return key once the teammates took the send, and two
    // seconds of fire. Frames are 20 ms of game time each, so the keys come
    // at the same game times on any machine, and the companion's 3-7 s wait
    // after the fire ends falls before the mission's end.
    std::ofstream(data.Path() + "/keys.txt") << "after screenshot cape.tga\n"
                                                "10 down 2\n"
                                                "15 up 2\n"
                                                "after teammate text ui_teammate_defend_loc\n"
                                                "60 down 4\n"
                                                "65 up 4\n"
                                                "after teammate text ui_teammate_return\n"
                                                "20 down 0x10004\n"
                                                "120 up 0x10004\n";
    // The mission's 30 s are 1,500 frames: the run ends well after them.
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_SCREENSHOT=cape.tga",
                 "GAME_SCREENSHOT_TIME=17.0", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                "teammate q111 returns to formation");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    // Both start following (as the level loads).
    ASSERT_NE(c.find("level lev_1_m1\n"), std::string::npos) << c;
    for (const char* line : {"teammate molmer state 1\n", "teammate q111 state 1\n"})
        EXPECT_NE(c.find(line), std::string::npos) << line << c;
    // The send: both hold the spot under the crosshair and the HUD tells of it.
    const size_t shot = c.find("screenshot cape.tga\n");
    ASSERT_NE(shot, std::string::npos) << c;
    const size_t sent = c.find("teammate text ui_teammate_defend_loc\n", shot);
    ASSERT_NE(sent, std::string::npos) << c;
    EXPECT_NE(c.find("hud ui_teammate_defend_loc shown\n", sent), std::string::npos) << c;
    const size_t returned = c.find("teammate text ui_teammate_return\n", sent);
    ASSERT_NE(returned, std::string::npos) << c;
    for (const char* line : {"teammate molmer holds ", "teammate q111 holds "}) {
        const size_t holding = c.rfind(line, sent);
        EXPECT_NE(holding, std::string::npos) << line << c;
        EXPECT_GT(holding, shot) << line << c;
    }
    // The player fires: both close in, and the companion goes back into formation after.
    const size_t fired = c.find("action ControlActionFire\n", returned);
    ASSERT_NE(fired, std::string::npos) << c;
    for (const char* line : {"teammate molmer closes in\n", "teammate q111 closes in\n"})
        EXPECT_NE(c.find(line, fired), std::string::npos) << line << c;
    EXPECT_LT(c.find("teammate q111 closes in\n", fired), c.find("teammate q111 returns to formation\n", fired))
        << c;
    // The second text within 3 s of the first replaces it for good: each is
    // shown once and the first hidden once.
    for (const char* key : {"ui_teammate_defend_loc", "ui_teammate_return"}) {
        const std::string shown = std::string("hud ") + key + " shown\n";
        EXPECT_EQ(c.find(shown, c.find(shown) + 1), std::string::npos) << key << c;
    }
    const std::string hidden = "hud ui_teammate_defend_loc hidden\n";
    EXPECT_EQ(c.find(hidden, c.find(hidden) + 1), std::string::npos) << c;
    // The cape's ragdoll: its chest and shoulders pinned to the companion's bones.
    EXPECT_NE(c.find("cloth q111_cape on q111 bodies 5 pinned 3 at "), std::string::npos) << c;
    // Only the player's two teammate actions set them off.
    EXPECT_NE(c.find("action ControlActionTeammatesSend\n"), std::string::npos) << c;
    EXPECT_NE(c.find("action ControlActionTeammatesReturn\n"), std::string::npos) << c;

    // The cape: magenta on the companion's back (right of the player in the
    // picture, on the ground just below the horizon in the letterboxed
    // view), and nowhere else but in the mirror ball beside the way, which
    // reflects what stands round it.
    const Screenshot picture(data.Path() + "/cape.tga");
    ASSERT_FALSE(picture.Empty());
    const auto magenta = [](uint32_t rgb) {
        const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
        return r > 0x50 && b > 0x50 && g * 2 < r && g * 2 < b && std::abs(r - b) < 0x40;
    };
    const int all = picture.Count(0, picture.width, 0, picture.height, magenta);
    const int back = picture.Count(picture.width / 2 + 20, picture.width / 2 + 90, picture.height / 2 - 90,
                                   picture.height / 2 + 20, magenta);
    // The ball's box on the screen, when it is in view: its radius and a
    // margin (a unit is about 330 pixels wide one unit away).
    int bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
    const size_t ball = c.find("shot_object mirror_ball ", shot);
    unsigned instance = 0;
    float bx = 0.0f, by = 0.0f, distance = 0.0f;
    if (ball != std::string::npos &&
        std::sscanf(c.c_str() + ball, "shot_object mirror_ball %u %f %f %f", &instance, &bx, &by,
                    &distance) == 4 &&
        distance > 0.0f) {
        const float r = 1.5f * 1.2f * 330.0f / distance;
        bx0 = int(bx - r), bx1 = int(bx + r), by0 = int(by - r / 4.0f), by1 = int(by + 2.0f * r);
    }
    int elsewhere = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const bool onBack = x >= picture.width / 2 + 20 && x < picture.width / 2 + 90 &&
                                y >= picture.height / 2 - 90 && y < picture.height / 2 + 20;
            const bool inBall = x >= bx0 && x < bx1 && y >= by0 && y < by1;
            elsewhere += !onBack && !inBall && magenta(picture.At(x, y)) ? 1 : 0;
        }
    EXPECT_GT(back, 20);
    EXPECT_EQ(elsewhere, 0) << "of " << all;
}
#endif

}  // namespace
