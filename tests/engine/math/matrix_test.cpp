/*
 * Checks the matrix, quaternion and transform code against reference results computed from plain
 * elements. Matrices are row-major and act on column vectors, so translation sits in elements 3, 7
 * and 11, and b * a applies a first. Beside its elements a matrix carries flags that steer the
 * engine's shortcuts: 1 rotation, 2 scale, 4 shear, 8 reflection, 0x10 translation and 0x20
 * projective. Naive ignores the flags, which makes it an independent reference, while the engine's
 * functions need flags that agree with the elements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/math/anm_transform.h"
#include "engine/math/kiv_matrix.h"
#include "engine/math/kiv_quat.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTol = 1e-5f;

// Full 4 x 4 product b * a, from the elements alone: the reference the flag
// shortcuts must agree with.
void Naive(const KIV_Matrix& a, const KIV_Matrix& b, float* r) {
    // The sum runs in double and is narrowed once, which keeps the reference's own rounding small.
    // r is written while a and b are still being read, so it must not overlap either.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(b.m[4 * i + k]) * a.m[4 * k + j];
            r[4 * i + j] = float(sum);
        }
    }
}

void ExpectElements(const float* expected, const float* actual, float tol = kTol) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tol) << "element " << i;
}

void ExpectIdentity(const float* m, float tol = kTol) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectElements(kIdentity, m, tol);
}

KIV_Matrix Translation(float x, float y, float z) {
    KIV_Matrix m;
    const float v[3] = {x, y, z};
    KIV_Matrix::SetTranslation(m, v);
    return m;
}

KIV_Matrix Scale(float x, float y, float z) {
    KIV_Matrix m;
    const float v[3] = {x, y, z};
    KIV_Matrix::SetScale(m, v);
    return m;
}

KIV_Matrix RotZ(float radians) {
    KIV_Matrix m;
    KIV_Matrix::SetRotationZ(m, radians);
    return m;
}

KIV_Matrix RotX(float radians) {
    KIV_Matrix m;
    KIV_Matrix::SetRotationX(m, radians);
    return m;
}

KIV_Matrix Identity() {
    KIV_Matrix m;
    KIV_Matrix::SetIdentity(m);
    return m;
}

KIV_Matrix Perspective() {
    KIV_Matrix m;
    // A 90-degree field of view, near plane 1, far plane 101 and a width to height ratio of 2.
    KIV_Matrix::SetPerspective(m, kPi / 2, 1.0f, 101.0f, 2.0f);
    return m;
}

// out = b * a through the engine's multiply.
KIV_Matrix Mul(const KIV_Matrix& a, const KIV_Matrix& b) {
    KIV_Matrix out;
    // The output is the middle argument, between the matrix applied first and the one applied
    // last.
    KIV_Matrix::Multiply(a, out, b);
    return out;
}

// Rigid: rotate about x, then about z, then translate.
KIV_Matrix Rigid() {
    return Mul(Mul(RotX(0.4f), RotZ(1.1f)), Translation(3, -2, 7));
}

// Determinant of the upper left 3 x 3 part, skipping the translation column: +1 for a pure
// rotation, -1 once a rotation is mirrored.
float Det3(const float* m) {
    return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

TEST(MatrixTest, SettersGiveTheirFlags) {
    struct Case {
        const char* name;
        KIV_Matrix m;
        uint32_t flags;
    };
    KIV_Matrix lookAt, facing, euler;
    const float pos[3] = {1, 2, 3};
    KIV_Matrix::SetLookAt(nullptr, nullptr, pos, lookAt);
    KIV_Matrix::SetFacing(nullptr, nullptr, pos, facing);
    KIV_Matrix::SetEulerDegrees(euler, 10, 20, 30);
    // Two negative scale factors cancel and leave 2; an odd number adds the reflection bit, 2 + 8
    // = 10. Facing with null directions has an identity rotation and still reports 0x11, so flags
    // go by the setter and not by the values. Perspective is 0x20 + 0x10 + 4 + 2 = 0x36: its
    // element 11 is nonzero, so the translation bit belongs to it as well.
    const Case cases[] = {
        {"identity", Identity(), 0},
        {"translation", Translation(1, 2, 3), 0x10},
        {"scale", Scale(1, 2, 3), 2},
        {"scale -1,-1,1", Scale(-1, -1, 1), 2},
        {"scale -1,1,1", Scale(-1, 1, 1), 10},
        {"scale -1,-1,-1", Scale(-1, -1, -1), 10},
        {"rotation x", RotX(0.3f), 1},
        {"rotation z", RotZ(0.3f), 1},
        {"euler", euler, 1},
        {"look-at", lookAt, 0x11},
        {"facing", facing, 0x11},
        {"perspective", Perspective(), 0x36},
    };
    for (const Case& c : cases) EXPECT_EQ(c.m.flags, c.flags) << c.name;
}

TEST(MatrixTest, RotationsTurnAxesCounterClockwise) {
    float p[3] = {1, 0, 0}, out[3];
    // A quarter turn about z takes +x to +y, and one about x takes +y to +z; a flipped sign would
    // give -y or -z.
    KIV_Matrix::TransformPoints(p, 1, RotZ(kPi / 2), out);
    EXPECT_NEAR(out[0], 0, kTol);
    EXPECT_NEAR(out[1], 1, kTol);
    const float y[3] = {0, 1, 0};
    KIV_Matrix::TransformPoints(y, 1, RotX(kPi / 2), out);
    EXPECT_NEAR(out[1], 0, kTol);
    EXPECT_NEAR(out[2], 1, kTol);
}

TEST(MatrixTest, EulerDegreesIsRzTimesRyOfMinusYTimesRx) {
    const float x = 25, y = -40, z = 70;
    const float d = kPi / 180;
    KIV_Matrix ry = Identity();
    float cy = std::cos(-y * d), sy = std::sin(-y * d);
    // Writing elements directly leaves the flags as the identity set them. That works only because
    // ry goes to Naive alone, which does not look at them.
    ry.m[0] = cy, ry.m[2] = sy, ry.m[8] = -sy, ry.m[10] = cy;
    float expected[16], rzry[16];
    KIV_Matrix tmp;
    // Naive(a, b) yields b * a, so this is Rz * Ry(-y), and the second call multiplies Rx on the
    // right: a point is turned about x first, then y, then z.
    Naive(ry, RotZ(z * d), rzry);
    std::memcpy(tmp.m, rzry, sizeof(rzry));
    Naive(RotX(x * d), tmp, expected);
    KIV_Matrix euler;
    KIV_Matrix::SetEulerDegrees(euler, x, y, z);
    ExpectElements(expected, euler.m);
}

TEST(MatrixTest, FacingWithDefaultsIsIdentityRotation) {
    const float pos[3] = {4, 5, 6};
    KIV_Matrix m;
    KIV_Matrix::SetFacing(nullptr, nullptr, pos, m);
    float expected[16] = {1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1};
    ExpectElements(expected, m.m);
}

TEST(MatrixTest, FacingAndLookAtBuildRightHandedFrames) {
    const float dirs[][3] = {{1, 0, 0}, {0, 3, 0}, {1, 1, 0.5f}, {-2, 0.5f, -1}};
    const float pos[3] = {0, 0, 0};
    for (const auto& dir : dirs) {
        float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        KIV_Matrix f, l;
        // The direction is the first argument of SetFacing but the second of SetLookAt; swapping
        // them would compile just the same.
        KIV_Matrix::SetFacing(dir, nullptr, pos, f);
        KIV_Matrix::SetLookAt(nullptr, dir, pos, l);
        for (int i = 0; i < 3; ++i) {
            // Facing: the object's forward is the negated second column.
            EXPECT_NEAR(-f.m[4 * i + 1], dir[i] / len, kTol);
            // Look-at: the third column is the direction.
            EXPECT_NEAR(l.m[4 * i + 2], dir[i] / len, kTol);
        }
        // +1 rules out a mirrored frame, which unit lengths and right angles alone would let pass.
        EXPECT_NEAR(Det3(f.m), 1, kTol);
        EXPECT_NEAR(Det3(l.m), 1, kTol);
        KIV_Matrix transposed;
        KIV_Matrix::Transpose(transposed, l);
        float p[16];
        Naive(l, transposed, p);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[4 * r + c], r == c ? 1 : 0, kTol);
        }
    }
}

TEST(MatrixTest, LookAtWithZeroDirectionStaysFinite) {
    const float zero[3] = {0, 0, 0}, pos[3] = {1, 2, 3};
    KIV_Matrix m;
    // A zero vector has no direction to normalize. The third column stays zero instead of becoming
    // NaN, so the result is no rotation, but the position is still written.
    KIV_Matrix::SetLookAt(nullptr, zero, pos, m);
    for (float e : m.m) EXPECT_TRUE(std::isfinite(e));
    EXPECT_EQ(m.m[2], 0.0f);
    EXPECT_EQ(m.m[6], 0.0f);
    EXPECT_EQ(m.m[10], 0.0f);
    EXPECT_EQ(m.m[3], 1.0f);
}

TEST(MatrixTest, PerspectiveMapsNearToZeroAndFarToOne) {
    KIV_Matrix m = Perspective();
    // Element 5 is 1 / tan(45 degrees) = 1 and element 0 is that divided by the ratio 2; both
    // depth elements are -101 / 100. The bottom row makes w = -z.
    float expected[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.01f, -1.01f, 0, 0, -1, 0};
    ExpectElements(expected, m.m);
    // For z = -1, depth is 1.01 - 1.01 = 0 with w = 1. For z = -101 it is 102.01 - 1.01 = 101 with
    // w = 101, which divides to 1.
    const float v[2][4] = {{0, 0, -1, 1}, {0, 0, -101, 1}};
    float out[2][4];
    KIV_Matrix::TransformVectors4(m, 2, out[0], v[0]);
    EXPECT_NEAR(out[0][2] / out[0][3], 0, kTol);
    EXPECT_NEAR(out[1][2] / out[1][3], 1, kTol);
}

TEST(MatrixTest, QuaternionRoundTripsThroughMatrix) {
    // Chosen so that every branch of the extraction runs: positive trace, and
    // the largest diagonal element at 0, 1 and 2.
    const float quats[][4] = {{0.1f, 0.2f, 0.3f, 0.9f},
                              {0.9f, 0.2f, 0.1f, 0.1f},
                              {0.1f, -0.9f, 0.3f, 0.2f},
                              {-0.2f, 0.1f, 0.95f, 0.05f},
                              {0, 0, 1, 0},
                              {0, 0, 0, 1}};
    for (const auto& raw : quats) {
        float q[4], back[4];
        KIV_QuatNormalize(raw, q);
        KIV_Matrix m;
        KIV_Matrix::SetFromQuaternion(m, q);
        EXPECT_EQ(m.flags, 1u);
        KIV_Matrix::GetQuaternion(m, back);
        // q and -q describe the same rotation and either one is accepted from the extraction, so
        // the sign is aligned before comparing.
        float sign = (q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3]) < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i] * sign, q[i], 1e-5f);
        // The matrix and the quaternion rotate vectors the same way.
        const float v[3] = {0.3f, -1.2f, 2.0f};
        float byMatrix[3], byQuat[3];
        KIV_Matrix::TransformPoints(v, 1, m, byMatrix);
        KIV_QuatRotateVector(v, q, byQuat);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(byMatrix[i], byQuat[i], 1e-5f);
    }
}

TEST(MatrixTest, FromTransformAppliesOnlyFlaggedParts) {
    float q[4];
    const float raw[4] = {0.2f, 0.4f, -0.1f, 0.9f};
    KIV_QuatNormalize(raw, q);
    // Position, rotation and scale all differ from their neutral values, so a part applied without
    // its flag changes the result.
    ANM_Transform t = {{1, 2, 3}, {q[0], q[1], q[2], q[3]}, {2, 3, 4}, 0};
    KIV_Matrix r;
    KIV_Matrix::SetFromQuaternion(r, q);

    struct Case {
        uint32_t flags;
        bool rotate, scale, negate, move;
    };
    // The last case, 0x09, lacks the scale bit, yet the reflection bit brings in the scale along
    // with the negation.
    const Case cases[] = {
        {0x10, false, false, false, true}, {0x02, false, true, false, false},
        {0x01, true, false, false, false}, {0x1B, true, true, true, true},
        {0x09, true, true, true, false},
    };
    for (const Case& c : cases) {
        t.flags = c.flags;
        KIV_Matrix m;
        KIV_Matrix::SetFromTransform(m, t);
        EXPECT_EQ(m.flags, c.flags);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                float e = c.rotate ? r.m[4 * row + col] : (row == col ? 1.0f : 0.0f);
                // Scaling by column means rotation * scale, so the scale acts first. For 0x1B,
                // element (0, 2) is -(r(0, 2) * 4).
                if (c.scale) e *= t.scale[col];
                if (c.negate) e = -e;
                EXPECT_NEAR(m.m[4 * row + col], e, kTol) << c.flags << " " << row << col;
            }
            EXPECT_EQ(m.m[4 * row + 3], c.move ? t.position[row] : 0.0f);
        }
    }
}

TEST(MatrixTest, MultiplyMatchesFullProductAndCombinesFlags) {
    struct Case {
        const char* name;
        KIV_Matrix a, b;  // out = b * a
        uint32_t flags;
    };
    // The expected flags are the union of both inputs, with two exceptions: reflection bits cancel
    // in pairs, and a scale applied after a rotation adds shear, 1 + 2 + 4 = 0x07. In the other
    // order the columns stay perpendicular and 0x03 is enough. The two reflections multiply to a
    // diagonal of -1, -6, 9, whose determinant is positive.
    const Case cases[] = {
        {"identity", Identity(), Identity(), 0},
        {"translations", Translation(1, 2, 3), Translation(-4, 5, 6), 0x10},
        {"translate then rotate", Translation(1, 2, 3), RotZ(0.7f), 0x11},
        {"rotate then translate", RotZ(0.7f), Translation(1, 2, 3), 0x11},
        {"rigid then rigid", Rigid(), Rigid(), 0x11},
        {"rotate then scale gains shear", RotZ(0.7f), Scale(1, 2, 3), 0x07},
        {"scale then rotate", Scale(1, 2, 3), RotZ(0.7f), 0x03},
        {"two reflections cancel", Scale(-1, 2, 3), Scale(1, -2, 3), 0x02},
        {"one reflection stays", Scale(-1, 2, 3), RotX(0.2f), 0x0B},
        {"scale only left", Translation(1, 2, 3), Scale(2, 2, 2), 0x12},
        {"scale only right", Scale(2, 2, 2), Translation(1, 2, 3), 0x12},
        {"perspective after rigid", Rigid(), Perspective(), 0x37},
        {"rigid after perspective", Perspective(), Rigid(), 0x37},
    };
    for (const Case& c : cases) {
        float expected[16];
        Naive(c.a, c.b, expected);
        KIV_Matrix out = Mul(c.a, c.b);
        ExpectElements(expected, out.m, 1e-4f);
        EXPECT_EQ(out.flags, c.flags) << c.name;
        // Writing over either input gives the same result.
        KIV_Matrix a = c.a, b = c.b;
        KIV_Matrix::Multiply(a, a, b);
        ExpectElements(expected, a.m, 1e-4f);
        // The first in-place call overwrote a, so it is restored before b becomes the output.
        a = c.a;
        KIV_Matrix::Multiply(a, b, b);
        ExpectElements(expected, b.m, 1e-4f);
    }
}

TEST(MatrixTest, InvertUndoesEveryKindOfMatrix) {
    KIV_Matrix scaledRigid = Mul(Mul(Scale(2, 3, 0.5f), Rigid()), Translation(1, 1, 1));
    struct Case {
        const char* name;
        KIV_Matrix m;
    };
    const Case cases[] = {
        {"identity", Identity()},
        {"translation", Translation(3, 4, 5)},
        {"rotation", RotZ(0.9f)},
        {"rigid", Rigid()},
        {"scaled rigid", scaledRigid},
        {"sheared", Mul(RotZ(0.5f), Mul(Scale(1, 3, 2), RotX(0.3f)))},
        {"reflection", Mul(Scale(-1, 2, 3), Translation(1, 2, 3))},
        {"perspective", Perspective()},
    };
    for (const Case& c : cases) {
        KIV_Matrix inv;
        ASSERT_TRUE(KIV_Matrix::Invert(c.m, inv)) << c.name;
        // The inverse keeps the input's flags, even for the scaled rigid matrix, whose inverse
        // applies its scale after its rotation; a product built in that order would gain the shear
        // bit.
        EXPECT_EQ(inv.flags, c.m.flags) << c.name;
        float p[16];
        Naive(inv, c.m, p);
        ExpectIdentity(p, 1e-4f);
        Naive(c.m, inv, p);
        ExpectIdentity(p, 1e-4f);
        // In place.
        KIV_Matrix m = c.m;
        ASSERT_TRUE(KIV_Matrix::Invert(m, m));
        ExpectElements(inv.m, m.m);
        // The general inverse agrees.
        KIV_Matrix general;
        // InvertGeneral takes the output first, the reverse of Invert.
        ASSERT_TRUE(KIV_Matrix::InvertGeneral(general, c.m));
        ExpectElements(inv.m, general.m, 1e-4f);
        EXPECT_EQ(general.flags, c.m.flags);
    }
}

TEST(MatrixTest, SingularMatrixIsNotInvertedAndOutHoldsTheInput) {
    KIV_Matrix flat = Mul(Scale(1, 0, 2), Translation(1, 2, 3));  // cofactor path
    KIV_Matrix projective = Perspective();                        // general path
    projective.m[14] = 0.0f;                                      // bottom row all zero
    for (const KIV_Matrix* m : {&flat, &projective}) {
        // out starts with unrelated contents, so equality with the input shows that a failed
        // inversion copies the input over. Callers must go by the return value, since out holds a
        // plausible matrix either way.
        KIV_Matrix out = Rigid();
        EXPECT_FALSE(KIV_Matrix::Invert(*m, out));
        EXPECT_EQ(std::memcmp(&out, m, sizeof(KIV_Matrix)), 0);
        out = Rigid();
        EXPECT_FALSE(KIV_Matrix::InvertGeneral(out, *m));
        EXPECT_EQ(std::memcmp(&out, m, sizeof(KIV_Matrix)), 0);
        KIV_Matrix same = *m;
        EXPECT_FALSE(KIV_Matrix::Invert(same, same));
        EXPECT_EQ(std::memcmp(&same, m, sizeof(KIV_Matrix)), 0);
    }
}

TEST(MatrixTest, TransposeSwapsTranslationAndProjectiveFlags) {
    KIV_Matrix t = Translation(1, 2, 3);
    KIV_Matrix out;
    KIV_Matrix::Transpose(out, t);
    EXPECT_EQ(out.flags, 0x20u);
    EXPECT_EQ(out.m[12], 1.0f);
    EXPECT_EQ(out.m[13], 2.0f);
    EXPECT_EQ(out.m[14], 3.0f);
    EXPECT_EQ(out.m[3], 0.0f);
    KIV_Matrix::Transpose(out, out);  // in place, and back
    EXPECT_EQ(out.flags, 0x10u);
    ExpectElements(t.m, out.m, 0);
    KIV_Matrix p = Perspective();
    KIV_Matrix::Transpose(p, p);
    EXPECT_EQ(p.flags, 0x36u);  // both set: they swap onto each other
    KIV_Matrix r = Mul(RotZ(0.3f), Scale(1, 2, 3));
    KIV_Matrix::Transpose(out, r);
    // These flags, 0x07, contain neither of the two bits that swap, so they pass through
    // unchanged.
    EXPECT_EQ(out.flags, r.flags);
}

TEST(MatrixTest, TransformPointsFollowsTheFlags) {
    const float pts[2][3] = {{1, 2, 3}, {-4, 0.5f, 2}};
    KIV_Matrix shearFlagOnly = Scale(5, 5, 5);
    shearFlagOnly.flags = KIV_MATRIX_SHEAR;  // shear alone is no 3 x 3 part
    struct Case {
        const char* name;
        KIV_Matrix m;
        uint32_t mask;
        bool useElements;  // false: the points pass through unchanged
        bool addTranslation;
    };
    const Case cases[] = {
        {"identity", Identity(), ~0u, false, false},
        {"translation", Translation(1, -1, 2), ~0u, true, true},
        {"rigid", Rigid(), ~0u, true, true},
        {"rigid as directions", Rigid(), ~0x10u, true, false},
        {"translation as directions", Translation(1, -1, 2), ~0x10u, false, false},
        {"scale", Scale(2, 3, 4), ~0u, true, false},
        {"shear flag alone", shearFlagOnly, ~0u, false, false},
    };
    for (const Case& c : cases) {
        float out[2][3];
        // The mask is combined with the matrix's own flags. Clearing 0x10 treats the points as
        // directions: the 3 x 3 part still applies, but nothing is moved.
        KIV_Matrix::TransformPointsMasked(pts[0], 2, c.m, out[0], c.mask);
        for (int i = 0; i < 2; ++i) {
            for (int r = 0; r < 3; ++r) {
                const float* m = c.m.m;
                float e = c.useElements
                              ? m[4 * r] * pts[i][0] + m[4 * r + 1] * pts[i][1] + m[4 * r + 2] * pts[i][2]
                              : pts[i][r];
                if (c.addTranslation) e += m[4 * r + 3];
                EXPECT_NEAR(out[i][r], e, kTol) << c.name;
            }
        }
        // A full mask has to match the unmasked call bit for bit, even when that call writes over
        // its own input.
        if (c.mask == ~0u) {
            float again[2][3];
            std::memcpy(again, pts, sizeof(again));
            KIV_Matrix::TransformPoints(again[0], 2, c.m, again[0]);
            EXPECT_EQ(std::memcmp(again, out, sizeof(out)), 0) << c.name;
        }
    }
}

TEST(MatrixTest, TransformVectors4FollowsTheFlags) {
    const float v[4] = {1, -2, 3, 0.5f};
    KIV_Matrix projectiveLinear = Perspective();  // 0x36 without its translation
    projectiveLinear.flags &= ~KIV_MATRIX_TRANSLATION;
    struct Case {
        const char* name;
        KIV_Matrix m;
        float expected[4];
    };
    KIV_Matrix rigid = Rigid();
    float full[4], linear3[3], rigidOut[3];
    const KIV_Matrix perspective = Perspective();
    const float* p = perspective.m;
    // Worked out, full is (0.5, -2, -3.535, -3). Dropping the translation column changes just the
    // third value, to -3.03; w stays -3 because it comes from the bottom row.
    for (int r = 0; r < 4; ++r)
        full[r] = p[4 * r] * v[0] + p[4 * r + 1] * v[1] + p[4 * r + 2] * v[2] + p[4 * r + 3] * v[3];
    for (int r = 0; r < 3; ++r) {
        linear3[r] = p[4 * r] * v[0] + p[4 * r + 1] * v[1] + p[4 * r + 2] * v[2];
        rigidOut[r] = rigid.m[4 * r] * v[0] + rigid.m[4 * r + 1] * v[1] + rigid.m[4 * r + 2] * v[2] +
                      rigid.m[4 * r + 3] * v[3];
    }
    // A translation is weighted by w = 0.5: (1, -2, 3) + 0.5 * (2, 4, 6) = (2, 0, 6). Without the
    // projective flag, w is copied.
    const Case cases[] = {
        {"projective full", Perspective(), {full[0], full[1], full[2], full[3]}},
        {"projective linear", projectiveLinear, {linear3[0], linear3[1], linear3[2], full[3]}},
        {"rigid keeps w", rigid, {rigidOut[0], rigidOut[1], rigidOut[2], 0.5f}},
        {"translation scales by w", Translation(2, 4, 6), {2, 0, 6, 0.5f}},
        {"identity copies", Identity(), {1, -2, 3, 0.5f}},
    };
    for (const Case& c : cases) {
        float out[4];
        KIV_Matrix::TransformVectors4(c.m, 1, out, v);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-4f) << c.name << " " << i;
    }
}

TEST(MatrixTest, GetScaleReadsRowLengths) {
    KIV_Matrix m = Mul(Mul(RotX(0.4f), RotZ(1.2f)), Scale(2, 3, 4));  // scale applied last
    float s[3];
    // A scale applied last multiplies whole rows, and the rows of a rotation have length 1, so the
    // row lengths are 2, 3 and 4. A scale applied first would sit in the columns and mix into the
    // row lengths.
    KIV_Matrix::GetScale(m, s);
    EXPECT_NEAR(s[0], 2, kTol);
    EXPECT_NEAR(s[1], 3, kTol);
    EXPECT_NEAR(s[2], 4, kTol);
}

TEST(MatrixTest, LerpTransformBlendsFromBToA) {
    float qa[4];
    const float axis[4] = {0, 0, 1, kPi / 2};
    KIV_QuatFromAxisAngle(axis, qa);
    const ANM_Transform a = {{10, 20, 30}, {qa[0], qa[1], qa[2], qa[3]}, {3, 3, 3}, 0x11};
    const ANM_Transform b = {{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0x02};
    ANM_Transform out;
    // A weight of 1 gives a and 0 gives b. Halfway, the flags are the union 0x11 | 0x02 = 0x13,
    // position 0 to 20 gives 10, and the 90-degree turn becomes 45 degrees, whose quaternion holds
    // the sine and cosine of half that, pi / 8.
    ANM_LerpTransform(a, out, b, 0.5f);
    EXPECT_EQ(out.flags, 0x13u);
    EXPECT_FLOAT_EQ(out.position[1], 10);
    EXPECT_FLOAT_EQ(out.scale[2], 2);
    EXPECT_NEAR(out.rotation[2], std::sin(kPi / 8), 1e-5f);
    EXPECT_NEAR(out.rotation[3], std::cos(kPi / 8), 1e-5f);
    ANM_Transform same = a;
    // Output and first input are the same object, and at weight 1 the position must come back
    // exactly.
    ANM_LerpTransform(same, same, b, 1.0f);
    EXPECT_EQ(std::memcmp(same.position, a.position, sizeof(a.position)), 0);
    EXPECT_NEAR(same.rotation[3], qa[3], 1e-6f);
    ANM_LerpTransform(a, out, b, 0.0f);
    EXPECT_NEAR(out.rotation[3], 1.0f, 1e-6f);
    EXPECT_EQ(out.position[0], 0.0f);
}

}  // namespace
