/*
 * Builds and samples a two-key Bezier curve that leads an object from its location to the head
 * node of its path. BuildMotion picks the tangents from the object and its path and passes them to
 * BuildClip, which stores them in the clip's shape, writes the keys and settles the length.
 * EvaluateClip then reads points by time. The shape and duration are enough to make the track
 * again, which RestoreClip does, while the heap and track are created on demand and go together in
 * FreeClip.
 */
#include "game/ai/motion_clip.h"

#include <cmath>
#include <cstring>

#include "engine/anim/anm_anim.h"
#include "engine/anim/anm_eval.h"
#include "engine/maplib/map_memory.h"
#include "game/ai/pathing_grid.h"

namespace {

// A vector Bezier key: time (ms), a word, incoming and outgoing tangents, the point.
struct ClipKey {
    // The fields lie over the engine's raw key memory, so their order and the total of 44 bytes
    // (two words and nine floats) must match its vector Bezier key.
    int32_t time;
    uint32_t word;
    float in[3];
    float out[3];
    float value[3];
};
static_assert(sizeof(ClipKey) == 44);

constexpr float kPerMillisecond = 0.001f;
constexpr int kLengthSamples = 10;

// Valid only once EnsureTrack has succeeded, and for keys 0 and 1.
ClipKey* KeyOf(const MotionClip* clip, uint32_t i) {
    return static_cast<ClipKey*>(clip->track->Key(i));
}

// The track's point at a time in milliseconds (past its last key: the end point).
void Sample(const MotionClip* clip, int32_t milliseconds, float* out) {
    ANM_KeyInterval interval{};
    interval.time = milliseconds;
    ANM_FindKey(clip->track, &interval);
    ANM_Interpolate(clip->track, &interval, out);
}

float HorizontalDistance(const float* a, const float* b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

namespace {

// The heap and the track on first use; false when either cannot be had.
bool EnsureTrack(MotionClip* clip) {
    if (clip->track != nullptr) return true;
    // The heap is kept if making the track fails, so a later call reuses it instead of making
    // another.
    if (clip->heap == nullptr) clip->heap = MAP_InitHeap(nullptr, 2, nullptr);
    if (clip->heap == nullptr) return false;
    clip->track = ANM_CreateKeyTrack(0, clip->heap, 2, ANM_KEY_VECTOR_BEZIER);
    if (clip->track == nullptr) return false;
    clip->track->flags = ANM_TRACK_NO_REMAP;
    // The count is set by hand because WriteKeys fills both keys in place.
    clip->track->count = 2;
    return true;
}

// Writes the two keys from the clip's shape, the second at the given time.
void WriteKeys(MotionClip* clip, int32_t endTime) {
    // The shape holds four vectors: start point, start tangent, end point and the end's incoming
    // tangent. Each key's other tangent is the negated one, so the curve runs straight through the
    // key. Clearing first leaves the first key at time 0.
    ClipKey* first = KeyOf(clip, 0);
    ClipKey* last = KeyOf(clip, 1);
    std::memset(first, 0, sizeof(ClipKey));
    std::memset(last, 0, sizeof(ClipKey));
    for (int i = 0; i < 3; ++i) {
        first->value[i] = clip->shape[i];
        first->out[i] = clip->shape[3 + i];
        first->in[i] = -clip->shape[3 + i];
        last->value[i] = clip->shape[6 + i];
        last->in[i] = clip->shape[9 + i];
        last->out[i] = -clip->shape[9 + i];
    }
    last->time = endTime;
}

}  // namespace

// Rebuilds the clip in place and returns its length in whole seconds, so a clip under a second
// returns 0. A return of 0 also means that no track could be made, in which case the old shape and
// duration are untouched.
uint32_t BuildClip(const float* start, MotionClip* clip, const float* startTangent, const float* end,
                   const float* next, const float* endTangent) {
    if (!EnsureTrack(clip)) return 0;
    // 1: the start, leaving along the start tangent.
    for (int i = 0; i < 3; ++i) {
        const float t = startTangent != nullptr ? startTangent[i] : 0.0f;
        clip->shape[i] = start[i];
        clip->shape[3 + i] = kPerMillisecond * t;
    }
    // 2: the end, shaped toward the next point or along the end tangent.
    float tangent[3] = {0.0f, 0.0f, 0.0f};
    // An incoming tangent points backward, from the end toward where the curve came from. With
    // start (0, 0) and next (3, 4) the unit vector is (-0.6, -0.8), stored as (-0.0006, -0.0008).
    // A next point takes priority over an end tangent, which is negated for the same reason.
    if (next != nullptr) {
        tangent[0] = start[0] - next[0];
        tangent[1] = start[1] - next[1];
        const float length = std::sqrt(tangent[0] * tangent[0] + tangent[1] * tangent[1]);
        // A vector too short to normalise is left as it is.
        if (length > 1e-6f) {
            tangent[0] /= length;
            tangent[1] /= length;
        }
        for (float& t : tangent) t *= kPerMillisecond;
    } else if (endTangent != nullptr) {
        for (int i = 0; i < 3; ++i) tangent[i] = -kPerMillisecond * endTangent[i];
    }
    for (int i = 0; i < 3; ++i) {
        clip->shape[6 + i] = end[i];
        clip->shape[9 + i] = tangent[i];
    }
    // 3: a millisecond per rounded unit of horizontal distance, at least one.
    uint32_t duration = 1000u * uint32_t(HorizontalDistance(start, end) + 0.5f);
    if (duration < 1) duration = 1;
    WriteKeys(clip, int32_t(duration));
    // 4: a curve much longer than its chord may lengthen the clip.
    float sum = 0.0f, previous[3];
    // The samples are a quarter of the length apart, so the fifth lands on the end key. Later ones
    // repeat the end point and add nothing to the sum.
    for (int i = 0; i < kLengthSamples; ++i) {
        float point[3];
        Sample(clip, int32_t(float(i) * 0.25f * float(duration) + 0.5f), point);
        if (i > 0) sum += HorizontalDistance(previous, point);
        std::memcpy(previous, point, sizeof(previous));
    }
    if (float(duration) < sum) {
        duration = uint32_t(sum + 0.5f);
        if (duration < 1) duration = 1;
    }
    // Only the time of the second key changes here; points and tangents stay as written.
    KeyOf(clip, 1)->time = int32_t(duration);
    clip->duration = duration;
    return duration / 1000u;
}

bool IsUsableClip(const MotionClip* clip) {
    // A length of 0 marks a clip never built, whose shape is not read, so it passes without
    // further tests.
    if (clip->duration == 0) return true;
    // Key times are signed, so a larger length would turn negative in the cast.
    if (clip->duration > uint32_t(INT32_MAX)) return false;
    for (float v : clip->shape)
        if (!std::isfinite(v)) return false;
    return true;
}

bool RestoreClip(MotionClip* clip) {
    // A clip never built has no track.
    if (clip->duration == 0) FreeClip(clip);
    if (clip->duration == 0 || !IsUsableClip(clip) || !EnsureTrack(clip)) return false;
    WriteKeys(clip, int32_t(clip->duration));
    return true;
}

void EvaluateClip(const MotionClip* clip, float time, float* out) {
    if (clip == nullptr || clip->track == nullptr || clip->track->count == 0) return;
    // Rounds to the nearest millisecond: 1.2346 s becomes 1235.
    float milliseconds = std::trunc(time * 1000.0f + 0.5f);
    // Written as a negated test so that a time that is not a number also ends up at the clip's
    // end.
    if (!(milliseconds <= float(clip->duration))) milliseconds = float(clip->duration);
    if (milliseconds < 0.0f) milliseconds = 0.0f;
    Sample(clip, int32_t(milliseconds), out);
}

void FreeClip(MotionClip* clip) {
    if (clip == nullptr) return;
    // The track was made in this heap and goes with it, so both pointers must be cleared together.
    // The shape is left as it was.
    if (clip->heap != nullptr) MAP_FreeAll(clip->heap);
    clip->heap = nullptr;
    clip->track = nullptr;
    clip->duration = 0;
}

void BuildMotion(Object* object, const float* startTangent) {
    if (object == nullptr) return;
    AIPath* path = object->GetPath();
    const auto* head = static_cast<const PathNode*>(path->path);
    if (head == nullptr) return;
    float location[3], velocity[3], forward[3], heading[3] = {0.0f, 0.0f, 0.0f};
    object->GetLocation(location);
    object->GetLinearVelocity(velocity);
    object->GetForward(forward);
    object->GetHeading2D(velocity, heading);
    // 1: the start tangent.
    float start[3];
    if (startTangent != nullptr) {
        std::memcpy(start, startTangent, sizeof(start));
    } else {
        // A blend of 0 follows the heading and 1 the forward vector. At 0.25, heading (1, 0) and
        // forward (0, 1) give (0.75, 0.25); the result is not normalised again.
        const float b = object->GetFacingBlend();
        for (int i = 0; i < 2; ++i) start[i] = (1.0f - b) * heading[i] + b * forward[i];
        start[2] = 0.0f;
    }
    // 2: the end shape.
    const float* next = head->next != nullptr ? head->next->position : nullptr;
    float end[3];
    const float* endTangent = nullptr;
    // Only the last node chooses its own arrival: straight along the line from the object, along
    // the node's facing, or by default along the present heading. With a node after it, BuildClip
    // shapes the end from that node instead.
    if (next == nullptr) {
        if ((head->flags & PATH_NODE_TANGENT) != 0) {
            end[0] = head->position[0] - location[0];
            end[1] = head->position[1] - location[1];
            end[2] = 0.0f;
            const float length = std::sqrt(end[0] * end[0] + end[1] * end[1]);
            // An object already at the node gets a zero tangent instead of a division by zero.
            if (length > 0.0f) {
                end[0] /= length;
                end[1] /= length;
            }
            endTangent = end;
        } else if ((head->flags & PATH_NODE_FACING) != 0) {
            endTangent = head->facing;
        } else {
            endTangent = heading;
        }
    }
    // The new clip starts at the present location, so the clock goes back to 0 and lastLoc is set
    // to the same point.
    path->maxTime = int32_t(BuildClip(location, &path->clip, start, head->position, next, endTangent));
    path->curTime = 0.0f;
    std::memcpy(path->lastLoc, location, sizeof(path->lastLoc));
}
