// The real game program runs the sample mission's effects: its effect chunk
// loads with the level, and the creek's mist effect keeps running and makes
// a mist object every second of game time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
TEST(EffectsRunTest, TheMissionsLoopingEffectRunsAndMakesItsObjects) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=200000"},
                                "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;
    EXPECT_NE(report.find("level lev_1_m1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("fx scripts 1\n"), std::string::npos) << report;
    // At the mission's end, five seconds of game time in: the one looping
    // effect (no particles or streamers yet: nothing emits them) and its
    // mist objects, one a second.
    const size_t end = report.find("end_state 2\n");
    ASSERT_NE(end, std::string::npos) << report;
    EXPECT_NE(report.find("fx running 1 particles 0 0 0 streamers 0\n", end), std::string::npos) << report;
    const size_t at = report.find("fx objects ", end);
    ASSERT_NE(at, std::string::npos) << report;
    unsigned objects = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "fx objects %u", &objects), 1) << report;
    EXPECT_GE(objects, 3u) << report;
    EXPECT_LE(objects, 6u) << report;
}
#endif

}  // namespace
