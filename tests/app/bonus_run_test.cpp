// The bonus levels in the real game: each of the first four gives the
// player two seconds against its bow soldiers; when its timer runs out the
// mission fails with the failure the level names (the mission's own, then
// its first, second and third), and the failed page tells that failure's
// reason, written in the level's own font. As each starts, a sound ear gives the player its opening line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/channel_reader.h"
#include "game/save/option_registry.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
struct BonusFailureCase {
    const char* level;
    const char* endState;  // the channel's line of the failure's end state
    int wordGaps;          // between the words of the reason the page shows
    const char* reason;
};

TEST(BonusRunTest, EachTimedBonusLevelFailsWithItsOwnReason) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("keys.txt", "after menu MissionFailed\n10 screenshot failed.tga\n");
    const BonusFailureCase cases[] = {
        {"lev_bonus_1", "end_state 4", 1, "Too slow."},
        {"lev_bonus_2", "end_state 5", 2, "Out of time."},
        {"lev_bonus_3", "end_state 6", 3, "The archers held on."},
        {"lev_bonus_4", "end_state 7", 4, "The archers held the field."},
    };
    for (const BonusFailureCase& expected : cases) {
        SCOPED_TRACE(expected.level);
        std::filesystem::remove(data.Path() + "/failed.tga");
        const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {expected.level},
                                    {"GAME_QUIT_AFTER_FRAMES=4000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                    "screenshot failed.tga\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const ChannelReader c(run.channel);
        // The player lived to see the time run out: the failure is the level's.
        const size_t failed = c.Find(LineIs(expected.endState));
        ASSERT_NE(failed, ChannelReader::npos) << c.LastOf(LineHas("end_state "));
        EXPECT_TRUE(c.HasNo(LineIs("end_state 3")));
        EXPECT_TRUE(c.Has(LineIs("menu MissionFailed"), failed));
        EXPECT_TRUE(c.HasNo(LineHas("Text lookup failure")));
        // The reason, in light grey letters under the title (the sky behind
        // them is bluer): its words.
        const Screenshot shot(data.Path() + "/failed.tga");
        ASSERT_FALSE(shot.Empty());
        auto letter = [](uint32_t v) {
            const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
            return r > 140 && std::abs(r - g) < 8 && std::abs(g - b) < 8;
        };
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        EXPECT_EQ(shot.WordGaps(int(120 * sx), int(520 * sx), int(238 * sy), int(262 * sy), int(12 * sx), letter),
                  expected.wordGaps)
            << expected.reason;
        // In the level's own font, whose letters advance 8 pixels where the
        // default font's advance 6: at the page's scale of 1.5, 12 screen
        // pixels a letter, not 9.
        int first = -1, last = -1;
        for (int x = 0; x < shot.width; ++x)
            if (shot.Count(x, x + 1, int(238 * sy), int(262 * sy), letter) > 0) {
                if (first < 0) first = x;
                last = x;
            }
        const float letters = float(std::strlen(expected.reason) - 1);
        EXPECT_GT(float(last - first), 10.5f * letters * sx) << expected.reason << " from " << first << " to " << last;
    }
}
// With in-game subtitles on, the player's line that the sound ear hears the
// start trigger for shows as a message line, once: the ear does not repeat.
TEST(BonusRunTest, TheSoundEarGivesThePlayerItsOpeningLineOnce) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("SavedGames/options.opt",
                   SaveFileWriter::Build(OptionsWriter().Bool(OptionHash("&m_options.m_SubtitlesGame"), true).Content()));
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_bonus_5"}, {"GAME_QUIT_AFTER_FRAMES=400"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_EQ(c.Count(LineIs("message Rome: Right, archers. Who's first?")), 1u)
        << c.LastOf(LineHas("message "));
    EXPECT_TRUE(c.HasNo(LineHas("Sound ear")));
}
#endif

}  // namespace
