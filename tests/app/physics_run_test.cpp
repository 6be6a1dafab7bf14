// The real game program on the sample data: its level's physics world is made
// at the load and steps every frame, which a dropped probe shows on the debug
// channel; the level's placed objects get bodies, and those that move fall
// onto a ground and come to rest there.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The numbers after the first line that starts with the prefix.
std::vector<double> Numbers(const std::string& report, const std::string& prefix) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::vector<double> values;
        std::istringstream words(line.substr(prefix.size()));
        std::string word;
        while (words >> word) {
            char* stop = nullptr;
            const double v = std::strtod(word.c_str(), &stop);
            if (stop != word.c_str() && *stop == 0) values.push_back(v);
        }
        return values;
    }
    return {};
}

// The sample mission's placed objects with a collision radius: two soldiers,
// a cup, a sheep, a boulder and the player move; two trees, a hut, a crate
// and the glass case are fixed; the opening shot's camera path and its cue,
// and the player's machine gun, have bodies of their own too.
constexpr double kMovingObjects = 6.0;
constexpr double kObjectBodies = 14.0;

// The sample mission run with the environment entries; the debug channel's report.
std::string RunSampleMission(const std::vector<std::string>& environment) {
    TempDir data;
    std::string error;
    EXPECT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return run.channel;
}

TEST(PhysicsRunTest, TheLevelsWorldSimulatesAProbeDroppedIntoIt) {
    const std::string report =
        RunSampleMission({"GAME_QUIT_AFTER_FRAMES=40", "GAME_DEBUG_PHYSICS_PROBE=100"});
    EXPECT_NE(report.find("level lev_1_m1\n"), std::string::npos) << report;
    // The landscape's fixed body and the probe; the objects' bodies join the
    // world at the first object update after the load.
    EXPECT_NE(report.find("physics world 1 bodies 2\n"), std::string::npos) << report;
    // "physics steps <n> time <seconds> bodies <n>"
    const std::vector<double> steps = Numbers(report, "physics steps ");
    ASSERT_EQ(steps.size(), 3u) << report;
    const double seconds = steps[1];
    EXPECT_GT(steps[0], 0.0);
    EXPECT_GE(seconds, steps[0] / 60.0 - 1e-3) << "no substep is shorter than 1/60 s";
    EXPECT_EQ(steps[2], 2.0 + kObjectBodies);
    // Free fall, a velocity step before each position step: at least g t^2 / 2, at
    // most that plus g t times the longest substep (0.05 s).
    const std::vector<double> probe = Numbers(report, "physics probe_z ");
    ASSERT_EQ(probe.size(), 1u) << report;
    const double g = 64.348, drop = 100.0 - probe[0];
    EXPECT_GE(drop, 0.5 * g * seconds * seconds - 0.01) << report;
    EXPECT_LE(drop, 0.5 * g * seconds * seconds + g * seconds * 0.05 + 0.01) << report;
}

TEST(PhysicsRunTest, PlacedObjectsFallAndComeToRestOnTheGround) {
    // The mission ends five seconds of game time after its start, and the
    // physics steps at least as much time as the game: the report at the end
    // of play shows where the objects came to rest.
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_DEBUG_PHYSICS_GROUND=0"}, "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;
    const size_t end = report.find("end_state 2\n");
    ASSERT_NE(end, std::string::npos) << report;
    // "objects moving <n> resting <n> lowest_z <z> highest_z <z>": every
    // object that moves started 1 to 32 above the ground and rests on it (its
    // collision sphere stands on the object's origin).
    const std::vector<double> objects = Numbers(report.substr(end), "objects moving ");
    ASSERT_EQ(objects.size(), 4u) << report;
    EXPECT_EQ(objects[0], kMovingObjects);
    EXPECT_EQ(objects[1], kMovingObjects) << report;
    EXPECT_GT(objects[2], -0.3) << report;
    EXPECT_LT(objects[3], 0.3) << report;
}

// The mission stands on a flat landscape: its one fixed body is in the
// level's world, and the level's objects are binned in the landscape's
// object grid.
TEST(PhysicsRunTest, TheMissionStandsOnItsLandscape) {
    const std::string report = RunSampleMission({"GAME_QUIT_AFTER_FRAMES=5"});
    EXPECT_NE(report.find("landscape meshes 1 cells 12 12 1 body 1\npathing grid 14 14 blocked 0\nphysics world 1 bodies 1\n"),
              std::string::npos)
        << report;
    const std::vector<double> grid = Numbers(report, "landscape binned ");
    ASSERT_EQ(grid.size(), 2u) << report;
    EXPECT_GT(grid[0], 0.0) << report;
    EXPECT_GE(grid[1], grid[0]) << report;
}
#endif

}  // namespace
