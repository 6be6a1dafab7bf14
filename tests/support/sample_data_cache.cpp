#include "tests/support/sample_data_cache.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct CachedSampleData {
    std::optional<TempDir> own;      // the process's own copy, when no shared one could be kept
    std::string folder;              // where the files are
    std::vector<std::string> files;  // as WriteSampleData answered them, in folder
};

std::mutex g_cacheLock;
// By (extraCharacters, missionSeconds): the folders written or found so far.
std::map<std::pair<int, float>, std::unique_ptr<CachedSampleData>> g_cache;

// The folder beside the test program where its processes share the data they
// write ("sample_data_cache"), the prefix of the program's entries there (its
// name) and that of this build of it (name, size and time). Empty when the
// program cannot be found.
struct SharedPlace {
    std::string base, program, stamp;
};
SharedPlace SharedFolder() {
    std::error_code failed;
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (failed) return {};
    const auto size = fs::file_size(program, failed);
    if (failed) return {};
    const auto time = fs::last_write_time(program, failed);
    if (failed) return {};
    const std::string name = program.filename().string() + "=";
    return {(program.parent_path() / "sample_data_cache").string(), name,
            name + std::to_string(size) + "-" + std::to_string(time.time_since_epoch().count()) + "-"};
}

// Entry layout: <entry>/data holds the files, <entry>/files lists them (one
// path relative to data a line). An entry appears whole: it is written under
// another name and renamed into place.
bool ReadEntry(const std::string& entry, CachedSampleData* out) {
    std::ifstream list(entry + "/files");
    if (!list) return false;
    out->folder = entry + "/data";
    out->files.clear();
    for (std::string line; std::getline(list, line);) out->files.push_back(out->folder + "/" + line);
    return !out->files.empty();
}

// Writes the data once for every process of this build of the program: from
// the shared entry when another process (or an earlier run) wrote it, else
// written and published there. Null when nothing could be shared.
std::unique_ptr<CachedSampleData> SharedData(int extraCharacters, float missionSeconds, std::string* error) {
    const auto [base, program, stamp] = SharedFolder();
    if (base.empty()) return nullptr;
    char parameters[64];
    std::snprintf(parameters, sizeof(parameters), "%d-%g", extraCharacters, double(missionSeconds));
    const std::string entry = base + "/" + stamp + parameters;
    auto data = std::make_unique<CachedSampleData>();
    if (ReadEntry(entry, data.get())) return data;

    std::error_code failed;
    fs::create_directories(base, failed);
    const std::string staging = entry + ".staging-" + std::to_string(getpid());
    fs::remove_all(staging, failed);
    if (!fs::create_directories(staging + "/data", failed) || failed) return nullptr;
    // Another mission length or number of soldiers: the default data with
    // its mission written again, which is all that differs.
    std::vector<std::string> files;
    if (extraCharacters != 0 || missionSeconds != kSampleMissionSeconds) {
        const std::unique_ptr<CachedSampleData> common = SharedData(0, kSampleMissionSeconds, error);
        if (common) {
            fs::copy(common->folder, staging + "/data", fs::copy_options::recursive, failed);
            if (!failed && !WriteSampleMission(staging + "/data", extraCharacters, missionSeconds).empty()) {
                const std::string prefix = common->folder;
                for (const std::string& file : common->files)
                    files.push_back(staging + "/data" + file.substr(prefix.size()));
            }
        }
    } else {
        files = WriteSampleData(staging + "/data", error, extraCharacters, missionSeconds);
    }
    if (files.empty()) {
        fs::remove_all(staging, failed);
        return nullptr;
    }
    {
        std::ofstream list(staging + "/files");
        const std::string prefix = staging + "/data/";
        for (const std::string& file : files)
            list << (file.rfind(prefix, 0) == 0 ? file.substr(prefix.size()) : file) << "\n";
        if (!list) {
            fs::remove_all(staging, failed);
            return nullptr;
        }
    }
    // Another process may have published the same entry meanwhile: its copy is as good.
    fs::rename(staging, entry, failed);
    if (failed) fs::remove_all(staging, failed);
    // Entries of earlier builds of the program are of no use any more.
    for (const auto& other : fs::directory_iterator(base, failed)) {
        const std::string name = other.path().filename().string();
        if (name.rfind(program, 0) == 0 && name.rfind(stamp, 0) != 0) fs::remove_all(other.path(), failed);
    }
    return ReadEntry(entry, data.get()) ? std::move(data) : nullptr;
}

}  // namespace

std::vector<std::string> WriteSampleDataCached(const std::string& folder, std::string* error,
                                               int extraCharacters, float missionSeconds) {
    std::lock_guard<std::mutex> hold(g_cacheLock);
    std::unique_ptr<CachedSampleData>& entry = g_cache[{extraCharacters, missionSeconds}];
    if (!entry) entry = SharedData(extraCharacters, missionSeconds, error);
    if (!entry) {
        auto written = std::make_unique<CachedSampleData>();
        written->own.emplace();
        written->folder = written->own->Path();
        written->files = WriteSampleData(written->folder, error, extraCharacters, missionSeconds);
        if (written->files.empty()) return {};  // not kept: the next call tries again
        entry = std::move(written);
    }
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (!failed)
        fs::copy(entry->folder, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 failed);
    if (failed) {
        if (error != nullptr) *error = "copying the sample data into " + folder + ": " + failed.message();
        return {};
    }
    // The same files, named in the test's folder.
    const std::string& from = entry->folder;
    std::vector<std::string> files;
    files.reserve(entry->files.size());
    for (const std::string& file : entry->files)
        files.push_back(file.rfind(from, 0) == 0 ? folder + file.substr(from.size()) : file);
    return files;
}
