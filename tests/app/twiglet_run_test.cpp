// The twiglet swarm in the real game program: the swarm's level releases its
// twiglets at the mission's start; they climb out along their IC animations,
// run at the player, pull out their bombs and set them off at the player,
// reported on the debug channel; a picture shows them on the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

// The states twiglet n reported, in order (each line names the state, then where the twiglet is).
std::string TwigletStates(const ChannelReader& c, int n) {
    std::string states;
    const std::string prefix = "twiglet " + std::to_string(n) + " state ";
    for (size_t i : c.FindAll(prefix)) states += (states.empty() ? "" : " ") + c.Word(i, prefix);
    return states;
}

// The twiglets' orange bark, lit or in shade: red well above green, green
// well above blue (the player's red coat has as much blue as green, the grass
// more green than red).
bool Bark(uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return r > 40 && g * 5 > r * 2 && g * 4 < r * 3 && b * 4 < g;
}

// The swarm's level, played once for the suite.
class TwigletRunTest : public SharedRunTest<TwigletRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_twiglets"},
                    {"GAME_QUIT_AFTER_FRAMES=600", "GAME_SCREENSHOT=swarm.tga", "GAME_SCREENSHOT_FRAME=250"});
    }
};

TEST_F(TwigletRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The two generators release their three each, one at a time; none hangs on the player.
TEST_F(TwigletRunTest, TheGeneratorsReleaseThreeTwigletsEach) {
    const ChannelReader& c = Channel();
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(c.Has("twiglets spawned " + std::to_string(n) + " alive ")) << n;
    EXPECT_TRUE(c.HasNo("twiglets spawned 7 "));
    EXPECT_TRUE(c.HasNo(LineHas(" attached 1")));
}

// Every twiglet climbs out of the ground at a generator first (state 50), 40
// units from the player, then runs: hand-to-hand ones (10) pull a bomb out
// (70) and run on with it; at least one throws from a distance (20).
TEST_F(TwigletRunTest, EveryTwigletClimbsOutAtAGeneratorThenRunsAtThePlayer) {
    const ChannelReader& c = Channel();
    int bombers = 0, throwers = 0;
    for (int n = 1; n <= 6; ++n) {
        const std::string states = TwigletStates(c, n);
        EXPECT_EQ(states.substr(0, 3), "50 ") << n << ": " << states;
        EXPECT_TRUE(c.Has("twiglet " + std::to_string(n) + " state 50 at "));
        if (states.find("10 70 10") != std::string::npos) ++bombers;
        if (states.find(" 20") != std::string::npos) ++throwers;
    }
    EXPECT_GE(bombers, 2) << c.LastOf("twiglet ", 30);
    EXPECT_GE(throwers, 1) << c.LastOf("twiglet ", 30);
    const size_t climb = c.Find("twiglet 1 state 50 at ");
    const std::vector<float> at = c.Numbers(climb, " at ");
    ASSERT_EQ(at.size(), 3u) << c.Line(climb);
    EXPECT_NEAR(std::sqrt(at[0] * at[0] + at[1] * at[1]), 41.2f,
                0.5f);  // at its generator, its root under the ground
    EXPECT_NEAR(at[2], -3.0f, 0.1f);
}

// Bombers reach the player (at the origin) and set their bombs off within 10
// units of it; the blasts hurt the player and, at last, the bombers.
TEST_F(TwigletRunTest, TheBombersSetTheirBombsOffByThePlayerAndHurtIt) {
    const ChannelReader& c = Channel();
    int blasts = 0;
    for (size_t i : c.FindAll(LineHas(" sets its bomb off at "))) {
        const std::vector<float> at = c.Numbers(i, " sets its bomb off at ");
        ASSERT_EQ(at.size(), 3u) << c.Line(i);
        EXPECT_LT(at[0] * at[0] + at[1] * at[1], 10.5f * 10.5f) << at[0] << " " << at[1];
        ++blasts;
    }
    EXPECT_GE(blasts, 2) << c.LastOf("twiglet ", 30);
    const std::vector<PlaceReport> player = c.PlayerReports();
    ASSERT_FALSE(player.empty()) << c.LastOf("player ");
    EXPECT_LT(player.back().health, 100.0f) << c.LastOf("player at ");
    EXPECT_TRUE(c.Has(LineHas(" dies at ")));
}

// Half way, the twiglets stand on the ground between the generators and the
// player: every one is drawn upright (its head above its hips on the
// screen), and their bark shows below the horizon, none in the sky.
TEST_F(TwigletRunTest, HalfWayThePictureShowsTheTwigletsUprightOnTheGround) {
    const ChannelReader& c = Channel();
    const size_t shot = c.Shot("swarm.tga");
    ASSERT_TRUE(c.Has(LineIs("screenshot swarm.tga")));
    int upright = 0;
    // Each twiglet, made at run time, by its own number.
    for (size_t i : c.FindAll("shot_bone twiglet ", shot, c.ShotEnd(shot))) {
        const std::string number = c.Word(i, "shot_bone twiglet ");
        if (c.Word(i, "shot_bone twiglet " + number + " ") != "pelvis") continue;
        ShotPoint hip, head;
        ASSERT_TRUE(c.ShotBone("swarm.tga", "twiglet " + number, "pelvis", &hip)) << c.Line(i);
        ASSERT_TRUE(c.ShotBone("swarm.tga", "twiglet " + number, "head", &head)) << c.Near(i);
        EXPECT_GT(head.y - hip.y, 3.0f) << hip.x << " " << hip.y;
        ++upright;
    }
    EXPECT_EQ(upright, 6) << c.LastOf("shot_bone twiglet ", 20);
    const Screenshot picture(Folder() + "/swarm.tga");
    ASSERT_FALSE(picture.Empty());
    const int ground = picture.Count(0, picture.width, 0, picture.height * 2 / 3, Bark);
    const int sky = picture.Count(0, picture.width, picture.height * 3 / 4, picture.height, Bark);
    EXPECT_GT(ground, 100) << "bark below the horizon " << ground << ", in the sky " << sky;
    EXPECT_EQ(sky, 0);
}

#endif

}  // namespace
