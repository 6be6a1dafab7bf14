// The sample data folder for tests: WriteSampleData runs once for each set of
// its parameters and each build of the test program, into a folder beside the
// program that all its processes share (the suites run as processes of their
// own); every call, the first one too, then copies those files into the
// test's folder. A suite that starts the game on the sample data many times
// so writes it at most once, and each test still gets files of its own to
// change. Where no shared folder can be written, each process writes its own.
#pragma once
#include <string>
#include <vector>

#include "tools/sample/sample_data.h"

// What WriteSampleData(folder, error, extraCharacters, missionSeconds)
// answers and writes, from the shared copy: the paths of the files in
// folder, or an empty list (and *error, when given) when they could not be
// written or copied.
std::vector<std::string> WriteSampleDataCached(const std::string& folder, std::string* error = nullptr,
                                               int extraCharacters = 0,
                                               float missionSeconds = kSampleMissionSeconds);
