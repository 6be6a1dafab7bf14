// Steering routines: small vector functions that turn a position and a
// target into a velocity or a step. They keep no state; the object force
// operations, the path follower and the AI behaviours use them.
//
//   SteerArrive            a velocity towards the target, proportional to the
//                          distance up to a slow-down radius; answers factor / gain
//   SteerApproachClamped   a step towards the target, its length clamped, the raw
//                          offset inside the dead zone; answers the distance
#pragma once

// out = (target - position) x k, k = gain, or gain x radius / distance when the
// radius is not 0 and the distance exceeds it. Answers factor / k; a k of 0
// gives a zero velocity and 0.
float SteerArrive(const float* target, float* out, const float* position, float radius, float gain,
                  float factor);

// o = target - position, D = |o|. Within the dead zone out = o and length is
// not written; else out = o rescaled to f = clamp(D x factor, minimum,
// maximum) (raised to the minimum first, then lowered to the maximum) and
// length = f. Answers D.
float SteerApproachClamped(const float* position, const float* target, float* out, float* length,
                           float minimum, float maximum, float factor, float deadZone);
