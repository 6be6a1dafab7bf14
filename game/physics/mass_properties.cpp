/*
 * Computes mass, volume, centre of mass and inertia for primitive shapes, triangles and convex
 * hulls, and combines them over a shape tree. ShapeMassProperties walks the tree, has each leaf
 * computed with mass 1, rescales it so that its mass equals its volume, and merges it into one
 * running record. The inertia in a finished record is about its own centre of mass, which is what
 * lets CombineMassProperties rotate and shift the parts to a common centre. The functions with an
 * int result answer 0 on success and 1 on refusal, leaving the output untouched when they refuse.
 */
#include "game/physics/mass_properties.h"

#include <cmath>
#include <cstring>

#include "platform/physkit/pk_shape.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// The game's own shape types whose mass is their child's.
constexpr int kSpeedTrapType = 18;
constexpr int kFilteredType = 19;

// Row-major 3 x 3 helpers over the twelve-float inertia layout.
float& At(float* inertia, int row, int col) {
    return inertia[row * 4 + col];
}

// Writes the diagonal and nothing else, so the record must be cleared beforehand.
void SetDiagonal(MassProperties* out, float xx, float yy, float zz) {
    At(out->inertia, 0, 0) = xx;
    At(out->inertia, 1, 1) = yy;
    At(out->inertia, 2, 2) = zz;
}

// out = R * I * R^T for the rotation part of a transform.
void RotateInertia(const PK_Transform& t, const float* inertia, float* out) {
    // The first product goes to a temporary, so out may be the same array as inertia.
    float r[3][3], tmp[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = t.m[i * 4 + j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 3; ++k) s += r[i][k] * inertia[k * 4 + j];
            tmp[i][j] = s;
        }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float s = 0.0f;
            // Reading r[j][k] instead of r[k][j] supplies the transposed rotation.
            for (int k = 0; k < 3; ++k) s += tmp[i][k] * r[j][k];
            out[i * 4 + j] = s;
        }
        out[i * 4 + 3] = 0.0f;
    }
}

// Adds sign * mass * (d² on the diagonal - d[i] * d[j]). For mass 2 and d = (0, 0, 3) the xx and
// yy entries change by 18 and zz by 0, since moving along z does not alter the distance from the z
// axis.
void ParallelAxis(float* inertia, const float* d, float mass, float sign) {
    const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const float term = (i == j ? d2 : 0.0f) - d[i] * d[j];
            inertia[i * 4 + j] += sign * mass * term;
        }
}

// Adds one leaf (made with mass 1) to the accumulated record, its mass being its volume.
void AddLeaf(MassProperties leaf, const PK_Transform& placement, MassProperties* accumulated) {
    // Leaves without volume, such as triangles of a mesh with no thickness, are left out. The
    // negated test also rejects NaN.
    if (!(leaf.volume > 0.0f)) return;
    // Gives every leaf density 1 so that they weigh against each other by size: a box with half
    // extents of 1 has volume 8, so its mass goes from 1 to 8.
    ScaleMassProperties(&leaf, leaf.volume / (leaf.mass > 0.0f ? leaf.mass : 1.0f));
    MassElement elements[2];
    // The running record is already in the root's frame, so its element keeps the identity
    // placement. It must have been cleared before the first leaf, when its zero mass adds nothing.
    ClearMassElement(&elements[0]);
    elements[0].properties = *accumulated;
    elements[1].properties = leaf;
    elements[1].placement = placement;
    CombineMassProperties(accumulated, elements, 2);
}

}  // namespace

void ClearMassProperties(MassProperties* out) {
    std::memset(out, 0, sizeof(*out));
}

void ClearMassElement(MassElement* out) {
    ClearMassProperties(&out->properties);
    PK_SetIdentity(out->placement);
}

// A solid sphere has 2/5 m r² about any axis through its centre: radius 2 and mass 5 give 8.
int SphereMassProperties(float radius, float mass, MassProperties* out) {
    if (!(mass > 0.0f) || !(radius > 0.0f)) return 1;
    ClearMassProperties(out);
    out->volume = 4.0f / 3.0f * kPi * radius * radius * radius;
    out->mass = mass;
    const float i = 0.4f * mass * radius * radius;
    SetDiagonal(out, i, i, i);
    return 0;
}

// Takes half extents, hence 8 in the volume and mass / 3 where full side lengths would need mass /
// 12. For h = (1, 2, 3) and mass 3 the volume is 48 and the diagonal is 13, 10, 5.
int BoxMassProperties(const float* h, float mass, MassProperties* out) {
    if (!(mass > 0.0f)) return 1;
    ClearMassProperties(out);
    out->volume = 8.0f * h[0] * h[1] * h[2];
    out->mass = mass;
    const float x2 = h[0] * h[0], y2 = h[1] * h[1], z2 = h[2] * h[2];
    SetDiagonal(out, mass / 3.0f * (y2 + z2), mass / 3.0f * (x2 + z2), mass / 3.0f * (x2 + y2));
    return 0;
}

// Builds a cylinder and two hemispheres along z around the origin, then lets CombineMassProperties
// turn and move them onto the segment from a to b. If a equals b, the cylinder has no mass and the
// halves add up to a sphere.
int CapsuleMassProperties(const float* a, const float* b, float radius, float mass, MassProperties* out) {
    if (!(mass > 0.0f) || !(radius > 0.0f)) return 1;
    const float axis[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float h = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // The rotation that turns z onto the capsule's axis.
    float q[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (h > 0.0f) {
        const float u[3] = {axis[0] / h, axis[1] / h, axis[2] / h};
        float c = u[2];
        if (c > 1.0f) c = 1.0f;
        if (c < -1.0f) c = -1.0f;
        // Close to the z axis the cross product nearly vanishes and could not be normalised. The
        // identity rotation serves for both directions there, because a capsule looks the same end
        // for end.
        if (std::fabs(c) < 0.99999f) {
            float n[3] = {-u[1], u[0], 0.0f};  // z x u
            const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1]);
            const float angle = std::acos(c);
            // The half-angle sine, divided by the axis length so that the quaternion has unit
            // length.
            const float s = std::sin(angle * 0.5f) / nl;
            q[0] = n[0] * s;
            q[1] = n[1] * s;
            q[2] = 0.0f;
            q[3] = std::cos(angle * 0.5f);
        }
    }
    const float centre[3] = {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f};
    PK_Transform placement;
    PK_SetTransform(placement, q, centre);

    const float vs = 4.0f / 3.0f * kPi * radius * radius * radius;
    const float vc = kPi * radius * radius * h;
    // Mass is split by volume. With radius 1, length 2 and mass 10 the cylinder gets 6 and the two
    // caps together get 4.
    const float mc = mass * vc / (vs + vc);
    const float ms = mass * vs / (vs + vc);

    MassElement parts[3];
    for (MassElement& e : parts) {
        ClearMassElement(&e);
        // All three parts share one placement; what sets them apart is their centre of mass along
        // local z.
        e.placement = placement;
    }
    MassProperties& cylinder = parts[0].properties;
    cylinder.volume = vc;
    cylinder.mass = mc;
    // Cylinder about its centre: m (h² / 12 + r² / 4) across the axis and m r² / 2 around it.
    const float side = mc * (h * h / 12.0f + radius * radius / 4.0f);
    SetDiagonal(&cylinder, side, side, mc * radius * radius / 2.0f);
    for (int end = 0; end < 2; ++end) {
        MassProperties& cap = parts[1 + end].properties;
        // Half of a full sphere of the whole hemisphere mass: about the flat face's centre.
        SphereMassProperties(radius, ms, &cap);
        ScaleMassProperties(&cap, 0.5f);
        // ScaleMassProperties leaves the volume alone, so it is halved separately.
        cap.volume *= 0.5f;
        // A solid hemisphere's centre of mass lies 3/8 of the radius from its flat face. The
        // inertia has to be moved there before the parts are combined.
        const float lift[3] = {0.0f, 0.0f, 3.0f / 8.0f * radius};
        ShiftInertiaToCentre(cap.inertia, lift, cap.mass);
        // For length 2 and radius 1 the cap centres lie at z = 1.375 and -1.375.
        cap.centreOfMass[2] = (end == 0 ? 1.0f : -1.0f) * (h * 0.5f + 3.0f / 8.0f * radius);
    }
    MassProperties combined;
    if (CombineMassProperties(&combined, parts, 3) != 0) return 1;
    *out = combined;
    return 0;
}

int TriangleMassProperties(const float* a, const float* b, const float* c, float mass, float thickness,
                           MassProperties* out) {
    if (!(mass > 0.0f)) return 1;
    const float* v[3] = {a, b, c};
    const float g[3] = {(a[0] + b[0] + c[0]) / 3.0f, (a[1] + b[1] + c[1]) / 3.0f,
                        (a[2] + b[2] + c[2]) / 3.0f};
    // Thinner than this the triangle counts as a flat sheet: it has mass and inertia, but its
    // volume stays 0.
    if (thickness < 0.00001f) {
        MassProperties flat;
        ClearMassProperties(&flat);
        flat.mass = mass;
        for (int i = 0; i < 3; ++i) flat.centreOfMass[i] = g[i];
        // The moments are first taken about the origin, from the three corners and nine times the
        // centroid's product, and then shifted to the centroid. For corners (0,0,0), (3,0,0),
        // (0,3,0) and mass 12, xx is 9 + 9 = 18 and the shift takes off 12, leaving 6.
        const float f = mass / 12.0f;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                float sum = 0.0f;
                if (i == j) {
                    const int p = (i + 1) % 3, r = (i + 2) % 3;
                    for (const float* w : v) sum += w[p] * w[p] + w[r] * w[r];
                    sum += 9.0f * (g[p] * g[p] + g[r] * g[r]);
                    At(flat.inertia, i, j) = f * sum;
                } else {
                    for (const float* w : v) sum += w[i] * w[j];
                    sum += 9.0f * g[i] * g[j];
                    At(flat.inertia, i, j) = -f * sum;
                }
            }
        }
        ShiftInertiaToCentre(flat.inertia, g, mass);
        *out = flat;
        return 0;
    }
    float n[3];
    TriangleNormal(a, b, c, n);
    const float area2 = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The normal's length is twice the area. A triangle collapsed to a line or point has no usable
    // normal, so it becomes a point mass at its centroid with no inertia.
    if (area2 < 0.00001f) {
        ClearMassProperties(out);
        out->mass = mass;
        for (int i = 0; i < 3; ++i) out->centreOfMass[i] = g[i];
        return 0;
    }
    // Three corners moved up by half the thickness, then the same three moved down. Dividing n by
    // area2 makes it a unit normal, so a thickness of 0.2 moves them 0.1 each way.
    float prism[18];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) {
            const float shift = n[i] / area2 * thickness * 0.5f;
            prism[k * 3 + i] = v[k][i] + shift;
            prism[9 + k * 3 + i] = v[k][i] - shift;
        }
    return ConvexVerticesMassProperties(prism, int(3 * sizeof(float)), 6, mass, out);
}

// The stride is in bytes between points. The hull is built first, so points inside it do not
// affect the result.
int ConvexVerticesMassProperties(const float* points, int strideBytes, int count, float mass,
                                 MassProperties* out) {
    if (!(mass > 0.0f)) return 1;
    PK_ConvexHull hull;
    if (!PK_BuildConvexHull(points, count, strideBytes, PK_HullSettings(), &hull)) return 1;
    return HullMassProperties(hull, mass, out);
}

// Sums signed tetrahedra over the faces to get volume, first moments and second moments, then
// turns these into centre and inertia. The triangles must wind consistently outward.
int HullMassProperties(const PK_ConvexHull& hull, float mass, MassProperties* out) {
    if (!(mass > 0.0f)) return 1;
    const size_t vertexCount = hull.vertices.size() / 3;
    // The triangles are stored as vertex indices, three to a face. A closed solid needs at least
    // four faces, hence 12.
    if (vertexCount == 0 || hull.triangles.size() < 12) return 1;
    // Faces are integrated relative to the centre of the hull's box, as
    // tetrahedra from there to each outward-facing triangle.
    double lo[3], hi[3];
    for (int i = 0; i < 3; ++i) lo[i] = hi[i] = hull.vertices[size_t(i)];
    for (size_t v = 0; v < vertexCount; ++v)
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::fmin(lo[i], double(hull.vertices[v * 3 + size_t(i)]));
            hi[i] = std::fmax(hi[i], double(hull.vertices[v * 3 + size_t(i)]));
        }
    // Working near the hull in doubles keeps precision for hulls far from the origin, where large
    // coordinates would cancel each other.
    const double ref[3] = {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
    double volume = 0.0, first[3] = {0, 0, 0}, second[3][3] = {};
    for (size_t t = 0; t + 2 < hull.triangles.size(); t += 3) {
        double p[3][3];
        for (int k = 0; k < 3; ++k) {
            const size_t index = size_t(hull.triangles[t + size_t(k)]);
            // Refuses a face that names a vertex outside the array, before reading it.
            if (index >= vertexCount) return 1;
            for (int i = 0; i < 3; ++i) p[k][i] = double(hull.vertices[index * 3 + size_t(i)]) - ref[i];
        }
        const double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                           p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                           p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
        // The sign matters: the box centre can lie outside the hull, and faces seen from their
        // outer side then subtract the excess.
        volume += det / 6.0;
        // Volume times centroid: det / 6 times a quarter of the corner sum, as the fourth corner
        // is the reference point at zero.
        for (int i = 0; i < 3; ++i) first[i] += det / 24.0 * (p[0][i] + p[1][i] + p[2][i]);
        // Second moments of the tetrahedron (0, p0, p1, p2).
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0.0;
                // A corner paired with itself counts twice, and each pair of different corners
                // once. For the corners (1,0,0), (0,1,0), (0,0,1) det is 1, so xx is 2 / 120 and
                // xy is 1 / 120.
                for (int k = 0; k < 3; ++k) s += 2.0 * p[k][i] * p[k][j];
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l)
                        if (k != l) s += p[k][i] * p[l][j];
                second[i][j] += det / 120.0 * s;
            }
    }
    // Also catches a hull wound inward, whose volume comes out negative, and guards the divisions
    // below.
    if (!(volume > 0.0)) return 1;
    const double density = double(mass) / volume;
    MassProperties result;
    ClearMassProperties(&result);
    result.volume = float(volume);
    result.mass = mass;
    float centreFromRef[3];
    for (int i = 0; i < 3; ++i) {
        // Two versions of the centre are needed: relative to the reference point for the inertia
        // shift, and in the hull's own coordinates for the record.
        centreFromRef[i] = float(first[i] / volume);
        result.centreOfMass[i] = float(first[i] / volume + ref[i]);
    }
    // Inertia about an axis is the sum of the other two second moments, so the trace minus xx
    // leaves yy + zz for the xx entry.
    const double trace = second[0][0] + second[1][1] + second[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            At(result.inertia, i, j) = float(density * ((i == j ? trace : 0.0) - second[i][j]));
    // Uses the offset from the reference point because the moments were taken there, not at the
    // origin.
    ShiftInertiaToCentre(result.inertia, centreFromRef, mass);
    *out = result;
    return 0;
}

// Adds to the record instead of replacing it, so the caller clears it before the root call. At the
// end the mass equals the summed volume of the leaves; overlapping leaves count in full.
void ShapeMassProperties(const PK_Shape* shape, const PK_Transform& placement, MassProperties* accumulated) {
    if (shape == nullptr || accumulated == nullptr) return;
    MassProperties leaf;
    switch (shape->GetType()) {
        case PK_SHAPE_BV_TREE:
        case PK_SHAPE_BOUNDING_VOLUME:
        case 12:
        case PK_SHAPE_LIST:
        case kSpeedTrapType:
        case kFilteredType:
            // These shapes have no placement of their own, so the children inherit it unchanged. A
            // null child is caught by the test at the top of the recursive call.
            for (int i = 0; i < shape->GetChildCount(); ++i)
                ShapeMassProperties(shape->GetChild(i), placement, accumulated);
            return;
        case PK_SHAPE_MESH: {
            auto* mesh = static_cast<const PK_MeshShape*>(shape);
            float tri[9];
            // Each triangle is a leaf of its own, with the mesh radius as its thickness.
            for (int s = 0; s < mesh->GetSubPartCount(); ++s)
                for (int t = 0; t < mesh->GetTriangleCount(s); ++t)
                    if (mesh->GetTriangle(s, t, tri) &&
                        TriangleMassProperties(tri, tri + 3, tri + 6, 1.0f, mesh->GetRadius(), &leaf) == 0)
                        AddLeaf(leaf, placement, accumulated);
            return;
        }
        case PK_SHAPE_TRANSFORM: {
            PK_Transform child, combined;
            shape->GetChildTransform(0, &child);
            // The child's transform is applied first and the inherited placement after it, so
            // nested transforms build up from the root down.
            PK_Multiply(placement, child, combined);
            ShapeMassProperties(shape->GetChild(0), combined, accumulated);
            return;
        }
        case PK_SHAPE_SPHERE:
            if (SphereMassProperties(static_cast<const PK_SphereShape*>(shape)->GetRadius(), 1.0f, &leaf) ==
                0)
                AddLeaf(leaf, placement, accumulated);
            return;
        case PK_SHAPE_BOX:
            if (BoxMassProperties(static_cast<const PK_BoxShape*>(shape)->GetHalfExtents(), 1.0f, &leaf) == 0)
                AddLeaf(leaf, placement, accumulated);
            return;
        case PK_SHAPE_CAPSULE: {
            auto* capsule = static_cast<const PK_CapsuleShape*>(shape);
            if (CapsuleMassProperties(capsule->GetVertex(0), capsule->GetVertex(1), capsule->GetRadius(),
                                      1.0f, &leaf) == 0)
                AddLeaf(leaf, placement, accumulated);
            return;
        }
        case PK_SHAPE_CONVEX_VERTICES: {
            auto* hull = static_cast<const PK_ConvexVerticesShape*>(shape);
            if (ConvexVerticesMassProperties(hull->GetVertices(), int(3 * sizeof(float)),
                                             hull->GetVertexCount(), 1.0f, &leaf) == 0)
                AddLeaf(leaf, placement, accumulated);
            return;
        }
        default:
            return;  // no mass of its own (the swept-bounds wrapper among them)
    }
}

// Needs two passes: the common centre must be known before any part's inertia can be shifted to
// it. Each part's inertia must be about its own centre of mass.
int CombineMassProperties(MassProperties* out, const MassElement* elements, int count) {
    if (out == nullptr || elements == nullptr || count <= 0) return 1;
    float totalMass = 0.0f, totalVolume = 0.0f;
    float centre[3] = {0, 0, 0};
    for (int e = 0; e < count; ++e) {
        const MassElement& el = elements[e];
        totalMass += el.properties.mass;
        totalVolume += el.properties.volume;
        float c[3];
        PK_TransformPoint(el.placement, el.properties.centreOfMass, c);
        for (int i = 0; i < 3; ++i) centre[i] += el.properties.mass * c[i];
    }
    // Stops before dividing by zero when no part has mass.
    if (!(totalMass > 0.0f)) return 1;
    for (float& c : centre) c /= totalMass;
    // Collected in a local record, so out may point at one of the elements.
    MassProperties result;
    ClearMassProperties(&result);
    result.mass = totalMass;
    result.volume = totalVolume;
    for (int i = 0; i < 3; ++i) result.centreOfMass[i] = centre[i];
    for (int e = 0; e < count; ++e) {
        const MassElement& el = elements[e];
        float rotated[12];
        RotateInertia(el.placement, el.properties.inertia, rotated);
        float c[3];
        PK_TransformPoint(el.placement, el.properties.centreOfMass, c);
        // For masses 1 at z = 0 and 3 at z = 4 the centre is z = 3. The offsets -3 and 1 add 9 + 3
        // = 12 to xx and yy.
        const float d[3] = {c[0] - centre[0], c[1] - centre[1], c[2] - centre[2]};
        ShiftInertiaFromCentre(rotated, d, el.properties.mass);
        for (int i = 0; i < 12; ++i) result.inertia[i] += rotated[i];
    }
    *out = result;
    return 0;
}

// Inertia is proportional to mass, so both take the same factor; volume and centre do not depend
// on it and stay.
void ScaleMassProperties(MassProperties* properties, float factor) {
    properties->mass *= factor;
    for (float& v : properties->inertia) v *= factor;
}

// The inertia must be about a point at this offset from the centre of mass. The offset enters
// through products of its components, so its direction, to or from the centre, makes no
// difference.
void ShiftInertiaToCentre(float* inertia, const float* offset, float mass) {
    ParallelAxis(inertia, offset, mass, -1.0f);
}

// The inverse of ShiftInertiaToCentre. It starts from inertia about the centre of mass; moving
// between two other points takes both shifts, by way of the centre.
void ShiftInertiaFromCentre(float* inertia, const float* offset, float mass) {
    ParallelAxis(inertia, offset, mass, 1.0f);
}

// The result is not normalised: its length is twice the triangle's area, which
// TriangleMassProperties relies on. Swapping two corners flips it. Corners (0,0,0), (3,0,0),
// (0,3,0) give (0, 0, 9).
void TriangleNormal(const float* a, const float* b, const float* c, float* out) {
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}
