// make_sample_data: writes a small data folder the game can start in.
//
//   make_sample_data <data folder>
//
// The folder gets the front end "lev_shell" and one level, "lev_1_m1", each a
// folder with one chunk archive named after it. Their chunks carry only a
// marker that no subsystem owns, so every load reads them and skips them; the
// levels gain real content as the chunk owners learn to read theirs.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/big_writer.h"

namespace {

bool WriteLevel(const std::string& dataFolder, const std::string& name) {
    BigWriter writer;
    writer.Chunk(BigWriter::Tag("smpl"), "sample level " + name + "\n");
    std::vector<std::string> written = writer.WriteArchives(dataFolder + "/" + name, {name + ".big"}, {});
    if (written.size() != 1 || !std::filesystem::exists(written[0])) {
        std::fprintf(stderr, "make_sample_data: could not write %s\n", name.c_str());
        return false;
    }
    std::printf("%s\n", written[0].c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == 0) {
        std::fprintf(stderr, "usage: make_sample_data <data folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "make_sample_data: cannot create %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    for (const char* level : {"lev_shell", "lev_1_m1"}) {
        if (!WriteLevel(folder, level)) return 1;
    }
    return 0;
}
