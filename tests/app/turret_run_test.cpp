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
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
std::vector<float> Healths(const std::string& channel) {
    std::vector<float> found;
    for (size_t at = channel.find("player at "); at != std::string::npos; at = channel.find("player at ", at + 1)) {
        float x, y, z, health;
        if (std::sscanf(channel.c_str() + at, "player at %f %f %f health %f", &x, &y, &z, &health) == 4)
            found.push_back(health);
    }
    return found;
}

TEST(TurretRunTest, ThePlayerMansTheGunLeavesItArmsTheBombAndIsHealed) {
    TempDir data;
    TempDir runtime;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    // Every frame is 20 ms of game time, so frame 400 comes after the 4 s
    // opening shot: fire held from then; Use (X)
    // tapped at 400 (into the gun) and 700 (out of it), then held from 760
    // to 1000, more than the bomb's 2 s.
    std::ofstream(data.Path() + "/keys.txt") << "400 down 0x10004\n400 down 45\n405 up 45\n"
                                                "700 down 45\n705 up 45\n705 up 0x10004\n"
                                                "760 down 45\n1000 up 45\n";
    pid_t game =
        StartGameProcess(GAME_EXECUTABLE, {"lev_1_m1"},
                         {"XDG_RUNTIME_DIR=" + runtime.Path(), "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null",
                          "GAME_DEBUG_CHANNEL=" + runtime.Path() + "/channel.txt", "GAME_QUIT_AFTER_FRAMES=2000000",
                          "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                         data.Path());
    ASSERT_GT(game, 0);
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
    EXPECT_EQ(WaitGameExit(game, kGameExitLimit), 0);
    report = runtime.ReadFile("channel.txt");

    // In this order: manned (mode 4), the soldier under the crosshair, out
    // again, armed, the blast, the healing.
    const char* expected[] = {"turret mode 4 mounted_gun\n", "target crosshair Grunt_Ragdoll ", "turret mode 0 -\n",
                              "tickerbomb armed\n",          "tickerbomb explode\n",
                              "pickup health_pack given 25\n"};
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = report.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << report;
        at = found;
    }
    // While manned the mounted gun's own crosshair is drawn (the machine
    // gun's hidden); out of the gun it is hidden again.
    const size_t mannedAt = report.find("turret mode 4 mounted_gun\n");
    const size_t leftAt = report.find("turret mode 0 -\n", mannedAt);
    const size_t gunCrosshair = report.find("hud ui_stig_mg_crosshair shown\n", mannedAt);
    EXPECT_LT(gunCrosshair, leftAt) << report;
    EXPECT_LT(report.find("hud ui_mg_crosshair hidden\n", mannedAt), leftAt) << report;
    EXPECT_NE(report.find("hud ui_stig_mg_crosshair hidden\n", leftAt), std::string::npos) << report;
    // The gun's rounds left its muzzle along +x at y 8, where it points.
    const size_t manned = report.find("turret mode 4 mounted_gun\n");
    bool gunRound = false;
    for (size_t p = report.find("projectile end proj_mgun_bullet at ", manned); p != std::string::npos;
         p = report.find("projectile end proj_mgun_bullet at ", p + 1)) {
        float x, y, z;
        if (std::sscanf(report.c_str() + p, "projectile end proj_mgun_bullet at %f %f %f", &x, &y, &z) == 3 &&
            x > 5.0f && std::abs(y - 8.0f) < 2.0f)
            gunRound = true;
    }
    EXPECT_TRUE(gunRound) << report;
    // A health pickup gives only below full health: the blast and the
    // soldiers' arrows had hurt the player, and the pickup's 25 heal it past
    // what the blast took: its health after the pickup is above what it was
    // before the blast (or full).
    const size_t blast = report.find("tickerbomb explode\n"), given = report.find("pickup health_pack given");
    const std::vector<float> before = Healths(report.substr(0, blast));
    const std::vector<float> healed = Healths(report.substr(given));
    ASSERT_FALSE(before.empty() || healed.empty()) << report;
    EXPECT_TRUE(healed.front() == 100.0f || healed.front() > before.back())
        << before.back() << " before the blast, " << healed.front() << " after the pickup";
}
// The projectile end lines of the template: x, y, z of each.
std::vector<std::array<float, 3>> EndsOf(const std::string& channel, const std::string& templateName) {
    std::vector<std::array<float, 3>> ends;
    const std::string prefix = "projectile end " + templateName + " at ";
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1)) {
        std::array<float, 3> e{};
        if (std::sscanf(channel.c_str() + at + prefix.size(), "%f %f %f", &e[0], &e[1], &e[2]) == 3)
            ends.push_back(e);
    }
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
    std::ofstream(data.Path() + "/keys.txt") << "100 down 0x10004\n200 up 0x10004\n"
                                                "250 down 32\n450 up 32\n"
                                                "600 down 0x10004\n700 up 0x10004\n"
                                                "750 down 0x10005\n760 up 0x10005\n";
    const GameRun run = RunGame(
        GAME_EXECUTABLE, data.Path(), {"lev_base_defend"},
        {"GAME_QUIT_AFTER_FRAMES=1000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"}, "", kGameRunLimit);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("turret mode 1 base_turret\n"), std::string::npos) << run.channel;
    // A turret mission draws the base turret's crosshair and no weapon's.
    EXPECT_NE(run.channel.find("hud ui_bd_crosshair shown\n"), std::string::npos) << run.channel;
    EXPECT_EQ(run.channel.find("hud ui_mg_crosshair shown\n"), std::string::npos) << run.channel;

    // The rounds before the move land ahead of the wall's middle, those
    // after it ahead of where the trolley came to: about 40 along the wall,
    // two seconds at its top speed of 20 (what speeding up loses, braking
    // gives back).
    const size_t moved = run.channel.find("action ControlActionMoveRight\n");
    ASSERT_NE(moved, std::string::npos) << run.channel;
    const auto before = EndsOf(run.channel.substr(0, moved), "proj_base_turret_bullet");
    const auto after = EndsOf(run.channel.substr(moved), "proj_base_turret_bullet");
    ASSERT_GE(before.size(), 2u) << run.channel;
    ASSERT_GE(after.size(), 2u) << run.channel;
    for (const auto& e : before) {
        EXPECT_LT(std::abs(e[0]), 2.0f) << run.channel;
        EXPECT_LT(e[1], -10.0f) << run.channel;
    }
    for (const auto& e : after) {
        EXPECT_NEAR(e[0], 40.0f, 3.0f) << run.channel;
        EXPECT_LT(e[1], -10.0f) << run.channel;
    }
    // The mortar's shell arcs out and comes down ahead.
    const auto shells = EndsOf(run.channel, "proj_base_mortar");
    ASSERT_FALSE(shells.empty()) << run.channel;
    EXPECT_LT(shells[0][1], -10.0f) << run.channel;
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
    // The gunner: the instance whose state is 125.
    unsigned gunner = 0;
    const size_t manning = run.channel.find(" state 125\n");
    ASSERT_NE(manning, std::string::npos) << run.channel;
    const size_t line = run.channel.rfind('\n', manning) + 1;
    ASSERT_EQ(std::sscanf(run.channel.c_str() + line, "ai %u state 125", &gunner), 1) << run.channel;
    const std::string fires = "ai " + std::to_string(gunner) + " fires at trotter\n";
    // Two clips of six rounds in bursts of three, and more after the pause.
    EXPECT_GE(CountOccurrences(run.channel, fires), 6u) << run.channel;
    EXPECT_LT(manning, run.channel.find(fires)) << run.channel;
    EXPECT_NE(run.channel.find("projectile end grunt_arrow at "), std::string::npos) << run.channel;
    // It never left its gun.
    const std::string states = "ai " + std::to_string(gunner) + " state ";
    for (size_t at = run.channel.find(states); at != std::string::npos;
         at = run.channel.find(states, at + 1)) {
        int state = 0;
        ASSERT_EQ(std::sscanf(run.channel.c_str() + at + states.size(), "%d", &state), 1);
        EXPECT_EQ(state, 125) << run.channel;
    }
    const Screenshot shot(data.Path() + "/gunner.tga");
    ASSERT_FALSE(shot.Empty());
}

#endif

}  // namespace
