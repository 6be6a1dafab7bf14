// Hand-made save bodies for the fuzz target and its seeds: a record that
// holds one member of each kind the archive reads without a running game
// (data, structures, texts, times, relative pointers, hooks, hook lists,
// object lists, forces), saved as a registered singleton.
#pragma once
#include <cstdint>
#include <string>

// A body of the sample record; variant picks its values (0..3): texts,
// list lengths and hooks differ between variants.
std::string WriteSampleSaveBody(int variant);
// Reads bytes as a body into a fresh sample record; answers whether it was accepted.
bool ReadSampleSaveBody(const uint8_t* bytes, size_t size);
