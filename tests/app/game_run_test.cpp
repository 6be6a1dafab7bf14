// The real game program, started headless in a data folder: what it reports
// on its debug channel and standard error, and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/big_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

extern char** environ;

namespace {

#ifdef GAME_EXECUTABLE
struct GameRun {
    int exitCode = -1;    // -1: killed after the time limit, or ended by a signal
    std::string errors;   // standard error
    std::string channel;  // the debug channel
};

// Runs the game in folder with the debug channel on descriptor 3 and a frame
// limit. When the channel first shows signalAfter, the game is sent SIGTERM.
GameRun RunGameIn(const std::string& folder, long quitAfterFrames, const std::string& signalAfter = "") {
    TempDir runtime;  // its own single-instance lock
    std::vector<std::string> env = {
        "GAME_DEBUG_CHANNEL=fd:3", "GAME_QUIT_AFTER_FRAMES=" + std::to_string(quitAfterFrames),
        "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null", "XDG_RUNTIME_DIR=" + runtime.Path()};
    for (char** e = environ; *e != nullptr; ++e) {
        std::string s(*e);
        const std::string name = s.substr(0, s.find('='));
        if (name != "GAME_DEBUG_CHANNEL" && name != "GAME_QUIT_AFTER_FRAMES" && name != "SDL_VIDEODRIVER" &&
            name != "ALSOFT_DRIVERS" && name != "XDG_RUNTIME_DIR")
            env.push_back(s);
    }
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    GameRun run;
    int errors[2], channel[2];
    if (pipe(errors) != 0 || pipe(channel) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], 2);
        dup2(channel[1], 3);
        for (int fd : {errors[0], errors[1], channel[0], channel[1]})
            if (fd > 3) close(fd);
        char* argv[] = {const_cast<char*>(GAME_EXECUTABLE), nullptr};
        if (chdir(folder.c_str()) == 0) execve(GAME_EXECUTABLE, argv, envp.data());
        _exit(127);
    }
    close(errors[1]);
    close(channel[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{errors[0], POLLIN, 0}, {channel[0], POLLIN, 0}};
    std::string* into[2] = {&run.errors, &run.channel};
    bool signalled = false;
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[512];
            ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                into[i]->append(buffer, size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (!signalled && !signalAfter.empty() && run.channel.find(signalAfter) != std::string::npos) {
            kill(child, SIGTERM);
            signalled = true;
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    if (open > 0) kill(child, SIGKILL);  // still running: a hang
    int status = 0;
    waitpid(child, &status, 0);
    if (open == 0 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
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
