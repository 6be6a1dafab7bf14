// The real game program on the sample mission with extra soldiers placed:
// the level starts with them, and the debug channel sums up the cost of the
// frames asked for.
#include <gtest/gtest.h>

#include <sstream>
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
// The words of a text after the prefix.
std::vector<std::string> WordsAfter(const std::string& line, const std::string& prefix) {
    std::vector<std::string> words;
    if (line.rfind(prefix, 0) != 0) return words;
    std::istringstream in(line.substr(prefix.size()));
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The words after the first line of the text that starts with the prefix.
std::vector<std::string> FirstWords(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return WordsAfter(line, prefix);
    return {};
}

// One run of the sample mission with ten extra soldiers, 40 frames, the
// cost of frames 10 to 30 summed up. Played once for the suite.
class FrameCostTest : public SharedRunTest<FrameCostTest> {
  public:
    static void Play(SharedRun& run) {
        if (WriteSampleDataCached(run.folder.Path(), &run.error, 10, kShortMissionSeconds).empty()) {
            if (run.error.empty()) run.error = "the sample data could not be written";
            return;
        }
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=40", "GAME_FRAME_COST=10-30"});
    }

  protected:
    // The words after the channel's first line that starts with prefix.
    static std::vector<std::string> Words(const std::string& prefix) {
        return WordsAfter(Channel().Line(Channel().Find(prefix)), prefix);
    }
};

// "objects <n>": the live objects the mission started with, ten more
// soldiers and their ten bows.
TEST_F(FrameCostTest, TheMissionStartsWithTheExtraSoldiersAndTheirBows) {
    TempDir plain;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(plain.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun before = RunGame(GAME_EXECUTABLE, plain.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=5"});
    const ChannelReader plainChannel(before.channel);
    const std::vector<std::string> base = WordsAfter(plainChannel.Line(plainChannel.Find("objects ")),
                                                     "objects "),
                                   more = Words("objects ");
    ASSERT_EQ(base.size(), 1u) << plainChannel.LastOf("objects ");
    ASSERT_EQ(more.size(), 1u) << Channel().LastOf("objects ");
    EXPECT_EQ(std::stoi(more[0]), std::stoi(base[0]) + 20);
}

// "frame_cost frames 21 wall_ms <mean> <median> <p95> <max> cpu_ms ... main_cpu_ms ...",
// before the frame limit's lines.
TEST_F(FrameCostTest, TheFrameCostSumsUpTheFramesAskedFor) {
    const ChannelReader& c = Channel();
    const std::vector<std::string> cost = Words("frame_cost frames ");
    ASSERT_EQ(cost.size(), 16u) << c.LastOf("frame_cost");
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
    const size_t limit = c.Find(LineIs("frames 40"));
    ASSERT_TRUE(c.Has(LineIs("frames 40")));
    EXPECT_LT(c.Find("frame_cost "), limit) << c.Near(limit);
}

// "frame_cost_sections ai_ms <v> anim_ms <v> physics_ms <v> render_ms <v> other_ms <v> wait_ms <v>":
// the main thread's processor time per frame split up; the soldiers think,
// animate, move and are drawn.
TEST_F(FrameCostTest, TheSectionsSplitTheMainThreadsTime) {
    const ChannelReader& c = Channel();
    const std::vector<std::string> cost = Words("frame_cost frames ");
    ASSERT_EQ(cost.size(), 16u) << c.LastOf("frame_cost");
    const std::vector<std::string> sections = Words("frame_cost_sections ");
    ASSERT_EQ(sections.size(), 12u) << c.LastOf("frame_cost");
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
    EXPECT_GE(sum, mainMean - 0.01) << c.LastOf("frame_cost");
    if (other > 0.0) EXPECT_NEAR(sum, mainMean, 0.01) << c.LastOf("frame_cost");
}

// Measured as a player runs the game: no channel, no section timers. The
// totals come on standard error, the game still stops at the frame limit.
TEST_F(FrameCostTest, WithoutTheChannelTheTotalsComeOnStandardError) {
    const GameRun alone = RunGame(GAME_EXECUTABLE, Folder(), {"lev_1_m1"},
                                  {"GAME_DEBUG_CHANNEL=", "GAME_QUIT_AFTER_FRAMES=25", "GAME_FRAME_COST=5-20",
                                   "GAME_FRAME_COST_SECTIONS=0"});
    ASSERT_EQ(alone.exitCode, 0) << alone.errors;
    EXPECT_EQ(alone.channel, "");
    const std::vector<std::string> totals = FirstWords(alone.errors, "frame_cost frames ");
    ASSERT_EQ(totals.size(), 16u) << alone.errors;
    EXPECT_EQ(totals[0], "16");
    EXPECT_GT(std::stod(totals[12]), 0.0) << alone.errors;
    EXPECT_EQ(alone.errors.find("frame_cost_sections"), std::string::npos) << alone.errors;
}
#endif

}  // namespace
