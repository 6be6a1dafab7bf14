// Runs the built game as a child process, for the tests that drive the real
// program: its environment is the test's own with some entries replaced.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// Starts the executable with the arguments; each "NAME=value" of environment
// replaces the inherited entry of that name. Answers the child's pid, or -1.
pid_t StartGameProcess(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment);
// Waits for the child; answers its exit code, or -1 on timeout or a signal.
int WaitGameExit(pid_t pid, std::chrono::milliseconds limit);
