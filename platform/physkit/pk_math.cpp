/*
 * Builds, reads, applies and combines rigid transforms held as 3 x 4 row-major matrices. The
 * inverse functions use the transpose of the rotation in place of a true matrix inverse, so they
 * hold only while the rotation part is orthonormal, which a unit quaternion gives and a scale
 * would break.
 */
#include "platform/physkit/pk_math.h"

#include <cmath>

void PK_SetIdentity(PK_Transform& t) {
    for (float& v : t.m) v = 0.0f;
    t.m[0] = t.m[5] = t.m[10] = 1.0f;
}

// Starts from identity so that a null q or p leaves its own part neutral.
void PK_SetTransform(PK_Transform& t, const float* q, const float* p) {
    PK_SetIdentity(t);
    if (q != nullptr) {
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        t.m[0] = 1.0f - 2.0f * (y * y + z * z);
        t.m[1] = 2.0f * (x * y - w * z);
        t.m[2] = 2.0f * (x * z + w * y);
        t.m[4] = 2.0f * (x * y + w * z);
        t.m[5] = 1.0f - 2.0f * (x * x + z * z);
        t.m[6] = 2.0f * (y * z - w * x);
        t.m[8] = 2.0f * (x * z - w * y);
        t.m[9] = 2.0f * (y * z + w * x);
        t.m[10] = 1.0f - 2.0f * (x * x + y * y);
    }
    if (p != nullptr) {
        t.m[3] = p[0];
        t.m[7] = p[1];
        t.m[11] = p[2];
    }
}

void PK_GetQuaternion(const PK_Transform& t, float* q) {
    const float* m = t.m;
    const float trace = m[0] + m[5] + m[10];
    // The branch divides by the largest component, which keeps s well away from zero. A quarter
    // turn about z has trace 1, so s is 2.83 and z = w = 0.707; a half turn about z has trace -1
    // and takes the last branch, with s = 4, z = 1 and w = 0.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (m[9] - m[6]) / s;
        q[1] = (m[2] - m[8]) / s;
        q[2] = (m[4] - m[1]) / s;
    } else if (m[0] > m[5] && m[0] > m[10]) {
        float s = std::sqrt(1.0f + m[0] - m[5] - m[10]) * 2.0f;
        q[3] = (m[9] - m[6]) / s;
        q[0] = 0.25f * s;
        q[1] = (m[1] + m[4]) / s;
        q[2] = (m[2] + m[8]) / s;
    } else if (m[5] > m[10]) {
        float s = std::sqrt(1.0f + m[5] - m[0] - m[10]) * 2.0f;
        q[3] = (m[2] - m[8]) / s;
        q[0] = (m[1] + m[4]) / s;
        q[1] = 0.25f * s;
        q[2] = (m[6] + m[9]) / s;
    } else {
        float s = std::sqrt(1.0f + m[10] - m[0] - m[5]) * 2.0f;
        q[3] = (m[4] - m[1]) / s;
        q[0] = (m[2] + m[8]) / s;
        q[1] = (m[6] + m[9]) / s;
        q[2] = 0.25f * s;
    }
}

void PK_GetTranslation(const PK_Transform& t, float* p) {
    p[0] = t.m[3];
    p[1] = t.m[7];
    p[2] = t.m[11];
}

void PK_RotateVector(const PK_Transform& t, const float* v, float* out) {
    // Copied first, so that out may be the same array as v.
    const float x = v[0], y = v[1], z = v[2];
    out[0] = t.m[0] * x + t.m[1] * y + t.m[2] * z;
    out[1] = t.m[4] * x + t.m[5] * y + t.m[6] * z;
    out[2] = t.m[8] * x + t.m[9] * y + t.m[10] * z;
}

void PK_TransformPoint(const PK_Transform& t, const float* p, float* out) {
    PK_RotateVector(t, p, out);
    out[0] += t.m[3];
    out[1] += t.m[7];
    out[2] += t.m[11];
}

void PK_InverseRotateVector(const PK_Transform& t, const float* v, float* out) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = t.m[0] * x + t.m[4] * y + t.m[8] * z;
    out[1] = t.m[1] * x + t.m[5] * y + t.m[9] * z;
    out[2] = t.m[2] * x + t.m[6] * y + t.m[10] * z;
}

void PK_InverseTransformPoint(const PK_Transform& t, const float* p, float* out) {
    const float d[3] = {p[0] - t.m[3], p[1] - t.m[7], p[2] - t.m[11]};
    PK_InverseRotateVector(t, d, out);
}

void PK_Multiply(const PK_Transform& a, const PK_Transform& b, PK_Transform& out) {
    PK_Transform r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 4; ++col) {
            float v = a.m[row * 4 + 0] * b.m[0 * 4 + col] + a.m[row * 4 + 1] * b.m[1 * 4 + col] +
                      a.m[row * 4 + 2] * b.m[2 * 4 + col];
            // The unstored fourth row is 0 0 0 1, so a's translation enters the last column only.
            if (col == 3) v += a.m[row * 4 + 3];
            r.m[row * 4 + col] = v;
        }
    }
    out = r;
}

void PK_Invert(const PK_Transform& t, PK_Transform& out) {
    PK_Transform r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r.m[row * 4 + col] = t.m[col * 4 + row];
    const float p[3] = {t.m[3], t.m[7], t.m[11]};
    float q[3];
    // Solving R * p + t for p gives a translation of -(transpose of R) * t. The rotation reads no
    // translation element, so r may still be half filled here.
    PK_RotateVector(r, p, q);
    r.m[3] = -q[0];
    r.m[7] = -q[1];
    r.m[11] = -q[2];
    out = r;
}
