// The real game program, started headless in a data folder: what it reports
// on its debug channel and standard error, and how it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/big_writer.h"
#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// Runs the game in folder with a frame limit (see RunGame).
GameRun RunGameIn(const std::string& folder, long quitAfterFrames, const std::string& signalAfter = "") {
    return RunGame(GAME_EXECUTABLE, folder, {}, {"GAME_QUIT_AFTER_FRAMES=" + std::to_string(quitAfterFrames)},
                   signalAfter);
}

TEST(GameRunTest, TheSampleDataLoadsTheFrontEndAndTheFrameLimitEndsTheRun) {
    TempDir data;
    ASSERT_EQ(WriteSampleData(data.Path()).size(), 2u);
    const GameRun run = RunGameIn(data.Path(), 10);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("level lev_shell\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("frames 10\nquit\n"), std::string::npos) << run.channel;
}

TEST(GameRunTest, TheFrontEndLoadsWithItsSoundsAndRumblesAndItsAmbientSoundsPlay) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    const GameRun run = RunGameIn(data.Path(), 120);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("level lev_shell\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("sound_definitions 3\nrumble_definitions 2\n"), std::string::npos) << run.channel;
    // The ambient emitter's loop starts at once, its bird call a second later.
    EXPECT_NE(run.channel.find("sounds_started 1\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("quit\n"), std::string::npos) << run.channel;
}

TEST(GameRunTest, ATerminationSignalEndsTheRunCleanly) {
    TempDir data;
    ASSERT_EQ(WriteSampleData(data.Path()).size(), 2u);
    const GameRun run = RunGameIn(data.Path(), 1000000, "level lev_shell\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.channel.find("quit\n"), std::string::npos) << "ended by the signal, not the frame limit";
}

TEST(GameRunTest, WithoutTheFrontEndTheStartFailsAndSaysWhy) {
    TempDir data;
    const GameRun run = RunGameIn(data.Path(), 10);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("\"lev_shell\" is missing"), std::string::npos) << run.errors;
}

// An archive that cannot be opened, whichever way: the load fails to the
// fatal screen (which the frame limit closes) instead of passing for an empty
// level. A FIFO must not make the opening wait for a writer either.
TEST(GameRunTest, AnArchiveThatCannotBeOpenedFailsTheLoad) {
    struct Case {
        const char* what;
        bool fifo;
    } cases[] = {{"a FIFO", true}, {"a broken link", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        const std::string archive = data.Path() + "/lev_shell/lev_shell.big";
        ASSERT_EQ(mkdir((data.Path() + "/lev_shell").c_str(), 0700), 0);
        ASSERT_EQ(c.fifo ? mkfifo(archive.c_str(), 0600) : symlink("gone.big", archive.c_str()), 0);
        const GameRun run = RunGameIn(data.Path(), 5);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_NE(run.channel.find("fatal\n"), std::string::npos) << run.channel;
        EXPECT_EQ(run.channel.find("level lev_shell"), std::string::npos) << run.channel;
        if (c.fifo) {
            EXPECT_NE(run.errors.find("not a regular file"), std::string::npos) << run.errors;
        }
    }
}
#endif

}  // namespace
