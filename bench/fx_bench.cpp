// The effect system's two hot loops, each beside a plain reference:
//
//   ParticlePool/8000         8000 live particles advanced and drawn as quads
//                             into a counting sink (the pool's lists and batches)
//   PlainParticleVector/8000  the same particles in a std::vector, advanced,
//                             the dead erased (erase-remove), four vertices each
//   FxScripts/2000/<ms>       2000 effects stepped per frame by the interpreter
//                             (commands read from the script bytes), pausing
//                             up to <ms> between their groups of commands
//   DecodedScripts/2000/<ms>  the same scripts decoded once into a vector of
//                             commands and run by a switch
//
// Targets: the pool at least as fast as the vector; the interpreter within
// 1.5 times the decoded commands. Build without sanitizers for figures, e.g.
// in a -DCMAKE_BUILD_TYPE=Release folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/math/kiv_matrix.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "tests/support/fx_recording_sink.h"
#include "tests/support/fx_writer.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kRenderKey = 0x310;

FxCameraFrame Camera() {
    KIV_Matrix view;
    KIV_Matrix::SetIdentity(view);
    KIV_Matrix::SetRotationX(view, 0.3f);
    return FxCameraFrameFromView(view);
}

// The particles both loops start from: spread out, moving, long-lived.
void Seed(uint32_t i, float* position, float* velocity) {
    position[0] = float(i % 100);
    position[1] = float(i / 100);
    position[2] = 1.0f;
    velocity[0] = 0.5f;
    velocity[1] = -0.25f;
    velocity[2] = 3.0f;
}

// --- Particles --------------------------------------------------------------------------------

void BM_ParticlePool(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    ParticlePool* pool = ParticlePool::Create(count, 1);
    for (uint32_t i = 0; i < count; ++i) {
        T_Particle* p = pool->NewParticle();
        Seed(i, p->position, p->velocity);
        std::memcpy(p->lastposition, p->position, sizeof(p->position));
        p->lifetime = 1e9f;
        p->damping = 0.5f;
        p->gravity = -1.0f;
        p->size = 0.25f;
        p->cpack = 0xFF8040;
        p->cpack_value = 1.0f;
        p->uRight = p->vBottom = 1.0f;
    }
    const FxCameraFrame camera = Camera();
    FxRecordingSink sink(false);
    for (auto _ : state) {
        pool->UpdateAndDraw(camera, kStep, kRenderKey, &sink);
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    ParticlePool::Destroy(pool);
}
BENCHMARK(BM_ParticlePool)->Arg(8000);

struct PlainParticle {
    float lifetime;
    float position[3], lastposition[3], velocity[3];
    float gravity, damping, size, size_scaleRate;
    uint32_t cpack;
    float cpack_value, cpack_falloff;
    float uLeft, uRight, vTop, vBottom;
};

void BM_PlainParticleVector(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    std::vector<PlainParticle> particles(count);
    for (uint32_t i = 0; i < count; ++i) {
        PlainParticle& p = particles[i];
        p = PlainParticle{};
        Seed(i, p.position, p.velocity);
        std::memcpy(p.lastposition, p.position, sizeof(p.position));
        p.lifetime = 1e9f;
        p.damping = 0.5f;
        p.gravity = -1.0f;
        p.size = 0.25f;
        p.cpack = 0xFF8040;
        p.cpack_value = 1.0f;
        p.uRight = p.vBottom = 1.0f;
    }
    const FxCameraFrame camera = Camera();
    FxRecordingSink sink(false);
    std::vector<uint16_t> indices(FX_PARTICLE_BATCH_INDICES);
    for (uint32_t q = 0; q < FX_PARTICLE_BATCH; ++q) {
        const auto b = uint16_t(4 * q);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        std::copy(quad, quad + 6, indices.begin() + 6 * q);
    }
    GFX_Shader shader{kRenderKey | 0x530A0u | 0x4u, 0xFFFFFFFFu, nullptr, nullptr, nullptr, nullptr};
    for (auto _ : state) {
        for (PlainParticle& p : particles) {
            const float h = kStep;
            p.lifetime -= h;
            p.size += h * p.size_scaleRate;
            p.cpack_value -= h * p.cpack_falloff;
            std::memcpy(p.lastposition, p.position, sizeof(p.position));
            const float keep = h * p.damping >= 1.0f ? 0.0f : 1.0f - h * p.damping;
            for (float& v : p.velocity) v *= keep;
            p.velocity[2] += h * p.gravity;
            for (int k = 0; k < 3; ++k) p.position[k] += h * p.velocity[k];
        }
        particles.erase(std::remove_if(particles.begin(), particles.end(),
                                       [](const PlainParticle& p) { return p.lifetime <= 0.0f; }),
                        particles.end());
        sink.Begin(shader, false);
        FxVertex* out = nullptr;
        uint32_t quads = 0;
        for (const PlainParticle& p : particles) {
            if (out == nullptr) out = sink.Lock(FX_PARTICLE_BATCH_VERTICES);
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
                FxVertex& vertex = out[4 * quads + i];
                vertex.x = centre[0] + corner[i][0] * right[0] + corner[i][1] * up[0];
                vertex.y = centre[1] + corner[i][0] * right[1] + corner[i][1] * up[1];
                vertex.z = centre[2] + corner[i][0] * right[2] + corner[i][1] * up[2];
                vertex.colour = colour;
                vertex.u = u[i];
                vertex.v = v[i];
            }
            if (++quads == FX_PARTICLE_BATCH) {
                sink.DrawIndexed(FX_PARTICLE_BATCH_VERTICES, indices.data(), FX_PARTICLE_BATCH_INDICES);
                out = nullptr;
                quads = 0;
            }
        }
        if (out != nullptr) sink.DrawIndexed(4 * quads, indices.data(), 6 * quads);
        sink.End();
        sink.draws.clear();
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_PlainParticleVector)->Arg(8000);

// --- Scripts ----------------------------------------------------------------------------------

// A script of segments, each a few commands the interpreter steps over
// (ranges drawn, a name list, a ramp, push and pop without an object) and a
// pause of up to pauseMax seconds: 0 runs every effect's commands every
// frame (the worst case); 0.1 lets an effect run them every few frames and
// count down its pause in between, as effects mostly do.
constexpr int kSegments = 30;

std::vector<uint8_t> BenchScript(float pauseMax) {
    FxScriptWriter w;
    for (int i = 0; i < kSegments; ++i) {
        w.Op(11).Range(1.0f, 2.0f);  // scale
        w.Op(260).NameList({"hand", "foot"});
        w.Op(79).Ramp({1.0f, 0.5f});  // thickness ramp
        w.Push().Pop();
        w.Op(12).Range(0.5f, 1.0f).Range(2.0f, 3.0f);
        w.Op(18).Range(0.0f, pauseMax);
    }
    return w.End().Bytes();
}

float PauseMax(const benchmark::State& state) {
    return float(state.range(1)) / 1000.0f;
}

class FxScriptBench {
  public:
    explicit FxScriptBench(float pauseMax) {
        KIV_DebugQuietPush();
        const std::vector<uint8_t> chunk = WriteFxChunk({{"bench", BenchScript(pauseMax)}});
        m_fx.LoadFromMemory(chunk.data(), uint32_t(chunk.size()));
    }
    ~FxScriptBench() { KIV_DebugQuietPop(); }
    // Starts effects until n run.
    void Fill(uint32_t n) {
        FxCreateParams params;
        params.flags = FX_PLACE_POSITION;
        while (m_fx.GetRunningCount() < n) FxCreate(false, &m_fx, "bench", &params);
    }
    FxSystem m_fx;
};

void BM_FxScripts(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    FxScriptBench bench(PauseMax(state));
    g_kivClock.dt = kStep;
    bench.Fill(count);
    for (auto _ : state) {
        bench.m_fx.Update();
        state.PauseTiming();
        bench.Fill(count);  // effects that ended start again
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
// Effects, pause maximum in milliseconds.
BENCHMARK(BM_FxScripts)->Args({2000, 0})->Args({2000, 100});

// The same scripts decoded into commands and run by a switch.
struct Command {
    uint32_t op;
    float range[4];
    const char* names[2];
    uint32_t nameCount;
    float ramp[4];
    uint32_t rampCount;
};

std::vector<Command> Decode(const std::vector<uint8_t>& bytes) {
    std::vector<Command> commands;
    FxScriptReader in{bytes.data(), bytes.data() + bytes.size()};
    uint32_t op = 0;
    while (in.Word(&op)) {
        Command c{};
        c.op = op;
        uint32_t word = 0;
        switch (op) {
            case 11:
            case 18:
                in.Float(&c.range[0]);
                in.Float(&c.range[1]);
                break;
            case 12:
                for (float& v : c.range) in.Float(&v);
                break;
            case 260: {
                in.Word(&c.nameCount);
                for (uint32_t i = 0; i < c.nameCount && i < 2; ++i) in.String(&c.names[i]);
                break;
            }
            case 79: {
                in.Word(&c.rampCount);
                for (uint32_t i = 0; i < c.rampCount && i < 4; ++i) in.Float(&c.ramp[i]);
                break;
            }
            default:
                (void)word;
                break;
        }
        commands.push_back(c);
    }
    return commands;
}

struct DecodedEffect {
    uint32_t pc;
    float timer;
    uint32_t state;
};

void BM_DecodedScripts(benchmark::State& state) {
    const auto count = uint32_t(state.range(0));
    const std::vector<uint8_t> bytes = BenchScript(PauseMax(state));
    const std::vector<Command> commands = Decode(bytes);
    std::vector<DecodedEffect> effects(count, DecodedEffect{0, 0.0f, 0});
    float sink = 0.0f;
    for (auto _ : state) {
        for (DecodedEffect& fx : effects) {
            if (fx.state == 1) {
                fx.timer -= kStep;
                if (fx.timer > 0.0f) continue;
                fx.state = 0;
            }
            const char* listA = nullptr;
            int stack = 0;
            bool stop = false;
            while (!stop) {
                const Command& c = commands[fx.pc++];
                switch (c.op) {
                    case 4:
                        fx = DecodedEffect{0, 0.0f, 0};  // ends, and another starts in its place
                        stop = true;
                        break;
                    case 6:
                        ++stack;
                        break;
                    case 7:
                        stack = 0;
                        break;
                    case 11:
                        sink += RandomRange(c.range[0], c.range[1]);
                        break;
                    case 12:
                        sink += RandomRange(c.range[0], c.range[1]) + RandomRange(c.range[2], c.range[3]);
                        break;
                    case 18:
                        fx.timer = RandomRange(c.range[0], c.range[1]);
                        fx.state = 1;
                        stop = true;
                        break;
                    case 79:
                        sink += c.ramp[0];
                        break;
                    case 260:
                        listA = c.names[0];
                        break;
                    default:
                        break;
                }
            }
            benchmark::DoNotOptimize(listA);
            benchmark::DoNotOptimize(stack);
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_DecodedScripts)->Args({2000, 0})->Args({2000, 100});

}  // namespace
