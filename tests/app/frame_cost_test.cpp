// The real game program on the sample mission with extra soldiers placed:
// the level starts with them, and the debug channel sums up the cost of the
// frames asked for.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The words after the first line that starts with the prefix.
std::vector<std::string> Words(const std::string& report, const std::string& prefix) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::vector<std::string> words;
        std::istringstream in(line.substr(prefix.size()));
        for (std::string word; in >> word;) words.push_back(word);
        return words;
    }
    return {};
}

TEST(FrameCostTest, TheMissionWithExtraSoldiersReportsItsFrameCost) {
    TempDir plain, crowded;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(plain.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    ASSERT_FALSE(WriteSampleDataCached(crowded.Path(), &error, 10, kShortMissionSeconds).empty()) << error;
    const GameRun before = RunGame(GAME_EXECUTABLE, plain.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=5"});
    const GameRun run = RunGame(GAME_EXECUTABLE, crowded.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=40", "GAME_FRAME_COST=10-30"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // "objects <n>": the live objects the mission started with, ten more
    // soldiers and their ten bows.
    const std::vector<std::string> base = Words(before.channel, "objects "),
                                   more = Words(run.channel, "objects ");
    ASSERT_EQ(base.size(), 1u) << before.channel;
    ASSERT_EQ(more.size(), 1u) << run.channel;
    EXPECT_EQ(std::stoi(more[0]), std::stoi(base[0]) + 20);
    // "frame_cost frames 21 wall_ms <mean> <median> <p95> <max> cpu_ms ... main_cpu_ms ...",
    // before the frame limit's lines.
    const std::vector<std::string> cost = Words(run.channel, "frame_cost frames ");
    ASSERT_EQ(cost.size(), 16u) << run.channel;
    EXPECT_EQ(cost[0], "21");
    for (int group = 0; group < 3; ++group) {
        const char* names[3] = {"wall_ms", "cpu_ms", "main_cpu_ms"};
        EXPECT_EQ(cost[size_t(1 + 5 * group)], names[group]);
        const double mean = std::stod(cost[size_t(2 + 5 * group)]), median = std::stod(cost[size_t(3 + 5 * group)]),
                     p95 = std::stod(cost[size_t(4 + 5 * group)]), max = std::stod(cost[size_t(5 + 5 * group)]);
        EXPECT_GT(mean, 0.0) << names[group];
        EXPECT_LE(median, p95) << names[group];
        EXPECT_LE(p95, max) << names[group];
        EXPECT_LE(mean, max) << names[group];
    }
    EXPECT_LT(run.channel.find("frame_cost "), run.channel.find("frames 40\n")) << run.channel;
    // "frame_cost_sections ai_ms <v> anim_ms <v> physics_ms <v> render_ms <v> other_ms <v> wait_ms <v>":
    // the main thread's processor time per frame split up; the soldiers think,
    // animate, move and are drawn.
    const std::vector<std::string> sections = Words(run.channel, "frame_cost_sections ");
    ASSERT_EQ(sections.size(), 12u) << run.channel;
    const char* names[6] = {"ai_ms", "anim_ms", "physics_ms", "render_ms", "other_ms", "wait_ms"};
    double sum = 0.0;
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(sections[size_t(2 * k)], names[k]);
        const double value = std::stod(sections[size_t(2 * k + 1)]);
        EXPECT_GE(value, 0.0) << names[k];
        if (k < 4) EXPECT_GT(value, 0.0) << names[k];
        if (k < 5) sum += value;
    }
    // The rest is what the named parts leave of the whole (none when a busy
    // machine's preemption made the timed parts outgrow it).
    const double mainMean = std::stod(cost[12]), other = std::stod(sections[9]);
    EXPECT_GE(sum, mainMean - 0.01) << run.channel;
    if (other > 0.0) EXPECT_NEAR(sum, mainMean, 0.01) << run.channel;

    // Measured as a player runs the game: no channel, no section timers. The
    // totals come on standard error, the game still stops at the frame limit.
    const GameRun alone =
        RunGame(GAME_EXECUTABLE, crowded.Path(), {"lev_1_m1"},
                {"GAME_DEBUG_CHANNEL=", "GAME_QUIT_AFTER_FRAMES=25", "GAME_FRAME_COST=5-20", "GAME_FRAME_COST_SECTIONS=0"});
    ASSERT_EQ(alone.exitCode, 0) << alone.errors;
    EXPECT_EQ(alone.channel, "");
    const std::vector<std::string> totals = Words(alone.errors, "frame_cost frames ");
    ASSERT_EQ(totals.size(), 16u) << alone.errors;
    EXPECT_EQ(totals[0], "16");
    EXPECT_GT(std::stod(totals[12]), 0.0) << alone.errors;
    EXPECT_EQ(alone.errors.find("frame_cost_sections"), std::string::npos) << alone.errors;
}
#endif

}  // namespace
