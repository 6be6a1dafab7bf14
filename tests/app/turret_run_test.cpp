// The mounted gun, the timed bomb and a health pickup in the real game
// program: under scripted keys the player mans the sample mission's gun
// (Use), whose crosshair lies on a soldier, fires it, leaves it (Use again)
// beside the timed bomb, arms the bomb by holding Use, is hurt by its blast
// six seconds later, and is healed by the pickup the blast calls up. And
// the base-defence turret on its wall in a mission of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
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
// The player's health in each of its reports in the lines [from, to).
std::vector<float> Healths(const ChannelReader& c, size_t from = 0, size_t to = ChannelReader::npos) {
    std::vector<float> found;
    for (const PlaceReport& r : c.PlayerReports(from, to)) found.push_back(r.health);
    return found;
}

// The sample mission under scripted keys, played once for the suite until
// the player's report after the healing.
class TurretGunRunTest : public SharedRunTest<TurretGunRunTest> {
  public:
    static void Play(SharedRun& run) {
        TempDir runtime;
        const std::string data = run.folder.Path();
        if (!run.WriteSampleData(120.0f)) return;
        // Every frame is 20 ms of game time, so frame 400 comes after the 4 s
        // opening shot: fire held from then; Use (X)
        // tapped at 400 (into the gun) and 700 (out of it), then held from 760
        // to 1000, more than the bomb's 2 s. A picture from behind the player
        // just before it mans the gun, one through the gun's view, one just
        // before the bomb is set and two while it is set.
        std::ofstream(data + "/keys.txt") << "390 screenshot behind.tga\n"
                                             "400 down Mouse1\n400 down X\n405 up X\n"
                                             "430 screenshot gun_view.tga\n"
                                             "700 down X\n705 up X\n705 up Mouse1\n"
                                             "750 screenshot not_arming.tga\n"
                                             "760 down X\n"
                                             "790 screenshot arming_early.tga\n"
                                             "840 screenshot arming_late.tga\n"
                                             "1000 up X\n";
        pid_t game = StartGameProcess(
            GAME_EXECUTABLE, {"lev_1_m1"},
            {"XDG_RUNTIME_DIR=" + runtime.Path(), "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null",
             "GAME_DEBUG_CHANNEL=" + runtime.Path() + "/channel.txt", "GAME_QUIT_AFTER_FRAMES=2000000",
             "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_INPUT_SCRIPT=" + data + "/keys.txt"},
            data);
        if (game <= 0) {
            run.error = "the game could not be started";
            return;
        }
        std::string report;
        const auto limit = std::chrono::steady_clock::now() + kGameRunLimit;
        while (report.find("pickup health_pack given") == std::string::npos &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            report = runtime.ReadFile("channel.txt");
        }
        // Until the player's next line (once a second of game time) after the
        // healing.
        for (size_t given = report.find("pickup health_pack given");
             given != std::string::npos && report.find("player at ", given) == std::string::npos &&
             std::chrono::steady_clock::now() < limit;
             given = report.find("pickup health_pack given")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            report = runtime.ReadFile("channel.txt");
        }
        kill(game, SIGTERM);
        run.game.exitCode = WaitGameExit(game, kGameExitLimit);
        run.game.channel = runtime.ReadFile("channel.txt");
    }
};

// In this order: manned (mode 4), the soldier under the crosshair, out
// again, armed, the blast, the healing.
TEST_F(TurretGunRunTest, ThePlayerMansTheGunLeavesItArmsTheBombAndIsHealedInThatOrder) {
    const ChannelReader& c = Channel();
    const LineMatch expected[] = {LineIs("turret mode 4 mounted_gun"), "target crosshair Grunt_Ragdoll ",
                                  LineIs("turret mode 0 -"),           LineIs("tickerbomb armed"),
                                  LineIs("tickerbomb explode"),        LineIs("pickup health_pack given 25")};
    size_t at = 0;
    for (const LineMatch& line : expected) {
        ASSERT_TRUE(c.Has(line, at)) << "in order";
        at = c.Find(line, at);
    }
}

// While manned the mounted gun's own crosshair is drawn (the machine gun's
// hidden); out of the gun it is hidden again.
TEST_F(TurretGunRunTest, WhileMannedTheGunsOwnCrosshairIsDrawn) {
    const ChannelReader& c = Channel();
    const size_t mannedAt = c.Find(LineIs("turret mode 4 mounted_gun"));
    const size_t leftAt = c.Find(LineIs("turret mode 0 -"), mannedAt);
    ASSERT_TRUE(c.Has(LineIs("turret mode 4 mounted_gun")));
    EXPECT_LT(c.Find(LineIs("hud ui_stig_mg_crosshair shown"), mannedAt), leftAt) << c.Near(mannedAt);
    EXPECT_LT(c.Find(LineIs("hud ui_mg_crosshair hidden"), mannedAt), leftAt) << c.Near(mannedAt);
    EXPECT_TRUE(c.Has(LineIs("hud ui_stig_mg_crosshair hidden"), leftAt));
}

// The gun's rounds left its muzzle along +x at y 8, where it points.
TEST_F(TurretGunRunTest, TheGunsRoundsFlyWhereItPoints) {
    const ChannelReader& c = Channel();
    const size_t manned = c.Find(LineIs("turret mode 4 mounted_gun"));
    bool gunRound = false;
    for (const std::vector<float>& p : c.NumbersAfter("projectile end proj_mgun_bullet at ", manned))
        if (p.size() >= 3 && p[0] > 5.0f && std::abs(p[1] - 8.0f) < 2.0f) gunRound = true;
    EXPECT_TRUE(gunRound) << c.LastOf("projectile end proj_mgun_bullet ", 10, manned);
}

// A health pickup gives only below full health: the blast and the soldiers'
// arrows had hurt the player, and the pickup's 25 heal it past what the
// blast took: its health after the pickup is above what it was before the
// blast (or full).
TEST_F(TurretGunRunTest, ThePickupHealsThePlayerPastWhatTheBlastTook) {
    const ChannelReader& c = Channel();
    const size_t blast = c.Find(LineIs("tickerbomb explode")), given = c.Find("pickup health_pack given");
    const std::vector<float> before = Healths(c, 0, blast);
    const std::vector<float> healed = Healths(c, given);
    ASSERT_FALSE(before.empty() || healed.empty()) << c.LastOf("player at ");
    EXPECT_TRUE(healed.front() == 100.0f || healed.front() > before.back())
        << before.back() << " before the blast, " << healed.front() << " after the pickup";
}

// The bomb's arming bar below the crosshair (48 by 6 of 640 by 480, y
// upward): hidden before Use is held, then filled from the left as the bomb
// is set, about 0.3 of it after 30 frames of the 100 and 0.8 after 80.
TEST_F(TurretGunRunTest, TheBombsBarFillsAsTheBombIsSet) {
    auto amber = [](uint32_t v) {
        const int red = int(v >> 16 & 0xFF), green = int(v >> 8 & 0xFF), blue = int(v & 0xFF);
        return red > 0xC0 && green > 0x70 && green < red - 0x20 && blue < 0x60;
    };
    auto filled = [&](const char* file) {
        const Screenshot shot(Folder() + "/" + file);
        EXPECT_FALSE(shot.Empty()) << file;
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        return shot.Count(int(290 * sx), int(350 * sx), int(208 * sy), int(224 * sy), amber);
    };
    const int before = filled("not_arming.tga"), early = filled("arming_early.tga"),
              late = filled("arming_late.tga");
    EXPECT_EQ(before, 0) << "no bar before Use is held";
    EXPECT_GT(early, 0) << "the bar shows while the bomb is set";
    const float fullBar = 48.0f * 6.0f;
    EXPECT_NEAR(float(early) / fullBar, 0.3f, 0.12f) << early << " of the bar's pixels";
    EXPECT_NEAR(float(late) / fullBar, 0.8f, 0.12f) << late << " of the bar's pixels";
}

// The mirror ball stands apart from the mounted gun: from behind the player
// the ball's disc lies left of the gun's post, and through the manned gun's
// view it lies left of the crosshair, clear of it, showing the sky it
// reflects in its upper half, while the gun's grey post stands below the
// crosshair, not behind the ball (a unit is about 330 pixels wide one unit
// away; the ball is 1.2 in radius and rests on the ground).
TEST_F(TurretGunRunTest, TheMirrorBallAndTheGunStandApartInThePictures) {
    const ChannelReader& c = Channel();
    for (const char* file : {"behind.tga", "gun_view.tga"}) {
        SCOPED_TRACE(file);
        const Screenshot shot(Folder() + "/" + file);
        ASSERT_FALSE(shot.Empty());
        ShotPoint ball, gun;
        ASSERT_TRUE(c.ShotObject(file, "mirror_ball", &ball)) << c.Near(c.Shot(file));
        ASSERT_TRUE(c.ShotObject(file, "mounted_gun", &gun)) << c.Near(c.Shot(file));
        ASSERT_GT(ball.depth, 0.0f);
        ASSERT_GT(gun.depth, 0.0f);
        const float radius = 1.2f * 330.0f / ball.depth, middleX = ball.x, middleY = ball.y + radius;
        // The gun's foot and its post's top (2 above it) are off the ball's disc.
        const float post = 2.0f * 330.0f / gun.depth;
        EXPECT_GT(std::hypot(gun.x - middleX, gun.y - middleY), 1.2f * radius);
        EXPECT_GT(std::hypot(gun.x - middleX, gun.y + post - middleY), 1.2f * radius);
        EXPECT_LT(middleX, gun.x) << "the ball left of the gun";
        // The sky in the ball's upper half.
        const int r = int(0.6f * radius), x0 = int(middleX) - r, y0 = int(middleY);
        const int sky = shot.Count(x0, x0 + 2 * r, y0, y0 + r, [](uint32_t v) {
            const int red = int(v >> 16 & 0xFF), green = int(v >> 8 & 0xFF), blue = int(v & 0xFF);
            return blue > red + 40 && blue > green + 10;
        });
        EXPECT_GT(sky, r * r / 2) << "of " << 2 * r * r;
        // The gun's post: stone grey, lit or shaded, from its foot up (the grass
        // is greener, the ball's sky bluer).
        const int grey =
            shot.Count(int(gun.x) - 8, int(gun.x) + 8, int(gun.y), int(gun.y + post), [](uint32_t v) {
                const int red = int(v >> 16 & 0xFF), green = int(v >> 8 & 0xFF), blue = int(v & 0xFF);
                return red > 60 && red < 200 && red >= green && green + 5 >= blue && red - blue < 25;
            });
        EXPECT_GT(grey, int(post) * 2) << "of " << int(post) * 16;
    }
    // Through the gun the crosshair (the middle of the picture) is clear of the ball.
    const Screenshot view(Folder() + "/gun_view.tga");
    ShotPoint ball;
    ASSERT_TRUE(c.ShotObject("gun_view.tga", "mirror_ball", &ball));
    const float radius = 1.2f * 330.0f / ball.depth;
    EXPECT_GT(std::hypot(float(view.width) / 2.0f - ball.x, float(view.height) / 2.0f - ball.y - radius),
              radius + 20.0f);
}

// The projectile end lines of the template in [from, to): x, y, z of each.
std::vector<std::array<float, 3>> EndsOf(const ChannelReader& c, const std::string& templateName,
                                         size_t from = 0, size_t to = ChannelReader::npos) {
    std::vector<std::array<float, 3>> ends;
    for (const std::vector<float>& e : c.NumbersAfter("projectile end " + templateName + " at ", from, to))
        if (e.size() >= 3) ends.push_back({e[0], e[1], e[2]});
    return ends;
}

// A base-defence mission: the player starts in the base turret, which
// rides its track along the fortress wall. Fire held, it shoots from its
// two barrels in turn at the crosshair's point on the ground ahead; D (move
// right) held rolls the trolley along the wall, and the shots leave from
// there; the second mouse button fires the mortar, whose shell arcs out.
TEST(TurretRunTest, ThePlayerDefendsTheBaseFromATurretThatRidesTheWall) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    constexpr uint32_t kTurretTag = 7;
    SampleLevel level;
    level.name = "lev_base_defend";
    level.textures = {{"grass", 0xFF408030u}, {"stone", 0xFF8A8A8Au}};
    level.tables.push_back(
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Word("start_in_turret_tag", kTurretTag)}});
    level.templates.push_back({"mission", {}, {}, "mission_props"});
    AddSamplePlayer(&level, 0.0f, 8.0f, 0.0f);
    AddSampleBaseTurret(&level, kTurretTag);
    AddSampleMissionInterface(&level);
    level.instances.push_back(PlaceInstance("base_wall", 0.0f, 0.0f, 0.0f));
    level.instances.push_back(PlaceInstance("base_turret", 0.0f, 0.0f, 0.0f));
    level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
    FlatLandscape ground;
    ground.nx = ground.ny = 10;
    ground.x0 = ground.y0 = -50.0f;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    ASSERT_FALSE(WriteSampleLevel(data.Path(), level).empty());
    // Fire for a second, move right for two, fire again, then the mortar.
    std::ofstream(data.Path() + "/keys.txt") << "100 down Mouse1\n200 up Mouse1\n"
                                                "250 down D\n450 up D\n"
                                                "600 down Mouse1\n700 up Mouse1\n"
                                                "750 down Mouse2\n760 up Mouse2\n";
    const GameRun run = RunGame(
        GAME_EXECUTABLE, data.Path(), {"lev_base_defend"},
        {"GAME_QUIT_AFTER_FRAMES=1000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"}, "", kGameRunLimit);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("turret mode 1 base_turret")));
    // A turret mission draws the base turret's crosshair and no weapon's.
    EXPECT_TRUE(c.Has(LineIs("hud ui_bd_crosshair shown")));
    EXPECT_TRUE(c.HasNo(LineIs("hud ui_mg_crosshair shown")));

    // The rounds before the move land ahead of the wall's middle, those
    // after it ahead of where the trolley came to: about 40 along the wall,
    // two seconds at its top speed of 20 (what speeding up loses, braking
    // gives back).
    const size_t moved = c.Find(LineIs("action ControlActionMoveRight"));
    ASSERT_TRUE(c.Has(LineIs("action ControlActionMoveRight")));
    const auto before = EndsOf(c, "proj_base_turret_bullet", 0, moved);
    const auto after = EndsOf(c, "proj_base_turret_bullet", moved);
    const std::string ends = c.LastOf("projectile end proj_base_turret_bullet ", 20);
    ASSERT_GE(before.size(), 2u) << ends;
    ASSERT_GE(after.size(), 2u) << ends;
    for (const auto& e : before) {
        EXPECT_LT(std::abs(e[0]), 2.0f) << e[0] << " " << e[1];
        EXPECT_LT(e[1], -10.0f) << e[0] << " " << e[1];
    }
    for (const auto& e : after) {
        EXPECT_NEAR(e[0], 40.0f, 3.0f) << e[0] << " " << e[1];
        EXPECT_LT(e[1], -10.0f) << e[0] << " " << e[1];
    }
    // The mortar's shell arcs out and comes down ahead.
    const auto shells = EndsOf(c, "proj_base_mortar");
    ASSERT_FALSE(shells.empty()) << c.LastOf("projectile end ");
    EXPECT_LT(shells[0][1], -10.0f) << c.LastOf("projectile end proj_base_mortar ");
}
// A soldier seated in a machine gun 30 units ahead of the player (a little
// to its right) mans it
// from the start (state 125) and fires bursts of rounds through it at the
// player: the shots are told on the channel and their rounds fly and end.
// A screenshot looks down the line of fire at the gun.
TEST(TurretRunTest, ASoldierMansAMachineGunAndFiresBurstsAtThePlayer) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    SampleLevel level;
    level.name = "lev_gunner";
    level.textures = {{"grass", 0xFF408030u}, {"stone", 0xFF8A8A8Au}};
    level.tables.push_back({"mission_props", {PropValue::String("behavior", "mission")}});
    level.templates.push_back({"mission", {}, {}, "mission_props"});
    level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
    // The rounds (machine-gun bullets) reach 60 units.
    level.tables.push_back(
        {"globals_props",
         {PropValue::String("behavior", "global_settings"), PropValue::Float("machinegun_range", 60.0f)}});
    level.templates.push_back({"level_globals", {}, {}, "globals_props"});
    level.instances.push_back(PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f));
    // Facing +y, towards the gun.
    AddSamplePlayer(&level, 0.0f, 0.0f, 0.0f, 3.14159265f);
    AddSampleSoldiers(&level, true);
    AddSampleGunner(&level, 8.0f, 30.0f, 9);
    FlatLandscape ground;
    ground.nx = ground.ny = 6;
    ground.x0 = ground.y0 = -30.0f;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    ASSERT_FALSE(WriteSampleLevel(data.Path(), level).empty());
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_gunner"},
                {"GAME_QUIT_AFTER_FRAMES=900", "GAME_SCREENSHOT=gunner.tga", "GAME_SCREENSHOT_TIME=4.0"},
                "screenshot gunner.tga");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    // The gunner: the instance whose state is 125.
    const size_t manning = c.Find(LineEnds(" state 125"));
    ASSERT_TRUE(c.Has(LineEnds(" state 125")));
    const std::string gunner = c.Word(manning, "ai ");
    ASSERT_TRUE(LineIs("ai " + gunner + " state 125")(c.Line(manning))) << c.Line(manning);
    const LineMatch fires = LineIs("ai " + gunner + " fires at trotter");
    // Two clips of six rounds in bursts of three, and more after the pause.
    EXPECT_GE(c.Count(fires), 6u) << c.LastOf("ai " + gunner + " ");
    EXPECT_LT(manning, c.Find(fires)) << c.Near(manning);
    EXPECT_TRUE(c.Has("projectile end grunt_arrow at "));
    // It never left its gun.
    for (size_t i : c.FindAll("ai " + gunner + " state ")) {
        const float state = c.Number(i, " state ");
        ASSERT_FALSE(std::isnan(state)) << c.Line(i);
        EXPECT_EQ(state, 125) << c.Near(i);
    }
    const Screenshot shot(data.Path() + "/gunner.tga");
    ASSERT_FALSE(shot.Empty());
}

#endif

}  // namespace
