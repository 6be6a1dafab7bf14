// The sample data's first mission played by the real game: the mission's
// start trigger runs a timer, the timer fills a counter, the counter sends
// the success trigger, and the game moves through the end of the mission;
// meanwhile the music manager starts its track. At the end the statistics
// page reveals the wanted poster and counts the earnings into the money,
// its texts readable and apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// One run of the short sample mission through its end and the statistics
// page back to the front end, played once for the suite. The statistics
// page counts its stages up and waits twice for MenuSelect: Return at each
// wait. At the first wait it blinks its prompt (shown 24 frames of 32):
// three pictures ten frames apart show it at least twice.
class MissionFlowTest : public SharedRunTest<MissionFlowTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        std::ofstream(data + "/keys.txt")
            << "after stats step 1 poster yes 0.00 money 5000 end 5125\n"
               "5 screenshot wait1.tga\n15 screenshot wait2.tga\n25 screenshot wait3.tga\n"
               "40 down Return\n45 up Return\n"
               "after stats step 4 poster yes 1.00 money 5125 end 5125\n20 down Return\n25 up Return\n";
        // The mission ends five seconds of game time after it starts; the
        // end of the mission leads to the loading of the next level, and the
        // front end's level line ends the run (its own music waits behind
        // its pages).
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_INPUT_SCRIPT=" + data + "/keys.txt"},
                           "level lev_shell");
    }

  protected:
    // Checks that the lines come in this order, each at or after the one before.
    static void InOrder(const std::vector<LineMatch>& lines) {
        const ChannelReader& c = Channel();
        size_t at = 0;
        for (const LineMatch& line : lines) {
            ASSERT_TRUE(c.Has(line, at));
            at = c.Find(line, at);
        }
    }
};

// The level starts with its objects, the mission succeeds and ends, the
// statistics page shows, and the game goes on to load the front end.
TEST_F(MissionFlowTest, TheMissionEndsThroughItsLogicObjectsAndLoadsTheFrontEnd) {
    InOrder({LineIs("level lev_1_m1"), LineIs("objects 190"), LineIs("end_state 1"), LineIs("end_state 2"),
             LineIs("menu Stats"), LineIs("end_state 12"), LineIs("menu Loading"),
             LineIs("level lev_shell")});
}

// The statistics page counts, waits, reveals the wanted poster, counts the
// earnings into the money (which redraws the poster's picture), waits and
// goes back.
TEST_F(MissionFlowTest, TheStatisticsPageRevealsThePosterAndCountsTheEarnings) {
    InOrder({LineIs("stats step 0 poster yes 0.00 money 5000 end 5125"), LineIs("menu Stats"),
             "stats step 1 ", "stats step 2 poster yes 0.00 ", "stats step 3 poster yes 1.00 money 5000 ",
             "stats step 4 poster yes 1.00 ", "stats step 5 ", LineIs("end_state 12")});
}

// The money counted up to the end amount, and the poster was drawn with it.
TEST_F(MissionFlowTest, TheMoneyCountsUpToTheEndAmountOnThePoster) {
    const ChannelReader& c = Channel();
    const size_t last = c.Find("stats step 4 poster yes ");
    ASSERT_TRUE(c.Has("stats step 4 poster yes "));
    const std::vector<float> money = c.Numbers(last, "money");
    const std::vector<float> end = c.Numbers(last, "end");
    ASSERT_EQ(money.size(), 1u) << c.Near(last);
    ASSERT_EQ(end.size(), 1u) << c.Near(last);
    EXPECT_EQ(money[0], end[0]) << c.Near(last);
    EXPECT_TRUE(c.Has(LineIs("wanted reward $5000")));
    EXPECT_TRUE(c.Has(LineIs("wanted reward $" + std::to_string(unsigned(end[0]))), c.Find("stats step 3 ")));
}

// The mission's environment (type 2) has the track "l2amb", which the music
// manager starts a second in, unless the guards ahead have started the
// battle track first.
TEST_F(MissionFlowTest, TheMusicManagerStartsTheEnvironmentsTrack) {
    const ChannelReader& c = Channel();
    EXPECT_TRUE(c.Find(LineIs("music l2amb")) != ChannelReader::npos ||
                c.Find(LineIs("music l2bat")) != ChannelReader::npos)
        << c.LastOf("music ");
}

// The page's texts as a player reads them: the title, each row's label and
// the prompt show their spaces as gaps between words at their three sizes
// (a space drawn as an underscore would join them), and the prompt stands
// clear below the last row ("Loot"): the four amount rows and the prompt
// are five separate lines of a line's height.
TEST_F(MissionFlowTest, TheStatisticsPagesTextsAreReadableAndApart) {
    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };
    int prompts = 0;
    for (const char* name : {"wait1.tga", "wait2.tga", "wait3.tga"}) {
        const Screenshot shot(Folder() + "/" + name);
        ASSERT_FALSE(shot.Empty()) << name;
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        auto gaps = [&](int x0, int x1, int y0, int y1, float scale) {
            return shot.WordGaps(int(x0 * sx), int(x1 * sx), int(y0 * sy), int(y1 * sy),
                                 int(5.0f * scale * sx), lit);
        };
        EXPECT_EQ(gaps(200, 460, 428, 448, 1.8f), 1) << name << ": Mission complete";
        EXPECT_EQ(gaps(100, 250, 302, 316, 1.0f), 2) << name << ": Shots on target";
        if (shot.Count(int(200 * sx), int(460 * sx), int(60 * sy), int(80 * sy), lit) == 0) continue;
        ++prompts;
        EXPECT_EQ(gaps(200, 460, 60, 80, 1.2f), 4) << name << ": Press the left mouse button";
        const auto lines = shot.Bands(int(90 * sx), int(460 * sx), int(50 * sy), int(175 * sy), lit);
        EXPECT_EQ(lines.size(), 5u) << name;
        for (const auto& [first, end] : lines)
            EXPECT_LE(end - first, int(14 * sy)) << name << " at " << first;
    }
    EXPECT_GE(prompts, 2);
}
#endif

}  // namespace
