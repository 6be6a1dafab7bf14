// The player in the sample mission as shipped, as a player meets it, in one
// run of the game shared by the checks below: once the opening shot has
// handed the camera to the player it steps forward and stands; it looks up,
// then down (a picture each, and one looking level before), and the arm
// with its gun follows the view; the special weapon's mark stands under the
// crosshair and the gun shows in its steel. Then it takes the shark gun and
// fires at the soldier the gun aims at: the shark arcs out of the gun (seen
// in flight), hunts the soldier down and bites it, coming up out of the
// ground round it (seen), and the soldier dies of the bite; the shark
// hunts on and, its time up, sinks near the player. Then it takes
// the gurner, turns right until the crosshair lies on the soldier ahead on
// the right, 30 to 50 units off, and fires: the rockets come down on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/shot_report.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
constexpr float kDegrees = 57.29578f;

// The health of the AI character of the instance in its last report before at.
float HealthBefore(const std::string& channel, const std::string& instance, size_t at) {
    const std::string prefix = "\nai " + instance + " at ";
    const size_t line = channel.rfind(prefix, at);
    float health = -1.0f;
    if (line != std::string::npos)
        std::sscanf(channel.c_str() + line + prefix.size(), "%*f %*f %*f health %f", &health);
    return health;
}

// The land shark's blue-grey skin, lit or in shade (neither the soldiers'
// deep blue, the sky's pale one, the grass nor the player's coat).
bool SharkSkin(uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return r > 40 && r < 150 && g >= r && b >= g && b - r >= 12 && b * 10 < r * 17;
}

class PlayerInTheMissionRunTest : public ::testing::Test {
  protected:
    // Frames of 33 ms, counted from the moment the camera comes to the
    // player: a step forward (the idles wait for five seconds of standing);
    // a picture looking level; LookUp held for a third of a second and a
    // picture; LookDown held twice as long and a picture; LookUp back to
    // about level; Q twice to the shark gun and a press of fire, with
    // pictures of the shark in flight; a picture a quarter of a second after
    // its bite; Q twice to the gurner, the mouse turning the player slowly to
    // the right from the second press until the crosshair lies on the
    // soldier ahead on the right (later, the companion walks into the line);
    // fire held for two thirds of a second (two rockets).
    static void SetUpTestSuite() {
        s_data = std::make_unique<TempDir>();
        std::string error;
        // A mission long enough not to end by itself.
        ASSERT_FALSE(WriteSampleDataCached(s_data->Path(), &error, 0, 120.0f).empty()) << error;
        std::ofstream(s_data->Path() + "/keys.txt")
            << "after camera target intro_camera bone Camera01 end - mode 0 path 1\n"
               "after camera target trotter bone Camera_start end Camera_end mode 0 path 0\n"
               "8 down 17\n18 up 17\n45 screenshot level.tga\n"
               "50 down 200\n60 up 200\n70 screenshot up.tga\n"
               "75 down 208\n93 up 208\n105 screenshot down.tga\n"
               "108 down 200\n116 up 200\n"
               "120 down 16\n125 up 16\n140 down 16\n145 up 16\n"
               "165 down 0x10004\n170 up 0x10004\n174 screenshot flight.tga\n"
               "after kill Grunt_Soldier by trotter\n8 screenshot bite.tga\n"
               "20 down 16\n25 up 16\n45 down 16\n50 up 16\n50 mouse 3 0\n"
               "after target crosshair Grunt_Soldier 46 auto - -1\n1 mouse 0 0\n3 down 0x10004\n25 up "
               "0x10004\n";
        const GameRun run =
            RunGame(GAME_EXECUTABLE, s_data->Path(), {"lev_1_m1"},
                    {"GAME_QUIT_AFTER_FRAMES=1700", "GAME_DEBUG_FIXED_STEP_MS=33", "GAME_DEBUG_RANDOM_SEED=1",
                     "GAME_INPUT_SCRIPT=" + s_data->Path() + "/keys.txt"});
        s_exitCode = run.exitCode;
        s_channel = run.channel;
        s_errors = run.errors;
    }
    static void TearDownTestSuite() { s_data.reset(); }

    static std::string Path(const std::string& file) { return s_data->Path() + "/" + file; }

    static inline std::unique_ptr<TempDir> s_data;
    static inline std::string s_channel, s_errors;
    static inline int s_exitCode = -1;
};

TEST_F(PlayerInTheMissionRunTest, TheRunPlaysThroughEveryRowItReachesWithItsAnimation) {
    ASSERT_EQ(s_exitCode, 0) << s_errors;
    EXPECT_NE(s_channel.find("screenshot level.tga\n"), std::string::npos) << s_channel;
    // Walking, standing, looking, changing weapons and firing the heavy ones:
    // no row of the player's table names an animation its template lacks.
    EXPECT_EQ(s_channel.find("player missing animation "), std::string::npos) << s_channel;
}

// The arm that holds the gun, from the shoulder (the "r_arm" bone) to the
// hand (where the gun hangs), taken back into the world from the pictures:
// looking up, the view tilts up and the arm rises with it; looking down, it
// lowers. The arm turns the way the view turns, by no more than the view.
TEST_F(PlayerInTheMissionRunTest, TheGunArmRisesAsTheViewLooksUpAndLowersAsItLooksDown) {
    struct Look {
        const char* shot;
        float pitch = 0.0f, elevation = 0.0f;
    } looks[] = {{"level.tga"}, {"up.tga"}, {"down.tga"}};
    for (Look& look : looks) {
        SCOPED_TRACE(look.shot);
        const Shot shot = ReadShot(s_channel, look.shot);
        ASSERT_TRUE(shot.found) << s_channel;
        float sx, sy, sd, hx, hy, hd;
        ASSERT_TRUE(shot.Find("shot_bone trotter ", "%*u r_arm %f %f %f", &sx, &sy, &sd)) << shot.lines;
        ASSERT_TRUE(shot.Find("shot_object player_machinegun ", "%*u %f %f %f", &hx, &hy, &hd)) << shot.lines;
        float shoulder[3], hand[3];
        shot.World(sx, sy, sd, shoulder);
        shot.World(hx, hy, hd, hand);
        const float arm[3] = {hand[0] - shoulder[0], hand[1] - shoulder[1], hand[2] - shoulder[2]};
        look.pitch = shot.Pitch();
        look.elevation = std::atan2(arm[2], std::hypot(arm[0], arm[1])) * kDegrees;
        // The shoulder where the player's body holds it: about 4.4 up.
        EXPECT_NEAR(shoulder[2], 4.4f, 0.3f) << shot.lines;
    }
    const Look& level = looks[0];
    for (const Look& look : {looks[1], looks[2]}) {
        SCOPED_TRACE(look.shot);
        const float view = look.pitch - level.pitch, arm = look.elevation - level.elevation;
        EXPECT_GT(std::fabs(view), 15.0f) << "the view turned";
        EXPECT_GT(arm * (view > 0.0f ? 1.0f : -1.0f), 8.0f) << "the arm turned with it: " << arm;
        EXPECT_LT(std::fabs(arm), std::fabs(view) + 5.0f) << arm << " for a view of " << view;
    }
}

// Looking level: the special weapon's mark (four dots just below the
// crosshair) stands while the special slot holds a weapon. Looking down
// onto the player's right hand, the gun in it shows in its dark steel
// beside the red coat, not in red.
TEST_F(PlayerInTheMissionRunTest, TheSpecialCrosshairStandsAndTheGunShowsInSteel) {
    const size_t at = s_channel.find("screenshot level.tga\n");
    ASSERT_NE(at, std::string::npos) << s_channel;
    const size_t shown = s_channel.rfind("hud ui_special_crosshair ", at);
    ASSERT_NE(shown, std::string::npos) << s_channel;
    EXPECT_EQ(s_channel.compare(shown, 31, "hud ui_special_crosshair shown\n"), 0)
        << s_channel.substr(shown, 40);
    const size_t ammo = s_channel.rfind("player ammo ", at);
    int special = -1;
    ASSERT_NE(ammo, std::string::npos);
    ASSERT_EQ(
        std::sscanf(s_channel.c_str() + ammo, "player ammo %*d clip %*u reserve %*u special %d", &special),
        1);
    EXPECT_EQ(special, 8) << "the topsy-turvy";
    const Screenshot level(Path("level.tga"));
    ASSERT_FALSE(level.Empty());
    const int cx = level.width / 2, cy = level.height / 2;
    const auto dot = [](uint32_t c) {
        return (c >> 8 & 0xFF) > 0xC0 && (c >> 16 & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
    };
    EXPECT_GT(level.Count(cx - 5, cx + 6, cy - 14, cy - 3, dot), 8) << "the four dots below the crosshair";
    const Shot shot = ReadShot(s_channel, "down.tga");
    float gx, gy, depth;
    ASSERT_TRUE(shot.Find("shot_object player_machinegun ", "%*u %f %f %f", &gx, &gy, &depth)) << shot.lines;
    const Screenshot down(Path("down.tga"));
    ASSERT_FALSE(down.Empty());
    const auto steel = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return r > 30 && r < 140 && g >= r && b >= g && b - r >= 8 && b * 10 < r * 16;
    };
    EXPECT_GT(down.Count(int(gx) - 15, int(gx) + 16, int(gy) - 15, int(gy) + 16, steel), 10)
        << "the gun at " << gx << " " << gy;
}

// The shark gun: fired with the soldier ahead on the left (instance 45, 35
// to 40 units off) under its auto-aim, its shark is seen in flight, then
// comes up out of the ground where the soldier stands and bites it: the
// soldier, whole until then, dies by the player's hand, and the biting shark
// is seen round it.
TEST_F(PlayerInTheMissionRunTest, TheSharkGunsSharkIsSeenAndBitesTheSoldierItAimsAt) {
    const size_t fired = s_channel.find("action ControlActionFire\n");
    ASSERT_NE(fired, std::string::npos) << s_channel;
    const size_t aimed = s_channel.rfind("target crosshair ", fired);
    ASSERT_NE(aimed, std::string::npos);
    EXPECT_NE(s_channel.substr(aimed, s_channel.find('\n', aimed) - aimed).find(" auto Grunt_Soldier 45"),
              std::string::npos)
        << s_channel.substr(aimed, 80);
    EXPECT_FLOAT_EQ(HealthBefore(s_channel, "45", fired), 50.0f);
    // In flight: the shark, in front of the camera, its skin where it projects.
    const Shot flight = ReadShot(s_channel, "flight.tga");
    ASSERT_TRUE(flight.found) << s_channel;
    float x, y, depth;
    ASSERT_TRUE(flight.Find("shot_object proj_sharkgun_projectile ", "%*u %f %f %f", &x, &y, &depth))
        << flight.lines;
    const Screenshot inFlight(Path("flight.tga"));
    ASSERT_FALSE(inFlight.Empty());
    EXPECT_GT(depth, 0.0f);
    EXPECT_GT(inFlight.Count(int(x) - 12, int(x) + 13, int(y) - 12, int(y) + 13, SharkSkin), 15)
        << "the shark at " << x << " " << y;
    // The bite: the soldier is the player's kill, the biting shark ends where
    // it stood, and the soldier's health is gone.
    const size_t killed = s_channel.find("kill Grunt_Soldier by trotter\n", fired);
    ASSERT_NE(killed, std::string::npos) << s_channel;
    const size_t bitten = s_channel.find("projectile end landshark at ", fired);
    ASSERT_NE(bitten, std::string::npos) << s_channel;
    float bx = 0.0f, by = 0.0f;
    ASSERT_EQ(std::sscanf(s_channel.c_str() + bitten, "projectile end landshark at %f %f", &bx, &by), 2);
    EXPECT_LT(std::hypot(bx + 16.0f, by - 38.0f), 1.0f) << s_channel.substr(bitten, 80);
    EXPECT_NE(s_channel.find("\nai 45 at -16.00 38.00 0.00 health 0.0 ", killed), std::string::npos)
        << s_channel;
    // A quarter of a second after the bite the shark stands out of the
    // ground round the soldier, its skin where it projects.
    const Shot bite = ReadShot(s_channel, "bite.tga");
    ASSERT_TRUE(bite.found) << s_channel;
    ASSERT_TRUE(bite.Find("shot_object landshark ", "%*u %f %f %f", &x, &y, &depth)) << bite.lines;
    const Screenshot biting(Path("bite.tga"));
    ASSERT_FALSE(biting.Empty());
    EXPECT_GT(biting.Count(int(x) - 10, int(x) + 11, int(y) - 4, int(y) + 25, SharkSkin), 15)
        << "the biting shark at " << x << " " << y;
    // The shark itself ends later, below the ground (it sank once its time
    // was up), within its circling reach of the player: it came back to it.
    const size_t sank = s_channel.find("projectile end proj_sharkgun_projectile at ", bitten);
    ASSERT_NE(sank, std::string::npos) << s_channel;
    float end[3] = {}, player[2] = {};
    ASSERT_EQ(std::sscanf(s_channel.c_str() + sank, "projectile end proj_sharkgun_projectile at %f %f %f",
                          &end[0], &end[1], &end[2]),
              3);
    const size_t report = s_channel.rfind("\nplayer at ", sank);
    ASSERT_NE(report, std::string::npos);
    ASSERT_EQ(std::sscanf(s_channel.c_str() + report, "\nplayer at %f %f", &player[0], &player[1]), 2);
    EXPECT_LT(end[2], 0.0f) << s_channel.substr(sank, 80);
    EXPECT_LT(std::hypot(end[0] - player[0], end[1] - player[1]), 35.0f) << s_channel.substr(sank, 80);
}

// The gurner: with the crosshair on the soldier ahead on the right
// (instance 46 at (12, 44), 30 to 50 units from the player), the rockets
// fired come down on it, each within a few units of its feet, and kill it.
TEST_F(PlayerInTheMissionRunTest, TheGurnersRocketsComeDownOnTheSoldierUnderTheCrosshair) {
    const size_t aimed = s_channel.find("target crosshair Grunt_Soldier 46 auto - -1\n");
    ASSERT_NE(aimed, std::string::npos) << s_channel;
    const size_t report = s_channel.rfind("\nplayer at ", aimed);
    ASSERT_NE(report, std::string::npos);
    float px = 0.0f, py = 0.0f;
    ASSERT_EQ(std::sscanf(s_channel.c_str() + report, "\nplayer at %f %f", &px, &py), 2);
    const float away = std::hypot(12.0f - px, 44.0f - py);
    EXPECT_GT(away, 30.0f);
    EXPECT_LT(away, 50.0f);
    const std::string end = "projectile end proj_gurner_rocket at ";
    int rockets = 0;
    for (size_t at = s_channel.find(end, aimed); at != std::string::npos; at = s_channel.find(end, at + 1)) {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        ASSERT_EQ(std::sscanf(s_channel.c_str() + at + end.size(), "%f %f %f", &x, &y, &z), 3);
        ++rockets;
        EXPECT_LT(std::hypot(x - 12.0f, y - 44.0f), 3.0f) << s_channel.substr(at, 80);
        EXPECT_LT(z, 4.0f) << s_channel.substr(at, 80);
    }
    EXPECT_GE(rockets, 2) << s_channel;
    EXPECT_NE(s_channel.find("kill Grunt_Soldier by trotter\n", aimed), std::string::npos) << s_channel;
    EXPECT_FLOAT_EQ(HealthBefore(s_channel, "46", aimed), 50.0f) << "whole until the rockets came";
}
#endif

}  // namespace
