// Writes the fuzz targets' seed corpora:
//
//   make_fuzz_seeds <corpus folder>          writes <folder>/<target>/<seed> for every seed
//   make_fuzz_seeds --check <corpus folder>  writes nothing; names every seed that is missing
//                                            or differs, and fails when there is one
//
// Files in the corpus folders that are not seeds of this program (inputs kept
// from fuzzing runs) are left alone.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/fuzz_seeds.h"

namespace {

bool ReadWhole(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool MakeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[argc - 1];
    int problems = 0;
    for (const FuzzSeed& seed : MakeFuzzSeeds()) {
        const std::string folder = root + "/" + seed.target;
        const std::string path = folder + "/" + seed.name;
        if (check) {
            std::string stored;
            if (!ReadWhole(path, &stored) || stored != seed.bytes) {
                std::fprintf(stderr, "%s: missing or out of date\n", path.c_str());
                ++problems;
            }
            continue;
        }
        std::ofstream out;
        if (MakeFolder(root) && MakeFolder(folder)) out.open(path, std::ios::binary | std::ios::trunc);
        out.write(seed.bytes.data(), std::streamsize(seed.bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "%s: could not be written\n", path.c_str());
            ++problems;
        }
    }
    if (check && problems > 0)
        std::fprintf(stderr, "Run make_fuzz_seeds %s to write the seeds again.\n", root.c_str());
    return problems == 0 ? 0 : 1;
}
