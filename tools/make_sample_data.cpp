// make_sample_data: writes a small data folder the game can start in.
//
//   make_sample_data <data folder> [--extra-characters <n>]
//
// With --extra-characters the mission gets n more soldiers (0 to 1000),
// for measuring the cost of a frame against the number of characters.
// The folder gets the front end "lev_shell" and one level, "lev_1_m1", with
// placed objects (tools/sample_data.h). The archives written are listed on
// standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/sample_data.h"

int main(int argc, char** argv) {
    long extra = 0;
    bool usable = argc == 2 || argc == 4;
    if (argc == 4) {
        char* end = nullptr;
        extra = std::strtol(argv[3], &end, 10);
        usable = std::strcmp(argv[2], "--extra-characters") == 0 && end != argv[3] && *end == 0 && extra >= 0 &&
                 extra <= 1000;
    }
    if (!usable || argv[1][0] == 0) {
        std::fprintf(stderr, "usage: make_sample_data <data folder> [--extra-characters <0..1000>]\n");
        return 2;
    }
    std::string error;
    const std::vector<std::string> written = WriteSampleData(argv[1], &error, int(extra));
    if (written.empty()) {
        std::fprintf(stderr, "make_sample_data: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& path : written) std::printf("%s\n", path.c_str());
    return 0;
}
