/*
 * Spawns particles for the emitters an effect object carries and evaluates the curves its scales
 * and fades follow. An emitter gets its defaults from FxInitParticleEmitter and is then stepped:
 * FxStepParticleEmitter asks FxParticleEmitterPlace where it stands now, hands the stretch since
 * the last step to EmitAlongPath and stores the new place for the next step. InitParticle is the
 * callback that draws a new particle's start values from the emitter's ranges. An emitter holds
 * counted references on its colour table and lock object, which FxClearParticleEmitter gives back.
 */
#include "game/effects/fx_emitters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/world/game.h"

namespace {

constexpr float kGravity = -64.3481f;
constexpr float kMinimumDamping = 1e-6f;
constexpr float kDegrees = 0.017453292f;

void Copy3(const float* from, float* to) {
    std::memcpy(to, from, 3 * sizeof(float));
}

// A new particle, its velocity holding the axis it is born along.
void InitParticle(T_Particle* p, void* user) {
    const auto& e = *static_cast<const FxParticleObj*>(user);
    // Copied out first, because RandomConeDirection writes its result over the same velocity
    // array.
    const float axis[3] = {p->velocity[0], p->velocity[1], p->velocity[2]};
    p->lifetime = RandomRange(e.lifeSpanMin, e.lifeSpanMax);
    RandomConeDirection(axis, RandomRange(e.coneAngleMin, e.coneAngleMax) * kDegrees, e.speedMin, e.speedMax,
                        p->velocity);
    const bool lives = p->lifetime > 0.0f;
    if (e.colorTable != nullptr) {
        p->cpack_value = 10.0f;
        // The falloff spends the value 10 in one lifetime: 2 for a life of 5 seconds. Without a
        // life it stays 0 rather than dividing by zero.
        p->cpack_falloff = lives ? 10.0f / p->lifetime : 0.0f;
        // The particle takes its own reference, so the table survives the emitter that releases it
        // while particles are still alive.
        e.colorTable->AddRef();
        p->color_list = e.colorTable;
    } else {
        auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); };
        p->cpack_value = 1.0f;
        // The clamp above keeps a channel from spilling into its neighbour: 255, 128, 0 packs to
        // 0xFF8000.
        p->cpack = byte(e.color[0]) << 16 | byte(e.color[1]) << 8 | byte(e.color[2]);
    }
    // Drawn before the scale rate, which depends on it when shrinking: size 0.3 over 3 seconds
    // gives -0.1.
    p->size = RandomRange(e.sizeMin, e.sizeMax);
    // A shrinking range (minimum above maximum) shrinks each particle to nothing over its life.
    if (e.scaleRateMin > e.scaleRateMax)
        p->size_scaleRate = lives ? -p->size / p->lifetime : 0.0f;
    else
        p->size_scaleRate = RandomRange(e.scaleRateMin, e.scaleRateMax);
    p->damping = std::max(RandomRange(e.dampingMin, e.dampingMax), kMinimumDamping);
    p->motion_blur = RandomRange(e.blurMin, e.blurMax);
    p->gravity = RandomRange(e.gravityMin, e.gravityMax) * kGravity;
    p->uLeft = e.uLeft;
    p->uRight = e.uRight;
    p->vTop = e.vTop;
    p->vBottom = e.vBottom;
}

// The object's bounding box about its location (the box's own axes ignored).
void VolumeOf(FxObject* owner, float* min, float* max) {
    float at[3], lo[3], hi[3];
    owner->GetLocation(at);
    owner->GetBoundingBox(lo, hi);
    for (int k = 0; k < 3; ++k) {
        min[k] = at[k] + lo[k];
        max[k] = at[k] + hi[k];
    }
}

}  // namespace

// The square root needs a positive number, so the sign is put back afterwards: 255 to 55 gives
// about -14.14, and k|k| in FxCurveValue restores -200.
float FxTimeFactor(float a, float b) {
    const float d = b - a;
    return std::copysign(std::sqrt(std::fabs(d)), d);
}

// From 0 to 4 (k = 2) at u = 0.5 the exponential curve gives 1, the linear 2 and the logarithmic
// 3. The exponential one reaches b only if k comes from FxTimeFactor(a, b); u is not clamped here.
float FxCurveValue(FxCurve curve, float a, float b, float k, float u) {
    switch (curve) {
        case FX_CURVE_EXPONENTIAL:
            return a + k * std::fabs(k) * u * u;
        case FX_CURVE_LOGARITHMIC:
            return a + (b - a) * u * (2.0f - u);
        case FX_CURVE_LINEAR:
        default:
            return a + (b - a) * u;
    }
}

// Overwrites the slot without releasing anything, so an emitter that still holds a colour table or
// lock object must go through FxClearParticleEmitter first.
void FxInitParticleEmitter(FxParticleObj* e, uint32_t pool, float interval, Object* lockObject) {
    std::memset(static_cast<void*>(e), 0, sizeof(*e));
    e->flags = FX_PARTICLES_IN_USE;
    e->sysIdx = pool;
    e->time = interval;
    e->timer = 0.0f;
    e->stopTimer = -1.0f;
    e->sizeMin = 0.2f;
    e->sizeMax = 0.3f;
    e->blurMin = e->blurMax = 1.0f;
    e->lifeSpanMin = 4.0f;
    e->lifeSpanMax = 7.0f;
    e->dampingMin = e->dampingMax = kMinimumDamping;
    e->speedMin = 8.0f;
    e->speedMax = 30.0f;
    e->coneAngleMin = e->coneAngleMax = 36.0f;
    e->uRight = 1.0f;
    e->vBottom = 1.0f;
    e->color[0] = e->color[1] = e->color[2] = 255.0f;
    KIV_Matrix::SetIdentity(e->axisMat);
    KIV_Matrix::SetIdentity(e->refMat);
    e->pObj = lockObject != nullptr ? lockObject->AddReference() : nullptr;
}

void FxClearParticleEmitter(FxParticleObj* e) {
    if (e == nullptr) return;
    FxParticleColorTable::Release(e->colorTable);
    if (e->pObj != nullptr) e->pObj->DropReference();
    std::memset(static_cast<void*>(e), 0, sizeof(*e));
}

// Samples ten moments of the mean life and stores them backwards, birth in entry 9. With lives of
// 4 to 6 seconds a step is 0.5; a fade-in from 0 to 1 then takes two entries, with alpha 0.5 and
// 1.
void FxBuildParticleFade(const FxParticleObj& e, float a, float b, float c, FxParticleColorTable* table) {
    if (table == nullptr) return;
    const float mean = 0.5f * (e.lifeSpanMin + e.lifeSpanMax);
    const float lmin = e.lifeSpanMin;
    const float step = 0.1f * mean;
    // Entries per rise and per fall; none (a zero span or no life) rises or falls at once.
    const float m = step > 0.0f ? (b - a) / step : 0.0f;
    const float n = step > 0.0f ? (lmin - c) / step : 0.0f;
    int rising = 0, falling = 0;
    for (int i = 0; i < 10; ++i) {
        const float r = mean * float(i) / 10.0f;
        float alpha = 0.0f;
        if (r < a) {
            alpha = 0.0f;
        } else if (r < b) {
            ++rising;
            alpha = m > 0.0f ? std::min(float(rising) / m, 1.0f) : 1.0f;
        } else if (r < c) {
            alpha = 1.0f;
        } else if (r < lmin) {
            ++falling;
            alpha = n > 0.0f ? std::max(1.0f - float(falling) / n, 0.0f) : 0.0f;
        }
        float* entry = table->table[9 - i];
        entry[0] = entry[1] = entry[2] = 1.0f;
        entry[3] = alpha;
    }
    for (int i = 10; i < 12; ++i) table->table[i][0] = table->table[i][1] = table->table[i][2] = 1.0f;
    table->table[10][3] = b == 0.0f ? 1.0f : 0.0f;
    table->table[11][3] = 0.0f;
}

// The first matching place flag wins; the axis flags at the end then override the axis it gave.
void FxParticleEmitterPlace(FxObject* owner, FxParticleObj* e, float* position, float* axis) {
    if ((e->flags & FX_PARTICLES_AT_OBJECT) != 0) {
        owner->GetLocation(position);
        owner->GetForward(axis);
    } else if ((e->flags & FX_PARTICLES_AT_BONE) != 0) {
        KIV_Matrix bone;
        owner->BoneMatrix(e->parentBone, &bone);
        const float at[3] = {bone.m[3], bone.m[7], bone.m[11]};
        const float along[3] = {bone.m[1], bone.m[5], bone.m[9]};  // the bone's forward, negated
        Copy3(at, position);
        Copy3(along, axis);
    } else if ((e->flags & FX_PARTICLES_IN_VOLUME) != 0) {
        // Refreshes the stored box as well, since FxStepParticleEmitter reads minLoc and maxLoc as
        // the emission volume right after this call.
        VolumeOf(owner, e->minLoc, e->maxLoc);
        for (int k = 0; k < 3; ++k) position[k] = 0.5f * (e->minLoc[k] + e->maxLoc[k]);
        owner->GetUpAxis(axis);
    } else {
        for (int k = 0; k < 3; ++k) position[k] = 0.5f * (e->minLoc[k] + e->maxLoc[k]);
        Copy3(e->lastAxis, axis);
    }
    if ((e->flags & FX_PARTICLES_FIXED_AXIS) != 0) {
        // The step writes this axis back to lastAxis unchanged, which is how a fixed axis survives
        // from step to step.
        Copy3(e->lastAxis, axis);
    } else if ((e->flags & FX_PARTICLES_RELATIVE_AXIS) != 0) {
        float forward[3];
        owner->GetForward(forward);
        KIV_Matrix::TransformPointsMasked(forward, 1, e->axisMat, axis, KIV_MATRIX_HAS_3X3);
    }
}

void FxStepParticleEmitter(FxObject* owner, FxParticleObj* e, float s) {
    if ((e->flags & FX_PARTICLES_IN_USE) == 0 || (e->flags & FX_PARTICLES_STOPPED) != 0) return;
    if (e->stopTimer > 0.0f) {
        e->stopTimer -= s;
        // Stopping keeps the slot in use. The default of -1 does not enter this countdown.
        if (e->stopTimer <= 0.0f) {
            e->flags |= FX_PARTICLES_STOPPED;
            return;
        }
    }
    FxSystem* fx = GameEffects();
    ParticlePool* pool = fx != nullptr ? fx->GetParticlePool(int(e->sysIdx)) : nullptr;
    float position[3], axis[3];
    FxParticleEmitterPlace(owner, e, position, axis);
    FxEmitPath path;
    path.box = (e->flags & (FX_PARTICLES_AT_OBJECT | FX_PARTICLES_AT_BONE)) == 0;
    Copy3(path.box ? e->minLoc : e->lastPos, path.from);
    Copy3(path.box ? e->maxLoc : position, path.to);
    Copy3(e->lastAxis, path.velocityFrom);
    Copy3(axis, path.velocityTo);
    if (pool != nullptr) EmitAlongPath(pool, &e->timer, e->time, s, path, &InitParticle, e);
    // Stored even when there was no pool, so that a later step does not sweep from an outdated
    // place.
    Copy3(position, e->lastPos);
    Copy3(axis, e->lastAxis);
}
