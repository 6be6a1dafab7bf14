/*
 * Keeps particles in fixed pools, moves them and draws each as a quad facing the camera. A pool is
 * one memory block whose records hang in a free or an active ring; m_nextSlot and m_isLive mirror
 * that membership and must change with it. EmitAlongPath takes records through NewParticle and
 * notes in offset_time how much of the frame had passed at birth. UpdateAndDraw walks the active
 * ring once, steps each particle with Advance, returns the dead through Release and lets WriteQuad
 * fill batches with the rest. Emission must precede that walk and use the same frame time, or the
 * birth offsets do not cancel out.
 */
#include "game/effects/particle_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/core/kiv_memory.h"
#include "engine/core/kiv_random.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "engine/math/kiv_matrix.h"

namespace {

// Scales a corner's stretch factor, which lies between -sqrt(2) and sqrt(2), so that the furthest
// trailing corner fades to alpha 0.
constexpr float kHalfSqrt2 = 0.70710677f;
constexpr uint32_t kParticleStateBits = 0x530A0u;
constexpr uint32_t kTexturedWithAlpha = 0x8u;
constexpr uint32_t kTextured = 0x4u;
// Last index of a colour table, so positions run from 0 to 11 and the last pair to mix is entries
// 10 and 11.
constexpr int kColourTableLast = 11;
constexpr size_t kCacheLine = 64;

inline float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// 0..255 of a value 0..1 (clamped; not a number gives 0).
inline uint32_t Channel(float value) {
    value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return uint32_t(value * 255.0f);
}

// Whether the texture's pixels carry alpha (its device format once made, else its source format).
bool HasAlpha(const GFX_Texture* texture) {
    if (texture == nullptr) return false;
    const uint32_t format =
        texture->deviceFormat != GFX_PF_NONE ? texture->deviceFormat : texture->sourceFormat;
    switch (format) {
        case GFX_PF_A8R8G8B8:
        case GFX_PF_A4R4G4B4:
        case GFX_PF_A1R5G5B5:
        case GFX_PF_A8L8:
        case GFX_PF_A4L4:
        case GFX_PF_A8:
        case GFX_PF_DXT2:
        case GFX_PF_DXT3:
        case GFX_PF_DXT4:
        case GFX_PF_DXT5:
            return true;
        default:
            return false;
    }
}

// The particle's colour and alpha (0..1). The table position is kept inside
// the table, so that a particle born late or living past its table reads its
// first or last entry.
uint32_t ParticleColour(const T_Particle& p, float* alpha) {
    // With a colour table, cpack_value is a position in the table; without one it is the alpha
    // itself. Position 2.25 mixes three quarters of entry 2 with one quarter of entry 3.
    if (p.color_list != nullptr) {
        float v = p.cpack_value;
        if (!(v >= 0.0f)) v = 0.0f;  // NaN too
        if (v > float(kColourTableLast)) v = float(kColourTableLast);
        // Stopping at 10 keeps the read of entry i + 1 inside the table. Position 11 gives i = 10
        // and f = 1, which is entry 11 alone.
        const int i = std::min(int(v), kColourTableLast - 1);
        const float f = v - float(i);
        const float* a = p.color_list->table[i];
        const float* b = p.color_list->table[i + 1];
        float mixed[4];
        for (int k = 0; k < 4; ++k) mixed[k] = (1.0f - f) * a[k] + f * b[k];
        *alpha = mixed[3] > 0.0f ? (mixed[3] < 1.0f ? mixed[3] : 1.0f) : 0.0f;
        return Channel(mixed[3]) << 24 | Channel(mixed[0]) << 16 | Channel(mixed[1]) << 8 | Channel(mixed[2]);
    }
    const float a = p.cpack_value;
    *alpha = a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f;
    // The top byte of cpack is dropped: alpha comes from cpack_value alone.
    return Channel(*alpha) << 24 | (p.cpack & 0xFFFFFFu);
}

// A corner stretched backwards along the motion fades with its factor.
inline uint32_t CornerColour(uint32_t colour, float alpha, float factor) {
    if (!(factor < 0.0f)) return colour;
    // A factor of -1 leaves about 0.29 of the alpha, and -1.414 leaves practically none.
    return Channel(alpha * (1.0f + kHalfSqrt2 * factor)) << 24 | (colour & 0xFFFFFFu);
}

// Writes the particle's four vertices.
void WriteQuad(const T_Particle& p, const FxCameraFrame& camera, FxVertex* out) {
    float motion[3], centre[3];
    for (int k = 0; k < 3; ++k) {
        // lastposition is the position before the latest step, so a frame drawn with step 0 shows
        // the same centre and stretch as the one before. The centre runs half a step ahead: a move
        // from 0 to 2 is drawn around 3.
        motion[k] = p.position[k] - p.lastposition[k];
        centre[k] = p.position[k] + 0.5f * motion[k];
    }
    float right[3], up[3];
    for (int k = 0; k < 3; ++k) {
        right[k] = camera.right[k] * p.size;
        up[k] = camera.up[k] * p.size;
    }
    float alpha = 0.0f;
    const uint32_t colour = ParticleColour(p, &alpha);
    float factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float stretch[3] = {0.0f, 0.0f, 0.0f};
    bool stretched = false;
    if (p.motion_blur > 0.0f) {
        // The motion across the view; a particle that does not move across
        // it (or has no size) is drawn as a plain quad.
        const float along = Dot(motion, camera.forward);
        float across[3];
        for (int k = 0; k < 3; ++k) across[k] = motion[k] - camera.forward[k] * along;
        const float extent = std::sqrt(Dot(across, across)) * p.size;
        if (extent > 1e-20f && std::isfinite(extent)) {
            const float n = 1.0f / extent;
            // Offsets of the corners from the centre, in the same order as the vertices in out and
            // the rows of corner below; all three must change together.
            float c[4][3];
            for (int k = 0; k < 3; ++k) {
                c[0][k] = -right[k] - up[k];
                c[1][k] = up[k] - right[k];
                c[2][k] = right[k] + up[k];
                c[3][k] = right[k] - up[k];
            }
            // The corner's share of the stretch: sqrt(2) times the cosine between the motion and
            // the corner's diagonal. Motion straight along right gives -1, -1, 1, 1, so the left
            // side is pulled back and the right side pushed forward; motion along right + up gives
            // -1.414, 0, 1.414, 0.
            for (int i = 0; i < 4; ++i) factor[i] = n * Dot(across, c[i]);
            for (int k = 0; k < 3; ++k) stretch[k] = across[k] * p.motion_blur;
            stretched = true;
        }
    }
    if (!stretched) {
        // A plain quad: c - R - U, c - R + U, c + R + U, c + R - U.
        const float left[3] = {centre[0] - right[0], centre[1] - right[1], centre[2] - right[2]};
        const float rightSide[3] = {centre[0] + right[0], centre[1] + right[1], centre[2] + right[2]};
        out[0] = {left[0] - up[0], left[1] - up[1], left[2] - up[2], colour, p.uLeft, p.vTop};
        out[1] = {left[0] + up[0], left[1] + up[1], left[2] + up[2], colour, p.uLeft, p.vBottom};
        out[2] = {
            rightSide[0] + up[0], rightSide[1] + up[1], rightSide[2] + up[2], colour, p.uRight, p.vBottom};
        out[3] = {rightSide[0] - up[0], rightSide[1] - up[1], rightSide[2] - up[2], colour, p.uRight, p.vTop};
        return;
    }
    const float corner[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};
    const float u[4] = {p.uLeft, p.uLeft, p.uRight, p.uRight};
    const float v[4] = {p.vTop, p.vBottom, p.vBottom, p.vTop};
    for (int i = 0; i < 4; ++i) {
        FxVertex& vertex = out[i];
        vertex.x = centre[0] + corner[i][0] * right[0] + corner[i][1] * up[0] + factor[i] * stretch[0];
        vertex.y = centre[1] + corner[i][0] * right[1] + corner[i][1] * up[1] + factor[i] * stretch[1];
        vertex.z = centre[2] + corner[i][0] * right[2] + corner[i][1] * up[2] + factor[i] * stretch[2];
        vertex.colour = CornerColour(colour, alpha, factor[i]);
        vertex.u = u[i];
        vertex.v = v[i];
    }
}

// Rotates v about the unit axis by the angle (radians).
void RotateAbout(const float* axis, float angle, const float* v, float* out) {
    // Rodrigues' rotation formula. It holds only for an axis of length 1; another length would
    // also scale the result.
    const float c = std::cos(angle), s = std::sin(angle);
    float cross[3];
    cross[0] = axis[1] * v[2] - axis[2] * v[1];
    cross[1] = axis[2] * v[0] - axis[0] * v[2];
    cross[2] = axis[0] * v[1] - axis[1] * v[0];
    const float d = Dot(axis, v) * (1.0f - c);
    for (int k = 0; k < 3; ++k) out[k] = v[k] * c + cross[k] * s + axis[k] * d;
}

}  // namespace

// --- Camera ------------------------------------------------------------------------------------

FxCameraFrame FxCameraFrameFromView(const KIV_Matrix& view) {
    FxCameraFrame frame{};
    // Normalising keeps a scale in the view matrix from changing the particles' size. A zero axis
    // stays zero instead of dividing by zero.
    auto unit = [](float x, float y, float z, float* out) {
        const float length = std::sqrt(x * x + y * y + z * z);
        const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
        out[0] = x * inverse;
        out[1] = y * inverse;
        out[2] = z * inverse;
    };
    unit(view.m[0], view.m[1], view.m[2], frame.right);
    unit(view.m[4], view.m[5], view.m[6], frame.up);
    // The third axis is negated because the view looks along its negative direction.
    unit(-view.m[8], -view.m[9], -view.m[10], frame.forward);
    return frame;
}

// --- Colour table ------------------------------------------------------------------------------

FxParticleColorTable* FxParticleColorTable::Create() {
    void* block =
        KIV_Memory::Global().Alloc(KIV_MEM_FXRT, sizeof(FxParticleColorTable), 2, "particle color table");
    // Zeroing gives black, fully transparent entries until the caller fills them. The single
    // reference set below belongs to the caller and ends through Release.
    std::memset(block, 0, sizeof(FxParticleColorTable));
    auto* table = static_cast<FxParticleColorTable*>(block);
    table->refCnt = 1;
    return table;
}

// Gives up one reference; the holder of the last one frees the table, so the pointer must not be
// used afterwards. Null is ignored.
void FxParticleColorTable::Release(FxParticleColorTable* table) {
    if (table == nullptr) return;
    if (table->refCnt > 1) {
        --table->refCnt;
        return;
    }
    KIV_Memory::Global().Free(table);
}

// --- Pool --------------------------------------------------------------------------------------

ParticlePool* ParticlePool::Create(uint32_t count, uint32_t kind) {
    // Sizes of the parts that share one allocation, in order: the pool object, the particles with
    // 64 bytes of slack for alignment, six indices per quad of one batch, the slot links and one
    // live byte per particle. The index part covers a single batch because every batch draws with
    // the same indices.
    const uint32_t quads = std::min(count, FX_PARTICLE_BATCH);
    // The particles start on a cache line, so that each takes as few lines as its size allows.
    const size_t particles = sizeof(ParticlePool) + kCacheLine + size_t(count) * sizeof(T_Particle);
    const size_t indices = particles + size_t(quads) * 6 * sizeof(uint16_t);
    const size_t slots = (indices + alignof(uint32_t) - 1) / alignof(uint32_t) * alignof(uint32_t);
    // Two slots more than there are particles: slot count stands for the head of the free list and
    // count + 1 for the head of the active list.
    const size_t liveSlots = slots + (size_t(count) + 2) * sizeof(uint32_t);
    const size_t size = liveSlots + size_t(count);
    void* block = KIV_Memory::Global().Alloc(KIV_MEM_GFX, size, 4, "particles");
    std::memset(block, 0, size);
    auto* pool = new (block) ParticlePool();
    pool->m_kind = kind;
    pool->m_count = count;
    // An empty ring is a head that points at itself, which spares Unlink and LinkBefore any null
    // checks.
    pool->m_free.next = pool->m_free.prev = &pool->m_free;
    pool->m_active.next = pool->m_active.prev = &pool->m_active;
    // Rounds up to the next multiple of 64: an address of 200 becomes 263, and taking off the
    // remainder 7 gives 256.
    const uintptr_t first = reinterpret_cast<uintptr_t>(pool + 1) + kCacheLine - 1;
    pool->m_particles = reinterpret_cast<T_Particle*>(first - first % kCacheLine);
    pool->m_indices = reinterpret_cast<uint16_t*>(static_cast<char*>(block) + particles);
    pool->m_nextSlot = reinterpret_cast<uint32_t*>(static_cast<char*>(block) + slots);
    pool->m_isLive = reinterpret_cast<uint8_t*>(static_cast<char*>(block) + liveSlots);
    pool->m_nextSlot[count] = count;  // both lists empty
    pool->m_nextSlot[count + 1] = count + 1;
    // Linking before the head appends, so the free list starts in record order. The heads and
    // their two slots must be set by now, since LinkBefore reads both.
    for (uint32_t i = 0; i < count; ++i) pool->LinkBefore(&pool->m_particles[i], &pool->m_free);
    pool->RecreateIndexBuffer(true);
    return pool;
}

void ParticlePool::Destroy(ParticlePool* pool) {
    if (pool == nullptr) return;
    // Gives back the references the live particles hold on colour tables, which would leak if the
    // block were simply freed.
    pool->FreeAll();
    pool->RecreateIndexBuffer(false);
    pool->~ParticlePool();
    KIV_Memory::Global().Free(pool);
}

bool ParticlePool::RecreateIndexBuffer(bool create) {
    // The indices live in the pool's own block, so this allocates nothing; the flag alone decides
    // whether UpdateAndDraw may draw.
    m_indicesMade = false;
    if (!create) return true;
    const uint32_t quads = std::min(m_count, FX_PARTICLE_BATCH);
    for (uint32_t q = 0; q < quads; ++q) {
        uint16_t* i = m_indices + 6 * q;
        // Two triangles share the diagonal from corner 0 to corner 2: quad 2 gets 8, 9, 10 and 8,
        // 10, 11. Indices have 16 bits, so a batch may hold at most 16384 quads.
        const auto base = uint16_t(4 * q);
        i[0] = base;
        i[1] = uint16_t(base + 1);
        i[2] = uint16_t(base + 2);
        i[3] = base;
        i[4] = uint16_t(base + 2);
        i[5] = uint16_t(base + 3);
    }
    m_indicesMade = true;
    return true;
}

// Takes a link out of whichever ring it is in. The slot entry is updated first, while the link
// still knows its neighbours. The link's own slot entry stays stale until LinkBefore sets it, so
// the two calls belong together.
void ParticlePool::Unlink(ParticleLinks* link) {
    m_nextSlot[SlotOf(link->prev)] = SlotOf(link->next);
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->next = link->prev = nullptr;
}

// Inserts an unlinked link just before the anchor; with a list head as anchor this is the end of
// the list. anchor->prev is replaced last because the steps before it need the old neighbour.
void ParticlePool::LinkBefore(ParticleLinks* link, ParticleLinks* anchor) {
    m_nextSlot[SlotOf(anchor->prev)] = SlotOf(link);
    m_nextSlot[SlotOf(link)] = SlotOf(anchor);
    link->next = anchor;
    link->prev = anchor->prev;
    anchor->prev->next = link;
    anchor->prev = link;
}

// Moves the first free record to the end of the active list, which therefore stays in the order of
// emission. The record keeps its old contents; null means that the pool is full.
T_Particle* ParticlePool::TakeFree() {
    if (m_free.next == &m_free) return nullptr;
    auto* p = static_cast<T_Particle*>(m_free.next);
    Unlink(p);
    LinkBefore(p, &m_active);
    m_isLive[SlotOf(p)] = 1;
    ++m_live;
    return p;
}

T_Particle* ParticlePool::NewParticle() {
    T_Particle* p = TakeFree();
    if (p == nullptr) return nullptr;
    // The links are saved around the clearing, as wiping them would cut the active ring. The
    // cleared color_list matters too: Release passes it on and must not find an old pointer.
    ParticleLinks links = *p;
    std::memset(static_cast<void*>(p), 0, sizeof(T_Particle));
    static_cast<ParticleLinks&>(*p) = links;
    return p;
}

bool ParticlePool::IsLive(const T_Particle* p) const {
    // Compared as addresses: a particle of another pool lies outside this one's records.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_particles);
    if (p == nullptr || offset >= size_t(m_count) * sizeof(T_Particle) || offset % sizeof(T_Particle) != 0)
        return false;
    return m_isLive[offset / sizeof(T_Particle)] != 0;
}

// Null, a particle already freed or one of another pool is ignored, so the live count cannot drop
// twice for one particle.
void ParticlePool::FreeParticle(T_Particle* p) {
    if (IsLive(p)) Release(p);
}

// Expects a live particle and does not check. The record goes to the end of the free list, so it
// is the last one to be reused.
void ParticlePool::Release(T_Particle* p) {
    FxParticleColorTable::Release(p->color_list);
    p->color_list = nullptr;
    m_isLive[SlotOf(p)] = 0;
    Unlink(p);
    LinkBefore(p, &m_free);
    --m_live;
}

void ParticlePool::FreeAll() {
    while (T_Particle* p = First()) Release(p);
}

// Counts places in the active list, not record slots, so the answer changes as older particles
// die. GetAt is the inverse.
int32_t ParticlePool::IndexOf(const T_Particle* particle) const {
    int32_t n = 0;
    for (const T_Particle* p = First(); p != nullptr; p = Next(p), ++n)
        if (p == particle) return n;
    return -1;
}

T_Particle* ParticlePool::GetAt(int32_t n, bool continueIntoFree) const {
    if (n < 0) return nullptr;
    for (T_Particle* p = First(); p != nullptr; p = Next(p))
        if (n-- == 0) return p;
    if (!continueIntoFree) return nullptr;
    // Counting goes on where the active list ended: with 3 live particles, n = 4 gives the second
    // free record. Such a record is not live.
    for (ParticleLinks* link = m_free.next; link != &m_free; link = link->next)
        if (n-- == 0) return static_cast<T_Particle*>(link);
    return nullptr;
}

inline bool ParticlePool::Advance(T_Particle* p, float step) {
    // offset_time counts once, in the first step. A particle born 0.02 s before the end of a 0.03
    // s frame carries -0.01 and so moves for 0.02 s only.
    const float h = step + p->offset_time;
    p->offset_time = 0.0f;
    p->lifetime -= h;
    // The caller must release the particle on false; the rest of its state has not been stepped
    // then.
    if (p->lifetime <= 0.0f) return false;
    p->size += h * p->size_scaleRate;
    // A negative falloff raises the value, which moves a particle with a colour table forward
    // through it.
    p->cpack_value -= h * p->cpack_falloff;
    std::memcpy(p->lastposition, p->position, sizeof(p->position));
    // Damping takes away at most the whole velocity: a step longer than
    // 1 / damping stops the particle before gravity acts, never reverses it.
    if (h * p->damping >= 1.0f) {
        p->velocity[0] = p->velocity[1] = p->velocity[2] = 0.0f;
    } else {
        // With damping 10, a step of 0.02 keeps 0.8 of the velocity, and a step of 0.1 or more
        // keeps none.
        const float keep = 1.0f - h * p->damping;
        for (float& v : p->velocity) v *= keep;
    }
    // Gravity is a signed acceleration along z, so a negative value pulls down the axis. It is
    // added before the move and already counts in this step.
    p->velocity[2] += h * p->gravity;
    for (int k = 0; k < 3; ++k) p->position[k] += h * p->velocity[k];
    return true;
}

void ParticlePool::UpdateAndDraw(const FxCameraFrame& camera, float step, uint32_t renderKey,
                                 FxDrawSink* sink) {
    if (m_live == 0) return;
    // Without a sink or indices the particles still move and die; they are just not drawn.
    const bool drawing = sink != nullptr && m_indicesMade && m_count > 0;
    bool begun = false;
    if (drawing) {
        GFX_Shader shader{};
        shader.flags =
            renderKey | kParticleStateBits | (HasAlpha(m_texture) ? kTexturedWithAlpha : kTextured);
        shader.cpack = 0xFFFFFFFFu;
        shader.tex1 = m_texture;
        begun = sink->Begin(shader, false);
    }
    FxVertex* vertices = nullptr;
    uint32_t quads = 0;
    // The particles a few places ahead are fetched while these are worked
    // on: the slots lead there without touching the particles themselves.
    // Freeing the particle in hand changes no slot ahead of it.
    constexpr int kAhead = 16;
    // Starts at the first active slot. A value of m_count or more is a list head and ends the
    // look-ahead.
    uint32_t ahead = m_nextSlot[m_count + 1];
    const auto fetch = [this](uint32_t slot) {
        const char* record = reinterpret_cast<const char*>(m_particles + slot);
        for (size_t line = 0; line < sizeof(T_Particle); line += kCacheLine)
            __builtin_prefetch(record + line, 1);
    };
    for (int k = 0; k < kAhead && ahead < m_count; ++k) {
        fetch(ahead);
        ahead = m_nextSlot[ahead];
    }
    ParticleLinks* link = m_active.next;
    while (link != &m_active) {
        auto* p = static_cast<T_Particle*>(link);
        // Must come before Release, which relinks p into the free list; following p's link
        // afterwards would lead the walk there.
        link = link->next;
        if (ahead < m_count) {
            fetch(ahead);
            ahead = m_nextSlot[ahead];
        }
        // A step of 0 skips Advance altogether, so a paused frame neither ages particles nor uses
        // up their birth offset.
        if (step != 0.0f && !Advance(p, step)) {
            Release(p);
            continue;
        }
        if (!begun) continue;
        if (vertices == nullptr) {
            // Locked only once a surviving particle needs the room, so a pool whose particles all
            // die in this step locks nothing.
            vertices = sink->Lock(FX_PARTICLE_BATCH_VERTICES);
            if (vertices == nullptr) {
                begun = false;  // nothing more can be drawn this frame; the particles still move
                continue;
            }
        }
        WriteQuad(*p, camera, vertices + 4 * quads);
        if (++quads == FX_PARTICLE_BATCH) {
            sink->DrawIndexed(FX_PARTICLE_BATCH_VERTICES, m_indices, FX_PARTICLE_BATCH_INDICES);
            // The next particle locks a fresh batch. If none follows, the null pointer prevents an
            // empty draw after the loop.
            vertices = nullptr;
            quads = 0;
        }
    }
    // Draws the part-filled last batch: 5 quads are 20 vertices and 30 indices.
    if (vertices != nullptr) sink->DrawIndexed(4 * quads, m_indices, 6 * quads);
    // Called even when Begin answered false or Lock gave null, so a sink has to accept End in
    // those cases.
    if (drawing) sink->End();
}

// --- Emission ----------------------------------------------------------------------------------

void RandomConeDirection(const float* axis, float coneAngle, float speedMin, float speedMax, float* out) {
    float a[3] = {axis[0], axis[1], axis[2]};
    const float length = std::sqrt(Dot(a, a));
    // A zero axis, or one that is not a number, has no direction and gives zero velocity whatever
    // the speeds.
    if (!(length > 0.0f)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    for (float& v : a) v /= length;
    // A reference axis well away from the cone's axis.
    const float reference[3] = {std::fabs(a[1]) > std::fabs(a[0]) ? 1.0f : 0.0f,
                                std::fabs(a[1]) > std::fabs(a[0]) ? 0.0f : 1.0f, 0.0f};
    // The cross product gives a vector at right angles to the axis, to tilt about. For the axis
    // (0, 0, 1) the reference is y and the result (-1, 0, 0).
    float p[3] = {a[1] * reference[2] - a[2] * reference[1], a[2] * reference[0] - a[0] * reference[2],
                  a[0] * reference[1] - a[1] * reference[0]};
    const float pLength = std::sqrt(Dot(p, p));
    if (pLength > 0.0f)
        for (float& v : p) v /= pLength;
    float tilted[3], turned[3];
    // Tilts the axis by up to coneAngle radians, then spins the result about the axis by up to a
    // full turn. coneAngle is thus measured from the axis to the cone's edge, half its full
    // opening.
    RotateAbout(p, RandomRange(0.0f, coneAngle), a, tilted);
    RotateAbout(a, RandomRange(0.0f, 6.2831855f), tilted, turned);
    const float speed = RandomRange(speedMin, speedMax);
    for (int k = 0; k < 3; ++k) out[k] = turned[k] * speed;
}

uint32_t EmitAlongPath(ParticlePool* pool, float* timer, float interval, float frameTime,
                       const FxEmitPath& path, FxParticleInit init, void* user) {
    if (pool == nullptr || timer == nullptr) return 0;
    const float s = frameTime;
    // The timer holds the time until the next particle; below zero, t is a birth that far before
    // the frame's end. With timer 0.01, frame 0.03 and interval 0.015, births fall at -0.02 and
    // -0.005, and 0.01 is left for the next frame.
    float t = *timer - s;
    uint32_t emitted = 0;
    auto emitOne = [&](float t) {
        T_Particle* p = pool->NewParticle();
        if (p == nullptr) return false;
        // The share of the frame that had passed at birth, used as the place on the path: -0.02 in
        // a 0.03 s frame gives a third. With no frame time the particle sits at the path's end.
        float f = s > 0.0f ? (t + s) / s : 1.0f;
        f = std::clamp(f, 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k) {
            p->velocity[k] = path.velocityFrom[k] + f * (path.velocityTo[k] - path.velocityFrom[k]);
            // For a box, from and to are opposite corners and the place is random between them;
            // only the velocity follows the time of birth.
            if (path.box)
                p->position[k] = RandomRange(path.from[k], path.to[k]);
            else
                p->position[k] = path.from[k] + f * (path.to[k] - path.from[k]);
        }
        // Without this the first draw would show a motion from the origin if the particle has not
        // been stepped yet.
        std::memcpy(p->lastposition, p->position, sizeof(p->position));
        p->offset_time = -s - t;
        // Runs last, so it may override anything set above. It also has to set a lifetime, because
        // the cleared value 0 ends the particle in its first step.
        if (init != nullptr) init(p, user);
        ++emitted;
        return true;
    };
    // An interval that cannot move the timer on (none, or too small to count
    // against it) would emit for ever: such an emitter gives one particle a frame.
    if (!(interval > 0.0f) || !(t + interval > t)) {
        if (t < 0.0f) {
            emitOne(t);
            // Drops the time owed, so that a long frame is not followed by a burst; the next frame
            // with any length emits one again.
            t = 0.0f;
        }
        *timer = t;
        return emitted;
    }
    while (t < 0.0f) {
        if (!emitOne(t)) {
            // The pool is full for the rest of the frame: the remaining slots pass at once.
            t += std::ceil(-t / interval) * interval;
            // Rounding can leave t just below zero; one more interval keeps the stored timer from
            // starting the next frame in debt.
            if (t < 0.0f) t += interval;
            break;
        }
        t += interval;
    }
    *timer = t;
    return emitted;
}
