#include "engine/math/kiv_quat.h"

#include <cmath>

namespace {

inline void Store(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

inline float Dot4(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

constexpr float kNearlyEqual = 0.0001f;

// Slerp weights for the angle whose cosine is c >= 0 (linear when the two are
// this close, where sin(theta) loses all precision).
inline void Weights(float c, float t, float& wFrom, float& wTo) {
    if (1.0f - c <= kNearlyEqual) {
        wFrom = 1.0f - t;
        wTo = t;
        return;
    }
    float s = std::sqrt(1.0f - c * c);
    float theta = std::atan2(s, c);
    wFrom = std::sin((1.0f - t) * theta) / s;
    wTo = std::sin(t * theta) / s;
}

}  // namespace

void KIV_QuatNormalize(const float* in, float* out) {
    float lengthSq = Dot4(in, in);
    if (lengthSq == 0.0f) {
        Store(out, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    float inv = 1.0f / std::sqrt(lengthSq);
    Store(out, in[0] * inv, in[1] * inv, in[2] * inv, in[3] * inv);
}

void KIV_QuatInverse(const float* in, float* out) {
    float n = Dot4(in, in);
    if (n == 0.0f) n = 1.0f;
    Store(out, -in[0] / n, -in[1] / n, -in[2] / n, in[3] / n);
}

void KIV_QuatFromAxisAngle(const float* axisAngle, float* out) {
    float half = axisAngle[3] * 0.5f;
    float s = std::sin(half);
    Store(out, axisAngle[0] * s, axisAngle[1] * s, axisAngle[2] * s, std::cos(half));
}

void KIV_QuatMultiply(const float* a, const float* b, float* out) {
    float w = b[3] * a[3] - b[0] * a[0] - b[1] * a[1] - b[2] * a[2];
    float x = b[3] * a[0] + b[0] * a[3] + b[1] * a[2] - b[2] * a[1];
    float y = b[3] * a[1] + b[1] * a[3] + b[2] * a[0] - b[0] * a[2];
    float z = b[3] * a[2] + b[2] * a[3] + b[0] * a[1] - b[1] * a[0];
    Store(out, x, y, z, w);
}

void KIV_QuatRotateVector(const float* v, const float* q, float* out) {
    float inverse[4];
    KIV_QuatInverse(q, inverse);
    float p[4] = {v[0], v[1], v[2], 0.0f};
    KIV_QuatMultiply(p, q, p);        // q (v, 0)
    KIV_QuatMultiply(inverse, p, p);  // q (v, 0) q^-1
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

void KIV_QuatFromTo(const float* a, float* out, const float* b) {
    float c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    float h = std::sqrt((c + 1.0f) * 0.5f);
    if (h > 0.00000011920929f) {
        // (b x a) / (2h): the axis of the half-way rotation scaled by sin(theta / 2).
        float inv = 0.5f / h;
        Store(out, (b[1] * a[2] - b[2] * a[1]) * inv, (b[2] * a[0] - b[0] * a[2]) * inv,
              (b[0] * a[1] - b[1] * a[0]) * inv, h);
    } else {
        Store(out, 0.0f, 0.0f, 0.0f, 1.0f);
    }
}

void KIV_QuatSlerp(const float* to, const float* from, float* out, float t) {
    float c = Dot4(from, to);
    float wFrom, wTo;
    if (c >= 0.0f) {
        Weights(c, t, wFrom, wTo);
    } else {
        // The shorter arc runs through -from.
        Weights(-c, t, wFrom, wTo);
        wFrom = -wFrom;
    }
    Store(out, wFrom * from[0] + wTo * to[0], wFrom * from[1] + wTo * to[1], wFrom * from[2] + wTo * to[2],
          wFrom * from[3] + wTo * to[3]);
}

void KIV_QuatSlerpDirect(const float* to, const float* from, float* out, float t) {
    float c = Dot4(from, to);
    if (c + 1.0f <= kNearlyEqual) {
        Store(out, to[0], to[1], to[2], to[3]);
        return;
    }
    float wFrom, wTo;
    Weights(c, t, wFrom, wTo);
    Store(out, wFrom * from[0] + wTo * to[0], wFrom * from[1] + wTo * to[1], wFrom * from[2] + wTo * to[2],
          wFrom * from[3] + wTo * to[3]);
}

void KIV_QuatSquad(const float* toValue, const float* fromValue, float* out, const float* fromControl,
                   const float* toControl, float t) {
    float values[4], controls[4];
    KIV_QuatSlerpDirect(toValue, fromValue, values, t);
    KIV_QuatSlerpDirect(toControl, fromControl, controls, t);
    KIV_QuatSlerpDirect(controls, values, out, 2.0f * t * (1.0f - t));
}

// Packed rotation key, 32 bits:
//   bits 0-1   index k of the component stored as +-1 (0 x, 1 y, 2 z, 3 w)
//   bit 2      its sign (1 = negative)
//   bits 3-12  signed 10-bit: the first of the other three components * 1/511
//   bits 13-22 signed 10-bit: the second other component * 1/511
//   bits 23-31 signed 9-bit: the third other component * 1/255
// The stored component was the largest, so the decoded value is normalised.
float* KIV_QuatDecompress(float* out, uint32_t packed) {
    const int k = int(packed & 3);
    const int32_t first = int32_t(packed << 19) >> 22;
    const int32_t second = int32_t(packed << 9) >> 22;
    const int32_t third = int32_t(packed) >> 23;
    float q[4];
    q[k] = (packed & 4) ? -1.0f : 1.0f;
    const float others[3] = {float(first) * 0.0019569471f, float(second) * 0.0019569471f,
                             float(third) * 0.003921569f};
    for (int i = 0, o = 0; i < 4; ++i) {
        if (i != k) q[i] = others[o++];
    }
    KIV_QuatNormalize(q, out);
    return out;
}
