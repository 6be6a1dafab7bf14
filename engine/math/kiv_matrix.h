// KIV_Matrix: the engine's one 4 x 4 transform.
//
// Sixteen floats row by row (row r, column c at 4r + c) for column vectors: a
// point p becomes M * p, the translation sits in elements 3, 7 and 11, and the
// bottom row is 0, 0, 0, 1 unless the matrix is projective. The flags word says
// which parts are not trivial; every operation keeps it up to date and uses it
// to skip arithmetic (a rigid multiply never touches the bottom row, a rotation
// inverts by transposing, a translation moves points with three additions).
// A matrix without any 3 x 3 flag is treated as having the identity 3 x 3 part.
//
// Operations are static so that their argument order reads like the engine's
// calls; none allocates, and all are safe on any thread.
#pragma once
#include <cstdint>

#include "engine/math/anm_transform.h"

constexpr uint32_t KIV_MATRIX_ROTATION = 0x01;
constexpr uint32_t KIV_MATRIX_SCALE = 0x02;
constexpr uint32_t KIV_MATRIX_SHEAR = 0x04;       // a scaled matrix combined with a rotated one
constexpr uint32_t KIV_MATRIX_REFLECTION = 0x08;  // an odd number of negative scale factors
constexpr uint32_t KIV_MATRIX_TRANSLATION = 0x10;
constexpr uint32_t KIV_MATRIX_PROJECTIVE = 0x20;  // the bottom row is not 0, 0, 0, 1
constexpr uint32_t KIV_MATRIX_HAS_3X3 = 0x0F;     // the matrix has a 3 x 3 part
constexpr uint32_t KIV_MATRIX_LINEAR = 0x0B;      // rotation, scale or reflection

struct KIV_Matrix {
    float m[16];
    uint32_t flags;

    // --- Construction -------------------------------------------------------------
    static void SetIdentity(KIV_Matrix& mat);
    // Identity with the translation v; flags 0x10.
    static void SetTranslation(KIV_Matrix& mat, const float* v);
    // diag(sx, sy, sz, 1); flags 2, or 2 | 8 when an odd number of factors is negative.
    static void SetScale(KIV_Matrix& mat, const float* v);
    // Rotations about x and z by an angle in radians; flags 1.
    static void SetRotationX(KIV_Matrix& mat, float radians);
    static void SetRotationZ(KIV_Matrix& mat, float radians);
    // Rz(z) * Ry(-y) * Rx(x) from degrees; flags 1.
    static void SetEulerDegrees(KIV_Matrix& mat, float x, float y, float z);
    // Camera-style placement: columns side, d x side, d with d = normalised
    // direction and side = normalised up x d. up defaults to (0, 0, 1), direction
    // to (0, -1, 0); flags 0x11.
    static void SetLookAt(const float* up, const float* direction, const float* position, KIV_Matrix& mat);
    // Object placement: b = -normalised facing, side = normalised b x up; columns
    // side, b, side x b. facing defaults to (0, -1, 0), up to (0, 0, 1); flags 0x11.
    static void SetFacing(const float* facing, const float* up, const float* position, KIV_Matrix& mat);
    // Right-handed perspective with depth 0..1; fov is vertical, in radians; flags 0x36.
    static void SetPerspective(KIV_Matrix& mat, float fov, float zNear, float zFar, float aspect);
    // Rotation of the unit quaternion q (x, y, z, w); zero translation; flags 1.
    static void SetFromQuaternion(KIV_Matrix& mat, const float* q);
    // Rotation, scale (negated for a reflection) and translation of an animation
    // transform, each only when the transform's flags say so; flags copied.
    static void SetFromTransform(KIV_Matrix& mat, const ANM_Transform& transform);

    // --- Queries ------------------------------------------------------------------
    // The quaternion (x, y, z, w) of the rotation in the 3 x 3 part.
    static void GetQuaternion(const KIV_Matrix& mat, float* out);
    // Lengths of the first three rows of the 3 x 3 part.
    static void GetScale(const KIV_Matrix& mat, float* out);

    // --- Algebra ------------------------------------------------------------------
    // out = transpose(mat); out may be mat. The translation and projective flags swap.
    static void Transpose(KIV_Matrix& out, const KIV_Matrix& mat);
    // out = b * a: a point is transformed by a first, then by b. out may alias either.
    static void Multiply(const KIV_Matrix& a, KIV_Matrix& out, const KIV_Matrix& b);
    // Inverse using the flags' shortcuts; a projective matrix takes the general
    // inverse. A singular matrix answers false and leaves out equal to mat.
    // out may be mat.
    static bool Invert(const KIV_Matrix& mat, KIV_Matrix& out);
    // Gauss-Jordan inverse with partial pivoting. A singular matrix answers false
    // and leaves out equal to mat. out may be mat.
    static bool InvertGeneral(KIV_Matrix& out, const KIV_Matrix& mat);

    // --- Array transforms ---------------------------------------------------------
    // Points are three floats each. out may be the input array itself; any other
    // overlap is not allowed.
    static void TransformPoints(const float* points, int count, const KIV_Matrix& mat, float* out);
    // As TransformPoints with the flags ANDed with mask first: a mask without 0x10
    // transforms directions.
    static void TransformPointsMasked(const float* points, int count, const KIV_Matrix& mat, float* out,
                                      uint32_t mask);
    // One point of TransformPointsMasked, the matrix's flags already masked
    // (m is not read when they hold neither part); out may be point. Inline,
    // for loops that write each point among other fields.
    static void TransformPointFlagged(const float* m, uint32_t flags, const float* point, float* out) {
        const float tx = (flags & KIV_MATRIX_TRANSLATION) ? m[3] : 0.0f;
        const float ty = (flags & KIV_MATRIX_TRANSLATION) ? m[7] : 0.0f;
        const float tz = (flags & KIV_MATRIX_TRANSLATION) ? m[11] : 0.0f;
        if (flags & KIV_MATRIX_LINEAR) {
            const float x = point[0], y = point[1], z = point[2];
            out[0] = m[0] * x + m[1] * y + m[2] * z + tx;
            out[1] = m[4] * x + m[5] * y + m[6] * z + ty;
            out[2] = m[8] * x + m[9] * y + m[10] * z + tz;
        } else if (flags & KIV_MATRIX_TRANSLATION) {
            out[0] = point[0] + tx;
            out[1] = point[1] + ty;
            out[2] = point[2] + tz;
        } else if (out != point) {
            out[0] = point[0];
            out[1] = point[1];
            out[2] = point[2];
        }
    }
    // Four-component vectors (x, y, z, w); out may be the input array itself.
    static void TransformVectors4(const KIV_Matrix& mat, int count, float* out, const float* vectors);
};
static_assert(sizeof(KIV_Matrix) == 68, "KIV_Matrix is 16 floats and a flags word");
