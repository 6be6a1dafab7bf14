/*
 * Drives the physics world through the fixture's game: stepping and its clock, pair filtering,
 * contact reports, trigger volumes and anchors. Some tests call the filter, pair hook or contact
 * listener directly with hand-made collidables, which pins down a rule without stepping. The
 * others place bodies, run substeps of a sixtieth and judge by positions or by the counters of
 * PhysicsObject. Bodies and objects made through the helpers are cleaned up by the fixture.
 */
#include "game/physics/physics_world.h"

#include <gtest/gtest.h>

#include "platform/physkit/pk_constraint.h"
#include "tests/game/physics/physics_fixture.h"

namespace {

// A length below a sixtieth is raised to it: 3 steps of 0.01 give 3/60 = 0.05 seconds, not 0.03. A
// longer one is kept, so 2 of 0.03 give 0.06. A count of zero or less does not move the clock.
TEST_F(PhysicsTest, SubstepsAreNeverShorterThanASixtieth) {
    const struct {
        int32_t count;
        float dt;
        double seconds;
    } cases[] = {
        {1, 0.0f, 1.0 / 60.0}, {3, 0.01f, 3.0 / 60.0}, {2, 0.03f, 0.06}, {0, 0.1f, 0.0}, {-1, 0.1f, 0.0}};
    for (const auto& c : cases) {
        m_physics->Create();  // a fresh world, its clock at 0
        m_physics->Step(c.count, c.dt);
        EXPECT_NEAR(m_physics->GetSimulatedTime(), c.seconds, 1e-6) << c.count << " x " << c.dt;
    }
}

TEST_F(PhysicsTest, BetweenLevelsNothingStepsAndNothingIsAdded) {
    // The fixture's SetUp has created a world, so it has to be taken down first.
    m_physics->Destroy();
    m_physics->Destroy();  // twice is harmless
    m_physics->Step(2, kDt);
    EXPECT_EQ(m_physics->GetSimulatedTime(), 0.0);
    auto* shape = new PK_SphereShape(1.0f);
    PK_BodyDesc desc;
    desc.shape = shape;
    // A body can be made and destroyed without a world; it is adding it, or anchoring it, that is
    // turned down.
    PhysicsBody* body = PK_Body::Create(desc);
    shape->RemoveReference();
    EXPECT_FALSE(m_physics->AddBody(body));
    EXPECT_EQ(m_physics->CreateAnchor(body, desc.transform.m), nullptr);
    m_physics->DestroyBody(body);
}

TEST_F(PhysicsTest, AFallingBodyFollowsTheGameGravity) {
    PhysicsBody* ball = Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 100);
    const int n = 40;
    // A length of 0 is raised to a sixtieth, so this is 40 substeps of kDt.
    m_physics->Step(n, 0.0f);
    // Each substep updates the velocity before the position, so the drops are 1, 2, ... n times g
    // dt^2 and sum to n(n + 1)/2 = 820 of them. The textbook g t^2 / 2 would give 800.
    EXPECT_NEAR(Z(ball), 100.0f - PHYSICS_GRAVITY * kDt * kDt * n * (n + 1) * 0.5f, 0.02f);
}

TEST_F(PhysicsTest, TheCollisionFilterTable) {
    PhysicsObject* a = MakeObject();
    PhysicsObject* b = MakeObject();
    // Made without an owner, so the fixture destroys it, and tied to its object afterwards. That
    // lets one object stand behind many bodies, as the rows with the same object on both sides
    // need.
    auto body = [&](PK_MotionType motion, PhysicsObject* owner, uint32_t filter) {
        PhysicsBody* made = Body(new PK_SphereShape(1.0f), motion, 0, 0, 0, nullptr, filter);
        if (owner != nullptr) SetBodyObject(made, owner);
        return made;
    };
    // Filter values are compared crosswise, the high half of one with the low half of the other,
    // and one match is enough. For 0x00020001 and 0x00040002 the first's high 2 meets the second's
    // low 2, so they collide. For 0x00010001 and 0x00020002 neither crossing shares a bit. A
    // missing object on one side lets the pair through despite its filter values, as the last row
    // shows.
    const struct {
        const char* what;
        PK_MotionType ma;
        PhysicsObject* oa;
        uint32_t fa;
        PK_MotionType mb;
        PhysicsObject* ob;
        uint32_t fb;
        bool selfCollides;
        bool collide;
    } cases[] = {
        {"level geometry with level geometry", PK_MOTION_DYNAMIC, nullptr, 0, PK_MOTION_DYNAMIC, nullptr, 0,
         false, false},
        {"one object's two bodies", PK_MOTION_DYNAMIC, a, 0, PK_MOTION_DYNAMIC, a, 0, false, false},
        {"one object that collides with itself", PK_MOTION_DYNAMIC, a, 0, PK_MOTION_DYNAMIC, a, 0, true,
         true},
        {"fixed with fixed", PK_MOTION_FIXED, a, 0, PK_MOTION_FIXED, b, 0, false, false},
        {"fixed with keyframed", PK_MOTION_FIXED, a, 0, PK_MOTION_KEYFRAMED, b, 0, false, false},
        {"keyframed with fixed", PK_MOTION_KEYFRAMED, a, 0, PK_MOTION_FIXED, b, 0, false, false},
        {"keyframed with keyframed", PK_MOTION_KEYFRAMED, a, 0, PK_MOTION_KEYFRAMED, b, 0, false, true},
        {"keyframed with dynamic", PK_MOTION_KEYFRAMED, a, 0, PK_MOTION_DYNAMIC, b, 0, false, true},
        {"layers 0 and 1 that accept each other", PK_MOTION_DYNAMIC, a, 0x00020001, PK_MOTION_DYNAMIC, b,
         0x00010002, false, true},
        {"one accepts the other", PK_MOTION_DYNAMIC, a, 0x00020001, PK_MOTION_DYNAMIC, b, 0x00040002, false,
         true},
        {"each accepts only its own layer", PK_MOTION_DYNAMIC, a, 0x00010001, PK_MOTION_DYNAMIC, b,
         0x00020002, false, false},
        {"filter value 0 collides with anything", PK_MOTION_DYNAMIC, a, 0, PK_MOTION_DYNAMIC, b, 0x00020002,
         false, true},
        {"with level geometry", PK_MOTION_DYNAMIC, a, 0x00010001, PK_MOTION_FIXED, nullptr, 0x00010001, false,
         true},
    };
    CollisionFilter filter;
    for (const auto& c : cases) {
        // The rows share the same two objects, so the flag is set afresh for each of them.
        a->selfCollides = c.selfCollides;
        PhysicsBody* first = body(c.ma, c.oa, c.fa);
        PhysicsBody* second = body(c.mb, c.ob, c.fb);
        EXPECT_EQ(filter.IsCollisionEnabled(PK_Collidable(first), PK_Collidable(second)), c.collide)
            << c.what;
    }
    // Each object is asked about the other, both ways.
    a->refuses = b;
    PhysicsBody* first = body(PK_MOTION_DYNAMIC, a, 0);
    PhysicsBody* second = body(PK_MOTION_DYNAMIC, b, 0);
    EXPECT_FALSE(filter.IsCollisionEnabled(PK_Collidable(first), PK_Collidable(second)));
    EXPECT_FALSE(filter.IsCollisionEnabled(PK_Collidable(second), PK_Collidable(first)));
}

// A pair is watched when one body is fixed and the other is either marked swept or belongs to an
// object whose ragdoll simulates. The order of the two does not matter.
TEST_F(PhysicsTest, ThePairHookWatchesPinnedBodiesWithRagdollOrSweptObjects) {
    PhysicsObject* ragdoll = MakeObject();
    PhysicsObject* swept = MakeObject();
    PhysicsObject* plain = MakeObject();
    PhysicsBody* wall = Body(new PK_SphereShape(1.0f), PK_MOTION_FIXED, 0, 0, 0);
    PhysicsBody* sweptBody = Body(new PK_SphereShape(1.0f), PK_MOTION_DYNAMIC, 5, 0, 0, swept);
    // The swept mark is a property of the body, whereas the ragdoll state further down is a flag
    // of the object.
    sweptBody->SetProperty(BODY_PROPERTY_SWEPT, 1);
    PhysicsBody* plainBody = Body(new PK_SphereShape(1.0f), PK_MOTION_DYNAMIC, 10, 0, 0, plain);
    PhysicsBody* other = Body(new PK_SphereShape(1.0f), PK_MOTION_DYNAMIC, 15, 0, 0, ragdoll);
    PenetrationPairHook hook;
    EXPECT_TRUE(hook.Accepts(PK_Collidable(wall), PK_Collidable(sweptBody)));
    EXPECT_TRUE(hook.Accepts(PK_Collidable(sweptBody), PK_Collidable(wall)));
    EXPECT_FALSE(hook.Accepts(PK_Collidable(wall), PK_Collidable(plainBody)));
    EXPECT_FALSE(hook.Accepts(PK_Collidable(sweptBody), PK_Collidable(plainBody))) << "two dynamic bodies";
    // The very pair that is accepted once the ragdoll flag is set, so the flag alone makes the
    // difference.
    EXPECT_FALSE(hook.Accepts(PK_Collidable(wall), PK_Collidable(other)));
    ragdoll->SetRagdollSimulating(true);
    EXPECT_TRUE(hook.Accepts(PK_Collidable(wall), PK_Collidable(other)));
    EXPECT_TRUE(hook.Accepts(PK_Collidable(other), PK_Collidable(wall)));
}

TEST_F(PhysicsTest, ContactMaterialsMixBothSidesAndBothObjectsAreAsked) {
    PhysicsObject* a = MakeObject();
    PhysicsObject* b = MakeObject();
    PhysicsBody* bodyA = Body(new PK_SphereShape(1.0f), PK_MOTION_DYNAMIC, 0, 0, 0, a);
    PhysicsBody* bodyB = Body(new PK_SphereShape(1.0f), PK_MOTION_DYNAMIC, 0, 0, 2, b);
    bodyA->SetFriction(0.25f);
    bodyB->SetFriction(1.0f);
    bodyA->SetRestitution(0.16f);
    bodyB->SetRestitution(1.0f);
    const PK_Collidable ca(bodyA), cb(bodyB);
    // Filled in by hand and passed straight to the listener, with no step taken. Friction and
    // restitution start at 0 and are for the listener to write.
    PK_ContactPointAdded event{&ca, &cb, {0, 0, 1}, {0, 0, -1}, 0.0f, -3.0f, 0.0f, 0.0f, nullptr, false};
    ContactListener listener;
    listener.OnContactPointAdded(event);
    // Both mix as the root of the product: sqrt(0.25 * 1) = 0.5 and sqrt(0.16 * 1) = 0.4.
    EXPECT_FLOAT_EQ(event.friction, 0.5f);
    EXPECT_FLOAT_EQ(event.restitution, 0.4f);
    EXPECT_FALSE(event.reject);
    EXPECT_EQ(a->lastOther, b);
    EXPECT_EQ(b->lastOther, a);
    // The first object gets the event's normal as it is and the second gets it reversed, so each
    // sees the contact from its own side.
    EXPECT_FLOAT_EQ(a->lastNormal[2], -1.0f);
    EXPECT_FLOAT_EQ(b->lastNormal[2], 1.0f);
    EXPECT_FLOAT_EQ(a->lastVelocity, -3.0f);

    // Either side refusing rejects the point; a removed object is not asked, nor its partner.
    b->acceptContacts = false;
    listener.OnContactPointAdded(event);
    EXPECT_TRUE(event.reject);
    b->Remove();
    const int before = a->contacts;
    // Cleared by hand, so that the rejection left from the call before cannot pass for a new one.
    event.reject = false;
    listener.OnContactPointAdded(event);
    EXPECT_EQ(a->contacts, before);
    EXPECT_FALSE(event.reject);
}

TEST_F(PhysicsTest, LevelGeometryContactsMixToNoFriction) {
    PhysicsBody* first = Body(new PK_SphereShape(1.0f), PK_MOTION_DYNAMIC, 0, 0, 0);
    PhysicsBody* second = Body(new PK_SphereShape(1.0f), PK_MOTION_DYNAMIC, 0, 0, 2);
    const PK_Collidable ca(first), cb(second);
    // The two 0.7 values are there to be overwritten, which shows that the listener sets the mix
    // even when neither body has an object.
    PK_ContactPointAdded event{&ca, &cb, {0, 0, 1}, {0, 0, -1}, 0.0f, 0.0f, 0.7f, 0.7f, nullptr, false};
    ContactListener().OnContactPointAdded(event);
    EXPECT_FLOAT_EQ(event.friction, 0.0f);
    EXPECT_FLOAT_EQ(event.restitution, 0.5f);
}

// Objects that do not listen to touching pairs leave them unwalked: the
// ball still hears of its new contacts, and of nothing each step.
TEST_F(PhysicsTest, TouchingStepsReachOnlyObjectsThatListen) {
    PhysicsObject* ball = MakeObject();
    // Set before the ball first touches anything, so no touching step can be reported ahead of it.
    ball->wantsReports = false;
    PhysicsBody* body = Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 0.6f, ball);
    Ground();
    Run(30);
    EXPECT_GT(ball->contacts, 0);
    EXPECT_EQ(ball->collisions, 0);
    // With no listening object there is no pair to walk, hence 0.
    EXPECT_EQ(m_physics->GetKitWorld()->ProcessReporters(), 0);
    m_physics->RemoveBody(body);
}

TEST_F(PhysicsTest, ObjectsHearOfTheirContactsWhileTheyTouch) {
    PhysicsObject* ball = MakeObject();
    PhysicsBody* body = Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 0.6f, ball);
    Ground();
    Run(60);
    EXPECT_GT(ball->contacts, 0);
    // The ball starts 0.1 above the ground, so it touches for well over half of the 60 substeps.
    EXPECT_GT(ball->collisions, 30) << "every touching step";
    // The ground was made without an object, so the other side is reported as null.
    EXPECT_EQ(ball->lastOther, nullptr);
    EXPECT_GT(ball->lastNormal[2], 0.99f);
    PhysicsContact contact;
    // The second argument is the least upward part of the normal that will do. A flat floor gives
    // about 1, which passes 0.5 but does not exceed 1.
    ASSERT_TRUE(m_physics->GetBodyContact(body, 0.5f, &contact));
    EXPECT_EQ(contact.m_object, nullptr);
    EXPECT_GT(contact.m_normal[2], 0.99f);
    EXPECT_FALSE(m_physics->GetBodyContact(body, 1.0f, &contact)) << "nothing steeper than straight up";
    m_physics->RemoveBody(body);
    // Taking the body out of the world ends its contacts, and the object is told of that too.
    EXPECT_GT(ball->removedContacts, 0);
}

TEST_F(PhysicsTest, ARefusedContactIsAskedAgainAndTheBodyFallsThrough) {
    PhysicsObject* ball = MakeObject();
    ball->acceptContacts = false;
    PhysicsBody* body = Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 0.6f, ball);
    Ground();
    Run(60);
    // The slab reaches from 0 down to -2, so the ball has gone right through it.
    EXPECT_LT(Z(body), -5.0f);
    // More than one call shows that a refusal is not remembered: the question comes again while
    // the two overlap.
    EXPECT_GT(ball->contacts, 1);
}

TEST_F(PhysicsTest, ALayerChangeIsAppliedAtTheNextSubstep) {
    // The ball is given the same value, whose halves match crosswise, so at first the two collide.
    Ground(0.0f)->SetFilterInfo(0x00010001);
    PhysicsBody* ball =
        Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 0.5f, MakeObject(), 0x00010001);
    Run(30);
    EXPECT_NEAR(Z(ball), 0.5f, 0.05f);
    // After this the ball's 2 meets the ground's 1 in both crossings and no bit is shared.
    ball->SetFilterInfo(0x00020002);
    // Asks for pairs that already exist to be filtered again. The next substep does so and clears
    // the flag.
    m_physics->SetFilterUpdatePending(true);
    Run(30);
    EXPECT_FALSE(m_physics->IsFilterUpdatePending());
    EXPECT_LT(Z(ball), -2.0f);
}

// An object's answer to ShouldCollide is asked when a pair is made: a ball
// resting on a box goes on resting after it starts refusing the box, until
// its pairs are asked again, as a loaded world's pairs are; then it falls
// through.
TEST_F(PhysicsTest, ARefusalTakesHoldOfAPairAlreadyMadeWhenThePairsAreAskedAgain) {
    // The floor needs an object of its own, since that is what the ball will refuse.
    PhysicsObject* floor = MakeObject();
    Ground(0.0f, floor);
    PhysicsObject* ball = MakeObject();
    PhysicsBody* body = Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 0.5f, ball);
    Run(30);
    ASSERT_NEAR(Z(body), 0.5f, 0.05f);
    ball->refuses = floor;
    Run(30);
    EXPECT_NEAR(Z(body), 0.5f, 0.05f) << "the pair made before the refusal";
    // Sets the pending flag and no more; the pair is let go when the world next steps.
    ball->RefilterCollisions();
    EXPECT_TRUE(m_physics->IsFilterUpdatePending());
    Run(30);
    EXPECT_LT(Z(body), -2.0f);
}

TEST_F(PhysicsTest, TriggerVolumesTellBothObjects) {
    PhysicsObject* volume = MakeObject();
    PhysicsObject* visitor = MakeObject();
    auto* bounding = new PK_SphereShape(3.0f);
    auto* phantom = new TriggerVolumeShape();
    // The outer sphere gives the region and the trigger shape inside it reports visitors without
    // holding them up. The outer shape keeps its parts, so the test's references to both can go at
    // once; Body releases the last one.
    auto* shape = new PK_BoundingVolumeShape(bounding, phantom);
    bounding->RemoveReference();
    phantom->RemoveReference();
    Body(shape, PK_MOTION_KEYFRAMED, 0, 0, 0, volume);
    // Falls from z = 8 straight through the volume. With radii of 3 and 0.5 the two overlap while
    // its centre is between 3.5 and -3.5.
    Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 8, visitor);
    Run(40);
    // Exactly one: entering is told once, not at every substep inside.
    EXPECT_EQ(volume->entered_, 1);
    EXPECT_EQ(volume->triggerOther, visitor);
    EXPECT_EQ(visitor->entered_, 1);
    EXPECT_EQ(visitor->triggerOther, volume);
    Run(40);
    EXPECT_EQ(volume->left, 1);
    EXPECT_EQ(visitor->left, 1);
}

TEST_F(PhysicsTest, AnAnchorHoldsABodyAndGoesWithIt) {
    PhysicsBody* ball = Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 20);
    // The pivot is a point in the world, 10 above the ball, which therefore hangs straight below
    // it and has no reason to swing.
    const float pivot[3] = {0, 0, 30};
    PhysicsConstraint* anchor = m_physics->CreateAnchor(ball, pivot);
    ASSERT_NE(anchor, nullptr);
    Run(60);
    EXPECT_NEAR(Z(ball), 20.0f, 0.2f);
    m_physics->DestroyAnchor(anchor);
    Run(30);
    // The same ball falls once the anchor is destroyed, so it was the anchor that held it.
    EXPECT_LT(Z(ball), 15.0f);
}

TEST_F(PhysicsTest, AMovedAnchorHoldsTheBodyFromItsNewPivot) {
    PhysicsBody* ball = Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 20);
    PhysicsBody* other = Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 10, 0, 20);
    const float pivot[3] = {0, 0, 30};
    PhysicsConstraint* anchor = m_physics->CreateAnchor(ball, pivot);
    ASSERT_NE(anchor, nullptr);
    Run(10);
    // The pivot goes up: the anchor holds the ball where it is, from there
    // (a pivot moved without the ball's end would pull the ball up to it),
    // and stays one joint.
    const float moved[3] = {0, 0, 40};
    EXPECT_TRUE(m_physics->MoveAnchor(anchor, ball, moved));
    // No gap means that the ball's end of the joint was moved along with the pivot.
    EXPECT_NEAR(anchor->GetPivotGap(), 0.0f, 1e-4f);
    // The count would be 2 if the move had added a second joint and left the first in place.
    EXPECT_EQ(m_physics->GetKitWorld()->GetConstraintCount(), 1);
    Run(60);
    EXPECT_NEAR(Z(ball), 20.0f, 0.2f);
    float at[3];
    ball->GetPosition(at);
    EXPECT_NEAR(at[0], 0.0f, 0.2f);
    // An anchor holds only its own body, and only while it is in the world.
    EXPECT_FALSE(m_physics->MoveAnchor(anchor, other, moved));
    m_physics->RemoveBody(ball);
    // Removing the body takes its anchor out of the world but does not free it, so the test still
    // has to destroy it below.
    EXPECT_FALSE(anchor->IsInWorld());
    EXPECT_FALSE(m_physics->MoveAnchor(anchor, ball, moved));
    m_physics->DestroyAnchor(anchor);
}

}  // namespace
