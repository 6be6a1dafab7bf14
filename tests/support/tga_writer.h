// Writes TGA files for tests: true colour (15, 16, 24, 32 bits), colour-mapped
// with 8-bit indices, grey, each raw or run-length coded, stored bottom-up or
// top-down and left to right or right to left.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TgaWriteOptions {
    int imageType = 2;         // 1 colour-mapped, 2 true colour, 3 grey
    bool rle = false;          // adds 8 to the type and codes the pixels in packets
    int bitsPerPixel = 32;     // 8, 15, 16, 24 or 32
    int alphaBits = -1;        // descriptor bits 0-3; -1: 8 for 32 bits, 1 for 16, else 0
    bool topDown = false;      // descriptor bit 5: first stored row is the top row
    bool rightToLeft = false;  // descriptor bit 4
    std::string id;            // identification field
    // Colour map: entries as stored values of mapEntryBits bits (A8R8G8B8 for
    // 24 and 32, the 16-bit value for 15 and 16). Written when not empty.
    std::vector<uint32_t> map;
    int mapFirst = 0;
    int mapEntryBits = 24;
};

// pixels: stored values (A8R8G8B8 for 24/32 bits, the 16-bit value for 15/16,
// the byte for 8), width x height of them, top row first, left to right as
// the picture is seen. The writer stores them in the order the options ask.
std::string WriteTga(const TgaWriteOptions& options, int width, int height,
                     const std::vector<uint32_t>& pixels);
