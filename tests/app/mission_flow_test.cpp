// The sample data's first mission played by the real game: the mission's
// start trigger runs a timer, the timer fills a counter, the counter sends
// the success trigger, and the game moves through the end of the mission;
// meanwhile the music manager starts its track. At the end the statistics
// page reveals the wanted poster and counts the earnings into the money.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
TEST(MissionFlowTest, SampleMissionEndsThroughItsLogicObjects) {
    TempDir data;  // the game starts in its data folder
    TempDir runtime;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const std::string channel = runtime.Path() + "/channel.txt";
    // The statistics page counts its stages up and waits for MenuSelect
    // after each: Return, a few times, once the page is open.
    std::string keys = "after menu Stats\n";
    for (int press = 1; press <= 8; ++press)
        keys += std::to_string(150 * press) + " down 28\n" + std::to_string(150 * press + 5) + " up 28\n";
    data.WriteFile("keys.txt", keys);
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

    const char* expected[] = {"level lev_1_m1\n", "objects 160\n",   "end_state 1\n",    "end_state 2\n",
                              "menu Stats\n",     "end_state 12\n", "menu Loading\n",   "level lev_shell\n"};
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
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = report.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << report;
        at = found;
    }
}
#endif

}  // namespace
