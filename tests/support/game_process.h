// Runs the built game as a child process, for the tests that drive the real
// program: its environment is the test's own with some entries replaced.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Starts the executable with the arguments in folder (empty: the test's own
// folder); each "NAME=value" of environment replaces the inherited entry of
// that name. The game's clock advances a fixed 10 ms per frame unless the
// environment gives GAME_DEBUG_FIXED_STEP_MS, and its random numbers start
// from seed 1 unless it gives GAME_DEBUG_RANDOM_SEED (or, when it does not,
// the tests' own environment does: a run test played again from other
// seeds). As RunGame, it skips rasterising unless the run takes a
// screenshot. Answers the child's pid, or -1.
pid_t StartGameProcess(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& folder = "");
// Waits for the child; answers its exit code, or -1 on a signal or on timeout
// (the child is then killed and reaped).
int WaitGameExit(pid_t pid, std::chrono::milliseconds limit);

struct GameRun {
    int exitCode = -1;    // -1: killed after the time limit, or ended by a signal
    std::string errors;   // standard error
    std::string channel;  // the debug channel
};

// How often part occurs in text (overlapping occurrences counted): a line
// of the channel or of standard error that must come exactly once.
size_t CountOccurrences(const std::string& text, const std::string& part);

// The sounds and voice lines the game asked for and its level lacks, as the
// channel's audio warnings name them ("" when there were none), one a line.
std::string SoundsNotFound(const std::string& channel);

// Wall-clock guards against a game that hangs: far above what a run takes
// on a busy machine under the sanitizers, so that only a hang reaches them
// (the game's own clock runs in fixed steps, see RunGame).
constexpr std::chrono::seconds kGameRunLimit{600};
constexpr std::chrono::seconds kGameExitLimit{120};

// Input-script lines that start a new game from the front end: New Game on
// the main menu, the first slot on the save page, the default difficulty,
// each key waiting for its page.
constexpr const char* kNewGameKeys =
    "after menu MainMenu\n60 down Return\n65 up Return\n"
    "after menu SaveGame\n60 down Return\n65 up Return\n"
    "after menu Difficulty\n60 down Return\n65 up Return\n";

// Runs the game headless in folder to its end: the debug channel on
// descriptor 3, offscreen video, silent sound, a single-instance lock of its
// own, no rasterising in the software OpenGL driver unless the environment
// asks for a screenshot (a test that reads pictures another way, e.g. a
// saved game's thumbnail, gives "LP_NO_RAST=0"), then the given environment
// entries (e.g. "GAME_QUIT_AFTER_FRAMES=10"), which replace any of those of
// the same name.
// When the channel first shows signalAfter, the game is sent SIGTERM; a game
// still running after the limit is killed.
GameRun RunGame(const std::string& executable, const std::string& folder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const std::string& signalAfter = "",
                std::chrono::seconds limit = kGameRunLimit);
