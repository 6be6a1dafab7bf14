/*
 * Turns positions, targets and facings into velocities, steps and launch vectors, and moves an
 * object along its planned path. The vector routines work on plain float arrays owned by the
 * caller and write their result through out. SteerAlongPath differs in that it reads the global
 * clock, advances the clip time and chased point stored in the object's path, and applies the
 * result to the object. Running it twice in a frame would therefore move the chased point twice.
 */
#include "game/ai/steering.h"

#include <algorithm>
#include <cmath>

#include "engine/core/kiv_clock.h"
#include "game/ai/motion_clip.h"
#include "game/ai/pathing_grid.h"
#include "game/objects/object.h"

float SteerArrive(const float* target, float* out, const float* position, float radius, float gain,
                  float factor) {
    const float d[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float k = gain;
    // Beyond the radius the speed levels off at gain x radius. With gain 2 and radius 5, a
    // distance of 3 gives speed 6, while a distance of 20 gives k = 0.5 and speed 10. A radius of
    // 0 turns the limit off.
    if (radius != 0.0f && distance > radius) k = gain * radius / distance;
    // Leaves before factor / k would divide by zero.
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
    // The second test catches a zero distance when the dead zone is negative, which would
    // otherwise be divided by below. The caller must set length beforehand, since this exit does
    // not write it.
    if (distance <= deadZone || !(distance > 0.0f)) {
        for (int i = 0; i < 3; ++i) out[i] = o[i];
        return distance;
    }
    // With factor 0.5, minimum 1 and maximum 4, a distance of 20 gives 10 and is cut to 4, while a
    // distance of 1.5 gives 0.75 and is raised to 1.
    float f = distance * factor;
    if (f < minimum) f = minimum;
    if (f > maximum) f = maximum;
    for (int i = 0; i < 3; ++i) out[i] = o[i] * (f / distance);
    if (length != nullptr) *length = f;
    return distance;
}

float SteerSeekInCone(const float* target, float* out, const float* position, const float* facing,
                      float radius, float gain, float factor, float exponent) {
    const float d[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float k = gain;
    if (radius != 0.0f && length > radius) k = gain * radius / length;
    if (k == 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return 0.0f;
    }
    float c = 0.0f;
    const float dot = d[0] * facing[0] + d[1] * facing[1] + d[2] * facing[2];
    // facing must have unit length for this to be a cosine. A target behind leaves c at 0 and so
    // gets the full weight, like one directly to the side.
    if (length > 0.0001f && dot >= 0.0f) c = std::min(dot / length, 1.0f);
    const float s = std::clamp(std::sqrt(std::max(1.0f - c * c, 0.0f)), 0.0f, 1.0f);
    // At 30 degrees off the facing s is 0.5, so an exponent of 2 leaves a quarter of the velocity.
    // The returned value does not include this weight.
    const float weight = k * std::fabs(std::pow(s, exponent));
    for (int i = 0; i < 3; ++i) out[i] = d[i] * weight;
    return factor / k;
}

void CalcLaunchVelocity(float* out, const float* start, const float* target, float speed, float gravity,
                        bool fixedSpeed) {
    float u[2] = {target[0] - start[0], target[1] - start[1]};
    const float d = std::sqrt(u[0] * u[0] + u[1] * u[1]);
    const float h = target[2] - start[2];
    if (!(d > 1e-6f) || !(speed > 0.0f)) {
        // No horizontal flight: straight up to the target's height (the top of
        // the throw), or nothing.
        out[0] = out[1] = 0.0f;
        // The speed whose rise ends exactly at h: gravity -10 and h = 5 give 10.
        out[2] = gravity < 0.0f && h > 0.0f ? std::sqrt(-2.0f * gravity * h) : 0.0f;
        return;
    }
    u[0] /= d;
    u[1] /= d;
    // 2: the flight time at the speed, and the climb that meets the target then.
    const float t0 = d / speed;
    // Solves h = vz x t0 + gravity x t0^2 / 2 for vz. A level target 20 away at speed 10 with
    // gravity -10 gives t0 = 2 and vz = 10.
    const float vz = (h - 0.5f * gravity * t0 * t0) / t0;
    float horizontal = speed;
    // 4: a shot still rising at t0 meets the target height again on the way down.
    if (!fixedSpeed && gravity != 0.0f) {
        const float radicand = vz * vz + 2.0f * gravity * h;
        // In exact numbers the radicand is (vz + gravity x t0)^2, so only rounding can push it
        // below zero.
        const float m = radicand > 0.0f ? std::sqrt(radicand) : 0.0f;
        const float r1 = (m - vz) / gravity, r2 = (-vz - m) / gravity;
        float r = t0;
        if (r1 > 0.0f && r1 > r2)
            r = r1;
        else if (r2 > 0.0f && r2 > r1)
            r = r2;
        // For d = 10, speed 10, gravity -10 and h = 20, t0 is 1 and vz is 25. The roots are 1 and
        // 4, so the shot takes the later one and its horizontal speed falls to 2.5.
        if (r > t0) horizontal = d / r;
    }
    out[0] = u[0] * horizontal;
    out[1] = u[1] * horizontal;
    out[2] = vz;
}

void SteerAlongPath(Object* object) {
    if (object == nullptr) return;
    AIPath* path = object->GetPath();
    const auto* head = static_cast<const PathNode*>(path->path);
    if (head == nullptr) return;
    const float dt = g_kivClock.dt;
    float speeds[3] = {0.0f, 0.0f, 0.0f};
    object->GetMoveSpeeds(&speeds[0], &speeds[1], &speeds[2]);
    float location[3];
    object->GetLocation(location);
    if ((head->flags & PATH_NODE_ARRIVING) != 0) {
        // 1: the final approach, straight at the point.
        float direction[2] = {head->position[0] - location[0], head->position[1] - location[1]};
        const float distance = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
        if (distance > 0.0f) {
            direction[0] /= distance;
            direction[1] /= distance;
        }
        float speed = speeds[0];
        // Keeps the last step from passing the point: 0.1 away with a step of 0.05 seconds gives
        // speed 2. With dt at 0 the test fails, so nothing is divided by it.
        if (distance < dt * speed) speed = distance / dt;
        const float velocity[3] = {direction[0] * speed, direction[1] * speed, 0.0f};
        object->SetLinearVelocity(velocity);
    } else {
        // 2: the chased point moves on along the clip while the object keeps up.
        const float step = dt * speeds[1];
        const float dx = path->lastLoc[0] - location[0], dy = path->lastLoc[1] - location[1];
        // If the object falls too far behind, the clip time stands still and the point waits. With
        // a step of 0.1 the limit is 8 and the clip time advances by 0.4.
        if (std::sqrt(dx * dx + dy * dy) <= 80.0f * step) {
            path->curTime += 4.0f * step;
            EvaluateClip(&path->clip, path->curTime, path->lastLoc);
        }
        object->MoveTowards(path->lastLoc, speeds[0], speeds[1], speeds[2]);
    }
    float velocity[3];
    // The turn follows the body's actual velocity, read back here, not the direction of the chased
    // point.
    object->GetLinearVelocity(velocity);
    object->TurnTowards(velocity, 16.0f);
}
