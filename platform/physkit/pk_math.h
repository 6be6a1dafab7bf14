// Transforms of the physics kit: a rotation and a translation.
//
// A transform is stored like the first three rows of the engine's 4 x 4
// matrices (row r, column c at 4r + c, translation in elements 3, 7 and 11),
// so that a placement converts by copying twelve floats. A point p becomes
// R * p + t. Quaternions are x, y, z, w with the scalar last.
#pragma once

struct PK_Transform {
    float m[12];
};

void PK_SetIdentity(PK_Transform& t);
// Rotation of the unit quaternion q and the translation p (either may be null: identity / zero).
void PK_SetTransform(PK_Transform& t, const float* q, const float* p);
void PK_GetQuaternion(const PK_Transform& t, float* q);
void PK_GetTranslation(const PK_Transform& t, float* p);
void PK_TransformPoint(const PK_Transform& t, const float* p, float* out);
void PK_RotateVector(const PK_Transform& t, const float* v, float* out);
void PK_InverseTransformPoint(const PK_Transform& t, const float* p, float* out);
void PK_InverseRotateVector(const PK_Transform& t, const float* v, float* out);
// out = a * b: a point goes through b first, then a. out may alias either.
void PK_Multiply(const PK_Transform& a, const PK_Transform& b, PK_Transform& out);
// The inverse of a rigid transform. out may alias t.
void PK_Invert(const PK_Transform& t, PK_Transform& out);
