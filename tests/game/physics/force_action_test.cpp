/*
 * Checks the queue of timed forces, first as a bare table of slots and then inside a physics
 * world, where stepping the world runs the queue. Add takes a slot and returns its index, with -1
 * asking for a free one; the slot comes back when the force has run its course or through Release.
 * An element flagged FORCE_KEPT goes inactive at its end but holds its slot until a forced
 * release. While an element refers to an object it also holds a reference on it, so several tests
 * read the count to see when the queue has let go.
 */
#include "game/physics/force_action.h"

#include <gtest/gtest.h>

#include "tests/game/physics/physics_fixture.h"

namespace {

TEST(ForceActionTableTest, FullTableAndFifoReuse) {
    ApplyForceAction forces(512);
    const float v[3] = {1, 0, 0};
    for (int i = 0; i < 512; ++i) ASSERT_EQ(forces.Add(-1, v, nullptr, -1, 1.0f, 0.0f, 0), i);
    EXPECT_EQ(forces.Add(-1, v, nullptr, -1, 1.0f, 0.0f, 0), -1);
    EXPECT_EQ(forces.m_inUse, 512);
    // Freed slots wait in line: 5 is released before 9, so the next two calls get 5 and then 9.
    forces.Release(5, false);
    forces.Release(9, false);
    EXPECT_EQ(forces.Add(-1, v, nullptr, -1, 1.0f, 0.0f, 0), 5) << "first freed, first taken";
    EXPECT_EQ(forces.Add(-1, v, nullptr, -1, 1.0f, 0.0f, 0), 9);
    EXPECT_EQ(forces.Release(-1, true), -1);
    EXPECT_EQ(forces.Release(512, true), -1) << "an index outside the table changes nothing";
    EXPECT_EQ(forces.m_inUse, 512);
}

TEST(ForceActionTableTest, KeptElementsStayTakenUntilReleasedByForce) {
    ApplyForceAction forces(4);
    const float v[3] = {1, 0, 0};
    const int32_t kept = forces.Add(-1, v, nullptr, -1, 0.1f, 0.0f, FORCE_KEPT);
    const int32_t plain = forces.Add(-1, v, nullptr, -1, 0.1f, 0.0f, 0);
    // Ten substeps last longer than the 0.1 s both elements were given, so both have ended by the
    // checks below.
    for (int i = 0; i < 10; ++i) forces.Apply(kDt);
    EXPECT_EQ(forces.GetElement(kept)->flags & (FORCE_TAKEN | FORCE_ACTIVE), uint32_t(FORCE_TAKEN));
    EXPECT_EQ(forces.GetElement(plain)->flags & FORCE_TAKEN, 0u);
    EXPECT_EQ(forces.m_inUse, 1);
    // Replacing a kept element releases it by force.
    EXPECT_EQ(forces.Add(kept, v, nullptr, -1, 0.1f, 0.0f, FORCE_KEPT), 2);
    EXPECT_EQ(forces.GetElement(kept)->flags & FORCE_TAKEN, 0u);
    // The first two calls took slots 0 and 1, so slot 2 was at the head of the line for the
    // replacement. One slot released and one taken leaves the count at 1.
    EXPECT_EQ(forces.m_inUse, 1);
}

class ForceTest : public PhysicsTest {
  protected:
    // A body of mass 1 owned by a weightless object: only the queue moves it sideways.
    PhysicsObject* Floating(float x = 0.0f) {
        PhysicsObject* o = MakeObject();
        o->gravityFactor = 0.0f;
        o->AddToList(m_objects->GetList(OBJLIST_EXTRA_GRAVITY));
        Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, x, 0, 50, o);
        // A body at rest could otherwise be put to sleep while a delayed force is still waiting.
        o->GetBody()->SetDeactivation(false);
        return o;
    }
    float VelocityX(PhysicsObject* o) {
        float v[3];
        o->GetBody()->GetLinearVelocity(v);
        return v[0];
    }
    ApplyForceAction* Queue() { return m_objects->GetForceQueue(); }
};

TEST_F(ForceTest, ADelayedForcePushesUntilTheLastFifthOfASecond) {
    PhysicsObject* o = Floating();
    const float push[3] = {60, 0, 0};  // mass 1: one unit per second for each substep pushed
    const int32_t index = Queue()->Add(-1, push, o, -1, 1.0f, 0.5f, 0);
    ASSERT_GE(index, 0);
    // The reference is the queue's own, taken by Add and given back when the element ends, hence 0
    // at the end of the test.
    EXPECT_EQ(o->GetRefCount(), 1);
    m_physics->Step(29, kDt);
    EXPECT_FLOAT_EQ(VelocityX(o), 0.0f) << "still waiting";
    // 29 + 91 substeps make 2 s, past the end at 0.5 s delay + 1 s duration. Without the last 0.2
    // s, 48 substeps push by 1 each; the tolerance allows for one substep more or less.
    m_physics->Step(91, kDt);
    EXPECT_NEAR(VelocityX(o), 48.0f, 1.01f) << "about 0.8 s of pushing";
    EXPECT_EQ(Queue()->GetElement(index)->flags & FORCE_TAKEN, 0u);
    EXPECT_EQ(o->GetRefCount(), 0);
}

TEST_F(ForceTest, AShortForceIsAnEndImpulseOrNothing) {
    const float push[3] = {60, 0, 0};
    PhysicsObject* impulse = Floating(0.0f);
    PhysicsObject* dropped = Floating(10.0f);
    // A duration of 0.1 s lies wholly within the last 0.2 s, where nothing is pushed, so only
    // FORCE_END_IMPULSE gives this element an effect: 60 x 0.1 = 6.
    Queue()->Add(-1, push, impulse, -1, 0.1f, 0.0f, FORCE_END_IMPULSE);
    const int32_t index = Queue()->Add(-1, push, dropped, -1, 0.1f, 0.0f, 0);
    m_physics->Step(1, kDt);
    EXPECT_NEAR(VelocityX(impulse), 6.0f, 1e-3f) << "0.1 x the vector at once";
    // Runs past the 0.1 s, to show that the impulse is not repeated and that both slots come back.
    m_physics->Step(10, kDt);
    EXPECT_NEAR(VelocityX(impulse), 6.0f, 1e-3f);
    EXPECT_FLOAT_EQ(VelocityX(dropped), 0.0f);
    EXPECT_EQ(Queue()->GetElement(index)->flags & FORCE_TAKEN, 0u);
    EXPECT_EQ(Queue()->m_inUse, 0);
}

TEST_F(ForceTest, AZeroTorqueRunsItsCourseWithoutTouchingTheBody) {
    PhysicsObject* o = Floating();
    const float none[3] = {0, 0, 0};
    const int32_t index = Queue()->Add(-1, none, o, -1, 0.5f, 0.0f, FORCE_ROTATIONAL | FORCE_END_IMPULSE);
    m_physics->Step(40, kDt);
    float w[3];
    o->GetBody()->GetAngularVelocity(w);
    EXPECT_FLOAT_EQ(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0.0f);
    EXPECT_EQ(Queue()->GetElement(index)->flags & FORCE_TAKEN, 0u);
}

TEST_F(ForceTest, ElementsOfRemovedObjectsOrMissingBodiesPushNothing) {
    PhysicsObject* removed = Floating();
    PhysicsObject* bodiless = MakeObject();
    const float push[3] = {60, 0, 0};
    // The delay outlasts the six substeps run here, so the object is removed while the element is
    // still waiting.
    const int32_t a = Queue()->Add(-1, push, removed, -1, 1.0f, 1.0f, FORCE_KEPT);  // waits a second
    const int32_t b = Queue()->Add(-1, push, removed, 3, 1.0f, 0.0f, 0);            // no such ragdoll body
    const int32_t c = Queue()->Add(-1, push, bodiless, -1, 1.0f, 0.0f, 0);
    EXPECT_EQ(Queue()->GetElement(b)->body, nullptr);
    m_physics->Step(5, kDt);
    EXPECT_FLOAT_EQ(VelocityX(removed), 0.0f);
    removed->AddReference();  // keep it to look at
    removed->Remove();
    m_physics->Step(1, kDt);
    EXPECT_EQ(Queue()->GetElement(a)->flags & FORCE_ACTIVE, 0u);
    EXPECT_EQ(Queue()->GetElement(a)->object, nullptr);
    // Only the test's own reference is left, so neither a nor b still holds one.
    EXPECT_EQ(removed->GetRefCount(), 1);
    removed->DropReference();
    // FORCE_KEPT holds the slot even with the object gone, so it takes a forced release to free
    // it.
    Queue()->Release(a, true);
    Queue()->Release(c, true);
}

TEST_F(ForceTest, EndingEveryElementLetsGoOfTheObjectsAndKeepsTheKeptTaken) {
    PhysicsObject* o = Floating();
    const float push[3] = {60, 0, 0};
    const int32_t kept = Queue()->Add(-1, push, o, -1, 1.0f, 0.0f, FORCE_KEPT);
    const int32_t plain = Queue()->Add(-1, push, o, -1, 1.0f, 0.5f, 0);
    ASSERT_EQ(o->GetRefCount(), 2);
    Queue()->EndAll();
    // o has not been removed, so it can still be read below with no references left.
    EXPECT_EQ(o->GetRefCount(), 0);
    EXPECT_EQ(Queue()->GetElement(kept)->flags & (FORCE_TAKEN | FORCE_ACTIVE), uint32_t(FORCE_TAKEN));
    EXPECT_EQ(Queue()->GetElement(plain)->flags & FORCE_TAKEN, 0u);
    EXPECT_EQ(Queue()->m_inUse, 1);
    m_physics->Step(60, kDt);
    EXPECT_FLOAT_EQ(VelocityX(o), 0.0f) << "nothing pushes any more";
    Queue()->Release(kept, true);
}

TEST_F(ForceTest, ExtraGravityScalesTheWorldGravity) {
    // Each substep changes the velocity before the position, so the drop after n substeps is g x
    // dt x dt x n(n + 1) / 2, with n = 30 here. The factor scales g: 0 hangs still, 2 falls twice
    // as far.
    const struct {
        float factor;
        float expectedZ;  // after 30 substeps from 50
    } cases[] = {
        {0.0f, 50.0f},
        {1.0f, 50.0f - PHYSICS_GRAVITY * kDt * kDt * 30 * 31 * 0.5f},
        {2.0f, 50.0f - 2.0f * PHYSICS_GRAVITY * kDt * kDt * 30 * 31 * 0.5f},
    };
    std::vector<PhysicsObject*> objects;
    for (const auto& c : cases) {
        // Five units between spheres of radius 0.5 keep the bodies from touching.
        PhysicsObject* o = Floating(float(objects.size()) * 5.0f);
        o->gravityFactor = c.factor;
        objects.push_back(o);
    }
    m_physics->Step(30, kDt);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_NEAR(Z(objects[i]->GetBody()), cases[i].expectedZ, 0.05f) << "factor " << cases[i].factor;
}

}  // namespace
