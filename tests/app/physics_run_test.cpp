// The real game program on the sample data: its level's physics world is made
// at the load and steps with the game's time, which a dropped probe shows on
// the debug channel; the level's placed objects get bodies, and those that
// move fall onto the landscape and come to rest there, one of them as a ragdoll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The sample mission's placed objects with a collision radius: four soldiers,
// two cups, a token, a sheep (grazing where it stands), a boulder, two peasants, the
// player and its two teammates move, and so does the fake platoon (the
// alarm's troops come only some 18 s after the start, after this five
// seconds' mission has ended); two trees, a hut, a
// crate and the glass case are fixed, and so are a stone table and two
// target dummies that collide with their polygons; the opening shot's camera
// path and its cue, the player's machine gun, the four soldiers' bows, the
// soldier that dies into its ragdoll, the mounted gun and the timed bomb have
// bodies of their own too, and the caped companion's cape has the five
// bodies of its ragdoll.
constexpr float kMovingObjects = 16.0f;
constexpr float kObjectBodies = 34.0f;
// The soldiers' shots in flight at the end have bodies as well: a few at most.
constexpr float kMostShotsInFlight = 10.0f;

// The numbers after each of the keys on line i, in their order (NaN for a
// key the line lacks): "physics steps 9 time 0.15 bodies 36" with the keys
// "steps", "time" and "bodies" gives {9, 0.15, 36}.
std::vector<float> PhysicsFields(const ChannelReader& c, size_t i, const std::vector<std::string>& keys) {
    std::vector<float> values;
    for (const std::string& key : keys) values.push_back(c.Number(i, " " + key + " "));
    return values;
}

// Whether every value was found.
bool AllFound(const std::vector<float>& values) {
    return std::none_of(values.begin(), values.end(), [](float v) { return std::isnan(v); });
}

// The sample mission run with the environment entries; its debug channel.
ChannelReader RunSampleMission(const std::vector<std::string>& environment) {
    TempDir data;
    std::string error;
    EXPECT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return ChannelReader(run.channel);
}

TEST(PhysicsRunTest, TheLevelsWorldSimulatesAProbeDroppedIntoIt) {
    const ChannelReader c = RunSampleMission({"GAME_QUIT_AFTER_FRAMES=40", "GAME_DEBUG_PHYSICS_PROBE=100"});
    EXPECT_TRUE(c.Has(LineIs("level lev_1_m1")));
    // The landscape's fixed body and the probe; the objects' bodies join the
    // world at the first object update after the load.
    EXPECT_TRUE(c.Has(LineIs("physics world 1 bodies 2")));
    // "physics steps <n> time <seconds> bodies <n>"
    const size_t at = c.Find("physics steps ");
    ASSERT_TRUE(c.Has("physics steps "));
    const std::vector<float> steps = PhysicsFields(c, at, {"steps", "time", "bodies"});
    ASSERT_TRUE(AllFound(steps)) << c.Near(at, 3);
    const double seconds = steps[1];
    EXPECT_GT(steps[0], 0.0);
    EXPECT_GE(seconds, steps[0] / 60.0 - 1e-3) << "no substep is shorter than 1/60 s\n" << c.Near(at, 3);
    EXPECT_GE(steps[2], 2.0 + kObjectBodies) << c.Near(at, 3);
    EXPECT_LE(steps[2], 2.0 + kObjectBodies + kMostShotsInFlight) << c.Near(at, 3);
    // Free fall, a velocity step before each position step: at least g t^2 / 2, at
    // most that plus g t times the longest substep (0.05 s).
    const size_t probeAt = c.Find("physics probe_z ");
    ASSERT_TRUE(c.Has("physics probe_z "));
    const std::vector<float> probe = c.Numbers(probeAt, "physics probe_z ");
    ASSERT_EQ(probe.size(), 1u) << c.Near(probeAt, 3);
    const double g = 64.348, drop = 100.0 - probe[0];
    EXPECT_GE(drop, 0.5 * g * seconds * seconds - 0.01) << c.Near(probeAt, 3);
    EXPECT_LE(drop, 0.5 * g * seconds * seconds + g * seconds * 0.05 + 0.01) << c.Near(probeAt, 3);
}

// The mission ends five seconds of game time after its start: the report at
// the end of play (after "end_state 2") shows where the objects came to rest
// on the landscape, and the killed soldier's ragdoll. Played once for the
// suite.
class PhysicsEndRunTest : public SharedRunTest<PhysicsEndRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=200000"}, "end_state 2");
    }
};

TEST_F(PhysicsEndRunTest, PlacedObjectsFallAndComeToRestOnTheLandscape) {
    const ChannelReader& c = Channel();
    const size_t end = c.Find(LineIs("end_state 2"));
    ASSERT_TRUE(c.Has(LineIs("end_state 2")));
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
    const size_t objectsEnd = c.Find(LineHas("level_objects"), end);
    const std::vector<size_t> all = c.FindAll("object ", end, objectsEnd);
    std::vector<size_t> each;
    for (size_t i : all)
        if (!LineMatch("object grunt_arrow ")(c.Line(i))) each.push_back(i);
    const size_t summary = c.Find("objects moving ", end);
    ASSERT_TRUE(c.Has("objects moving ", end));
    const std::vector<float> objects =
        PhysicsFields(c, summary, {"moving", "resting", "lowest_z", "highest_z"});
    ASSERT_TRUE(AllFound(objects)) << c.Near(summary, 3);
    EXPECT_EQ(objects[0], float(all.size())) << c.Near(summary);
    EXPECT_EQ(objects[1], kMovingObjects - 1.0f) << c.Near(summary);
    // "object <template> z <z> lowest_z <z> resting <0|1>" for each: none ever
    // went through the ground. Landing sinks one for a moment by up to a
    // substep's travel: from 32 up it lands at about 64 units a second, and a
    // slow machine's substeps last up to 0.05 s.
    ASSERT_EQ(each.size(), size_t(kMovingObjects)) << c.Near(summary, 20);
    for (size_t i : each) {
        const std::vector<float> v = PhysicsFields(c, i, {"z", "lowest_z", "resting"});
        ASSERT_TRUE(AllFound(v)) << c.Line(i);
        const double ground = LineMatch("object table_cup ")(c.Line(i)) ? 3.0 : 0.0;
        const bool held = LineMatch("object platoon ")(c.Line(i));
        EXPECT_NEAR(v[0], ground, 0.3) << c.Line(i);
        EXPECT_GT(v[1], ground - 64.0 * 0.05) << c.Line(i);
        EXPECT_EQ(v[2], held ? 0.0 : 1.0) << c.Line(i);
    }
}

// The timer's first tick kills the ragdoll soldier: it falls over as a
// ragdoll, its joints hold, and it lies still on the ground before the
// mission ends.
TEST_F(PhysicsEndRunTest, TheKilledSoldierLiesOnTheGroundAsARagdoll) {
    const ChannelReader& c = Channel();
    const size_t ragdolls = c.Find(LineIs("ragdolls 1"));
    const size_t end = c.Find(LineIs("end_state 2"));
    ASSERT_TRUE(c.Has(LineIs("ragdolls 1")));
    ASSERT_TRUE(c.Has(LineIs("ragdolls 1"), 0, end)) << "before the mission's end";
    // "ragdoll <template> rest_z <z> top_z <z> joints <n> gap <d>": its lowest
    // and highest bodies lie within a body's thickness of the ground (standing,
    // its head was at about 5; a body is half a unit thick, kSoldierSize times).
    const size_t report = c.Find("ragdoll Grunt_Ragdoll ", ragdolls);
    ASSERT_TRUE(c.Has("ragdoll Grunt_Ragdoll ", ragdolls));
    const std::vector<float> rest = PhysicsFields(c, report, {"rest_z", "top_z", "joints", "gap"});
    ASSERT_TRUE(AllFound(rest)) << c.Near(report, 3);
    EXPECT_GT(rest[0], 0.1) << c.Near(report, 3);
    EXPECT_LT(rest[1], 0.4 * kSoldierSize) << "lying down\n" << c.Near(report, 3);
    // Its waist and neck still hold: the solver leaves a loaded joint's two
    // ends a few hundredths to a tenth apart, whatever the frame rate; a joint
    // that let go would leave its parts apart by about a part's length (0.8
    // kSoldierSize).
    EXPECT_EQ(rest[2], 2.0) << c.Near(report, 3);
    EXPECT_LT(rest[3], 0.25) << "jointed\n" << c.Near(report, 3);
    EXPECT_TRUE(c.Has("ragdoll Grunt_Ragdoll ", 0, end)) << "at rest before the end";
}

// Whether frames come fast (nothing paces them offscreen) or slow, the mission
// ends in the first frame at or after its five seconds of game time, and by
// then its physics has simulated the game time it was given, all but that
// frame's, to within one 1/60 s substep.
TEST(PhysicsRunTest, PhysicsKeepsToTheGameClockAtAnyFrameRate) {
    double ends[2], frames[2];
    for (int slow = 0; slow < 2; ++slow) {
        // Fast: the real clock, frames as fast as they come; slow: 40 ms frames.
        TempDir data;
        std::string error;
        ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
        const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                    {"GAME_QUIT_AFTER_FRAMES=200000",
                                     slow != 0 ? "GAME_DEBUG_FIXED_STEP_MS=40" : "GAME_DEBUG_FIXED_STEP_MS="},
                                    "end_state 2");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const ChannelReader c(run.channel);
        const size_t end = c.Find(LineIs("end_state 2"));
        ASSERT_TRUE(c.Has(LineIs("end_state 2")));
        // In the frame that ended it: "time game <s> physics <s> given <s> frame <s>".
        const size_t at = c.Find("time game ", end);
        ASSERT_TRUE(c.Has("time game ", end));
        const std::vector<float> t = PhysicsFields(c, at, {"game", "physics", "given", "frame"});
        ASSERT_TRUE(AllFound(t)) << c.Near(at, 3);
        EXPECT_GE(t[0], 5.0 - 1e-3) << c.Near(at, 3);
        EXPECT_LE(t[0], 5.0 + t[3] + 1e-3) << "ended in the first frame after its time\n" << c.Near(at, 3);
        EXPECT_NEAR(t[1], t[2], 1.0 / 60.0 + 1e-3) << "simulated as much as it was given\n" << c.Near(at, 3);
        EXPECT_NEAR(t[2], t[0] - t[3], 1e-3) << "given the game's time up to that frame\n" << c.Near(at, 3);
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
    const ChannelReader c = RunSampleMission({"GAME_QUIT_AFTER_FRAMES=5"});
    EXPECT_NE(c.FindLines({LineEnds("landscape meshes 1 cells 12 12 1 body 1"),
                           LineIs("pathing grid 14 14 blocked 5"), LineIs("physics world 1 bodies 1")}),
              ChannelReader::npos)
        << c.LastOf("landscape ") << c.LastOf("pathing grid ") << c.LastOf("physics world ");
    const size_t binned = c.Find("landscape binned ");
    ASSERT_TRUE(c.Has("landscape binned "));
    const std::vector<float> grid = PhysicsFields(c, binned, {"binned", "links"});
    ASSERT_TRUE(AllFound(grid)) << c.Near(binned, 3);
    EXPECT_GT(grid[0], 0.0) << c.Near(binned, 3);
    EXPECT_GE(grid[1], grid[0]) << c.Near(binned, 3);
    // "pathing cells <n> blocked <n>", at the start of play.
    const size_t cells = c.Find("pathing cells ");
    ASSERT_TRUE(c.Has("pathing cells "));
    const std::vector<float> pathing = PhysicsFields(c, cells, {"cells", "blocked"});
    ASSERT_TRUE(AllFound(pathing)) << c.Near(cells, 3);
    EXPECT_GE(pathing[0], 12.0 * 12.0) << "covers the landscape's 12 x 12 cells of 10";
    EXPECT_GT(pathing[1], 0.0) << c.Near(cells, 3);
    EXPECT_LT(pathing[1], pathing[0]) << c.Near(cells, 3);
}
#endif

}  // namespace
