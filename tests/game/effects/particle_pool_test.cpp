#include "game/effects/particle_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/core/kiv_random.h"
#include "engine/math/kiv_matrix.h"
#include "tests/support/fx_recording_sink.h"

namespace {

// The camera of these tests looks down -z: right +x, up +y.
FxCameraFrame Camera() {
    KIV_Matrix view;
    KIV_Matrix::SetIdentity(view);
    return FxCameraFrameFromView(view);
}

class ParticlePoolTest : public ::testing::Test {
  protected:
    void TearDown() override { ParticlePool::Destroy(m_pool); }

    // A live particle at the point, white and opaque without a table, lasting long.
    T_Particle* Add(float x, float y, float z) {
        T_Particle* p = m_pool->NewParticle();
        if (p == nullptr) return nullptr;
        p->lifetime = 100.0f;
        p->position[0] = p->lastposition[0] = x;
        p->position[1] = p->lastposition[1] = y;
        p->position[2] = p->lastposition[2] = z;
        p->size = 1.0f;
        p->damping = 1e-6f;
        p->cpack = 0xFFFFFF;
        p->cpack_value = 1.0f;
        p->uRight = p->vBottom = 1.0f;
        return p;
    }

    ParticlePool* m_pool = ParticlePool::Create(500, 1);
};

TEST_F(ParticlePoolTest, ParticlesMoveBetweenTheFreeAndActiveListsInOrder) {
    EXPECT_EQ(m_pool->First(), nullptr);
    T_Particle* a = Add(1, 0, 0);
    T_Particle* b = Add(2, 0, 0);
    T_Particle* c = Add(3, 0, 0);
    EXPECT_EQ(m_pool->GetLiveCount(), 3u);
    EXPECT_EQ(m_pool->First(), a);
    EXPECT_EQ(m_pool->Next(a), b);
    EXPECT_EQ(m_pool->IndexOf(c), 2);
    m_pool->FreeParticle(b);
    EXPECT_EQ(m_pool->Next(a), c);
    EXPECT_EQ(m_pool->IndexOf(b), -1);
    EXPECT_EQ(m_pool->GetAt(1, false), c);
    EXPECT_EQ(m_pool->GetAt(2, false), nullptr);
    EXPECT_EQ(m_pool->GetAt(-1, true), nullptr);
    // Counting on into the free list: the freed particle went to its end.
    EXPECT_EQ(m_pool->GetAt(2 + 498 - 1, true), b);
    EXPECT_EQ(m_pool->GetAt(2 + 498, true), nullptr);
    // A taken particle keeps its fields (a new one is zeroed).
    b->size = 9.0f;
    for (int i = 0; i < 498; ++i) m_pool->TakeFree();
    EXPECT_EQ(m_pool->TakeFree(), nullptr) << "every particle is live";
    EXPECT_FLOAT_EQ(m_pool->GetAt(499, false)->size, 9.0f);
}

// Giving back a particle that is already free, or one of another pool, does
// nothing: the live count and both lists stay as they were.
TEST_F(ParticlePoolTest, AParticleFreedTwiceOrOfAnotherPoolIsRefused) {
    T_Particle* a = Add(1, 0, 0);
    T_Particle* b = Add(2, 0, 0);
    T_Particle* c = Add(3, 0, 0);
    m_pool->FreeParticle(b);
    T_Particle* nextFree = m_pool->GetAt(2, true);  // the first free particle after the live ones
    ASSERT_NE(nextFree, nullptr);
    ASSERT_NE(nextFree, b);
    m_pool->FreeParticle(b);
    m_pool->FreeParticle(nextFree);  // never taken
    EXPECT_EQ(m_pool->GetLiveCount(), 2u);
    EXPECT_EQ(m_pool->First(), a);
    EXPECT_EQ(m_pool->Next(a), c);
    EXPECT_EQ(m_pool->GetAt(2, true), nextFree) << "the free list kept its order";
    EXPECT_EQ(m_pool->GetAt(2 + 498 - 1, true), b);

    ParticlePool* other = ParticlePool::Create(4, 1);
    T_Particle* foreign = other->NewParticle();
    m_pool->FreeParticle(foreign);
    EXPECT_EQ(m_pool->GetLiveCount(), 2u);
    EXPECT_EQ(other->GetLiveCount(), 1u);
    EXPECT_EQ(other->First(), foreign);
    // Taken again, a particle freed twice is live once: freeing it then counts once.
    for (int i = 0; i < 498; ++i) m_pool->TakeFree();
    EXPECT_EQ(m_pool->GetLiveCount(), 500u);
    m_pool->FreeParticle(b);
    m_pool->FreeParticle(b);
    EXPECT_EQ(m_pool->GetLiveCount(), 499u);
    ParticlePool::Destroy(other);
}

// 300 live particles: one batch of 256 quads and one of 44, six indices a quad.
TEST_F(ParticlePoolTest, ParticlesAreDrawnInBatchesOf256Quads) {
    for (int i = 0; i < 300; ++i) Add(float(i), 0, 0);
    FxRecordingSink sink;
    m_pool->UpdateAndDraw(Camera(), 0.0f, 0x310, &sink);
    ASSERT_EQ(sink.draws.size(), 2u);
    EXPECT_EQ(sink.draws[0].vertexCount, 1024u);
    EXPECT_EQ(sink.draws[0].indexCount, 1536u);
    EXPECT_EQ(sink.draws[1].vertexCount, 44u * 4);
    EXPECT_EQ(sink.draws[1].indexCount, 44u * 6);
    EXPECT_EQ(sink.begins, 1u);
    EXPECT_EQ(sink.ends, 1u);
    // The pool's render key over the particle states, textured without an alpha channel.
    EXPECT_EQ(sink.draws[0].shader.flags, 0x310u | 0x530A0u | 0x4u);
    const uint16_t* indices = m_pool->GetQuadIndices();
    ASSERT_NE(indices, nullptr);
    const uint16_t second[6] = {4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[6 + i], second[i]);
    // Without particles nothing at all is done.
    ParticlePool* empty = ParticlePool::Create(10, 0);
    FxRecordingSink none;
    empty->UpdateAndDraw(Camera(), 0.1f, 0x100, &none);
    EXPECT_EQ(none.begins, 0u);
    ParticlePool::Destroy(empty);
}

// A plain quad faces the camera around its centre, half a step ahead of the
// particle, with the texture rectangle on its corners.
TEST_F(ParticlePoolTest, AQuadFacesTheCameraHalfAStepAhead) {
    T_Particle* p = Add(10, 20, -5);
    p->size = 2.0f;
    p->velocity[0] = 4.0f;
    p->uLeft = 0.25f;
    p->uRight = 0.5f;
    p->vTop = 0.0f;
    p->vBottom = 1.0f;
    FxRecordingSink sink;
    m_pool->UpdateAndDraw(Camera(), 0.5f, 0x100, &sink);  // moves 2 along x
    ASSERT_EQ(sink.draws.size(), 1u);
    const std::vector<FxVertex>& v = sink.draws[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    const float cx = 12.0f + 1.0f;  // position + half the last step
    const float expected[4][4] = {{cx - 2, 18, 0.25f, 0.0f}, {cx - 2, 22, 0.25f, 1.0f}, {cx + 2, 22, 0.5f, 1.0f},
                                  {cx + 2, 18, 0.5f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-5f) << i;
        EXPECT_NEAR(v[i].y, expected[i][1], 1e-5f) << i;
        EXPECT_NEAR(v[i].z, -5.0f, 1e-5f) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu) << i;
    }
}

// A step longer than 1 / damping stops the particle before gravity acts: it
// never moves backwards.
TEST_F(ParticlePoolTest, DampingStopsTheVelocityBeforeGravityWithoutReversingIt) {
    T_Particle* p = Add(0, 0, 0);
    p->velocity[0] = 10.0f;
    p->velocity[2] = 5.0f;
    p->damping = 3.0f;
    p->gravity = -64.0f;
    m_pool->UpdateAndDraw(Camera(), 0.5f, 0, nullptr);
    EXPECT_EQ(p->velocity[0], 0.0f);
    EXPECT_FLOAT_EQ(p->velocity[2], -32.0f);
    EXPECT_FLOAT_EQ(p->position[0], 0.0f);
    EXPECT_FLOAT_EQ(p->position[2], -16.0f);
    // A shorter step damps in proportion.
    T_Particle* q = Add(0, 0, 0);
    q->velocity[0] = 10.0f;
    q->damping = 1.0f;
    m_pool->UpdateAndDraw(Camera(), 0.25f, 0, nullptr);
    EXPECT_FLOAT_EQ(q->velocity[0], 7.5f);
}

// With step 0 (a paused game) particles are drawn where they are: nothing
// moves, ages or dies. A particle born so long ago within the frame that its
// life is over dies in its first step without being drawn.
TEST_F(ParticlePoolTest, AStepOfZeroDrawsWithoutMovingAndALateBirthDiesUndrawn) {
    T_Particle* p = Add(0, 0, 0);
    p->velocity[0] = 1.0f;
    p->lifetime = 0.01f;
    p->size_scaleRate = 1.0f;
    FxRecordingSink paused;
    for (int i = 0; i < 3; ++i) m_pool->UpdateAndDraw(Camera(), 0.0f, 0, &paused);
    EXPECT_EQ(paused.draws.size(), 3u);
    EXPECT_EQ(p->position[0], 0.0f);
    EXPECT_EQ(p->lifetime, 0.01f);
    EXPECT_EQ(p->size, 1.0f);

    T_Particle* late = Add(5, 0, 0);
    late->lifetime = 1.0f;
    late->offset_time = 2.0f;
    p->lifetime = 100.0f;
    FxRecordingSink running;
    m_pool->UpdateAndDraw(Camera(), 0.1f, 0, &running);
    EXPECT_EQ(m_pool->GetLiveCount(), 1u);
    ASSERT_EQ(running.draws.size(), 1u);
    EXPECT_EQ(running.draws[0].vertexCount, 4u) << "only the particle that lives on";
}

// Table colours: entry 10 at birth down to 0 at the end, mixed between
// neighbours; a position outside the table reads its end entries, never past
// them. Without a table the alpha is clamped to 0..255.
TEST_F(ParticlePoolTest, ColoursComeFromTheTableOrThePackedColourAndStayInRange) {
    FxParticleColorTable* table = FxParticleColorTable::Create();
    for (int i = 0; i < 12; ++i) {
        table->table[i][0] = float(i) / 11.0f;  // red rises along the table
        table->table[i][3] = 1.0f;
    }
    struct Case {
        float value;
        uint32_t red;
    } cases[] = {{10.0f, uint32_t(10.0f / 11.0f * 255.0f)},
                 {0.5f, uint32_t(0.5f / 11.0f * 255.0f)},
                 {40.0f, 255u},
                 {-7.0f, 0u},
                 {std::nanf(""), 0u}};
    for (const Case& c : cases) {
        T_Particle* p = Add(0, 0, 0);
        table->AddRef();
        p->color_list = table;
        p->cpack_value = c.value;
        FxRecordingSink sink;
        m_pool->UpdateAndDraw(Camera(), 0.0f, 0, &sink);
        ASSERT_EQ(sink.draws.size(), 1u);
        const uint32_t colour = sink.draws[0].vertices[0].colour;
        EXPECT_EQ(colour >> 24, 255u) << c.value;
        EXPECT_NEAR(double((colour >> 16) & 0xFF), double(c.red), 1.0) << c.value;
        m_pool->FreeParticle(p);
    }
    EXPECT_EQ(table->refCnt, 1u) << "each freed particle let its reference go";
    FxParticleColorTable::Release(table);

    T_Particle* p = Add(0, 0, 0);
    p->cpack = 0x123456;
    for (float alpha : {2.0f, -1.0f, 0.5f}) {
        p->cpack_value = alpha;
        FxRecordingSink sink;
        m_pool->UpdateAndDraw(Camera(), 0.0f, 0, &sink);
        const uint32_t expected = alpha > 1.0f ? 255u : alpha < 0.0f ? 0u : 127u;
        EXPECT_EQ(sink.draws[0].vertices[2].colour, expected << 24 | 0x123456u) << alpha;
    }
}

// Motion blur stretches the quad backwards along the motion across the view
// and fades the trailing corners; a particle that does not move across the
// view (moving along it, or standing) is a plain quad, never NaN.
TEST_F(ParticlePoolTest, MotionBlurStretchesAlongTheMotionAndFallsBackToAPlainQuad) {
    T_Particle* p = Add(0, 0, 0);
    p->motion_blur = 2.0f;
    p->velocity[0] = 10.0f;
    FxRecordingSink sink;
    m_pool->UpdateAndDraw(Camera(), 0.1f, 0, &sink);  // moved 1 along x
    const std::vector<FxVertex>& v = sink.draws[0].vertices;
    // Centre 1.5; corners on the left (behind the motion) move back by 2 x factor, alpha fades.
    EXPECT_LT(v[0].x, 1.5f - 1.0f);
    EXPECT_LT(v[0].colour >> 24, 255u);
    EXPECT_GT(v[2].x, 1.5f + 1.0f);
    EXPECT_EQ(v[2].colour >> 24, 255u);

    struct Case {
        const char* what;
        float velocity[3];
        float size;
    } plain[] = {{"along the view", {0, 0, 10}, 1.0f}, {"standing", {0, 0, 0}, 1.0f}, {"of no size", {10, 0, 0}, 0.0f}};
    for (const Case& c : plain) {
        m_pool->FreeParticle(m_pool->First());
        T_Particle* q = Add(0, 0, 0);
        q->motion_blur = 2.0f;
        q->size = c.size;
        for (int k = 0; k < 3; ++k) q->velocity[k] = c.velocity[k];
        FxRecordingSink s;
        m_pool->UpdateAndDraw(Camera(), 0.1f, 0, &s);
        for (const FxVertex& vertex : s.draws[0].vertices) {
            EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.z)) << c.what;
            EXPECT_EQ(vertex.colour, 0xFFFFFFFFu) << c.what;
        }
        EXPECT_NEAR(s.draws[0].vertices[0].x, 1.5f * q->velocity[0] * 0.1f - c.size, 1e-4f) << c.what;
    }
}

// A random range stays in its bounds. A cone direction tilts away from the
// axis by the first number drawn (0 up to the cone angle), turns about the
// axis by the second (0 up to a full turn) and takes the third as its speed:
// each direction is checked against the numbers the same seed draws, so a
// direction that never tilts or never turns is caught, and over the samples
// the tilts fill the cone and the turns go all the way round.
TEST(ParticleEmitTest, RandomRangeAndConeDirectionStayInTheirBounds) {
    KIV_SRand(7);
    for (int i = 0; i < 200; ++i) {
        const float r = RandomRange(2.0f, 4.0f);
        EXPECT_GE(r, 2.0f);
        EXPECT_LT(r, 4.0f);
    }
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto cross = [](const float* a, const float* b, float* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    const float axes[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, -3, 0}};
    const float cone = 0.5f;  // radians
    for (const auto& axis : axes) {
        SCOPED_TRACE(testing::Message() << "axis " << axis[0] << " " << axis[1] << " " << axis[2]);
        const float axisLength = std::sqrt(dot(axis, axis));
        const float a[3] = {axis[0] / axisLength, axis[1] / axisLength, axis[2] / axisLength};
        float largestTilt = 0.0f, smallestTilt = cone;
        int quarters[4] = {};
        int turnSign = 0;  // which way a positive turn goes, fixed by the first clear sample
        for (uint32_t i = 0; i < 100; ++i) {
            // Each sample from a seed of its own, spread so that the first
            // numbers drawn differ from sample to sample.
            const uint32_t seed = (i + 1) * 2654435761u;
            KIV_SRand(seed);
            float v[3];
            RandomConeDirection(axis, cone, 8.0f, 30.0f, v);
            KIV_SRand(seed);
            const float tilt = RandomRange(0.0f, cone);
            const float turn = RandomRange(0.0f, 6.2831855f);
            const float speed = RandomRange(8.0f, 30.0f);
            const float length = std::sqrt(dot(v, v));
            EXPECT_NEAR(length, speed, 1e-3f) << i;
            const float angle = std::acos(std::clamp(dot(v, a) / length, -1.0f, 1.0f));
            EXPECT_NEAR(angle, tilt, 2e-3f) << i;
            largestTilt = std::max(largestTilt, angle);
            smallestTilt = std::min(smallestTilt, angle);
            // Where the direction lies round the axis, from the side the tilt
            // starts on: the axis is tilted about p (the axis crossed with a
            // reference axis well away from it) towards p x axis, and a
            // quarter turn on from there lies p.
            const float reference[3] = {std::fabs(a[1]) > std::fabs(a[0]) ? 1.0f : 0.0f,
                                        std::fabs(a[1]) > std::fabs(a[0]) ? 0.0f : 1.0f, 0.0f};
            float p[3], start[3];
            cross(a, reference, p);
            const float pLength = std::sqrt(dot(p, p));
            for (float& c : p) c /= pLength;
            cross(p, a, start);
            if (angle < 0.05f) continue;  // too near the axis to tell its turn
            float round = std::atan2(dot(v, p), dot(v, start));
            if (round < 0.0f) round += 6.2831855f;
            ++quarters[std::min(3, int(round / 1.5707964f))];
            const float turned = std::fabs(round - turn), back = std::fabs(round - (6.2831855f - turn));
            const float wrap = 6.2831855f - 2e-3f;
            const int sign = turned < 2e-3f || turned > wrap ? 1 : back < 2e-3f || back > wrap ? -1 : 0;
            EXPECT_NE(sign, 0) << i << ": turned " << round << " for a turn of " << turn;
            if (turnSign == 0) turnSign = sign;
            EXPECT_EQ(sign, turnSign) << i;
        }
        EXPECT_GT(largestTilt, 0.9f * cone) << "the tilts reach the edge of the cone";
        EXPECT_LT(smallestTilt, 0.1f * cone) << "and come near its axis";
        for (int quarter : quarters) EXPECT_GT(quarter, 10) << "the turns go all the way round";
    }
    float none[3] = {1, 1, 1};
    const float zero[3] = {0, 0, 0};
    RandomConeDirection(zero, cone, 1.0f, 2.0f, none);
    EXPECT_EQ(none[0] + none[1] + none[2], 0.0f);
}

// Emission along a path: one particle per interval, each born at its moment
// within the frame (position and velocity between the previous and the
// current ones, offset_time how long ago); the timer carries the rest.
TEST(ParticleEmitTest, EmissionFollowsThePathWithinTheFrame) {
    ParticlePool* pool = ParticlePool::Create(100, 0);
    FxEmitPath path;
    path.to[0] = 10.0f;
    path.velocityTo[1] = 4.0f;
    float timer = 0.0f;
    EXPECT_EQ(EmitAlongPath(pool, &timer, 0.25f, 1.0f, path, nullptr, nullptr), 4u);
    EXPECT_FLOAT_EQ(timer, 0.0f);
    const float born[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    int i = 0;
    for (T_Particle* p = pool->First(); p != nullptr; p = pool->Next(p), ++i) {
        EXPECT_FLOAT_EQ(p->position[0], 10.0f * born[i]) << i;
        EXPECT_FLOAT_EQ(p->velocity[1], 4.0f * born[i]) << i;
        EXPECT_FLOAT_EQ(p->offset_time, -born[i]) << i;  // the step still to come this frame: 1 - born
    }
    // A box places them at random inside it.
    FxEmitPath box;
    box.box = true;
    box.from[2] = 1.0f;
    box.to[2] = 2.0f;
    timer = 0.0f;
    EmitAlongPath(pool, &timer, 0.5f, 1.0f, box, nullptr, nullptr);
    for (T_Particle* p = pool->GetAt(4, false); p != nullptr; p = pool->Next(p)) {
        EXPECT_GE(p->position[2], 1.0f);
        EXPECT_LT(p->position[2], 2.0f);
    }
    ParticlePool::Destroy(pool);
}

// An interval of 0 or less (or one too small to move the timer) would never
// end the frame's loop: such an emitter gives one particle a frame. A full
// pool skips particles but the time still passes.
TEST(ParticleEmitTest, AnIntervalThatCannotAdvanceEmitsOneParticleAFrameAndAFullPoolSkips) {
    ParticlePool* pool = ParticlePool::Create(20, 0);
    FxEmitPath path;
    auto counted = [](T_Particle* p, void* user) {
        ++*static_cast<int*>(user);
        p->lifetime = 1.0f;
    };
    int calls = 0;
    for (float interval : {0.0f, -1.0f, 1e-30f}) {
        float timer = 0.0f;
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(EmitAlongPath(pool, &timer, interval, 1.0f / 60.0f, path, counted, &calls), 1u) << interval;
    }
    EXPECT_EQ(calls, 9);
    float timer = 0.0f;
    EXPECT_EQ(EmitAlongPath(pool, &timer, 0.001f, 1.0f, path, counted, &calls), 11u) << "the rest of the pool";
    EXPECT_GE(timer, 0.0f);
    EXPECT_LT(timer, 0.001f + 1e-6f);
    EXPECT_EQ(pool->GetLiveCount(), 20u);
    ParticlePool::Destroy(pool);
}

}  // namespace
