/*
 * Compares the mass calculators for spheres, boxes, capsules, convex hulls and triangles with
 * values worked out by hand, then checks how their results are combined, shifted, scaled and
 * summed over a tree of shapes. A calculator writes through its output pointer and returns 0, or
 * returns 1 and leaves the output alone. Inertia is checked about the centre of mass the
 * calculator reports. The tests share no state and need no physics world, so they can run in any
 * order.
 */
#include "game/physics/mass_properties.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/physics/swept_bounds_shape.h"
#include "platform/physkit/pk_shape.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Rows lie four floats apart, so the diagonal sits at indices 0, 5 and 10.
float I(const MassProperties& m, int row, int col) {
    return m.inertia[row * 4 + col];
}

// The tolerance is absolute, so callers widen it where rounding grows. Of the products of inertia
// just the upper triangle is compared.
void ExpectDiagonal(const MassProperties& m, float xx, float yy, float zz, float tolerance = 1e-4f) {
    EXPECT_NEAR(I(m, 0, 0), xx, tolerance);
    EXPECT_NEAR(I(m, 1, 1), yy, tolerance);
    EXPECT_NEAR(I(m, 2, 2), zz, tolerance);
    EXPECT_NEAR(I(m, 0, 1), 0.0f, tolerance);
    EXPECT_NEAR(I(m, 0, 2), 0.0f, tolerance);
    EXPECT_NEAR(I(m, 1, 2), 0.0f, tolerance);
}

TEST(MassPropertiesTest, SolidsOfTheTable) {
    MassProperties m;
    ASSERT_EQ(SphereMassProperties(1.0f, 2.0f, &m), 0);
    EXPECT_NEAR(m.volume, 4.18879f, 1e-4f);
    // A solid sphere has 2/5 m r^2: 0.4 * 2 * 1 = 0.8 about any axis through its centre.
    ExpectDiagonal(m, 0.8f, 0.8f, 0.8f);

    const float half[3] = {1, 2, 3};
    ASSERT_EQ(BoxMassProperties(half, 3.0f, &m), 0);
    EXPECT_FLOAT_EQ(m.volume, 48.0f);
    // With half extents 1, 2, 3 and mass 3, xx is m/3 (2^2 + 3^2) = 13, yy is 1 + 9 = 10 and zz is
    // 1 + 4 = 5.
    ExpectDiagonal(m, 13.0f, 10.0f, 5.0f);

    const float cube[24] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1,
                            -1, -1, 1,  1, -1, 1,  -1, 1, 1,  1, 1, 1};
    // The 12 is the stride in bytes from one vertex to the next, three floats; the 8 is the vertex
    // count.
    ASSERT_EQ(ConvexVerticesMassProperties(cube, 12, 8, 1.0f, &m), 0);
    EXPECT_NEAR(m.volume, 8.0f, 1e-4f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.centreOfMass[i], 0.0f, 1e-5f);
    ExpectDiagonal(m, 2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);

    // An off-centre hull keeps its centre and its inertia about it.
    float moved[24];
    for (int i = 0; i < 24; ++i) moved[i] = cube[i] + (i % 3 == 0 ? 5.0f : 0.0f);
    ASSERT_EQ(ConvexVerticesMassProperties(moved, 12, 8, 1.0f, &m), 0);
    EXPECT_NEAR(m.centreOfMass[0], 5.0f, 1e-4f);
    // Taken about the origin instead, yy and zz would each be larger by 1 * 5^2 = 25.
    ExpectDiagonal(m, 2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 1e-3f);
}

TEST(MassPropertiesTest, ACapsuleIsACylinderWithTwoHemispheres) {
    const float r = 0.5f, h = 2.0f, mass = 3.0f;
    const float a[3] = {0, 0, -h / 2}, b[3] = {0, 0, h / 2};
    MassProperties m;
    ASSERT_EQ(CapsuleMassProperties(a, b, r, mass, &m), 0);
    // One density throughout, so the mass is shared out by volume: 0.5236 to 1.5708 is 1 to 3,
    // which gives the two hemispheres 0.75 and the cylinder 2.25 of the 3.
    const float vs = 4.0f / 3.0f * kPi * r * r * r, vc = kPi * r * r * h;
    const float mc = mass * vc / (vs + vc), ms = mass * vs / (vs + vc);
    EXPECT_NEAR(m.volume, vs + vc, 1e-4f);
    // Each hemisphere: 83/320 m r^2 across its own centre, 3/8 r beyond the cylinder's end.
    const float d = h / 2 + 3.0f / 8.0f * r;
    // The cylinder gives 0.8906 and the hemispheres, moved out by d = 1.1875, give 1.1063, about
    // 1.997 together. Along the axis nothing is moved, so both ends count as one sphere: 0.2813 +
    // 0.075 = 0.356.
    const float across =
        mc * (h * h / 12 + r * r / 4) + 2 * (83.0f / 320.0f * (ms / 2) * r * r + (ms / 2) * d * d);
    const float along = mc * r * r / 2 + 0.4f * ms * r * r;
    ExpectDiagonal(m, across, across, along, 1e-3f);

    // Turned onto the x axis, the same moments swap places.
    const float ax[3] = {-h / 2, 0, 0}, bx[3] = {h / 2, 0, 0};
    ASSERT_EQ(CapsuleMassProperties(ax, bx, r, mass, &m), 0);
    ExpectDiagonal(m, along, across, across, 1e-3f);
}

TEST(MassPropertiesTest, RefusalsLeaveTheOutputAlone) {
    MassProperties m;
    ClearMassProperties(&m);
    // A marker that none of the refused calls would write, so a changed mass betrays a write
    // before the refusal.
    m.mass = 42.0f;
    const float half[3] = {1, 1, 1};
    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 1};
    // Four corners of a unit square in the plane z = 0: their hull has no volume.
    const float flat[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    EXPECT_EQ(SphereMassProperties(1.0f, 0.0f, &m), 1);
    EXPECT_EQ(SphereMassProperties(-1.0f, 1.0f, &m), 1);
    EXPECT_EQ(BoxMassProperties(half, -2.0f, &m), 1);
    EXPECT_EQ(CapsuleMassProperties(a, b, 0.0f, 1.0f, &m), 1);
    EXPECT_EQ(ConvexVerticesMassProperties(flat, 12, 4, 1.0f, &m), 1);
    // These three points do span an area and a thickness of 0 is accepted, so it is the mass of 0
    // that is refused.
    EXPECT_EQ(TriangleMassProperties(a, b, half, 0.0f, 0.0f, &m), 1);
    EXPECT_FLOAT_EQ(m.mass, 42.0f);
}

TEST(MassPropertiesTest, CombiningAndShiftingFollowTheParallelAxes) {
    MassElement spheres[2];
    for (int i = 0; i < 2; ++i) {
        ClearMassElement(&spheres[i]);
        SphereMassProperties(1.0f, 1.5f, &spheres[i].properties);
        // Element 3 of a placement is its x translation, so the spheres sit at x = 1 and x = -1.
        spheres[i].placement.m[3] = i == 0 ? 1.0f : -1.0f;
    }
    MassProperties m;
    ASSERT_EQ(CombineMassProperties(&m, spheres, 2), 0);
    EXPECT_FLOAT_EQ(m.mass, 3.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.centreOfMass[i], 0.0f, 1e-6f);
    const float own = 2 * 0.4f * 1.5f;
    // Both centres lie on the x axis, so xx stays at 1.2. About y and z each sphere adds 1.5 *
    // 1^2, which makes 4.2.
    ExpectDiagonal(m, own, own + 2 * 1.5f, own + 2 * 1.5f);

    MassElement empty;
    ClearMassElement(&empty);
    // A cleared element has no mass to combine. The refusal must leave m as it was, because the
    // scaling below still works on the pair of spheres.
    EXPECT_EQ(CombineMassProperties(&m, &empty, 1), 1);

    float inertia[12] = {};
    const float d[3] = {0, 0, 2};
    ShiftInertiaFromCentre(inertia, d, 1.0f);
    // Mass 1 moved 2 along z adds 1 * 2^2 = 4 about x and nothing about z itself; shifting back
    // takes the same amount off.
    EXPECT_FLOAT_EQ(inertia[0], 4.0f);
    EXPECT_FLOAT_EQ(inertia[10], 0.0f);
    ShiftInertiaToCentre(inertia, d, 1.0f);
    EXPECT_FLOAT_EQ(inertia[0], 0.0f);

    ScaleMassProperties(&m, 2.0f);
    EXPECT_FLOAT_EQ(m.mass, 6.0f);
    // The factor scales inertia together with mass: 4.2 becomes 8.4.
    EXPECT_NEAR(I(m, 1, 1), 2 * (own + 3.0f), 1e-4f);
}

TEST(MassPropertiesTest, AFlatTriangleHasNoVolumeAndAThickOneIsAPrism) {
    const float a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {0, 3, 0};
    MassProperties m;
    ASSERT_EQ(TriangleMassProperties(a, b, c, 2.0f, 0.0f, &m), 0);
    EXPECT_FLOAT_EQ(m.volume, 0.0f);
    EXPECT_FLOAT_EQ(m.centreOfMass[0], 1.0f);
    EXPECT_GT(I(m, 2, 2), 0.0f);
    ASSERT_EQ(TriangleMassProperties(a, b, c, 2.0f, 0.5f, &m), 0);
    // The triangle's area is 3 * 3 / 2 = 4.5, so half a unit of thickness gives 2.25.
    EXPECT_NEAR(m.volume, 4.5f * 0.5f, 1e-3f);
    float n[3];
    TriangleNormal(a, b, c, n);
    // The normal is the plain cross product and is not brought to unit length: it is 9 long, twice
    // the area.
    EXPECT_FLOAT_EQ(n[2], 9.0f);
}

TEST(MassPropertiesTest, ShapeTreesAddTheirLeavesWithDensityOne) {
    auto* ball = new PK_SphereShape(1.0f);
    const float half[3] = {1, 1, 1};
    auto* box = new PK_BoxShape(half);
    PK_Transform moved;
    PK_SetIdentity(moved);
    moved.m[3] = 4.0f;
    auto* placed = new PK_TransformShape(box, moved);
    // Wraps the same ball that is already in the list, so counting it would add the sphere's
    // volume a second time.
    auto* swept = new SweptBoundsShape(ball, nullptr, 20.0f);
    const PK_Shape* children[3] = {ball, placed, swept};
    auto* list = new PK_ListShape(children, 3);
    MassProperties m;
    ClearMassProperties(&m);
    PK_Transform identity;
    PK_SetIdentity(identity);
    ShapeMassProperties(list, identity, &m);
    const float sphere = 4.0f / 3.0f * kPi;
    EXPECT_NEAR(m.mass, sphere + 8.0f, 1e-3f) << "the swept shape adds nothing";
    EXPECT_NEAR(m.volume, sphere + 8.0f, 1e-3f);
    // The ball is at the origin and the box of volume 8 at x = 4, so the centre is 32 / 12.189 =
    // 2.625.
    EXPECT_NEAR(m.centreOfMass[0], 4.0f * 8.0f / (sphere + 8.0f), 1e-4f);
    // The test has one reference to each shape from its new, and gives up all five.
    for (PK_Shape* s :
         {static_cast<PK_Shape*>(ball), static_cast<PK_Shape*>(box), static_cast<PK_Shape*>(placed),
          static_cast<PK_Shape*>(swept), static_cast<PK_Shape*>(list)})
        s->RemoveReference();
}

}  // namespace
