// Object animation channels: four channels per object, stepped once per
// frame, their note tracks fired, and the layer list from which the skeleton
// pose is evaluated; plus the pose blend that smooths abrupt changes.
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/anim/anm_skinning.h"
#include "engine/containers/kiv_hashtable.h"
#include "engine/core/kiv_debug.h"
#include "game/level/level_assets.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object.h"
#include "game/objects/object_template.h"
#include "game/physics/physics_world.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// SetAnimation plays on channel 0 and empties channel 1; channels 2 and 3 receive copies of both
// when a fade starts. Directional animations fill all four.
constexpr int kChannels = 4;

// Maps a linear 0 to 1 onto a curve that is flat at both ends: 0.25 gives about 0.146, 0.5 stays
// 0.5. Callers keep their counters linear and ease just the value they hand on, because easing a
// counter again every step would distort its timing.
float Eased(float linear) {
    return (1.0f - std::cos(kPi * linear)) * 0.5f;
}

// A tick as a 32-bit integer: truncated toward zero, held inside the range.
int32_t Tick(double value) {
    if (!(value > -2147483648.0)) return INT32_MIN;  // NaN too
    if (value >= 2147483647.0) return INT32_MAX;
    return int32_t(std::trunc(value));
}

// The tick of a play time: the animation's start + time x its two time-scale factors.
int32_t LayerTick(const ANM_Anim* anim, float time) {
    // The two truncations are separate, and the order shows for negative starts: a start of -3 and
    // a product of 2.7 give -3 + 2 = -1, where truncating the sum would give 0.
    const double product = double(time) * double(anim->timeScaleA) * double(anim->timeScaleB);
    return Tick(double(anim->startTime) + double(Tick(product)));  // the product is truncated
}

// A negative or too large index gives null. Channels rely on this: curAnimType -1 marks an empty
// channel and is passed through here unchecked.
const TemplateVariant* Variant(const ObjectTemplate* objectTemplate, int32_t variant) {
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    TemplateVariant* variants = TemplateVariants(objectTemplate);
    if (def == nullptr || variants == nullptr || variant < 0 || uint32_t(variant) >= def->m_variantCount)
        return nullptr;
    return &variants[variant];
}

int32_t FindVariant(const ObjectTemplate* objectTemplate, const char* name) {
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    if (def == nullptr || name == nullptr) return -1;
    return KIV_HashTable::FindIndex(name, ObjDefVariantTable(def));
}

// Evaluates every bone node of a binding's meshes from the layers into the
// cache's transform entries (the snapshot a pose blend starts from).
void Snapshot(const ANM_SkinBinding* binding, ANM_Channel* layers, uint32_t count, ANM_Cache* cache,
              uint32_t stamp) {
    for (uint32_t m = 0; binding != nullptr && m < binding->meshCount; ++m) {
        const ANM_MeshBinding* own = binding->meshes[m].Get();
        for (uint32_t b = 0; own != nullptr && b < own->bound.count; ++b) {
            for (uint32_t l = 0; l < count; ++l) {
                const ANM_SkinBinding* layer = layers[l].binding;
                const ANM_MeshBinding* mesh =
                    layer != nullptr && m < layer->meshCount ? layer->meshes[m].Get() : nullptr;
                // Mesh m and bone b are positions, so the layers' bindings must list them in the
                // same order as the binding being walked. A layer without that bone gets a null
                // node instead of the one left from the previous bone.
                layers[l].node =
                    mesh != nullptr && b < mesh->bound.count ? mesh->bound.nodes[b].Get() : nullptr;
            }
            ANM_GetBlendedNodeMatrix(count, cache, layers, stamp, 0.0f,
                                     ANM_EVAL_TRANSFORMS_ONLY | ANM_EVAL_WRITE_TRANSFORM);
        }
    }
}

}  // namespace

// --- Channels ----------------------------------------------------------------------------------

void Object::InitAnimChannels() {
    std::memset(m_animInfo, 0, sizeof(m_animInfo));
    // Zero is a valid variant index: after the memset alone each channel would name the first
    // animation.
    for (AnimInfo& channel : m_animInfo) channel.curAnimType = -1;
}

AnimInfo* Object::GetAnimInfo(int index) {
    // Index 4, one past the last, is accepted as another name for channel 0.
    if (index == kChannels) return &m_animInfo[0];
    return index >= 0 && index < kChannels ? &m_animInfo[index] : nullptr;
}

ANM_Anim* Object::GetAnimData(int32_t variant) const {
    const TemplateVariant* row = Variant(m_template, variant);
    return row != nullptr ? row->m_anim.Get() : nullptr;
}

float Object::GetAnimLength(int32_t variant) const {
    const TemplateVariant* row = Variant(m_template, variant);
    return row != nullptr && row->m_anim ? row->m_length : 0.0f;
}

// The factor on dt in UpdateAnimation. ANIM_BACKWARDS flips the sign at the very end, so a
// negative rate played backwards runs forwards.
float Object::GetChannelSpeed(const AnimInfo& channel) {
    float rate = 1.0f;
    if (const SpeedInfo* speed = channel.speedInfo) {
        if ((speed->flags & SPEED_FIXED) != 0) {
            rate = speed->rateA;
        } else {
            float velocity[3] = {0.0f, 0.0f, 0.0f};
            PhysicsWorld* world = GamePhysics();
            if (m_body != nullptr && world != nullptr) world->GetBodyLinearVelocity(m_body, velocity);
            float input;
            if ((speed->flags & SPEED_MAGNITUDE) != 0) {
                const float length =
                    std::sqrt(speed->axis[0] * speed->axis[0] + speed->axis[1] * speed->axis[1] +
                              speed->axis[2] * speed->axis[2]);
                input = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] +
                                  velocity[2] * velocity[2]) *
                        length;
            } else {
                float axis[3];
                // The axis is given in object space; the 3x3 part alone turns it into the space of
                // the velocity. Motion against the axis counts as negative input.
                KIV_Matrix::TransformPointsMasked(speed->axis, 1, m_originTransform, axis,
                                                  KIV_MATRIX_HAS_3X3);
                input = velocity[0] * axis[0] + velocity[1] * axis[1] + velocity[2] * axis[2];
            }
            input = std::fmax(speed->clampMin, std::fmin(speed->clampMax, input));
            const float range = speed->inputB - speed->inputA;
            // With inputs 0 to 4 and rates 0.5 to 1.5, an input of 1 gives f = 0.25 and a rate of
            // 0.75. f itself is not limited, so clamp bounds wider than inputA to inputB
            // extrapolate. A range of 0.001 or less takes rateB and avoids the division.
            const float f = range > 0.001f ? (input - speed->inputA) / range : 1.0f;
            rate = (1.0f - f) * speed->rateA + f * speed->rateB;
        }
    }
    return (channel.animFlags & ANIM_BACKWARDS) != 0 ? -rate : rate;
}

// What blend means depends on the flags and the index: a weight for directional channels 0 to 2,
// the length of a pose blend for directional channel 3, a fade time for a plain channel. With
// channels given, the state goes into that array, while the pose blend and the animation lengths
// still belong to object.
void Object::SetAnimChannel(int index, uint32_t flags, Object* object, int32_t variant, float start,
                            const SpeedInfo* speed, float blend, AnimInfo* channels) {
    if (object == nullptr || index < 0 || index >= kChannels) return;
    AnimInfo* all = channels != nullptr ? channels : object->m_animInfo;
    AnimInfo& c = all[index];
    const bool noBlend = (flags & ANIM_NO_BLEND) != 0;
    const bool directional = (flags & ANIM_DIRECTIONAL) != 0;
    const bool eased = (flags & ANIM_EASED) != 0;
    // ANIM_NO_BLEND removes times but not weights, so the directional and eased cases in which
    // blend is a weight keep it.
    if (noBlend && !((directional && index != 3) || (eased && index != 1))) blend = 0.0f;
    if (directional) {
        if (index == 3) {
            if (!noBlend) StartPoseBlend(object, blend);
            c.blend = 0.0f;
        } else {
            c.blend = blend;
        }
        c.blendTime = 0.0f;
    } else if (index == 1) {
        const bool wasDirectional = (c.animFlags & ANIM_DIRECTIONAL) != 0;
        if (blend > 0.0f) {
            // A fade still at 1 has not lost any time yet, so channels 2 and 3 already hold the
            // outgoing pair. Changing the length is enough; copying again would replace that pair
            // with an animation that had no time to show.
            if (c.blend >= 1.0f && !wasDirectional) {
                c.blendTime = blend;
                c.blend = 1.0f;
            } else if (c.blend > 0.0f || wasDirectional) {
                // Channels 2 and 3 are occupied by a fade under way or by directional animations,
                // so no second pair fits. The current pose is captured and blended from instead.
                StartPoseBlend(object, blend);
                c.blend = c.blendTime = 0.0f;
            } else {
                // The fade's partners: frozen copies of channels 0 and 1.
                all[2] = all[0];
                // Channel 0 must still hold the outgoing animation here, which is why SetAnimation
                // sets channel 1 first. The copies go on stepping in UpdateAnimation;
                // ANIM_NO_NOTES keeps them from firing notes.
                all[3] = all[1];
                for (int i = 2; i < 4; ++i)
                    all[i].animFlags = (all[i].animFlags | ANIM_JUST_SET | ANIM_NO_NOTES) & ~ANIM_DIRECTIONAL;
                c.blendTime = blend;
                c.blend = 1.0f;
            }
        } else if (!noBlend) {
            // A blend of zero is a hard cut that also ends a running pose blend. ANIM_NO_BLEND
            // skips this branch and lets a running transition finish.
            object->m_morph = object->m_morphLinear = object->m_morphTime = 0.0f;
            c.blend = c.blendTime = 0.0f;
        }
    } else if (eased) {
        c.blend = blend;
        c.blendTime = 0.0f;
    } else if (!noBlend) {
        if ((c.animFlags & ANIM_DIRECTIONAL) != 0) {
            c.blend = c.blendTime = 0.0f;
        } else {
            c.blendTime = blend;
            c.blend = 1.0f;
        }
    }
    if ((flags & ANIM_KEEP_PHASE) != 0) {
        // Must run before curAnimType changes, because the fraction belongs to the old animation.
        // Time 1.5 of 2 becomes 0.75, and UpdateAnimation later multiplies it by the new length: 3
        // of 4. The fraction travels in start, so it reaches curFrame through ANIM_SET_START.
        const float length = object->GetAnimLength(c.curAnimType);
        start = object->GetAnimData(c.curAnimType) == nullptr ? 0.5f
                                                              : (length > 0.0f ? c.curFrame / length : 0.0f);
        flags = (flags & ~ANIM_KEEP_PHASE) | ANIM_PHASE;
    }
    if ((flags & ANIM_SET_START) != 0) c.curFrame = start;
    if ((flags & ANIM_ZERO_TIME) != 0) c.curFrame = 0.0f;
    // The old flags are replaced as a whole, ANIM_ENDED included, unless the caller passes them
    // again. ANIM_JUST_SET gets the channel looked at even by a step of no time. The speed pointer
    // is kept, not copied, so the SpeedInfo must outlive its use by the channel.
    c.animFlags = flags | ANIM_JUST_SET;
    c.curAnimType = variant;
    c.speedInfo = speed;
}

void SetAnimation(int32_t variant, Object* object, const char* name, uint32_t flags, const SpeedInfo* speed,
                  float blendTime, AnimInfo* channels, float start) {
    if (object == nullptr) return;
    if (variant == -1) {
        variant = FindVariant(object->GetTemplate(), name);
        if (variant < 0) {
            KIV_DebugPrint("SetAnimation: animation \"%s\" not found\n", name != nullptr ? name : "");
            DebugChannel_AnimationMissing(object->GetTemplateName(), name);
            return;
        }
    }
    Object::SetAnimChannel(1, flags, object, -1, start, speed, blendTime, channels);
    Object::SetAnimChannel(0, flags, object, variant, start, speed, blendTime, channels);
    // A step of no time: it applies the start, restart and phase flags and rebuilds the layer list
    // without moving the animation. It works on the object's own channels even when another array
    // was passed in.
    Object::UpdateAnimation(object, 0.0f, false);
}

// Returns 1 when it hands the animation to SetAnimation and 0 when it leaves the channels alone,
// either because the variant is unknown or because channel 0 already plays it in the same
// direction and force is not set.
int Object::PlayAnimation(uint32_t flags, Object* object, int32_t variant, const char* name,
                          const SpeedInfo* speed, float blendTime, float start, bool force) {
    if (object == nullptr) return 0;
    if (variant == -1) variant = FindVariant(object->GetTemplate(), name);
    if (Variant(object->GetTemplate(), variant) == nullptr) {
        // Nothing to start: SetAnimation reports a missing name and changes nothing.
        if (variant < 0) SetAnimation(-1, object, name, flags, speed, blendTime, nullptr, start);
        return 0;
    }
    const AnimInfo& main = object->m_animInfo[0];
    if (main.curAnimType == variant && !force) {
        if (((main.animFlags ^ flags) & ANIM_BACKWARDS) == 0) return 0;
        // The other way round: the time stays.
        flags &= ~(ANIM_RESTART | ANIM_JUMP_TO_END | ANIM_PHASE);
    }
    SetAnimation(variant, object, name, flags, speed, blendTime, nullptr, start);
    return 1;
}

void Object::SetDirectionalAnimations(uint32_t flags, const char* const* names, const SpeedInfo* speed,
                                      float weight02, float weight1, float blend3) {
    int32_t variants[kChannels];
    for (int i = 0; i < kChannels; ++i)
        variants[i] = FindVariant(m_template, names != nullptr ? names[i] : nullptr);
    if (variants[0] < 0) {
        // Without its main animation the object would lose its pose (and its
        // model): as SetAnimation does, report the name and change nothing.
        KIV_DebugPrint("SetDirectionalAnimations: animation \"%s\" not found\n",
                       names != nullptr && names[0] != nullptr ? names[0] : "");
        DebugChannel_AnimationMissing(GetTemplateName(), names != nullptr ? names[0] : nullptr);
        return;
    }
    // Channels 0 and 2 share one weight, and the last value is a pose blend length. Names after
    // the first may be missing: their negative variant leaves the channel empty and
    // BuildPoseLayers skips it.
    const float values[kChannels] = {weight02, weight1, weight02, blend3};
    for (int i = kChannels - 1; i >= 0; --i)
        SetAnimChannel(i, flags | ANIM_DIRECTIONAL, this, variants[i], 0.0f, speed, values[i]);
    // The layer list is rebuilt here and not in SetAnimChannel, so the snapshot taken for channel
    // 3 still shows the pose before the change.
    UpdateAnimation(this, 0.0f, false);
}

void Object::StartPoseBlend(Object* object, float length) {
    if (object == nullptr) return;
    ANM_Cache* cache = object->m_animInstance;
    const bool skeleton =
        cache != nullptr && object->m_layerCount > 0 && object->m_layers[0].binding != nullptr;
    // Without a skeleton to capture, with m_hkSimulateEnable set, or with no length, a blend
    // already running is cancelled as well.
    if (!skeleton || object->m_hkSimulateEnable != 0 || length <= 0.0f) {
        object->m_morph = object->m_morphLinear = object->m_morphTime = 0.0f;
        return;
    }
    // At exactly 1 the last snapshot has not begun to fade, so it is kept and just the length
    // changes. Below 1 a new one is taken and the countdown starts over.
    if (object->m_morphLinear < 1.0f) {
        const uint32_t stamp = ANM_NewStamp(cache);
        Snapshot(object->m_layers[0].binding, object->m_layers, object->m_layerCount, cache, stamp);
        const ObjectDef* def = object->m_template != nullptr ? object->m_template->m_objdef.Get() : nullptr;
        const int32_t ref = FindVariant(object->m_template, object->m_refAnimName);
        if (def != nullptr && ref >= 0 && object->m_lod >= 0) {
            const auto* binding =
                static_cast<const ANM_SkinBinding*>(ObjDefModel(def, uint32_t(ref), uint32_t(object->m_lod)));
            // The bones of the reference animation's binding are captured too, from the same
            // layers and under the same stamp.
            Snapshot(binding, object->m_layers, object->m_layerCount, cache, stamp);
        }
        object->m_morph = object->m_morphLinear = 1.0f;
    }
    object->m_morphTime = length;
}

// --- The step ----------------------------------------------------------------------------------

uint32_t Object::UpdateAnimation(Object* object, float dt, bool force) {
    if (object == nullptr) return 0;
    bool looked = false;
    // FireChannelNotes reads these marks, so it has to run after the step and before another call
    // of this method, even one with dt 0, clears them.
    object->m_advancedChannels = 0;
    for (int i = kChannels - 1; i >= 0; --i) {
        AnimInfo& c = object->m_animInfo[i];
        if (dt == 0.0f && (c.animFlags & ANIM_JUST_SET) == 0) continue;
        c.animFlags &= ~ANIM_JUST_SET;
        looked = true;
        if (object->GetAnimData(c.curAnimType) != nullptr) {
            const float rate = object->GetChannelSpeed(c);
            float advance = dt;
            // A held channel still has its start, restart and phase flags applied below; it merely
            // does not advance. ANIM_HOLD_ONCE lasts for one such look.
            if ((c.animFlags & (ANIM_HOLD | ANIM_HOLD_ONCE)) != 0) advance = 0.0f;
            c.animFlags &= ~ANIM_HOLD_ONCE;
            const float length = object->GetAnimLength(c.curAnimType);
            if ((c.animFlags & ANIM_PHASE) != 0) {
                c.curFrame *= length;
                c.animFlags &= ~ANIM_PHASE;
            }
            c.animFlags &= ~ANIM_CARRIED;
            // Carrying hands the time by which the last pass overshot its end to the next one.
            // With length 2, a step from 1.9 by 0.2 leaves errFrame at 0.1, and the restart begins
            // at 0.1 instead of 0, so no time is lost.
            const bool carry = (c.animFlags & (ANIM_CARRY | ANIM_ENDED)) == (ANIM_CARRY | ANIM_ENDED);
            if ((c.animFlags & ANIM_RESTART) != 0) {
                c.curFrame = carry ? c.errFrame : 0.0f;
                if (carry) c.animFlags |= ANIM_CARRIED;
                c.animFlags &= ~ANIM_RESTART;
            }
            if ((c.animFlags & ANIM_JUMP_TO_END) != 0) {
                c.curFrame = carry ? length - c.errFrame : length;
                if (carry) c.animFlags |= ANIM_CARRIED;
                c.animFlags &= ~ANIM_JUMP_TO_END;
            }
            // 3: a zero-length animation is a still pose at 0.
            if (advance != 0.0f) {
                object->m_advancedChannels |= uint8_t(1u << i);
                const bool loop = (c.animFlags & ANIM_LOOP) != 0;
                c.animFlags &= ~ANIM_ENDED;
                c.lastFrame = c.curFrame;
                c.curFrame += advance * rate;
                if (rate < 0.0f && c.curFrame < 0.0f) {
                    c.animFlags |= ANIM_ENDED;
                    if (length > 0.0f) {
                        // Playing backwards, length 2, from 0.1 by 0.3: -0.2 wraps to 1.8 and
                        // errFrame is 0.2. A loop goes on from 1.8, anything else stops at 0. fmod
                        // also copes with a step longer than the whole animation.
                        c.curFrame = std::fmod(c.curFrame, length);
                        if (c.curFrame < 0.0f) c.curFrame += length;
                        c.errFrame = length - c.curFrame;
                    } else {
                        c.curFrame = c.errFrame = 0.0f;
                    }
                    if (!loop) c.curFrame = 0.0f;
                } else if (rate >= 0.0f && c.curFrame >= length) {
                    c.animFlags |= ANIM_ENDED;
                    if (length > 0.0f) {
                        c.curFrame = std::fmod(c.curFrame, length);
                        c.errFrame = c.curFrame;
                    } else {
                        c.curFrame = c.errFrame = 0.0f;
                    }
                    if (!loop) c.curFrame = length;
                }
            }
        }
        // The fade falls from 1 to 0 over blendTime: with 0.5 and a dt of 0.1 it loses 0.2 a step.
        // A blendTime of zero marks a constant weight. Empty channels count down too.
        if (c.blend > 0.0f && c.blendTime != 0.0f) c.blend = std::fmax(0.0f, c.blend - dt / c.blendTime);
    }
    if (object->m_morphLinear > 0.0f && object->m_morphTime != 0.0f) {
        object->m_morphLinear = std::fmax(0.0f, object->m_morphLinear - dt / object->m_morphTime);
        object->m_morph = Eased(object->m_morphLinear);
    }
    // Zero here means that nothing was rebuilt, not that there are no layers: the earlier list
    // stays in place.
    if (!looked && !force) return 0;
    const uint32_t word = object->m_template != nullptr ? object->m_template->m_animCacheWord : 0;
    if ((word & 0x80000000u) == 0) {
        if (object->m_animInstance != nullptr)
            object->m_stamp = int32_t(ANM_NewStamp(object->m_animInstance));
    } else if ((object->m_flags & OBJ_POSE_LAYERS_BUILT) != 0) {
        return object->m_layerCount;  // objects sharing their group's cache build the list once
    }
    object->BuildPoseLayers();
    object->m_flags |= OBJ_POSE_LAYERS_BUILT;
    return object->m_layerCount;
}

uint32_t Object::BuildPoseLayers() {
    m_layerCount = 0;
    const ObjectDef* def = m_template != nullptr ? m_template->m_objdef.Get() : nullptr;
    bool four = false;
    // Channels 2 and 3 join just when channel 0 or 1 is directional or has a nonzero weight.
    // Channels without an animation are skipped and the list is packed, so a layer's index need
    // not be its channel's.
    for (int i = 0; i < kChannels && (i < 2 || four); ++i) {
        const AnimInfo& c = m_animInfo[i];
        const TemplateVariant* row = Variant(m_template, c.curAnimType);
        const ANM_Anim* anim = row != nullptr ? row->m_anim.Get() : nullptr;
        if (anim == nullptr) continue;
        const int32_t parity = i & 1;
        int32_t key;
        float weight;
        if ((c.animFlags & ANIM_DIRECTIONAL) != 0 && (c.animFlags & ANIM_EASED) == 0) {
            key = (i < 2 ? 0x40 : 0x80) + parity;
            weight = c.blend;
            four = true;
        } else if ((c.animFlags & ANIM_EASED) != 0) {
            key = i == 1 ? 0x11 : (i == 0 ? 0x10 : 0x20 + parity);
            weight = i == 1 ? Eased(c.blend) : c.blend;
            if (i == 1 && weight != 0.0f) four = true;
        } else if (i < 2) {
            key = 0;
            weight = Eased(c.blend);
            if (weight != 0.0f) four = true;
        } else {
            key = 1;
            weight = 0.0f;
        }
        ANM_Channel& layer = m_layers[m_layerCount++];
        // Clears the node pointers Snapshot left behind. The binding stays null when bit 0 of
        // m_word is set or no detail level is chosen, and StartPoseBlend tests for that.
        layer = ANM_Channel{};
        layer.row = row;
        if ((row->m_word & 1) == 0 && def != nullptr && m_lod >= 0)
            layer.binding =
                static_cast<ANM_SkinBinding*>(ObjDefModel(def, uint32_t(c.curAnimType), uint32_t(m_lod)));
        layer.time = LayerTick(anim, c.curFrame);
        layer.layerKey = key;
        layer.weight = weight;
    }
    return m_layerCount;
}

// --- Notes -------------------------------------------------------------------------------------

void Object::FireChannelNotes(Object* object) {
    if (object == nullptr) return;
    // Only a step that moved a channel's time has notes to fire: a held
    // channel, or a frame of no time, would otherwise fire its last interval again.
    const uint8_t advanced = object->m_advancedChannels;
    object->m_advancedChannels = 0;
    for (int i = 0; i < kChannels; ++i) {
        AnimInfo& c = object->m_animInfo[i];
        if ((advanced & (1u << i)) == 0) continue;
        const ANM_Anim* anim = object->GetAnimData(c.curAnimType);
        if (anim == nullptr || (c.animFlags & ANIM_NO_NOTES) != 0) continue;
        const float length = object->GetAnimLength(c.curAnimType);
        const bool loop = (c.animFlags & ANIM_LOOP) != 0;
        auto fire = [&](float from, float to) {
            ANM_TriggerNotes(anim, NoteTick(anim, from), NoteTick(anim, to), &NoteTrackDispatch, object);
        };
        // A pass that reached its end is split there. With length 2, a loop from 1.9 to 0.1 fires
        // 1.9 to 2 and then 0 to 0.1; a single interval would run backwards over the whole
        // animation.
        if ((c.animFlags & ANIM_ENDED) == 0) {
            fire(c.lastFrame, c.curFrame);
        } else if (object->GetChannelSpeed(c) >= 0.0f) {
            fire(c.lastFrame, length);
            if (loop) fire(0.0f, c.curFrame);
        } else {
            fire(c.lastFrame, 0.0f);
            if (loop) fire(length, c.curFrame);
        }
    }
}

void Object::FireRestartNotes(Object* object) {
    if (object == nullptr) return;
    for (AnimInfo& c : object->m_animInfo) {
        const ANM_Anim* anim = object->GetAnimData(c.curAnimType);
        if (anim == nullptr || (c.animFlags & ANIM_CARRIED) == 0) continue;
        // Covers the stretch a carried restart jumped over: 0 to 0.1 forwards, or 2 to 1.9
        // backwards with length 2. Right after an UpdateAnimation with dt 0, curFrame is still
        // that carried time.
        const float from = (c.animFlags & ANIM_BACKWARDS) != 0 ? object->GetAnimLength(c.curAnimType) : 0.0f;
        ANM_TriggerNotes(anim, NoteTick(anim, from), NoteTick(anim, c.curFrame), &NoteTrackDispatch, object);
    }
}

// --- Camera bones ------------------------------------------------------------------------------

bool Object::GetBoneCamera(const char* bone, KIV_Matrix* out, Object* object, float aspect, float* fov,
                           float* nearClip, float* farClip) {
    // The matrix and the return value are separate answers: out is filled whenever object and out
    // are given, while true means that the bone is a camera and fov, nearClip and farClip were
    // written.
    if (object == nullptr || out == nullptr) return false;
    // The bone in object space (the identity when the object has no such bone).
    ANM_RefMat reference{};
    KIV_Matrix::SetIdentity(reference.Mat);
    KIV_Matrix::SetIdentity(reference.LocalMat);
    reference.Name = bone;
    ANM_Cache* cache = object->m_animInstance;
    if (bone == nullptr || object->m_layerCount == 0 || cache == nullptr ||
        !ANM_UpdateRefMat(object->m_layers, object->m_layerCount, &reference, cache, ANM_NewStamp(cache),
                          0.0f, 0))
        KIV_Matrix::SetIdentity(reference.Mat);
    const float shift[3] = {-0.5f * object->m_originOffset[0], -0.5f * object->m_originOffset[1],
                            -0.5f * object->m_originOffset[2]};
    KIV_Matrix translation;
    KIV_Matrix::SetTranslation(translation, shift);
    KIV_Matrix::Multiply(reference.Mat, *out, translation);
    if (fov == nullptr || nearClip == nullptr || farClip == nullptr || bone == nullptr ||
        object->m_layerCount == 0)
        return false;
    ANM_Tree* tree = ANM_ChannelTree(&object->m_layers[0]);
    const auto* node = tree != nullptr
                           ? static_cast<const ANM_Node*>(ANM_EntryPointer(MAP_DictionaryFind(tree, bone)))
                           : nullptr;
    if (node == nullptr || node->kind != ANM_NODE_CAMERA) return false;
    const AnimInfo& main = object->m_animInfo[0];
    const ANM_Anim* anim = object->GetAnimData(main.curAnimType);
    // The node comes from the first layer's tree but the time from channel 0; the two match as
    // long as channel 0 has an animation and so fills the first layer.
    const float value = ANM_EvaluateCurve(node, anim != nullptr ? NoteTick(anim, main.curFrame) : 0);
    if (node->fovKind == 0)
        *fov = 2.0f * std::atan(std::tan(value * 0.5f) / aspect);
    else if (node->fovKind == 1)
        *fov = value;
    else
        *fov = kPi * 0.5f;
    *nearClip = node->nearClip;
    *farClip = node->farClip;
    return true;
}

