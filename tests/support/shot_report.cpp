/*
 * Cuts one screenshot's block out of the game's channel text and reads its camera from it, so that
 * tests can search the block's lines and convert between pixels and world points. ReadShot comes
 * first, since the conversions divide by or scale with the focal lengths it parses.
 */
#include "tests/support/shot_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool Shot::Find(const std::string& prefix, const char* format, float* x, float* y, float* depth) const {
    // A match in mid-line is skipped, and a line that doesn't yield three floats doesn't end the
    // search, though it may already have overwritten some outputs.
    for (size_t at = lines.find(prefix); at != std::string::npos; at = lines.find(prefix, at + 1)) {
        if (at != 0 && lines[at - 1] != '\n') continue;
        if (std::sscanf(lines.c_str() + at + prefix.size(), format, x, y, depth) == 3) return true;
    }
    return false;
}

void Shot::World(float x, float y, float depth, float* out) const {
    // Depth runs along forward, not along the pixel's ray: with focal 500 and centre 320, x 420 at
    // depth 10 gives across 2.
    const float across = (x - centre[0]) / focal[0] * depth, upward = (y - centre[1]) / focal[1] * depth;
    for (int i = 0; i < 3; ++i) out[i] = camera[i] + across * right[i] + upward * up[i] + depth * forward[i];
}

bool Shot::Pixel(const float world[3], float* x, float* y) const {
    float depth = 0.0f, across = 0.0f, upward = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = world[i] - camera[i];
        depth += d * forward[i];
        across += d * right[i];
        upward += d * up[i];
    }
    // Written as a negation so that a NaN depth fails too; x and y then stay untouched.
    if (!(depth > 0.01f)) return false;
    *x = centre[0] + focal[0] * across / depth;
    *y = centre[1] + focal[1] * upward / depth;
    return true;
}

float Shot::Pitch() const {
    return std::asin(std::clamp(forward[2], -1.0f, 1.0f)) * 57.29578f;
}

Shot ReadShot(const std::string& channel, const std::string& name) {
    Shot shot;
    // The newline keeps "a1" from matching "a10".
    const size_t at = channel.find("screenshot " + name + "\n");
    if (at == std::string::npos) return shot;
    const size_t end = channel.find("decals active ", at);
    // Without an end marker the count is clipped, taking the rest of the channel.
    shot.lines = channel.substr(at, end - at);
    const size_t camera = shot.lines.find("shot_camera "), view = shot.lines.find("shot_view ");
    shot.found = camera != std::string::npos && view != std::string::npos &&
                 std::sscanf(shot.lines.c_str() + camera, "shot_camera %f %f %f", &shot.camera[0],
                             &shot.camera[1], &shot.camera[2]) == 3 &&
                 std::sscanf(shot.lines.c_str() + view,
                             "shot_view forward %f %f %f up %f %f %f right %f %f %f focal %f %f centre %f %f",
                             &shot.forward[0], &shot.forward[1], &shot.forward[2], &shot.up[0], &shot.up[1],
                             &shot.up[2], &shot.right[0], &shot.right[1], &shot.right[2], &shot.focal[0],
                             &shot.focal[1], &shot.centre[0], &shot.centre[1]) == 13;
    return shot;
}
