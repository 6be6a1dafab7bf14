#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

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

TEST(SingleInstanceTest, SecondInstanceExitsAtOnceWhileFirstRuns) {
    TempDir runtime;
    TempDir data;
    ASSERT_FALSE(WriteSampleData(data.Path()).empty());
    pid_t first = StartGame(runtime.Path(), data.Path());
    ASSERT_GT(first, 0);
    std::string lockFile = runtime.Path() + "/HaldenArtsQF.lock";
    for (int i = 0; i < 500 && !LockIsHeld(lockFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(LockIsHeld(lockFile));

    pid_t second = StartGame(runtime.Path(), data.Path());
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitGameExit(second, kGameExitLimit), 0);

    int status = 0;
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first instance keeps running";
    kill(first, SIGTERM);  // a clean quit
    EXPECT_EQ(WaitGameExit(first, kGameExitLimit), 0);
    EXPECT_FALSE(LockIsHeld(lockFile));
}
#endif

}  // namespace
