// Rigid bodies of objects: the description from the template, body creation
// and its delayed entry into the world, contacts, the anchor, collision
// layers, and queued forces and steering.
#include <gtest/gtest.h>

#include <cmath>

#include "game/physics/force_action.h"
#include "game/physics/padded_sphere_shape.h"
#include "game/physics/speed_trap_shape.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"
#include "tests/game/objects/world_fixture.h"

namespace {

// The templates loaded here are shared by the tests, and a test that changes one does so before
// Make, because an object already has its body when Make returns.
class BodyTest : public ObjectWorldTest {
  protected:
    void SetUp() override {
        ObjectWorldTest::SetUp();
        // The first list holds property sets, the second the templates that use them. plain gives
        // no collision_radius, so its radius has to come from the template's spheres. prop is ball
        // without movable, and ghost is ball plus inert. tiny's sphere has a volume of about
        // 0.0042, far under the least mass of 0.05.
        ASSERT_TRUE(LoadTemplates(
            {{"plain_props", {PropValue::Float("density", 2.0f)}},
             {"ball_props", {PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true)}},
             {"tiny_props", {PropValue::Float("collision_radius", 0.1f), PropValue::Bool("movable", true)}},
             {"prop_props", {PropValue::Float("collision_radius", 1.0f)}},
             {"ghost_props",
              {PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
               PropValue::Bool("inert", true)}},
             {"trap_props",
              {PropValue::Float("collision_radius", 2.0f), PropValue::Bool("movable", true),
               PropValue::Bool("speed_trap", true)}}},
            {{"plain", {}, {}, "plain_props"},
             {"ball", {}, {}, "ball_props"},
             {"tiny", {}, {}, "tiny_props"},
             {"prop", {}, {}, "prop_props"},
             {"ghost", {}, {}, "ghost_props"},
             {"trap", {}, {}, "trap_props"}}));
    }
};

// The radius comes out as the mean of the two template sizes, (10 + 4) / 2 = 7, and the mass as
// the volume of that sphere times the density: 4.18879 x 343 x 2 = 2873.5.
TEST_F(BodyTest, RadiusFromTheSpheresAndMassFromTheDensity) {
    ObjectTemplate* plain = Template("plain");
    plain->m_radius = 10.0f;
    plain->m_smallestHalfExtent = 4.0f;
    plain->m_collisionFlags = 0;
    Object* o = Make("plain");
    o->SetMovable();
    // Made after SetMovable: a dynamic body of the same description.
    RigidBodyDesc desc;
    o->SetupRigidBody(&desc);
    EXPECT_FLOAT_EQ(o->GetCollisionRadius(), 7.0f);
    EXPECT_NEAR(desc.massProperties.mass, 4.1887903f * 343.0f * 2.0f, 0.05f);
    EXPECT_EQ(desc.motionType, 2);
    EXPECT_EQ(desc.collisionFilterInfo, 0x4000u);
    EXPECT_NEAR(desc.massProperties.centreOfMass[2], 7.0f, 1e-5f);  // the sphere rests on the origin
    ASSERT_NE(desc.shape, nullptr);
    EXPECT_EQ(desc.shape->GetType(), PK_SHAPE_TRANSFORM);
    PhysicsBody* body = Object::CreateRigidBody(m_physics, o, &desc);
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(body->GetMass(), 2873.5f, 0.1f);
    Object::ReleaseRigidBody(body);
    // A tiny object still weighs 0.05.
    EXPECT_NEAR(Make("tiny")->GetMass(), 0.05f, 1e-6f);
}

TEST_F(BodyTest, PropsAreFixedMovablesDynamicAndBodiesJoinTheWorldAtTheNextUpdate) {
    Object* prop = Make("prop", 0, 0, 20);
    Object* ball = Make("ball", 5, 0, 20);
    EXPECT_TRUE(prop->GetBody()->IsFixed());
    EXPECT_EQ(ball->GetBody()->GetMotionType(), PK_MOTION_DYNAMIC);
    EXPECT_FALSE(ball->IsBodyInWorld());
    EXPECT_TRUE(ball->IsInList(m_objects->GetList(OBJLIST_BODIES_TO_ADD)));
    // A zero time step empties the waiting list without moving anything, so the fall below still
    // starts from 20.
    m_objects->Update(0.0f);
    EXPECT_TRUE(ball->IsBodyInWorld());
    EXPECT_TRUE(prop->IsBodyInWorld());
    EXPECT_EQ(m_objects->GetList(OBJLIST_BODIES_TO_ADD)->GetCount(), 0u);
    Run(0.5f);
    EXPECT_NEAR(Z(prop), 20.0f, 1e-5f);
    EXPECT_LT(Z(ball), 15.0f);  // falling
}

TEST_F(BodyTest, InertObjectsAndObjectsWithoutCollisionNeverJoinTheWorld) {
    Object* ghost = Make("ghost");
    Object* bare = Make(nullptr);
    for (Object* o : {ghost, bare}) {
        EXPECT_NE(o->GetBody(), nullptr);
        EXPECT_NE(o->GetFlags() & OBJ_INERT, 0u);
    }
    // A new body is outside the world until an update in any case, so a frame has to pass before
    // the next two checks mean anything.
    Frame();
    EXPECT_FALSE(ghost->IsBodyInWorld());
    EXPECT_FALSE(bare->IsBodyInWorld());
}

TEST_F(BodyTest, AnObjectDroppedOnTheLandscapeFallsAndRests) {
    FlatGround();
    Object* ball = Make("ball", 0, 0, 15);
    // This layer meets the ground; a ball left in the layer it was made with falls through, as the
    // second one below does.
    ball->SetCollisionLayer(kPropLayer, nullptr);
    Run(3.0f);
    // The object's origin lies at the bottom of its sphere, so a resting ball of radius 1 has a
    // height of 0, not 1.
    EXPECT_NEAR(Z(ball), 0.0f, 0.25f);
    EXPECT_LT(Speed(ball), 0.5f);
    EXPECT_TRUE(ball->HasContact());
    EXPECT_TRUE(ball->IsTouchingWorld());
    EXPECT_FALSE(ball->IsTouchingObject());
    // Contact with the landscape gives no object, so a caller must expect null here even while
    // HasContact is true.
    EXPECT_EQ(ball->GetContactObject(), nullptr);
    // The layer that collides with nothing lets it through.
    Object* through = Make("ball", 10, 0, 15);
    Run(1.0f);
    EXPECT_LT(Z(through), -5.0f);
}

TEST_F(BodyTest, CollisionLayersAreStoredAndTheirPairsRefreshed) {
    Object* ball = Make("ball");
    ball->SetCollisionLayer(0x120000, nullptr);
    EXPECT_EQ(ball->GetCollisionLayer(nullptr), 0x120000u);
    EXPECT_FALSE(m_physics->IsFilterUpdatePending());  // outside the world: only stored
    m_objects->Update(0.0f);
    Object* prop = Make("prop");
    m_objects->Update(0.0f);
    prop->SetCollisionLayer(kPropLayer, nullptr);  // a fixed body: every pair at the next substep
    EXPECT_TRUE(m_physics->IsFilterUpdatePending());
    Frame();
    EXPECT_FALSE(m_physics->IsFilterUpdatePending());
}

TEST_F(BodyTest, LockingRotationMakesTheInertiaInfinite) {
    Object* ball = Make("ball");
    // The diagonal of the 3x3 inertia is at 0, 4 and 8, and the largest float stands for infinite.
    // The argument is the inertia left about z: 2.5 lets the body turn about z alone, while 0
    // locks that axis as well.
    for (float z : {0.0f, 2.5f}) {
        ball->LockRotationToZ(z);
        float inertia[9];
        ball->GetBody()->GetInertia(inertia);
        EXPECT_EQ(inertia[0], 3.4028235e38f);
        EXPECT_EQ(inertia[4], 3.4028235e38f);
        EXPECT_EQ(inertia[8], z != 0.0f ? z : 3.4028235e38f);
    }
    // A keyframed body keeps its keyframed motion through it.
    ball->SetKeyframed(true);
    ball->LockRotationToZ(1.0f);
    EXPECT_TRUE(ball->IsKeyframed());
}

TEST_F(BodyTest, SpeedTrapsLearnTheirBodyAndThreshold) {
    Object* trap = Make("trap");
    hkSpeedTrapShape* shape = trap->GetSpeedTrapShape();
    ASSERT_NE(shape, nullptr);
    // The shape is part of the description a body is made from, so its pointer back to the body
    // has to be filled in afterwards.
    EXPECT_EQ(shape->m_body, trap->GetBody());
    EXPECT_FLOAT_EQ(shape->m_speedThreshold, 1.0f);  // (0.5 x 2)^2
    EXPECT_FLOAT_EQ(shape->m_radius, 2.3f);
    EXPECT_EQ(shape->m_bounce, 1);
    EXPECT_FLOAT_EQ(shape->m_bounceFactor, 1.0f);
    EXPECT_EQ(Make("ball")->GetSpeedTrapShape(), nullptr);
}

TEST_F(BodyTest, TheBoundingSphereWidensTheOwnSpheresBox) {
    // The template has to change before Make builds the body. The padding then equals the bounding
    // radius of 3, whatever the collision radius.
    ObjectTemplate* ball = Template("ball");
    ball->m_radius = 3.0f;
    ball->m_centre[2] = 2.0f;
    Object* o = Make("ball");
    const PK_Shape* shape = o->GetBody()->GetShape();
    ASSERT_EQ(shape->GetType(), PK_SHAPE_TRANSFORM);
    auto* own = dynamic_cast<const PaddedSphereShape*>(shape->GetChild(0));
    ASSERT_NE(own, nullptr);
    EXPECT_FLOAT_EQ(own->GetPadding(), 3.0f);
    EXPECT_FLOAT_EQ(own->GetOffset()[2], 1.0f);  // the bounding centre, below the sphere's own centre
}

TEST_F(BodyTest, AnchorHoldsTheObjectWhereItWas) {
    Object* ball = Make("ball", 0, 0, 30);
    m_objects->Update(0.0f);
    ball->AttachAnchor();
    EXPECT_TRUE(ball->HasAnchor());
    // Thirty steps of 1/60 are half a second, in which a free ball falls more than 5 units;
    // staying within 0.5 of 30 shows that the anchor carries it.
    for (int i = 0; i < 30; ++i) m_physics->Step(1, 1.0f / 60.0f);
    EXPECT_NEAR(Z(ball), 30.0f, 0.5f);  // hangs below its pivot
    // Anchored again (as touching objects are every frame), it keeps its one anchor.
    ball->AttachAnchor();
    EXPECT_TRUE(ball->HasAnchor());
    // The count covers the whole world, so an old constraint left behind by the second call would
    // make it 2.
    EXPECT_EQ(m_physics->GetKitWorld()->GetConstraintCount(), 1);
    for (int i = 0; i < 30; ++i) m_physics->Step(1, 1.0f / 60.0f);
    EXPECT_NEAR(Z(ball), 30.0f, 0.5f);
    const float moved[3] = {0, 0, 40};
    ball->SetPosition(false, moved);  // moving lets go
    EXPECT_FALSE(ball->HasAnchor());
}

TEST_F(BodyTest, QueuedForcesHoldTheirObjectAndSteeringAnswers) {
    Object* ball = Make("ball");
    const float up[3] = {0, 0, 10};
    // A queued force holds a reference to its object, so the object stays valid for as long as the
    // force may act on it. CancelForce gives the reference back and returns -1, which the caller
    // stores over its old index.
    int32_t index = Object::QueueForce(up, 0, ball, -1, 1.0f, -1, 0.0f);
    ASSERT_GE(index, 0);
    EXPECT_EQ(ball->GetRefCount(), 1);
    EXPECT_NE(m_objects->GetForceQueue()->GetElement(index)->flags & FORCE_KEPT, 0u);
    index = Object::CancelForce(index);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(ball->GetRefCount(), 0);

    const float zero[2] = {0.0f, 0.0f};
    EXPECT_FALSE(ball->TurnTowards(zero, 1.0f));
    EXPECT_EQ(ball->GetTurnForceIndex(), -1);
    const float ahead[2] = {0.0f, -5.0f}, aside[2] = {1.0f, 0.0f};
    EXPECT_TRUE(ball->TurnTowards(ahead, 1.0f));
    // True means the object already faces the direction. The ball faces -y, so +x needs a turn,
    // and false comes back with the turning force queued.
    EXPECT_FALSE(ball->TurnTowards(aside, 1.0f));
    const ForceElement* turn = m_objects->GetForceQueue()->GetElement(ball->GetTurnForceIndex());
    ASSERT_NE(turn, nullptr);
    EXPECT_NE(turn->flags & FORCE_ROTATIONAL, 0u);
    EXPECT_GT(turn->vector[2], 0.0f);  // facing -y, +x lies to the left: turn about +z

    const float target[3] = {10, 0, 0};
    ball->MoveTowards(target, 1.0f, 5.0f, 0.2f);
    const ForceElement* move = m_objects->GetForceQueue()->GetElement(ball->GetMoveForceIndex());
    ASSERT_NE(move, nullptr);
    EXPECT_GT(move->vector[0], 0.0f);
    ball->Remove();  // removal cancels both
    EXPECT_EQ(ball->GetMoveForceIndex(), -1);
    EXPECT_EQ(ball->GetTurnForceIndex(), -1);
}

TEST_F(BodyTest, StopRotationSteersTheSpinToZero) {
    Object* ball = Make("ball");
    m_objects->Update(0.0f);
    const float spin[3] = {0, 0, 4};
    ball->SetAngularVelocity(spin);
    int32_t index = -1;
    ball->StopRotation(&index);
    const ForceElement* stop = m_objects->GetForceQueue()->GetElement(index);
    ASSERT_NE(stop, nullptr);
    EXPECT_LT(stop->vector[2], 0.0f);
    // The mass cancels out, so a heavy and a light object get the same duration.
    EXPECT_NEAR(stop->duration, 0.025f, 1e-6f);  // (20000 m) / (800000 m)
}

}  // namespace
