// What an object does to be seen: bounds, the frustum test, the level of
// detail by size, sort depth, fading and the shadow fade.
#include <gtest/gtest.h>

#include <cmath>

#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/render/render_system.h"
#include "game/render/shadow_texture.h"
#include "tests/game/objects/world_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

class ObjectRenderTest : public ObjectWorldTest {
  protected:
    void SetUp() override {
        ObjectWorldTest::SetUp();
        const std::vector<std::string> fourLods = {"lod_a", "lod_b", "lod_c", "lod_d"};
        ASSERT_TRUE(LoadTemplates(
            {{"lod_props",
              {PropValue::Int("lodcutoff_0", 100), PropValue::Int("lodcutoff_1", 400),
               PropValue::Int("lodcutoff_2", 1000)}},
             {"skip_props",
              {PropValue::Int("collision_lod_index", 1), PropValue::Int("lodcutoff_0", 100),
               PropValue::Int("lodcutoff_1", 400), PropValue::Int("lodcutoff_2", 1000)}},
             {"shadow_props",
              {PropValue::Bool("shadow_enable", true), PropValue::Float("shadow_radius_min", 10.0f),
               PropValue::Float("shadow_radius_max", 20.0f)}},
             {"steady_props", {PropValue::Bool("shadow_enable", true)}}},
            {{"lodded", {"lodded_ref"}, fourLods, "lod_props"},
             {"skipping", {"skipping_ref"}, fourLods, "skip_props"},
             {"shadowed", {}, {}, "shadow_props"},
             {"steady", {}, {}, "steady_props"},
             {"bare", {}, {}, ""}}));
        // The camera at the origin, looking down -z (the identity view).
        KIV_Matrix::SetIdentity(m_game->m_cameraMat);
    }
};

TEST_F(ObjectRenderTest, LevelOfDetailFollowsTheProjectedSizeAndTheModelDetailOption) {
    // 60 degrees of view: 100 units ahead project to 57.735 units at option 4.
    const struct {
        const char* templateName;
        float z;
        int32_t option;
        int32_t lod;
    } cases[] = {
        {"lodded", -100.0f, 4, 0},    // size 57.7
        {"lodded", -100.0f, 3, 1},    // 115.5
        {"lodded", -100.0f, 2, 1},    // 255.9
        {"lodded", -100.0f, 1, 2},    // 511.9
        {"lodded", -100.0f, 0, 3},    // 1023.8: the last level's cut-off is never passed
        {"lodded", 100.0f, 4, 0},     // behind the camera: depth 0, size = offset 0
        {"lodded", 100.0f, 0, 1},     // size = offset 100: a tie goes to the coarser level
        {"skipping", -100.0f, 3, 2},  // the collision level is skipped
        {"skipping", -100.0f, 4, 0},
    };
    for (const auto& c : cases) {
        m_game->m_options.m_modelLod = c.option;
        Object* o = Make(c.templateName, 0, 0, c.z);
        o->SelectLod();
        EXPECT_EQ(o->GetLod(), c.lod) << c.templateName << " " << c.z << " " << c.option;
        o->Remove();
    }
}

// The camera may move or change its field of view between two objects'
// choices: each choice sees the camera as it is then.
TEST_F(ObjectRenderTest, LevelOfDetailSeesTheCameraAsItIsAtEachChoice) {
    ASSERT_NE(m_game->m_camera, nullptr);
    const float wide = m_game->m_camera->GetFOV();  // 60 degrees
    const float narrow = 2.0f * std::atan(0.3f);
    const struct {
        float cameraZ, fov;
        int32_t lod;
    } steps[] = {
        {0.0f, wide, 0},      // depth 100: size 57.7
        {900.0f, wide, 2},    // depth 1000: size 577.4
        {900.0f, narrow, 1},  // size 300
        {900.0f, wide, 2},    // back to the wide view
        {0.0f, wide, 0},      // and to the first place
    };
    m_game->m_options.m_modelLod = 4;
    Object* o = Make("lodded", 0, 0, -100.0f);
    for (const auto& step : steps) {
        // The view matrix of a camera at (0, 0, z) looking down -z.
        KIV_Matrix::SetIdentity(m_game->m_cameraMat);
        m_game->m_cameraMat.m[11] = -step.cameraZ;
        m_game->m_cameraMat.flags |= KIV_MATRIX_TRANSLATION;
        m_game->m_camera->SetFOV(step.fov);
        o->SelectLod();
        EXPECT_EQ(o->GetLod(), step.lod) << step.cameraZ << " " << step.fov;
    }
    m_game->m_camera->SetFOV(wide);
}

TEST_F(ObjectRenderTest, TheCollisionCheatDrawsTheCollisionLevelAndAnObjectWithoutLevelsIsReported) {
    Template("skipping")->m_cheatMask = 0x400;
    m_game->m_cheatsActive = 0x400;
    Object* o = Make("skipping", 0, 0, -100);
    o->SelectLod();
    EXPECT_EQ(o->GetLod(), 1);
    m_game->m_cheatsActive = 0;
    Object* bare = Make("bare");
    DebugCapture capture;
    bare->SelectLod();
    EXPECT_EQ(bare->GetLod(), -1);
    EXPECT_NE(capture.All().find("Can't select LOD for object bare"), std::string::npos);
}

TEST_F(ObjectRenderTest, ModelsAreLookedUpOnlyInsideTheTable) {
    Object* o = Make("lodded");
    EXPECT_EQ(o->GetLodModel(0, -1), nullptr);
    EXPECT_EQ(o->GetLodModel(-1, 0), nullptr);
    EXPECT_EQ(o->GetLodModel(4, 0), nullptr);
    EXPECT_EQ(o->GetLodModel(0, 1), nullptr);
    EXPECT_EQ(Make("bare")->GetLodModel(0, 0), nullptr);
    EXPECT_EQ(o->GetCollisionLod(), 0);
    EXPECT_EQ(Make("skipping")->GetCollisionLod(), 1);
}

TEST_F(ObjectRenderTest, TheShadowFadesLinearlyInSquaredDistanceBetweenItsRadii) {
    const struct {
        float distance, factor;
        bool kept;
    } cases[] = {{5.0f, 1.0f, true},
                 {10.0f, 1.0f, true},
                 {15.0f, 0.58333f, true},
                 {20.0f, 0.58333f, false},
                 {30.0f, 0.58333f, false}};
    m_game->m_decals->Reset();  // the pool of shadow textures
    Object* o = Make("shadowed");
    for (const auto& c : cases) {
        const float at[3] = {c.distance, 0.0f, 0.0f};
        o->SetPosition(false, at);
        ShadowTexture* texture = o->UpdateShadowFade();
        EXPECT_NEAR(o->GetShadowFactor(), c.factor, 1e-4f) << c.distance;
        EXPECT_EQ(texture != nullptr, c.kept) << c.distance;
        EXPECT_EQ(o->GetShadowTexture(), texture) << c.distance;
        if (texture != nullptr) {
            EXPECT_EQ(texture->GetCaster(), o) << c.distance;
        }
    }
    EXPECT_EQ(m_game->m_decals->GetActiveShadowCount(), 0u) << "the last one, out of reach, was given back";
    // Without a maximum radius the shadow never fades.
    Object* steady = Make("steady", 500, 0, 0);
    ShadowTexture* texture = steady->UpdateShadowFade();
    EXPECT_FLOAT_EQ(steady->GetShadowFactor(), 1.0f);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(steady->UpdateShadowFade(), texture) << "kept from frame to frame";
    // A shadow switched off lets its texture go.
    steady->SetShadowActive(false);
    EXPECT_FALSE(steady->IsShadowEnabled());
    EXPECT_EQ(steady->UpdateShadowFade(), nullptr);
    EXPECT_EQ(steady->GetShadowTexture(), nullptr);
    EXPECT_EQ(texture->GetCaster(), nullptr);
    steady->SetShadowActive(true);
    EXPECT_TRUE(steady->IsShadowEnabled());
    EXPECT_FALSE(Make("bare")->IsShadowEnabled());
}

TEST_F(ObjectRenderTest, BoundsScaleWithTheObjectAndTheFrustumKeepsWhatTouchesItsPlanes) {
    ObjectTemplate* t = Template("bare");
    t->m_centre[0] = 1.0f;
    t->m_centre[1] = 2.0f;
    t->m_centre[2] = 3.0f;
    t->m_radius = 1.0f;
    t->m_smallestHalfExtent = 0.5f;
    t->m_boxMin[0] = -1.0f;
    t->m_boxMax[2] = 4.0f;
    Object* o = Make("bare", 10, 0, 0);
    const float scale[3] = {2.0f, 2.0f, 2.0f};
    o->SetScale(scale);
    float centre[3], radius = 0.0f, lo[3], hi[3];
    o->GetBoundingSphere(centre, &radius, false);
    EXPECT_FLOAT_EQ(radius, 2.0f);
    EXPECT_FLOAT_EQ(centre[1], 4.0f);
    o->GetBoundingSphere(centre, &radius, true);
    EXPECT_NEAR(centre[0], 12.0f, 1e-4f);
    EXPECT_NEAR(centre[2], 6.0f, 1e-4f);
    o->GetInnerSphere(centre, &radius, false);
    EXPECT_FLOAT_EQ(radius, 1.0f);
    o->GetBoundingBox(lo, hi);
    EXPECT_FLOAT_EQ(lo[0], -2.0f);
    EXPECT_FLOAT_EQ(hi[2], 8.0f);

    EXPECT_TRUE(o->IsInFrustum());  // no planes: everything is in view
    // Inside where x >= 14: the sphere at x = 12 with radius 2 just touches the plane.
    const float touching[4] = {1.0f, 0.0f, 0.0f, -14.0f};
    m_game->m_render->SetFrustumPlanes(touching, 1);
    EXPECT_TRUE(o->IsInFrustum());
    const float beyond[4] = {1.0f, 0.0f, 0.0f, -14.01f};
    m_game->m_render->SetFrustumPlanes(beyond, 1);
    EXPECT_FALSE(o->IsInFrustum());
    o->SetRagdollSimulation(true, false, false, 0);
    EXPECT_TRUE(o->IsInFrustum());  // a ragdoll is always drawn
}

TEST_F(ObjectRenderTest, SortDepthUsesTheRagdollsPlaceWhileItSimulates) {
    Object* o = Make("bare", 0, 0, -20);
    KIV_Matrix view, drawn;
    KIV_Matrix::SetIdentity(view);
    const float at[3] = {0, 0, -50};
    KIV_Matrix::SetTranslation(drawn, at);
    EXPECT_FLOAT_EQ(o->GetSortDepth(&view, &drawn, nullptr), -50.0f);
    o->SetRagdollSimulation(true, false, false, 0);
    DebugCapture capture;
    EXPECT_FLOAT_EQ(o->GetSortDepth(&view, &drawn, nullptr), -20.0f);
    EXPECT_NE(capture.All().find("can't find center bone"), std::string::npos);
}

TEST_F(ObjectRenderTest, FadeKeepsItsValueAndFlag) {
    Object* o = Make("bare");
    EXPECT_FALSE(o->HasFadeFlag());
    o->SetFade(0.25f);
    EXPECT_FLOAT_EQ(o->GetFade(), 0.25f);
    EXPECT_TRUE(o->HasFadeFlag());
    o->SetFadeFlag(false);
    EXPECT_FALSE(o->HasFadeFlag());
}

}  // namespace
