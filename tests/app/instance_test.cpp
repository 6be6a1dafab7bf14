#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shader_writer.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

#ifdef GAME_EXECUTABLE
// The game in the runtime folder, which holds the shaders it cannot start without.
pid_t StartGame(const std::string& runtimeDir) {
    if (!WriteScreenShaders(runtimeDir)) return -1;
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtimeDir, "SDL_VIDEODRIVER=offscreen"};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string s(*e);
        if (s.rfind("XDG_RUNTIME_DIR=", 0) != 0 && s.rfind("SDL_VIDEODRIVER=", 0) != 0) env.push_back(s);
    }
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(GAME_EXECUTABLE), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, runtimeDir.c_str());
    const int failed = posix_spawn(&pid, GAME_EXECUTABLE, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

// Waits for the child; answers its exit code, or -1 on timeout or a signal.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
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
    pid_t first = StartGame(runtime.Path());
    ASSERT_GT(first, 0);
    std::string lockFile = runtime.Path() + "/HaldenArtsQF.lock";
    for (int i = 0; i < 500 && !LockIsHeld(lockFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(LockIsHeld(lockFile));

    pid_t second = StartGame(runtime.Path());
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitExit(second, std::chrono::seconds(10)), 0);

    int status = 0;
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first instance keeps running";
    kill(first, SIGTERM);  // arrives as a close request
    EXPECT_EQ(WaitExit(first, std::chrono::seconds(10)), 0);
    EXPECT_FALSE(LockIsHeld(lockFile));
}
#endif

}  // namespace
