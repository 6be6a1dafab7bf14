// The twiglet swarm in the real game program: the swarm's level releases its
// twiglets at the mission's start; they climb out along their IC animations,
// run at the player, pull out their bombs and set them off at the player,
// reported on the debug channel; a picture shows them on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

// The states twiglet n reported, in order (each line names the state, then where the twiglet is).
std::string TwigletStates(const std::string& channel, int n) {
    std::string states;
    const std::string prefix = "twiglet " + std::to_string(n) + " state ";
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1)) {
        const size_t from = at + prefix.size();
        const size_t end = channel.find(' ', from);
        states += (states.empty() ? "" : " ") + channel.substr(from, end - from);
    }
    return states;
}

// The twiglets' orange bark, lit or in shade: red well above green, green
// well above blue (the player's red coat has as much blue as green, the grass
// more green than red).
bool Bark(uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return r > 40 && g * 5 > r * 2 && g * 4 < r * 3 && b * 4 < g;
}

TEST(TwigletRunTest, TheSwarmClimbsOutRunsAtThePlayerAndSetsItsBombsOff) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_twiglets"},
                {"GAME_QUIT_AFTER_FRAMES=600", "GAME_SCREENSHOT=swarm.tga", "GAME_SCREENSHOT_FRAME=250"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    // The two generators release their three each, one at a time; none hangs on the player.
    for (int n = 1; n <= 6; ++n) {
        const std::string line = "twiglets spawned " + std::to_string(n) + " alive ";
        EXPECT_NE(run.channel.find(line), std::string::npos) << n << "\n" << run.channel;
    }
    EXPECT_EQ(run.channel.find("twiglets spawned 7 "), std::string::npos) << run.channel;
    EXPECT_EQ(run.channel.find(" attached 1"), std::string::npos) << run.channel;
    // Every twiglet climbs out of the ground at a generator first (state 50),
    // 40 units from the player, then runs: hand-to-hand ones (10) pull a bomb
    // out (70) and run on with it; at least one throws from a distance (20).
    int bombers = 0, throwers = 0;
    for (int n = 1; n <= 6; ++n) {
        const std::string states = TwigletStates(run.channel, n);
        EXPECT_EQ(states.substr(0, 3), "50 ") << n << ": " << states;
        EXPECT_NE(run.channel.find("twiglet " + std::to_string(n) + " state 50 at "), std::string::npos);
        if (states.find("10 70 10") != std::string::npos) ++bombers;
        if (states.find(" 20") != std::string::npos) ++throwers;
    }
    EXPECT_GE(bombers, 2) << run.channel;
    EXPECT_GE(throwers, 1) << run.channel;
    const size_t climb = run.channel.find("twiglet 1 state 50 at ");
    float x = 0.0f, y = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(run.channel.c_str() + climb, "twiglet 1 state 50 at %f %f %f", &x, &y, &z), 3);
    EXPECT_NEAR(std::sqrt(x * x + y * y), 41.2f, 0.5f);  // at its generator, its root under the ground
    EXPECT_NEAR(z, -3.0f, 0.1f);
    // Bombers reach the player (at the origin) and set their bombs off within
    // 10 units of it; the blasts hurt the player and, at last, the bombers.
    int blasts = 0;
    for (size_t at = run.channel.find(" sets its bomb off at "); at != std::string::npos;
         at = run.channel.find(" sets its bomb off at ", at + 1)) {
        ASSERT_EQ(std::sscanf(run.channel.c_str() + at, " sets its bomb off at %f %f %f", &x, &y, &z), 3);
        EXPECT_LT(x * x + y * y, 10.5f * 10.5f) << x << " " << y;
        ++blasts;
    }
    EXPECT_GE(blasts, 2) << run.channel;
    float health = 100.0f;
    const size_t last = run.channel.rfind("player at ");
    ASSERT_NE(last, std::string::npos);
    ASSERT_EQ(std::sscanf(run.channel.c_str() + last, "player at %*f %*f %*f health %f", &health), 1);
    EXPECT_LT(health, 100.0f) << run.channel;
    EXPECT_NE(run.channel.find(" dies at "), std::string::npos) << run.channel;

    // Half way, the twiglets stand on the ground between the generators and
    // the player: every one is drawn upright (its head above its hips on the
    // screen), and their bark shows below the horizon, none in the sky.
    const size_t shot = run.channel.find("screenshot swarm.tga\n");
    ASSERT_NE(shot, std::string::npos) << run.channel;
    int upright = 0;
    // Each twiglet, made at run time, by its own number.
    for (size_t at = run.channel.find("shot_bone twiglet ", shot); at != std::string::npos;
         at = run.channel.find("shot_bone twiglet ", at + 1)) {
        unsigned number = 0;
        float hipX, hipY, headX, headY;
        if (std::sscanf(run.channel.c_str() + at, "shot_bone twiglet %u pelvis %f %f", &number, &hipX,
                        &hipY) != 3)
            continue;
        const std::string headLine = "shot_bone twiglet " + std::to_string(number) + " head ";
        const size_t head = run.channel.find(headLine, at);
        ASSERT_NE(head, std::string::npos);
        ASSERT_EQ(std::sscanf(run.channel.c_str() + head + headLine.size(), "%f %f", &headX, &headY), 2);
        EXPECT_GT(headY - hipY, 3.0f) << hipX << " " << hipY;
        ++upright;
    }
    EXPECT_EQ(upright, 6) << run.channel;
    const Screenshot picture(folder.Path() + "/swarm.tga");
    ASSERT_FALSE(picture.Empty());
    const int ground = picture.Count(0, picture.width, 0, picture.height * 2 / 3, Bark);
    const int sky = picture.Count(0, picture.width, picture.height * 3 / 4, picture.height, Bark);
    EXPECT_GT(ground, 100) << "bark below the horizon " << ground << ", in the sky " << sky;
    EXPECT_EQ(sky, 0);
}

#endif

}  // namespace
