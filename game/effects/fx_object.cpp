/*
 * Runs one effect object through its life. Flag bits in m_flags and m_flags2 choose what it does,
 * and Update takes the steps in a fixed order: contact and end of life first, then fades, scale,
 * lights, fog, orientation, child effects, streamers, particles, camera effects and texture
 * motion. The curves of scale, light and fog share LifeFraction as their position, so they run
 * over the object's life. Blocks for emitters and animation are allocated on first use, and
 * ReleaseEffect gives back what the object holds outside itself. It reads m_flags, so it has to
 * run before the flags are cleared.
 */
#include "game/effects/fx_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_rumble.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_system.h"
#include "game/effects/streamer_system.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"
#include "game/render/camera_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_mode.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Script positions (the death and hit effects, the emitters' effects) and the
// blocks are written by the save hooks, not by the table.
const SaveTableEntry FxObject::CLASS(FxObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxObject), 1, Object::CLASSV(Object), "FxObject"},
    SAVE_MEMBER(FxObject, m_flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_flags2, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_secsFrame, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_maxLife, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_lifeTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fadeInDelay, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fadeInRate, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fadeOutTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_scaleStart, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_scaleEnd, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_timeFactor, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_gravityScale, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_mat, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_ssTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_ssAmplitude, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_ssProximity, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_ffMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_ffMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_hitDelay, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_hitLast, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_hitsLeft, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_areaDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_hitForce, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_collisionLoc, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_light, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_lightIndex, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_lfIndex, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_lfRGBStart, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_lfRGBEnd, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_lfTimeFactor, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogRGBStart, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogRGBEnd, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogTimeFactor, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogNearPlaneStart, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogNearPlaneEnd, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogNearPlaneTimeFactor, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogFarPlaneStart, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogFarPlaneEnd, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_fogFarPlaneTimeFactor, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_postfxid, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxObject, m_backgroundSortKey, SAVE_DATA, nullptr),
    {SAVE_POINTER, uint32_t(offsetof(FxObject, m_pStreamers)), sizeof(Streamer*), FX_STREAMER_SLOTS,
     Streamer::CLASSV(Streamer), "m_pStreamers"},
    SAVE_MEMBER(FxObject, m_onDeath, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxObject, m_onHit, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxObject, m_audioBoneName, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxObject, m_lightRefPt, SAVE_FX_POINTER, nullptr),
    {SAVE_TEXTURE_POINTER, uint32_t(offsetof(FxObject, m_stageTexture)), sizeof(GFX_Texture*), FX_TEXTURE_STAGES,
     nullptr, "m_stageTexture"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kUVWrap = 64.0f;
constexpr uint32_t kTextureTransform2D = 1;  // stage transform mode: two coordinates
constexpr float kHudWidth = 640.0f;
constexpr float kHudHeight = 480.0f;
constexpr float kMinimumMotion = 1e-3f;

RenderSystem* Renderer() {
    return g_game != nullptr ? g_game->m_render : nullptr;
}
GFX_Device* Device() {
    return g_game != nullptr ? g_game->GetDevice() : nullptr;
}

// No constructor runs here: the memory is only zeroed. T must be a plain struct for which zeros
// are a valid start, and other defaults, such as a scale of 1, are up to the caller.
template <class T>
T* NewBlock(int count, const char* tag) {
    void* memory = KIV_Memory::Global().Alloc(KIV_MEM_FXRT, sizeof(T) * size_t(count), 4, tag);
    std::memset(memory, 0, sizeof(T) * size_t(count));
    return static_cast<T*>(memory);
}

// Runs no destructor, so counted references inside a block must be dropped before it is freed. The
// pointer is cleared, which makes a second call harmless.
template <class T>
void FreeBlock(T** block) {
    if (*block != nullptr) KIV_Memory::Global().Free(*block);
    *block = nullptr;
}

float Distance(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Returns false and leaves the vector as it was when it is too short to have a direction or is not
// finite. The negated comparison also catches NaN.
bool Normalise(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 1e-6f) || !std::isfinite(length)) return false;
    for (int k = 0; k < 3; ++k) v[k] /= length;
    return true;
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A rotation with the three columns at the position.
KIV_Matrix Placement(const float* x, const float* y, const float* z, const float* position) {
    KIV_Matrix m;
    KIV_Matrix::SetIdentity(m);
    for (int r = 0; r < 3; ++r) {
        m.m[4 * r + 0] = x[r];
        m.m[4 * r + 1] = y[r];
        m.m[4 * r + 2] = z[r];
        m.m[4 * r + 3] = position[r];
    }
    m.flags = KIV_MATRIX_ROTATION | KIV_MATRIX_TRANSLATION;
    return m;
}

// The remainder keeps the sign of its input, so negative values are lifted back into range: -1
// becomes 63. On a repeating texture a shift by 64 whole repeats does not show, and small numbers
// keep their precision however long a scroll runs.
float WrapUV(float value) {
    value = std::fmod(value, kUVWrap);
    return value < 0.0f ? value + kUVWrap : value;
}

// Logarithmic is the answer when neither tested bit is set, so callers first check that some curve
// bit is there at all.
FxCurve CurveOf(uint32_t flags, uint32_t linear, uint32_t exponential) {
    if ((flags & linear) != 0) return FX_CURVE_LINEAR;
    if ((flags & exponential) != 0) return FX_CURVE_EXPONENTIAL;
    return FX_CURVE_LOGARITHMIC;
}

// The layer's texture matrix for two coordinates (u, v, 1, 0): scaled and
// turned about the centre, then moved; the move sits in the third column.
KIV_Matrix LayerMatrix(const FxUVScrollObj& uv, int layer) {
    const float angle = uv.rotation[layer] * kRadiansPerDegree;
    const float c = std::cos(angle), s = std::sin(angle);
    const float su = uv.scale[layer][0], sv = uv.scale[layer][1];
    // Rotation times scale: the scale acts on u and v first, then the result is turned.
    const float a00 = c * su, a01 = -s * sv, a10 = s * su, a11 = c * sv;
    const float* centre = uv.layer[layer].centre;
    KIV_Matrix m;
    KIV_Matrix::SetIdentity(m);
    m.m[0] = a00;
    m.m[1] = a01;
    m.m[4] = a10;
    m.m[5] = a11;
    // Subtracting the transformed centre keeps the centre in place. With centre 0.5, scale 2 and
    // no rotation the offset is -0.5, and 0.5 * 2 - 0.5 is 0.5 again.
    m.m[2] = centre[0] - (a00 * centre[0] + a01 * centre[1]) + WrapUV(uv.translation[layer][0]);
    m.m[6] = centre[1] - (a10 * centre[0] + a11 * centre[1]) + WrapUV(uv.translation[layer][1]);
    m.flags = KIV_MATRIX_ROTATION | KIV_MATRIX_SCALE;
    return m;
}

}  // namespace

FxObject::FxObject() {
    KIV_Matrix::SetIdentity(m_mat);
}

// Covers an object destroyed without Remove; after a Remove there is nothing left to let go of.
FxObject::~FxObject() {
    ReleaseEffect();
}

// --- Life ----------------------------------------------------------------------------------------

void FxObject::ResetEffect() {
    // Must come before the flags are cleared, since it reads FX_OBJ_BACKGROUND to take the object
    // off the background list. It also sets m_lightIndex to -1 and the voice and rumble handles to
    // 0.
    ReleaseEffect();
    m_flags = m_flags2 = 0;
    m_secsFrame = m_maxLife = m_lifeTimer = 0.0f;
    m_fadeInDelay = m_fadeInRate = m_fadeOutTime = 0.0f;
    m_scaleStart = m_scaleEnd = 1.0f;
    m_timeFactor = m_gravityScale = 0.0f;
    KIV_Matrix::SetIdentity(m_mat);
    m_ssTimer = m_ssAmplitude = m_ssProximity = 0.0f;
    m_ffMin = m_ffMax = 0.0f;
    m_onDeath = m_onHit = nullptr;
    m_hitDelay = m_hitLast = 0.0f;
    m_hitsLeft = 0;
    m_areaDamage = AreaDamage{};
    m_hitForce = 0.0f;
    std::memset(m_collisionLoc, 0, sizeof(m_collisionLoc));
    m_audioBoneName = nullptr;
    m_light = D3D9_Light{};
    m_lightRefPt = nullptr;
    // -1 means there is no light to fade; 0 would be a real index to StepLights.
    m_lfIndex = -1;
    m_postfxid = 0;
    m_backgroundSortKey = 0;
    m_backgroundFog = 0;
    m_lastParticle = m_lastStreamer = -1;
    m_texAnimWarned = false;
}

// Lets go of everything the effect holds outside the object (safe to repeat).
void FxObject::ReleaseEffect() {
    Game* game = g_game;
    FreeBlock(&m_texAnim);
    FreeBlock(&m_uv);
    FreeBlock(&m_emitters);
    for (Streamer*& streamer : m_pStreamers) {
        if (streamer != nullptr) streamer->Detach();
        streamer = nullptr;
    }
    if (m_particleEmitters != nullptr) {
        // Cleared one by one before the block goes, because an emitter may hold counted references
        // on a colour table and a lock object.
        for (int i = 0; i < FX_PARTICLE_EMITTER_SLOTS; ++i) FxClearParticleEmitter(&m_particleEmitters[i]);
        FreeBlock(&m_particleEmitters);
    }
    if (m_postfxid != 0 && game != nullptr && game->m_postFx != nullptr) game->m_postFx->Remove(m_postfxid, false);
    m_postfxid = 0;
    // Index 0 is a usable light, hence the test against negative numbers.
    if (m_lightIndex >= 0 && game != nullptr && game->m_render != nullptr) game->m_render->DisableLight(m_lightIndex);
    m_lightIndex = -1;
    KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
    if (m_loopVoice != 0 && audio != nullptr) audio->StopSound(&m_loopVoice, false);
    m_loopVoice = 0;
    KIV_Input* input = game != nullptr ? game->GetInput() : nullptr;
    if (m_ff != 0 && input != nullptr) StopRumble(input, &m_ff);
    m_ff = 0;
    // The flag is left set here. ResetEffect and Remove clear it right after this method returns.
    if ((m_flags & FX_OBJ_BACKGROUND) != 0 && game != nullptr && game->m_render != nullptr)
        game->m_render->RemoveBackgroundFx(this);
    if (Object* other = m_collisionObj) {
        // Cleared before the reference is dropped, so that a call coming back here during the drop
        // cannot drop it twice.
        m_collisionObj = nullptr;
        other->DropReference();
    }
    // These pointers are only forgotten: the object takes no reference on the textures it puts in.
    for (GFX_Texture*& texture : m_stageTexture) texture = nullptr;
}

void FxObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                    const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Wipes what an earlier effect may have left, so the commands that follow start from the
    // defaults.
    ResetEffect();
    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_FX));
    // Every part it draws asks it for its flags and textures: its own copy of each shader.
    SetFade(1.0f);
}

// An effect body: movable, weightless until a command gives it gravity,
// held (key-framed) until a command sets it moving, and colliding with
// nothing until a command says what it hits.
void FxObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    SetMovable();
    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_EXTRA_GRAVITY));
    Object::SetupRigidBody(desc);
    // Set after the base call so that the base class cannot overwrite it.
    desc->startKeyframed = 1;
}

void FxObject::Remove() {
    if (!IsAlive()) return;
    // Released while the flags still stand; clearing them first would leave a background object
    // registered.
    ReleaseEffect();
    m_flags = m_flags2 = 0;
    Object::Remove();
}

// Ends the effect, at most once. The death effect starts before Remove, while the object's
// location and its HUD flag can still be read, and it inherits the HUD flag so that it appears on
// the same layer.
void FxObject::EndLife(bool withDeathEffect) {
    if (!IsAlive() || (m_flags2 & FX_OBJ2_ENDED) != 0) return;
    if (withDeathEffect && (m_flags & FX_OBJ_ON_DEATH) != 0 && m_onDeath != nullptr) {
        FxCreateParams params;
        params.flags = FX_PLACE_POSITION | FX_PLACE_SCRIPT | FX_PLACE_STAY_FROM_FLAGS2 |
                       ((m_flags2 & FX_OBJ2_HUD) != 0 ? FX_PLACE_HUD : 0u);
        params.script = m_onDeath;
        GetLocation(params.position);
        FxCreate(false, GameEffects(), nullptr, &params);
    }
    if ((m_flags & FX_OBJ_BACKGROUND) != 0) {
        // A background object is not removed here but only marked. The mark stops Update and
        // Render and keeps a second EndLife from starting the death effect again.
        m_flags2 |= FX_OBJ2_ENDED;
        return;
    }
    Remove();
}

// --- Blocks --------------------------------------------------------------------------------------

FxEmitterObj* FxObject::NewEmitter() {
    // Returns the first free slot, or null once all ten are taken. The slot comes back marked in
    // use, with no interval or effect yet; StartChildEffect does nothing until offset is set.
    if (m_emitters == nullptr) m_emitters = NewBlock<FxEmitterObj>(FX_EMITTER_SLOTS, "fx_emitter");
    for (int i = 0; i < FX_EMITTER_SLOTS; ++i) {
        FxEmitterObj& e = m_emitters[i];
        if ((e.flags & FX_EMIT_IN_USE) != 0) continue;
        std::memset(static_cast<void*>(&e), 0, sizeof(e));
        KIV_Matrix::SetIdentity(e.lastMat);
        e.flags = FX_EMIT_IN_USE;
        e.stopTimer = -1.0f;
        return &e;
    }
    return nullptr;
}

// Unlike NewEmitter, this hands out a slot that is not yet marked in use. The caller has to run
// FxInitParticleEmitter on it, otherwise LastParticleEmitter gives null and the next call returns
// the same slot.
FxParticleObj* FxObject::NewParticleEmitter() {
    if (m_particleEmitters == nullptr)
        m_particleEmitters = NewBlock<FxParticleObj>(FX_PARTICLE_EMITTER_SLOTS, "fx_emitter");
    for (int i = 0; i < FX_PARTICLE_EMITTER_SLOTS; ++i) {
        if ((m_particleEmitters[i].flags & FX_PARTICLES_IN_USE) != 0) continue;
        m_lastParticle = i;
        return &m_particleEmitters[i];
    }
    return nullptr;
}

FxParticleObj* FxObject::LastParticleEmitter() {
    if (m_particleEmitters == nullptr || m_lastParticle < 0) return nullptr;
    FxParticleObj* e = &m_particleEmitters[m_lastParticle];
    // The slot may have been cleared since it was handed out, so the in-use bit is checked again.
    return (e->flags & FX_PARTICLES_IN_USE) != 0 ? e : nullptr;
}

void FxObject::ClearLastParticleEmitter() {
    // A null result is fine here, as FxClearParticleEmitter returns at once for it. Clearing also
    // frees the slot for the next NewParticleEmitter.
    FxClearParticleEmitter(LastParticleEmitter());
    m_lastParticle = -1;
}

Streamer* FxObject::NewStreamer(const char* bone) {
    StreamerSystem* streamers = g_game != nullptr ? g_game->m_streamers : nullptr;
    if (streamers == nullptr) return nullptr;
    for (int i = 0; i < FX_STREAMER_SLOTS; ++i) {
        if (m_pStreamers[i] != nullptr) continue;
        Streamer* streamer = streamers->CreateStreamer(nullptr);
        if (streamer == nullptr) return nullptr;
        // The pointer is kept, not the text, so the name must outlive the streamer. StepStreamers
        // looks the bone up by it; null stands for the object itself.
        streamer->UserString[0] = bone;
        m_pStreamers[i] = streamer;
        m_lastStreamer = i;
        m_flags |= FX_OBJ_STREAMERS;
        return streamer;
    }
    return nullptr;
}

Streamer* FxObject::LastStreamer() {
    return m_lastStreamer >= 0 ? m_pStreamers[m_lastStreamer] : nullptr;
}

// Zeroed memory is not a usable start here: a scale of 0 would squeeze the texture to a point, and
// mode 0 is the random scale. Scale 1, no scaling mode and a centre in the middle of the texture
// are set instead.
FxUVScrollObj* FxObject::UVBlock() {
    if (m_uv == nullptr) {
        m_uv = NewBlock<FxUVScrollObj>(1, "fx_uvscroll");
        for (int i = 0; i < FX_UV_LAYERS; ++i) {
            m_uv->scale[i][0] = m_uv->scale[i][1] = 1.0f;
            m_uv->layer[i].mode = FX_UV_SCALE_NONE;
            m_uv->layer[i].centre[0] = m_uv->layer[i].centre[1] = 0.5f;
        }
    }
    return m_uv;
}

FxTexAnimObj* FxObject::TexAnimBlock() {
    if (m_texAnim == nullptr) m_texAnim = NewBlock<FxTexAnimObj>(1, "fx_texanim");
    return m_texAnim;
}

// The id is drawn on first demand and then reused, so the object's post effects share it and
// ReleaseEffect can remove them by it. While there is no effect system it stays 0 and the next
// call tries again.
uint32_t FxObject::PostFxId() {
    if (m_postfxid == 0) {
        FxSystem* fx = GameEffects();
        m_postfxid = fx != nullptr ? fx->NewPostFxId() : 0;
    }
    return m_postfxid;
}

void FxObject::PlacePostFx() {
    Game* game = g_game;
    if (m_postfxid == 0 || game == nullptr || game->m_postFx == nullptr) return;
    float at[3];
    GetLocation(at);
    game->m_postFx->SetPosition(false, at, m_postfxid);
}

bool FxObject::BoneMatrix(const char* bone, KIV_Matrix* out) {
    if (bone == nullptr) {
        GetTransform(out);
        return true;
    }
    return Object::GetBoneTransform(this, bone, out, true, nullptr, nullptr, true, 0, true);
}

void FxObject::BoneLocation(const char* bone, float* out) {
    if (bone == nullptr) {
        GetLocation(out);
        return;
    }
    KIV_Matrix m;
    BoneMatrix(bone, &m);
    out[0] = m.m[3];
    out[1] = m.m[7];
    out[2] = m.m[11];
}

// An effect keeps one looping voice. If the held one still plays, the new one is stopped; a
// finished one is replaced. ReleaseEffect later stops whatever is held here.
void FxObject::KeepLoopingVoice(int32_t handle) {
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    if (handle == 0 || audio == nullptr) return;
    if (m_loopVoice != 0 && audio->IsPlaying(m_loopVoice)) {
        audio->StopSound(&handle, false);
        return;
    }
    m_loopVoice = handle;
}

// --- Object operations ---------------------------------------------------------------------------

void FxObject::BindMaterialTextures(const MeshMaterial* material) {
    // The base class binds the textures first; the matrices are then set only on the layers whose
    // flag bit is on.
    Object::BindMaterialTextures(material);
    if ((m_flags & FX_OBJ_UV_LAYERS) == 0 || m_uv == nullptr) return;
    GFX_Device* device = Device();
    if (device == nullptr) return;
    for (int layer = 0; layer < FX_UV_LAYERS; ++layer) {
        if ((m_flags & (FX_OBJ_UV_LAYER_1 << layer)) == 0) continue;
        device->SetTextureMatrix(LayerMatrix(*m_uv, layer), layer);
        device->SetTextureStage(0, kTextureTransform2D, 0, 0, layer);
    }
}

// Changes the passed shader in place, in two passes. Fixed replacement textures go in first, and
// the animation then builds its frame names from whatever texture stands in the stage, so a
// replacement can be animated too.
void FxObject::OverrideTexture(void* argument) {
    auto* shader = static_cast<GFX_Shader*>(argument);
    if (shader == nullptr) return;
    GFX_Texture** stages[FX_TEXTURE_STAGES] = {&shader->tex1, &shader->tex2, &shader->tex3, &shader->tex4};
    for (int i = 0; i < FX_TEXTURE_STAGES; ++i)
        if (m_stageTexture[i] != nullptr) *stages[i] = m_stageTexture[i];
    RenderSystem* render = Renderer();
    if ((m_flags2 & FX_OBJ2_TEXANIM) != 0 && m_texAnim != nullptr && render != nullptr) {
        for (int i = 0; i < FX_TEXTURE_STAGES; ++i) {
            if ((m_flags2 & (FX_OBJ2_TEXANIM_1 << i)) == 0) continue;
            const GFX_Texture* base = *stages[i];
            if (base == nullptr || base->name == nullptr) {
                // Reported once per effect, because this point is reached again on later draws.
                if (!m_texAnimWarned)
                    KIV_DebugPrint("Fx : Texture animation on stage %d without a texture\n%s", i + 1,
                                   GetTemplateName());
                m_texAnimWarned = true;
                continue;
            }
            char name[96];
            // A base texture named "fire" with curFrame 3 asks for "fire_3". If no such texture is
            // found, the stage keeps the one it has.
            const int n = std::snprintf(name, sizeof(name), "%s_%d", base->name, int(m_texAnim->curFrame[i]));
            if (n < 0 || size_t(n) >= sizeof(name)) continue;  // no bank texture has a name that long
            if (GFX_Texture* frame = render->FindTexture(name)) *stages[i] = frame;
        }
    }
    // A background object draws without depth writes, with or without fog as its command said.
    if ((m_flags & FX_OBJ_BACKGROUND) != 0) {
        shader->flags |= RENDER_SHADER_NO_DEPTH_WRITE;
        if (m_backgroundFog != 0)
            shader->flags |= RENDER_SHADER_FOG;
        else
            shader->flags &= ~uint32_t(RENDER_SHADER_FOG);
    }
}

bool FxObject::IsInFrustum() {
    if ((m_flags & FX_OBJ_BACKGROUND) != 0) return true;
    return Object::IsInFrustum();
}

// While the game is paused, or without an audio bone, the base location stands. The velocity
// remains the one the base class gave, even when the sound sits at a bone.
void FxObject::GetAudioInfo(float* location, float* velocity, uint32_t* ignored) {
    Object::GetAudioInfo(location, velocity, ignored);
    if (location == nullptr || m_audioBoneName == nullptr || (g_game != nullptr && g_game->IsPaused())) return;
    BoneLocation(m_audioBoneName, location);
}

void FxObject::GetAntiGravity(float* out) {
    if (out != nullptr) *out = m_gravityScale;
}

// Only records the contact; StepContact acts on it in the next Update. If several contacts arrive
// before that, the last one wins.
bool FxObject::OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                         const void* material) {
    if (position != nullptr) std::memcpy(m_collisionLoc, position, sizeof(m_collisionLoc));
    // Held until the next update reads it: the other object may leave play in between.
    if (other != nullptr) other->AddReference();
    // The old reference is dropped after the new one is taken: if the same object touches twice,
    // its count must not fall to zero in between.
    if (m_collisionObj != nullptr) m_collisionObj->DropReference();
    m_collisionObj = other;
    m_flags2 |= FX_OBJ2_CONTACT;
    return Object::OnContact(other, position, normal, projectedVelocity, material);
}

uint32_t FxObject::GetDrawFlags() {
    uint32_t flags = Object::GetDrawFlags();
    if ((m_flags2 & FX_OBJ2_SHADER_40) != 0) flags |= 0x40;
    if ((m_flags2 & FX_OBJ2_SHADER_20) != 0) flags |= 0x20;
    return flags;
}

void FxObject::Render() {
    if ((m_flags2 & FX_OBJ2_ENDED) != 0) return;
    if ((m_flags & FX_OBJ_BACKGROUND) != 0) {
        // Background objects bypass the base Render and are drawn on the spot.
        if (RenderSystem* render = Renderer()) render->DrawObjectImmediate(this);
        return;
    }
    if ((m_flags2 & FX_OBJ2_HUD) != 0) return;  // the HUD draws it (DrawObjectOnHud)
    Object::Render();
}

// --- Update --------------------------------------------------------------------------------------

float FxObject::LifeFraction() const {
    // Without a maximum life the result is 0, which leaves the curves at their start values. The
    // life timer moves only while FX_OBJ_LIFE is set.
    if (!(m_maxLife > 0.0f)) return 0.0f;
    return std::clamp(m_lifeTimer / m_maxLife, 0.0f, 1.0f);
}

void FxObject::Update() {
    if ((m_flags2 & FX_OBJ2_ENDED) != 0) return;
    // m_secsFrame is extra time for this one step; it is zeroed next so that it counts once.
    const float s = g_kivClock.dt + m_secsFrame;
    m_secsFrame = 0.0f;
    // 1-2: a hit or the end of its life may end it.
    StepContact();
    // Both tests are needed: a removed object is no longer alive, while an ended background object
    // is still alive and only carries the mark.
    if (!IsAlive() || (m_flags2 & FX_OBJ2_ENDED) != 0) return;
    if ((m_flags & FX_OBJ_LIFE) != 0) {
        // Advanced before the steps below, so the fades and curves already see this frame's time.
        m_lifeTimer += s;
        if (m_lifeTimer >= m_maxLife) {
            EndLife(true);
            return;
        }
    }
    StepFades(s);
    StepScale();
    StepLights();
    StepFog();
    StepOrientation();
    StepEmitters(s);
    StepStreamers();
    StepParticles(s);
    StepCamera();
    StepUV(s);
    StepTextureAnimation(s);
}

void FxObject::StepContact() {
    if ((m_flags2 & FX_OBJ2_CONTACT) == 0) return;
    m_flags2 &= ~FX_OBJ2_CONTACT;
    Object* other = m_collisionObj;
    // Ownership moves to the guard below, which drops the reference on leaving, whichever way that
    // happens. With the member cleared, a ReleaseEffect reached through EndLife does not drop it a
    // second time.
    m_collisionObj = nullptr;
    struct Held {
        Object* object;
        ~Held() {
            if (object != nullptr) object->DropReference();
        }
    } held{other};
    const float now = g_kivClock.now;
    // m_hitsLeft of 0 means no hit effects remain; a negative count is never reduced and so has no
    // limit. m_hitDelay is the least time between two of them.
    if ((m_flags & FX_OBJ_ON_HIT) != 0 && m_onHit != nullptr && m_hitsLeft != 0 && now - m_hitLast >= m_hitDelay) {
        FxCreateParams params;
        params.flags = FX_PLACE_MATERIAL | FX_PLACE_SCRIPT | FX_PLACE_POSITION |
                       ((m_flags2 & FX_OBJ2_HUD) != 0 ? FX_PLACE_HUD : 0u);
        params.script = m_onHit;
        std::memcpy(params.position, m_collisionLoc, sizeof(params.position));
        params.materialObject = other != nullptr && other->IsAlive() ? other : nullptr;
        FxCreate(false, GameEffects(), nullptr, &params);
        m_hitLast = now;
        if (m_hitsLeft > 0) --m_hitsLeft;
    }
    if ((m_flags2 & FX_OBJ2_AREA_DAMAGE) != 0) {
        // Cleared before the damage is dealt, so the blast happens once even if contacts keep
        // coming.
        m_flags2 &= ~FX_OBJ2_AREA_DAMAGE;
        float at[3];
        GetLocation(at);
        ApplyAreaDamage(&m_areaDamage, this, at, nullptr, m_hitForce, this, 0, nullptr);
    }
    // Deletion wins over death when both bits are set, and it ends the object without the death
    // effect.
    if ((m_flags & FX_OBJ_HIT_DELETE) != 0)
        EndLife(false);
    else if ((m_flags & FX_OBJ_HIT_DEATH) != 0)
        EndLife(true);
}

void FxObject::StepFades(float s) {
    if ((m_flags & FX_OBJ_FADE_IN) != 0) {
        float fade = 0.0f;
        if ((m_flags & FX_OBJ_FADE_IN_DELAY) != 0) {
            m_fadeInDelay -= s;
            if (m_fadeInDelay <= 0.0f) {
                m_flags &= ~FX_OBJ_FADE_IN_DELAY;
                // One field serves two purposes: it counts the delay down, then counts up as the
                // fade's clock. With 0.02 left and a step of 0.05 the clock starts at 0.03.
                m_fadeInDelay = -m_fadeInDelay;  // the overshoot starts the fade clock
            }
        } else {
            m_fadeInDelay += s;
        }
        if ((m_flags & FX_OBJ_FADE_IN_DELAY) == 0) {
            // A fade of no length is full at once.
            fade = m_fadeInRate > 0.0f ? m_fadeInDelay * m_fadeInRate : 1.0f;
            if (fade >= 1.0f) {
                m_flags &= ~FX_OBJ_FADE_IN;
                fade = 0.999f;
            }
        }
        SetFade(fade);
    } else if ((m_flags & FX_OBJ_FADE_OUT) != 0) {
        // Reached only once the fade-in bit is gone, so a fade-out waits for the fade-in. The fade
        // then falls in a line to 0 at the end of life: with a fade-out at 3 and a life of 5, it
        // is 0.5 at 4 seconds.
        float fade = 0.99999f;
        if (m_lifeTimer > m_fadeOutTime) {
            const float span = m_maxLife - m_fadeOutTime;
            fade = span > 0.0f ? std::clamp(1.0f - (m_lifeTimer - m_fadeOutTime) / span, 0.0f, 1.0f) : 0.0f;
        }
        SetFade(fade);
    }
}

void FxObject::StepScale() {
    const uint32_t curves = FX_OBJ_SCALE_LINEAR | FX_OBJ_SCALE_EXPONENTIAL | FX_OBJ_SCALE_LOGARITHMIC;
    if ((m_flags & curves) == 0) return;
    const FxCurve curve = CurveOf(m_flags, FX_OBJ_SCALE_LINEAR, FX_OBJ_SCALE_EXPONENTIAL);
    // A linear scale from 1 to 3 gives 2 at half the life, the same on each axis.
    const float value = FxCurveValue(curve, m_scaleStart, m_scaleEnd, m_timeFactor, LifeFraction());
    const float scale[3] = {value, value, value};
    SetScale(scale);
}

void FxObject::StepLights() {
    RenderSystem* render = Renderer();
    GFX_Device* device = Device();
    if (render == nullptr || device == nullptr) return;
    const uint32_t fades = FX_OBJ_LIGHT_FADE_LINEAR | FX_OBJ_LIGHT_FADE_EXPONENTIAL | FX_OBJ_LIGHT_FADE_LOGARITHMIC;
    // This light already exists in the device. It is read back and only its diffuse colour is
    // replaced, so its position and range stay as they were.
    if (m_lfIndex != -1 && (m_flags & fades) != 0) {
        const FxCurve curve = CurveOf(m_flags, FX_OBJ_LIGHT_FADE_LINEAR, FX_OBJ_LIGHT_FADE_EXPONENTIAL);
        const float u = LifeFraction();
        D3D9_Light light{};
        device->GetLight(m_lfIndex, &light);
        float* channel[3] = {&light.diffuse.r, &light.diffuse.g, &light.diffuse.b};
        for (int k = 0; k < 3; ++k)
            *channel[k] = FxCurveValue(curve, m_lfRGBStart[k], m_lfRGBEnd[k], m_lfTimeFactor[k], u) / 255.0f;
        const int32_t index = render->SetLight(m_lfIndex, &light);
        // SetLight may answer with another index, which the next step must use. A negative answer
        // is ignored and the old index is tried again.
        if (index >= 0) m_lfIndex = index;
    }
    // The object's own light stands at its reference point.
    if ((m_flags & FX_OBJ_LIGHT) != 0) {
        BoneLocation(m_lightRefPt, m_light.position);
        // The index is kept so that the next step passes the same light again and ReleaseEffect
        // can disable it.
        m_lightIndex = render->SetLight(m_lightIndex, &m_light);
    }
}

void FxObject::StepFog() {
    const uint32_t fades = FX_OBJ2_FOG_LINEAR | FX_OBJ2_FOG_EXPONENTIAL | FX_OBJ2_FOG_LOGARITHMIC;
    CameraSystem* camera = g_game != nullptr ? g_game->m_camera : nullptr;
    if ((m_flags2 & fades) == 0 || camera == nullptr) return;
    const FxCurve curve = CurveOf(m_flags2, FX_OBJ2_FOG_LINEAR, FX_OBJ2_FOG_EXPONENTIAL);
    const float u = LifeFraction();
    float colour[3];
    for (int k = 0; k < 3; ++k)
        colour[k] = FxCurveValue(curve, m_fogRGBStart[k], m_fogRGBEnd[k], m_fogTimeFactor[k], u) / 255.0f;
    const float fogNear = FxCurveValue(curve, m_fogNearPlaneStart, m_fogNearPlaneEnd, m_fogNearPlaneTimeFactor, u);
    const float fogFar = FxCurveValue(curve, m_fogFarPlaneStart, m_fogFarPlaneEnd, m_fogFarPlaneTimeFactor, u);
    // There is one fog for the camera, so of two effects fading it in the same frame the later one
    // wins.
    camera->SetFog(colour, fogNear, fogFar);
}

// Turns the object by the first mode that is set: towards the camera, along its motion, or by
// FaceVelocity. Where no usable axis can be found the method returns and the object keeps its
// present orientation.
void FxObject::StepOrientation() {
    float at[3];
    if ((m_flags & (FX_OBJ_KITE | FX_OBJ_UPRIGHT_X | FX_OBJ_UPRIGHT_VERTICAL)) != 0) {
        if (g_game == nullptr || g_game->m_camera == nullptr) return;
        KIV_Matrix view;
        GetCameraMatrix(&view);
        const FxCameraFrame camera = FxCameraFrameFromView(view);
        GetLocation(at);
        float x[3], y[3], z[3];
        if ((m_flags & FX_OBJ_KITE) != 0) {
            // Its front (-y) towards the viewer, its x and z along the screen's.
            std::memcpy(x, camera.right, sizeof(x));
            std::memcpy(y, camera.forward, sizeof(y));
            std::memcpy(z, camera.up, sizeof(z));
        } else if ((m_flags & FX_OBJ_UPRIGHT_VERTICAL) != 0) {
            // Only the horizontal part of the view direction is used, so the object turns about
            // the vertical without tilting. A camera looking straight up or down has no such part,
            // and the step is skipped.
            y[0] = camera.forward[0];
            y[1] = camera.forward[1];
            y[2] = 0.0f;
            if (!Normalise(y)) return;
            z[0] = z[1] = 0.0f;
            z[2] = 1.0f;
            Cross(y, z, x);
        } else {
            const KIV_Matrix* now = GetTransformRef();
            x[0] = now->m[0];
            x[1] = now->m[4];
            x[2] = now->m[8];
            if (!Normalise(x)) return;
            // The object keeps its own x axis, and y is the view direction without its share along
            // x. For x = (1, 0, 0) and a view of (0.6, 0.8, 0) that leaves (0, 0.8, 0). Looking
            // straight along x leaves nothing to face.
            const float along = camera.forward[0] * x[0] + camera.forward[1] * x[1] + camera.forward[2] * x[2];
            for (int k = 0; k < 3; ++k) y[k] = camera.forward[k] - along * x[k];
            if (!Normalise(y)) return;
            Cross(x, y, z);
        }
        m_mat = Placement(x, y, z, at);
        SetTransform(false, &m_mat);
    } else if ((m_flags & FX_OBJ_ORIENT_MOTION) != 0) {
        float v[3];
        GetLinearVelocity(v);
        // Below this speed the direction means nothing, so a resting object keeps its last
        // orientation.
        if (!(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > kMinimumMotion * kMinimumMotion)) return;
        GetLocation(at);
        // The front of an object is -y, so y points against the motion.
        float y[3] = {-v[0], -v[1], -v[2]}, x[3], z[3];
        Normalise(y);
        const float up[3] = {0.0f, 0.0f, 1.0f};
        Cross(y, up, x);
        // Flight straight up or down is parallel to the up vector and the cross product vanishes;
        // the object's present x axis stands in.
        if (!Normalise(x)) {
            const KIV_Matrix* now = GetTransformRef();
            x[0] = now->m[0];
            x[1] = now->m[4];
            x[2] = now->m[8];
            if (!Normalise(x)) return;
        }
        // The borrowed x axis need not be at right angles to y. Deriving z from it and then x
        // again from y and z makes the three axes perpendicular.
        Cross(x, y, z);
        Normalise(z);
        Cross(y, z, x);
        m_mat = Placement(x, y, z, at);
        SetTransform(false, &m_mat);
    } else if ((m_flags2 & FX_OBJ2_FACE_DIRECTION) != 0) {
        FaceVelocity(false, 0.0f);
    }
}

// Starts the child in one of three ways: attached to this object, at a bone's full matrix, or at a
// position. Without an effect system or commands nothing happens. The HUD flag is handed on, so
// children of a HUD effect are treated as HUD effects too.
void FxObject::StartChildEffect(FxEmitterObj* e) {
    FxSystem* fx = GameEffects();
    if (fx == nullptr || e->offset == nullptr) return;
    const uint32_t hud = (m_flags2 & FX_OBJ2_HUD) != 0 ? FX_PLACE_HUD : 0u;
    if ((e->flags & FX_EMIT_ATTACHED) != 0) {
        FxData* child = FxAttachChildEffect(fx, e->offset, this, e->parentBone, e->childBone, true);
        // This path has no FxCreateParams to carry the HUD request, so it is marked on the child's
        // data afterwards.
        if (child != nullptr && hud != 0) child->flags |= FX_OBJECTS_FX_LIST;
        return;
    }
    FxCreateParams params;
    params.flags = FX_PLACE_SCRIPT | FX_PLACE_STAY_FROM_FLAGS2 | hud;
    params.script = e->offset;
    if ((e->flags & FX_EMIT_AT_BONE_MATRIX) != 0) {
        KIV_Matrix bone;
        BoneMatrix(fx->PickName(e->parentBone), &bone);
        if ((m_flags & FX_OBJ_RANDOM_ROTATION) != 0) {
            KIV_Matrix turn;
            KIV_Matrix::SetEulerDegrees(turn, RandomRange(e->randomRotMin[0], e->randomRotMax[0]),
                                        RandomRange(e->randomRotMin[1], e->randomRotMax[1]),
                                        RandomRange(e->randomRotMin[2], e->randomRotMax[2]));
            KIV_Matrix::Multiply(turn, bone, bone);
        }
        params.flags |= FX_PLACE_MATRIX;
        params.matrix = bone;
        params.childBone = fx->PickName(e->childBone);
        e->lastMat = bone;
    } else {
        params.flags |= FX_PLACE_POSITION;
        // Without the bone bit the name is null, and BoneLocation then gives the object's own
        // location.
        BoneLocation((e->flags & FX_EMIT_AT_BONE) != 0 ? fx->PickName(e->parentBone) : nullptr, params.position);
        KIV_Matrix::SetTranslation(e->lastMat, params.position);
    }
    FxCreate(false, fx, nullptr, &params);
}

void FxObject::StepEmitters(float s) {
    if ((m_flags & FX_OBJ_EMITTERS) == 0 || m_emitters == nullptr) return;
    // Alive state and block are tested again for each slot, because starting a child effect could
    // take this object out of play and free the block.
    for (int i = 0; i < FX_EMITTER_SLOTS && m_emitters != nullptr && IsAlive(); ++i) {
        FxEmitterObj* e = &m_emitters[i];
        if ((e->flags & FX_EMIT_IN_USE) == 0) continue;
        if (e->stopTimer > 0.0f) {
            e->stopTimer -= s;
            if (e->stopTimer <= 0.0f) {
                // Clearing the flags frees the slot for NewEmitter.
                e->flags = 0;
                continue;
            }
        }
        // No interval: one child effect a frame.
        if (!(e->time > 0.0f)) {
            StartChildEffect(e);
            continue;
        }
        // The first starts at once.
        if (e->timer < 0.0f) {
            StartChildEffect(e);
            e->timer = e->time;
            continue;
        }
        e->timer -= s;
        // Catches up on starts that fell within a long frame. With an interval of 0.1, a timer of
        // 0.1 and a step of 0.25, the timer falls to -0.15; two children start and 0.05 is left.
        for (int n = 0; e->timer <= 0.0f && n < FX_EMITS_PER_FRAME; ++n) {
            StartChildEffect(e);
            e->timer += e->time;
        }
        // Still due after the limit: the rest is dropped and a full interval begins, otherwise the
        // debt would grow from frame to frame.
        if (e->timer <= 0.0f) e->timer = e->time;
    }
}

void FxObject::StepStreamers() {
    if ((m_flags & FX_OBJ_STREAMERS) == 0) return;
    for (Streamer* streamer : m_pStreamers) {
        if (streamer == nullptr) continue;
        float at[3];
        BoneLocation(streamer->UserString[0], at);
        // One point is added per update, so the spacing of the points follows how far the bone
        // moved in that frame.
        streamer->AddPoint(at);
    }
}

void FxObject::StepParticles(float s) {
    if ((m_flags & FX_OBJ_PARTICLES) == 0 || m_particleEmitters == nullptr) return;
    // Slots that are not in use need no test here; FxStepParticleEmitter returns from them at
    // once.
    for (int i = 0; i < FX_PARTICLE_EMITTER_SLOTS; ++i) FxStepParticleEmitter(this, &m_particleEmitters[i], s);
}

// Steps 11-13: the post effect's place, the screen shake, the controller's strength.
void FxObject::StepCamera() {
    Game* game = g_game;
    if (game == nullptr || game->m_camera == nullptr) return;
    float eye[3], at[3];
    GetCameraPosition(eye);
    GetLocation(at);
    const float d = Distance(eye, at);
    PlacePostFx();
    if ((m_flags & FX_OBJ_SCREEN_SHAKE) != 0) {
        if (d <= m_ssProximity) game->m_camera->StartScreenShake(m_ssAmplitude, m_ssTimer);
        // The shake gets one chance: the bit is cleared in this first step even if the camera was
        // too far away.
        m_flags &= ~FX_OBJ_SCREEN_SHAKE;
    }
    if ((m_flags & FX_OBJ_FORCE_FEEDBACK) != 0 && m_ff != 0 && game->GetInput() != nullptr) {
        float strength = 1.0f;
        // Full strength up to m_ffMin, none from m_ffMax on, and a line between: with 10 and 30, a
        // distance of 20 gives 0.5. A maximum of 0 means no falloff. The division is reached only
        // between the two bounds, so they differ there.
        if (!(d <= m_ffMin) && m_ffMax != 0.0f) {
            if (d >= m_ffMax)
                strength = 0.0f;
            else
                strength = 1.0f - (d - m_ffMin) / (m_ffMax - m_ffMin);
        }
        SetRumbleScale(game->GetInput(), m_ff, std::clamp(strength, 0.0f, 1.0f));
    }
}

void FxObject::StepUV(float s) {
    if ((m_flags & FX_OBJ_UV_LAYERS) == 0 || m_uv == nullptr) return;
    FxUVScrollObj& uv = *m_uv;
    uv.curTime += s;
    for (int i = 0; i < FX_UV_LAYERS; ++i) {
        if ((m_flags & (FX_OBJ_UV_LAYER_1 << i)) == 0) continue;
        const FxUVLayer& layer = uv.layer[i];
        // Kept below a full turn so that the angle does not lose precision as it grows.
        uv.rotation[i] = std::fmod(uv.rotation[i] + layer.rotationRate * s, 360.0f);
        for (int k = 0; k < 2; ++k) uv.translation[i][k] = WrapUV(uv.translation[i][k] + layer.scroll[k] * s);
        if (layer.mode == FX_UV_SCALE_NONE) continue;
        if (layer.mode == FX_UV_SCALE_RANDOM) {
            // A new scale is drawn each step, separately for u and v.
            for (int k = 0; k < 2; ++k) uv.scale[i][k] = RandomRange(layer.scaleStart[k], layer.scaleEnd[k]);
            continue;
        }
        const FxCurve curve = layer.mode == FX_UV_SCALE_LINEAR        ? FX_CURVE_LINEAR
                              : layer.mode == FX_UV_SCALE_EXPONENTIAL ? FX_CURVE_EXPONENTIAL
                                                                      : FX_CURVE_LOGARITHMIC;
        // With a rate of 0.5 the curve is half done after 1 second and complete after 2; the clamp
        // then holds the end value. startTime and curTime share the block's own clock.
        const float u = std::clamp((uv.curTime - layer.startTime) * layer.scaleRate, 0.0f, 1.0f);
        for (int k = 0; k < 2; ++k)
            uv.scale[i][k] = FxCurveValue(curve, layer.scaleStart[k], layer.scaleEnd[k], layer.scaleFactor[k], u);
    }
}

void FxObject::StepTextureAnimation(float s) {
    if ((m_flags2 & FX_OBJ2_TEXANIM) == 0 || m_texAnim == nullptr) return;
    FxTexAnimObj& anim = *m_texAnim;
    for (int i = 0; i < FX_TEXTURE_STAGES; ++i) {
        if ((m_flags2 & (FX_OBJ2_TEXANIM_1 << i)) == 0) continue;
        const float frames = anim.numFrames[i];
        // With less than one frame, or NaN, there is nothing to run through, so frame 0 is shown.
        if (!(frames >= 1.0f)) {
            anim.curFrame[i] = 0.0f;
            continue;
        }
        anim.slop[i] += anim.fps[i] * s;
        if (!std::isfinite(anim.slop[i])) anim.slop[i] = 0.0f;
        // Whole frames move on and the rest waits: 10 frames per second over 0.25 seconds gives
        // 2.5, so two frames pass and 0.5 stays. Rounding down also serves a negative rate, where
        // -0.5 becomes one frame back with 0.5 kept.
        const float whole = std::floor(anim.slop[i]);
        anim.slop[i] -= whole;
        float frame = anim.curFrame[i] + whole;
        if ((anim.flags & (1u << i)) != 0) {
            // Of 8 frames, 9 wraps to 1, and -1 is lifted to 7. A stage that does not loop stops
            // at its first or last frame instead.
            frame = std::fmod(frame, frames);
            if (frame < 0.0f) frame += frames;
        } else {
            frame = std::clamp(frame, 0.0f, frames - 1.0f);
        }
        anim.curFrame[i] = frame;
    }
}

// --- HUD -----------------------------------------------------------------------------------------

void DrawObjectOnHud(Object* object) {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    RenderSystem* render = game != nullptr ? game->m_render : nullptr;
    if (object == nullptr || device == nullptr || render == nullptr) return;
    GFX_PrimBuffer* buffer = game->BeginRenderPass();
    if (buffer == nullptr) return;
    // Brought up to date before the root transform and the pose are used below.
    object->UpdateSkeleton(0, true);
    const void* model = object->GetLodModel(object->GetLod(), GetChannelVariant(object, 0));
    if (model == nullptr) return;
    // A copy, so that the scaling to the screen does not touch the object's own transform.
    KIV_Matrix world = *object->GetRootScaledTransformRef();
    for (int c = 0; c < 4; ++c) {
        // The x row, its translation included, is divided by the HUD width and the y row by its
        // height, so that HUD units become fractions of the screen: x = 320 becomes 0.5.
        world.m[c] /= kHudWidth;
        world.m[4 + c] /= kHudHeight;
    }
    // The divided rows no longer have unit length, so the matrix has to be marked as scaled.
    world.flags |= KIV_MATRIX_SCALE;
    device->SetWorld(world);
    ForEachDrawPart(model, [&](const void* part) {
        render->DrawMeshPart(buffer, static_cast<const ANM_SkinBinding*>(model), static_cast<const ANM_Primitive*>(part),
                             object->GetAnimInstance(), object, -1);
    });
    game->EndRenderPass();
}
