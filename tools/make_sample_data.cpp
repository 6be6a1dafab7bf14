// make_sample_data: writes a small data folder the game can start in.
//
//   make_sample_data <data folder> [--extra-characters <n>] [--mission-seconds <s>]
//
// With --extra-characters the mission gets n more soldiers (0 to 1000),
// for measuring the cost of a frame against the number of characters; with
// --mission-seconds its timer runs s seconds (1 to 3600) instead of ten
// minutes (5 gives a mission that is over at once). The folder gets
// twenty-one levels: the front end "lev_shell", the mission "lev_1_m1", the
// twiglet swarm's "lev_twiglets", seventeen small levels of the AI
// characters, each named "lev_ai_...", the shadow level
// "lev_fx_shadows", the level objects' "lev_objects" and the bonus levels
// (tools/sample/sample_data.h). The archives written are listed on
// standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/sample/sample_data.h"

int main(int argc, char** argv) {
    long extra = 0;
    double seconds = kSampleMissionSeconds;
    bool usable = argc >= 2 && argc % 2 == 0 && argv[1][0] != 0;
    for (int i = 2; usable && i + 1 < argc; i += 2) {
        char* end = nullptr;
        if (std::strcmp(argv[i], "--extra-characters") == 0) {
            extra = std::strtol(argv[i + 1], &end, 10);
            usable = end != argv[i + 1] && *end == 0 && extra >= 0 && extra <= 1000;
        } else if (std::strcmp(argv[i], "--mission-seconds") == 0) {
            seconds = std::strtod(argv[i + 1], &end);
            usable = end != argv[i + 1] && *end == 0 && seconds >= 1.0 && seconds <= 3600.0;
        } else {
            usable = false;
        }
    }
    if (!usable) {
        std::fprintf(stderr,
                     "usage: make_sample_data <data folder> [--extra-characters <0..1000>] "
                     "[--mission-seconds <1..3600>]\n");
        return 2;
    }
    std::string error;
    const std::vector<std::string> written = WriteSampleData(argv[1], &error, int(extra), float(seconds));
    if (written.empty()) {
        std::fprintf(stderr, "make_sample_data: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& path : written) std::printf("%s\n", path.c_str());
    return 0;
}
