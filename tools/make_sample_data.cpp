// make_sample_data: writes a small data folder the game can start in.
//
//   make_sample_data <data folder>
//
// The folder gets the front end "lev_shell" and one level, "lev_1_m1", with
// placed objects (tools/sample_data.h). The archives written are listed on
// standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sample_data.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == 0) {
        std::fprintf(stderr, "usage: make_sample_data <data folder>\n");
        return 2;
    }
    std::string error;
    const std::vector<std::string> written = WriteSampleData(argv[1], &error);
    if (written.empty()) {
        std::fprintf(stderr, "make_sample_data: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& path : written) std::printf("%s\n", path.c_str());
    return 0;
}
