/*
 * Checks the quaternion routines against hand-worked values and small independent formulas.
 * Quaternions are four floats in x, y, z, w order. Several tests feed one routine's result into
 * another, such as rotating a vector by a product and then by its factors in turn. The
 * interpolation tests take expected values from a double-precision slerp and separate the variant
 * that follows the shorter arc from the one that follows the arc as given. No state is shared
 * between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/math/kiv_quat.h"

namespace {

struct Q {
    float v[4];
};

Q AxisAngle(float x, float y, float z, float radians) {
    Q q;
    const float aa[4] = {x, y, z, radians};
    KIV_QuatFromAxisAngle(aa, q.v);
    return q;
}

Q Neg(const Q& q) {
    return {{-q.v[0], -q.v[1], -q.v[2], -q.v[3]}};
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Compares components, not rotations, so q and -q count as different. A tolerance of 0 asks for
// equal values, though -0 still matches 0.
void ExpectQuat(const float* actual, float x, float y, float z, float w, float tol = 1e-5f) {
    EXPECT_NEAR(actual[0], x, tol);
    EXPECT_NEAR(actual[1], y, tol);
    EXPECT_NEAR(actual[2], z, tol);
    EXPECT_NEAR(actual[3], w, tol);
}

// Packs a rotation key: k, sign, then the three other components as raw fields.
uint32_t Pack(uint32_t k, uint32_t negative, int a, int b, int c) {
    // The masks cut negative fields to two's complement of the field's width: -511 becomes 0x201
    // in ten bits and -255 becomes 0x101 in nine. Without them the sign bits would spill into the
    // higher fields.
    return k | (negative << 2) | ((uint32_t(a) & 0x3FF) << 3) | ((uint32_t(b) & 0x3FF) << 13) |
           ((uint32_t(c) & 0x1FF) << 23);
}

TEST(QuatTest, DecompressTable) {
    const float h = std::sqrt(0.5f);
    struct Case {
        uint32_t packed;
        float q[4];
    };
    // A field at full scale, 511 or 255, means as large as component k, and the result has unit
    // length. In the last row all four components have equal size, so each is 1 / sqrt(4) = 0.5
    // with its own sign.
    const Case cases[] = {
        {3, {0, 0, 0, 1}},
        {7, {0, 0, 0, -1}},
        {0xFF8, {h, h, 0, 0}},                    // k = 0, bit-3 field 511
        {Pack(3, 0, -511, 0, 0), {-h, 0, 0, h}},  // negative 10-bit field
        {Pack(1, 1, 0, 511, 0), {0, -h, h, 0}},   // k = 1: the others are x, z, w
        {Pack(0, 0, 0, 0, 255), {h, 0, 0, h}},    // the 9-bit field holds w
        {Pack(2, 0, 0, 0, -255), {0, 0, h, -h}},  // negative 9-bit field
        {Pack(3, 0, 511, -511, 255), {0.5f, -0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        float out[4];
        EXPECT_EQ(KIV_QuatDecompress(out, c.packed), out);
        ExpectQuat(out, c.q[0], c.q[1], c.q[2], c.q[3]);
    }
}

TEST(QuatTest, DecompressRecoversEncodedRotations) {
    const Q rotations[] = {AxisAngle(0, 0, 1, 0.3f), AxisAngle(0.6f, 0.8f, 0, 2.5f),
                           AxisAngle(0, 1, 0, -1.4f), AxisAngle(0.48f, -0.6f, 0.64f, 3.0f)};
    for (const Q& q : rotations) {
        int k = 0;
        for (int i = 1; i < 4; ++i) {
            if (std::fabs(q.v[i]) > std::fabs(q.v[k])) k = i;
        }
        float big = q.v[k];
        int fields[3], o = 0;
        for (int i = 0; i < 4; ++i) {
            if (i == k) continue;
            // Dividing by the size of the largest component, not its signed value, keeps the signs
            // of the other three, because the packed sign bit covers only component k.
            float scaled = q.v[i] / std::fabs(big);
            // The third field has nine bits, hence 255. For the first rotation z / w = 0.1494 /
            // 0.9888 = 0.1511, which rounds to 39; decoding 39 / 255 gives z = 0.1512, an error of
            // about 0.0017.
            fields[o] = int(std::lround(scaled * (o < 2 ? 511 : 255)));
            ++o;
        }
        float out[4];
        KIV_QuatDecompress(out, Pack(uint32_t(k), big < 0, fields[0], fields[1], fields[2]));
        ExpectQuat(out, q.v[0], q.v[1], q.v[2], q.v[3], 0.006f);
    }
}

TEST(QuatTest, NormalizeAndInverse) {
    float out[4];
    const float zero[4] = {0, 0, 0, 0};
    // A zero quaternion has no direction: normalising it yields the identity, while its inverse
    // stays zero. Both are compared exactly.
    KIV_QuatNormalize(zero, out);
    ExpectQuat(out, 0, 0, 0, 1, 0);
    KIV_QuatInverse(zero, out);
    ExpectQuat(out, 0, 0, 0, 0, 0);
    const float q[4] = {1, 2, -2, 4};  // |q|^2 = 25
    // The inverse is the conjugate over the squared length, so x is -1 / 25 = -0.04. That makes
    // the product below the identity although q isn't a unit quaternion.
    KIV_QuatInverse(q, out);
    ExpectQuat(out, -0.04f, -0.08f, 0.08f, 0.16f);
    float product[4];
    KIV_QuatMultiply(out, q, product);
    ExpectQuat(product, 0, 0, 0, 1);
    KIV_QuatNormalize(q, out);
    ExpectQuat(out, 0.2f, 0.4f, -0.4f, 0.8f);
}

TEST(QuatTest, AxisAngleDoesNotNormaliseTheAxis) {
    Q q = AxisAngle(0, 0, 1, std::numbers::pi_v<float> / 2);
    ExpectQuat(q.v, 0, 0, std::sqrt(0.5f), std::sqrt(0.5f));
    // Half the angle is pi / 2, with sine 1 and cosine 0, so the axis length 2 comes through
    // unchanged in z.
    q = AxisAngle(0, 0, 2, std::numbers::pi_v<float>);
    ExpectQuat(q.v, 0, 0, 2, 0);
}

TEST(QuatTest, MultiplyPutsTheSecondOnTheLeft) {
    const float i[4] = {1, 0, 0, 0}, j[4] = {0, 1, 0, 0};
    float out[4];
    KIV_QuatMultiply(j, i, out);  // i j = k
    ExpectQuat(out, 0, 0, 1, 0, 0);
    KIV_QuatMultiply(i, j, out);  // j i = -k
    ExpectQuat(out, 0, 0, -1, 0, 0);
    // Rotating by the product rotates by a first, then by b.
    Q a = AxisAngle(1, 0, 0, 0.7f), b = AxisAngle(0, 0.6f, 0.8f, -1.9f);
    float ab[4];
    KIV_QuatMultiply(a.v, b.v, ab);
    const float v[3] = {0.5f, -1, 2};
    float once[3], step[3];
    KIV_QuatRotateVector(v, ab, once);
    KIV_QuatRotateVector(v, a.v, step);
    KIV_QuatRotateVector(step, b.v, step);
    for (int n = 0; n < 3; ++n) EXPECT_NEAR(once[n], step[n], 1e-5f);
    // Aliasing either input.
    Q a2 = a;
    KIV_QuatMultiply(a2.v, b.v, a2.v);
    ExpectQuat(a2.v, ab[0], ab[1], ab[2], ab[3], 0);
    Q b2 = b;
    KIV_QuatMultiply(a.v, b2.v, b2.v);
    ExpectQuat(b2.v, ab[0], ab[1], ab[2], ab[3], 0);
}

TEST(QuatTest, RotateVectorQuarterTurnAboutZ) {
    Q q = AxisAngle(0, 0, 1, std::numbers::pi_v<float> / 2);
    const float x[3] = {1, 0, 0};
    float out[3];
    KIV_QuatRotateVector(x, q.v, out);
    EXPECT_NEAR(out[0], 0, 1e-6f);
    EXPECT_NEAR(out[1], 1, 1e-6f);
    EXPECT_NEAR(out[2], 0, 1e-6f);
}

TEST(QuatTest, FromToTurnsBIntoA) {
    struct Case {
        float a[3], b[3];
        bool identity;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 0}, true},   {{1, 0, 0}, {-1, 0, 0}, true},  // opposite: deliberately the identity
        {{0, 0, 1}, {0, 0, -1}, true},  {{0, 1, 0}, {1, 0, 0}, false},
        {{s, 0, s}, {0, -1, 0}, false}, {{0.6f, 0.8f, 0}, {-0.6f, -0.79f, 0.12f}, false},  // nearly opposite
    };
    for (const Case& c : cases) {
        float len = std::sqrt(c.b[0] * c.b[0] + c.b[1] * c.b[1] + c.b[2] * c.b[2]);
        const float b[3] = {c.b[0] / len, c.b[1] / len, c.b[2] / len};
        float q[4];
        // The order is target, result, source: q turns b into a. In the last case the dot product
        // is about -0.993, close to opposite but still a real turn and not the identity.
        KIV_QuatFromTo(c.a, q, b);
        if (c.identity) {
            ExpectQuat(q, 0, 0, 0, 1);
            continue;
        }
        EXPECT_NEAR(Dot(q, q), 1, 1e-4f);
        float turned[3];
        KIV_QuatRotateVector(b, q, turned);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(turned[i], c.a[i], 2e-3f);
    }
}

// Double-precision slerp along the arc from `from` to `to` as given.
Q ReferenceSlerp(const Q& from, const Q& to, double t) {
    double c = 0;
    for (int i = 0; i < 4; ++i) c += double(from.v[i]) * to.v[i];
    // Rounding can push the dot of two unit quaternions just past 1, where acos gives NaN.
    double theta = std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
    // The weights divide by sin(theta), so from and to must be neither equal nor opposite. From id
    // to Neg(quarter) theta is 135 degrees, and at t = 0.5 both weights are 0.924 / 0.707 = 1.307.
    double wf = std::sin((1 - t) * theta) / std::sin(theta), wt = std::sin(t * theta) / std::sin(theta);
    Q r;
    for (int i = 0; i < 4; ++i) r.v[i] = float(wf * from.v[i] + wt * to.v[i]);
    return r;
}

TEST(QuatTest, SlerpTable) {
    const Q id = {{0, 0, 0, 1}};
    const Q quarter = AxisAngle(0, 0, 1, std::numbers::pi_v<float> / 2);
    const Q tilted = AxisAngle(0.6f, 0, 0.8f, 2.2f);
    Q near = {{0, 0, 0.00005f, 1}};
    KIV_QuatNormalize(near.v, near.v);
    struct Case {
        const char* name;
        Q from, to;
        float t;
        Q shorter, direct;  // expected results of the two interpolations
    };
    // With a negative dot the shorter form returns -from at t = 0: the same rotation, but with
    // opposite components, which the component-wise check tells apart.
    const Case cases[] = {
        {"t 0", id, quarter, 0, id, id},
        {"t 1", id, quarter, 1, quarter, quarter},
        {"half", id, quarter, 0.5f, AxisAngle(0, 0, 1, std::numbers::pi_v<float> / 4),
         AxisAngle(0, 0, 1, std::numbers::pi_v<float> / 4)},
        {"general", quarter, tilted, 0.3f, ReferenceSlerp(quarter, tilted, 0.3),
         ReferenceSlerp(quarter, tilted, 0.3)},
        // Opposite hemispheres: the shorter arc runs through -from, the direct
        // one takes the long way round.
        {"hemispheres t 0", id, Neg(quarter), 0, Neg(id), id},
        {"hemispheres half", id, Neg(quarter), 0.5f, Neg(AxisAngle(0, 0, 1, std::numbers::pi_v<float> / 4)),
         ReferenceSlerp(id, Neg(quarter), 0.5)},
        {"hemispheres t 1", id, Neg(quarter), 1, Neg(quarter), Neg(quarter)},
        // Nearly equal: linear weights.
        {"nearly equal",
         id,
         near,
         0.25f,
         {{0.25f * near.v[0], 0.25f * near.v[1], 0.25f * near.v[2], 0.75f + 0.25f * near.v[3]}},
         {{0.25f * near.v[0], 0.25f * near.v[1], 0.25f * near.v[2], 0.75f + 0.25f * near.v[3]}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float out[4];
        KIV_QuatSlerp(c.to.v, c.from.v, out, c.t);
        ExpectQuat(out, c.shorter.v[0], c.shorter.v[1], c.shorter.v[2], c.shorter.v[3]);
        KIV_QuatSlerpDirect(c.to.v, c.from.v, out, c.t);
        ExpectQuat(out, c.direct.v[0], c.direct.v[1], c.direct.v[2], c.direct.v[3]);
    }
}

TEST(QuatTest, SlerpToTheNegatedQuaternionGivesIt) {
    const Q q = AxisAngle(0.6f, 0.8f, 0, 1.2f);
    // The dot is -1. Once from is negated the ends coincide, so the shorter form gives the target
    // at each t. The direct form has no defined arc here, as sin(pi) is 0, and returns the target
    // even at t = 0.
    const Q to = Neg(q);
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        float out[4];
        KIV_QuatSlerp(to.v, q.v, out, t);
        ExpectQuat(out, to.v[0], to.v[1], to.v[2], to.v[3]);
        KIV_QuatSlerpDirect(to.v, q.v, out, t);
        ExpectQuat(out, to.v[0], to.v[1], to.v[2], to.v[3], 0);
    }
}

TEST(QuatTest, SlerpMayWriteOverItsInputs) {
    Q from = AxisAngle(1, 0, 0, 0.4f), to = AxisAngle(0, 1, 0, 1.0f);
    float expected[4];
    KIV_QuatSlerp(to.v, from.v, expected, 0.4f);
    Q a = from;
    KIV_QuatSlerp(to.v, a.v, a.v, 0.4f);
    ExpectQuat(a.v, expected[0], expected[1], expected[2], expected[3], 0);
    Q b = to;
    KIV_QuatSlerp(b.v, from.v, b.v, 0.4f);
    ExpectQuat(b.v, expected[0], expected[1], expected[2], expected[3], 0);
}

TEST(QuatTest, Squad) {
    const Q v0 = AxisAngle(0, 0, 1, 0.2f), v1 = AxisAngle(0, 0, 1, 1.4f);
    const Q c0 = AxisAngle(0.6f, 0, 0.8f, 0.5f), c1 = AxisAngle(0, 0.8f, 0.6f, 1.1f);
    float out[4];
    // The ends are the values whatever the controls.
    KIV_QuatSquad(v1.v, v0.v, out, c0.v, c1.v, 0);
    ExpectQuat(out, v0.v[0], v0.v[1], v0.v[2], v0.v[3]);
    KIV_QuatSquad(v1.v, v0.v, out, c0.v, c1.v, 1);
    ExpectQuat(out, v1.v[0], v1.v[1], v1.v[2], v1.v[3]);
    // Controls equal to the values reduce it to a plain slerp.
    KIV_QuatSquad(v1.v, v0.v, out, v0.v, v1.v, 0.3f);
    // One reference slerp is enough: a further one between the equal values and controls would
    // divide by sin(0) in the helper.
    Q plain = ReferenceSlerp(v0, v1, 0.3);
    ExpectQuat(out, plain.v[0], plain.v[1], plain.v[2], plain.v[3]);
    // Between the ends the controls pull by 2t(1 - t).
    for (float t : {0.25f, 0.5f, 0.8f}) {
        Q values = ReferenceSlerp(v0, v1, t), controls = ReferenceSlerp(c0, c1, t);
        // The blend weight is 0 at both ends and peaks at 0.5 for t = 0.5; at t = 0.25 it is 2 *
        // 0.25 * 0.75 = 0.375.
        Q expected = ReferenceSlerp(values, controls, 2.0 * t * (1.0 - t));
        KIV_QuatSquad(v1.v, v0.v, out, c0.v, c1.v, t);
        ExpectQuat(out, expected.v[0], expected.v[1], expected.v[2], expected.v[3], 1e-4f);
    }
}

}  // namespace
