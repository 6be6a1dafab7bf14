// What the game's channel reports of a screenshot it took: the camera, the
// view's axes and lens, and the lines that say where things project.
#pragma once

#include <string>

struct Shot {
    bool found = false;
    float camera[3] = {}, forward[3] = {}, up[3] = {}, right[3] = {}, focal[2] = {}, centre[2] = {};
    std::string lines;  // the report's lines of the shot

    // Where a report line that starts with the prefix puts a point: its
    // pixel and depth (the three numbers after the prefix's words and
    // skipped fields).
    bool Find(const std::string& prefix, const char* format, float* x, float* y, float* depth) const;
    // The world point of a pixel and depth of the shot.
    void World(float x, float y, float depth, float* out) const;
    // The pixel (y upward, as Screenshot lays it out) a world point projects
    // to; false when the point is not in front of the camera.
    bool Pixel(const float world[3], float* x, float* y) const;
    // The view's pitch, in degrees (up is positive).
    float Pitch() const;
};

// The report of the screenshot of that file name in the channel's text (not
// found when it has none).
Shot ReadShot(const std::string& channel, const std::string& name);
