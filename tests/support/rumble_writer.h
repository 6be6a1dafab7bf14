// Writes controller rumble chunks (tag 0x00FFDBAC): definition count, name
// table size, the name table image (name -> index), then 2112 bytes per
// definition (name, two motor blocks of nine floats, a waveform word and 250
// sample slots, which the reader fills itself).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RumbleMotorSpec {
    float delay = 0, attack = 0, hold = 0, release = 0, finalLevel = 0, fadeOut = 0;
    float period = 0, cycles = 1, amplitude = 1;
    uint32_t waveform = 0;
};

struct RumbleSpec {
    std::string name;
    RumbleMotorSpec motors[2];
};

std::string WriteRumbleChunk(const std::vector<RumbleSpec>& rumbles);
