// The seed corpus of every fuzz target, written with the test-support format
// writers: small well-formed inputs of each reader, a few damaged ones, and
// inputs that once found faults. The fuzz targets start from these, so that
// they reach the reader's depths at once instead of stopping at its header.
//
// Seeds live in fuzz/corpus/<target>/<name>; tools/make_fuzz_seeds writes
// them there, and a test checks that the stored ones still match.
#pragma once
#include <string>
#include <vector>

struct FuzzSeed {
    std::string target;  // the fuzz target's name, e.g. "tga_fuzz"
    std::string name;    // the file name in the target's corpus folder
    std::string bytes;
};

std::vector<FuzzSeed> MakeFuzzSeeds();
