// The real game program on the sample data: its level's physics world is made
// at the load and steps every frame, which a dropped probe shows on the debug
// channel; the level's placed objects get bodies, and those that move fall
// onto a ground and come to rest there.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
int RunGame(const std::string& folder, const std::string& runtime, const std::vector<std::string>& extraEnv,
            const char* level) {
    std::vector<std::string> env = extraEnv;
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("SDL_VIDEODRIVER=offscreen");
    for (char** e = environ; *e != nullptr; ++e) {
        std::string s(*e);
        if (s.rfind("XDG_RUNTIME_DIR=", 0) != 0 && s.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
            s.rfind("GAME_", 0) != 0)
            env.push_back(s);
    }
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(GAME_EXECUTABLE), const_cast<char*>(level), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, GAME_EXECUTABLE, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The numbers after the first line that starts with the prefix.
std::vector<double> Numbers(const std::string& report, const std::string& prefix) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::vector<double> values;
        std::istringstream words(line.substr(prefix.size()));
        std::string word;
        while (words >> word) {
            char* stop = nullptr;
            const double v = std::strtod(word.c_str(), &stop);
            if (stop != word.c_str() && *stop == 0) values.push_back(v);
        }
        return values;
    }
    return {};
}

// The sample mission's placed objects with a collision radius: two soldiers,
// a cup and a sheep move; two trees and a hut are fixed.
constexpr double kMovingObjects = 4.0;
constexpr double kObjectBodies = 7.0;

std::string RunSampleMission(const std::vector<std::string>& env) {
    TempDir data, runtime;
    std::string error;
    EXPECT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    const std::string channel = data.Path() + "/channel.txt";
    std::vector<std::string> all = env;
    all.push_back("GAME_DEBUG_CHANNEL=" + channel);
    EXPECT_EQ(RunGame(data.Path(), runtime.Path(), all, "lev_1_m1"), 0);
    std::ifstream in(channel);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

TEST(PhysicsRunTest, TheLevelsWorldSimulatesAProbeDroppedIntoIt) {
    const std::string report =
        RunSampleMission({"GAME_QUIT_AFTER_FRAMES=40", "GAME_DEBUG_PHYSICS_PROBE=100"});
    EXPECT_NE(report.find("level lev_1_m1\n"), std::string::npos) << report;
    // The objects' bodies join the world at the first object update after the load.
    EXPECT_NE(report.find("physics world 1 bodies 1\n"), std::string::npos) << report;
    // "physics steps <n> time <seconds> bodies <n>"
    const std::vector<double> steps = Numbers(report, "physics steps ");
    ASSERT_EQ(steps.size(), 3u) << report;
    const double seconds = steps[1];
    EXPECT_GT(steps[0], 0.0);
    EXPECT_GE(seconds, steps[0] / 60.0 - 1e-3) << "no substep is shorter than 1/60 s";
    EXPECT_EQ(steps[2], 1.0 + kObjectBodies);
    // Free fall, a velocity step before each position step: at least g t^2 / 2, at
    // most that plus g t times the longest substep (0.05 s).
    const std::vector<double> probe = Numbers(report, "physics probe_z ");
    ASSERT_EQ(probe.size(), 1u) << report;
    const double g = 64.348, drop = 100.0 - probe[0];
    EXPECT_GE(drop, 0.5 * g * seconds * seconds - 0.01) << report;
    EXPECT_LE(drop, 0.5 * g * seconds * seconds + g * seconds * 0.05 + 0.01) << report;
}

TEST(PhysicsRunTest, PlacedObjectsFallAndComeToRestOnTheGround) {
    const std::string report =
        RunSampleMission({"GAME_QUIT_AFTER_FRAMES=300", "GAME_DEBUG_PHYSICS_GROUND=0"});
    const std::vector<double> steps = Numbers(report, "physics steps ");
    ASSERT_EQ(steps.size(), 3u) << report;
    EXPECT_GE(steps[1], 4.9) << "every frame steps at least 1/60 s";
    EXPECT_EQ(steps[2], 1.0 + kObjectBodies);  // the ground and the objects' bodies
    // "objects moving <n> resting <n> lowest_z <z> highest_z <z>": every
    // object that moves started 5 to 32 above the ground and rests on it (its
    // collision sphere stands on the object's origin).
    const std::vector<double> objects = Numbers(report, "objects moving ");
    ASSERT_EQ(objects.size(), 4u) << report;
    EXPECT_EQ(objects[0], kMovingObjects);
    EXPECT_EQ(objects[1], kMovingObjects) << report;
    EXPECT_GT(objects[2], -0.3) << report;
    EXPECT_LT(objects[3], 0.3) << report;
}
#endif

}  // namespace
