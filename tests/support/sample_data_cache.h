// The sample data folder for tests: WriteSampleData runs once per process
// for each set of its parameters, into a folder of its own; every call,
// the first one too, then copies those files into the test's folder. A
// suite that starts the game on the sample data many times so writes it
// once, and each test still gets files of its own to change.
#pragma once
#include <string>
#include <vector>

#include "tools/sample_data.h"

// What WriteSampleData(folder, error, extraCharacters, missionSeconds)
// answers and writes, from the process's copy: the paths of the files in
// folder, or an empty list (and *error, when given) when they could not be
// written or copied.
std::vector<std::string> WriteSampleDataCached(const std::string& folder, std::string* error = nullptr,
                                               int extraCharacters = 0,
                                               float missionSeconds = kSampleMissionSeconds);
