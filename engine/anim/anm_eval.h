// Animation evaluation and blending: key lookup and interpolation, node
// transforms, world matrices cached per evaluation stamp, blends of several
// animations on one skeleton, reference matrices, note events and the shared
// node index of a model's animations.
//
//   ANM_FindKey              (track, interval)          -> the keys around interval.time
//   ANM_Interpolate          (track, interval, out)     -> the track's value between them
//   ANM_EvaluateCurve        (camera node, tick)        -> field of view
//   ANM_EvaluateNodeLocal    (cache, node, tick)        -> the node's local transform (memoised in it)
//   ANM_SetNodeTransform     (...)                      -> stores and composes one node
//   ANM_GetNodeMatrix        (node, tick, cache, stamp, weight, flags) -> world matrix entry
//   ANM_GetBlendedNodeMatrix (channels, ...)            -> one channel, weighted or layered blend
//   ANM_CreateCache / ANM_DestroyCache / ANM_NewStamp
//   ANM_UpdateRefMat         (channels, ..., reference) -> a matrix that follows the nearest node
//   ANM_TriggerNotes         (anim, from, to, callback, user) / ANM_DumpNotes
//   ANM_BuildNodeIndex       (filter, exclusions, prefixes, anims) -> cache entries needed
//
// Ticks are signed 32-bit key times. A stamp is a nonzero 32-bit value: an
// entry that carries the current stamp is up to date for this evaluation.
// Evaluation runs on the main thread only: nodes memoise their last
// transform inside the shared animation data.
#pragma once
#include <cstdint>

#include "engine/anim/anm_anim.h"

struct ANM_Cache;
struct ANM_SkinBinding;
struct ANM_MeshBinding;

struct ANM_KeyInterval {
    int32_t start;  // the animation's start and end ticks
    int32_t end;
    uint32_t first;  // key indices
    uint32_t second;
    const void* firstKey;  // null when the track has no keys
    const void* secondKey;
    int32_t time;  // as asked (the out-of-range mapping is not written back)
    float t;       // from the first key (0) to the second (1)
    float u;       // 1 - t
};

// A per-node transform callback: writes out from the evaluated local transform.
using ANM_NodeCallback = void (*)(ANM_Transform* out, const ANM_Transform* local, ANM_Node* node,
                                  ANM_Node* parent, ANM_Cache* cache, uint32_t word0, uint32_t word1);

struct ANM_CallbackSlot {
    ANM_NodeCallback callback;
    uint32_t word;  // its owner's
};

struct ANM_MatrixEntry {
    KIV_Matrix matrix;
    uint32_t stamp;
};
static_assert(sizeof(ANM_MatrixEntry) == 72);

struct ANM_TransformEntry {
    ANM_Transform transform;
    uint32_t stamp;
};
static_assert(sizeof(ANM_TransformEntry) == 48);

// Cache creation flags: which arrays a cache holds.
enum : uint32_t {
    ANM_CACHE_POINTERS = 1,
    ANM_CACHE_CALLBACKS = 2,
    ANM_CACHE_NODE_MATRICES = 4,
    ANM_CACHE_SKIN_MATRICES = 8,
    ANM_CACHE_TRANSFORMS = 0x10,
};

// One per animated object; entries are addressed by a node's cache index.
struct ANM_Cache {
    void* owner;
    MAP_Heap* heap;
    uint32_t stamp;
    uint32_t count;
    void** pointers;
    ANM_CallbackSlot* callbacks;
    ANM_MatrixEntry* nodeMatrices;
    ANM_MatrixEntry* skinMatrices;
    ANM_TransformEntry* transforms;

    // A node's entry index: its cache index, or 0 when that is out of range.
    uint32_t Index(const ANM_Node* node) const { return node->cacheIndex < count ? node->cacheIndex : 0; }
};

// Evaluation flags.
enum : uint32_t {
    ANM_EVAL_TRANSFORMS_ONLY = 1,  // store transforms, compose no matrix, answer null
    ANM_EVAL_NO_SKIN = 2,          // skinning: leave the skin matrices alone
    ANM_EVAL_WRITE_TRANSFORM = 4,  // write the (blended) transform into the transform entry
};

// One animation playing on an object (the object's channel list fills them).
struct ANM_Channel {
    const void* row;               // the level's animation table row of the animation
    ANM_SkinBinding* binding;      // gives the tree and the animation
    ANM_MeshBinding* meshBinding;  // work: the per-mesh binding in use
    ANM_Node* node;                // work: the channel's current node
    int32_t time;                  // tick
    int32_t layerKey;
    float weight;
};

// A reference matrix attached to the node nearest to it.
struct ANM_RefMat {
    KIV_Matrix Mat;       // current world matrix of the reference
    KIV_Matrix LocalMat;  // relative to its node
    const char* Name;     // the node it is bound to; null until bound
    ANM_Node** Nodes;     // one node per channel, or null
};

// Per notes key: (animation, key, user).
using ANM_NotesCallback = void (*)(const ANM_Anim* anim, const ANM_NotesKey* key, void* user);

// The longest parent chain evaluated in one go.
constexpr uint32_t ANM_MAX_CHAIN = 32;

void ANM_FindKey(const ANM_Track* track, ANM_KeyInterval* interval);
// Interpolates by the track's bound routine: 1 float (types 1-3), 3 (4-6),
// 4 (quaternions), 11 (type 10, the transform). False without a routine or
// keys (out untouched).
bool ANM_Interpolate(const ANM_Track* track, const ANM_KeyInterval* interval, float* out);
// A float track's value at a tick: its constant without keys.
float ANM_EvaluateFloatTrack(const ANM_Track* track, const ANM_Anim* anim, int32_t time);
// Fraction remapped by the ease out of the first key (a) and the ease in of the second (b).
float ANM_Ease(float t, float a, float b);

float ANM_EvaluateCurve(const ANM_Node* node, int32_t time);
const ANM_Transform* ANM_EvaluateNodeLocal(ANM_Cache* cache, ANM_Node* node, int32_t time);
void ANM_SetNodeTransform(const ANM_Transform* transform, ANM_Node* parent, ANM_Node* node, ANM_Cache* cache,
                          uint32_t stamp, float blendWeight, uint32_t flags);
ANM_MatrixEntry* ANM_GetNodeMatrix(ANM_Node* node, int32_t time, ANM_Cache* cache, uint32_t stamp,
                                   float blendWeight, uint32_t flags);
ANM_MatrixEntry* ANM_GetBlendedNodeMatrix(uint32_t channelCount, ANM_Cache* cache, ANM_Channel* channels,
                                          uint32_t stamp, float blendWeight, uint32_t flags);

ANM_Cache* ANM_CreateCache(uint32_t count, MAP_Heap* heap, uint32_t flags);
void ANM_DestroyCache(ANM_Cache* cache);
uint32_t ANM_NewStamp(ANM_Cache* cache);

int ANM_UpdateRefMat(ANM_Channel* channels, uint32_t channelCount, ANM_RefMat* reference, ANM_Cache* cache,
                     uint32_t stamp, float blendWeight, uint32_t flags);

void ANM_TriggerNotes(const ANM_Anim* anim, int32_t from, int32_t to, ANM_NotesCallback callback, void* user);
void ANM_DumpNotes(const ANM_Anim* anim, const ANM_NotesKey* key, void* user);

// The tree and the animation a channel plays (through its binding).
ANM_Tree* ANM_ChannelTree(const ANM_Channel* channel);
const ANM_Anim* ANM_ChannelAnim(const ANM_Channel* channel);

uint32_t ANM_BuildNodeIndex(const MAP_Dictionary* filter, const MAP_Dictionary* exclusions,
                            const char* const* prefixes, ANM_Anim* const* anims, uint32_t animCount);
