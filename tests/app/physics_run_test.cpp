// The real game program on the sample data: its level's physics world is made
// at the load and steps with the game's time, which a dropped probe shows on
// the debug channel; the level's placed objects get bodies, and those that
// move fall onto the landscape and come to rest there, one of them as a ragdoll.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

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

// The sample mission's placed objects with a collision radius: four soldiers,
// two cups, a token, a sheep (grazing where it stands), a boulder, two peasants, the
// player and its two teammates move, and so do the fake platoon and the two
// troops the alarm sends (a grunt and a captain); two trees, a hut, a
// crate and the glass case are fixed, and so are a stone table and two
// target dummies that collide with their polygons; the opening shot's camera
// path and its cue, the player's machine gun, the four soldiers' bows, the
// soldier that dies into its ragdoll, the mounted gun and the timed bomb have
// bodies of their own too, and the caped companion's cape has the five
// bodies of its ragdoll.
constexpr double kMovingObjects = 18.0;
constexpr double kObjectBodies = 34.0;
// The soldiers' shots in flight at the end have bodies as well: a few at most.
constexpr double kMostShotsInFlight = 10.0;

// The sample mission run with the environment entries; the debug channel's report.
std::string RunSampleMission(const std::vector<std::string>& environment) {
    TempDir data;
    std::string error;
    EXPECT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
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
    EXPECT_GE(steps[2], 2.0 + kObjectBodies);
    EXPECT_LE(steps[2], 2.0 + kObjectBodies + kMostShotsInFlight);
    // Free fall, a velocity step before each position step: at least g t^2 / 2, at
    // most that plus g t times the longest substep (0.05 s).
    const std::vector<double> probe = Numbers(report, "physics probe_z ");
    ASSERT_EQ(probe.size(), 1u) << report;
    const double g = 64.348, drop = 100.0 - probe[0];
    EXPECT_GE(drop, 0.5 * g * seconds * seconds - 0.01) << report;
    EXPECT_LE(drop, 0.5 * g * seconds * seconds + g * seconds * 0.05 + 0.01) << report;
}

// The mission ends five seconds of game time after its start: the report at
// the end of play shows where the objects came to rest on the landscape.
std::string PlayToTheEnd(const std::vector<std::string>& environment = {}) {
    TempDir data;
    std::string error;
    EXPECT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    std::vector<std::string> env = {"GAME_QUIT_AFTER_FRAMES=200000"};
    env.insert(env.end(), environment.begin(), environment.end());
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, env, "end_state 2");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const size_t end = run.channel.find("end_state 2\n");
    EXPECT_NE(end, std::string::npos) << run.channel;
    return end != std::string::npos ? run.channel.substr(end) : std::string();
}

// Every line of the report that starts with the prefix.
std::vector<std::string> Lines(const std::string& report, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

TEST(PhysicsRunTest, PlacedObjectsFallAndComeToRestOnTheLandscape) {
    const std::string report = PlayToTheEnd();
    // "objects moving <n> resting <n> lowest_z <z> highest_z <z>": every
    // object that moves (but the sheep and the peasants, which stand on it from
    // the start) started 1 to 32 above the ground and rests on it (its
    // collision sphere stands on the object's origin), but the cup dropped on
    // the stone table, which rests on the table's top, 3 above the ground.
    // The two cups and the token are pickups, held still where they first
    // touched (keyframed); the platoon's members are sprites, held in place
    // and touching nothing.
    // The soldiers' arrows still in flight at the end are counted too: they
    // are left out here.
    const std::vector<std::string> all = Lines(report.substr(0, report.find("level_objects")), "object ");
    std::vector<std::string> each;
    for (const std::string& line : all)
        if (line.rfind("object grunt_arrow ", 0) != 0) each.push_back(line);
    const std::vector<double> objects = Numbers(report, "objects moving ");
    ASSERT_EQ(objects.size(), 4u) << report;
    EXPECT_EQ(objects[0], double(all.size()));
    EXPECT_EQ(objects[1], kMovingObjects - 1.0) << report;
    // "object <template> z <z> lowest_z <z> resting <0|1>" for each: none ever
    // went through the ground. Landing sinks one for a moment by up to a
    // substep's travel: from 32 up it lands at about 64 units a second, and a
    // slow machine's substeps last up to 0.05 s.
    ASSERT_EQ(each.size(), size_t(kMovingObjects)) << report;
    for (const std::string& line : each) {
        const std::vector<double> v = Numbers(line, "object ");
        ASSERT_EQ(v.size(), 3u) << line;
        const double ground = line.rfind("object table_cup ", 0) == 0 ? 3.0 : 0.0;
        const bool held = line.rfind("object platoon ", 0) == 0;
        EXPECT_NEAR(v[0], ground, 0.3) << line;
        EXPECT_GT(v[1], ground - 64.0 * 0.05) << line;
        EXPECT_EQ(v[2], held ? 0.0 : 1.0) << line;
    }
}

// The timer's first tick kills the ragdoll soldier: it falls over as a
// ragdoll, its joints hold, and it lies still on the ground before the
// mission ends.
TEST(PhysicsRunTest, TheKilledSoldierLiesOnTheGroundAsARagdoll) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=200000"},
                                "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;
    const size_t ragdolls = report.find("ragdolls 1\n");
    const size_t end = report.find("end_state 2\n");
    ASSERT_NE(ragdolls, std::string::npos) << report;
    ASSERT_LT(ragdolls, end) << report;
    // "ragdoll <template> rest_z <z> top_z <z> joints <n> gap <d>": its lowest
    // and highest bodies lie within a body's thickness of the ground (standing,
    // its head was at about 5; a body is half a unit thick, kSoldierSize times).
    const std::vector<double> rest = Numbers(report.substr(ragdolls), "ragdoll Grunt_Ragdoll ");
    ASSERT_EQ(rest.size(), 4u) << report;
    EXPECT_GT(rest[0], 0.1) << report;
    EXPECT_LT(rest[1], 0.4 * kSoldierSize) << "lying down";
    // Its waist and neck still hold: the solver leaves a loaded joint's two
    // ends a few hundredths to a tenth apart, whatever the frame rate; a joint
    // that let go would leave its parts apart by about a part's length (0.8
    // kSoldierSize).
    EXPECT_EQ(rest[2], 2.0) << report;
    EXPECT_LT(rest[3], 0.25) << "jointed: " << report;
    EXPECT_LT(report.find("ragdoll Grunt_Ragdoll "), end) << "at rest before the end";
}

// Whether frames come fast (nothing paces them offscreen) or slow, the mission
// ends in the first frame at or after its five seconds of game time, and by
// then its physics has simulated the game time it was given, all but that
// frame's, to within one 1/60 s substep.
TEST(PhysicsRunTest, PhysicsKeepsToTheGameClockAtAnyFrameRate) {
    double ends[2], frames[2];
    for (int slow = 0; slow < 2; ++slow) {
        // Fast: the real clock, frames as fast as they come; slow: 40 ms frames.
        const std::string report = PlayToTheEnd(slow != 0 ? std::vector<std::string>{"GAME_DEBUG_FIXED_STEP_MS=40"}
                                                           : std::vector<std::string>{"GAME_DEBUG_FIXED_STEP_MS="});
        // In the frame that ended it: "time game <s> physics <s> given <s> frame <s>".
        const std::vector<double> t = Numbers(report, "time game ");
        ASSERT_EQ(t.size(), 4u) << report;
        EXPECT_GE(t[0], 5.0 - 1e-3) << report;
        EXPECT_LE(t[0], 5.0 + t[3] + 1e-3) << "ended in the first frame after its time: " << report;
        EXPECT_NEAR(t[1], t[2], 1.0 / 60.0 + 1e-3) << "simulated as much as it was given: " << report;
        EXPECT_NEAR(t[2], t[0] - t[3], 1e-3) << "given the game's time up to that frame: " << report;
        if (slow != 0) {
            EXPECT_GE(t[3], 0.04 - 1e-3) << "the frames were slowed";
        }
        ends[slow] = t[0];
        frames[slow] = t[3];
    }
    EXPECT_NEAR(ends[0], ends[1], std::max(frames[0], frames[1]) + 1e-3) << "the same game time, within a frame";
}

// The mission stands on a flat landscape: its one fixed body is in the
// level's world, the level's objects are binned in the landscape's object
// grid, and the scenery that has models (the hut, the stone table) marks the
// cells under them in the navigation grid laid over the landscape.
TEST(PhysicsRunTest, TheMissionStandsOnItsLandscape) {
    const std::string report = RunSampleMission({"GAME_QUIT_AFTER_FRAMES=5"});
    EXPECT_NE(report.find("landscape meshes 1 cells 12 12 1 body 1\npathing grid 14 14 blocked 5\nphysics world 1 bodies 1\n"),
              std::string::npos)
        << report;
    const std::vector<double> grid = Numbers(report, "landscape binned ");
    ASSERT_EQ(grid.size(), 2u) << report;
    EXPECT_GT(grid[0], 0.0) << report;
    EXPECT_GE(grid[1], grid[0]) << report;
    // "pathing cells <n> blocked <n>", at the start of play.
    const std::vector<double> pathing = Numbers(report, "pathing cells ");
    ASSERT_EQ(pathing.size(), 2u) << report;
    EXPECT_GE(pathing[0], 12.0 * 12.0) << "covers the landscape's 12 x 12 cells of 10";
    EXPECT_GT(pathing[1], 0.0) << report;
    EXPECT_LT(pathing[1], pathing[0]) << report;
}
#endif

}  // namespace
