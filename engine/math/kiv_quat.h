// Quaternions: four floats x, y, z, w with the scalar last; the identity is
// (0, 0, 0, 1). A vector v is rotated by q as q (v, 0) q^-1 with the Hamilton
// product. Every operation allows out to alias its inputs.
#pragma once
#include <cstdint>

// out = in / |in|; a zero quaternion gives the identity.
void KIV_QuatNormalize(const float* in, float* out);
// out = conjugate(in) / |in|^2; a zero quaternion gives zero.
void KIV_QuatInverse(const float* in, float* out);
// axisAngle = axis x, y, z (not normalised here) and the angle in radians.
void KIV_QuatFromAxisAngle(const float* axisAngle, float* out);
// out = b a (b on the left): rotating by out rotates by a first, then by b.
void KIV_QuatMultiply(const float* a, const float* b, float* out);
// out = the vector part of q (v, 0) q^-1.
void KIV_QuatRotateVector(const float* v, const float* q, float* out);
// The shortest rotation that turns unit vector b into unit vector a. Opposite
// vectors have no single shortest rotation and give the identity.
void KIV_QuatFromTo(const float* a, float* out, const float* b);
// Spherical interpolation along the shorter arc: t = 0 gives from, t = 1 gives to.
void KIV_QuatSlerp(const float* to, const float* from, float* out, float t);
// Spherical interpolation without choosing the arc (animation keys); opposite
// quaternions give to. The result is not normalised.
void KIV_QuatSlerpDirect(const float* to, const float* from, float* out, float t);
// Spherical quadrangle: slerp-direct between slerp-direct(fromValue -> toValue, t)
// and slerp-direct(fromControl -> toControl, t) by 2t(1 - t).
void KIV_QuatSquad(const float* toValue, const float* fromValue, float* out, const float* fromControl,
                   const float* toControl, float t);
// Decodes a 32-bit packed rotation key (see kiv_quat.cpp) and answers out.
float* KIV_QuatDecompress(float* out, uint32_t packed);
