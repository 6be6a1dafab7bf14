#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The game in a sample data folder, so that it runs until it is told to quit.
pid_t StartGame(const std::string& runtimeDir, const std::string& dataDir) {
    return StartGameProcess(GAME_EXECUTABLE, {},
                            {"XDG_RUNTIME_DIR=" + runtimeDir, "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null"},
                            dataDir);
}

bool LockIsHeld(const std::string& lockFile) {
    int fd = open(lockFile.c_str(), O_RDWR);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

// A second copy refuses to run while the first does, says why on standard
// error and ends with a failure; once the first has ended, the next start runs.
TEST(SingleInstanceTest, SecondInstanceSaysWhyAndFailsWhileFirstRunsThenTheNextStartRuns) {
    TempDir runtime;
    TempDir data;
    ASSERT_FALSE(WriteSampleDataCached(data.Path()).empty());
    pid_t first = StartGame(runtime.Path(), data.Path());
    ASSERT_GT(first, 0);
    std::string lockFile = runtime.Path() + "/HaldenArtsQF.lock";
    for (int i = 0; i < 500 && !LockIsHeld(lockFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(LockIsHeld(lockFile));

    const std::string shared = "XDG_RUNTIME_DIR=" + runtime.Path();
    const GameRun second = RunGame(GAME_EXECUTABLE, data.Path(), {}, {shared, "GAME_QUIT_AFTER_FRAMES=2"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.errors, "Game: another copy of the game is already running (it holds " + lockFile +
                                 "); this one stops\n");
    EXPECT_EQ(second.channel, "") << "no window, no frame";

    int status = 0;
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first instance keeps running";
    kill(first, SIGTERM);  // a clean quit
    EXPECT_EQ(WaitGameExit(first, kGameExitLimit), 0);
    EXPECT_FALSE(LockIsHeld(lockFile));

    const GameRun next = RunGame(GAME_EXECUTABLE, data.Path(), {}, {shared, "GAME_QUIT_AFTER_FRAMES=2"});
    EXPECT_EQ(next.exitCode, 0) << next.errors;
    EXPECT_TRUE(ChannelReader(next.channel).Has(LineIs("level lev_shell")));
}

// A runtime folder that cannot hold the lock (here a file) is treated as none:
// the game takes its lock in the user's own folder in /tmp and runs.
TEST(SingleInstanceTest, ABrokenRuntimeFolderFallsBackAndTheGameRuns) {
    TempDir data;
    ASSERT_FALSE(WriteSampleDataCached(data.Path()).empty());
    const std::string notAFolder = data.Path() + "/not_a_folder";
    std::ofstream(notAFolder) << "x";
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {}, {"XDG_RUNTIME_DIR=" + notAFolder, "GAME_QUIT_AFTER_FRAMES=2"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("level lev_shell\n"), std::string::npos) << run.errors;
    EXPECT_EQ(access(("/tmp/halden-arts-" + std::to_string(getuid()) + "/HaldenArtsQF.lock").c_str(), F_OK), 0);
}

#endif

}  // namespace
