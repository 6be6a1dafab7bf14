// The teammates in the real game program: the sample mission's bomb expert
// and caped companion stand beside the player in formation, the companion
// in its magenta cape hung from its chest and shoulders; the send key (1)
// sends both to hold the spot under the crosshair and the HUD says so, the
// return key (3) brings them back, and while the player fires (the first
// mouse button) they close in on it, going back into formation a while after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// One run of the sample mission of 30 s: its timer's first tick, at 15 s,
// takes the hut down, which till then stands between the camera and the
// teammates. The picture once the hut is gone (a second after the tick),
// then the send key, the return key once the teammates took the send, and
// as it is pressed two seconds of fire: the soldiers by the fallen hut shoot
// at the player from then on, and a teammate that follows the player turns
// on whoever hurts it, so the player fires as it calls them back, while they
// follow it. Frames are 20 ms of game time each, so the keys come
// at the same game times on any machine. The run ends with the mission's
// 30 s (1,500 frames). Played once for the suite.
class TeammateRunTest : public SharedRunTest<TeammateRunTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        if (!run.WriteSampleData(30.0f)) return;
        std::ofstream(data + "/keys.txt") << "after screenshot cape.tga\n"
                                             "10 down VK_1\n"
                                             "15 up VK_1\n"
                                             "after teammate text ui_teammate_defend_loc\n"
                                             "60 down VK_3\n"
                                             "61 down Mouse1\n"
                                             "65 up VK_3\n"
                                             "161 up Mouse1\n";
        run.game =
            RunGame(GAME_EXECUTABLE, data, {"lev_1_m1"},
                    {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_SCREENSHOT=cape.tga",
                     "GAME_SCREENSHOT_TIME=17.0", "GAME_INPUT_SCRIPT=" + data + "/keys.txt"},
                    "end_state 2");
    }

  protected:
    // The picture's line, the send's text after it and the return's text
    // after that (npos when missing).
    static size_t Shot() { return Channel().Find(LineIs("screenshot cape.tga")); }
    static size_t Sent() {
        const size_t shot = Shot();
        return shot == ChannelReader::npos
                   ? shot
                   : Channel().Find(LineIs("teammate text ui_teammate_defend_loc"), shot);
    }
    static size_t Returned() {
        const size_t sent = Sent();
        return sent == ChannelReader::npos ? sent
                                           : Channel().Find(LineIs("teammate text ui_teammate_return"), sent);
    }
};

// Both start following (as the level loads).
TEST_F(TeammateRunTest, BothStartFollowing) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineIs("level lev_1_m1")));
    for (const char* line : {"teammate molmer state 1", "teammate q111 state 1"})
        EXPECT_TRUE(c.Has(LineIs(line)));
}

// The send: both hold the spot under the crosshair and the HUD tells of it.
TEST_F(TeammateRunTest, TheSendKeySendsBothToHoldASpotAndTheHudSaysSo) {
    const ChannelReader& c = Channel();
    const size_t shot = Shot(), sent = Sent();
    ASSERT_TRUE(c.Has(LineIs("screenshot cape.tga")));
    ASSERT_TRUE(c.Has(LineIs("teammate text ui_teammate_defend_loc"), shot));
    EXPECT_TRUE(c.Has(LineIs("hud ui_teammate_defend_loc shown"), sent));
    ASSERT_TRUE(c.Has(LineIs("teammate text ui_teammate_return"), sent));
    for (const char* line : {"teammate molmer holds ", "teammate q111 holds "}) {
        const size_t holding = c.FindLast(line, sent);
        EXPECT_NE(holding, ChannelReader::npos) << line << "\n" << c.Near(sent);
        if (holding != ChannelReader::npos) EXPECT_GT(holding, shot) << line << "\n" << c.Near(holding);
    }
}

// The player fires: both close in, and the companion goes back into formation after.
TEST_F(TeammateRunTest, FiringDrawsBothInAndTheCompanionBackIntoFormationAfter) {
    const ChannelReader& c = Channel();
    const size_t returned = Returned();
    ASSERT_NE(returned, ChannelReader::npos) << c.LastOf("teammate text ");
    const size_t fired = c.Find(LineIs("action ControlActionFire"), returned);
    ASSERT_TRUE(c.Has(LineIs("action ControlActionFire"), returned));
    for (const char* line : {"teammate molmer closes in", "teammate q111 closes in"})
        EXPECT_TRUE(c.Has(LineIs(line), fired));
    // Back into formation: when its time near the player is up, or, turned
    // on a soldier shooting at the player meanwhile, when that fight is over
    // and it walks back to its formation place.
    const size_t closes = c.Find(LineIs("teammate q111 closes in"), fired);
    const size_t returns = c.Find(LineIs("teammate q111 returns to formation"), closes);
    const size_t fights = c.Find(LineIs("teammate q111 state 3"), closes);
    const size_t walksBack = c.Find(LineIs("teammate q111 state 2"), fights);
    EXPECT_TRUE(returns != ChannelReader::npos || walksBack != ChannelReader::npos) << c.LastOf("teammate q111 ");
}

// The second text within 3 s of the first replaces it for good: each is
// shown once and the first hidden once.
TEST_F(TeammateRunTest, EachTeammateTextIsShownOnce) {
    const ChannelReader& c = Channel();
    for (const char* key : {"ui_teammate_defend_loc", "ui_teammate_return"})
        EXPECT_EQ(c.Count(LineIs(std::string("hud ") + key + " shown")), 1u)
            << key << "\n"
            << c.LastOf(std::string("hud ") + key + " ");
    EXPECT_EQ(c.Count(LineIs("hud ui_teammate_defend_loc hidden")), 1u)
        << c.LastOf("hud ui_teammate_defend_loc ");
}

// The cape's ragdoll: its chest and shoulders pinned to the companion's bones.
TEST_F(TeammateRunTest, TheCapeIsPinnedToTheCompanionsChestAndShoulders) {
    EXPECT_TRUE(Channel().Has("cloth q111_cape on q111 bodies 5 pinned 3 at "));
}

// Only the player's two teammate actions set them off.
TEST_F(TeammateRunTest, TheSendAndReturnKeysSetOffTheTeammateActions) {
    EXPECT_TRUE(Channel().Has(LineIs("action ControlActionTeammatesSend")));
    EXPECT_TRUE(Channel().Has(LineIs("action ControlActionTeammatesReturn")));
}

// The cape: magenta on the companion's back (right of the player in the
// picture, on the ground just below the horizon in the letterboxed
// view), and nowhere else but in the mirror ball beside the way, which
// reflects what stands round it.
TEST_F(TeammateRunTest, TheCapeIsSeenOnTheCompanionsBackAndNowhereElse) {
    const Screenshot picture(Folder() + "/cape.tga");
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
    ShotPoint ball;
    if (Channel().ShotObject("cape.tga", "mirror_ball", &ball) && ball.depth > 0.0f) {
        const float r = 1.5f * 1.2f * 330.0f / ball.depth;
        bx0 = int(ball.x - r), bx1 = int(ball.x + r), by0 = int(ball.y - r / 4.0f),
        by1 = int(ball.y + 2.0f * r);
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
