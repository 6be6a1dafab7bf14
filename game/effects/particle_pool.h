// Particle pools: fixed arrays of particles that effect objects emit into.
//
// A pool holds `count` particle records on two circular lists, the free list
// and the active list (live particles in the order they were taken), one
// texture and the quad indices of min(count, 256) quads. Each frame the
// effects pass advances every live particle by the frame's step and draws it
// as a camera-facing quad (stretched along its motion when it has motion
// blur) in batches of 256 quads. Particles never allocate.
//
//   Create / Destroy        a pool of count particles of a kind (0, 1 or 2)
//   TakeFree / NewParticle  the first free particle moves to the end of the active list
//   FreeParticle            back to the end of the free list (its colour table let go);
//                           a particle already free, or not of this pool, is left as it is
//   First / Next            the active list in order
//   IndexOf / GetAt         positions in the active list (save games)
//   UpdateAndDraw           one frame: advance (step > 0), then draw through a sink
//
// Beside the pools: RandomRange, the random cone direction, emission along a
// path within a frame, and the shared particle colour table.
#pragma once
#include <cstdint>

#include "engine/core/kiv_random.h"
#include "game/objects/object_save_table.h"

struct GFX_Shader;
struct GFX_Texture;

// One vertex of a particle quad or a streamer strip (the device's format 0).
struct FxVertex {
    float x, y, z;
    uint32_t colour;  // A8R8G8B8
    float u, v;
};

// Where effect geometry goes: the effects pass draws through the device;
// tests and benchmarks record what is drawn.
class FxDrawSink {
  public:
    virtual ~FxDrawSink() = default;
    // Starts drawing with the shader and an identity world, as triangles
    // (indexed lists) or as one strip; false when nothing can be drawn.
    virtual bool Begin(const GFX_Shader& shader, bool strip) = 0;
    // Room for count vertices, or null.
    virtual FxVertex* Lock(uint32_t count) = 0;
    // Draws the first `used` vertices of the last lock as triangles through
    // the 16-bit indices; the rest of the lock is given back.
    virtual void DrawIndexed(uint32_t used, const uint16_t* indices, uint32_t indexCount) = 0;
    // Draws the first `used` vertices of the last lock as one strip.
    virtual void DrawStrip(uint32_t used) = 0;
    virtual void End() = 0;
};

// The camera's axes in the world, each a unit vector.
struct FxCameraFrame {
    float right[3];
    float up[3];
    float forward[3];
};
// The axes of a view matrix (world to camera, looking down its -z).
struct KIV_Matrix;
FxCameraFrame FxCameraFrameFromView(const KIV_Matrix& view);

// The colours particles run through over their life: entry 10 at birth down
// to entry 0 at the end, red, green, blue and alpha each 0..1. Shared by
// counted references; freed when the last one goes.
struct FxParticleColorTable {
    uint32_t refCnt;
    float table[12][4];

    // A zeroed table holding one reference.
    static FxParticleColorTable* Create();
    void AddRef() { ++refCnt; }
    // Drops one reference; the last frees the table (null is ignored).
    static void Release(FxParticleColorTable* table);

    static const SaveTableEntry CLASSV(FxParticleColorTable)[];
};

struct ParticleLinks {
    ParticleLinks* next;
    ParticleLinks* prev;
};

// One particle. The links come first and are not saved.
struct T_Particle : ParticleLinks {
    float lifetime;     // seconds left
    float offset_time;  // time already elapsed at birth within the frame, added to the next step
    float position[3];
    float lastposition[3];  // before the last step
    float velocity[3];
    float motion_blur;  // stretch along the motion; 0 or less: a plain quad
    float gravity;      // vertical acceleration
    float damping;      // velocity damping per second
    float size;         // half extent of the quad
    float size_scaleRate;
    uint32_t cpack;                    // 0x00RRGGBB without a colour table
    float cpack_value;                 // alpha 0..1 without a table, the table position with one
    float cpack_falloff;               // decrease of cpack_value per second
    FxParticleColorTable* color_list;  // counted reference, or null
    float gravityScale;
    float uLeft, uRight, vTop, vBottom;

    static const SaveTableEntry CLASS(T_Particle)[];
};

// Particles per batch, and the vertices and indices a batch takes.
constexpr uint32_t FX_PARTICLE_BATCH = 256;
constexpr uint32_t FX_PARTICLE_BATCH_VERTICES = 4 * FX_PARTICLE_BATCH;
constexpr uint32_t FX_PARTICLE_BATCH_INDICES = 6 * FX_PARTICLE_BATCH;

class ParticlePool {
  public:
    // A pool of count particles, all free (tag "particles"), its quad indices made.
    static ParticlePool* Create(uint32_t count, uint32_t kind);
    // Frees every live particle (dropping their colour tables) and the pool.
    static void Destroy(ParticlePool* pool);

    // Drops the quad indices and, with create, makes them again (after a device reset).
    bool RecreateIndexBuffer(bool create);
    void BindTexture(GFX_Texture* texture) { m_texture = texture; }
    GFX_Texture* GetTexture() const { return m_texture; }

    T_Particle* TakeFree();
    T_Particle* NewParticle();
    // Gives a live particle of this pool back; refuses (does nothing for)
    // null, a particle already free and one of another pool.
    void FreeParticle(T_Particle* particle);
    // Frees every live particle (dropping their colour tables).
    void FreeAll();
    T_Particle* First() const { return AsParticle(m_active.next, &m_active); }
    T_Particle* Next(const T_Particle* particle) const { return AsParticle(particle->next, &m_active); }
    // The position in the active list, or -1 (also for null and free particles).
    int32_t IndexOf(const T_Particle* particle) const;
    // The n-th active particle; with continueIntoFree the count goes on into
    // the free list; -1 and positions past the end give null.
    T_Particle* GetAt(int32_t n, bool continueIntoFree) const;

    // One frame of the pool (nothing for an empty pool): with a step other
    // than 0 every particle is advanced first (and freed when its life runs
    // out); then each is drawn as a quad facing the camera with the shader
    // flags renderKey | 0x530A0 | textured (8 with an alpha channel, else 4).
    void UpdateAndDraw(const FxCameraFrame& camera, float step, uint32_t renderKey, FxDrawSink* sink);

    uint32_t GetKind() const { return m_kind; }
    uint32_t GetCount() const { return m_count; }
    uint32_t GetLiveCount() const { return m_live; }
    // The quad indices (six per quad: 4q, 4q+1, 4q+2, 4q, 4q+2, 4q+3), null while dropped.
    const uint16_t* GetQuadIndices() const { return m_indicesMade ? m_indices : nullptr; }

  private:
    ParticlePool() = default;
    static T_Particle* AsParticle(ParticleLinks* link, const ParticleLinks* anchor) {
        return link == anchor ? nullptr : static_cast<T_Particle*>(link);
    }
    // The list operations, which keep m_nextSlot beside the links.
    void Unlink(ParticleLinks* link);
    void LinkBefore(ParticleLinks* link, ParticleLinks* anchor);
    // The slot of a particle (its index), of the free list's anchor (count)
    // or of the active list's anchor (count + 1).
    uint32_t SlotOf(const ParticleLinks* link) const {
        if (link == &m_free) return m_count;
        if (link == &m_active) return m_count + 1;
        return uint32_t(static_cast<const T_Particle*>(link) - m_particles);
    }
    // Advances one particle; false when its life ran out.
    static bool Advance(T_Particle* p, float step);
    // Whether the particle is one of this pool's and on its active list.
    bool IsLive(const T_Particle* particle) const;
    // Gives back a particle known to be live.
    void Release(T_Particle* p);

    uint32_t m_kind = 0;
    uint32_t m_count = 0;
    uint32_t m_live = 0;
    ParticleLinks m_free{};
    ParticleLinks m_active{};
    GFX_Texture* m_texture = nullptr;
    bool m_indicesMade = false;
    uint16_t* m_indices = nullptr;  // inside the pool's allocation
    T_Particle* m_particles = nullptr;
    // Inside the pool's allocation, count + 2 slots: for every particle and
    // both anchors, the slot that its next link leads to. The lists kept
    // small and together, so that a walk of the active list can look many
    // particles ahead and fetch them early however scattered they lie.
    uint32_t* m_nextSlot = nullptr;
    // Inside the pool's allocation, one byte a particle: 1 while it is on the
    // active list, so that a particle given back twice is known.
    uint8_t* m_isLive = nullptr;
};

// min + r * (max - min) / 32768 with r the engine's next random number (0..32767).
inline float RandomRange(float min, float max) {
    return min + float(KIV_RandValue()) * (max - min) / 32768.0f;
}
// A random velocity within the cone of half angle coneAngle (radians) about
// the axis, of a random speed between the two; zero for a zero axis.
void RandomConeDirection(const float* axis, float coneAngle, float speedMin, float speedMax, float* out);

// Emission within one frame: where the emitter was and is. Box: positions at
// random in the box between the two corners; else along the line from the
// previous position to the current one. Velocities run from the previous to
// the current one either way.
struct FxEmitPath {
    bool box = false;
    float from[3] = {};  // the box's first corner, or the previous position
    float to[3] = {};    // the box's second corner, or the current position
    float velocityFrom[3] = {};
    float velocityTo[3] = {};
};
using FxParticleInit = void (*)(T_Particle* particle, void* user);
// Emits the particles due in a frame of frameTime seconds, one every interval:
// the timer counts down and each particle born at its moment within the frame
// (its offset_time says how long ago). A full pool skips the particle but the
// time still advances. An interval of 0 or less emits at most one particle a
// frame. Answers the particles emitted.
uint32_t EmitAlongPath(ParticlePool* pool, float* timer, float interval, float frameTime,
                       const FxEmitPath& path, FxParticleInit init, void* user);
