#include "tests/support/sample_data_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<none>";
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each copy holds what WriteSampleData writes, named in the copy's own folder,
// and what a test changes in its copy stays there.
TEST(SampleDataCacheTest, EachCopyIsTheWrittenDataAndChangesStayInTheirFolder) {
    TempDir direct, first, second;
    std::string error;
    const std::vector<std::string> written = WriteSampleData(direct.Path(), &error, 0, kShortMissionSeconds);
    ASSERT_FALSE(written.empty()) << error;
    const std::vector<std::string> copied =
        WriteSampleDataCached(first.Path(), &error, 0, kShortMissionSeconds);
    ASSERT_EQ(copied.size(), written.size()) << error;
    for (size_t i = 0; i < written.size(); ++i) {
        const std::string name = written[i].substr(direct.Path().size());
        EXPECT_EQ(copied[i], first.Path() + name);
        EXPECT_EQ(Read(copied[i]), Read(written[i])) << name;
    }
    // The first copy's shader library is damaged and a file is added: the next copy has neither.
    first.WriteFile("shaders.dat", "damaged");
    first.WriteFile("SavedGames/options.opt", "mine");
    ASSERT_EQ(WriteSampleDataCached(second.Path(), &error, 0, kShortMissionSeconds).size(), written.size())
        << error;
    EXPECT_EQ(second.ReadFile("shaders.dat"), direct.ReadFile("shaders.dat"));
    EXPECT_FALSE(std::filesystem::exists(second.Path() + "/SavedGames/options.opt"));
    // A folder that cannot be made is said, as WriteSampleData says it.
    first.WriteFile("file", "x");
    error.clear();
    EXPECT_TRUE(WriteSampleDataCached(first.Path() + "/file/data", &error, 0, kShortMissionSeconds).empty());
    EXPECT_FALSE(error.empty());
}

}  // namespace
