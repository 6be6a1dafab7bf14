/*
 * Checks the engine's random, vector, plane, angle, trig table and clipping helpers against
 * answers worked out by hand or taken from the standard library. The tests share no fixture, but
 * some lean on global state that they set first: the random tests seed the generator, the
 * normalize test changes debug buffering, and the trig test builds its tables before reading them.
 * Several cases pin behaviour at the edges, such as zero vectors, collinear points and output
 * written over an input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/math/kiv_vector.h"
#include "tests/support/debug_capture.h"

namespace {

TEST(VectorTest, RandScalesTheFifteenBitGenerator) {
    // Same seed, same draws: the formula reads the engine's generator.
    for (uint32_t seed : {1u, 77u, 123456u}) {
        KIV_SRand(seed);
        // Braces evaluate left to right, so raw[0] to raw[2] are the draws in order. After the
        // second seeding each call below must use up exactly one draw, or the later lines compare
        // against the wrong value.
        int raw[3] = {KIV_RandValue(), KIV_RandValue(), KIV_RandValue()};
        KIV_SRand(seed);
        EXPECT_EQ(KIV_Rand(100), (100 * raw[0]) >> 15);
        // -5 to 5 holds 11 values. A raw 0 gives -5, and the largest 15-bit raw, 32767, gives -5 +
        // (360437 >> 15) = -5 + 10 = 5.
        EXPECT_EQ(KIV_RandRange(-5, 5), -5 + ((11 * raw[1]) >> 15));
        EXPECT_EQ(KIV_Rand(1000000), int((1000000LL * raw[2]) >> 15));  // no 32-bit overflow
    }
}

TEST(VectorTest, RandStaysInRangeAndReachesBothEnds) {
    KIV_SRand(42);
    struct Case {
        int lo, hi;
    };
    for (const Case& c : {Case{0, 0}, Case{0, 1}, Case{-3, 3}, Case{10, 19}, Case{0, 99999}}) {
        bool seenLo = false, seenHi = false;
        for (int i = 0; i < 20000; ++i) {
            int r = KIV_RandRange(c.lo, c.hi);
            ASSERT_GE(r, c.lo);
            ASSERT_LE(r, c.hi);
            seenLo |= r == c.lo;
            seenHi |= r == c.hi;
            int n = KIV_Rand(c.hi - c.lo + 1);
            ASSERT_GE(n, 0);
            ASSERT_LT(n, c.hi - c.lo + 1);
        }
        // The wide case checks bounds only. By the scaling formula its largest offset is (100000 *
        // 32767) >> 15 = 99996, so 99999 cannot come up.
        if (c.hi - c.lo < 100) {
            EXPECT_TRUE(seenLo && seenHi) << c.lo << ".." << c.hi;
        }
    }
}

TEST(VectorTest, LengthsDistancesAndCross) {
    const float a[3] = {1, 2, 2}, b[3] = {4, 6, 2};
    EXPECT_FLOAT_EQ(KIV_Vec3Length(a), 3);
    EXPECT_FLOAT_EQ(KIV_Vec2Length(b), std::sqrt(52.0f));
    EXPECT_FLOAT_EQ(KIV_Vec2Distance(a, b), 5);
    EXPECT_FLOAT_EQ(KIV_Vec2DistanceSq(a, b), 25);
    EXPECT_FLOAT_EQ(KIV_Vec3DistanceSq(a, b), 25);
    float d[3];
    // The output is the middle argument, and the result is third minus first: (4,6,2) - (1,2,2) =
    // (3,4,0).
    KIV_Vec3Sub(a, d, b);
    EXPECT_EQ(d[0], 3);
    EXPECT_EQ(d[1], 4);
    EXPECT_EQ(d[2], 0);
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float z[3];
    KIV_Vec3Cross(x, y, z);
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(z[1], 0);
    EXPECT_EQ(z[2], 1);
    float c[3] = {0, 1, 0};
    // Here the output is also the first input. Storing the new c[1] = 0 before computing c[2] =
    // c[0]*x[1] - c[1]*x[0] would give 0 instead of -1.
    KIV_Vec3Cross(c, x, c);  // aliasing
    EXPECT_EQ(c[2], -1);
}

TEST(VectorTest, NormalizeAnswersLengthAndLeavesZeroAlone) {
    KIV_DebugSetBuffering(false);
    DebugCapture capture;
    float v4[4] = {0, 3, 0, 4}, out4[4];
    EXPECT_FLOAT_EQ(KIV_Vec4Normalize(v4, out4), 5);
    EXPECT_FLOAT_EQ(out4[3], 0.8f);
    float v3[3] = {0, 3, 4};
    // Normalizing in place is allowed: the length 5 is returned and (0,3,4) becomes (0, 0.6, 0.8).
    EXPECT_FLOAT_EQ(KIV_Vec3Normalize(v3, v3), 5);
    EXPECT_FLOAT_EQ(v3[1], 0.6f);
    EXPECT_TRUE(capture.All().empty());

    const float zero[4] = {0, 0, 0, 0};
    float untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(KIV_Vec3Normalize(zero, untouched), 0.0f);
    EXPECT_EQ(KIV_Vec4Normalize(zero, untouched), 0.0f);
    EXPECT_TRUE(capture.All().empty());
    // Of the three routines only the 2D one reports a zero vector. The exact comparison below also
    // proves that it does so once.
    EXPECT_EQ(KIV_Vec2Normalize(zero, untouched), 0.0f);
    EXPECT_EQ(capture.All(), "Zero length vector\n");
    for (float f : untouched) EXPECT_EQ(f, 7.0f);
}

TEST(VectorTest, NormalizeSafeZeroesTinyVectors) {
    struct Case {
        float in[3], out[3];
    };
    // The cutoff lies between lengths 0.001 and 0.02: the shorter vector becomes zero, the longer
    // one a unit vector with its sign kept.
    const Case cases[] = {
        {{0.001f, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -0.02f, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        float x = c.in[0], y = c.in[1], z = c.in[2];
        KIV_Vec3NormalizeSafe(x, y, z);
        EXPECT_FLOAT_EQ(x, c.out[0]);
        EXPECT_FLOAT_EQ(y, c.out[1]);
        EXPECT_FLOAT_EQ(z, c.out[2]);
    }
}

TEST(VectorTest, PlaneFromPointsHoldsAllThreePoints) {
    const float a[3] = {1, 0, 5}, b[3] = {0, 0, 5}, c[3] = {0, 1, 5};
    float plane[4];
    KIV_PlaneFromPoints(a, b, c, plane);
    // (c - b) x (a - b) = y x x = -z.
    EXPECT_FLOAT_EQ(plane[0], 0);
    EXPECT_FLOAT_EQ(plane[1], 0);
    EXPECT_FLOAT_EQ(plane[2], -1);
    // The fourth value is minus the normal's dot product with a point on the plane: -(-1 * 5) = 5.
    // Points on the plane therefore give 0.
    EXPECT_FLOAT_EQ(plane[3], 5);
    const float p[3][3] = {{1, 2, 3}, {-2, 0.5f, 4}, {0, -3, 1}};
    KIV_PlaneFromPoints(p[0], p[1], p[2], plane);
    EXPECT_NEAR(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2], 1, 1e-5f);
    for (const auto& q : p)
        EXPECT_NEAR(plane[0] * q[0] + plane[1] * q[1] + plane[2] * q[2] + plane[3], 0, 1e-5f);
    // Collinear points: no normal, and no NaN either.
    const float l[3][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    KIV_PlaneFromPoints(l[0], l[1], l[2], plane);
    for (float f : plane) EXPECT_EQ(f, 0.0f);
}

TEST(VectorTest, AngleRoutines) {
    struct Case {
        float a, b, distance, difference;
    };
    // The difference is a - b wrapped into -180 up to but not including 180: 10 - 350 = -340
    // becomes 20, and 200 - 10 = 190 becomes -170. Opposite angles, 0 and 180, give -180.
    const Case cases[] = {
        {10, 350, 20, 20}, {350, 10, 20, -20},   {0, 180, 180, -180}, {90, 0, 90, 90},
        {0, 90, 90, -90},  {200, 10, 170, -170}, {-10, 10, 20, -20},  {750, 0, 30, 30},
    };
    for (const Case& c : cases) {
        // The distance is checked only for a first angle already within one turn, so -10 and 750
        // test the difference alone.
        if (c.a >= 0 && c.a < 360) {
            EXPECT_FLOAT_EQ(KIV_AngleDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
        }
        EXPECT_NEAR(KIV_AngleDifference(c.a, c.b), c.difference, 1e-4f) << c.a << " " << c.b;
    }
    struct Heading {
        float x, y, degrees;
    };
    // Heading 0 points along -y and grows through +x, +y and -x. The zero vector answers 90. The
    // last entry lies about 0.0006 degrees off -y and must come out beside 0, not beside 360.
    const Heading headings[] = {
        {0, 0, 90}, {1, 0, 90}, {0, 1, 180}, {0, -1, 0}, {-1, 0, 270}, {1, 1, 135}, {-1e-5f, -1, 0},
    };
    for (const Heading& h : headings) {
        const float v[2] = {h.x, h.y};
        EXPECT_NEAR(KIV_Vec2Heading(v), h.degrees, 1e-3f) << h.x << "," << h.y;
    }
}

TEST(VectorTest, SineTableAndCosineAlias) {
    KIV_BuildTrigTables();
    // Cosine is sine a quarter turn on, so the sine table runs 4096 entries past a full turn. The
    // last cosine index, 16383, reads sine entry 20479.
    EXPECT_EQ(KIV_CosTable, KIV_SinTable + 4096);
    struct Spot {
        int index;
        float value;
    };
    const float h = std::sqrt(0.5f);
    const Spot spots[] = {{0, 0}, {2048, h}, {4096, 1}, {8192, 0}, {12288, -1}, {16384, 0}, {20479, 1}};
    for (const Spot& s : spots) EXPECT_NEAR(KIV_SinTable[s.index], s.value, 2e-6f) << s.index;
    for (int i = 0; i < KIV_ANGLE_UNITS; i += 997) {
        EXPECT_NEAR(KIV_CosTable[i], std::cos(i * 2 * M_PI / 16384), 2e-6) << i;
        EXPECT_NEAR(KIV_SinTable[i], std::sin(i * 2 * M_PI / 16384), 2e-6) << i;
    }
    // Degrees reach the table through the angle-unit scale and the mask.
    EXPECT_NEAR(KIV_SinTable[int(90 * KIV_DEGREES_TO_ANGLE_UNITS) & KIV_ANGLE_MASK], 1, 1e-6f);
    // 450 degrees is 20480 units, which the mask folds to 4096. The tolerance is wider here
    // because cosine is steep at 90 degrees: truncating one unit away moves it by about 0.0004.
    EXPECT_NEAR(KIV_CosTable[int(450 * KIV_DEGREES_TO_ANGLE_UNITS) & KIV_ANGLE_MASK], 0, 1e-3f);
    EXPECT_NEAR(KIV_CosTable[int(180 * KIV_DEGREES_TO_ANGLE_UNITS) & KIV_ANGLE_MASK], -1, 1e-6f);
}

TEST(VectorTest, ClipPolygonToPlane) {
    const float upZ[4] = {0, 0, 1, 0};  // keeps z >= 0
    const float below[3][3] = {{0, 0, -1}, {1, 0, -2}, {0, 1, -0.5f}};
    // The last point has z = 0, exactly on the plane. It counts as kept and adds no extra point,
    // so the triangle comes back byte for byte.
    const float above[3][3] = {{0, 0, 1}, {1, 0, 2}, {0, 1, 0}};
    float out[8][3];
    EXPECT_EQ(KIV_ClipPolygonToPlane(3, below[0], out[0], upZ), 0);
    ASSERT_EQ(KIV_ClipPolygonToPlane(3, above[0], out[0], upZ), 3);
    EXPECT_EQ(std::memcmp(out, above, sizeof(above)), 0);

    const float square[4][3] = {{0, 0, -1}, {2, 0, -1}, {2, 0, 1}, {0, 0, 1}};
    // The output starts with the crossing on the closing edge, from the last corner to the first.
    // The crossing at (2,0,0) and the two kept corners follow.
    const float expected[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {0, 0, 1}};
    ASSERT_EQ(KIV_ClipPolygonToPlane(4, square[0], out[0], upZ), 4);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(out[i][k], expected[i][k]) << i << k;
    }
    // A tilted plane through the middle of a triangle: every output point is on
    // the kept side, and the two new points lie on the plane.
    const float tilted[4] = {0.6f, 0, 0.8f, -0.5f};
    // The corners lie at -0.5, 1.3 and 1.9 from the plane. One is cut off, and its two edges each
    // add a crossing: 2 + 2 = 4 points.
    const float tri[3][3] = {{0, 0, 0}, {3, 0, 0}, {0, 0, 3}};
    int n = KIV_ClipPolygonToPlane(3, tri[0], out[0], tilted);
    ASSERT_EQ(n, 4);
    int onPlane = 0;
    for (int i = 0; i < n; ++i) {
        float d = tilted[0] * out[i][0] + tilted[1] * out[i][1] + tilted[2] * out[i][2] + tilted[3];
        EXPECT_GE(d, -1e-5f);
        onPlane += std::fabs(d) < 1e-5f;
    }
    EXPECT_EQ(onPlane, 2);
    EXPECT_EQ(KIV_ClipPolygonToPlane(0, tri[0], out[0], tilted), 0);
}

}  // namespace
