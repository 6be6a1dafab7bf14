#include "tests/support/game_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

// The test's environment with each entry named in own replaced by it.
// The game's clock advances this much each frame unless a test says otherwise,
// so what a run shows after a number of frames does not depend on how fast
// or busy the machine is.
// Its random numbers start from one seed unless a test says otherwise, so
// that every run of a test plays out the same.
constexpr const char* kFixedStep = "GAME_DEBUG_FIXED_STEP_MS=";
constexpr const char* kDefaultFixedStep = "GAME_DEBUG_FIXED_STEP_MS=10";
constexpr const char* kSeed = "GAME_DEBUG_RANDOM_SEED=";
constexpr const char* kDefaultSeed = "GAME_DEBUG_RANDOM_SEED=1";
constexpr const char* kNoRasterising = "LP_NO_RAST=1";

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& given) {
    std::vector<std::string> own = given;
    bool stepGiven = false, seedGiven = false;
    for (const std::string& mine : own) {
        stepGiven = stepGiven || mine.rfind(kFixedStep, 0) == 0;
        seedGiven = seedGiven || mine.rfind(kSeed, 0) == 0;
    }
    if (!stepGiven) own.push_back(kDefaultFixedStep);
    // A seed in the tests' own environment replaces the default: a suite
    // run again with GAME_DEBUG_RANDOM_SEED=<n> plays its runs from seed n.
    const char* inherited = std::getenv("GAME_DEBUG_RANDOM_SEED");
    if (!seedGiven && inherited != nullptr && inherited[0] != 0)
        own.push_back(std::string(kSeed) + inherited);
    else if (!seedGiven)
        own.push_back(kDefaultSeed);
    std::vector<std::string> env = own;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : own) replaced = replaced || mine.rfind(name, 0) == 0;
        if (!replaced) env.push_back(entry);
    }
    return env;
}

// Whether a run with this environment asks for a screenshot: by the
// screenshot entries, or by a "screenshot" line of its input script (a
// relative script path is taken from the run's folder).
bool TakesScreenshots(const std::string& folder, const std::vector<std::string>& environment) {
    static const std::string kScript = "GAME_INPUT_SCRIPT=";
    for (const std::string& entry : environment) {
        if (entry.rfind("GAME_SCREENSHOT", 0) == 0) return true;
        if (entry.rfind(kScript, 0) != 0) continue;
        std::string path = entry.substr(kScript.size());
        if (!path.empty() && path[0] != '/' && !folder.empty()) path = folder + "/" + path;
        std::ifstream script(path);
        const std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
        if (!script || text.find("screenshot") != std::string::npos) return true;
    }
    return false;
}

// A run that takes no screenshot shows its pictures to no one: the software
// OpenGL driver is told to skip rasterising them (LP_NO_RAST), which takes
// about half of a run's processor time. The game still makes every call it
// makes to draw, and what it reports does not change. LP_NO_RAST set for the
// test program (e.g. to 0) or given for the run is left to stand.
void SkipRasterisingUnlessSeen(const std::string& folder, std::vector<std::string>* environment) {
    for (const std::string& entry : *environment)
        if (entry.rfind("LP_NO_RAST=", 0) == 0) return;
    if (std::getenv("LP_NO_RAST") == nullptr && !TakesScreenshots(folder, *environment))
        environment->push_back(kNoRasterising);
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

pid_t StartGameProcess(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& folder) {
    std::vector<std::string> given = environment;
    SkipRasterisingUnlessSeen(folder, &given);
    std::vector<std::string> env = MergedEnvironment(given);
    std::vector<std::string> args = {executable};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> envp = Pointers(env);
    std::vector<char*> argv = Pointers(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

int WaitGameExit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A game that outlives its limit is killed and reaped: a test never leaves one running.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

size_t CountOccurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string SoundsNotFound(const std::string& channel) {
    static const std::string kWarning = "audio_warning Audio : ", kNotFound = " not found\n";
    std::string names;
    for (size_t at = channel.find(kWarning); at != std::string::npos; at = channel.find(kWarning, at + 1)) {
        const size_t end = channel.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = channel.substr(at + kWarning.size(), end + 1 - at - kWarning.size());
        if (line.size() > kNotFound.size() &&
            line.compare(line.size() - kNotFound.size(), kNotFound.size(), kNotFound) == 0)
            names += line.substr(0, line.size() - kNotFound.size()) + "\n";
    }
    return names;
}

GameRun RunGame(const std::string& executable, const std::string& folder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const std::string& signalAfter,
                std::chrono::seconds limit) {
    TempDir runtime;  // its own single-instance lock
    std::vector<std::string> own = {"GAME_DEBUG_CHANNEL=fd:3", "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null",
                                    "XDG_RUNTIME_DIR=" + runtime.Path()};
    // The test's entries replace these defaults too (e.g. a runtime folder shared by two runs).
    std::erase_if(own, [&](const std::string& mine) {
        const std::string name = mine.substr(0, mine.find('=') + 1);
        for (const std::string& given : environment)
            if (given.rfind(name, 0) == 0) return true;
        return false;
    });
    own.insert(own.end(), environment.begin(), environment.end());
    SkipRasterisingUnlessSeen(folder, &own);
    std::vector<std::string> env = MergedEnvironment(own);
    std::vector<std::string> args = {executable};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> envp = Pointers(env);
    std::vector<char*> argv = Pointers(args);

    GameRun run;
    int errors[2], channel[2];
    if (pipe(errors) != 0) return run;
    if (pipe(channel) != 0) {
        close(errors[0]);
        close(errors[1]);
        return run;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], 2);
        dup2(channel[1], 3);
        for (int fd : {errors[0], errors[1], channel[0], channel[1]})
            if (fd > 3) close(fd);
        if (chdir(folder.c_str()) == 0) execve(executable.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(errors[1]);
    close(channel[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{errors[0], POLLIN, 0}, {channel[0], POLLIN, 0}};
    std::string* into[2] = {&run.errors, &run.channel};
    bool signalled = false;
    size_t searched = 0;  // how much of the channel was looked through for signalAfter
    int open = 2;
    while (child > 0 && open > 0 && std::chrono::steady_clock::now() < deadline) {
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
        // Only what came since the last look (and the end of that, which the
        // line may straddle) is looked through: a long run's channel grows by
        // many small reads.
        const size_t from = searched > signalAfter.size() ? searched - signalAfter.size() : 0;
        if (!signalled && !signalAfter.empty() && run.channel.find(signalAfter, from) != std::string::npos) {
            kill(child, SIGTERM);
            signalled = true;
        }
        searched = run.channel.size();
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    if (child <= 0) return run;
    if (open > 0) kill(child, SIGKILL);  // still running: a hang
    int status = 0;
    waitpid(child, &status, 0);
    if (open == 0 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}
