// The effect system's two hot loops, each beside a plain reference:
//
//   ParticlePool/8000         8000 particles advanced, those whose life runs
//                             out freed, the rest drawn as quads into a counting
//                             sink (the pool's lists and batches); the freed are
//                             replaced untimed
//   PlainParticleVector/8000  the reference on the same particles, as one
//                             writes it for a flat array: records with every
//                             field the pool's particle has but its two list
//                             links, in a std::vector; one pass that steps each,
//                             drops the dead (the rest closing up in order) and
//                             draws the living with the same decisions as the
//                             pool's drawing (colour table or packed colour,
//                             stretched or plain quad), four vertices each,
//                             written inside the loop as the pool's are; before
//                             timing, a few frames run both ways must leave as
//                             many alive and draw the same vertices, once with
//                             the timed particles and once with some using a
//                             colour table and motion blur
//   PlainParticleVectorMinimal/8000  the first, trimmed reference: a smaller
//                             record without links, colour table, motion blur or
//                             gravity scale, and per particle only the packed
//                             colour and a plain quad (checked the same way on
//                             the timed particles); it does less than the pool
//   FxScripts/200/<ms>/1024   200 effects stepped per frame by the interpreter
//                             (commands decoded when the effect data loads) in a
//                             game: each segment of their script makes an effect
//                             object, configures it with 1024 commands and pauses
//                             up to <ms>; items are commands run
//   DecodedScripts/200/<ms>/1024  the same scripts decoded once into a vector of
//                             commands and run by a switch that makes and
//                             configures the same objects; before timing, one
//                             effect's first frame run both ways from the same
//                             random state must run as many commands and leave
//                             its objects the same
//
//   ScriptsInTurn/200/<ms>/1024  both of the last two in one run, a frame of
//                             each in turn, each side timed apart; the counter
//                             interpreted_per_decoded is the figure of each
//                             repetition
//
// Effects whose script ended start again within the timed frame on both
// sides (FxCreate; the decoded effect goes back to its first command); the
// objects' own update (ageing, removal) runs untimed in both. Both sides must
// run as many commands over the same frames.
//
// Targets: the pool at least as fast as the full reference (PlainParticleVector;
// the trimmed one is reported beside it); the interpreter within
// 1.5 times the decoded commands. Build without sanitizers for figures, e.g.
// in a -DCMAKE_BUILD_TYPE=Release folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/math/kiv_matrix.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_emitters.h"
#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"
#include "tests/support/font_writer.h"
#include "tests/support/fx_recording_sink.h"
#include "tests/support/fx_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/shader_writer.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kRenderKey = 0x310;

FxCameraFrame Camera() {
    KIV_Matrix view;
    KIV_Matrix::SetIdentity(view);
    KIV_Matrix::SetRotationX(view, 0.3f);
    return FxCameraFrameFromView(view);
}

// The particles both loops keep: spread out, moving, each living a whole
// number of frames (about 32 on average, so that about one in 32 goes every frame); a
// particle that goes is replaced, untimed, by the next of the sequence.
struct ParticleSeed {
    float position[3], velocity[3];
    float lifetime;
};
ParticleSeed Seed(uint32_t n) {
    ParticleSeed s{};
    s.position[0] = float(n % 100);
    s.position[1] = float(n / 100 % 100);
    s.position[2] = 1.0f;
    s.velocity[0] = 0.5f;
    s.velocity[1] = -0.25f;
    s.velocity[2] = 3.0f;
    s.lifetime = (float(n * 37u % 64u) + 0.5f) * kStep;
    return s;
}

// The particles' starting fields, the same on every side. With a colour
// table (only in the check before timing) every third particle runs through
// it and every fifth is stretched along its motion; the timed particles have
// neither, as a new particle has not.
template <typename Particle>
void SeedParticle(Particle& p, uint32_t n, FxParticleColorTable* varied) {
    const ParticleSeed s = Seed(n);
    std::memcpy(p.position, s.position, sizeof(p.position));
    std::memcpy(p.lastposition, s.position, sizeof(p.position));
    std::memcpy(p.velocity, s.velocity, sizeof(p.velocity));
    p.lifetime = s.lifetime;
    p.damping = 0.5f;
    p.gravity = -1.0f;
    p.size = 0.25f;
    p.cpack = 0xFF8040;
    p.cpack_value = 1.0f;
    p.cpack_falloff = 0.5f;
    p.uRight = p.vBottom = 1.0f;
    if constexpr (requires { p.color_list; }) {
        if (varied != nullptr && n % 3 == 0) {
            p.color_list = varied;
            p.cpack_value = 10.0f;
            p.cpack_falloff = 10.0f / s.lifetime;
        }
        if (varied != nullptr && n % 5 == 0) p.motion_blur = 0.5f;
    }
}

// A colour table for the check: every entry different.
FxParticleColorTable* CheckColourTable() {
    FxParticleColorTable* table = FxParticleColorTable::Create();
    for (int i = 0; i < 12; ++i) {
        const float t = float(i) / 11.0f;
        const float entry[4] = {t, 1.0f - t, 0.5f, t};
        std::copy(entry, entry + 4, table->table[i]);
    }
    return table;
}

// The pool under test, kept full: count particles, replaced as they go.
class PoolSide {
  public:
    explicit PoolSide(uint32_t count, FxParticleColorTable* varied = nullptr)
        : m_count(count), m_varied(varied), m_pool(ParticlePool::Create(count, 1)) {
        TopUp();
    }
    ~PoolSide() { ParticlePool::Destroy(m_pool); }
    void TopUp() {
        while (m_pool->GetLiveCount() < m_count) {
            T_Particle* p = m_pool->NewParticle();
            SeedParticle(*p, m_next++, m_varied);
            if (p->color_list != nullptr) p->color_list->AddRef();
        }
    }
    void Frame(const FxCameraFrame& camera, FxRecordingSink* sink) {
        m_pool->UpdateAndDraw(camera, kStep, kRenderKey, sink);
    }
    uint32_t Live() const { return m_pool->GetLiveCount(); }

  private:
    uint32_t m_count;
    FxParticleColorTable* m_varied;
    uint32_t m_next = 0;
    ParticlePool* m_pool;
};

// The plain references' frame, one pass over the particles as one writes it
// for a flat array: each takes the frame's step plus the time owed from birth
// (life, size, fade, damping that stops at most, gravity, motion); one whose
// life ran out goes (the others close up, keeping their order as the pool's
// list does); each that lives is drawn at once, four vertices written by
// quad, in the pool's batches and with its shader.
template <typename Particle, typename WriteQuad>
void StepAndDraw(std::vector<Particle>& particles, const std::vector<uint16_t>& indices,
                 FxRecordingSink* sink, WriteQuad quad) {
    const GFX_Shader shader{kRenderKey | 0x530A0u | 0x4u, 0xFFFFFFFFu, nullptr, nullptr, nullptr, nullptr};
    sink->Begin(shader, false);
    FxVertex* out = nullptr;
    uint32_t quads = 0;
    size_t kept = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        Particle& p = particles[i];
        const float h = kStep + p.offset_time;
        p.offset_time = 0.0f;
        p.lifetime -= h;
        if (p.lifetime <= 0.0f) continue;
        p.size += h * p.size_scaleRate;
        p.cpack_value -= h * p.cpack_falloff;
        std::memcpy(p.lastposition, p.position, sizeof(p.position));
        if (h * p.damping >= 1.0f) {
            p.velocity[0] = p.velocity[1] = p.velocity[2] = 0.0f;
        } else {
            const float keep = 1.0f - h * p.damping;
            for (float& v : p.velocity) v *= keep;
        }
        p.velocity[2] += h * p.gravity;
        for (int k = 0; k < 3; ++k) p.position[k] += h * p.velocity[k];
        if (out == nullptr) out = sink->Lock(FX_PARTICLE_BATCH_VERTICES);
        quad(p, out + 4 * quads);
        if (++quads == FX_PARTICLE_BATCH) {
            sink->DrawIndexed(FX_PARTICLE_BATCH_VERTICES, indices.data(), FX_PARTICLE_BATCH_INDICES);
            out = nullptr;
            quads = 0;
        }
        if (kept != i) particles[kept] = p;
        ++kept;
    }
    particles.resize(kept);
    if (out != nullptr) sink->DrawIndexed(4 * quads, indices.data(), 6 * quads);
    sink->End();
}

// The pool's quad indices, for the plain sides.
std::vector<uint16_t> QuadIndices() {
    std::vector<uint16_t> indices(FX_PARTICLE_BATCH_INDICES);
    for (uint32_t q = 0; q < FX_PARTICLE_BATCH; ++q) {
        const auto b = uint16_t(4 * q);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::copy(quad, quad + 6, indices.begin() + 6 * q);
    }
    return indices;
}

// The plain reference on the same particles: a record with every field of
// the pool's particle but the pool's two list links (a flat array needs
// none), kept in a std::vector and stepped and drawn in one pass
// (StepAndDraw), each drawn as the pool draws it, taking the same decisions:
// its colour from its colour table or from its packed colour, a quad
// stretched along its motion across the view or a plain one.
struct PlainParticle {
    float lifetime, offset_time;
    float position[3], lastposition[3], velocity[3];
    float motion_blur, gravity, damping, size, size_scaleRate;
    uint32_t cpack;
    float cpack_value, cpack_falloff;
    const FxParticleColorTable* color_list;
    float gravityScale;
    float uLeft, uRight, vTop, vBottom;
};
static_assert(sizeof(PlainParticle) == sizeof(T_Particle) - sizeof(ParticleLinks),
              "the reference carries the same records without the links");

class PlainSide {
  public:
    explicit PlainSide(uint32_t count, FxParticleColorTable* varied = nullptr)
        : m_count(count), m_varied(varied), m_indices(QuadIndices()) {
        m_particles.reserve(count);
        TopUp();
    }
    void TopUp() {
        while (m_particles.size() < m_count) {
            PlainParticle p{};  // zeroed as a new pool particle is
            SeedParticle(p, m_next++, m_varied);
            m_particles.push_back(p);
        }
    }
    void Frame(const FxCameraFrame& camera, FxRecordingSink* sink) {
        StepAndDraw(m_particles, m_indices, sink,
                    [&camera](const PlainParticle& p, FxVertex* out) { Quad(p, camera, out); });
    }
    uint32_t Live() const { return uint32_t(m_particles.size()); }

  private:
    static float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
    static uint32_t Byte(float v) { return uint32_t(Clamp01(v) * 255.0f); }

    // A plain loop has this in its body: kept inside the loop whatever the compiler's guess.
    [[gnu::always_inline]] static inline void Quad(const PlainParticle& p, const FxCameraFrame& camera,
                                                   FxVertex* out) {
        float motion[3], centre[3], right[3], up[3];
        for (int k = 0; k < 3; ++k) {
            motion[k] = p.position[k] - p.lastposition[k];
            centre[k] = p.position[k] + 0.5f * motion[k];
            right[k] = camera.right[k] * p.size;
            up[k] = camera.up[k] * p.size;
        }
        // The colour: along the table (its position kept inside it), or the packed colour.
        float alpha;
        uint32_t colour;
        if (p.color_list != nullptr) {
            const float v = std::min(p.cpack_value >= 0.0f ? p.cpack_value : 0.0f, 11.0f);
            const int i = std::min(int(v), 10);
            const float f = v - float(i);
            float c[4];
            for (int k = 0; k < 4; ++k)
                c[k] = (1.0f - f) * p.color_list->table[i][k] + f * p.color_list->table[i + 1][k];
            alpha = Clamp01(c[3]);
            colour = Byte(c[3]) << 24 | Byte(c[0]) << 16 | Byte(c[1]) << 8 | Byte(c[2]);
        } else {
            alpha = Clamp01(p.cpack_value);
            colour = Byte(alpha) << 24 | (p.cpack & 0xFFFFFFu);
        }
        const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        const float u[4] = {p.uLeft, p.uLeft, p.uRight, p.uRight};
        const float v[4] = {p.vTop, p.vBottom, p.vBottom, p.vTop};
        // Stretched along the motion across the view, when it has blur and moves across it.
        if (p.motion_blur > 0.0f) {
            const float along =
                motion[0] * camera.forward[0] + motion[1] * camera.forward[1] + motion[2] * camera.forward[2];
            float across[3];
            for (int k = 0; k < 3; ++k) across[k] = motion[k] - camera.forward[k] * along;
            const float extent =
                std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]) * p.size;
            if (extent > 1e-20f && std::isfinite(extent)) {
                const float stretch[3] = {across[0] * p.motion_blur, across[1] * p.motion_blur,
                                          across[2] * p.motion_blur};
                for (int i = 0; i < 4; ++i) {
                    float d = 0.0f;
                    for (int k = 0; k < 3; ++k)
                        d += across[k] * (corner[i][0] * right[k] + corner[i][1] * up[k]);
                    const float factor = (1.0f / extent) * d;
                    FxVertex& vertex = out[i];
                    vertex.x =
                        centre[0] + corner[i][0] * right[0] + corner[i][1] * up[0] + factor * stretch[0];
                    vertex.y =
                        centre[1] + corner[i][0] * right[1] + corner[i][1] * up[1] + factor * stretch[1];
                    vertex.z =
                        centre[2] + corner[i][0] * right[2] + corner[i][1] * up[2] + factor * stretch[2];
                    // A corner stretched backwards fades with its factor.
                    vertex.colour = factor < 0.0f ? Byte(alpha * (1.0f + 0.70710677f * factor)) << 24 |
                                                        (colour & 0xFFFFFFu)
                                                  : colour;
                    vertex.u = u[i];
                    vertex.v = v[i];
                }
                return;
            }
        }
        for (int i = 0; i < 4; ++i) {
            FxVertex& vertex = out[i];
            vertex.x = centre[0] + corner[i][0] * right[0] + corner[i][1] * up[0];
            vertex.y = centre[1] + corner[i][0] * right[1] + corner[i][1] * up[1];
            vertex.z = centre[2] + corner[i][0] * right[2] + corner[i][1] * up[2];
            vertex.colour = colour;
            vertex.u = u[i];
            vertex.v = v[i];
        }
    }

    uint32_t m_count;
    FxParticleColorTable* m_varied;
    uint32_t m_next = 0;
    std::vector<PlainParticle> m_particles;
    std::vector<uint16_t> m_indices;
};

// The reference as first written, doing less than the pool: a trimmed record
// (no links, colour table, motion blur or gravity scale) and per particle
// only the packed colour and the plain quad, the step and batches as above.
struct MinimalParticle {
    float lifetime, offset_time;
    float position[3], lastposition[3], velocity[3];
    float gravity, damping, size, size_scaleRate;
    uint32_t cpack;
    float cpack_value, cpack_falloff;
    float uLeft, uRight, vTop, vBottom;
};

class MinimalPlainSide {
  public:
    explicit MinimalPlainSide(uint32_t count, FxParticleColorTable* = nullptr)
        : m_count(count), m_indices(QuadIndices()) {
        m_particles.reserve(count);
        TopUp();
    }
    void TopUp() {
        while (m_particles.size() < m_count) {
            MinimalParticle p{};
            SeedParticle(p, m_next++, nullptr);
            m_particles.push_back(p);
        }
    }
    void Frame(const FxCameraFrame& camera, FxRecordingSink* sink) {
        StepAndDraw(m_particles, m_indices, sink, [&camera](const MinimalParticle& p, FxVertex* out) {
            const uint32_t alpha = uint32_t(std::clamp(p.cpack_value, 0.0f, 1.0f) * 255.0f);
            const uint32_t colour = alpha << 24 | (p.cpack & 0xFFFFFF);
            float centre[3], right[3], up[3];
            for (int k = 0; k < 3; ++k) {
                centre[k] = p.position[k] + 0.5f * (p.position[k] - p.lastposition[k]);
                right[k] = camera.right[k] * p.size;
                up[k] = camera.up[k] * p.size;
            }
            const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            const float u[4] = {p.uLeft, p.uLeft, p.uRight, p.uRight};
            const float v[4] = {p.vTop, p.vBottom, p.vBottom, p.vTop};
            for (int i = 0; i < 4; ++i) {
                FxVertex& vertex = out[i];
                vertex.x = centre[0] + corner[i][0] * right[0] + corner[i][1] * up[0];
                vertex.y = centre[1] + corner[i][0] * right[1] + corner[i][1] * up[1];
                vertex.z = centre[2] + corner[i][0] * right[2] + corner[i][1] * up[2];
                vertex.colour = colour;
                vertex.u = u[i];
                vertex.v = v[i];
            }
        });
    }
    uint32_t Live() const { return uint32_t(m_particles.size()); }

  private:
    uint32_t m_count;
    uint32_t m_next = 0;
    std::vector<MinimalParticle> m_particles;
    std::vector<uint16_t> m_indices;
};

// Both sides do the same work: from the same particles, a few frames (with
// particles going and replaced in between) leave the same number alive and
// draw the same vertices in the same batches with the same shader. With a
// colour table, some particles use it and some are stretched (see SeedParticle).
template <typename Plain>
bool SameParticleFrames(uint32_t count, FxParticleColorTable* varied) {
    PoolSide pool(count, varied);
    Plain plain(count, varied);
    const FxCameraFrame camera = Camera();
    uint32_t gone = 0;
    for (int frame = 0; frame < 4; ++frame) {
        FxRecordingSink a(true), b(true);
        pool.Frame(camera, &a);
        plain.Frame(camera, &b);
        gone += count - pool.Live();
        bool same = pool.Live() == plain.Live() && a.draws.size() == b.draws.size();
        for (size_t i = 0; same && i < a.draws.size(); ++i) {
            const auto& x = a.draws[i];
            const auto& y = b.draws[i];
            same =
                x.shader.flags == y.shader.flags && x.vertexCount == y.vertexCount &&
                x.indexCount == y.indexCount && x.vertices.size() == y.vertices.size() &&
                std::memcmp(x.vertices.data(), y.vertices.data(), x.vertices.size() * sizeof(FxVertex)) == 0;
        }
        if (!same) return false;
        pool.TopUp();
        plain.TopUp();
    }
    return gone > 0;  // else the removals would not be measured
}

// The check before timing: the timed particles, and (for a reference that
// carries colour tables and motion blur) particles that take the other
// decisions too.
template <typename Plain>
bool SameParticleWork(uint32_t count, benchmark::State& state) {
    bool same = SameParticleFrames<Plain>(count, nullptr);
    if (same && !std::is_same_v<Plain, MinimalPlainSide>) {
        FxParticleColorTable* table = CheckColourTable();
        same = SameParticleFrames<Plain>(count, table);
        FxParticleColorTable::Release(table);
    }
    if (!same) state.SkipWithError("the pool and the plain vector did different work (or none went)");
    return same;
}

// One timed frame on each side; the particles that went are replaced untimed.
template <typename Side>
void RunParticles(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    // The pool is checked against the full reference.
    using Reference = std::conditional_t<std::is_same_v<Side, PoolSide>, PlainSide, Side>;
    if (!SameParticleWork<Reference>(count, state)) return;
    Side side(count);
    const FxCameraFrame camera = Camera();
    FxRecordingSink sink(false);
    uint64_t drawn = 0;
    for (auto _ : state) {
        side.Frame(camera, &sink);
        benchmark::DoNotOptimize(sink.sum);
        state.PauseTiming();
        drawn += side.Live();
        sink.draws.clear();
        side.TopUp();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["drawn_per_frame"] =
        double(drawn) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}

void BM_ParticlePool(benchmark::State& state) {
    RunParticles<PoolSide>(state);
}
BENCHMARK(BM_ParticlePool)->Arg(8000);

void BM_PlainParticleVector(benchmark::State& state) {
    RunParticles<PlainSide>(state);
}
BENCHMARK(BM_PlainParticleVector)->Arg(8000);

void BM_PlainParticleVectorMinimal(benchmark::State& state) {
    RunParticles<MinimalPlainSide>(state);
}
BENCHMARK(BM_PlainParticleVectorMinimal)->Arg(8000);

// --- Scripts ----------------------------------------------------------------------------------

// A script of segments as effects are written, each configuring its object
// at length so that command dispatch, not making objects, is what is timed:
// make an effect object, push it, then commandsPerObject commands on it
// (life span, fades, scale curves, screen shake and render flags, rounds of
// them), pop it and pause for up to pauseMax seconds. A pause maximum of 0
// runs one segment of every effect every frame (the worst case); 0.1 lets an
// effect run a segment every few frames and count its pause down in between.
// The script is kept small enough to stay in the caches, as effect data does.
constexpr int kSegments = 8;
constexpr int kCommandsPerRound = 16;
constexpr const char* kObjectTemplate = "spark";

struct ScriptShape {
    float pauseMax;         // seconds
    int commandsPerObject;  // a whole number of rounds
};

// Arguments: effects, pause maximum in milliseconds, commands per object.
ScriptShape Shape(const benchmark::State& state) {
    return {float(state.range(1)) / 1000.0f, int(state.range(2))};
}

std::vector<uint8_t> BenchScript(const ScriptShape& shape) {
    FxScriptWriter w;
    for (int i = 0; i < kSegments; ++i) {
        w.Create(kObjectTemplate).Push();
        for (int round = 0; round < shape.commandsPerObject / kCommandsPerRound; ++round) {
            w.Op(8).Float(0.05f).Float(0.1f);                // life span
            w.Op(9).Range(0.0f, 0.01f).Range(0.02f, 0.03f);  // fade in
            w.Op(10).Range(0.02f, 0.04f);                    // fade out
            w.Op(12).Range(0.5f, 1.0f).Range(2.0f, 3.0f);    // linear scale
            w.Op(13).Range(0.5f, 1.0f).Range(2.0f, 3.0f);    // exponential scale
            w.Op(14).Range(0.5f, 1.0f).Range(2.0f, 3.0f);    // logarithmic scale
            w.Op(59).Float(0.1f).Float(5.0f).Float(0.2f);    // screen shake
            for (uint32_t op : {46u, 75u, 76u, 110u, 111u, 62u, 117u, 121u, 22u}) w.Op(op);
        }
        w.Pop();
        w.Op(18).Range(0.0f, shape.pauseMax);
    }
    return w.End().Bytes();
}

// A game, started in a fresh folder with the files it cannot start without,
// whose level has the effect objects' template, with the scripts loaded.
class FxScriptBench {
  public:
    explicit FxScriptBench(const ScriptShape& shape) : m_shape(shape) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        char folder[] = "/tmp/fx_bench_XXXXXX";
        if (mkdtemp(folder) != nullptr) {
            m_folder = folder;
            m_previous = std::filesystem::current_path();
            std::filesystem::current_path(m_folder);
            WriteScreenShaders(m_folder);
            WritePixelFont(m_folder + "/font");
        }
        m_game = std::make_unique<Game>("", "Game", nullptr);
        m_objects = m_game->m_objects;
        m_fx = m_game->m_fx;
        const auto props = WritePropertyChunk({});
        const auto templates = WriteTemplateChunk({{kObjectTemplate, {}, {}, ""}});
        const auto instances = WriteInstanceChunk({});
        m_objects->LoadPropertiesFromMemory(props.data(), uint32_t(props.size()));
        m_objects->LoadTemplatesFromMemory(templates.data(), uint32_t(templates.size()));
        m_objects->LoadInstancesFromMemory(instances.data(), uint32_t(instances.size()));
        const std::vector<uint8_t> chunk = WriteFxChunk({{"bench", BenchScript(shape)}});
        m_fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size()));
        g_kivClock.dt = kStep;
    }
    ~FxScriptBench() {
        m_fx->Clear();
        m_objects->UnloadLevel();
        m_objects->Update(0.0f);
        m_game.reset();
        if (!m_folder.empty()) {
            std::filesystem::current_path(m_previous);
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    // Starts effects until n run.
    void Fill(uint32_t n) {
        FxCreateParams params;
        params.flags = FX_PLACE_POSITION;
        while (m_fx->GetRunningCount() < n) FxCreate(false, m_fx, "bench", &params);
    }
    // The objects' part of the frame: they age, and those whose life is over go.
    void UpdateObjects() {
        g_kivClock.now += kStep;
        m_objects->Update(kStep);
    }
    // Both sides do the same work: one effect's first frame, run by the
    // interpreter and by the decoded commands from the same random state,
    // leaves objects in the same state (defined below the decoded commands).
    bool SameWork(benchmark::State& state);
    // Every effect object goes (untimed), and the effects end.
    void RemoveAll() {
        m_fx->KillAll();
        m_objects->ForEachObject([](Object* o) {
            if (dynamic_cast<FxObject*>(o) != nullptr && o->IsAlive()) o->Remove();
        });
        m_objects->Update(0.0f);
    }
    // Whether the effects made configured objects (none is made without the template).
    void Check(benchmark::State& state) {
        uint32_t made = 0, configured = 0;
        m_objects->ForEachObject([&](Object* o) {
            auto* fx = dynamic_cast<FxObject*>(o);
            if (fx == nullptr || !fx->IsAlive()) return;
            ++made;
            if ((fx->m_flags & FX_OBJ_LIFE) != 0 && (fx->m_flags2 & FX_OBJ2_FACE_DIRECTION) != 0)
                ++configured;
        });
        if (made == 0 || configured != made)
            state.SkipWithError("the scripts made no configured effect objects");
        state.counters["objects"] = double(made);
    }

    // Commands of every opcode the interpreter has run.
    uint64_t CommandsRun() const {
        uint64_t sum = 0;
        for (uint32_t op = FX_OP_END; op <= FX_OP_LAST_DEFINED; ++op) sum += m_fx->GetCommandsRun(op);
        return sum;
    }

    ScriptShape m_shape;
    std::string m_folder;
    std::filesystem::path m_previous;
    std::unique_ptr<Game> m_game;
    ObjectSystem* m_objects = nullptr;
    FxSystem* m_fx = nullptr;
};

// Both sides run the same frames from the same start, so they must run as
// many commands: exactly as many without pauses; with random pauses within 2 %
// (an effect that ends starts again behind the others on the interpreter's
// side, in its place on the decoded side, so the pauses are drawn for the
// effects in another order). The first side of a shape to finish sets the
// figure, the second fails unless it agrees.
constexpr int kScriptFrames = 120;
void SameCommands(benchmark::State& state, int64_t commands) {
    static std::map<std::pair<int64_t, int64_t>, int64_t> first;
    state.counters["commands_per_frame"] = double(commands) / kScriptFrames;
    const auto [it, inserted] = first.emplace(std::make_pair(state.range(1), state.range(2)), commands);
    const double allowed = state.range(1) == 0 ? 0.0 : 0.02 * double(it->second);
    if (!inserted && std::fabs(double(commands - it->second)) > allowed)
        state.SkipWithError("the interpreter and the decoded commands ran different numbers of commands");
}

void BM_FxScripts(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    FxScriptBench bench(Shape(state));
    if (!bench.SameWork(state)) return;
    bench.Fill(count);
    const uint64_t before = bench.CommandsRun();
    for (auto _ : state) {
        bench.m_fx->Update();
        bench.Fill(count);  // effects that ended start again, timed as the decoded side's restarts are
        state.PauseTiming();
        bench.UpdateObjects();
        state.ResumeTiming();
    }
    bench.Check(state);
    const auto run = int64_t(bench.CommandsRun() - before);
    state.SetItemsProcessed(run);
    SameCommands(state, run);
}
// Effects, pause maximum in milliseconds, commands per object.
BENCHMARK(BM_FxScripts)->Args({200, 0, 1024})->Args({200, 100, 1024})->Iterations(kScriptFrames);

// The same scripts decoded once into a vector of commands and run by a
// switch, doing what the interpreter's commands do to the same objects.
struct Command {
    uint32_t op;
    float operand[4];
    const char* name;
};

std::vector<Command> Decode(const std::vector<uint8_t>& bytes) {
    std::vector<Command> commands;
    FxScriptReader in{bytes.data(), bytes.data() + bytes.size()};
    uint32_t op = 0;
    while (in.Word(&op)) {
        Command c{};
        c.op = op;
        int floats = 0;
        switch (op) {
            case 5:
                in.String(&c.name);
                break;
            case 8:
            case 10:
            case 18:
                floats = 2;
                break;
            case 59:
                floats = 3;
                break;
            case 9:
            case 12:
            case 13:
            case 14:
                floats = 4;
                break;
            default:
                break;
        }
        for (int i = 0; i < floats; ++i) in.Float(&c.operand[i]);
        commands.push_back(c);
    }
    return commands;
}

struct DecodedEffect {
    uint32_t pc;
    float timer;
    uint32_t state;
    float pos[3];
};

// An effect object as the interpreter makes one for an effect placed at a point.
FxObject* MakeObject(ObjectSystem* objects, const char* templateName, const float* pos) {
    Object* object =
        CreateObject("fx", templateName, objects, nullptr, 1024, nullptr, nullptr, nullptr, 0, 170, 0);
    auto* effect = dynamic_cast<FxObject*>(object);
    if (effect == nullptr) return nullptr;
    effect->m_secsFrame = -kStep;
    effect->SetPosition(false, pos);
    return effect;
}

// One frame of one effect by the decoded commands: what the interpreter's
// commands do, to the same objects.
// Answers the commands run.
uint64_t StepDecoded(DecodedEffect& fx, const std::vector<Command>& commands, ObjectSystem* objects,
                     std::vector<FxObject*>& stack) {
    constexpr uint32_t curves = FX_OBJ_SCALE_LINEAR | FX_OBJ_SCALE_EXPONENTIAL | FX_OBJ_SCALE_LOGARITHMIC;
    if (fx.state == 1) {
        fx.timer -= kStep;
        if (fx.timer > 0.0f) return 0;
        fx.state = 0;
    }
    FxObject* current = nullptr;
    stack.clear();
    bool stop = false;
    uint64_t run = 0;
    while (!stop) {
        const Command& c = commands[fx.pc++];
        ++run;
        FxObject* t = stack.empty() ? nullptr : stack.back();
        const float* o = c.operand;
        switch (c.op) {
            case 4:
                fx.pc = 0;  // ends, and another starts in its place
                fx.state = 0;
                stop = true;
                break;
            case 5:
                current = MakeObject(objects, c.name, fx.pos);
                break;
            case 6:
                if (current != nullptr) stack.push_back(current);
                break;
            case 7:
                if (current == nullptr) break;
                if (t != nullptr) {
                    t->InvalidateProcessStamp();
                    stack.pop_back();
                }
                current = nullptr;
                break;
            case 8: {
                const float life = RandomRange(o[0], std::max(o[0], o[1]));
                if (t == nullptr) break;
                t->m_maxLife = life;
                t->m_lifeTimer = 0.0f;
                t->m_flags |= FX_OBJ_LIFE;
                break;
            }
            case 9: {
                const float delay = RandomRange(o[0], o[1]), end = RandomRange(o[2], o[3]);
                if (t == nullptr) break;
                t->m_fadeInDelay = delay;
                t->m_fadeInRate = end - delay > 0.0f ? 1.0f / (end - delay) : 0.0f;
                t->m_flags |= FX_OBJ_FADE_IN | FX_OBJ_FADE_IN_DELAY;
                t->SetFade(0.0f);
                break;
            }
            case 10: {
                const float time = RandomRange(o[0], o[1]);
                if (t == nullptr) break;
                t->m_fadeOutTime = time;
                t->m_flags |= FX_OBJ_FADE_OUT;
                break;
            }
            case 12:
            case 13:
            case 14: {
                const float start = RandomRange(o[0], o[1]), end = RandomRange(o[2], o[3]);
                if (t == nullptr) break;
                const float scale[3] = {start, start, start};
                t->SetScale(scale);
                t->m_scaleStart = start;
                t->m_scaleEnd = end;
                t->m_flags &= ~curves;
                if (c.op == 13) t->m_timeFactor = FxTimeFactor(start, end);
                if (start != end)
                    t->m_flags |= c.op == 12   ? FX_OBJ_SCALE_LINEAR
                                  : c.op == 13 ? FX_OBJ_SCALE_EXPONENTIAL
                                               : FX_OBJ_SCALE_LOGARITHMIC;
                break;
            }
            case 59:
                if (t == nullptr) break;
                t->m_ssAmplitude = o[0];
                t->m_ssProximity = o[1];
                t->m_ssTimer = o[2];
                t->m_flags |= FX_OBJ_SCREEN_SHAKE;
                break;
            case 46:
                if (t != nullptr) t->m_flags |= FX_OBJ_KITE;
                break;
            case 75:
                if (t != nullptr) t->m_flags |= FX_OBJ_UPRIGHT_X;
                break;
            case 76:
                if (t != nullptr) t->m_flags |= FX_OBJ_UPRIGHT_VERTICAL;
                break;
            case 110:
                if (t != nullptr) t->m_flags2 |= FX_OBJ2_SHADER_40;
                break;
            case 111:
                if (t != nullptr) t->m_flags2 |= FX_OBJ2_SHADER_20;
                break;
            case 121:
                if (t != nullptr) t->SetFlags(OBJ_INERT, true);
                break;
            case 22:
                if (t != nullptr) t->SetVisible(false);
                break;
            case 18:
                fx.timer = RandomRange(o[0], o[1]);
                fx.state = 1;
                stop = true;
                break;
            case 62:
                if (t != nullptr) t->m_flags |= FX_OBJ_ORIENT_MOTION;
                break;
            case 117:
                if (t != nullptr) t->m_flags2 |= FX_OBJ2_FACE_DIRECTION;
                break;
            default:
                break;
        }
    }
    return run;
}

// The live effect objects' state, in the order of the object lists.
std::vector<double> EffectObjectState(ObjectSystem* objects) {
    std::vector<double> out;
    objects->ForEachObject([&](Object* o) {
        auto* fx = dynamic_cast<FxObject*>(o);
        if (fx == nullptr || !fx->IsAlive()) return;
        const float* scale = fx->GetScale();
        for (double v : {double(fx->m_flags), double(fx->m_flags2), double(fx->GetFlags()),
                         double(fx->m_maxLife), double(fx->m_fadeInDelay), double(fx->m_fadeInRate),
                         double(fx->m_fadeOutTime), double(fx->m_scaleStart), double(fx->m_scaleEnd),
                         double(fx->m_timeFactor), double(fx->m_ssAmplitude), double(fx->m_ssProximity),
                         double(fx->m_ssTimer), double(scale[0]), double(fx->IsVisible())})
            out.push_back(v);
    });
    return out;
}

bool FxScriptBench::SameWork(benchmark::State& state) {
    RemoveAll();
    KIV_SRand(1234);
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION;
    FxCreate(false, m_fx, "bench", &params);
    const uint64_t before = CommandsRun();
    m_fx->Update();
    const uint64_t interpretedCommands = CommandsRun() - before;
    const std::vector<double> interpreted = EffectObjectState(m_objects);
    RemoveAll();
    KIV_SRand(1234);
    const std::vector<uint8_t> bytes = BenchScript(m_shape);  // the commands name into it
    const std::vector<Command> commands = Decode(bytes);
    DecodedEffect fx{0, 0.0f, 0, {0.0f, 0.0f, 0.0f}};
    std::vector<FxObject*> stack;
    const uint64_t decodedCommands = StepDecoded(fx, commands, m_objects, stack);
    const std::vector<double> decoded = EffectObjectState(m_objects);
    RemoveAll();
    if (interpreted.empty() || interpreted != decoded || interpretedCommands != decodedCommands ||
        decodedCommands < uint64_t(m_shape.commandsPerObject)) {
        state.SkipWithError("the interpreter and the decoded commands did different work");
        return false;
    }
    state.counters["commands_per_object"] = double(m_shape.commandsPerObject);
    return true;
}

// The decoded side: the bench's scripts decoded once, and one decoded effect
// for each of count effects.
class DecodedScripts {
  public:
    DecodedScripts(const FxScriptBench& bench, uint32_t count)
        : m_objects(bench.m_objects),
          m_bytes(BenchScript(bench.m_shape)),
          m_commands(Decode(m_bytes)),
          m_effects(count, DecodedEffect{0, 0.0f, 0, {0.0f, 0.0f, 0.0f}}) {}
    // One frame of every effect; answers the commands run.
    uint64_t Frame() {
        uint64_t run = 0;
        for (DecodedEffect& fx : m_effects) run += StepDecoded(fx, m_commands, m_objects, m_stack);
        return run;
    }

  private:
    ObjectSystem* m_objects;
    std::vector<uint8_t> m_bytes;  // the commands name into it
    std::vector<Command> m_commands;
    std::vector<DecodedEffect> m_effects;
    std::vector<FxObject*> m_stack;
};

void BM_DecodedScripts(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    FxScriptBench bench(Shape(state));
    if (!bench.SameWork(state)) return;
    DecodedScripts decoded(bench, count);
    uint64_t run = 0;
    for (auto _ : state) {
        run += decoded.Frame();
        state.PauseTiming();
        bench.UpdateObjects();
        state.ResumeTiming();
    }
    bench.Check(state);
    state.SetItemsProcessed(int64_t(run));
    SameCommands(state, int64_t(run));
}
BENCHMARK(BM_DecodedScripts)->Args({200, 0, 1024})->Args({200, 100, 1024})->Iterations(kScriptFrames);

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Both sides in one run, frame by frame in turn on the same game (their
// effect objects side by side in its lists; which side goes first swaps
// every frame): the interpreter's frame and the decoded commands' frame,
// each timed by the thread's processor clock. A change in the machine's
// load then falls on both within milliseconds of each other, so that each
// repetition's ratio of the two sums (interpreted_per_decoded) compares the
// two under the same load; separate runs of the two (above) can land in
// different spells of load seconds apart. Both sides must run as many
// commands (as SameCommands allows).
constexpr int kPairedFrames = 600;
void BM_ScriptsInTurn(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    FxScriptBench bench(Shape(state));
    if (!bench.SameWork(state)) return;
    DecodedScripts decoded(bench, count);
    bench.Fill(count);
    const uint64_t before = bench.CommandsRun();
    uint64_t decodedRun = 0;
    double interpreted = 0.0, decodedSeconds = 0.0;
    bool interpreterFirst = true;
    for (auto _ : state) {
        const auto interpret = [&] {
            const double start = ThreadSeconds();
            bench.m_fx->Update();
            bench.Fill(count);  // effects that ended start again
            interpreted += ThreadSeconds() - start;
        };
        const auto decode = [&] {
            const double start = ThreadSeconds();
            decodedRun += decoded.Frame();
            decodedSeconds += ThreadSeconds() - start;
        };
        const double start = interpreted + decodedSeconds;
        if (interpreterFirst) {
            interpret();
            decode();
        } else {
            decode();
            interpret();
        }
        interpreterFirst = !interpreterFirst;
        state.SetIterationTime(interpreted + decodedSeconds - start);
        bench.UpdateObjects();
    }
    const auto interpretedRun = int64_t(bench.CommandsRun() - before);
    const double allowed = state.range(1) == 0 ? 0.0 : 0.02 * double(decodedRun);
    if (std::fabs(double(interpretedRun) - double(decodedRun)) > allowed || decodedSeconds <= 0.0) {
        state.SkipWithError("the interpreter and the decoded commands ran different numbers of commands");
        return;
    }
    const double frames = double(state.iterations());
    state.counters["interpreted_ms"] = interpreted * 1000.0 / frames;
    state.counters["decoded_ms"] = decodedSeconds * 1000.0 / frames;
    state.counters["interpreted_per_decoded"] = interpreted / decodedSeconds;
}
BENCHMARK(BM_ScriptsInTurn)
    ->Args({200, 0, 1024})
    ->Args({200, 100, 1024})
    ->Iterations(kPairedFrames)
    ->UseManualTime();

}  // namespace
