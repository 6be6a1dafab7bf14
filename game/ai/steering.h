// Steering routines: small vector functions that turn a position and a
// target into a velocity or a step. They keep no state; the object force
// operations, the path follower and the AI behaviours use them.
//
//   SteerArrive            a velocity towards the target, proportional to the
//                          distance up to a slow-down radius; answers factor / gain
//   SteerApproachClamped   a step towards the target, its length clamped, the raw
//                          offset inside the dead zone; answers the distance
//   SteerSeekInCone        a velocity towards a target that lies across the facing,
//                          none straight ahead
//   CalcLaunchVelocity     a ballistic launch from a start to a target
//   SteerAlongPath         the per-frame steering of an object along its path's clip
#pragma once

class Object;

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

// d = target - position, L = |d|; the gain is reduced by radius / L as in
// SteerArrive; c = (d . facing) / L within [0, 1] (0 when L <= 0.0001 or the
// dot product is negative), s = sqrt(1 - c^2); out = d x gain x |s^exponent|.
// Answers factor / gain; a zero gain gives a zero velocity and 0.
float SteerSeekInCone(const float* target, float* out, const float* position, const float* facing,
                      float radius, float gain, float factor, float exponent);

// The launch velocity from start to target at the horizontal speed (gravity
// signed, negative downward). Without fixedSpeed a target so high that the
// shot still rises at the planned flight time lowers the horizontal speed so
// that the shot meets it on the way down. A target straight above or below,
// a speed of 0 or a gravity of 0 gives a finite velocity: straight up (or
// down) to the target's height, or zero.
void CalcLaunchVelocity(float* out, const float* start, const float* target, float speed, float gravity,
                        bool fixedSpeed);

// Once a frame for an object that follows its path (the path follower calls
// it): during an exact arrival the velocity points straight at the head
// node; otherwise the point the object chases moves along the clip while the
// object keeps up with it and a move force is queued toward it. The object
// turns toward its heading.
void SteerAlongPath(Object* object);
