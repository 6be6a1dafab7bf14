// The sample data's first mission played by the real game: the mission's
// start trigger runs a timer, the timer fills a counter, the counter sends
// the success trigger, and the game moves through the end of the mission;
// meanwhile the music manager starts its track. At the end the statistics
// page reveals the wanted poster and counts the earnings into the money,
// its texts readable and apart.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
TEST(MissionFlowTest, SampleMissionEndsThroughItsLogicObjects) {
    TempDir data;  // the game starts in its data folder
    TempDir runtime;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const std::string channel = runtime.Path() + "/channel.txt";
    // The statistics page counts its stages up and waits twice for
    // MenuSelect: Return at each wait. At the first wait it blinks its
    // prompt (shown 24 frames of 32): three pictures ten frames apart show it
    // at least twice.
    data.WriteFile("keys.txt",
                   "after stats step 1 poster yes 0.00 money 5000 end 5125\n"
                   "5 screenshot wait1.tga\n15 screenshot wait2.tga\n25 screenshot wait3.tga\n"
                   "40 down 28\n45 up 28\n"
                   "after stats step 4 poster yes 1.00 money 5125 end 5125\n20 down 28\n25 up 28\n");
    pid_t game = StartGameProcess(
        GAME_EXECUTABLE, {"lev_1_m1"},
        {"XDG_RUNTIME_DIR=" + runtime.Path(), "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null",
         "GAME_DEBUG_CHANNEL=" + channel, "GAME_QUIT_AFTER_FRAMES=200000",
         "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
        data.Path());
    ASSERT_GT(game, 0);
    // The mission ends five seconds of game time after it starts; the end
    // of the mission leads to the loading of the next level.
    std::string report;
    const auto limit = std::chrono::steady_clock::now() + kGameRunLimit;
    auto done = [&]() {
        // The front end's own music waits behind its pages: the level line ends the run.
        return report.find("level lev_shell") != std::string::npos;
    };
    while (!done() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        report = runtime.ReadFile("channel.txt");
    }
    kill(game, SIGTERM);  // arrives as a close request
    EXPECT_EQ(WaitGameExit(game, kGameExitLimit), 0);
    report = runtime.ReadFile("channel.txt");

    const char* expected[] = {"level lev_1_m1\n", "objects 182\n",  "end_state 1\n",  "end_state 2\n",
                              "menu Stats\n",     "end_state 12\n", "menu Loading\n", "level lev_shell\n"};
    // The statistics page counts, waits, reveals the wanted poster, counts
    // the earnings into the money (which redraws the poster's picture), waits
    // and goes back.
    const char* steps[] = {"stats step 0 poster yes 0.00 money 5000 end 5125\n", "menu Stats\n", "stats step 1 ",
                           "stats step 2 poster yes 0.00 ",
                           "stats step 3 poster yes 1.00 money 5000 ", "stats step 4 poster yes 1.00 ",
                           "stats step 5 ", "end_state 12\n"};
    size_t step = 0;
    for (const char* line : steps) {
        const size_t found = report.find(line, step);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << report;
        step = found;
    }
    // The money counted up to the end amount, and the poster was drawn with it.
    unsigned money = 0, end = 0;
    const size_t last = report.find("stats step 4 ");
    ASSERT_EQ(std::sscanf(report.c_str() + last, "stats step 4 poster yes %*f money %u end %u", &money, &end), 2);
    EXPECT_EQ(money, end);
    EXPECT_NE(report.find("wanted reward $5000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("wanted reward $" + std::to_string(end) + "\n", report.find("stats step 3 ")),
              std::string::npos)
        << report;
    // The mission's environment (type 2) has the track "l2amb", which the
    // music manager starts a second in, unless the guards ahead have started
    // the battle track first.
    EXPECT_TRUE(report.find("music l2amb\n") != std::string::npos || report.find("music l2bat\n") != std::string::npos)
        << report;
    // The page's texts as a player reads them: the title, each row's label
    // and the prompt show their spaces as gaps between words at their three
    // sizes (a space drawn as an underscore would join them), and the
    // prompt stands clear below the last row ("Loot"): the four amount rows
    // and the prompt are five separate lines of a line's height.
    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };
    int prompts = 0;
    for (const char* name : {"wait1.tga", "wait2.tga", "wait3.tga"}) {
        const Screenshot shot(data.Path() + "/" + name);
        ASSERT_FALSE(shot.Empty()) << name;
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        auto gaps = [&](int x0, int x1, int y0, int y1, float scale) {
            return shot.WordGaps(int(x0 * sx), int(x1 * sx), int(y0 * sy), int(y1 * sy), int(5.0f * scale * sx), lit);
        };
        EXPECT_EQ(gaps(200, 460, 428, 448, 1.8f), 1) << name << ": Mission complete";
        EXPECT_EQ(gaps(100, 250, 302, 316, 1.0f), 2) << name << ": Shots on target";
        if (shot.Count(int(200 * sx), int(460 * sx), int(60 * sy), int(80 * sy), lit) == 0) continue;
        ++prompts;
        EXPECT_EQ(gaps(200, 460, 60, 80, 1.2f), 4) << name << ": Press the left mouse button";
        const auto lines = shot.Bands(int(90 * sx), int(460 * sx), int(50 * sy), int(175 * sy), lit);
        EXPECT_EQ(lines.size(), 5u) << name;
        for (const auto& [first, end] : lines) EXPECT_LE(end - first, int(14 * sy)) << name << " at " << first;
    }
    EXPECT_GE(prompts, 2);
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = report.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << report;
        at = found;
    }
}
#endif

}  // namespace
