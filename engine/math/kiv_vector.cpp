/*
 * Numeric helpers that work on caller-owned float arrays and plain values, returning results
 * directly or through an out pointer. The random functions scale a 15-bit draw to an integer
 * range, the vector functions build on the length and cross product routines, and the angle
 * functions fold degrees back into one turn. The only shared state is the sine table with its
 * cosine alias, which must be built once before it is read. Polygon clipping works in one pass
 * over the vertices, relying on the sign of each one's plane distance.
 */
#include "engine/math/kiv_vector.h"

#include <cmath>
#include <cstdint>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"

// --- Random integers ----------------------------------------------------------------

// 64-bit products: the formulas assume n * 32767 fits, which 32 bits only
// guarantee for n up to 65537.
int KIV_Rand(int n) {
    // The largest draw stays below n: for n = 10, 10 * 32767 >> 15 is 9.
    return int((int64_t(n) * KIV_RandValue()) >> 15);
}

int KIV_RandRange(int lo, int hi) {
    // hi is widened before the subtraction, so even the full int range does not overflow. With lo
    // = -2 and hi = 3, the top draw adds 5 and gives 3.
    return int(lo + (((int64_t(hi) - lo + 1) * KIV_RandValue()) >> 15));
}

// --- Vectors ------------------------------------------------------------------------

float KIV_Vec2Length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1]);
}

float KIV_Vec3Length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float KIV_Vec2Distance(const float* a, const float* b) {
    return std::sqrt(KIV_Vec2DistanceSq(a, b));
}

float KIV_Vec2DistanceSq(const float* a, const float* b) {
    float dx = b[0] - a[0], dy = b[1] - a[1];
    return dx * dx + dy * dy;
}

float KIV_Vec3DistanceSq(const float* a, const float* b) {
    float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return dx * dx + dy * dy + dz * dz;
}

void KIV_Vec3Sub(const float* a, float* out, const float* b) {
    // All three differences are taken before the first store, so out may be a or b.
    float x = b[0] - a[0], y = b[1] - a[1], z = b[2] - a[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float KIV_Vec2Normalize(const float* in, float* out) {
    float length = KIV_Vec2Length(in);
    if (length == 0.0f) {
        KIV_DebugPrint("Zero length vector\n");
        return length;
    }
    float inv = 1.0f / length;
    out[0] = in[0] * inv;
    out[1] = in[1] * inv;
    return length;
}

float KIV_Vec3Normalize(const float* in, float* out) {
    float length = KIV_Vec3Length(in);
    if (length == 0.0f) return length;
    float inv = 1.0f / length;
    out[0] = in[0] * inv;
    out[1] = in[1] * inv;
    out[2] = in[2] * inv;
    return length;
}

float KIV_Vec4Normalize(const float* in, float* out) {
    float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2] + in[3] * in[3]);
    if (length == 0.0f) return length;
    float inv = 1.0f / length;
    out[0] = in[0] * inv;
    out[1] = in[1] * inv;
    out[2] = in[2] * inv;
    out[3] = in[3] * inv;
    return length;
}

void KIV_Vec3NormalizeSafe(float& x, float& y, float& z) {
    float lengthSq = x * x + y * y + z * z;
    // The limit applies to the squared length, so vectors shorter than 0.01 become zero. NaN fails
    // the comparison and ends up there too.
    if (lengthSq >= 0.0001f) {
        float inv = 1.0f / std::sqrt(lengthSq);
        x *= inv;
        y *= inv;
        z *= inv;
    } else {
        x = 0.0f;
        y = 0.0f;
        z = 0.0f;
    }
}

void KIV_Vec3Cross(const float* a, const float* b, float* out) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void KIV_PlaneFromPoints(const float* a, const float* b, const float* c, float* plane) {
    float cb[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    float ab[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    float n[3];
    KIV_Vec3Cross(cb, ab, n);
    float length = KIV_Vec3Length(n);
    // Collinear or repeated points leave the normal at zero, and d then becomes zero as well.
    if (length > 0.0f) {
        n[0] /= length;
        n[1] /= length;
        n[2] /= length;
    }
    plane[0] = n[0];
    plane[1] = n[1];
    plane[2] = n[2];
    plane[3] = -(b[0] * n[0] + b[1] * n[1] + b[2] * n[2]);
}

// --- Angles -------------------------------------------------------------------------

float KIV_AngleDistance(float a, float b) {
    float c = a - b;
    // One correction suffices for inputs within a single turn: 10 and 350 give -340, then 20.
    if (c < 0.0f) c += 360.0f;
    if (c > 360.0f) c -= 360.0f;
    return (c > 180.0f) ? 360.0f - c : c;
}

namespace {
float WrapDegrees(float angle) {
    // fmod keeps the sign of its dividend, so -370 becomes -10 and then 350. Exactly -360 gives
    // 360, which the caller's fold still handles.
    if (angle < 0.0f) return std::fmod(angle, 360.0f) + 360.0f;
    if (angle >= 360.0f) return std::fmod(angle, 360.0f);
    return angle;
}
}  // namespace

float KIV_AngleDifference(float a, float b) {
    float diff = WrapDegrees(a) - WrapDegrees(b);
    if (diff > 180.0f) return diff - 360.0f;
    if (diff < -180.0f) return diff + 360.0f;
    return diff;
}

float KIV_Vec2Heading(const float* v) {
    if (v[0] == 0.0f && v[1] == 0.0f) return 90.0f;
    float heading = std::atan2(v[1], v[0]) * 57.29578f + 90.0f;
    if (heading > 360.0f) heading -= 360.0f;
    if (heading < 0.0f) heading += 360.0f;
    // Adding 360 to a tiny negative heading can round to 360 itself; snapping to 0 keeps the
    // result below a full turn.
    if (heading > 359.99f) heading = 0.0f;
    return heading;
}

// --- Lookup tables ------------------------------------------------------------------

float KIV_SinTable[KIV_SIN_TABLE_SIZE];
// A sine read a quarter turn ahead is a cosine; index 16383 lands on entry 20479, the last one.
const float* KIV_CosTable = KIV_SinTable + KIV_ANGLE_UNITS / 4;

void KIV_BuildTrigTables() {
    for (int i = 0; i < KIV_SIN_TABLE_SIZE; ++i) {
        float angle = float(i) * KIV_ANGLE_UNIT_RADIANS;
        KIV_SinTable[i] = float(std::sin(double(angle)));
    }
    KIV_CosTable = KIV_SinTable + KIV_ANGLE_UNITS / 4;
}

// --- Clipping -----------------------------------------------------------------------

int KIV_ClipPolygonToPlane(int n, const float* in, float* out, const float* plane) {
    if (n <= 0) return 0;
    auto side = [plane](const float* p) {
        return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
    };
    int count = 0;
    // Starting from the last vertex makes the first pass handle the closing edge.
    const float* q = in + 3 * (n - 1);
    float qd = side(q);
    for (int i = 0; i < n; ++i) {
        const float* p = in + 3 * i;
        float pd = side(p);
        if ((pd < 0.0f) != (qd < 0.0f)) {
            // The signs differ, so the divisor cannot be zero: distances 3 and -1 give t = 0.75.
            // The crossing is written before p to keep the vertex order.
            float t = qd / (qd - pd);
            float* o = out + 3 * count++;
            o[0] = q[0] + (p[0] - q[0]) * t;
            o[1] = q[1] + (p[1] - q[1]) * t;
            o[2] = q[2] + (p[2] - q[2]) * t;
        }
        // A vertex on the plane counts as inside. Reached from the negative side it has t = 1, so
        // it is written twice, and each pass adds at most two points.
        if (pd >= 0.0f) {
            float* o = out + 3 * count++;
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
        }
        q = p;
        qd = pd;
    }
    return count;
}
