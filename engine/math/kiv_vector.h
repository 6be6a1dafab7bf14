// Small numeric routines every subsystem uses: random integers, vector lengths,
// normalisation, cross products and distances, planes, angle differences and
// headings in degrees, the sine lookup table, and clipping a polygon against a
// plane.
//
// Vectors are plain arrays of 2, 3 or 4 floats (x, y, z, w). A plane is four
// floats: unit normal (a, b, c) and d, with a*x + b*y + c*z + d = 0 on it.
#pragma once
#include <cstdint>

// --- Random integers (the engine's 15-bit generator, KIV_RandValue) ---------------
// (n * r) >> 15 for r in 0..32767: an integer in [0, n) for n > 0.
int KIV_Rand(int n);
// lo + (((hi - lo + 1) * r) >> 15): an integer in [lo, hi] for lo <= hi.
int KIV_RandRange(int lo, int hi);

// --- Vectors ------------------------------------------------------------------------
float KIV_Vec2Length(const float* v);
float KIV_Vec3Length(const float* v);
float KIV_Vec2Distance(const float* a, const float* b);
float KIV_Vec2DistanceSq(const float* a, const float* b);
float KIV_Vec3DistanceSq(const float* a, const float* b);
// out = b - a.
void KIV_Vec3Sub(const float* a, float* out, const float* b);
// out = in / |in|, answering |in|. A zero vector leaves out unchanged; the 2-D
// form also prints "Zero length vector\n". out may be in.
float KIV_Vec2Normalize(const float* in, float* out);
float KIV_Vec3Normalize(const float* in, float* out);
float KIV_Vec4Normalize(const float* in, float* out);
// Scales (x, y, z) to unit length, or sets all three to 0 when x^2 + y^2 + z^2
// is below 0.0001.
void KIV_Vec3NormalizeSafe(float& x, float& y, float& z);
// out = a x b; out may alias a or b.
void KIV_Vec3Cross(const float* a, const float* b, float* out);
// Plane through a, b, c: normal (c - b) x (a - b), made unit length when it is
// not zero; d = -(b . normal).
void KIV_PlaneFromPoints(const float* a, const float* b, const float* c, float* plane);

// --- Angles in degrees --------------------------------------------------------------
// Unsigned distance between two angles, 0 to 180 for inputs in [0, 360).
float KIV_AngleDistance(float a, float b);
// Signed difference a - b brought into [-180, 180].
float KIV_AngleDifference(float a, float b);
// Heading of a 2-D vector: 0 along -y, 90 along +x and for the zero vector,
// 180 along +y; the result lies in [0, 360).
float KIV_Vec2Heading(const float* v);

// --- Lookup tables ------------------------------------------------------------------
// 16384 angle units make a full turn; users scale degrees by
// KIV_DEGREES_TO_ANGLE_UNITS and mask the index with KIV_ANGLE_MASK.
constexpr int KIV_ANGLE_UNITS = 16384;
constexpr int KIV_ANGLE_MASK = 0x3FFF;
constexpr float KIV_DEGREES_TO_ANGLE_UNITS = 45.511112f;
constexpr float KIV_ANGLE_UNIT_RADIANS = 0.0003834952f;  // 2 pi / 16384
// A full turn plus a quarter, so that the cosine alias also reads a full turn.
constexpr int KIV_SIN_TABLE_SIZE = 20480;

extern float KIV_SinTable[KIV_SIN_TABLE_SIZE];
// KIV_SinTable + 4096: cos(i * 2 pi / 16384) for i in 0..16383.
extern const float* KIV_CosTable;
// Fills the tables; called once at start-up before anything reads them.
void KIV_BuildTrigTables();

// --- Clipping -----------------------------------------------------------------------
// Keeps the part of the polygon (n points of three floats) where
// a*x + b*y + c*z + d >= 0 and answers the output point count. out must hold
// 2n points and must not overlap in.
int KIV_ClipPolygonToPlane(int n, const float* in, float* out, const float* plane);
