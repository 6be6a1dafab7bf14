// Motion clips: the procedural two-key curve that carries a path follower
// smoothly from where it stands to the head node of its path.
//
// A clip is a key track of the engine's vector Bezier key type in a small
// animation heap of the object's own (MotionClip, in the object's AIPath).
// Tangents are stored per millisecond (a unit direction scaled by 0.001), so
// the clip moves about one world unit per second of clip time: clip time is
// in effect distance along the curve.
//
//   BuildClip      (start, clip, start tangent, end, next point or null, end tangent or null)
//                  -> the clip's length in whole seconds
//   EvaluateClip   the clip's point at a time (seconds), within its length
//   FreeClip       frees the clip's heap; the next BuildClip makes a new one
//   IsUsableClip   whether a clip's length and shape (as read from a save) can be made into a track
//   RestoreClip    makes the track again from the clip's length and shape; false (and no
//                  track) for a clip never built, false for one not usable
//   BuildMotion    rebuilds an object's clip toward the head node of its path
#pragma once
#include <cstdint>

#include "game/objects/object.h"

uint32_t BuildClip(const float* start, MotionClip* clip, const float* startTangent, const float* end,
                   const float* next, const float* endTangent);
void EvaluateClip(const MotionClip* clip, float time, float* out);
void FreeClip(MotionClip* clip);
bool IsUsableClip(const MotionClip* clip);
bool RestoreClip(MotionClip* clip);
// The start tangent is the given one, or else a blend of the object's
// heading and its forward vector; sets the path's maxTime, curTime and lastLoc.
void BuildMotion(Object* object, const float* startTangent);
