// FxObject ("fx"): the object that effect scripts create.
//
// A model with a limited life, fades, a scale curve, light and fog fades,
// emitters of child effects, particle emitters, streamers, texture and UV
// animation, on-hit and on-death effects, a screen shake, controller force
// feedback and a post effect. The script's configuring commands (fx_opcodes)
// set its members; Update runs them frame by frame:
//
//   1  contact: the on-hit effect, the on-hit blast, ending on a hit
//   2  life          3  fade in or out          4  scale curve
//   5  scene-light fade, and the object's own light placed at its reference point
//   6  fog fade      7  orientation (billboards, along the motion, facing the velocity)
//   8  emitters      9  streamers               10 particle emitters
//   11 post effect position                     12 screen shake (once)
//   13 force feedback strength by the camera's distance
//   14 UV layers     15 texture animation
//
// The data members are public: the script's commands write them directly.
// Its m_flags and m_flags2 are the effect's own flag words (FX_OBJ_...,
// FX_OBJ2_...); the Object's flag word is reached through GetFlags/SetFlags.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/effects/fx_emitters.h"
#include "game/objects/object.h"
#include "game/player/area_damage.h"
#include "platform/d3d9/d3d9_types.h"

struct Streamer;

constexpr int FX_STREAMER_SLOTS = 8;

// FxObject::m_flags.
enum : uint32_t {
    FX_OBJ_ON_DEATH = 0x1,
    FX_OBJ_LIFE = 0x2,
    FX_OBJ_FADE_IN = 0x4,
    FX_OBJ_FADE_IN_DELAY = 0x8,
    FX_OBJ_FADE_OUT = 0x10,
    FX_OBJ_SCALE_LINEAR = 0x20,
    FX_OBJ_SCALE_EXPONENTIAL = 0x40,
    FX_OBJ_SCALE_LOGARITHMIC = 0x80,
    FX_OBJ_EMITTERS = 0x100,
    FX_OBJ_PARTICLES = 0x200,
    FX_OBJ_KITE = 0x400,              // faces the camera
    FX_OBJ_HIT_DEATH = 0x800,         // a hit ends it with its death effect
    FX_OBJ_HIT_DELETE = 0x1000,       // a hit ends it
    FX_OBJ_ON_HIT = 0x2000,
    FX_OBJ_RANDOM_ROTATION = 0x4000,  // emitters turn their bone matrices at random
    FX_OBJ_SCREEN_SHAKE = 0x8000,
    FX_OBJ_HITS_GROUND = 0x10000,
    FX_OBJ_HITS_OBJECTS = 0x20000,
    FX_OBJ_ORIENT_MOTION = 0x40000,
    FX_OBJ_FORCE_FEEDBACK = 0x80000,
    FX_OBJ_UV_LAYER_1 = 0x100000,  // << n for layer n + 1
    FX_OBJ_LIGHT = 0x1000000,
    FX_OBJ_UPRIGHT_X = 0x2000000,         // faces the camera turning about its x axis
    FX_OBJ_UPRIGHT_VERTICAL = 0x4000000,  // faces the camera turning about the vertical
    FX_OBJ_STREAMERS = 0x8000000,
    FX_OBJ_BACKGROUND = 0x10000000,
    FX_OBJ_LIGHT_FADE_LINEAR = 0x20000000,
    FX_OBJ_LIGHT_FADE_EXPONENTIAL = 0x40000000,
    FX_OBJ_LIGHT_FADE_LOGARITHMIC = 0x80000000u,
};
constexpr uint32_t FX_OBJ_UV_LAYERS = 0xF00000;

// FxObject::m_flags2.
enum : uint32_t {
    FX_OBJ2_TEXANIM_1 = 0x1,  // << n for stage n + 1
    FX_OBJ2_FOG_LINEAR = 0x10,
    FX_OBJ2_FOG_EXPONENTIAL = 0x20,
    FX_OBJ2_FOG_LOGARITHMIC = 0x40,
    FX_OBJ2_ENDED = 0x80,
    FX_OBJ2_HUD = 0x100,            // made for the effect-system list; so are its child effects
    FX_OBJ2_SHADER_40 = 0x200,      // draws with shader flag 0x40
    FX_OBJ2_SHADER_20 = 0x400,      // draws with shader flag 0x20
    FX_OBJ2_FACE_DIRECTION = 0x800,
    FX_OBJ2_AREA_DAMAGE = 0x1000,   // area damage at the next hit
    FX_OBJ2_CONTACT = 0x2000,       // a contact happened since the last update
};
constexpr uint32_t FX_OBJ2_TEXANIM = 0xF;

class FxObject : public Object {
  public:
    FxObject();
    ~FxObject() override;

    const SaveTableEntry* GetSaveTable() override { return CLASS(FxObject); }
    // Beside the table: the emitters, particle emitters, UV and texture-animation blocks (fx_save.cpp).
    void SaveGather() override;
    void SaveWrite() override;
    void SaveRead() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void BindMaterialTextures(const MeshMaterial* material) override;
    // argument: the GFX_Shader copy of the part being drawn.
    void OverrideTexture(void* argument) override;
    // Faded, it binds textures and stage transforms of its own.
    bool KeepsMaterialLook() override { return (GetFlags() & OBJ_HAS_FADE) == 0; }
    bool IsInFrustum() override;
    void GetAudioInfo(float* location, float* velocity, uint32_t* ignored) override;
    void GetAntiGravity(float* out) override;
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    void Update() override;
    void Render() override;
    uint32_t GetDrawFlags() override;
    void Remove() override;

    // Ends the object: with the death effect asked for and one set, it starts
    // at the object; a background object is only marked ended; others are removed.
    void EndLife(bool withDeathEffect);
    uint32_t GetBackgroundSortKey() const { return m_backgroundSortKey; }
    bool IsEnded() const { return (m_flags2 & FX_OBJ2_ENDED) != 0; }

    // --- Used by the script's commands ----------------------------------------------------
    // A free emitter slot (zeroed, marked in use), or null when all ten are taken.
    FxEmitterObj* NewEmitter();
    FxParticleObj* NewParticleEmitter();
    // The particle emitter made last, or null.
    FxParticleObj* LastParticleEmitter();
    void ClearLastParticleEmitter();
    // A streamer made for the object (on the bone, or the object itself for null), or null when all eight are taken.
    Streamer* NewStreamer(const char* bone);
    Streamer* LastStreamer();
    FxUVScrollObj* UVBlock();
    FxTexAnimObj* TexAnimBlock();
    // The object's post-effect id, given on first use (never 0, never shared within a level).
    uint32_t PostFxId();
    // Moves its post effects to where it stands, for their distance fades.
    void PlacePostFx();
    // The world matrix of the bone (the object's own for null); false when it has no such bone.
    bool BoneMatrix(const char* bone, KIV_Matrix* out);
    void BoneLocation(const char* bone, float* out);
    // The looping voice the object keeps; a second one is stopped at once.
    void KeepLoopingVoice(int32_t handle);

    uint32_t m_flags = 0;
    uint32_t m_flags2 = 0;
    float m_secsFrame = 0.0f;
    float m_maxLife = 0.0f;
    float m_lifeTimer = 0.0f;
    float m_fadeInDelay = 0.0f;
    float m_fadeInRate = 0.0f;
    float m_fadeOutTime = 0.0f;
    float m_scaleStart = 1.0f;
    float m_scaleEnd = 1.0f;
    float m_timeFactor = 0.0f;
    float m_gravityScale = 0.0f;
    KIV_Matrix m_mat{};
    float m_ssTimer = 0.0f;
    float m_ssAmplitude = 0.0f;
    float m_ssProximity = 0.0f;
    int32_t m_ff = 0;
    float m_ffMin = 0.0f;
    float m_ffMax = 0.0f;
    FxEmitterObj* m_emitters = nullptr;            // FX_EMITTER_SLOTS, made on first use
    FxParticleObj* m_particleEmitters = nullptr;   // FX_PARTICLE_EMITTER_SLOTS, made on first use
    Streamer* m_pStreamers[FX_STREAMER_SLOTS] = {};
    FxUVScrollObj* m_uv = nullptr;
    FxTexAnimObj* m_texAnim = nullptr;
    const uint8_t* m_onDeath = nullptr;
    const uint8_t* m_onHit = nullptr;
    float m_hitDelay = 0.0f;
    float m_hitLast = 0.0f;
    int32_t m_hitsLeft = 0;
    AreaDamage m_areaDamage{};
    float m_hitForce = 0.0f;
    float m_collisionLoc[3] = {};
    Object* m_collisionObj = nullptr;  // counted until the next update reads it
    const char* m_audioBoneName = nullptr;
    D3D9_Light m_light{};
    const char* m_lightRefPt = nullptr;
    int32_t m_lightIndex = -1;
    int32_t m_lfIndex = -1;
    float m_lfRGBStart[3] = {};
    float m_lfRGBEnd[3] = {};
    float m_lfTimeFactor[3] = {};
    float m_fogRGBStart[3] = {};
    float m_fogRGBEnd[3] = {};
    float m_fogTimeFactor[3] = {};
    float m_fogNearPlaneStart = 0.0f;
    float m_fogNearPlaneEnd = 0.0f;
    float m_fogNearPlaneTimeFactor = 0.0f;
    float m_fogFarPlaneStart = 0.0f;
    float m_fogFarPlaneEnd = 0.0f;
    float m_fogFarPlaneTimeFactor = 0.0f;
    uint32_t m_postfxid = 0;
    uint32_t m_backgroundSortKey = 0;

    // Beside the effect's own members.
    int32_t m_loopVoice = 0;           // the looping voice it keeps
    uint32_t m_backgroundFog = 0;      // background: its parts draw with fog
    int32_t m_lastParticle = -1;       // the particle emitter made last
    int32_t m_lastStreamer = -1;       // the streamer made last
    GFX_Texture* m_stageTexture[FX_TEXTURE_STAGES] = {};  // textures a script put on its stages
    bool m_texAnimWarned = false;

    static const SaveTableEntry CLASS(FxObject)[];

  private:
    void ResetEffect();
    void ReleaseEffect();
    void StepContact();
    void StepFades(float s);
    void StepScale();
    void StepLights();
    void StepFog();
    void StepOrientation();
    void StepEmitters(float s);
    void StepStreamers();
    void StepParticles(float s);
    void StepCamera();
    void StepUV(float s);
    void StepTextureAnimation(float s);
    void StartChildEffect(FxEmitterObj* emitter);
    // t / T of the life (0 without a life).
    float LifeFraction() const;
};

// Draws an object's current pose in the HUD's 640 x 480 space: its scale
// divided by 640 across and 480 down, every part of its current level of
// detail through the render system.
void DrawObjectOnHud(Object* object);
