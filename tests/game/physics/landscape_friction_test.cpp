// Contacts with a loaded landscape: the ground's parts carry the materials
// of its skin, resolved against the level's "global_settings" (the level's
// default friction and restitution where a material has no name of its
// own), and boxes on the ground slide, rest and sleep as friction says.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/landscape/landscape_system.h"
#include "tests/game/physics/physics_fixture.h"
#include "tests/support/landscape_writer.h"

namespace {

constexpr float kFriction = 0.6f;
constexpr float kStep = 1.0f / 60.0f;
constexpr uint32_t kPropLayer = 0x30001;  // a prop layer that pairs with the landscape's
constexpr float kSkin = 0.1f;             // the radius of the ground's mesh

class LandscapeFrictionTest : public PhysicsTest {
  protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        ASSERT_TRUE(LoadTemplates(
            {{"settings",
              {PropValue::Float("default_friction", kFriction), PropValue::Float("default_restitution", 0.1f),
               PropValue::Float("mud_friction", 0.9f)}}},
            {{"global_settings", {}, {}, "settings"}}));
        m_ground.nx = m_ground.ny = 4;
        m_ground.x0 = m_ground.y0 = -20.0f;
    }
    void TearDown() override {
        m_game->m_landscape->Unload();
        PhysicsTest::TearDown();
    }
    void LoadGround() {
        const std::vector<uint8_t> payload = WriteLandscapeChunk(FlatLandscapeSpec(m_ground));
        ASSERT_TRUE(m_game->m_landscape->LoadFromMemory(payload.data(), uint32_t(payload.size())));
        ASSERT_NE(m_game->m_landscape->GetBody(), nullptr);
    }
    // A unit cube of the given friction owned by an object of its own, centred
    // at the point, turned about y by the angle (degrees).
    PhysicsBody* Box(float x, float y, float z, float turnY = 0.0f) {
        PhysicsObject* owner = MakeObject();
        const float half[3] = {0.5f, 0.5f, 0.5f};
        PhysicsBody* body = Body(new PK_BoxShape(half), PK_MOTION_DYNAMIC, x, y, z, owner, kPropLayer);
        body->SetFriction(kFriction);
        body->SetRestitution(0.0f);
        const float a = turnY * 3.14159265f / 360.0f;
        const float rotation[4] = {0.0f, std::sin(a), 0.0f, std::cos(a)};
        const float at[3] = {x, y, z};
        m_physics->MoveBody(body, at, rotation);
        return body;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) m_physics->Step(1, kStep);
    }
    static void Position(const PhysicsBody* body, float* out) { body->GetPosition(out); }
    static float Speed(const PhysicsBody* body) {
        float v[3];
        body->GetLinearVelocity(v);
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }

    FlatLandscape m_ground;
};

TEST_F(LandscapeFrictionTest, TheGroundsPartsCarryTheirMaterialsAndTheLevelsDefaults) {
    m_ground.material = "mud_bank";
    LoadGround();
    // Triangle 0 of the ground's only part: the material named in its skin.
    CollisionMaterial* mud = FindPartMaterial(0, -1, nullptr, 0, -1);
    ASSERT_NE(mud, nullptr);
    EXPECT_STREQ(mud->name, "mud_bank");
    EXPECT_FLOAT_EQ(mud->friction, 0.9f);
    EXPECT_FLOAT_EQ(mud->restitution, 0.1f) << "the level's default where mud has no value";

    // A material without a name takes the level's defaults.
    m_ground.material.clear();
    LoadGround();
    CollisionMaterial* plain = FindPartMaterial(3, -1, nullptr, 0, -1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->name, nullptr);
    EXPECT_FLOAT_EQ(plain->friction, kFriction);
    EXPECT_FLOAT_EQ(plain->restitution, 0.1f);
}

// Launched at 5 units a second, a box whose friction and the ground's are
// 0.6 stops after v^2 / (2 mu g) = 0.324 units. Stepped in substeps, the
// slide is shorter by about half a substep's travel (the position moves with
// the velocity after each step's friction), and the stop falls within one
// more substep: within 1.5 v dt = 0.125 of the distance.
TEST_F(LandscapeFrictionTest, ASlidingBoxStopsWhereFrictionSays) {
    LoadGround();
    PhysicsBody* box = Box(0.0f, 0.0f, 0.5f);
    Steps(30);
    float start[3];
    Position(box, start);
    ASSERT_NEAR(start[2], 0.5f + kSkin, 0.05f);
    const float v0 = 5.0f;
    const float launch[3] = {v0, 0.0f, 0.0f};
    m_physics->SetBodyLinearVelocity(box, launch);
    Steps(180);
    float end[3];
    Position(box, end);
    const float expected = v0 * v0 / (2.0f * kFriction * PHYSICS_GRAVITY);
    EXPECT_NEAR(end[0] - start[0], expected, 1.5f * v0 * kStep) << "stopping distance";
    EXPECT_LT(Speed(box), 0.05f);
}

// tan 15 degrees = 0.27 is well below the friction 0.6: a box laid on the
// slope stays where it was laid.
TEST_F(LandscapeFrictionTest, ABoxOnAFifteenDegreeSlopeRests) {
    m_ground.slope = 15.0f;
    LoadGround();
    const float angle = 15.0f * 3.14159265f / 180.0f;
    // On the slope at x = 0 (20 units up from x0), lifted half a box along the slope's normal.
    const float surface = 20.0f * std::tan(angle);
    const float x = -0.5f * std::sin(angle), z = surface + 0.5f * std::cos(angle) + 0.01f;
    PhysicsBody* box = Box(x, 0.0f, z, -15.0f);
    Steps(30);
    float laid[3];
    Position(box, laid);
    Steps(180);
    float end[3];
    Position(box, end);
    EXPECT_NEAR(end[0], laid[0], 0.05f) << "slid down the slope";
    EXPECT_NEAR(end[2], laid[2], 0.05f);
    EXPECT_LT(Speed(box), 0.05f);
}

TEST_F(LandscapeFrictionTest, AStackOfFiveBoxesIsAsleepAfterFiveSeconds) {
    LoadGround();
    std::vector<PhysicsBody*> stack;
    for (int i = 0; i < 5; ++i) stack.push_back(Box(0.0f, 0.0f, 0.5f + 1.001f * float(i)));
    Steps(300);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(stack[size_t(i)]->IsActive()) << "box " << i << " still moves";
        float at[3];
        Position(stack[size_t(i)], at);
        EXPECT_NEAR(at[0], 0.0f, 0.25f) << "box " << i << " has left the stack";
        EXPECT_NEAR(at[2], 0.5f + kSkin + float(i), 0.1f) << "box " << i;
    }
}

}  // namespace
