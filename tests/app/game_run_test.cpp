// The real game program, headless, in a sample data folder: what it reports
// on its debug channel shows the subsystems at work.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

extern char** environ;

namespace {

#ifdef GAME_EXECUTABLE
// Runs the game in folder with the given extra environment; answers its exit
// code, or -1 when it did not end in time.
int RunGame(const std::string& folder, const std::vector<std::string>& extra) {
    std::vector<std::string> env = extra;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(GAME_EXECUTABLE), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int started = posix_spawn(&pid, GAME_EXECUTABLE, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(GameRunTest, TheFrontEndLoadsAndItsAmbientSoundsPlay) {
    TempDir runtime;
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    const std::string channel = data.Path() + "/channel.txt";
    int code = RunGame(data.Path(), {"GAME_DEBUG_CHANNEL=" + channel, "GAME_QUIT_AFTER_FRAMES=120",
                                     "XDG_RUNTIME_DIR=" + runtime.Path(), "SDL_VIDEODRIVER=offscreen",
                                     "ALSOFT_DRIVERS=null"});
    std::ifstream in(channel);
    std::stringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    EXPECT_EQ(code, 0) << report;
    EXPECT_NE(report.find("level lev_shell\n"), std::string::npos) << report;
    EXPECT_NE(report.find("sound_definitions 3\n"), std::string::npos) << report;
    // The ambient emitter's loop starts at once, its bird call a second later.
    EXPECT_NE(report.find("sounds_started 1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("quit\n"), std::string::npos) << report;
}
#endif

}  // namespace
