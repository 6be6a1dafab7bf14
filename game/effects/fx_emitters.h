// What an effect object carries besides its model: emitters of child
// effects, particle emitters, texture animation and UV animation, and the
// curves its fades follow.
//
//   FxEmitterObj          a child effect started again and again at the object, a bone or a bone's matrix
//   FxParticleObj         a particle emitter: where particles are born and what they start as
//   FxTexAnimObj          per texture stage, frames of "<texture>_<n>" run at a rate
//   FxUVScrollObj         per UV layer, a texture matrix that rotates, scales and scrolls
//   FxCurveValue          the linear, exponential and logarithmic curves of scales and fades
//   FxBuildParticleFade   the twelve-entry fade table of a particle emitter
//
// Script names (bone lists) are kept as positions in the loaded command
// area; the effect system's data outlives every effect object of the level.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/effects/particle_pool.h"
#include "game/objects/object_save_table.h"

class FxObject;
class Object;

constexpr int FX_EMITTER_SLOTS = 10;
constexpr int FX_PARTICLE_EMITTER_SLOTS = 10;
constexpr int FX_TEXTURE_STAGES = 4;
constexpr int FX_UV_LAYERS = 4;
// Child effects one emitter starts in a frame at most, however short its
// interval: a backlog beyond it is dropped rather than started at one place.
constexpr int FX_EMITS_PER_FRAME = 8;

// FxEmitterObj::flags.
enum : uint32_t {
    FX_EMIT_ATTACHED = 0x1,          // an attached child effect locked to the object
    FX_EMIT_AT_BONE_MATRIX = 0x2,    // at the matrix of a bone (child bone from the second list)
    FX_EMIT_IN_USE = 0x8,
    FX_EMIT_AT_BONE = 0x40,          // at a bone's position
    FX_EMIT_AT_OBJECT = 0x80,        // at the object's position
    FX_EMIT_RANDOM_ROTATION = 0x100,  // the bone matrix turned at random between two rotations
};

struct FxEmitterObj {
    uint32_t flags;
    char name[32];                // the child effect's name
    const uint8_t* offset;        // its commands
    float time;                   // interval
    float timer;                  // -time until the first start, then the time to the next
    const uint8_t* parentBone;    // name lists in the script, or null
    const uint8_t* childBone;
    float stopTimer;              // above 0: counts down and stops the emitter
    KIV_Matrix lastMat;           // where the last child effect started
    float randomRotMin[3];        // degrees
    float randomRotMax[3];

    static const SaveTableEntry CLASS(FxEmitterObj)[];
};

// FxParticleObj::flags.
enum : uint32_t {
    FX_PARTICLES_IN_VOLUME = 0x4,     // from the pushed object's bounding box, along its up axis
    FX_PARTICLES_IN_USE = 0x8,
    FX_PARTICLES_STOPPED = 0x10,
    FX_PARTICLES_AT_OBJECT = 0x20,    // along the path of the object's location and forward axis
    FX_PARTICLES_AT_BONE = 0x40,      // along the path of a bone and its negated forward axis
    FX_PARTICLES_FIXED_AXIS = 0x200,  // the axis stays as set
    FX_PARTICLES_RELATIVE_AXIS = 0x400,  // the axis is turned by axisMat every step
    FX_PARTICLES_FADE_SET = 0x800,    // the fade table has been built
};

struct FxParticleObj {
    uint32_t flags;
    uint32_t sysIdx;  // the pool
    float time;       // interval
    float timer;
    float stopTimer;  // above 0: counts down and stops the emitter
    float sizeMin, sizeMax;
    float blurMin, blurMax;
    float gravityMin, gravityMax;
    float lifeSpanMin, lifeSpanMax;
    float scaleRateMin, scaleRateMax;
    float dampingMin, dampingMax;
    float speedMin, speedMax;
    float coneAngleMin, coneAngleMax;  // degrees
    float uLeft, uRight, vTop, vBottom;
    float color[4];  // red, green, blue 0..255, alpha
    float lastPos[3];
    float lastAxis[3];
    KIV_Matrix axisMat;
    float minLoc[3];
    float maxLoc[3];
    const char* parentBone;  // a name in the script, or null
    Object* pObj;            // the effect's lock object (counted), or null
    void* nodes;
    KIV_Matrix refMat;
    FxParticleColorTable* colorTable;  // counted, or null

    static const SaveTableEntry CLASS(FxParticleObj)[];
};

struct FxTexAnimObj {
    float fps[FX_TEXTURE_STAGES];
    float numFrames[FX_TEXTURE_STAGES];
    float curFrame[FX_TEXTURE_STAGES];  // the frame shown
    float slop[FX_TEXTURE_STAGES];      // the part of a frame run since it was shown
    uint32_t flags;                     // bit n: stage n loops

    static const SaveTableEntry CLASS(FxTexAnimObj)[];
};

// FxUVLayer::mode.
enum : uint32_t {
    FX_UV_SCALE_RANDOM = 0,
    FX_UV_SCALE_LINEAR = 1,
    FX_UV_SCALE_EXPONENTIAL = 2,
    FX_UV_SCALE_LOGARITHMIC = 3,
    FX_UV_SCALE_NONE = 4,
};

// How one UV layer moves (set by the UV commands).
struct FxUVLayer {
    uint32_t mode;  // FX_UV_SCALE_...
    float scaleStart[2], scaleEnd[2], scaleFactor[2];  // u, v; random: the box's corners
    float scaleRate;        // curves per second (the curve runs once, over 1 / rate seconds)
    float startTime;        // the block's curTime when the curve was set
    float rotationRate;     // degrees per second
    float centre[2];        // the rotation's centre in texture space
    float scroll[2];        // u, v per second
};

struct FxUVScrollObj {
    float curTime;
    float translation[FX_UV_LAYERS][2];
    float scale[FX_UV_LAYERS][2];
    float rotation[FX_UV_LAYERS];  // degrees
    FxUVLayer layer[FX_UV_LAYERS];

    static const SaveTableEntry CLASS(FxUVScrollObj)[];
};

// Curves of scales and fades over u = 0..1 from a to b: linear; exponential
// a + k|k|u^2 with k the time factor (FxTimeFactor); logarithmic a + (b - a)u(2 - u).
enum FxCurve : int {
    FX_CURVE_LINEAR = 0,
    FX_CURVE_EXPONENTIAL = 1,
    FX_CURVE_LOGARITHMIC = 2,
};
// sqrt(|b - a|) with the sign of b - a, so that a falling curve falls too.
float FxTimeFactor(float a, float b);
float FxCurveValue(FxCurve curve, float a, float b, float k, float u);

// A particle emitter of the pool with the defaults, at a place and axis.
void FxInitParticleEmitter(FxParticleObj* emitter, uint32_t pool, float interval, Object* lockObject);
// The fade table of the emitter from the fade-in start and end and the
// fade-out start (seconds); its life-span range gives the times.
void FxBuildParticleFade(const FxParticleObj& emitter, float fadeInStart, float fadeInEnd, float fadeOutStart,
                         FxParticleColorTable* table);
// One step of a particle emitter of the object over s seconds.
void FxStepParticleEmitter(FxObject* owner, FxParticleObj* emitter, float s);
// Frees what the emitter holds (colour table, lock object) and clears it.
void FxClearParticleEmitter(FxParticleObj* emitter);
// Where an emitter of the kind stands now: base position and axis.
void FxParticleEmitterPlace(FxObject* owner, FxParticleObj* emitter, float* position, float* axis);
