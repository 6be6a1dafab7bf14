// The first mission's soldiers as AI characters in the real game program: the
// navigation grid built over the landscape, and the behaviour states the
// soldiers take, reported on the debug channel; and the AI level, where a
// soldier walks out of a barracks on planned paths.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

// The states of an instance in the order the channel reports them.
std::string StatesOf(const std::string& channel, const std::string& instance) {
    std::string states;
    const std::string prefix = "ai " + instance + " state ";
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1)) {
        const size_t end = channel.find('\n', at);
        states += (states.empty() ? "" : " ") + channel.substr(at + prefix.size(), end - at - prefix.size());
    }
    return states;
}

TEST(AIRunTest, TheMissionsSoldiersAreAICharactersOnTheLevelsPathingGrid) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_DEBUG_PHYSICS_GROUND=0"}, "end_state 2",
                std::chrono::seconds(240));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The ground of 12 x 12 cells from (-60, -60): a grid from (-70, -70),
    // flat, so the ground blocks nothing; the scenery's models mark the five
    // cells they stand on as the level loads.
    EXPECT_NE(run.channel.find("body 1\npathing grid 14 14 blocked 5\n"), std::string::npos) << run.channel;
    // Both soldiers (instances 3 and 4) stand idle where they are placed
    // until they see the player, then fire at it from where they stand.
    EXPECT_EQ(StatesOf(run.channel, "3"), "1 10") << run.channel;
    EXPECT_EQ(StatesOf(run.channel, "4"), "1 10") << run.channel;
}

// The AI level: a barracks releases a soldier at the mission's start, who
// walks out through its exit (a direct path) and on into the open (a path the
// grid plans), then stands idle. The ground's rock strip of three tiles blocks
// their cells and the cells their edges touch (eight), and the barracks' model
// marks the four it stands on.
TEST(AIRunTest, ASoldierWalksOutOfItsBarracksOnAPlannedPath) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_ai_walk"}, {"GAME_QUIT_AFTER_FRAMES=900"}, "",
                std::chrono::seconds(240));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("body 1\npathing grid 14 14 blocked 12\n"), std::string::npos) << run.channel;
    // Made idle, sent out through the exit, on into the open, idle where the
    // path ends (where it may then see the player watching from the far
    // corner and fire at it).
    const std::string states = StatesOf(run.channel, "0");
    EXPECT_TRUE(states == "1 90 91 1" || states == "1 90 91 1 10") << run.channel;
    EXPECT_NE(run.channel.find("path 0 waypoints "), std::string::npos) << run.channel;
}

#endif

}  // namespace
