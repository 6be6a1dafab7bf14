// The keyframe drive: a key-framed body is moved toward a target by giving
// it the velocities that reach the target in 1 / gain seconds (a gain of 1 /
// the step time reaches it in one step).
#include <cmath>

#include "engine/math/kiv_quat.h"
#include "game/physics/physics_world.h"

void PhysicsWorld::DriveKeyframed(PhysicsBody* body, const float* position, const float* rotation,
                                  float gain) {
    if (body == nullptr || position == nullptr || !(gain > 0.0f)) return;
    float at[3];
    GetBodyPosition(body, at);
    const float linear[3] = {(position[0] - at[0]) * gain, (position[1] - at[1]) * gain,
                             (position[2] - at[2]) * gain};
    SetBodyLinearVelocity(body, linear);
    if (rotation == nullptr) return;
    // The turn still to go: the inverse of the current rotation, then the target's.
    float current[4], inverse[4], turn[4];
    GetBodyRotation(body, current);
    KIV_QuatInverse(current, inverse);
    KIV_QuatMultiply(inverse, rotation, turn);
    if (turn[3] < 0.0f)
        for (float& v : turn) v = -v;  // the shorter way round
    const float s = std::sqrt(turn[0] * turn[0] + turn[1] * turn[1] + turn[2] * turn[2]);
    float angular[3] = {0.0f, 0.0f, 0.0f};
    if (s > 1e-7f) {
        const float angle = 2.0f * std::atan2(s, turn[3]);
        for (int k = 0; k < 3; ++k) angular[k] = turn[k] / s * angle * gain;
    }
    SetBodyAngularVelocity(body, angular);
}
