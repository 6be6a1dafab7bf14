// A screenshot the game wrote (TGA), for tests that look at what it shows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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
    // The runs of rows of [y0, y1) that hold an accepted pixel within
    // [x0, x1), bottom up, as {first row, last row + 1}: one run per line
    // of text that stands clear of the next.
    template <class F>
    std::vector<std::pair<int, int>> Bands(int x0, int x1, int y0, int y1, F accept) const {
        std::vector<std::pair<int, int>> bands;
        for (int y = y0; y < y1; ++y) {
            if (Count(x0, x1, y, y + 1, accept) == 0) continue;
            if (!bands.empty() && bands.back().second == y)
                bands.back().second = y + 1;
            else
                bands.emplace_back(y, y + 1);
        }
        return bands;
    }
    // The gaps between the words of one line of text inside the rectangle:
    // runs of at least minGap columns without an accepted pixel, between the
    // first and the last column that has one. A space drawn as an underscore
    // joins its words and leaves no gap.
    template <class F>
    int WordGaps(int x0, int x1, int y0, int y1, int minGap, F accept) const {
        int gaps = 0, blank = 0;
        bool started = false;
        for (int x = x0; x < x1; ++x) {
            if (Count(x, x + 1, y0, y1, accept) == 0) {
                ++blank;
                continue;
            }
            if (started && blank >= minGap) ++gaps;
            started = true;
            blank = 0;
        }
        return gaps;
    }
};

// Pixels of the screenshot at the path inside a rectangle (fractions of its
// width and height, y upward) that the test accepts; -1 when the file is
// missing or not a 32-bit picture.
template <class F>
int CountPixels(const std::string& path, float x0, float x1, float y0, float y1, F accept) {
    const Screenshot shot(path);
    if (shot.Empty()) return -1;
    const float w = float(shot.width), h = float(shot.height);
    return shot.Count(int(x0 * w), int(x1 * w), int(y0 * h), int(y1 * h), accept);
}
