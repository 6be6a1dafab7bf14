/*
 * Builds, combines, inverts and applies 4 x 4 transforms, with the flags word choosing the
 * shortest arithmetic for each case. The Set functions fill all sixteen elements before they store
 * the flags, so nothing of the old matrix survives. Multiply and Invert go by the flags and do not
 * look at the numbers, so code that writes m directly must keep both in step. A part whose flag is
 * clear must still hold its identity values, because the projective paths read every element.
 * Multiply, Transpose and the inverses build their result in locals and copy it last, which lets
 * out be an input.
 */
#include "engine/math/kiv_matrix.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/math/kiv_quat.h"
#include "engine/math/kiv_vector.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Also clears the translation and sets the bottom row, so a caller with a translation must store
// it after this call.
inline void SetRows(float* m, float a00, float a01, float a02, float a10, float a11, float a12, float a20,
                    float a21, float a22) {
    m[0] = a00, m[1] = a01, m[2] = a02, m[3] = 0.0f;
    m[4] = a10, m[5] = a11, m[6] = a12, m[7] = 0.0f;
    m[8] = a20, m[9] = a21, m[10] = a22, m[11] = 0.0f;
    m[12] = 0.0f, m[13] = 0.0f, m[14] = 0.0f, m[15] = 1.0f;
}

// Places three vectors as the columns of the 3 x 3 part, with a translation.
inline void SetColumns(KIV_Matrix& mat, const float* c0, const float* c1, const float* c2, const float* t) {
    // SetRows wants rows, so each group of three arguments gathers one component of all three
    // vectors.
    SetRows(mat.m, c0[0], c1[0], c2[0], c0[1], c1[1], c2[1], c0[2], c1[2], c2[2]);
    mat.m[3] = t[0];
    mat.m[7] = t[1];
    mat.m[11] = t[2];
}

inline void SetBottomRow(float* m) {
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

// r = 3 x 3 part of m times (x, y, z).
inline void Mul3x3(const float* m, float x, float y, float z, float* r) {
    r[0] = m[0] * x + m[1] * y + m[2] * z;
    r[1] = m[4] * x + m[5] * y + m[6] * z;
    r[2] = m[8] * x + m[9] * y + m[10] * z;
}

}  // namespace

void KIV_Matrix::SetIdentity(KIV_Matrix& mat) {
    SetRows(mat.m, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    mat.flags = 0;
}

void KIV_Matrix::SetTranslation(KIV_Matrix& mat, const float* v) {
    SetRows(mat.m, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    mat.m[3] = v[0];
    mat.m[7] = v[1];
    mat.m[11] = v[2];
    mat.flags = KIV_MATRIX_TRANSLATION;
}

void KIV_Matrix::SetScale(KIV_Matrix& mat, const float* v) {
    SetRows(mat.m, v[0], 0, 0, 0, v[1], 0, 0, 0, v[2]);
    // Only the parity counts: two mirrored axes make a half turn, which is no reflection. Factors
    // (-2, 3, 4) give flags 0x0A, (-2, -3, 4) give 0x02.
    int negatives = (v[0] < 0.0f) + (v[1] < 0.0f) + (v[2] < 0.0f);
    mat.flags = KIV_MATRIX_SCALE | ((negatives & 1) ? KIV_MATRIX_REFLECTION : 0);
}

void KIV_Matrix::SetRotationX(KIV_Matrix& mat, float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    SetRows(mat.m, 1, 0, 0, 0, c, -s, 0, s, c);
    mat.flags = KIV_MATRIX_ROTATION;
}

void KIV_Matrix::SetRotationZ(KIV_Matrix& mat, float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    SetRows(mat.m, c, -s, 0, s, c, 0, 0, 0, 1);
    mat.flags = KIV_MATRIX_ROTATION;
}

void KIV_Matrix::SetEulerDegrees(KIV_Matrix& mat, float x, float y, float z) {
    // The y angle turns the opposite way to the other two. With x = z = 0 and y = 90, sy is -1 and
    // the first column becomes (0, 0, 1): the x axis swings up to +z.
    float ax = x * kDegreesToRadians, ay = -y * kDegreesToRadians, az = z * kDegreesToRadians;
    float cx = std::cos(ax), sx = std::sin(ax);
    float cy = std::cos(ay), sy = std::sin(ay);
    float cz = std::cos(az), sz = std::sin(az);
    // Rz * Ry * Rx written out: Ry = rows (cy, 0, sy), (0, 1, 0), (-sy, 0, cy).
    SetRows(mat.m, cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx,  //
            sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx,         //
            -sy, cy * sx, cy * cx);
    mat.flags = KIV_MATRIX_ROTATION;
}

// With both defaults the columns are (1, 0, 0), (0, 0, 1) and (0, -1, 0), so local z runs along
// the direction. up and direction may be null, position may not.
void KIV_Matrix::SetLookAt(const float* up, const float* direction, const float* position, KIV_Matrix& mat) {
    static const float kUp[3] = {0.0f, 0.0f, 1.0f};
    static const float kDirection[3] = {0.0f, -1.0f, 0.0f};
    if (!up) up = kUp;
    if (!direction) direction = kDirection;
    // Normalising in place leaves a zero vector zero.
    float d[3] = {direction[0], direction[1], direction[2]};
    KIV_Vec3Normalize(d, d);
    float side[3];
    // up must not be parallel to the direction: the cross product would vanish and leave the first
    // two columns without a length.
    KIV_Vec3Cross(up, d, side);
    KIV_Vec3Normalize(side, side);
    float second[3];
    KIV_Vec3Cross(d, side, second);
    SetColumns(mat, side, second, d, position);
    mat.flags = KIV_MATRIX_ROTATION | KIV_MATRIX_TRANSLATION;
}

// Unlike SetLookAt, the object's local -y axis points along facing. The defaults give b = (0, 1,
// 0), side = (1, 0, 0) and third = (0, 0, 1), an identity 3 x 3 part. As there, the two vectors
// must not be parallel.
void KIV_Matrix::SetFacing(const float* facing, const float* up, const float* position, KIV_Matrix& mat) {
    static const float kUp[3] = {0.0f, 0.0f, 1.0f};
    static const float kFacing[3] = {0.0f, -1.0f, 0.0f};
    if (!up) up = kUp;
    if (!facing) facing = kFacing;
    float b[3] = {facing[0], facing[1], facing[2]};
    KIV_Vec3Normalize(b, b);
    b[0] = -b[0];
    b[1] = -b[1];
    b[2] = -b[2];
    float side[3];
    KIV_Vec3Cross(b, up, side);
    KIV_Vec3Normalize(side, side);
    float third[3];
    KIV_Vec3Cross(side, b, third);
    SetColumns(mat, side, b, third, position);
    mat.flags = KIV_MATRIX_ROTATION | KIV_MATRIX_TRANSLATION;
}

// fov must not be a multiple of a full turn, aspect must not be zero and the two planes must
// differ, since each ends up in a divisor.
void KIV_Matrix::SetPerspective(KIV_Matrix& mat, float fov, float zNear, float zFar, float aspect) {
    float c = std::cos(fov * 0.5f) / std::sin(fov * 0.5f);
    float depth = zFar - zNear;
    std::memset(mat.m, 0, sizeof(mat.m));
    mat.m[0] = c / aspect;
    mat.m[5] = c;
    // Maps z = -zNear to 0 and z = -zFar to 1 after the divide by w. With planes 1 and 101 both
    // elements are -1.01: z = -1 gives 1.01 - 1.01 = 0, and z = -101 gives 102.01 - 1.01 = 101,
    // divided by w = 101.
    mat.m[10] = -zFar / depth;
    mat.m[11] = -zNear * zFar / depth;
    // w becomes -z, the distance in front of the viewer.
    mat.m[14] = -1.0f;
    // The translation flag covers element 11; without it TransformVectors4 would leave out the
    // depth offset.
    mat.flags = KIV_MATRIX_PROJECTIVE | KIV_MATRIX_TRANSLATION | KIV_MATRIX_SHEAR | KIV_MATRIX_SCALE;
}

// q must have unit length, as nothing here divides by it. A quarter turn about z, (0, 0, 0.7071,
// 0.7071), gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
void KIV_Matrix::SetFromQuaternion(KIV_Matrix& mat, const float* q) {
    float x = q[0], y = q[1], z = q[2], w = q[3];
    SetRows(mat.m, 1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y,  //
            2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x,         //
            2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y);
    mat.flags = KIV_MATRIX_ROTATION;
}

void KIV_Matrix::SetFromTransform(KIV_Matrix& mat, const ANM_Transform& transform) {
    uint32_t f = transform.flags;
    if (f & KIV_MATRIX_ROTATION) {
        SetFromQuaternion(mat, transform.rotation);
    } else {
        SetRows(mat.m, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    }
    if (f & KIV_MATRIX_TRANSLATION) {
        mat.m[3] = transform.position[0];
        mat.m[7] = transform.position[1];
        mat.m[11] = transform.position[2];
    }
    if (f & (KIV_MATRIX_SCALE | KIV_MATRIX_REFLECTION)) {
        // The stored scale is the magnitude; the reflection flag carries the sign.
        float sign = (f & KIV_MATRIX_REFLECTION) ? -1.0f : 1.0f;
        // Scaling columns puts the scale before the rotation, along the node's own axes. The
        // translation column is not touched. A reflection negates all three columns, an odd
        // number, so the handedness flips.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) mat.m[4 * r + c] *= transform.scale[c] * sign;
        }
    }
    mat.flags = f;
}

// Expects a 3 x 3 part without scale, since the formulas take the diagonal as that of a pure
// rotation.
void KIV_Matrix::GetQuaternion(const KIV_Matrix& mat, float* out) {
    const float* m = mat.m;
    float trace = m[0] + m[5] + m[10];
    if (trace > 0.0f) {
        // For a unit quaternion trace + 1 is 4w², so s is 2w and h is 1 / 4w. The differences of
        // mirrored elements are 4wx, 4wy and 4wz.
        float s = std::sqrt(trace + 1.0f);
        float h = 0.5f / s;
        out[0] = (m[9] - m[6]) * h;
        out[1] = (m[2] - m[8]) * h;
        out[2] = (m[4] - m[1]) * h;
        out[3] = s * 0.5f;
        return;
    }
    // With w small or zero the division above would lose precision or fail, so the largest
    // diagonal element picks the component to divide by. m[5 * i] is diagonal element i.
    int i = 0;
    if (m[5] > m[0]) i = 1;
    if (m[10] > m[5 * i]) i = 2;
    static const int kNext[3] = {1, 2, 0};
    int j = kNext[i], k = kNext[j];
    auto at = [m](int r, int c) { return m[4 * r + c]; };
    // s is twice component i. A half turn about z has the diagonal (-1, -1, 1): i is 2, s is
    // sqrt(1 + 2 + 1) = 2, and the result is (0, 0, 1, 0).
    float s = std::sqrt(at(i, i) - (at(k, k) + at(j, j)) + 1.0f);
    float h = 0.5f / s;
    out[i] = s * 0.5f;
    out[3] = (at(k, j) - at(j, k)) * h;
    out[j] = (at(j, i) + at(i, j)) * h;
    out[k] = (at(k, i) + at(i, k)) * h;
}

void KIV_Matrix::GetScale(const KIV_Matrix& mat, float* out) {
    out[0] = KIV_Vec3Length(mat.m + 0);
    out[1] = KIV_Vec3Length(mat.m + 4);
    out[2] = KIV_Vec3Length(mat.m + 8);
}

void KIV_Matrix::Transpose(KIV_Matrix& out, const KIV_Matrix& mat) {
    float r[16];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) r[4 * col + row] = mat.m[4 * row + col];
    }
    // The translation column turns into the bottom row and the other way round, so both bits are
    // cleared before either is set from the old flags. A matrix with both keeps both.
    uint32_t f = mat.flags & ~(KIV_MATRIX_TRANSLATION | KIV_MATRIX_PROJECTIVE);
    if (mat.flags & KIV_MATRIX_TRANSLATION) f |= KIV_MATRIX_PROJECTIVE;
    if (mat.flags & KIV_MATRIX_PROJECTIVE) f |= KIV_MATRIX_TRANSLATION;
    std::memcpy(out.m, r, sizeof(r));
    out.flags = f;
}

void KIV_Matrix::Multiply(const KIV_Matrix& a, KIV_Matrix& out, const KIV_Matrix& b) {
    const uint32_t af = a.flags, bf = b.flags;
    uint32_t flags = af | bf;
    // Two reflections cancel out.
    if (af & bf & KIV_MATRIX_REFLECTION) flags &= ~KIV_MATRIX_REFLECTION;
    // A scale applied after a rotation stretches along axes that are no longer the object's own,
    // so the columns stop being perpendicular. The other order, scale then rotation, adds no
    // shear.
    if ((bf & KIV_MATRIX_SCALE) && (af & KIV_MATRIX_ROTATION)) flags |= KIV_MATRIX_SHEAR;

    // Everything is computed into r first, so out may alias a or b.
    float r[16];
    const float* A = a.m;
    const float* B = b.m;
    if ((af | bf) & KIV_MATRIX_PROJECTIVE) {
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                r[4 * i + j] = B[4 * i] * A[j] + B[4 * i + 1] * A[4 + j] + B[4 * i + 2] * A[8 + j] +
                               B[4 * i + 3] * A[12 + j];
            }
        }
    } else {
        const bool a3 = (af & KIV_MATRIX_HAS_3X3) != 0;
        const bool b3 = (bf & KIV_MATRIX_HAS_3X3) != 0;
        if (a3 && b3) {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    r[4 * i + j] = B[4 * i] * A[j] + B[4 * i + 1] * A[4 + j] + B[4 * i + 2] * A[8 + j];
                }
            }
        } else if (b3) {
            // Copies three whole rows; the translation column is rewritten below.
            std::memcpy(r, B, 12 * sizeof(float));
        } else if (a3) {
            std::memcpy(r, A, 12 * sizeof(float));
        } else {
            SetRows(r, 1, 0, 0, 0, 1, 0, 0, 0, 1);
        }
        // The point passes through a first, so a's translation is turned and scaled by b before
        // b's own is added.
        if (af & KIV_MATRIX_TRANSLATION) {
            float t[3] = {A[3], A[7], A[11]};
            if (b3) Mul3x3(B, A[3], A[7], A[11], t);
            // b's translation is added without a test of its flag, so a matrix without that flag
            // must hold zeros in 3, 7 and 11.
            r[3] = t[0] + B[3];
            r[7] = t[1] + B[7];
            r[11] = t[2] + B[11];
        } else {
            r[3] = B[3];
            r[7] = B[7];
            r[11] = B[11];
        }
        SetBottomRow(r);
    }
    std::memcpy(out.m, r, sizeof(r));
    out.flags = flags;
}

bool KIV_Matrix::Invert(const KIV_Matrix& mat, KIV_Matrix& out) {
    const uint32_t f = mat.flags;
    // The two inverses take their arguments in opposite order.
    if (f & KIV_MATRIX_PROJECTIVE) return InvertGeneral(out, mat);

    const float* m = mat.m;
    float r[16];
    if (f & (KIV_MATRIX_SCALE | KIV_MATRIX_SHEAR)) {
        // Adjugate over determinant.
        float c00 = m[5] * m[10] - m[6] * m[9];
        float c01 = m[6] * m[8] - m[4] * m[10];
        float c02 = m[4] * m[9] - m[5] * m[8];
        // Expands along the first row, reusing the cofactors that also form the first column of
        // the inverse.
        float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        float inv = 1.0f / det;
        // A singular (or degenerate beyond float range) 3 x 3 part has no
        // inverse; filling out with inf/NaN would poison every later transform.
        if (det == 0.0f || !std::isfinite(inv)) {
            if (&out != &mat) out = mat;
            return false;
        }
        r[0] = c00 * inv;
        r[1] = (m[2] * m[9] - m[1] * m[10]) * inv;
        r[2] = (m[1] * m[6] - m[2] * m[5]) * inv;
        r[4] = c01 * inv;
        r[5] = (m[0] * m[10] - m[2] * m[8]) * inv;
        r[6] = (m[2] * m[4] - m[0] * m[6]) * inv;
        r[8] = c02 * inv;
        r[9] = (m[1] * m[8] - m[0] * m[9]) * inv;
        r[10] = (m[0] * m[5] - m[1] * m[4]) * inv;
    } else if (f & (KIV_MATRIX_ROTATION | KIV_MATRIX_REFLECTION)) {
        // Transposing inverts only perpendicular unit rows, mirrored or not. A matrix that carries
        // a scale must therefore have its scale flag set, or it ends up here with a wrong result.
        r[0] = m[0], r[1] = m[4], r[2] = m[8];
        r[4] = m[1], r[5] = m[5], r[6] = m[9];
        r[8] = m[2], r[9] = m[6], r[10] = m[10];
    } else {
        r[0] = 1, r[1] = 0, r[2] = 0;
        r[4] = 0, r[5] = 1, r[6] = 0;
        r[8] = 0, r[9] = 0, r[10] = 1;
    }
    if (f & KIV_MATRIX_TRANSLATION) {
        float t[3];
        // The inverse of p -> M p + t is p -> M⁻¹ p - M⁻¹ t, so r's 3 x 3 part must be complete
        // first. Mul3x3 does not read r's translation elements, which are still unset.
        Mul3x3(r, m[3], m[7], m[11], t);
        r[3] = -t[0];
        r[7] = -t[1];
        r[11] = -t[2];
    } else {
        r[3] = 0.0f;
        r[7] = 0.0f;
        r[11] = 0.0f;
    }
    SetBottomRow(r);
    std::memcpy(out.m, r, sizeof(r));
    out.flags = f;
    return true;
}

// Reads all sixteen elements whatever the flags say, so it also works on matrices that are not
// projective.
bool KIV_Matrix::InvertGeneral(KIV_Matrix& out, const KIV_Matrix& mat) {
    // Gauss-Jordan on [M | I] with the rows of both halves kept side by side.
    float a[4][4], inv[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = mat.m[4 * i + j];
            inv[i][j] = (i == j) ? 1.0f : 0.0f;
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 4; ++row) {
            // The largest candidate keeps the multipliers at or below 1 in size for the rows
            // underneath, which limits rounding error.
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) pivot = row;
        }
        // The pivot is the largest left in this column, so zero means every candidate is zero and
        // no inverse exists. out has not been written yet.
        if (a[pivot][col] == 0.0f) {
            if (&out != &mat) out = mat;
            return false;
        }
        if (pivot != col) {
            for (int j = 0; j < 4; ++j) {
                std::swap(a[pivot][j], a[col][j]);
                std::swap(inv[pivot][j], inv[col][j]);
            }
        }
        float scale = 1.0f / a[col][col];
        for (int j = 0; j < 4; ++j) {
            a[col][j] *= scale;
            inv[col][j] *= scale;
        }
        for (int row = 0; row < 4; ++row) {
            if (row == col) continue;
            // Taken before the loop, which overwrites a[row][col]. Clearing the rows above as well
            // as below leaves the left half as the identity, with no back substitution.
            float factor = a[row][col];
            if (factor == 0.0f) continue;
            for (int j = 0; j < 4; ++j) {
                a[row][j] -= factor * a[col][j];
                inv[row][j] -= factor * inv[col][j];
            }
        }
    }
    const uint32_t flags = mat.flags;
    std::memcpy(out.m, inv, sizeof(inv));
    out.flags = flags;
    return true;
}

void KIV_Matrix::TransformPointsMasked(const float* points, int count, const KIV_Matrix& mat, float* out,
                                       uint32_t mask) {
    const uint32_t f = mat.flags & mask;
    // The mask is applied once for the whole array. Each point is read before it is overwritten,
    // so out may be points; a count of zero or less writes nothing.
    for (int i = 0; i < count; ++i, points += 3, out += 3) TransformPointFlagged(mat.m, f, points, out);
}

void KIV_Matrix::TransformPoints(const float* points, int count, const KIV_Matrix& mat, float* out) {
    TransformPointsMasked(points, count, mat, out, ~0u);
}

void KIV_Matrix::TransformVectors4(const KIV_Matrix& mat, int count, float* out, const float* vectors) {
    const uint32_t f = mat.flags;
    const float* m = mat.m;
    // Shear is not tested by itself: Multiply and SetPerspective set it only together with scale.
    const bool linear = (f & KIV_MATRIX_LINEAR) != 0;
    const bool moves = (f & KIV_MATRIX_TRANSLATION) != 0;
    for (int i = 0; i < count; ++i, vectors += 4, out += 4) {
        const float x = vectors[0], y = vectors[1], z = vectors[2], w = vectors[3];
        float rx = x, ry = y, rz = z, rw = w;
        if (linear) {
            rx = m[0] * x + m[1] * y + m[2] * z;
            ry = m[4] * x + m[5] * y + m[6] * z;
            rz = m[8] * x + m[9] * y + m[10] * z;
        }
        if (moves) {
            // w weights the translation: 1 moves the vector like a point, 0 leaves a direction
            // unmoved.
            rx += m[3] * w;
            ry += m[7] * w;
            rz += m[11] * w;
        }
        // A projective matrix with neither part passes the vector through whole.
        if ((f & KIV_MATRIX_PROJECTIVE) && (linear || moves))
            rw = m[12] * x + m[13] * y + m[14] * z + m[15] * w;
        out[0] = rx;
        out[1] = ry;
        out[2] = rz;
        out[3] = rw;
    }
}
