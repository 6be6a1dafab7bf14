#include "tests/support/sample_data_cache.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "tests/support/temp_dir.h"

namespace {

struct CachedSampleData {
    TempDir folder;                  // removed when the process ends
    std::vector<std::string> files;  // as WriteSampleData answered them, in folder
};

std::mutex g_cacheLock;
// By (extraCharacters, missionSeconds): the folders written so far.
std::map<std::pair<int, float>, std::unique_ptr<CachedSampleData>> g_cache;

}  // namespace

std::vector<std::string> WriteSampleDataCached(const std::string& folder, std::string* error,
                                               int extraCharacters, float missionSeconds) {
    std::lock_guard<std::mutex> hold(g_cacheLock);
    std::unique_ptr<CachedSampleData>& entry = g_cache[{extraCharacters, missionSeconds}];
    if (!entry) {
        auto written = std::make_unique<CachedSampleData>();
        written->files = WriteSampleData(written->folder.Path(), error, extraCharacters, missionSeconds);
        if (written->files.empty()) return {};  // not kept: the next call tries again
        entry = std::move(written);
    }
    namespace fs = std::filesystem;
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (!failed)
        fs::copy(entry->folder.Path(), folder,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, failed);
    if (failed) {
        if (error != nullptr) *error = "copying the sample data into " + folder + ": " + failed.message();
        return {};
    }
    // The same files, named in the test's folder.
    const std::string& from = entry->folder.Path();
    std::vector<std::string> files;
    files.reserve(entry->files.size());
    for (const std::string& file : entry->files)
        files.push_back(file.rfind(from, 0) == 0 ? folder + file.substr(from.size()) : file);
    return files;
}
