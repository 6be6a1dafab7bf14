// A screenshot the game wrote (TGA), for tests that look at what it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The picture as the TGA reader lays it out: pixel (x, y) with y upward from
// the bottom row, 0xRRGGBB. Empty when the file is missing or not a 32-bit
// picture.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;

    Screenshot() = default;
    explicit Screenshot(const std::string& path);
    bool Empty() const { return rgb.empty(); }
    // Black outside the picture.
    uint32_t At(int x, int y) const;
    // Pixels inside the rectangle [x0, x1) × [y0, y1) (pixels) that the test accepts.
    template <class F>
    int Count(int x0, int x1, int y0, int y1, F accept) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += accept(At(x, y)) ? 1 : 0;
        return n;
    }
};
