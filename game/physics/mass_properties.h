// Mass properties: mass, volume, centre of mass and inertia tensor of the
// shapes the game builds, and the operations that combine, scale and move them.
//
//   Sphere/Box/Capsule/Triangle/ConvexVertices/HullMassProperties   one solid
//   ShapeMassProperties     adds a whole tree of kit shapes (density 1) to a record
//   CombineMassProperties   several records, each at its placement, into one
//   ScaleMassProperties     applies a density to properties made with density 1
//   ShiftInertiaToCentre / ShiftInertiaFromCentre   the parallel-axis theorem
//
// Each "make" operation answers 0 on success and 1 when it refuses (mass not
// above 0, radius not above 0, a failed hull); the output is then unchanged.
// The inertia tensor is about the centre of mass, in the shape's frame.
#pragma once
#include <cstdint>

#include "platform/physkit/pk_math.h"

class PK_Shape;
struct PK_ConvexHull;

struct MassProperties {
    float volume;
    float mass;
    float reserved[2];
    float centreOfMass[4];  // fourth component 0
    float inertia[12];      // rows (xx, xy, xz, 0), (yx, yy, yz, 0), (zx, zy, zz, 0)
};

// A record at a placement (rotation and translation) for CombineMassProperties.
struct MassElement {
    MassProperties properties;
    PK_Transform placement;
};

void ClearMassProperties(MassProperties* out);
// Zero properties at the identity placement.
void ClearMassElement(MassElement* out);

int SphereMassProperties(float radius, float mass, MassProperties* out);
int BoxMassProperties(const float* halfExtents, float mass, MassProperties* out);
int CapsuleMassProperties(const float* a, const float* b, float radius, float mass, MassProperties* out);
int TriangleMassProperties(const float* a, const float* b, const float* c, float mass, float thickness,
                           MassProperties* out);
// strideBytes apart, three floats each.
int ConvexVerticesMassProperties(const float* points, int strideBytes, int count, float mass,
                                 MassProperties* out);
int HullMassProperties(const PK_ConvexHull& hull, float mass, MassProperties* out);
// Adds the tree's properties (each leaf's mass equals its volume) at the placement.
void ShapeMassProperties(const PK_Shape* shape, const PK_Transform& placement, MassProperties* accumulated);
int CombineMassProperties(MassProperties* out, const MassElement* elements, int count);
void ScaleMassProperties(MassProperties* properties, float factor);
// inertia: twelve floats as in MassProperties.
void ShiftInertiaToCentre(float* inertia, const float* offset, float mass);
void ShiftInertiaFromCentre(float* inertia, const float* offset, float mass);
void TriangleNormal(const float* a, const float* b, const float* c, float* out);
