// Placement: transforms cached from the body, moving and scaling, aiming and
// facing, dropping onto the ground, and locks to a parent.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/kiv_matrix.h"
#include "tests/game/objects/world_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

class PlacementTest : public ObjectWorldTest {
  protected:
    void SetUp() override {
        ObjectWorldTest::SetUp();
        ASSERT_TRUE(LoadTemplates(
            {{"prop_props", {PropValue::Float("collision_radius", 1.0f)}},
             {"ball_props", {PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true)}}},
            {{"prop", {}, {}, "prop_props"}, {"ball", {}, {}, "ball_props"}}));
        Template("ball")->m_radius = 1.0f;  // the bounding sphere the drop search steps by
    }
    static void Location(Object* o, float* at) { o->GetLocation(at); }
};

void ExpectNear3(const float* a, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(a[0], x, tolerance);
    EXPECT_NEAR(a[1], y, tolerance);
    EXPECT_NEAR(a[2], z, tolerance);
}

TEST_F(PlacementTest, ScaleFlagIsClearOnlyForExactlyUnitScale) {
    Object* o = Make("prop");
    const struct {
        float scale[3];
        bool scaled;
    } cases[] = {{{1.0f, 1.0f, 1.0f}, false}, {{1.0f, 1.0f, 1.0001f}, true}, {{2.0f, 2.0f, 2.0f}, true}};
    for (const auto& c : cases) {
        o->SetScale(c.scale);
        EXPECT_EQ(o->IsScaled(), c.scaled);
    }
}

TEST_F(PlacementTest, TransformsAreRefreshedFromTheBodyOncePerFrame) {
    Object* o = Make("prop", 1, 2, 3);
    EXPECT_NEAR(o->GetTransformRef()->m[11], 3.0f, 1e-5f);
    const float moved[3] = {5, 6, 7};
    o->GetBody()->SetPosition(moved);  // behind the object's back: the cache holds
    EXPECT_NEAR(o->GetTransformRef()->m[11], 3.0f, 1e-5f);
    const float placed[3] = {8, 9, 10};
    o->SetPosition(false, placed);  // a move makes the cache stale
    EXPECT_NEAR(o->GetTransformRef()->m[3], 8.0f, 1e-5f);
    o->GetBody()->SetPosition(moved);
    g_kivClock.now += 0.1f;  // the next frame reads the body again
    EXPECT_NEAR(o->GetTransformRef()->m[7], 6.0f, 1e-5f);
}

TEST_F(PlacementTest, APlacementsRotationComesBackFromTheBody) {
    Object* o = Make("prop");
    KIV_Matrix placement;
    KIV_Matrix::SetEulerDegrees(placement, 0.0f, 0.0f, 90.0f);
    placement.m[3] = 4.0f;
    placement.flags |= KIV_MATRIX_TRANSLATION;
    o->SetTransform(false, &placement);
    KIV_Matrix back;
    o->GetTransform(&back);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(back.m[i], placement.m[i], 1e-5f) << i;
    float forward[3], right[3], up[3];
    o->GetForward(forward);
    o->GetRightAxis(right);
    o->GetUpAxis(up);
    ExpectNear3(forward, -placement.m[1], -placement.m[5], -placement.m[9]);
    ExpectNear3(right, placement.m[0], placement.m[4], placement.m[8]);
    ExpectNear3(up, 0.0f, 0.0f, 1.0f);
    // The scaled transform scales the object's own axes.
    const float scale[3] = {3.0f, 1.0f, 1.0f};
    o->SetScale(scale);
    KIV_Matrix scaled;
    o->GetScaledTransform(&scaled);
    EXPECT_NEAR(std::sqrt(scaled.m[0] * scaled.m[0] + scaled.m[4] * scaled.m[4] + scaled.m[8] * scaled.m[8]),
                3.0f, 1e-4f);
}

TEST_F(PlacementTest, AFixedBodyIsMovedThroughTheWorldAndTheOriginOffsetIsAdded) {
    Object* o = Make("prop", 0, 0, 5);
    Frame();
    ASSERT_TRUE(o->IsBodyInWorld());
    ASSERT_TRUE(o->GetBody()->IsFixed());
    const float offset[3] = {0, 0, 2};
    o->SetOriginOffset(offset);
    const float target[3] = {10, 0, 5};
    o->SetPosition(false, target);
    EXPECT_TRUE(o->IsBodyInWorld());
    float at[3], body[3];
    Location(o, at);
    o->GetBody()->GetPosition(body);
    ExpectNear3(at, 10, 0, 5);
    ExpectNear3(body, 10, 0, 3);
    Run(0.5f);
    Location(o, at);
    ExpectNear3(at, 10, 0, 5);  // a prop that cannot move never moves
}

TEST_F(PlacementTest, DegenerateDirectionsGiveNoNaN) {
    KIV_Matrix zero{};
    float q[4], p[3];
    Object::DecomposeTransform(zero, q, p);
    for (float v : q) EXPECT_TRUE(std::isfinite(v));
    // An object straight above the viewer lies across its view.
    Object* viewer = Make("prop", 0, 0, 0);
    Object* above = Make("prop", 0, 0, 50);
    EXPECT_FALSE(viewer->IsInViewCone(above, 90.0f));
    EXPECT_TRUE(viewer->IsInViewCone(above, 360.0f));
    // Facing a still velocity with a negative minimum speed turns nothing.
    Object* ball = Make("ball");
    ball->FaceVelocity(true, -1.0f);
    float forward[3];
    ball->GetForward(forward);
    ExpectNear3(forward, 0, -1, 0);
}

TEST_F(PlacementTest, FaceVelocityTurnsAboveTheMinimumSpeedOnly) {
    Object* ball = Make("ball", 1, 2, 3);
    const float v[3] = {3, 4, 5};
    ball->SetLinearVelocity(v);
    ball->FaceVelocity(true, 10.0f);
    float forward[3];
    ball->GetForward(forward);
    ExpectNear3(forward, 0, -1, 0);
    ball->FaceVelocity(true, 1.0f);
    ball->GetForward(forward);
    ExpectNear3(forward, 0.6f, 0.8f, 0.0f);
    float at[3];
    Location(ball, at);
    ExpectNear3(at, 1, 2, 3);
}

TEST_F(PlacementTest, InterceptLeadsTheTargetOrStaysOnItWithoutAnIntercept) {
    const float shooter[3] = {0, 0, 0};
    const struct {
        float vx, vy, speed, x, y;
    } cases[] = {
        {0.0f, 10.0f, 20.0f, 100.0f, 57.735f},  // across the line of fire
        {20.0f, 0.0f, 20.0f, 100.0f, 0.0f},     // as fast as the shot, moving away
        {40.0f, 0.0f, 20.0f, 100.0f, 0.0f},     // faster than the shot, moving away
        {0.005f, 0.0f, 20.0f, 100.0f, 0.0f},    // standing still
        {0.0f, 10.0f, 0.0f, 100.0f, 0.0f},      // no projectile speed
        {-20.0f, 0.0f, 20.0f, 50.0f, 0.0f},     // coming head on: meets halfway
    };
    for (const auto& c : cases) {
        Object* target = Make("ball", 100, 0, 7);
        const float v[3] = {c.vx, c.vy, 3.0f};
        target->SetLinearVelocity(v);
        float aim[3];
        Object::PredictIntercept(aim, target, shooter, c.speed, false);
        EXPECT_NEAR(aim[0], c.x, 1e-2f) << c.vx << " " << c.vy;
        EXPECT_NEAR(aim[1], c.y, 1e-2f) << c.vx << " " << c.vy;
        EXPECT_NEAR(aim[2], 7.0f, 1e-4f);
        target->Remove();
    }
}

// The object ended 0.1 above a height where it was free.
void ExpectRestingAboveAFreeHeight(Object* o) {
    float at[3];
    o->GetLocation(at);
    at[2] -= 0.1f;
    o->SetPosition(false, at);
    EXPECT_FALSE(o->IsPenetrating());
    at[2] += 0.1f;
    o->SetPosition(false, at);
}

TEST_F(PlacementTest, DropToGroundLandsJustAboveTheGroundOrStaysWithoutOne) {
    Object* ball = Make("ball", 3, 4, 50);
    EXPECT_FALSE(ball->DropToGround(1000.0f, 10000.0f));
    EXPECT_NEAR(Z(ball), 50.0f, 1e-4f);
    FlatGround();
    EXPECT_TRUE(ball->DropToGround(1000.0f, 10000.0f));
    // 0.1 above the ground is closer than the world's collision tolerance:
    // the search lifts it to the first height that counts as free.
    EXPECT_GE(Z(ball), 0.1f);
    EXPECT_LE(Z(ball), 0.45f);
    ExpectRestingAboveAFreeHeight(ball);
}

TEST_F(PlacementTest, DropIntoASlotSearchesUpToTheLastFreeHeight) {
    // A floor at 0 and a slab from 0.5 to 1 over it: the sphere (radius 1,
    // resting on its origin) placed on the floor reaches through the slab.
    BoxModel ground({{-50, -50, -2, 50, 50, 0}, {-50, -50, 0.5f, 50, 50, 1}});
    Landscape(&ground);
    Object* ball = Make("ball", 0, 0, 0.3f);
    EXPECT_TRUE(ball->DropToGround(0.1f, 100.0f));
    EXPECT_GE(Z(ball), 1.2f);
    EXPECT_LE(Z(ball), 1.45f);
    ExpectRestingAboveAFreeHeight(ball);
}

TEST_F(PlacementTest, DropSearchEndsForABodyThatPenetratesEverywhere) {
    // The slab reaches far up; the search steps by a tiny radius and never leaves it.
    BoxModel ground({{-50, -50, -2, 50, 50, 0}, {-50, -50, 0.5f, 50, 50, 500}});
    Landscape(&ground);
    Template("ball")->m_radius = 0.001f;
    Object* ball = Make("ball", 0, 0, 0.3f);
    EXPECT_TRUE(ball->DropToGround(0.1f, 100.0f));
    EXPECT_NEAR(Z(ball), 0.1f, 1e-3f);  // no free height found: it stays on the floor
}

// --- Locks ---------------------------------------------------------------------------------------

TEST_F(PlacementTest, ALockedChildFollowsItsParentInTheSameFrame) {
    Object* parent = Make("ball", 0, 0, 10);
    Object* child = Make("ball", 50, 0, 0);
    Object::LockObject(nullptr, parent, child, nullptr, 0, 0);
    EXPECT_TRUE(child->IsKeyframed());
    EXPECT_EQ(parent->GetRefCount(), 1);
    EXPECT_EQ(child->GetLockParent(), parent);
    KIV_Matrix turned;
    KIV_Matrix::SetEulerDegrees(turned, 0.0f, 0.0f, 30.0f);
    turned.m[3] = 7.0f;
    turned.m[11] = 12.0f;
    turned.flags |= KIV_MATRIX_TRANSLATION;
    parent->SetTransform(false, &turned);
    child->Process();  // processes its parent first, then takes its place
    KIV_Matrix placed;
    child->GetTransform(&placed);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(placed.m[i], turned.m[i], 1e-4f) << i;
    child->Unlock();
    EXPECT_EQ(parent->GetRefCount(), 0);
    EXPECT_FALSE(child->IsLocked());
}

TEST_F(PlacementTest, AnUnlockRequestIsHonouredAfterOneLastPlacement) {
    Object* parent = Make("ball", 0, 0, 10);
    Object* child = Make("ball", 50, 0, 0);
    Object::LockObject(nullptr, parent, child, nullptr, 0, LOCK_RELEASE_BODY);
    const float moved[3] = {3, 4, 10};
    parent->SetPosition(false, moved);
    child->SetFlags(OBJ_UNLOCK_REQUESTED, true);
    EXPECT_EQ(child->GetLockParent(), parent);
    Frame();
    EXPECT_FALSE(child->IsLocked());
    EXPECT_EQ(child->GetFlags() & (OBJ_LOCKED | OBJ_UNLOCK_REQUESTED), 0u);
    EXPECT_FALSE(child->IsKeyframed());  // the body went back to simulation
    float at[3];
    child->GetLocation(at);
    EXPECT_NEAR(at[0], 3.0f, 0.05f);
    EXPECT_NEAR(at[1], 4.0f, 0.05f);
}

TEST_F(PlacementTest, PositionOnlyLocksKeepTheChildsOwnRotation) {
    Object* parent = Make("ball", 0, 0, 10);
    Object* child = Make("ball", 50, 0, 0);
    KIV_Matrix turned;
    KIV_Matrix::SetEulerDegrees(turned, 0.0f, 0.0f, 45.0f);
    parent->SetTransform(false, &turned);
    Object::LockObject(nullptr, parent, child, nullptr, 0, LOCK_POSITION_ONLY);
    child->Process();
    KIV_Matrix placed;
    child->GetTransform(&placed);
    EXPECT_NEAR(placed.m[0], 1.0f, 1e-4f);  // unturned
    EXPECT_NEAR(placed.m[11], 0.0f, 1e-4f);
    EXPECT_NEAR(placed.m[3], 0.0f, 1e-4f);
}

TEST_F(PlacementTest, AParentWhoseRagdollRunsCountsAsDeadWhenTheLockSaysSo) {
    Object* parent = Make("ball", 0, 0, 10);
    Object* keeps = Make("ball");
    Object* follows = Make("ball");
    Object::LockObject(nullptr, parent, keeps, nullptr, 0, LOCK_RAGDOLL_IS_DEATH | LOCK_KEEP_ON_DEATH);
    Object::LockObject(nullptr, parent, follows, nullptr, 0, 0);
    parent->SetRagdollSimulation(true, false, false, 0);
    follows->AddReference();
    Frame();
    EXPECT_TRUE(keeps->IsAlive());
    EXPECT_FALSE(keeps->IsLocked());
    EXPECT_TRUE(follows->IsAlive());  // its lock does not count the ragdoll
    EXPECT_TRUE(follows->IsLocked());
    follows->DropReference();
}

TEST_F(PlacementTest, WithoutABoneTheLockSitsOnTheParentsRootAndHasBoneKnowsNoBones) {
    Object* parent = Make("ball", 2, 0, 10);
    Object* child = Make("ball");
    Object::LockObject("hand_r", parent, child, "grip", 0, 0);
    child->Process();
    float at[3];
    child->GetLocation(at);
    ExpectNear3(at, 2, 0, 10);
    EXPECT_TRUE(parent->HasBone(nullptr));
    EXPECT_FALSE(parent->HasBone("hand_r"));
    KIV_Matrix m;
    EXPECT_FALSE(Object::GetBoneTransform(parent, "hand_r", &m, true, nullptr, nullptr, true, 0, false));
    EXPECT_NEAR(m.m[3], 2.0f, 1e-5f);  // the root transform stands in
    float hit[3];
    EXPECT_FALSE(parent->GetHitPoint(hit));  // no "ref_hit_00": the inner sphere's centre
    ExpectNear3(hit, 2, 0, 10);
}

TEST_F(PlacementTest, AttachmentToThePlayerFollowsBothChainsOfLockParents) {
    Object* player = Make("ball");
    Object* horse = Make("ball");
    Object* saddle = Make("ball");
    Object* stranger = Make("ball");
    m_game->m_player = player;
    Object::LockObject(nullptr, horse, saddle, nullptr, 0, 0);
    EXPECT_FALSE(saddle->IsAttachedToPlayer());
    Object::LockObject(nullptr, horse, player, nullptr, 0, 0);  // the player rides: both chains meet
    EXPECT_TRUE(saddle->IsAttachedToPlayer());
    EXPECT_TRUE(horse->IsAttachedToPlayer());
    EXPECT_TRUE(player->IsAttachedToPlayer());
    EXPECT_FALSE(stranger->IsAttachedToPlayer());
    player->Unlock();
    saddle->Unlock();
    m_game->m_player = nullptr;
}

TEST_F(PlacementTest, SpawnAtBonePlacesAKeyframedObjectAndCountsIt) {
    Object* owner = Make("ball", 4, 5, 6);
    const uint32_t before = m_game->m_missionInfo.stats[1];
    Object* made = Object::SpawnAtBone(nullptr, owner, "ball", "ride", 0, 0, nullptr, 1, 2);
    ASSERT_NE(made, nullptr);
    float at[3];
    made->GetLocation(at);
    ExpectNear3(at, 4, 5, 6);  // no bone named: the owner's root
    EXPECT_TRUE(made->IsKeyframed());
    EXPECT_EQ(m_game->m_missionInfo.stats[1], before + 1);
    // A missing bone or template makes nothing.
    EXPECT_EQ(Object::SpawnAtBone("hand_r", owner, "ball", "ride", 0, 0, nullptr, 1, 2), nullptr);
    EXPECT_EQ(Object::SpawnAtBone(nullptr, owner, "no_such_template", "ride", 0, 0, nullptr, 1, 2), nullptr);
    EXPECT_EQ(m_game->m_missionInfo.stats[1], before + 1);
}

}  // namespace
