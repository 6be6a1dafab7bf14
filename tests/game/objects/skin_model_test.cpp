// Collision models built from the level's skins at template load, read by
// the real loaders: part shapes, materials, bind-pose vertices, reference
// matrices and constraint records; objects that collide with their polygons
// and mark their footprint; and a character that dies into its ragdoll.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/anim/anm_anim.h"
#include "engine/core/kiv_clock.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/landscape/landscape_system.h"
#include "game/levelobjects/bridge_object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_template.h"
#include "game/physics/part_shapes.h"
#include "game/physics/rigid_body_desc.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_world.h"
#include "tests/game/physics/physics_fixture.h"
#include "tests/support/landscape_writer.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kKill = 77;

// A node's placement: position, rotation about an axis (degrees).
ANM_Transform Place(float x, float y, float z, int axis, float degrees) {
    ANM_Transform t{};
    t.position[0] = x;
    t.position[1] = y;
    t.position[2] = z;
    const float h = degrees * kPi / 360.0f;
    t.rotation[3] = std::cos(h);
    t.rotation[axis] = std::sin(h);
    t.scale[0] = t.scale[1] = t.scale[2] = 1.0f;
    t.flags = 0x11;
    return t;
}

// The soldier's skeleton: pelvis (root) turned a quarter about z, spine above
// it leaning about x, head above the spine. Static nodes, no tracks.
struct Skeleton {
    explicit Skeleton(float lean)
        : local{Place(0, 0, 2, 2, 90), Place(0, 0, 1, 0, lean), Place(0, 0, 1, 0, 0)} {
        for (int i = 0; i < 3; ++i) {
            KIV_Matrix m;
            KIV_Matrix::SetFromTransform(m, local[i]);
            if (i == 0)
                world[0] = m;
            else
                KIV_Matrix::Multiply(m, world[i], world[i - 1]);
        }
    }
    AnmTreeSpec Tree() const {
        AnmTreeSpec tree{"body", "", {}};
        for (int i = 0; i < 3; ++i) {
            AnmNodeSpec node;
            node.name = kNames[i];
            node.parent = i == 0 ? "" : kNames[i - 1];
            for (int k = 0; k < 3; ++k) node.position[k] = local[i].position[k];
            for (int k = 0; k < 4; ++k) node.rotation[k] = local[i].rotation[k];
            node.flags = local[i].flags;
            tree.nodes.push_back(node);
        }
        return tree;
    }
    static constexpr const char* kNames[3] = {"pelvis", "spine", "head"};
    ANM_Transform local[3];
    KIV_Matrix world[3];
};

// The soldier's collision skin: one box per bone, given in the bone's space
// and stored in the model's space at the collision pose (each mesh weighted
// to its bone, whose bind matrix is the inverse of the bone's world matrix),
// and the joints between them.
struct Boxes {
    // min x, y, z, max x, y, z in the bone's space.
    static constexpr float kBox[3][6] = {{-0.4f, -0.3f, -2.0f, 0.4f, 0.3f, 0.5f},  // the legs too
                                         {-0.4f, -0.25f, 0.1f, 0.4f, 0.25f, 0.9f},
                                         {-0.2f, -0.2f, 0.1f, 0.2f, 0.2f, 0.5f}};
    static SknMeshSpec Mesh(const Skeleton& pose, int bone) {
        SknMeshSpec mesh =
            SknBoneBoxMesh("part_" + std::to_string(bone) + "_" + Skeleton::kNames[bone],  // in bone order
                           Skeleton::kNames[bone], kBox[bone], kBox[bone] + 3, pose.world[bone].m);
        SknMaterial flesh;
        flesh.collision = "flesh_soft";
        mesh.materialSpecs = {flesh};
        return mesh;
    }
    static SknImageSpec Skin(const Skeleton& pose) {
        SknImageSpec skin =
            SknNamed("models\\soldier_col.skn", {{"default", {Mesh(pose, 0), Mesh(pose, 1), Mesh(pose, 2)}}});
        // A hinge at the spine's joint about its x axis, a ragdoll joint at the neck.
        const float x[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        float waist[3], spineX[3], neck[3], headUp[3], headX[3];
        for (int k = 0; k < 3; ++k) {
            waist[k] = pose.world[1].m[4 * k + 3];
            neck[k] = pose.world[2].m[4 * k + 3];
        }
        KIV_Matrix::TransformPointsMasked(x, 1, pose.world[1], spineX, KIV_MATRIX_HAS_3X3);
        KIV_Matrix::TransformPointsMasked(up, 1, pose.world[2], headUp, KIV_MATRIX_HAS_3X3);
        KIV_Matrix::TransformPointsMasked(x, 1, pose.world[2], headX, KIV_MATRIX_HAS_3X3);
        skin.constraints = {SknHinge("pelvis", "spine", waist, spineX, -0.6f, 0.6f),
                            SknRagdollJoint("spine", "head", neck, headUp, headX)};
        return skin;
    }
};

// A flat square of 25 units a side at height 0.5 (a table top), in one skin.
SknImageSpec Table() {
    FlatLandscape top;
    top.nx = top.ny = 1;
    top.cellSize = 25.0f;
    top.z = 0.5f;
    top.name = "models\\table.skn";
    return SknNamed(top.name, {{"default", {FlatGroundMesh(top)}}});
}

class SkinModelTest : public PhysicsTest {
  protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        // The walk leans the spine back; the collision variant stands upright (30 degrees forward).
        const Skeleton walk(-20.0f);
        std::vector<SknImageSpec> skins = {Boxes::Skin(m_pose), Table()};
        std::vector<AnmImageSpec> anims = {AnmNamed("anims\\soldier_walk.anm", 0, 30, 30, 1, {walk.Tree()}),
                                           AnmNamed("anims\\soldier_col.anm", 0, 30, 30, 1, {m_pose.Tree()})};
        const auto skinChunk = WriteSkinChunk(skins);
        const auto animChunk = WriteAnimChunk(anims);
        ASSERT_TRUE(m_objects->LoadSkinsFromMemory(skinChunk.data(), uint32_t(skinChunk.size())));
        ASSERT_TRUE(m_objects->LoadAnimsFromMemory(animChunk.data(), uint32_t(animChunk.size())));
        ASSERT_TRUE(LoadTemplates(
            {{"settings",
              {PropValue::Float("default_friction", 0.8f), PropValue::Float("flesh_density", 2.0f)}},
             {"soldier_props",
              {PropValue::String("behavior", "genericai"), PropValue::String("ref_anim_name", "soldier_walk"),
               PropValue::Int("collision_lod_index", 0), PropValue::Float("hit_ragdoll", 0.0f),
               PropValue::Word("receive_trigger_kill", kKill), PropValue::Float("collision_radius", 1.0f),
               PropValue::Int("scale_total", 1), PropValue::Float("scale_value_0", 2.0f)}},
             // A fixed prop that collides with its polygons, and a scenery
             // animation player of the same shape (which marks its footprint).
             {"table_props", {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}},
             {"rug_props", {PropValue::String("behavior", "anim_player")}},
             {"bridge_props",
              {PropValue::String("behavior", "bridge_debri"), PropValue::Int("collision_lod_index", 0)}}},
            {{"global_settings", {}, {}, "settings"},
             {"soldier", {"soldier_walk", "soldier_col"}, {"soldier_col"}, "soldier_props"},
             {"table", {"table_ref"}, {"table"}, "table_props"},
             {"rug", {"table_ref"}, {"table"}, "rug_props"},
             {"bridge", {"soldier_walk", "soldier_col"}, {"soldier_col"}, "bridge_props"}}));
        // The ground: 60 units square around the origin at height 0.
        FlatLandscape ground;
        ground.nx = ground.ny = 6;
        ground.x0 = ground.y0 = -30.0f;
        const auto payload = WriteLandscapeChunk(FlatLandscapeSpec(ground));
        ASSERT_TRUE(m_game->m_landscape->LoadFromMemory(payload.data(), uint32_t(payload.size())));
    }
    void TearDown() override {
        m_objects->UnloadLevel();
        m_objects->Update(0.0f);
        m_game->m_landscape->Unload();
        PhysicsTest::TearDown();
    }
    Object* Create(const char* name, float x, float y, float z) {
        KIV_Matrix at;
        const float position[3] = {x, y, z};
        KIV_Matrix::SetTranslation(at, position);
        return CreateObject(nullptr, name, m_objects, &at, 1023, nullptr, nullptr, nullptr, 0,
                            OBJECT_TYPE_NONE, 0);
    }
    void Frames(float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f) {
            g_kivClock.dt = 1.0f / 60.0f;
            g_kivClock.now += g_kivClock.dt;
            m_objects->Update(g_kivClock.dt);
            m_physics->Step(1, 1.0f / 60.0f);
        }
    }
    SkinCollisionModel* Model(const char* name) {
        return m_objects->GetCollisionModel(m_objects->FindTemplate(name));
    }

    Skeleton m_pose{30.0f};
};

TEST_F(SkinModelTest, TemplatesGetCollisionModelsFromTheirSkins) {
    const ObjectTemplate* soldier = m_objects->FindTemplate("soldier");
    ASSERT_NE(soldier, nullptr);
    EXPECT_EQ(soldier->m_collisionFlags & 0x4u, 0x4u) << "the template has a collision model";
    SkinCollisionModel* model = Model("soldier");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->partCount, 3u);
    for (uint32_t p = 0; p < 3; ++p) {
        const SkinCollisionPart& part = model->parts[p];
        // The part's vertices are its box in its bone's space, around the box's centre.
        ASSERT_NE(part.reference, nullptr);
        const float* box = Boxes::kBox[p];
        const float centre[3] = {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(part.reference->m[4 * k + 3], centre[k], 1e-4f) << p;
        ASSERT_EQ(part.vertexCount, 8u);
        EXPECT_NEAR(part.vertices[0], box[0] - centre[0], 1e-4f);
        EXPECT_NEAR(part.vertices[2], box[2] - centre[2], 1e-4f);
        // Its placement puts it back where the skin stored it.
        float corner[3] = {part.vertices[21], part.vertices[22], part.vertices[23]};
        KIV_Matrix::TransformPoints(corner, 1, *part.placement, corner);
        const float local[3] = {box[3], box[4], box[5]};
        float stored[3];
        KIV_Matrix::TransformPoints(local, 1, m_pose.world[p], stored);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(corner[k], stored[k], 1e-3f) << p;
        ASSERT_NE(part.boneNode, nullptr);
        EXPECT_STREQ(ANM_GetNodeName(static_cast<const ANM_Node*>(part.boneNode)), Skeleton::kNames[p]);
        // Its material is named by the skin and tuned by the level's settings.
        CollisionMaterial* material =
            ResolveMaterial(&part.materials[part.subParts[0].materialEntry], nullptr);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->name, "flesh_soft");
        EXPECT_FLOAT_EQ(material->density, 2.0f);
        // Shapes were built at load: unscaled and at the template's one scale.
        ASSERT_NE(part.cache, nullptr);
        ASSERT_EQ(part.cache->entries.size(), 2u);
        EXPECT_NE(part.cache->entries[0].shape, nullptr);
        EXPECT_NE(part.cache->entries[1].shape, nullptr);
        EXPECT_NEAR(part.cache->entries[1].mass.volume, 8.0f * part.cache->entries[0].mass.volume,
                    0.1f * part.cache->entries[0].mass.volume)
            << "twice the size";
    }
    ASSERT_EQ(model->constraintCount, 2u);
    EXPECT_STREQ(model->constraintBones[0], "pelvis");
    EXPECT_STREQ(model->constraintBones[1], "spine");
    EXPECT_STREQ(model->constraintBones[2], "spine");
    EXPECT_STREQ(model->constraintBones[3], "head");
}

// A table that collides with its polygons holds up a ball dropped on it.
TEST_F(SkinModelTest, APropThatCollidesWithItsPolygonsHoldsUpABall) {
    Object* table = Create("table", 0.0f, 0.0f, 0.0f);
    ASSERT_NE(table, nullptr);
    m_objects->Update(0.0f);
    ASSERT_TRUE(table->IsBodyInWorld());
    PhysicsObject* owner = MakeObject();
    PhysicsBody* ball =
        Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 20.0f, 20.0f, 5.0f, owner, 0x170001);
    for (int i = 0; i < 120; ++i) m_physics->Step(1, 1.0f / 60.0f);
    // On the top (0.5) with its radius, the mesh's 0.1 of skin at most between them.
    EXPECT_NEAR(Z(ball), 0.5f + 0.5f + 0.05f, 0.1f) << "on the table top, not on the ground";
}

// Scenery marks the cells its model covers in the navigation grid.
TEST_F(SkinModelTest, SceneryMarksItsFootprintInTheNavigationGrid) {
    PathingGrid* grid = m_game->m_pathingGrid;
    ASSERT_TRUE(grid->IsBuilt());
    int32_t column = 0, row = 0;
    ASSERT_TRUE(grid->WorldToCell(22.0f, 22.0f, &column, &row));
    ASSERT_TRUE(grid->IsCellFree(row, column));
    ASSERT_NE(Create("rug", 0.0f, 0.0f, 0.0f), nullptr);
    EXPECT_FALSE(grid->IsCellFree(row, column)) << "under the rug's far corner";
    ASSERT_TRUE(grid->WorldToCell(5.0f, 5.0f, &column, &row));
    EXPECT_FALSE(grid->IsCellFree(row, column)) << "under the rug";
    ASSERT_TRUE(grid->WorldToCell(-15.0f, -15.0f, &column, &row));
    EXPECT_TRUE(grid->IsCellFree(row, column)) << "beside the rug";
}

// The soldier's kill trigger lays it down as a ragdoll: posed at the collision
// variant's stance (not its walk), its bodies fall onto the ground, stay
// jointed and come to rest.
TEST_F(SkinModelTest, AKilledSoldierFallsAsAJointedRagdollAndComesToRest) {
    // Made in the air, it dies before it lands.
    Object* object = Create("soldier", 0.0f, 0.0f, 6.0f);
    ASSERT_NE(object, nullptr);
    auto* soldier = dynamic_cast<GenericAIObject*>(object);
    ASSERT_NE(soldier, nullptr);
    Frames(1.0f / 30.0f);
    RagdollBody* bodies = soldier->GetRagdollBodies();
    ASSERT_NE(bodies, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NE(bodies[i].body, nullptr);
    EXPECT_FALSE(soldier->IsRagdollSimulating());

    const int constraintsBefore = m_physics->GetKitWorld()->GetConstraintCount();
    soldier->OnTrigger(nullptr, kKill);
    EXPECT_EQ(soldier->GetState(), AI_STATE_RAGDOLL);
    Frames(1.0f / 60.0f);
    ASSERT_TRUE(soldier->IsRagdollSimulating());
    EXPECT_EQ(m_physics->GetKitWorld()->GetConstraintCount(), constraintsBefore + 2);
    // Posed from the collision variant: each body at its bone times its part's reference.
    KIV_Matrix root;
    soldier->GetTransform(&root);
    float lowest = 1e9f;
    float joints[2][2][3];  // per constraint, the pivot in body A's and body B's frame
    for (int i = 0; i < 3; ++i) {
        PK_Transform t;
        bodies[i].body->GetTransform(&t);
        const float* box = Boxes::kBox[i];
        const float centre[3] = {(box[0] + box[3]) / 2, (box[1] + box[4]) / 2, (box[2] + box[5]) / 2};
        float expected[3];
        KIV_Matrix::TransformPoints(centre, 1, m_pose.world[i], expected);
        KIV_Matrix::TransformPoints(expected, 1, root, expected);
        float at[3];
        bodies[i].body->GetPosition(at);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], expected[k], 0.05f) << "part " << i;
        lowest = std::fmin(lowest, at[2]);
    }
    const int pairs[2][2] = {{0, 1}, {1, 2}};
    for (int c = 0; c < 2; ++c) {
        float pivot[3];
        for (int k = 0; k < 3; ++k) pivot[k] = m_pose.world[c + 1].m[4 * k + 3];
        KIV_Matrix::TransformPoints(pivot, 1, root, pivot);
        for (int s = 0; s < 2; ++s) {
            PK_Transform t;
            bodies[pairs[c][s]].body->GetTransform(&t);
            PK_InverseTransformPoint(t, pivot, joints[c][s]);
        }
    }
    Frames(3.0f);
    float rest = 1e9f;
    for (int i = 0; i < 3; ++i) {
        float at[3], v[3];
        bodies[i].body->GetPosition(at);
        bodies[i].body->GetLinearVelocity(v);
        rest = std::fmin(rest, at[2]);
        EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.2f) << "part " << i << " at rest";
        EXPECT_GT(at[2], 0.0f) << "part " << i << " above the ground";
    }
    EXPECT_LT(rest, lowest - 3.0f) << "fell";
    // Every joint's two anchors still meet: the solver's four iterations a
    // substep leave a joint a few hundredths apart under the parts' weight; a
    // joint that let go would be as far apart as the parts fell.
    constexpr float kJointTolerance = 0.15f;
    for (int c = 0; c < 2; ++c) {
        float ends[2][3];
        for (int s = 0; s < 2; ++s) {
            PK_Transform t;
            bodies[pairs[c][s]].body->GetTransform(&t);
            PK_TransformPoint(t, joints[c][s], ends[s]);
        }
        const float gap = std::sqrt((ends[0][0] - ends[1][0]) * (ends[0][0] - ends[1][0]) +
                                    (ends[0][1] - ends[1][1]) * (ends[0][1] - ends[1][1]) +
                                    (ends[0][2] - ends[1][2]) * (ends[0][2] - ends[1][2]));
        EXPECT_LT(gap, kJointTolerance) << "joint " << c;
    }
}

// A bridge's simulation switch (kept in saved games) turns its ragdoll on,
// posed and joined, and off again.
TEST_F(SkinModelTest, ABridgeSwitchesItsRagdollAsItsSwitchSays) {
    auto* bridge = dynamic_cast<BridgeObject*>(Create("bridge", 10.0f, 0.0f, 0.0f));
    ASSERT_NE(bridge, nullptr);
    ASSERT_NE(bridge->GetRagdollBodies(), nullptr);
    uint8_t* active = nullptr;
    for (const SaveTableEntry* e = bridge->GetSaveTable(); e->kind != 0; ++e)
        if (e->name != nullptr && std::string(e->name) == "m_simulationActive")
            active = reinterpret_cast<uint8_t*>(bridge) + e->offset;
    ASSERT_NE(active, nullptr);
    Frames(1.0f / 30.0f);
    EXPECT_FALSE(bridge->IsRagdollSimulating());
    const int before = m_physics->GetKitWorld()->GetConstraintCount();

    bridge->PostInit();  // the reset due again
    *active = 1;         // switched on, as a saved game restores it
    Frames(1.0f / 60.0f);
    EXPECT_TRUE(bridge->IsRagdollSimulating());
    EXPECT_EQ(m_physics->GetKitWorld()->GetConstraintCount(), before + 2);
    EXPECT_TRUE(m_physics->IsBodyInWorld(bridge->GetRagdollBodies()[0].body));
    *active = 0;
    Frames(1.0f / 60.0f);
    EXPECT_FALSE(bridge->IsRagdollSimulating());
    EXPECT_FALSE(m_physics->IsBodyInWorld(bridge->GetRagdollBodies()[0].body));
}

}  // namespace
