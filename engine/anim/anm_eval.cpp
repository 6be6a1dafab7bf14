/*
 * Turns an animation tick into node transforms and world matrices. A track lookup picks a pair of
 * keys and a fraction, the track's routine blends them, and the results form a local transform
 * memoised in the node. Matrix requests climb the parent chain to the first node whose cache entry
 * carries the caller's stamp, then work back down, since each world matrix is built from its
 * parent's. Blending requests first merge several channels into one list of levels. A new pose in
 * the same cache needs a new stamp, and nodes need their cache indices before any matrix is asked
 * for.
 */
#include "engine/anim/anm_eval.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/anim/anm_skinning.h"
#include "engine/core/kiv_debug.h"
#include "engine/math/kiv_quat.h"

namespace {

// Keys are read by byte offset because their layout differs by key type; memcpy keeps the read
// free of alignment and aliasing rules.
float F(const void* key, uint32_t offset) {
    float value;
    std::memcpy(&value, static_cast<const uint8_t*>(key) + offset, 4);
    return value;
}

uint32_t U(const void* key, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(key) + offset, 4);
    return value;
}

int32_t KeyTime(const void* key) {
    return int32_t(U(key, 0));
}

void Quat(const void* key, uint32_t offset, float* out) {
    std::memcpy(out, static_cast<const uint8_t*>(key) + offset, 16);
}

// A packed key holds a whole quaternion in one 32-bit word, so out receives four floats from four
// bytes.
void Packed(const void* key, uint32_t offset, float* out) {
    KIV_QuatDecompress(out, U(key, offset));
}

// Hermite with ease, per component: value, out tangent and in tangent offsets.
void Hermite(const ANM_KeyInterval& in, int n, uint32_t value, uint32_t outTangent, uint32_t inTangent,
             float* out) {
    const void* k1 = in.firstKey;
    const void* k2 = in.secondKey;
    // The ease leaving the interval belongs to the first key and the ease entering it to the
    // second, hence the different offsets 20 and 16.
    const float s = ANM_Ease(in.t, F(k1, 20), F(k2, 16));
    const float s2 = s * s, s3 = s2 * s;
    for (int i = 0; i < n; ++i) {
        const uint32_t at = 4 * uint32_t(i);
        // The four weights are 1, 0, 0, 0 at s = 0 and 0, 1, 0, 0 at s = 1, so the curve meets
        // both keys exactly. At s = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
        out[i] = (2 * s3 - 3 * s2 + 1) * F(k1, value + at) + (3 * s2 - 2 * s3) * F(k2, value + at) +
                 (s3 - 2 * s2 + s) * F(k1, outTangent + at) + (s3 - s2) * F(k2, inTangent + at);
    }
}

constexpr uint32_t kTangentHold = 2;

// Bezier per component, or the held value when either tangent is a hold.
void Bezier(const ANM_KeyInterval& in, int n, uint32_t inTangent, uint32_t outTangent, uint32_t value,
            float* out) {
    const void* k1 = in.firstKey;
    const void* k2 = in.secondKey;
    // Each key's word at offset 4 carries two 3-bit tangent kinds: bits 10 to 12 for the side
    // leaving the key, bits 7 to 9 for the side entering it.
    const uint32_t outKind = (U(k1, 4) >> 10) & 7, inKind = (U(k2, 4) >> 7) & 7;
    if (outKind == kTangentHold || inKind == kTangentHold) {
        // A hold steps rather than blends: the first key's value stands until t is exactly 1,
        // where the second key's takes over.
        const void* held = in.t == 1.0f ? k2 : k1;
        for (int i = 0; i < n; ++i) out[i] = F(held, value + 4 * uint32_t(i));
        return;
    }
    // 64-bit, since the difference of two 32-bit times may not fit in 32 bits.
    int64_t span = int64_t(KeyTime(k2)) - KeyTime(k1);
    // A pair that wraps from the last key to the first has a negative span, so the animation's
    // length is added: keys at 90 and 10 in an animation from 0 to 100 give -80 + 100 = 20.
    // Intervals from ANM_FindKey wrap just with t at 0 or 1, where the tangents weigh nothing.
    if (span < 0) span += int64_t(in.end) - in.start;
    const float d = float(span);
    // Tangents are slopes per tick, and the inner control points of a cubic Bezier lie a third of
    // the span from their keys.
    const float c = d * 0.33333334f;
    const float t = in.t, u = 1.0f - t;
    for (int i = 0; i < n; ++i) {
        const uint32_t at = 4 * uint32_t(i);
        const float p0 = F(k1, value + at), p3 = F(k2, value + at);
        const float p1 = p0 + c * F(k1, outTangent + at), p2 = p3 + c * F(k2, inTangent + at);
        out[i] = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    }
}

// Values start right after the key's time, at offset 4. The weights come from the interval as they
// are, so u must be 1 - t.
void Linear(const ANM_KeyInterval& in, int n, float* out) {
    for (int i = 0; i < n; ++i)
        out[i] = in.u * F(in.firstKey, 4 + 4 * uint32_t(i)) + in.t * F(in.secondKey, 4 + 4 * uint32_t(i));
}

// Stands in where no node supplies a transform. All flags stay clear.
ANM_Transform Identity() {
    ANM_Transform x{};
    x.rotation[3] = 1.0f;
    x.scale[0] = x.scale[1] = x.scale[2] = 1.0f;
    return x;
}

// Nested aim evaluations (a target whose chain aims again) stop at this depth.
constexpr int kMaxAimDepth = 4;
// One counter per thread, so evaluations on different threads do not use up each other's depth.
thread_local int t_aimDepth = 0;

float Length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A zero vector stays zero instead of being divided by its length.
void Normalise(float* v) {
    const float length = Length(v);
    if (length > 0.0f) {
        for (int i = 0; i < 3; ++i) v[i] /= length;
    }
}

// The result is complete before out is written, so out may be the same array as a or b.
void Cross(const float* a, const float* b, float* out) {
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// The animation's range serves the wrapped Bezier span. Without an animation the range is empty
// and the span gets no correction.
ANM_KeyInterval IntervalFor(const ANM_Anim* anim, int32_t time) {
    ANM_KeyInterval interval{};
    interval.start = anim != nullptr ? anim->startTime : 0;
    interval.end = anim != nullptr ? anim->endTime : 0;
    interval.time = time;
    return interval;
}

// A track's value at a tick; false without keys or a routine.
bool Evaluate(const ANM_Track* track, const ANM_Anim* anim, int32_t time, float* out) {
    // On false out is untouched, so callers keep the value they had. On true a transform track
    // writes sizeof(ANM_Transform), 44 bytes, which is why callers pass room for 11 floats.
    if (track == nullptr || track->count == 0) return false;
    ANM_KeyInterval interval = IntervalFor(anim, time);
    ANM_FindKey(track, &interval);
    return ANM_Interpolate(track, &interval, out);
}

void ScaleTail(ANM_Node* node, const ANM_Anim* anim, int32_t time) {
    float value[11];
    ANM_Transform& x = node->transform;
    // Without a usable scale track the transform keeps its present scale and flags.
    if (!Evaluate(node->scale.Get(), anim, time, value)) return;
    // Flag 8 flips the sign of all three factors; the keys themselves hold the scale without that
    // flip.
    const float sign = (x.flags & 8) != 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 3; ++i) x.scale[i] = value[i] * sign;
    x.flags |= 2;
}

// Works in three steps: the node's own position, the target's world position brought into the
// parent's space, then a rotation built from the line between the two. It calls back into
// ANM_GetNodeMatrix, so it can nest when the target's chain holds aiming nodes too.
void Aim(ANM_Cache* cache, ANM_Node* node, const ANM_Anim* anim, int32_t time) {
    ANM_Transform& x = node->transform;
    float value[11];
    if (Evaluate(node->position.Get(), anim, time, value)) {
        std::memcpy(x.position, value, 12);
        x.flags |= 0x10;
    }
    ANM_Node* target = node->target.Get();
    // The position above is already updated here, while the rotation keeps its previous value. The
    // depth limit also ends aims that lead back to each other, which would otherwise recurse
    // without end.
    if (target == nullptr || cache == nullptr || t_aimDepth >= kMaxAimDepth) return;
    ++t_aimDepth;
    // A stamp of its own makes the target's chain be evaluated at this tick instead of taking
    // entries done under the caller's stamp. The parent's walk below uses the same stamp and can
    // reuse ancestors the two chains share.
    const uint32_t stamp = ANM_NewStamp(cache);
    const ANM_MatrixEntry* aimed = ANM_GetNodeMatrix(target, time, cache, stamp, 0.0f, 0);
    float point[3], up[3] = {0.0f, 0.0f, 1.0f};
    bool ok = aimed != nullptr;
    if (ok) {
        // The translation of a matrix sits in elements 3, 7 and 11, the fourth column.
        point[0] = aimed->matrix.m[3];
        point[1] = aimed->matrix.m[7];
        point[2] = aimed->matrix.m[11];
        // The node's position is relative to its parent, so the target point must be too. Without
        // a parent the world point and the world z axis serve as they are.
        if (ANM_Node* parent = node->parent.Get()) {
            const ANM_MatrixEntry* world = ANM_GetNodeMatrix(parent, time, cache, stamp, 0.0f, 0);
            KIV_Matrix inverse;
            ok = world != nullptr && KIV_Matrix::Invert(world->matrix, inverse);
            if (ok) {
                KIV_Matrix::TransformPoints(point, 1, inverse, point);
                // The third column of the inverse is the world's z axis seen from the parent's
                // space, so up still means world up under a turned parent.
                up[0] = inverse.m[2];
                up[1] = inverse.m[6];
                up[2] = inverse.m[10];
            }
        }
    }
    // Lowered before the early return, so a failed lookup does not use up a level for good.
    --t_aimDepth;
    if (!ok) return;
    // Runs from the target to the node and becomes the z column below, so the node's negative z
    // axis points at the target.
    float d[3] = {x.position[0] - point[0], x.position[1] - point[1], x.position[2] - point[2]};
    Normalise(d);
    float side[3], up2[3];
    Cross(up, d, side);
    Normalise(side);
    // No normalising needed: the cross product of two perpendicular unit vectors has length 1.
    Cross(d, side, up2);
    KIV_Matrix rotation;
    KIV_Matrix::SetIdentity(rotation);
    for (int r = 0; r < 3; ++r) {
        rotation.m[r * 4 + 0] = side[r];
        rotation.m[r * 4 + 1] = up2[r];
        rotation.m[r * 4 + 2] = d[r];
    }
    rotation.flags = KIV_MATRIX_ROTATION;
    float aim[4];
    KIV_Matrix::GetQuaternion(rotation, aim);
    // The roll track turns the aimed node about its own z: aim (x) roll.
    if (const ANM_Track* roll = node->rotation.Get()) {
        const float angle = ANM_EvaluateFloatTrack(roll, anim, time);
        // A quaternion holds the sine and cosine of half the angle, in radians: a roll of pi gives
        // (0, 0, 1, 0).
        const float q[4] = {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
        KIV_QuatMultiply(q, aim, x.rotation);
        x.flags |= 1;
    }
}

// The local transform passed through the cache's callback for the node.
ANM_Transform Local(ANM_Cache* cache, ANM_Node* node, ANM_Node* parent, int32_t time, uint32_t word0,
                    uint32_t word1) {
    // The result is copied out of the node, so what a callback or a blend does to it never reaches
    // the node's memoised transform.
    const ANM_Transform* local = ANM_EvaluateNodeLocal(cache, node, time);
    ANM_Transform result = local != nullptr ? *local : Identity();
    if (cache != nullptr && cache->callbacks != nullptr) {
        const ANM_CallbackSlot& slot = cache->callbacks[cache->Index(node)];
        if (slot.callback != nullptr) {
            // Output starts equal to input, so a callback that writes nothing leaves the transform
            // as evaluated. It gets the two as separate objects and can read the input while it
            // writes.
            ANM_Transform out = result;
            slot.callback(&out, &result, node, parent, cache, word0, word1);
            result = out;
        }
    }
    return result;
}

// The stamp that counts depends on what is asked for: the transform entry's in transforms-only
// mode, the matrix entry's otherwise. If the cache lacks that array nothing is ever up to date,
// and walks go all the way to the top node.
bool UpToDate(const ANM_Cache* cache, const ANM_Node* node, uint32_t stamp, uint32_t flags) {
    const uint32_t index = cache->Index(node);
    if ((flags & ANM_EVAL_TRANSFORMS_ONLY) != 0)
        return cache->transforms != nullptr && cache->transforms[index].stamp == stamp;
    return cache->nodeMatrices != nullptr && cache->nodeMatrices[index].stamp == stamp;
}

// Transforms-only requests get null even when they succeed, so with that flag null does not mean
// failure.
ANM_MatrixEntry* EntryOf(ANM_Cache* cache, const ANM_Node* node, uint32_t flags) {
    if (node == nullptr || cache->nodeMatrices == nullptr || (flags & ANM_EVAL_TRANSFORMS_ONLY) != 0)
        return nullptr;
    return &cache->nodeMatrices[cache->Index(node)];
}

void ReportLongChain() {
    KIV_DebugPrint("Error: a node's parent chain is longer than %u nodes (or runs in a cycle)\n",
                   ANM_MAX_CHAIN);
}

// One source per level of a blend: level 0 is the asked node, each next one
// the parent of the previous.
struct Level {
    // Time and weight are those of the channel the node was chosen from, so neighbouring levels
    // can come from different channels.
    ANM_Node* node;
    int32_t time;
    float weight;
};

// Gathered for every bone of every drawn character: the levels past count
// are never read, so they are left unset rather than cleared each time.
struct Gathered {
    Level levels[ANM_MAX_CHAIN];
    uint32_t count = 0;
    // Not one of the levels itself; it acts as the parent of the last one.
    ANM_Node* top = nullptr;  // the up-to-date node where gathering stopped, or none
    bool tooLong = false;

    // Reading past the end gives a level without a node and with weight 0, so lists of unequal
    // length can be walked together and the missing part adds nothing.
    const Level& At(uint32_t i) const {
        static const Level kEmpty{nullptr, 0, 0.0f};
        return i < count ? levels[i] : kEmpty;
    }
};

// An empty list that is never read (its levels are left unset).
Gathered Unused() {
    Gathered out;
    return out;
}

// The channels' current nodes while gathering: on the stack for the usual
// few channels.
class ChannelNodes {
  public:
    explicit ChannelNodes(uint32_t count) : m_count(count) {
        if (count > kInline) {
            m_heap.assign(count, nullptr);
            m_nodes = m_heap.data();
        } else {
            std::fill_n(m_inline, count, nullptr);  // only the channels' own slots are read
        }
    }
    ANM_Node*& operator[](uint32_t i) { return m_nodes[i]; }
    ANM_Node** begin() { return m_nodes; }
    ANM_Node** end() { return m_nodes + m_count; }

  private:
    static constexpr uint32_t kInline = 16;
    ANM_Node* m_inline[kInline];
    // Points into this object or its vector, so an instance must stay where it was built: a copied
    // one would still point at the slots of the first.
    ANM_Node** m_nodes = m_inline;
    uint32_t m_count;
    std::vector<ANM_Node*> m_heap;
};

// Gathers the sources of the channels whose layer key is key.
Gathered Gather(const ANM_Channel* channels, uint32_t channelCount, int32_t key, const ANM_Cache* cache,
                uint32_t stamp, uint32_t flags) {
    Gathered out;
    ChannelNodes at(channelCount);
    for (uint32_t c = 0; c < channelCount; ++c) {
        // Channels with another key keep a null slot and take no part in this list.
        if (channels[c].layerKey == key) at[c] = channels[c].node;
    }
    // Each round records one node, then moves all channels up one parent together, so level i is
    // always i steps above the asked nodes. A channel with a shorter chain drops out when its slot
    // turns null: with chains of 3 and 5 nodes, the longer one alone supplies levels 3 and 4.
    for (;;) {
        int chosen = -1;
        // The first channel whose node has any of the six precedence bits wins; the loop below
        // falls back to the first channel that still has a node.
        for (uint32_t c = 0; c < channelCount && chosen < 0; ++c) {
            if (at[c] != nullptr && (at[c]->channelMask & 0x3F) != 0) chosen = int(c);
        }
        for (uint32_t c = 0; c < channelCount && chosen < 0; ++c) {
            if (at[c] != nullptr) chosen = int(c);
        }
        if (chosen < 0) break;
        ANM_Node* node = at[uint32_t(chosen)];
        // Everything above this node is already done for this stamp, so gathering can stop here.
        if (UpToDate(cache, node, stamp, flags)) {
            out.top = node;
            break;
        }
        // The limit also ends a parent cycle, which would otherwise never run out of nodes.
        if (out.count == ANM_MAX_CHAIN) {
            out.tooLong = true;
            break;
        }
        out.levels[out.count++] = {node, channels[chosen].time, channels[chosen].weight};
        // The channels not chosen step up as well; otherwise the levels of the two sides would no
        // longer match.
        for (ANM_Node*& n : at) {
            if (n != nullptr) n = n->parent.Get();
        }
    }
    return out;
}

ANM_MatrixEntry* WeightedBlend(uint32_t channelCount, ANM_Cache* cache, ANM_Channel* channels, uint32_t stamp,
                               float blendWeight, uint32_t flags) {
    // Key 0 supplies the base pose and key 1 the pose laid over it, paired by their distance from
    // the asked node.
    const Gathered base = Gather(channels, channelCount, 0, cache, stamp, flags);
    const Gathered over = Gather(channels, channelCount, 1, cache, stamp, flags);
    if (base.tooLong || over.tooLong) {
        ReportLongChain();
        return nullptr;
    }
    // Either the asked node is already up to date, or no channel has key 0; then top is null and
    // so is the answer.
    if (base.count == 0) return EntryOf(cache, base.top, flags);
    // From the highest level down, so each parent's matrix exists before its child multiplies by
    // it.
    for (uint32_t i = base.count; i-- > 0;) {
        const Level& source = base.levels[i];
        ANM_Node* parent = i + 1 == base.count ? base.top : base.levels[i + 1].node;
        ANM_Transform x = Local(cache, source.node, parent, source.time, 0, 0);
        const Level& layer = over.At(i);
        // The weight is the base channel's: 0 keeps the base and skips evaluating the layer, 1
        // takes the layer's transform in full.
        if (layer.node != nullptr && source.weight != 0.0f) {
            const ANM_Transform y = Local(cache, layer.node, parent, layer.time, 1, 1);
            ANM_LerpTransform(y, x, x, source.weight);
        }
        // The result is stored under the base node, whichever node the layer supplied.
        ANM_SetNodeTransform(&x, parent, source.node, cache, stamp, blendWeight, flags);
    }
    return EntryOf(cache, base.levels[0].node, flags);
}

// One pair of the layered blend at a level.
ANM_Transform Pair(ANM_Cache* cache, const Level& first, const Level& second, ANM_Node* parent,
                   uint32_t firstKey, uint32_t secondKey, uint32_t pair) {
    ANM_Node* node = first.node != nullptr ? first.node : second.node;
    ANM_Transform x = node != nullptr ? Local(cache, node, parent, first.time, firstKey, pair) : Identity();
    // The second source is skipped when it is the same node at the same tick, or when the weight
    // gives it no share. The same node at another tick is fine: x is a copy, so it survives the
    // node being evaluated again.
    if (second.node != nullptr && (second.node != first.node || second.time != first.time) &&
        first.weight > 0.0f) {
        const ANM_Transform y = Local(cache, second.node, parent, second.time, secondKey, pair);
        ANM_LerpTransform(y, x, x, first.weight);
    }
    return x;
}

ANM_MatrixEntry* LayeredBlend(uint32_t channelCount, ANM_Cache* cache, ANM_Channel* channels, uint32_t stamp,
                              float blendWeight, uint32_t flags) {
    uint32_t keys = 0;
    // The keys of all channels are merged by OR and split into two groups of bits. With keys 0x10,
    // 0x11, 0x20 and 0x21 the OR is 0x31, so d is 0x10 and e is 0x20; list a then gathers 0x10, c
    // 0x11, b 0x20 and dl 0x21.
    for (uint32_t c = 0; c < channelCount; ++c) keys |= uint32_t(channels[c].layerKey);
    const uint32_t d = keys & 0x50, e = keys & 0xA0;
    // Gathering reads and changes nothing, so a list that another stands for
    // (c for a when d is 0, b for dl when e is 0) is not gathered at all.
    const Gathered a = Gather(channels, channelCount, int32_t(d), cache, stamp, flags);
    const Gathered dl = Gather(channels, channelCount, int32_t(e + 1), cache, stamp, flags);
    const Gathered ownB = e != 0 ? Gather(channels, channelCount, int32_t(e), cache, stamp, flags) : Unused();
    const Gathered& b = e == 0 ? dl : ownB;
    const Gathered ownC =
        d != 0 ? Gather(channels, channelCount, int32_t(d + 1), cache, stamp, flags) : Unused();
    // With d at 0, c is the same list as a, so the first pair compares equal in Pair and comes
    // down to a single source.
    const Gathered& c = d == 0 ? a : ownC;
    if (a.tooLong || b.tooLong || c.tooLong || dl.tooLong) {
        ReportLongChain();
        return nullptr;
    }
    // Shorter lists read as empty levels above their end.
    const bool twoPairs = b.count > 0 && dl.count > 0;
    // List a sets the number of levels and the parents; levels the other lists have beyond its end
    // are not used.
    for (uint32_t i = a.count; i-- > 0;) {
        ANM_Node* parent = i + 1 == a.count ? a.top : a.levels[i + 1].node;
        ANM_Transform x = Pair(cache, a.levels[i], c.At(i), parent, d, d + 1, 0);
        if (twoPairs) {
            const ANM_Transform y = Pair(cache, b.At(i), dl.At(i), parent, e, e + 1, 1);
            // Each pair is blended by the weight of its own first list. The weight in c then moves
            // the first pair's result towards the second's: 0 stays with the first, 1 gives the
            // second.
            if (c.At(i).weight > 0.0f) ANM_LerpTransform(y, x, x, c.At(i).weight);
        }
        ANM_Node* node = a.levels[i].node != nullptr ? a.levels[i].node : c.At(i).node;
        if (node != nullptr) ANM_SetNodeTransform(&x, parent, node, cache, stamp, blendWeight, flags);
    }
    return EntryOf(cache, a.count > 0 ? a.levels[0].node : a.top, flags);
}

}  // namespace

// Maps a linear fraction to an eased one: quadratic over the first a of the interval, straight in
// the middle, quadratic over the last b. With a = b = 0.5, t = 0.25 gives 0.125 and t = 0.5 gives
// 0.5. Expects a and b not to be negative.
float ANM_Ease(float t, float a, float b) {
    if (t == 0.0f || t == 1.0f) return t;
    const float sum = a + b;
    // The two eased parts may not overlap, so they are scaled to fill the interval exactly: 0.75
    // and 0.75 become 0.5 and 0.5.
    if (sum > 1.0f) {
        a /= sum;
        b /= sum;
    }
    if (a + b == 0.0f) return t;
    // The sum is at most 1 by now, so the divisor is at least 1.
    const float g = 1.0f / (2.0f - a - b);
    // With a at 0 this branch is never taken, and with b at 0 the next one always is, so neither
    // division meets a zero.
    if (t < a) return t * t * g / a;
    if (t < 1.0f - b) return g * (2.0f * t - a);
    return 1.0f - (1.0f - t) * (1.0f - t) * g / b;
}

// Reduces a tick to two key indices and the fraction between them. Key times must ascend, as the
// search halves the range. A null or empty track leaves both key pointers null, which
// ANM_Interpolate answers with false.
void ANM_FindKey(const ANM_Track* track, ANM_KeyInterval* interval) {
    const uint32_t n = track != nullptr ? track->count : 0;
    interval->first = interval->second = 0;
    interval->firstKey = interval->secondKey = nullptr;
    interval->t = 0.0f;
    interval->u = 1.0f;
    if (n == 0) return;
    // Differences are taken in 64 bits, as two 32-bit ticks can lie further apart than 32 bits
    // hold.
    const int64_t first = track->KeyTime(0), last = track->KeyTime(n - 1);
    const int64_t span = last - first;
    int64_t time = interval->time;
    // 1: times outside the keys, by the track's modes.
    if ((track->flags & ANM_TRACK_NO_REMAP) == 0 && span != 0) {
        if (time < first) {
            // Counts whole periods back from the last key. With keys from 10 to 30 and time 5, k
            // is 1 and r is 5: repeat gives 25, while ping-pong, mirrored in odd periods, gives
            // 15. Other modes leave the time alone, and step 3 then holds the end key.
            const int64_t k = (last - time) / span, r = (last - time) % span;
            if (track->before == ANM_MODE_REPEAT || track->before == ANM_MODE_REPEAT_ALT)
                time = last - r;
            else if (track->before == ANM_MODE_PINGPONG)
                time = k % 2 != 0 ? first + r : last - r;
        }
        if (time > last) {
            // The same counted from the first key: time 35 gives k = 1 and r = 5, so repeat reads
            // tick 15 and ping-pong tick 25.
            const int64_t k = (time - first) / span, r = (time - first) % span;
            if (track->after == ANM_MODE_REPEAT || track->after == ANM_MODE_REPEAT_ALT)
                time = first + r;
            else if (track->after == ANM_MODE_PINGPONG)
                time = k % 2 != 0 ? last - r : first + r;
        }
    }
    // 2: the key at the time, or the last one before it.
    uint32_t lower = 0, upper = n, i = n / 2;
    if (n > 1) {
        for (;;) {
            if (track->KeyTime(i) > time)
                upper = i;
            else
                lower = i;
            const uint32_t next = lower + (upper - lower) / 2;
            if (next == i) break;
            i = next;
        }
    } else {
        i = 0;
    }
    // 3: the pair and the fraction between them.
    if (time < track->KeyTime(i)) {
        // Before the first key, i is 0 here. The pair wraps from the last key to the first with t
        // at 1, so a blending routine gives the first key's value.
        interval->first = n - 1;
        interval->second = i;
        interval->t = 1.0f;
        interval->u = 0.0f;
    } else if (i == n - 1) {
        // At or past the last key the pair wraps the other way with t left at 0, which holds the
        // last key. A single key is paired with itself.
        interval->first = i;
        interval->second = 0;
    } else {
        interval->first = i;
        interval->second = i + 1;
        const int64_t t1 = track->KeyTime(i), t2 = track->KeyTime(i + 1);
        // The subtraction is done on integers before the conversion to float, so large ticks lose
        // no precision to it.
        interval->t = t2 != t1 ? float(time - t1) / float(t2 - t1) : 0.0f;
        interval->u = 1.0f - interval->t;
    }
    interval->firstKey = track->Key(interval->first);
    interval->secondKey = track->Key(interval->second);
}

// Needs an interval filled by ANM_FindKey for the same track, since key layouts are known by the
// track's routine alone. The routine, not the key type, picks the case, so a track gives false
// until ANM_BindTrackInterpolators has run on its node.
bool ANM_Interpolate(const ANM_Track* track, const ANM_KeyInterval* interval, float* out) {
    if (track == nullptr || interval->firstKey == nullptr || interval->secondKey == nullptr) return false;
    const ANM_KeyInterval& in = *interval;
    const void* k1 = in.firstKey;
    const void* k2 = in.secondKey;
    float from[4], to[4], c1[4], c2[4];
    switch (track->routine) {
        case ANM_KEY_FLOAT_HERMITE:
            Hermite(in, 1, 32, 24, 28, out);
            return true;
        case ANM_KEY_FLOAT_BEZIER:
            Bezier(in, 1, 8, 12, 16, out);
            return true;
        case ANM_KEY_FLOAT_LINEAR:
            Linear(in, 1, out);
            return true;
        case ANM_KEY_VECTOR_HERMITE:
            Hermite(in, 3, 48, 24, 36, out);
            return true;
        case ANM_KEY_VECTOR_BEZIER:
            Bezier(in, 3, 8, 20, 32, out);
            return true;
        case ANM_KEY_VECTOR_LINEAR:
            Linear(in, 3, out);
            return true;
        case ANM_KEY_QUAT_SQUAD_EASE:
            // An eased key has separate control quaternions for its two sides: the leaving one at
            // 24 is read from the first key, the entering one at 40 from the second.
            Quat(k1, 56, from), Quat(k2, 56, to), Quat(k1, 24, c1), Quat(k2, 40, c2);
            KIV_QuatSquad(to, from, out, c1, c2, ANM_Ease(in.t, F(k1, 20), F(k2, 16)));
            return true;
        case ANM_KEY_QUAT_SQUAD:
            // Here a key has one control quaternion at offset 8 that serves both sides.
            Quat(k1, 24, from), Quat(k2, 24, to), Quat(k1, 8, c1), Quat(k2, 8, c2);
            KIV_QuatSquad(to, from, out, c1, c2, in.t);
            return true;
        case ANM_KEY_QUAT_SLERP:
            Quat(k1, 4, from), Quat(k2, 4, to);
            KIV_QuatSlerpDirect(to, from, out, in.t);
            return true;
        case ANM_KEY_TRANSFORM:
            // Transform keys are not blended: t is ignored and the interval's first key is copied
            // whole, so out must hold a full ANM_Transform.
            std::memcpy(out, static_cast<const uint8_t*>(k1) + 4, sizeof(ANM_Transform));
            return true;
        case ANM_KEY_PACKED_SQUAD_FULL:
            // As in the eased type, the two sides have their own control quaternions, at 24 and
            // 28, but t is used without easing.
            Packed(k1, 32, from), Packed(k2, 32, to), Packed(k1, 24, c1), Packed(k2, 28, c2);
            KIV_QuatSquad(to, from, out, c1, c2, in.t);
            return true;
        case ANM_KEY_PACKED_SQUAD:
            Packed(k1, 12, from), Packed(k2, 12, to), Packed(k1, 8, c1), Packed(k2, 8, c2);
            KIV_QuatSquad(to, from, out, c1, c2, in.t);
            return true;
        case ANM_KEY_PACKED_SLERP:
            Packed(k1, 4, from), Packed(k2, 4, to);
            KIV_QuatSlerpDirect(to, from, out, in.t);
            return true;
        default:
            return false;  // notes, or a track without a routine
    }
}

float ANM_EvaluateFloatTrack(const ANM_Track* track, const ANM_Anim* anim, int32_t time) {
    if (track == nullptr) return 0.0f;
    // A float track without keys stands for its constant; for other key types there is no constant
    // to read.
    if (track->count == 0) return ANM_IsFloatKeyType(track->keyType) ? track->Constant() : 0.0f;
    // Zeroed so that a track whose evaluation fails reads as 0.
    float value[11] = {};
    Evaluate(track, anim, time, value);
    return value[0];
}

float ANM_EvaluateCurve(const ANM_Node* node, int32_t time) {
    // The kind is checked before any camera field is read, because other nodes are 84 bytes long
    // and end before those fields.
    if (node == nullptr || node->kind != ANM_NODE_CAMERA) return 0.0f;
    const ANM_Track* track = node->fovTrack.Get();
    if (track == nullptr) return node->fov;
    return ANM_EvaluateFloatTrack(track, node->anim.Get(), time);
}

// The answer points into the node and is overwritten by the next evaluation at another tick;
// callers who need two ticks of one node must copy the first. Tracks that yield nothing leave
// their part of the transform as it was.
const ANM_Transform* ANM_EvaluateNodeLocal(ANM_Cache* cache, ANM_Node* node, int32_t time) {
    if (node == nullptr) return nullptr;
    ANM_Transform& x = node->transform;
    // The tick alone decides whether the stored transform is reused, so a change to a track or
    // target shows up when the tick changes.
    if (node->runTime == time) return &x;
    const ANM_Anim* anim = node->anim.Get();
    float value[11];
    switch (node->evalType) {
        case ANM_EVAL_TRANSFORM: {
            const ANM_Track* track = node->rotation.Get();
            if (track != nullptr && track->count != 0 && track->routine == ANM_KEY_TRANSFORM) {
                ANM_KeyInterval interval = IntervalFor(anim, time);
                ANM_FindKey(track, &interval);
                std::memcpy(&x, static_cast<const uint8_t*>(interval.firstKey) + 4, sizeof(x));
                // Rotations from keys are conjugated: negating x, y and z turns a unit quaternion
                // into its inverse. The tracks case below does the same, whereas an aim rotation
                // is built from a matrix and is not negated.
                for (int i = 0; i < 3; ++i) x.rotation[i] = -x.rotation[i];
            }
            break;
        }
        case ANM_EVAL_TRACKS:
            if (Evaluate(node->position.Get(), anim, time, value)) {
                std::memcpy(x.position, value, 12);
                x.flags |= 0x10;
            }
            if (Evaluate(node->rotation.Get(), anim, time, value)) {
                x.rotation[0] = -value[0];
                x.rotation[1] = -value[1];
                x.rotation[2] = -value[2];
                x.rotation[3] = value[3];
                x.flags |= 1;
            }
            ScaleTail(node, anim, time);
            break;
        case ANM_EVAL_AIM:
            Aim(cache, node, anim, time);
            ScaleTail(node, anim, time);
            break;
        default:
            break;
    }
    // Set after the work is done, and also for unknown evaluation types, whose stored transform is
    // simply handed back.
    node->runTime = time;
    return &x;
}

// Stores one node's result in the cache. The parent's matrix must already be current, which
// callers ensure by going from the top down.
void ANM_SetNodeTransform(const ANM_Transform* transform, ANM_Node* parent, ANM_Node* node, ANM_Cache* cache,
                          uint32_t stamp, float blendWeight, uint32_t flags) {
    if (transform == nullptr || node == nullptr || cache == nullptr) return;
    const uint32_t index = cache->Index(node);
    ANM_Transform x = *transform;
    if (cache->transforms != nullptr) {
        ANM_TransformEntry& entry = cache->transforms[index];
        // The entry is marked even when its transform is not written below, so a stamp here says
        // the node was handled, not that its transform changed.
        entry.stamp = stamp;
        // From the new transform (0) towards the stored one (1).
        if (blendWeight > 0.0f) ANM_LerpTransform(entry.transform, x, x, blendWeight);
        // Without the write flag the stored transform stays as it was, and later calls keep
        // blending towards that same pose.
        if ((flags & ANM_EVAL_WRITE_TRANSFORM) != 0) entry.transform = x;
    }
    if ((flags & ANM_EVAL_TRANSFORMS_ONLY) != 0 || cache->nodeMatrices == nullptr) return;
    ANM_MatrixEntry& entry = cache->nodeMatrices[index];
    entry.stamp = stamp;
    if (parent == nullptr) {
        KIV_Matrix::SetFromTransform(entry.matrix, x);
    } else {
        KIV_Matrix local;
        KIV_Matrix::SetFromTransform(local, x);
        // World is local times the parent's world; Multiply takes its result as the middle
        // argument.
        KIV_Matrix::Multiply(local, entry.matrix, cache->nodeMatrices[cache->Index(parent)].matrix);
    }
}

// Climbs to the nearest up-to-date ancestor, collecting the nodes on the way, then evaluates them
// in reverse. If the node itself is up to date nothing is collected and its entry is returned at
// once.
ANM_MatrixEntry* ANM_GetNodeMatrix(ANM_Node* node, int32_t time, ANM_Cache* cache, uint32_t stamp,
                                   float blendWeight, uint32_t flags) {
    if (node == nullptr || cache == nullptr) return nullptr;
    ANM_Node* chain[ANM_MAX_CHAIN];
    uint32_t count = 0;
    ANM_Node* parent = nullptr;
    for (ANM_Node* at = node; at != nullptr; at = at->parent.Get()) {
        if (UpToDate(cache, at, stamp, flags)) {
            parent = at;
            break;
        }
        // Checked before storing, so the array cannot overflow and a cycle of parents ends here.
        if (count == ANM_MAX_CHAIN) {
            ReportLongChain();
            return nullptr;
        }
        chain[count++] = at;
    }
    while (count-- > 0) {
        ANM_Node* at = chain[count];
        const ANM_Transform local = Local(cache, at, parent, time, 0, 0);
        ANM_SetNodeTransform(&local, parent, at, cache, stamp, blendWeight, flags);
        parent = at;
    }
    return EntryOf(cache, node, flags);
}

ANM_MatrixEntry* ANM_GetBlendedNodeMatrix(uint32_t channelCount, ANM_Cache* cache, ANM_Channel* channels,
                                          uint32_t stamp, float blendWeight, uint32_t flags) {
    if (channels == nullptr || channelCount == 0 || cache == nullptr) return nullptr;
    // One channel has nothing to blend with, so its weight and layer key are ignored.
    if (channelCount == 1)
        return ANM_GetNodeMatrix(channels[0].node, channels[0].time, cache, stamp, blendWeight, flags);
    for (uint32_t c = 0; c < channelCount; ++c) {
        // One key above 1 sends all channels through the layered blend; the weighted blend knows
        // just keys 0 and 1.
        if (channels[c].layerKey > 1)
            return LayeredBlend(channelCount, cache, channels, stamp, blendWeight, flags);
    }
    return WeightedBlend(channelCount, cache, channels, stamp, blendWeight, flags);
}

// --- Caches ----------------------------------------------------------------------------------

ANM_Cache* ANM_CreateCache(uint32_t count, MAP_Heap* heap, uint32_t flags) {
    // The count must exceed every cache index of the nodes used with the cache; ANM_BuildNodeIndex
    // returns a count that covers the indices it assigned.
    if (count == 0) return nullptr;
    auto* cache = static_cast<ANM_Cache*>(MAP_MemAlloc(heap, sizeof(ANM_Cache), true, 3));
    if (cache == nullptr) return nullptr;
    cache->heap = heap;
    cache->count = count;
    bool ok = true;
    // Once one allocation fails, the later calls return null without trying, so a single check
    // after the last array is enough.
    auto array = [&](uint32_t flag, size_t size) -> void* {
        if ((flags & flag) == 0 || !ok) return nullptr;
        void* memory = MAP_MemAlloc(heap, size * count, true, 3);
        ok = memory != nullptr;
        return memory;
    };
    cache->pointers = static_cast<void**>(array(ANM_CACHE_POINTERS, sizeof(void*)));
    cache->callbacks = static_cast<ANM_CallbackSlot*>(array(ANM_CACHE_CALLBACKS, sizeof(ANM_CallbackSlot)));
    cache->nodeMatrices =
        static_cast<ANM_MatrixEntry*>(array(ANM_CACHE_NODE_MATRICES, sizeof(ANM_MatrixEntry)));
    cache->skinMatrices =
        static_cast<ANM_MatrixEntry*>(array(ANM_CACHE_SKIN_MATRICES, sizeof(ANM_MatrixEntry)));
    cache->transforms =
        static_cast<ANM_TransformEntry*>(array(ANM_CACHE_TRANSFORMS, sizeof(ANM_TransformEntry)));
    if (!ok) {
        // All five array pointers have been assigned by now, null or not, so destroying a partly
        // built cache frees exactly what was obtained.
        ANM_DestroyCache(cache);
        return nullptr;
    }
    // Gives each stored transform a w of 1, so a blend towards an entry not yet written meets no
    // zero quaternion.
    for (uint32_t i = 0; cache->transforms != nullptr && i < count; ++i)
        cache->transforms[i].transform.rotation[3] = 1.0f;
    return cache;
}

void ANM_DestroyCache(ANM_Cache* cache) {
    if (cache == nullptr) return;
    // Read first, because the heap is still needed for the last call, which frees the structure
    // holding it.
    MAP_Heap* heap = cache->heap;
    void* arrays[5] = {cache->pointers, cache->callbacks, cache->nodeMatrices, cache->skinMatrices,
                       cache->transforms};
    for (void* array : arrays) {
        if (array != nullptr) MAP_MemFree(heap, array);
    }
    MAP_MemFree(heap, cache);
}

uint32_t ANM_NewStamp(ANM_Cache* cache) {
    if (cache == nullptr) {
        KIV_DebugPrint("Error: Can't generate stamp code, no cache\n");
        return 0;
    }
    // Skips 0 when the counter wraps, so 0 remains the answer for a missing cache and is never a
    // valid stamp.
    if (++cache->stamp == 0) cache->stamp = 1;
    return cache->stamp;
}

// --- Reference matrices ------------------------------------------------------------------------

int ANM_UpdateRefMat(ANM_Channel* channels, uint32_t channelCount, ANM_RefMat* reference, ANM_Cache* cache,
                     uint32_t stamp, float blendWeight, uint32_t flags) {
    // Works in two modes. While the reference has no name, it is bound to a node and its matrix
    // relative to that node is kept. After that, each call finds the node again and carries the
    // reference matrix along with it.
    if (channels == nullptr || channelCount == 0 || reference == nullptr) return 0;
    if (reference->Name == nullptr) {
        // Unbound: the node whose frame holds the reference nearest its origin.
        const ANM_Tree* tree = ANM_ChannelTree(&channels[0]);
        float best = 0.0f;
        for (uint32_t i = 0; i < ANM_DictionaryCount(tree); ++i) {
            const char* name = MAP_EntryName(ANM_DictionaryEntry(tree, i));
            bool everywhere = true;
            for (uint32_t c = 0; c < channelCount && everywhere; ++c) {
                ANM_Tree* own = ANM_ChannelTree(&channels[c]);
                // The channels' own node fields are used for the trial, so afterwards they hold
                // the last name tried, not the one chosen.
                channels[c].node =
                    own != nullptr ? static_cast<ANM_Node*>(ANM_EntryPointer(MAP_DictionaryFind(own, name)))
                                   : nullptr;
                // A name counts only if every channel's tree has it, since all channels must
                // supply the node for the blend.
                everywhere = channels[c].node != nullptr;
            }
            if (!everywhere) continue;
            const ANM_MatrixEntry* world =
                ANM_GetBlendedNodeMatrix(channelCount, cache, channels, stamp, blendWeight, flags);
            KIV_Matrix inverse, local;
            if (world == nullptr || !KIV_Matrix::Invert(world->matrix, inverse)) continue;
            // The reference expressed in the node's frame: multiplying it by the node's world
            // matrix later gives the reference's world matrix back.
            KIV_Matrix::Multiply(reference->Mat, local, inverse);
            // Squared distance orders the candidates the same way, so no square root is taken.
            const float d = local.m[3] * local.m[3] + local.m[7] * local.m[7] + local.m[11] * local.m[11];
            // A null name means no candidate has been taken yet, so the first usable node wins
            // whatever its distance. The name pointer is kept, not copied, and must stay valid as
            // long as the binding.
            if (reference->Name == nullptr || d < best) {
                best = d;
                reference->Name = name;
                reference->LocalMat = local;
            }
        }
        // Also the answer when no node fitted; the name is then still null and the next call
        // searches again.
        return 1;
    }
    for (uint32_t c = 0; c < channelCount; ++c) {
        ANM_Node* node = reference->Nodes != nullptr ? reference->Nodes[c] : nullptr;
        // Remembered nodes spare the lookup by name until a channel plays another animation, whose
        // tree holds a different node. Nodes, when present, needs one slot per channel.
        if (node == nullptr || node->anim.Get() != ANM_ChannelAnim(&channels[c])) {
            ANM_Tree* tree = ANM_ChannelTree(&channels[c]);
            node = tree != nullptr
                       ? static_cast<ANM_Node*>(ANM_EntryPointer(MAP_DictionaryFind(tree, reference->Name)))
                       : nullptr;
            // Channels before this one have already received their new nodes when the call gives
            // up.
            if (node == nullptr) return 0;
            if (reference->Nodes != nullptr) reference->Nodes[c] = node;
        }
        channels[c].node = node;
    }
    // Without a matrix, as in transforms-only mode, the reference keeps its last world matrix and
    // the call still returns 1.
    if (const ANM_MatrixEntry* world =
            ANM_GetBlendedNodeMatrix(channelCount, cache, channels, stamp, blendWeight, flags))
        KIV_Matrix::Multiply(reference->LocalMat, reference->Mat, world->matrix);
    return 1;
}

// --- Notes -------------------------------------------------------------------------------------

void ANM_TriggerNotes(const ANM_Anim* anim, int32_t from, int32_t to, ANM_NotesCallback callback,
                      void* user) {
    const ANM_Track* track = anim != nullptr ? anim->notes.Get() : nullptr;
    if (track == nullptr || track->count == 0) return;
    if (callback == nullptr) callback = &ANM_DumpNotes;
    ANM_KeyInterval at = IntervalFor(anim, from), until = IntervalFor(anim, to);
    ANM_FindKey(track, &at);
    ANM_FindKey(track, &until);
    if (to >= from) {
        // Outside the keys the found pair wraps and its indices are out of order, so the scan runs
        // from the smallest to the largest index. It may cover too many keys; the time test in the
        // loop decides.
        const uint32_t last = std::max(until.first, until.second);
        for (uint32_t i = std::min(at.first, at.second); i <= last; ++i) {
            const int32_t time = track->KeyTime(i);
            if (time >= from && time < to)
                callback(anim, static_cast<const ANM_NotesKey*>(track->Key(i)), user);
        }
    } else {
        const uint32_t lowest = std::min(until.first, until.second);
        // Starts one above the highest index and compares before decrementing, so the unsigned
        // counter reaches index 0 without wrapping round.
        for (uint32_t i = std::max(at.first, at.second) + 1; i-- > lowest;) {
            const int32_t time = track->KeyTime(i);
            // Mirrors the forward case: playing back from 20 to 10 and then to 0 fires a note at
            // 10 in the second step.
            if (time > to && time <= from)
                callback(anim, static_cast<const ANM_NotesKey*>(track->Key(i)), user);
        }
    }
}

void ANM_DumpNotes(const ANM_Anim*, const ANM_NotesKey* key, void*) {
    if (key == nullptr) return;
    KIV_DebugPrint("notes at time %d:\n", key->time);
    KIV_DebugPrint("{\n");
    for (uint32_t i = 0; i < key->count; ++i) {
        const char* name = ANM_GetNodeName(key->notes[i].node.Get());
        const char* text = key->notes[i].text.Get();
        KIV_DebugPrint("Node = \"%s\"\n%s", name != nullptr ? name : "", text != nullptr ? text : "");
    }
    KIV_DebugPrint("}\n");
}

// --- Node index --------------------------------------------------------------------------------

namespace {

// Orders names without regard to case, so names that differ just in case share one map entry.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct TreeRecord {
    // The highest index that the trees above can use; this tree's own numbers are added to it.
    uint32_t base = 0;
    // The next number to hand out, so next - 1 is how many are in use. It starts at 1 because
    // index 0 is the shared one.
    uint32_t next = 1;
    std::map<std::string, uint32_t, NoCase> numbers;  // 0: no number of its own
    // The pointers go into the map of records, whose elements stay in place when others are added.
    std::vector<TreeRecord*> parents;
    int state = 0;  // 0 not computed, 1 computing, 2 done
};

// Places a tree's numbers after those of the trees it hangs under. A parent with base 0 and 20
// numbers gives its child base 20, so the child's first index is 21. Trees under the same parent
// get the same base and share indices. Numbering must be finished first, as the parents' counts
// are read here.
uint32_t Base(TreeRecord* record) {
    if (record->state == 2) return record->base;
    if (record->state == 1) return 0;  // trees that hang under each other in a circle
    record->state = 1;
    uint32_t base = 0;
    for (TreeRecord* parent : record->parents) base = std::max(base, Base(parent) + parent->next - 1);
    record->base = base;
    record->state = 2;
    return base;
}

const char* TreeName(const ANM_Anim* anim, uint32_t index) {
    MAP_DictEntry* entry = ANM_DictionaryEntry(anim->trees.Get(), index);
    return entry != nullptr ? MAP_EntryName(entry) : nullptr;
}

const char* SharedPrefix(const char* const* prefixes, const char* name) {
    // The list ends with a null pointer and may itself be null. The first match wins, so a longer
    // prefix has effect only when listed before a shorter one it begins with.
    for (const char* const* p = prefixes; p != nullptr && *p != nullptr; ++p) {
        if (strncasecmp(name, *p, std::strlen(*p)) == 0) return *p;
    }
    return nullptr;
}

}  // namespace

// Numbers nodes by tree name and node name across all animations, so equally named nodes get the
// same cache entry and their channels can be blended. A first pass hands out numbers within each
// tree; a second adds the tree's base and writes the index into the nodes. Returns the number of
// entries a cache needs.
uint32_t ANM_BuildNodeIndex(const MAP_Dictionary* filter, const MAP_Dictionary* exclusions,
                            const char* const* prefixes, ANM_Anim* const* anims, uint32_t animCount) {
    std::map<std::string, TreeRecord, NoCase> records;
    // The map sorts by name, so this list keeps the order in which trees were first met, and
    // numbers are handed out in that order.
    std::vector<std::string> order;
    for (uint32_t a = 0; a < animCount; ++a) {
        if (anims[a] == nullptr) continue;
        for (uint32_t t = 0; t < ANM_DictionaryCount(anims[a]->trees.Get()); ++t) {
            const char* name = TreeName(anims[a], t);
            if (records.find(name) == records.end()) {
                records[name];
                order.push_back(name);
            }
        }
    }
    auto* filterDict = const_cast<MAP_Dictionary*>(filter);
    auto* excluded = const_cast<MAP_Dictionary*>(exclusions);
    for (const std::string& treeName : order) {
        TreeRecord& record = records[treeName];
        for (uint32_t a = 0; a < animCount; ++a) {
            const MAP_Dictionary* trees = anims[a] != nullptr ? anims[a]->trees.Get() : nullptr;
            auto* tree = static_cast<ANM_Tree*>(
                ANM_EntryPointer(MAP_DictionaryFind(const_cast<MAP_Dictionary*>(trees), treeName.c_str())));
            if (tree == nullptr) continue;
            if (const uint32_t parent = ANM_TreeParentNumber(tree)) {
                // Parent numbers count from 1, with 0 for a top tree, so one is taken off to get
                // the dictionary position.
                const char* parentName = TreeName(anims[a], parent - 1);
                TreeRecord* above = parentName != nullptr ? &records[parentName] : nullptr;
                if (above != nullptr &&
                    std::find(record.parents.begin(), record.parents.end(), above) == record.parents.end())
                    record.parents.push_back(above);
            }
            for (uint32_t i = 0; i < ANM_DictionaryCount(tree); ++i) {
                const char* name = MAP_EntryName(ANM_DictionaryEntry(tree, i));
                // An earlier animation already numbered this name; keeping that number is what
                // makes the animations agree.
                if (record.numbers.count(name) != 0) continue;
                // Excluded names, and names a given filter does not list, get 0 and end up sharing
                // entry 0.
                if ((excluded != nullptr && MAP_DictionaryFind(excluded, name) != nullptr) ||
                    (filterDict != nullptr && MAP_DictionaryFind(filterDict, name) == nullptr)) {
                    record.numbers[name] = 0;
                } else if (const char* prefix = SharedPrefix(prefixes, name)) {
                    auto found = record.numbers.find(prefix);
                    // The prefix is entered as a name of its own, and all nodes that begin with it
                    // share its number. It gets a fresh number if it is new or had been set to 0
                    // by the exclusions or the filter.
                    if (found == record.numbers.end() || found->second == 0)
                        record.numbers[prefix] = record.next++;
                    record.numbers[name] = record.numbers[prefix];
                } else {
                    record.numbers[name] = record.next++;
                }
            }
        }
    }
    uint32_t largest = 0;
    for (uint32_t a = 0; a < animCount; ++a) {
        if (anims[a] == nullptr) continue;
        const MAP_Dictionary* trees = anims[a]->trees.Get();
        for (uint32_t t = 0; t < ANM_DictionaryCount(trees); ++t) {
            TreeRecord& record = records[TreeName(anims[a], t)];
            // Asked for only now, because every tree's count of numbers must be final.
            const uint32_t base = Base(&record);
            auto* tree = static_cast<ANM_Tree*>(ANM_EntryPointer(ANM_DictionaryEntry(trees, t)));
            for (uint32_t i = 0; i < ANM_DictionaryCount(tree); ++i) {
                MAP_DictEntry* entry = ANM_DictionaryEntry(tree, i);
                auto* node = static_cast<ANM_Node*>(ANM_EntryPointer(entry));
                const uint32_t number = record.numbers[MAP_EntryName(entry)];
                // A node without a number gets index 0 whatever its tree; otherwise base 20 and
                // number 3 give index 23.
                uint32_t index = number != 0 ? base + number : 0;
                if (index > 0xFFFF) index = 0;  // beyond what a node's index holds: shares entry 0
                node->cacheIndex = uint16_t(index);
                largest = std::max(largest, index);
            }
        }
    }
    // Indices start at 0, so the count is one more than the largest; it is 1 even when there are
    // no animations.
    return largest + 1;
}
