#include "game/ai/steering.h"

#include <cmath>

float SteerArrive(const float* target, float* out, const float* position, float radius, float gain,
                  float factor) {
    const float d[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float k = gain;
    if (radius != 0.0f && distance > radius) k = gain * radius / distance;
    if (k == 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return 0.0f;
    }
    for (int i = 0; i < 3; ++i) out[i] = d[i] * k;
    return factor / k;
}

float SteerApproachClamped(const float* position, const float* target, float* out, float* length,
                           float minimum, float maximum, float factor, float deadZone) {
    const float o[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    const float distance = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    if (distance <= deadZone || !(distance > 0.0f)) {
        for (int i = 0; i < 3; ++i) out[i] = o[i];
        return distance;
    }
    float f = distance * factor;
    if (f < minimum) f = minimum;
    if (f > maximum) f = maximum;
    for (int i = 0; i < 3; ++i) out[i] = o[i] * (f / distance);
    if (length != nullptr) *length = f;
    return distance;
}
