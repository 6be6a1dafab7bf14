/*
 * Tests how the parts of a skin model become collision shapes and materials: names are resolved
 * against the level's settings, a triangle is traced to its material, and hulls or mesh trees are
 * built, scaled and put into body descriptions. The collision code reaches the fixture's cube
 * through an installed source function that reads a global pointer. Built shapes are cached on the
 * part and resolved materials stay as they are, so within a test the first call decides what later
 * ones see. The cache has to be freed before the model goes.
 */
#include "game/physics/part_shapes.h"

#include <gtest/gtest.h>

#include "game/physics/rigid_body_desc.h"
#include "game/physics/shape_codes.h"
#include "tests/game/physics/physics_fixture.h"

namespace {

// A cube in two sub-parts (the corners of its bottom and top faces) with the
// materials "stone_wall_2" and "wood".
const float kCube[24] = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
TwoSubPartModel* g_model = nullptr;
// A plain function pointer cannot carry the fixture with it, hence the global. The object is
// ignored, so any object, or none, gets the same model.
SkinCollisionModel* TheModel(const Object*) {
    return g_model != nullptr ? &g_model->model : nullptr;
}

class PartShapeTest : public PhysicsTest {
  protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        g_model = &m_cube;
        SetCollisionModelSource(&TheModel);
    }
    void TearDown() override {
        // The cached shapes hang on m_cube's part, which does not free them itself, and they are
        // let go while the game still exists. The source is taken out next, so that nothing can
        // reach the cube once the fixture is gone.
        FreePartShapeCache(&m_cube.part);
        SetCollisionModelSource(nullptr);
        g_model = nullptr;
        PhysicsTest::TearDown();
    }
    // Wood is given a density but no friction or restitution, so tests can see where those come
    // from. Barrel and keg name the same property table and thus the same scales, while tun has a
    // table with another count.
    void LoadSettings() {
        ASSERT_TRUE(LoadTemplates(
            {{"settings",
              {PropValue::Float("stone_friction", 0.3f), PropValue::Float("stone_restitution", 0.2f),
               PropValue::Float("stone_density", 5.0f), PropValue::Bool("stone_rayCastDisable", true),
               PropValue::Float("wood_density", 0.5f), PropValue::Float("default_friction", 0.9f),
               PropValue::Float("default_restitution", 0.1f), PropValue::Float("default_density", 2.0f)}},
             {"scaled", {PropValue::Int("scale_total", 2), PropValue::Float("scale_value_0", 2.0f)}},
             {"other_scales", {PropValue::Int("scale_total", 3)}}},
            {{"global_settings", {}, {}, "settings"},
             {"barrel", {}, {}, "scaled"},
             {"keg", {}, {}, "scaled"},
             {"tun", {}, {}, "other_scales"}}));
    }
    // The values are set on the body and not on the object, because the body is where a material
    // without settings of its own looks for them.
    PhysicsObject* WithBody(float friction, float restitution) {
        PhysicsObject* o = MakeObject();
        Body(new PK_SphereShape(1.0f), PK_MOTION_DYNAMIC, 0, 0, 0, o);
        o->GetBody()->SetFriction(friction);
        o->GetBody()->SetRestitution(restitution);
        return o;
    }

    // Sub-part 0 is the bottom face, made of stone_wall_2, and sub-part 1 the top face, made of
    // wood.
    TwoSubPartModel m_cube{kCube, "stone_wall_2", "wood", "cube"};
};

TEST_F(PartShapeTest, MaterialsAreKeyedByTheirNameUpToTheFirstUnderscore) {
    LoadSettings();
    // The settings are looked up under "stone", while the record keeps its full name.
    CollisionMaterial* stone = ResolveMaterial(&m_cube.entries[0], nullptr);
    ASSERT_NE(stone, nullptr);
    EXPECT_STREQ(stone->name, "stone_wall_2");
    EXPECT_FLOAT_EQ(stone->friction, 0.3f);
    EXPECT_FLOAT_EQ(stone->restitution, 0.2f);
    EXPECT_FLOAT_EQ(stone->density, 5.0f);
    EXPECT_EQ(stone->rayCastDisable, 1);
    // Level geometry takes the defaults for what its key lacks.
    CollisionMaterial* wood = ResolveMaterial(&m_cube.entries[1], nullptr);
    EXPECT_FLOAT_EQ(wood->friction, 0.9f);
    // Its own 0.5 wins over the default density of 2.
    EXPECT_FLOAT_EQ(wood->density, 0.5f);
    // Once resolved, a record is shared as it is.
    PhysicsObject* o = WithBody(0.7f, 0.3f);
    // Asking on behalf of an object whose body has friction 0.7 changes nothing: the record
    // already holds 0.9 from the call without an object.
    EXPECT_EQ(ResolveMaterial(&m_cube.entries[1], o), wood);
    EXPECT_FLOAT_EQ(wood->friction, 0.9f);
}

TEST_F(PartShapeTest, AnObjectsPartFallsBackToItsBodyAndWithoutSettingsToTheDefaults) {
    LoadSettings();
    PhysicsObject* o = WithBody(0.7f, 0.3f);
    // Here the object's call is the first for this record, so the body's 0.7 and 0.3 are taken
    // ahead of the level's defaults of 0.9 and 0.1.
    CollisionMaterial* wood = ResolveMaterial(&m_cube.entries[1], o);
    EXPECT_FLOAT_EQ(wood->friction, 0.7f);
    EXPECT_FLOAT_EQ(wood->restitution, 0.3f);
    EXPECT_FLOAT_EQ(wood->density, 0.5f);
    // Without "global_settings": the object's values, or 0, 0 and 1 without an object.
    m_objects->UnloadLevel();
    // Uses the stone entry because it is still unresolved; the wood one would answer with the
    // values it got above.
    CollisionMaterial* bare = ResolveMaterial(&m_cube.entries[0], nullptr);
    EXPECT_FLOAT_EQ(bare->friction, 0.0f);
    EXPECT_FLOAT_EQ(bare->restitution, 0.0f);
    EXPECT_FLOAT_EQ(bare->density, 1.0f);
}

TEST_F(PartShapeTest, FindingTheSubPartOfATriangle) {
    // The second field counts indices, three to a triangle: 9 cover triangles 0 to 2 and the next
    // 30 cover 3 to 12. Triangle 13 starts at index 39, just past the end. The search goes by the
    // counts, so the index pointers may be null.
    SkinSubPart subParts[2] = {{0, 9, nullptr, 0, 0}, {1, 30, nullptr, 0, 0}};
    m_cube.part.subParts = subParts;
    const struct {
        int32_t triangle, subPart, part, kitSubPart;
        int expected;  // material entry, -1: none
    } cases[] = {
        {5, -1, 0, -1, 1},     // 15 < 9 + 30
        {2, -1, 0, -1, 0},     // 6 < 9
        {13, -1, 0, -1, -1},   // beyond the last sub-part
        {5, 0, 0, -1, 0},      // a given sub-part wins
        {5, -1, 0, 0, 0},      // then the kit's sub-part
        {-1, -1, -1, -1, -1},  // no part
        {0, -1, 7, -1, -1},    // a part the model does not have
    };
    for (const auto& c : cases) {
        CollisionMaterial* found = FindPartMaterial(c.triangle, c.subPart, nullptr, c.part, c.kitSubPart);
        // Compares addresses: the search must return the model's own record, not a copy of it.
        EXPECT_EQ(found, c.expected < 0 ? nullptr : &m_cube.materials[c.expected])
            << c.triangle << " " << c.subPart;
    }
    // The local table dies with this function, so the part gets its real sub-parts back before
    // TearDown uses it.
    m_cube.part.subParts = m_cube.subParts;
}

TEST_F(PartShapeTest, AConvexPartIsItsHullAndAFlatOneBecomesAMesh) {
    // Goes in as the wish for a hull and comes back telling what was built; it turns false when
    // the code falls back to a mesh.
    bool convex = true;
    PartShapeSlot* whole = BuildPartShape(nullptr, &m_cube.part, -1, 2, &convex, -1);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(whole->shape, nullptr);
    EXPECT_TRUE(convex);
    EXPECT_EQ(whole->shape->GetType(), PK_SHAPE_CONVEX_VERTICES);
    EXPECT_EQ(whole->shape->GetUserCode(), PartShapeCode(2, -1));
    // The cube has sides of 2, so its volume and its mass are 8.
    EXPECT_NEAR(whole->mass.mass, 8.0f, 1e-3f) << "density 1";
    EXPECT_EQ(BuildPartShape(nullptr, &m_cube.part, -1, 2, &convex, -1), whole) << "cached";

    // A sub-part alone is the flat bottom face: its hull fails.
    PartShapeSlot* bottom = BuildPartShape(nullptr, &m_cube.part, 0, 2, &convex, -1);
    ASSERT_NE(bottom->shape, nullptr);
    EXPECT_FALSE(convex);
    EXPECT_EQ(bottom->shape->GetType(), PK_SHAPE_BV_TREE);
    EXPECT_EQ(bottom->shape->GetUserCode(), SHAPE_CODE_NEW_TREE);
    // The tree has a code of its own; the part and sub-part are written on the mesh inside it.
    EXPECT_EQ(static_cast<PK_BvTreeShape*>(bottom->shape)->GetMesh()->GetUserCode(), PartShapeCode(2, 0));
    // A flat mesh has no volume to weigh, so it gets a mass of 1.
    EXPECT_FLOAT_EQ(bottom->mass.mass, 1.0f);
    EXPECT_EQ(BuildPartShape(nullptr, &m_cube.part, 5, 2, &convex, -1), nullptr) << "no such sub-part";
}

TEST_F(PartShapeTest, TemplatesWithTheSameScalesShareThePartsShapes) {
    LoadSettings();
    const ObjectTemplate* barrel = m_objects->FindTemplate("barrel");
    const ObjectTemplate* keg = m_objects->FindTemplate("keg");
    const ObjectTemplate* tun = m_objects->FindTemplate("tun");
    ASSERT_NE(barrel, nullptr);
    bool convex = true;
    PartShapeSlot* first = BuildPartShape(barrel, &m_cube.part, -1, 0, &convex, 0);
    ASSERT_NE(first->shape, nullptr);
    // Variant 0 takes scale_value_0 = 2, and mass grows with its cube: 8 * 2^3 = 64.
    EXPECT_NEAR(first->mass.mass, 64.0f, 1e-2f) << "scaled by 2";
    EXPECT_EQ(m_cube.part.cache->entries.size(), 3u);
    // Matching scales are enough to share: another template gets the very same slot.
    EXPECT_EQ(BuildPartShape(keg, &m_cube.part, -1, 0, &convex, 0), first);
    // Another count of variants is reported; the part keeps its cache and still serves.
    PartShapeSlot* third = BuildPartShape(tun, &m_cube.part, -1, 0, &convex, 2);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->shape, nullptr);
    EXPECT_EQ(m_cube.part.cache->entries.size(), 4u);
}

// The flat bottom face (z = -1, x and y within 1) of a template scaled by 2
// is a mesh tree at z = -2 reaching 2 out: rays and bodies meet it there.
TEST_F(PartShapeTest, AScaledMeshTreeKeepsItsScale) {
    LoadSettings();
    bool convex = false;
    PartShapeSlot* bottom = BuildPartShape(m_objects->FindTemplate("barrel"), &m_cube.part, 0, 0, &convex, 0);
    ASSERT_NE(bottom, nullptr);
    ASSERT_NE(bottom->shape, nullptr);
    ASSERT_EQ(bottom->shape->GetType(), PK_SHAPE_BV_TREE);
    PK_RayInput ray{{1.6f, 1.6f, 5.0f}, {1.6f, 1.6f, -5.0f}};
    PK_RayHit hit;
    ASSERT_TRUE(bottom->shape->CastRay(ray, hit)) << "beyond the unscaled face, inside the scaled one";
    // The ray is 10 long and starts at z = 5, so reaching z = -2 takes a fraction of 0.7.
    EXPECT_NEAR(5.0f - 10.0f * hit.fraction, -2.0f, 1e-3f);
    float lo[3], hi[3];
    PK_Transform identity;
    PK_SetIdentity(identity);
    bottom->shape->GetAabb(identity, 0.0f, lo, hi);
    EXPECT_NEAR(hi[0], 2.0f, 0.11f);

    // A ball dropped over the face's scaled corner comes to rest on it.
    bottom->shape->AddReference();
    Body(bottom->shape, PK_MOTION_FIXED, 0, 0, 0);
    // At 1.7 the ball is outside the unscaled face, which ends at 1, and would drop past it.
    PhysicsBody* ball = Body(new PK_SphereShape(0.25f), PK_MOTION_DYNAMIC, 1.7f, 1.7f, 0.0f, MakeObject());
    Run(120);
    EXPECT_NEAR(Z(ball), -2.0f + 0.25f, 0.15f);
}

TEST_F(PartShapeTest, BodiesOfPartsTakeTheirDensitiesOnce) {
    LoadSettings();
    PhysicsObject* o = MakeObject();
    o->SetDensity(3.0f);
    RigidBodyDesc whole;
    SetupPartCollision(o, 0, true, false, &whole);
    ASSERT_NE(whole.shape, nullptr);
    EXPECT_EQ(whole.shape->GetUserCode(), PartShapeCode(0, -1));
    // The object's density of 3 applies to the whole hull: 8 * 3 = 24. The slot is shared, so
    // multiplying again for the second description would make it 72.
    EXPECT_NEAR(whole.massProperties.mass, 24.0f, 1e-2f);
    EXPECT_EQ(whole.motionType, 2);
    RigidBodyDesc again;
    SetupPartCollision(o, 0, true, false, &again);
    EXPECT_NEAR(again.massProperties.mass, 24.0f, 1e-2f) << "scaled by the first user only";

    RigidBodyDesc parts;
    // The fourth argument asks for the sub-parts as separate children rather than one hull of the
    // whole part.
    SetupPartCollision(o, 0, true, true, &parts);
    ASSERT_NE(parts.shape, nullptr);
    EXPECT_EQ(parts.shape->GetType(), PK_SHAPE_LIST);
    EXPECT_EQ(parts.shape->GetUserCode(), SHAPE_CODE_PART_LIST);
    ASSERT_EQ(parts.shape->GetChildCount(), 2);
    EXPECT_EQ(parts.shape->GetChild(0)->GetUserCode(), PartShapeCode(0, 1)) << "last sub-part first";
    // Flat faces are meshes of mass 1, scaled by stone's 5 and wood's 0.5.
    EXPECT_NEAR(parts.massProperties.mass, 5.5f, 1e-3f);
    // A filled description holds a reference to its shape, which its user has to release.
    for (RigidBodyDesc* d : {&whole, &again, &parts}) d->shape->RemoveReference();
}

// A body of mesh collision is built from the model it is given, not from
// the model the object (here none: the level's) would have.
TEST_F(PartShapeTest, MeshCollisionIsBuiltFromTheModelGiven) {
    // The slab reaches 5 in x and y where the installed cube reaches 1, so the bounds tell which
    // model was used.
    const float slab[24] = {-5, -5, -1, 5, -5, -1, 5, 5, -1, -5, 5, -1, -5, -5, 1, 5, -5, 1, 5, 5, 1, -5, 5, 1};
    TwoSubPartModel other{slab, "stone", "wood", "slab"};
    RigidBodyDesc desc;
    Object::BuildMeshCollision(m_physics, nullptr, &other.model, 1, 0, &desc);
    ASSERT_NE(desc.shape, nullptr);
    EXPECT_NE(other.part.cache, nullptr);
    EXPECT_EQ(m_cube.part.cache, nullptr) << "the installed model is not touched";
    float lo[3], hi[3];
    PK_Transform identity;
    PK_SetIdentity(identity);
    desc.shape->GetAabb(identity, 0.0f, lo, hi);
    EXPECT_GT(hi[0], 4.9f);
    desc.shape->RemoveReference();
    // TearDown frees the cache of m_cube alone, so this model's cache has to go here, before the
    // model leaves scope.
    FreePartShapeCache(&other.part);
}

}  // namespace
