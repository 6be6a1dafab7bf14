#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/physkit/pk_base.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_world.h"

namespace {

constexpr float kG = 64.348f;
constexpr float kDt = 1.0f / 60.0f;

// A world with z-up gravity and the bodies it made, released with it.
class KitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PK_WorldDesc desc;
        desc.gravity[2] = -kG;
        desc.collisionTolerance = 0.2f;
        m_world = PK_World::Create(desc, PK_VERSION);
        ASSERT_NE(m_world, nullptr);
    }
    void TearDown() override {
        if (m_world != nullptr) m_world->RemoveReference();
        for (PK_Body* b : m_bodies) b->RemoveReference();
    }
    PK_Body* Make(PK_Shape* shape, PK_MotionType motion, float x, float y, float z, bool add = true,
                  float mass = 1.0f) {
        PK_BodyDesc desc;
        desc.shape = shape;
        desc.motion = motion;
        desc.mass = mass;
        const float p[3] = {x, y, z};
        PK_SetTransform(desc.transform, nullptr, p);
        PK_Body* body = PK_Body::Create(desc);
        shape->RemoveReference();
        m_bodies.push_back(body);
        if (add) m_world->AddBody(body);
        return body;
    }
    PK_Body* Ball(float z, float r = 0.5f, PK_MotionType motion = PK_MOTION_DYNAMIC) {
        return Make(new PK_SphereShape(r), motion, 0, 0, z);
    }
    PK_Body* Ground(float top = 0.0f) {
        const float half[3] = {50, 50, 1};
        return Make(new PK_BoxShape(half), PK_MOTION_FIXED, 0, 0, top - 1.0f);
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) m_world->Step(kDt, 1.0f / kDt);
    }
    float Z(const PK_Body* body) {
        float p[3];
        body->GetPosition(p);
        return p[2];
    }

    PK_World* m_world = nullptr;
    std::vector<PK_Body*> m_bodies;
};

TEST_F(KitTest, AWorldOfAnotherVersionIsRefused) {
    EXPECT_EQ(PK_World::Create(PK_WorldDesc(), PK_VERSION + 1), nullptr);
}

TEST_F(KitTest, AFallingBodyFollowsGravityStepByStep) {
    PK_Body* ball = Ball(100.0f);
    const int n = 30;
    Run(n);
    // Velocity first, then position: after n steps the drop is g dt^2 n (n + 1) / 2.
    const float expected = 100.0f - kG * kDt * kDt * n * (n + 1) * 0.5f;
    EXPECT_NEAR(Z(ball), expected, 0.01f);
    float v[3];
    ball->GetLinearVelocity(v);
    EXPECT_NEAR(v[2], -kG * kDt * n, 0.01f);
}

TEST_F(KitTest, ABodyComesToRestOnTheGroundAndReportsItsContact) {
    Ground();
    PK_Body* ball = Ball(3.0f);
    Run(180);
    EXPECT_NEAR(Z(ball), 0.5f, 0.05f);
    struct Seen {
        int count = 0;
        float normalZ = 0;
        PK_Body* other = nullptr;
    } seen;
    m_world->GetBodyContacts(
        ball,
        [](void* user, const PK_BodyContact& c) {
            auto* s = static_cast<Seen*>(user);
            ++s->count;
            s->normalZ = c.normal[2];
            s->other = c.other;
        },
        &seen);
    EXPECT_GT(seen.count, 0);
    EXPECT_GT(seen.normalZ, 0.99f);
    EXPECT_EQ(seen.other, m_bodies[0]);
}

// An infinite moment (what the game writes for an axis a body may not turn
// about) keeps the body upright through collisions instead of poisoning it.
TEST_F(KitTest, InfiniteMomentsLockTheirAxesThroughCollisions) {
    Ground();
    const float half[3] = {0.5f, 0.5f, 1.0f};
    PK_Body* upright = Make(new PK_BoxShape(half), PK_MOTION_DYNAMIC, 0, 0, 1.5f);
    PK_Body* other = Ball(1.0f);
    const float locked[9] = {3.4028235e38f, 0, 0, 0, 3.4028235e38f, 0, 0, 0, 2.0f};
    upright->SetInertia(locked);
    const float push[3] = {3.0f, 1.0f, 0.0f};
    upright->SetLinearVelocity(push);
    const float spin[3] = {0.0f, 0.0f, 1.0f};
    upright->SetAngularVelocity(spin);
    Run(120);
    float p[3], w[3], q[4];
    upright->GetPosition(p);
    upright->GetAngularVelocity(w);
    upright->GetRotation(q);
    for (float c : {p[0], p[1], p[2], w[2]}) EXPECT_TRUE(std::isfinite(c));
    EXPECT_NEAR(w[0], 0.0f, 1e-4f);
    EXPECT_NEAR(w[1], 0.0f, 1e-4f);
    // Still upright: the rotation is about z alone.
    EXPECT_NEAR(q[0], 0.0f, 1e-3f);
    EXPECT_NEAR(q[1], 0.0f, 1e-3f);
    float o[3];
    other->GetPosition(o);
    EXPECT_TRUE(std::isfinite(o[0]));
}

// Records what the listener is told and answers with fixed values.
class Listener : public PK_CollisionListener {
  public:
    void ContactPointAdded(PK_ContactPointAdded& e) override {
        ++added;
        lastNormalZ = e.normal[2];
        lastA = e.a->GetBody();
        if (reject) e.reject = true;
        e.friction = 0.25f;
        e.restitution = 0.16f;
        e.userValue = this;
    }
    void ContactPointRemoved(const PK_ContactPointRemoved& e) override {
        ++removed;
        removedValue = e.userValue;
    }
    void ContactProcess(const PK_ContactProcess& e) override { processed += e.count > 0 ? 1 : 0; }
    int added = 0, removed = 0, processed = 0;
    float lastNormalZ = 0;
    PK_Body* lastA = nullptr;
    void* removedValue = nullptr;
    bool reject = false;
};

TEST_F(KitTest, ListenersSeeNewPointsEveryTouchingStepAndRemovals) {
    Listener listener;
    m_world->AddCollisionListener(&listener);
    Ground();
    PK_Body* ball = Ball(1.0f);
    Run(60);
    EXPECT_GT(listener.added, 0);
    EXPECT_GT(listener.processed, 30);
    // The normal points from B to A.
    EXPECT_NEAR(listener.lastNormalZ, listener.lastA == ball ? 1.0f : -1.0f, 0.01f);
    struct Seen {
        void* value = nullptr;
    } seen;
    m_world->GetBodyContacts(
        ball, [](void* user, const PK_BodyContact& c) { static_cast<Seen*>(user)->value = c.userValue; },
        &seen);
    EXPECT_EQ(seen.value, &listener);
    m_world->RemoveBody(ball);
    EXPECT_GT(listener.removed, 0);
    EXPECT_EQ(listener.removedValue, &listener);
    m_world->RemoveCollisionListener(&listener);
}

// A ball's sphere wrapped in lists and transforms of one part (as bodies'
// shapes nest them, inside a centre-of-mass offset) collides as the plain
// compound of two parts does: it rests on the ground, its points are
// reported, and when it is lifted clear of the ground's box (within the
// collision tolerance, so the pair lives on) its points are removed.
TEST_F(KitTest, NestedCompoundsOfOnePartCollideAsCompoundsDo) {
    struct Case {
        const char* name;
        int levels;  // lists of one part around the placed sphere
        bool twoParts;
    };
    const Case cases[] = {{"placed sphere", 0, false},
                          {"placed sphere in a list", 1, false},
                          {"placed sphere in two lists", 2, false},
                          {"list of two spheres", 0, true}};
    PK_Body* ground = Ground();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PK_Transform place;
        const float up[3] = {0, 0, 0.5f};
        PK_SetTransform(place, nullptr, up);
        auto* sphere = new PK_SphereShape(0.5f);
        PK_Shape* shape = new PK_TransformShape(sphere, place);
        sphere->RemoveReference();
        for (int i = 0; i < c.levels + (c.twoParts ? 1 : 0); ++i) {
            const PK_Shape* parts[2] = {shape, shape};
            PK_Shape* list = new PK_ListShape(parts, c.twoParts ? 2 : 1);
            shape->RemoveReference();
            shape = list;
        }
        PK_BodyDesc desc;
        desc.shape = shape;
        desc.centreOfMass[2] = 0.4f;  // off the shape's origin: the body's own compound
        const float at[3] = {0, 0, 1.0f};
        PK_SetTransform(desc.transform, nullptr, at);
        PK_Body* ball = PK_Body::Create(desc);
        shape->RemoveReference();
        m_bodies.push_back(ball);
        Listener listener;
        m_world->AddCollisionListener(&listener);
        m_world->AddBody(ball);
        Run(120);
        EXPECT_NEAR(Z(ball), 0.0f, 0.05f);
        EXPECT_GT(listener.added, 0);
        EXPECT_GT(listener.processed, 60);
        EXPECT_NEAR(listener.lastNormalZ, listener.lastA == ball ? 1.0f : -1.0f, 0.01f);
        int seen = 0;
        m_world->GetBodyContacts(
            ball,
            [](void* user, const PK_BodyContact& contact) {
                *static_cast<int*>(user) += contact.other != nullptr;
            },
            &seen);
        EXPECT_GT(seen, 0);
        EXPECT_EQ(listener.removed, 0);
        const float lifted[3] = {0, 0, 0.15f};
        const float still[3] = {0, 0, 0};
        ball->SetPosition(lifted);
        ball->SetLinearVelocity(still);
        Run(1);
        EXPECT_GT(listener.removed, 0);
        EXPECT_EQ(m_world->GetCounts().pairs, 1);  // the pair itself lives on
        Run(60);
        EXPECT_NEAR(Z(ball), 0.0f, 0.05f);
        m_world->RemoveBody(ball);
        m_world->RemoveCollisionListener(&listener);
    }
    EXPECT_EQ(m_world->GetBodyCount(), 1);
    EXPECT_EQ(m_bodies[0], ground);
}

// Touching pairs are reported only while one of their bodies asks; new
// points and removals are reported whatever the setting, and a removal
// carries where the point was last found. A body switched while it is
// waiting to leave the world during a step keeps the count right.
TEST_F(KitTest, TouchingPairsAreReportedOnlyForBodiesThatAsk) {
    Listener listener;
    m_world->AddCollisionListener(&listener);
    PK_Body* ground = Ground();
    PK_Body* ball = Ball(0.6f);
    ground->SetContactProcessReports(false);
    ball->SetContactProcessReports(false);
    EXPECT_EQ(m_world->ProcessReporters(), 0);
    Run(30);
    EXPECT_GT(listener.added, 0);
    EXPECT_EQ(listener.processed, 0);
    ball->SetContactProcessReports(true);
    EXPECT_EQ(m_world->ProcessReporters(), 1);
    Run(10);
    EXPECT_EQ(listener.processed, 10);
    // Switched off from inside a step, after its removal was queued there.
    struct Leaver : PK_CollisionListener {
        void ContactProcess(const PK_ContactProcess&) override {
            if (done) return;
            done = true;
            world->RemoveBody(body);
            body->SetContactProcessReports(false);
        }
        PK_World* world;
        PK_Body* body;
        bool done = false;
    } leaver;
    leaver.world = m_world;
    leaver.body = ball;
    m_world->AddCollisionListener(&leaver);
    Run(1);
    EXPECT_TRUE(leaver.done);
    EXPECT_EQ(ball->GetWorld(), nullptr);
    EXPECT_EQ(m_world->ProcessReporters(), 0);
    EXPECT_GT(listener.removed, 0);
    m_world->RemoveCollisionListener(&leaver);
    m_world->RemoveCollisionListener(&listener);
}

// The material a listener gives a new point stays with it through every
// refresh of the point in later steps: a box sliding on frictionless contacts
// keeps its speed, and the same box on the bodies' own friction stops.
TEST_F(KitTest, APointKeepsItsListenersMaterialWhileItLasts) {
    struct Frictionless : PK_CollisionListener {
        int added = 0;
        void ContactPointAdded(PK_ContactPointAdded& event) override {
            event.friction = 0.0f;
            event.restitution = 0.0f;
            ++added;
        }
    };
    float speeds[2];
    for (int withListener = 0; withListener < 2; ++withListener) {
        Frictionless listener;
        if (withListener != 0) m_world->AddCollisionListener(&listener);
        const float half[3] = {0.5f, 0.5f, 0.5f};
        PK_Body* ground = Ground();
        PK_Body* box = Make(new PK_BoxShape(half), PK_MOTION_DYNAMIC, 0, 0, 0.5f);
        Run(30);  // settle: the points are made and then only refreshed
        const float push[3] = {4.0f, 0.0f, 0.0f};
        box->SetLinearVelocity(push);
        Run(60);
        float v[3];
        box->GetLinearVelocity(v);
        speeds[withListener] = v[0];
        if (withListener != 0) {
            EXPECT_GT(listener.added, 0);
            m_world->RemoveCollisionListener(&listener);
        }
        m_world->RemoveBody(box);
        m_world->RemoveBody(ground);
    }
    EXPECT_LT(speeds[0], 1.0f);
    EXPECT_NEAR(speeds[1], 4.0f, 0.2f);
}

// A new point's material starts as the square root of the product of its
// bodies' values, for the listeners to change; a point that goes is reported
// where it last lay, between the bodies, with its normal.
TEST_F(KitTest, ANewPointsMaterialStartsAsItsBodiesCombinedAndItsRemovalSaysWhereItLay) {
    struct Recorder : PK_CollisionListener {
        std::vector<std::pair<float, float>> materials;
        std::vector<PK_ContactPointRemoved> removals;
        void ContactPointAdded(PK_ContactPointAdded& event) override {
            materials.emplace_back(event.friction, event.restitution);
        }
        void ContactPointRemoved(const PK_ContactPointRemoved& event) override { removals.push_back(event); }
    } recorder;
    m_world->AddCollisionListener(&recorder);
    PK_Body* ground = Ground();
    ground->SetFriction(0.25f);
    ground->SetRestitution(0.09f);
    PK_Body* ball = Make(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 2.0f, 0.0f, 0.6f);
    ball->SetFriction(1.0f);
    ball->SetRestitution(1.0f);
    Run(20);
    ASSERT_FALSE(recorder.materials.empty());
    for (const auto& [friction, restitution] : recorder.materials) {
        EXPECT_FLOAT_EQ(friction, 0.5f);
        EXPECT_FLOAT_EQ(restitution, 0.3f);
    }
    // Lifted well clear at once: the ball's points go in the next step.
    const float high[3] = {3.0f, 0.0f, 5.0f}, still[3] = {0, 0, 0};
    recorder.removals.clear();
    ball->SetPosition(high);
    ball->SetLinearVelocity(still);
    Run(1);
    ASSERT_FALSE(recorder.removals.empty());
    for (const PK_ContactPointRemoved& removal : recorder.removals) {
        EXPECT_NEAR(removal.position[0], 2.0f, 0.1f);  // on the ground under where the ball rested
        EXPECT_NEAR(removal.position[2], 0.0f, 0.1f);
        EXPECT_NEAR(std::fabs(removal.normal[2]), 1.0f, 1e-3f);
        EXPECT_TRUE((removal.a == ball && removal.b == ground) || (removal.a == ground && removal.b == ball));
    }
    m_world->RemoveCollisionListener(&recorder);
}

TEST(KitBodyTest, PropertiesByKey) {
    auto* shape = new PK_SphereShape(1.0f);
    PK_BodyDesc desc;
    desc.shape = shape;
    PK_Body* body = PK_Body::Create(desc);
    shape->RemoveReference();
    uintptr_t value = 77;
    EXPECT_FALSE(body->GetProperty(0, &value));
    EXPECT_EQ(value, 77u);  // untouched when missing
    for (uint32_t key : {9u, 0u, 3u, 1000u, 4u}) body->SetProperty(key, key * 10 + 1);
    body->SetProperty(3, 33);  // replaces
    for (uint32_t key : {0u, 3u, 4u, 9u, 1000u}) {
        ASSERT_TRUE(body->GetProperty(key, &value)) << key;
        EXPECT_EQ(value, key == 3 ? 33u : key * 10 + 1) << key;
    }
    EXPECT_FALSE(body->GetProperty(5, &value));
    body->RemoveProperty(0);
    body->RemoveProperty(9);
    body->RemoveProperty(5);  // none: nothing happens
    EXPECT_FALSE(body->GetProperty(0, nullptr));
    EXPECT_FALSE(body->GetProperty(9, nullptr));
    EXPECT_TRUE(body->GetProperty(1000, nullptr));
    EXPECT_TRUE(body->GetProperty(4, &value));
    EXPECT_EQ(value, 41u);
    body->SetProperty(0, 0);  // an owner of 0 is still a property
    EXPECT_TRUE(body->GetProperty(0, &value));
    EXPECT_EQ(value, 0u);
    body->RemoveReference();
}

TEST_F(KitTest, RejectedPointsLetTheBodyFallThrough) {
    Listener listener;
    listener.reject = true;
    m_world->AddCollisionListener(&listener);
    Ground();
    PK_Body* ball = Ball(1.0f);
    Run(60);
    EXPECT_LT(Z(ball), -5.0f);
    EXPECT_GT(listener.added, 1);  // asked again at every new point
    m_world->RemoveCollisionListener(&listener);
}

TEST_F(KitTest, WithoutAFilterOnlyPairsWithADynamicBodyCollide) {
    PK_Body* fixed = Ball(0.0f, 1.0f, PK_MOTION_FIXED);
    PK_Body* keyframed = Ball(0.5f, 1.0f, PK_MOTION_KEYFRAMED);
    PK_Body* dynamic = Ball(1.0f, 1.0f);
    EXPECT_FALSE(m_world->IsCollisionEnabled(PK_Collidable(fixed), PK_Collidable(keyframed)));
    EXPECT_TRUE(m_world->IsCollisionEnabled(PK_Collidable(keyframed), PK_Collidable(dynamic)));
}

// Lets everything collide except while the switch is off.
class SwitchFilter : public PK_CollisionFilter {
  public:
    bool IsCollisionEnabled(const PK_Collidable&, const PK_Collidable&) const override { return on; }
    bool on = true;
};

TEST_F(KitTest, RefilteringEndsAndStartsPairs) {
    auto* filter = new SwitchFilter();
    m_world->SetCollisionFilter(filter);
    Ground();
    PK_Body* ball = Ball(0.5f);
    Run(10);
    EXPECT_NEAR(Z(ball), 0.5f, 0.05f);
    filter->on = false;
    Run(10);
    EXPECT_NEAR(Z(ball), 0.5f, 0.05f) << "old pairs live on until they are re-filtered";
    m_world->RefilterAllPairs();
    Run(10);
    EXPECT_LT(Z(ball), 0.2f);
    filter->on = true;
    m_world->RefilterBody(ball);
    const float before = Z(ball);
    Run(30);
    EXPECT_GT(Z(ball), before);  // pushed back out
    filter->RemoveReference();
}

TEST_F(KitTest, BodiesAddedOrRemovedInsideAStepWaitForItsEnd) {
    Ground();
    PK_Body* ball = Ball(0.5f);
    PK_Body* late = Ball(5.0f);
    m_world->RemoveBody(late);
    struct Adder : PK_CollisionListener {
        void ContactProcess(const PK_ContactProcess&) override {
            if (done) return;
            done = true;
            countInside = world->GetBodyCount();
            world->AddBody(body);
            world->RemoveBody(gone);
            inWorldInside = body->GetWorld() == world;
        }
        PK_World* world;
        PK_Body* body;
        PK_Body* gone;
        bool done = false, inWorldInside = false;
        int countInside = 0;
    } adder;
    adder.world = m_world;
    adder.body = late;
    adder.gone = ball;
    m_world->AddCollisionListener(&adder);
    Run(1);
    EXPECT_TRUE(adder.done);
    EXPECT_TRUE(adder.inWorldInside);
    EXPECT_EQ(adder.countInside, 2);
    EXPECT_EQ(m_world->GetBodyCount(), 2);
    EXPECT_EQ(late->GetWorld(), m_world);
    EXPECT_EQ(ball->GetWorld(), nullptr);
    m_world->RemoveCollisionListener(&adder);
}

TEST_F(KitTest, KeyframedBodiesMoveByTheirVelocityAndPushDynamicOnes) {
    const float half[3] = {1, 1, 1};
    PK_Body* pusher = Make(new PK_BoxShape(half), PK_MOTION_KEYFRAMED, 0, 0, 0);
    const float v[3] = {30, 0, 0};
    pusher->SetLinearVelocity(v);
    const float pos[3] = {3, 0, 0};
    PK_Body* ball = Make(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 0, 0);
    ball->SetPosition(pos);
    for (PK_Body* b : {pusher, ball}) b->SetDeactivation(false);
    // The pusher reaches the ball before it has fallen far.
    Run(15);
    float p[3];
    pusher->GetPosition(p);
    EXPECT_NEAR(p[0], 7.5f, 0.01f);
    float q[3];
    ball->GetPosition(q);
    EXPECT_GT(q[0], 4.0f);
}

TEST_F(KitTest, SwitchingMotionsKeepsTheDynamicMassAside) {
    PK_Body* ball = Ball(10.0f);
    ball->SetMotionType(PK_MOTION_KEYFRAMED);
    EXPECT_FLOAT_EQ(ball->GetInverseMass(), 1.0f);
    Run(30);
    EXPECT_FLOAT_EQ(Z(ball), 10.0f);
    ball->SetMotionType(PK_MOTION_DYNAMIC);
    Run(30);
    EXPECT_LT(Z(ball), 9.0f);
    ball->SetMotionType(PK_MOTION_FIXED);
    EXPECT_FLOAT_EQ(ball->GetInverseMass(), 0.0f);
}

TEST_F(KitTest, ABodyOffItsCentreOfMassReportsItsShapePlace) {
    PK_BodyDesc desc;
    auto* shape = new PK_SphereShape(1.0f);
    desc.shape = shape;
    desc.centreOfMass[0] = 1.0f;
    const float inertia[9] = {1, 0.2f, 0, 0.2f, 2, 0, 0, 0, 3};
    for (int i = 0; i < 9; ++i) desc.inertia[i] = inertia[i];
    const float at[3] = {5, 6, 7};
    PK_SetTransform(desc.transform, nullptr, at);
    PK_Body* body = PK_Body::Create(desc);
    shape->RemoveReference();
    m_bodies.push_back(body);
    float p[3], c[3];
    body->GetPosition(p);
    body->GetCentreOfMassWorld(c);
    EXPECT_NEAR(p[0], 5.0f, 1e-4f);
    EXPECT_NEAR(p[2], 7.0f, 1e-4f);
    EXPECT_NEAR(c[0], 6.0f, 1e-4f);
    float back[9];
    body->GetInertia(back);
    EXPECT_FLOAT_EQ(back[1], 0.2f);
    // Turned, and after its centre moved: the position is the place's own
    // translation, to the bit, and the shape's origin stays where it was.
    const float turned[4] = {0.2f, -0.3f, 0.4f, 0.843f};
    body->SetPositionAndRotation(at, turned);
    const float centre[3] = {0.0f, -0.5f, 0.25f};
    body->SetMassProperties(2.0f, centre, inertia);
    PK_Transform place;
    body->GetTransform(&place);
    body->GetPosition(p);
    EXPECT_EQ(p[0], place.m[3]);
    EXPECT_EQ(p[1], place.m[7]);
    EXPECT_EQ(p[2], place.m[11]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], at[i], 1e-4f);
    body->GetCentreOfMassWorld(c);
    const float off[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
    EXPECT_NEAR(std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]), std::sqrt(0.3125f), 1e-4f);
}

// Each kind of joint, made about x with the plane axis y.
struct JointKind {
    const char* name;
    PK_Constraint* (*make)(PK_Body* a, PK_Body* b, const float* pivot);
};
const JointKind kJointKinds[] = {
    {"point", [](PK_Body* a, PK_Body* b, const float* p) { return PK_CreatePointToPoint(a, b, p); }},
    {"hinge",
     [](PK_Body* a, PK_Body* b, const float* p) {
         const float x[3] = {1, 0, 0};
         return PK_CreateHinge(a, b, p, x);
     }},
    {"ragdoll",
     [](PK_Body* a, PK_Body* b, const float* p) {
         const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
         return PK_CreateRagdoll(a, b, p, x, y, 0.5f, -0.9f, 0.9f, -0.5f, 0.5f, 0.0f);
     }},
};

TEST_F(KitTest, AJointHoldsABodyToTheWorld) {
    for (const JointKind& kind : kJointKinds) {
        SCOPED_TRACE(kind.name);
        PK_Body* ball = Ball(10.0f);
        const float pivot[3] = {0, 0, 12};
        PK_Constraint* c = kind.make(ball, nullptr, pivot);
        ASSERT_TRUE(m_world->AddConstraint(c));
        Run(120);
        EXPECT_NEAR(Z(ball), 10.0f, 0.1f) << "hangs under its pivot";
        m_world->RemoveBody(ball);  // takes the constraint with it
        EXPECT_EQ(m_world->GetConstraintCount(), 0);
        EXPECT_FALSE(c->IsInWorld());
        c->RemoveReference();
    }
}

// A slab hung by a ragdoll joint whose twist axis runs across it (along x)
// starts above its pivot, falls, and swings far out on its cone, its weight
// turning it about the twist axis against its twist limit of 0.5: the limit
// holds, however far the joint is swung, and once the fall is over the slab
// rocks on its limits no faster than 10 radians a second. (Held about the
// other body's axis alone, the twist ran to 1.2 and the slab whirled round
// its cone at 30 radians a second and more, for ever.)
TEST_F(KitTest, ARagdollJointSwungFarStillHoldsItsTwistLimit) {
    const float half[3] = {0.175f, 0.3f, 0.45f};
    const float mass = 4.27f;
    PK_Body* slab = Make(new PK_BoxShape(half), PK_MOTION_DYNAMIC, 0.195f, -0.2f, 5.3f, true, mass);
    const float inertia[9] = {mass / 3.0f * (half[1] * half[1] + half[2] * half[2]), 0, 0, 0,
                              mass / 3.0f * (half[0] * half[0] + half[2] * half[2]), 0, 0, 0,
                              mass / 3.0f * (half[0] * half[0] + half[1] * half[1])};
    slab->SetInertia(inertia);
    const float pivot[3] = {0, 0, 5}, twist[3] = {1, 0, 0}, plane[3] = {0, 0, -1};
    PK_Constraint* joint =
        PK_CreateRagdoll(slab, nullptr, pivot, twist, plane, std::cos(1.5f), std::sin(-1.0f), std::sin(1.0f),
                         std::sin(-0.5f), std::sin(0.5f), 0.0f);
    ASSERT_TRUE(m_world->AddConstraint(joint));
    joint->RemoveReference();
    float mostTwist = 0.0f, fastest = 0.0f;
    for (int step = 0; step < 300; ++step) {
        Run(1);
        if (step < 120) continue;  // the fall and the first swings
        // The slab started unturned: its turn is the joint's. The twist is
        // the part of it about the slab's own x, after the swing is taken out.
        float q[4], w[3];
        slab->GetRotation(q);
        slab->GetAngularVelocity(w);
        mostTwist = std::max(mostTwist, 2.0f * std::atan2(std::fabs(q[0]), std::fabs(q[3])));
        fastest = std::max(fastest, std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]));
    }
    EXPECT_LT(mostTwist, 0.5f + 0.15f);
    EXPECT_LT(fastest, 10.0f) << "radians a second";
}

// Many islands, each with its own joints or none, solved in batches: every
// island meets its own joints and no other's, whatever the order the joints
// were added in.
TEST_F(KitTest, EveryIslandOfManyIsHeldByItsOwnJoints) {
    enum Kind { kFree, kAnchored, kChain };
    struct Island {
        Kind kind;
        PK_Body* top;
        PK_Body* bottom;
    };
    std::vector<Island> islands;
    std::vector<PK_Constraint*> joints;
    const int count = 150;  // more joints than one batch of the solver takes
    for (int i = 0; i < count; ++i) {
        const Kind kind = Kind(i % 3);
        const float x = float(i) * 4.0f;
        Island island{kind, Make(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, x, 0, 10), nullptr};
        if (kind != kFree) {
            const float pivot[3] = {x, 0, 11};
            joints.push_back(PK_CreatePointToPoint(island.top, nullptr, pivot));
        }
        if (kind == kChain) {
            island.bottom = Make(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, x, 0, 8);
            const float pivot[3] = {x, 0, 9};
            joints.push_back(PK_CreatePointToPoint(island.top, island.bottom, pivot));
        }
        islands.push_back(island);
    }
    // Joints added last-made first: their order is not the islands' order.
    for (auto it = joints.rbegin(); it != joints.rend(); ++it) ASSERT_TRUE(m_world->AddConstraint(*it));
    Run(60);
    for (size_t i = 0; i < islands.size(); ++i) {
        SCOPED_TRACE(i);
        const Island& island = islands[i];
        if (island.kind == kFree) {
            EXPECT_LT(Z(island.top), 0.0f) << "falls freely";
            continue;
        }
        EXPECT_NEAR(Z(island.top), 10.0f, 0.1f) << "hangs under its pivot";
        if (island.kind == kChain) EXPECT_NEAR(Z(island.bottom), 8.0f, 0.2f) << "hangs under the top ball";
    }
    for (PK_Constraint* c : joints) c->RemoveReference();
}

// Every kind of joint tells how far its pivot's two ends lie apart: nothing
// where it was made, the move's length once one body is moved off (a joint
// to the world keeps its other end where the pivot was).
TEST_F(KitTest, AJointsPivotGapIsHowFarItsEndsHaveMoved) {
    const float pivot[3] = {0, 0, 11};
    for (const JointKind& kind : kJointKinds) {
        SCOPED_TRACE(kind.name);
        for (const bool toWorld : {false, true}) {
            SCOPED_TRACE(toWorld ? "to the world" : "two bodies");
            PK_Body* a = Ball(10.0f);
            PK_Body* b = toWorld ? nullptr : Ball(12.0f);
            PK_Constraint* c = kind.make(a, b, pivot);
            ASSERT_NE(c, nullptr);
            EXPECT_NEAR(c->GetPivotGap(), 0.0f, 1e-5f);
            const float moved[3] = {3, 4, 10};  // 5 away in x and y
            a->SetPosition(moved);
            EXPECT_NEAR(c->GetPivotGap(), 5.0f, 1e-4f);
            c->RemoveReference();
        }
    }
}

TEST_F(KitTest, TheBroadPhaseRayMeetsTheBoxesItCrosses) {
    Ball(0.0f);
    Make(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 0, 10, 0);
    struct Count : PK_RayCollector {
        float OnCollidable(const PK_Collidable& c) override {
            bodies.push_back(c.GetBody());
            return 1.0f;
        }
        std::vector<PK_Body*> bodies;
    } collector;
    const float from[3] = {-5, 0, 0}, to[3] = {5, 0, 0};
    m_world->CastRay(from, to, collector);
    ASSERT_EQ(collector.bodies.size(), 1u);
    EXPECT_EQ(collector.bodies[0], m_bodies[0]);
}

// Which bodies the broad phase's ray along x at height z meets.
std::vector<PK_Body*> RayAlongX(PK_World* world, float z) {
    struct Collect : PK_RayCollector {
        float OnCollidable(const PK_Collidable& c) override {
            bodies.push_back(c.GetBody());
            return 1.0f;
        }
        std::vector<PK_Body*> bodies;
    } collector;
    const float from[3] = {-20, 0, z}, to[3] = {20, 0, z};
    world->CastRay(from, to, collector);
    return collector.bodies;
}

// A fixed body moves by leaving the world and coming back: its constraints
// end with that, and its box is where it went at once. One with neither
// pairs nor constraints is moved where it is, to the same effect.
TEST_F(KitTest, AMovedFixedBodyIsFoundAtOnceWhereItWent) {
    Ground();
    const float half[3] = {0.5f, 0.5f, 0.5f};
    PK_Body* post = Make(new PK_BoxShape(half), PK_MOTION_FIXED, 0, 0, 5);
    PK_Body* held = Make(new PK_BoxShape(half), PK_MOTION_FIXED, 0, 0, 8);
    PK_Body* ball = Ball(20.0f);
    const float pivot[3] = {0, 0, 19};
    PK_Constraint* joint = PK_CreatePointToPoint(held, ball, pivot);
    ASSERT_TRUE(m_world->AddConstraint(joint));
    Run(2);
    const int bodies = m_world->GetBodyCount();
    for (PK_Body* moved : {post, held}) {
        const float to[3] = {0, 0, 30.0f + (moved == held ? 5.0f : 0.0f)};
        m_world->MoveFixedBody(moved, to, nullptr);
        EXPECT_NEAR(Z(moved), to[2], 1e-5f);
        const std::vector<PK_Body*> met = RayAlongX(m_world, to[2]);
        EXPECT_EQ(std::count(met.begin(), met.end(), moved), 1) << "the box moved with the body";
    }
    EXPECT_TRUE(RayAlongX(m_world, 5.0f).empty());
    EXPECT_EQ(m_world->GetBodyCount(), bodies);
    EXPECT_FALSE(joint->IsInWorld()) << "taken out, the body lost its joint";
    joint->RemoveReference();
}

// A sphere whose box reaches up by a height that may change while it stays
// where it is, as a box that follows the body's motion does.
class ReachingSphere : public PK_SphereShape {
  public:
    explicit ReachingSphere(float r) : PK_SphereShape(r) {}
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override {
        PK_SphereShape::GetAabb(t, tolerance, min, max);
        max[2] += reach;
    }
    bool IsBoxOfMotion() const override { return true; }
    mutable float reach = 0.0f;
};

// A fixed body moved again and again, now to where it already is, now
// elsewhere: the broad phase finds it where it is each time and no longer
// where it was, and a box that grew while its body stood still is made anew.
TEST_F(KitTest, AFixedBodyMovedToWhereItIsOrElsewhereKeepsItsBoxTrue) {
    const float half[3] = {0.5f, 0.5f, 0.5f};
    PK_Body* post = Make(new PK_BoxShape(half), PK_MOTION_FIXED, 0, 0, 5);
    auto* reaching = new ReachingSphere(0.5f);
    reaching->AddReference();
    PK_Body* mast = Make(reaching, PK_MOTION_FIXED, 3, 0, 5);
    struct Move {
        const char* what;
        float z;      // where the body goes
        float reach;  // the sphere's reach before the move
        float found;  // a height where the ray must meet the body
        float gone;   // and one where it must not
    };
    const Move moves[] = {
        {"where it was made", 5, 0, 5, 9},       {"there again", 5, 0, 5, 9},
        {"elsewhere", 9, 0, 9, 5},               {"there again", 9, 0, 9, 5},
        {"grown where it stands", 9, 3, 11.5f, 5}, {"back", 5, 3, 7.5f, 9},
        {"shrunk where it stands", 5, 0, 5, 12},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        reaching->reach = m.reach;
        for (PK_Body* body : {post, mast}) {
            const float to[3] = {body == post ? 0.0f : 3.0f, 0, m.z};
            m_world->MoveFixedBody(body, to, nullptr);
            EXPECT_NEAR(Z(body), m.z, 1e-6f);
        }
        const std::vector<PK_Body*> met = RayAlongX(m_world, m.found), missed = RayAlongX(m_world, m.gone);
        EXPECT_EQ(std::count(met.begin(), met.end(), mast), 1);
        EXPECT_EQ(std::count(missed.begin(), missed.end(), mast), 0);
        if (m.reach == 0.0f) {
            EXPECT_EQ(std::count(met.begin(), met.end(), post), 1);
            EXPECT_EQ(std::count(missed.begin(), missed.end(), post), 0);
        }
    }
    reaching->RemoveReference();
}

// The boxes of sleeping bodies are not made again each step, but a body
// placed elsewhere while it sleeps gets its box at the next step.
TEST_F(KitTest, ASleepingBodyPlacedElsewhereIsFoundThereAfterTheNextStep) {
    Ground();
    PK_Body* ball = Ball(0.5f);
    Run(300);
    ASSERT_FALSE(ball->IsActive()) << "at rest it sleeps";
    const float to[3] = {0, 0, 7};
    ball->SetPosition(to);
    Run(1);
    const std::vector<PK_Body*> met = RayAlongX(m_world, 7.0f);
    EXPECT_EQ(std::count(met.begin(), met.end(), ball), 1);
    const std::vector<PK_Body*> before = RayAlongX(m_world, 0.5f);
    EXPECT_EQ(std::count(before.begin(), before.end(), ball), 0);
}

// A world without gravity: a body left alone there stands still bit for bit.
class WeightlessKitTest : public KitTest {
  protected:
    void SetUp() override {
        PK_WorldDesc desc;
        desc.collisionTolerance = 0.2f;
        desc.gravity[2] = 0.0f;
        m_world = PK_World::Create(desc, PK_VERSION);
        ASSERT_NE(m_world, nullptr);
    }
};

// An awake body that stands still is handed the box it has; one moved by
// hand, sent off by its velocity (awake or woken), or given another shape is
// found where it is after the next step, and a box that grows with its
// body's motion is made again while its body stands still. (The broad
// phase's ray meets the tree's leaves, which hold a box grown a little and
// keep it while the new box fits in it: a body is only sure to be gone from
// where it was after a jump or a new shape.)
TEST_F(WeightlessKitTest, AnAwakeBodysBoxFollowsEveryChangeOfIt) {
    PK_Body* ball = Ball(0.0f);
    ball->SetDeactivation(false);
    auto* reaching = new ReachingSphere(0.5f);
    reaching->AddReference();
    PK_Body* mast = Make(reaching, PK_MOTION_DYNAMIC, 3, 0, 0);
    mast->SetDeactivation(false);
    const float still[3] = {0, 0, 0};
    // The velocity that takes the ball to z in one step; the step's box spans the way.
    auto sendTo = [&](float z) {
        const float v[3] = {0, 0, (z - Z(ball)) / kDt};
        ball->SetLinearVelocity(v);
    };
    auto reshape = [&](float r) {
        auto* shape = new PK_SphereShape(r);
        ball->SetShape(shape);
        shape->RemoveReference();
    };
    constexpr float kNone = -100.0f;
    struct Change {
        const char* what;
        std::function<void()> make;
        int steps;
        PK_Body* body;
        float found;  // a height where the ray must meet the body
        float gone;   // and one where it must not (kNone: no such test)
    };
    const Change changes[] = {
        {"standing still", [] {}, 2, ball, 0, 5},
        {"moved by hand",
         [&] {
             const float to[3] = {0, 0, 5};
             ball->SetPosition(to);
         },
         1, ball, 5, 0},
        {"standing still there", [] {}, 2, ball, 5, 0},
        {"sent back by its velocity", [&] { sendTo(0.0f); }, 1, ball, 0, kNone},
        {"stopped", [&] { ball->SetLinearVelocity(still); }, 2, ball, 0, kNone},
        {"asleep, woken and sent off",
         [&] {
             ball->SetDeactivation(true);
             ball->Sleep();
             Run(2);
             ball->Activate();
             sendTo(5.0f);
         },
         1, ball, 5, kNone},
        {"stopped again",
         [&] {
             ball->SetLinearVelocity(still);
             ball->SetDeactivation(false);
         },
         2, ball, 5, kNone},
        {"given a larger shape", [&] { reshape(3.0f); }, 1, ball, 7.5f, kNone},
        {"moved by hand again",
         [&] {
             const float to[3] = {0, 0, 15};
             ball->SetPosition(to);
         },
         1, ball, 17.5f, 5},
        {"given a smaller shape", [&] { reshape(0.5f); }, 1, ball, 15, 17.5f},
        {"grown where it stands", [&] { reaching->reach = 3.0f; }, 1, mast, 3, kNone},
    };
    Run(3);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        Run(c.steps);
        const std::vector<PK_Body*> met = RayAlongX(m_world, c.found);
        EXPECT_EQ(std::count(met.begin(), met.end(), c.body), 1);
        if (c.gone != kNone) {
            const std::vector<PK_Body*> missed = RayAlongX(m_world, c.gone);
            EXPECT_EQ(std::count(missed.begin(), missed.end(), c.body), 0);
        }
    }
    EXPECT_TRUE(ball->IsActive());
    EXPECT_NEAR(Z(ball), 15.0f, 1e-3f);
    reaching->RemoveReference();
}

// A body's contacts stay its own while the world's manifolds come and go
// around it (the index of them by body is made again when they change).
TEST_F(KitTest, ABodysContactsFollowTheManifoldsAsBodiesComeAndGo) {
    PK_Body* ground = Ground();
    std::vector<PK_Body*> balls;
    for (int i = 0; i < 4; ++i)
        balls.push_back(Make(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, 3.0f * i, 0, 1));
    Run(60);
    auto contactsOf = [&](PK_Body* body) {
        std::vector<PK_Body*> others;
        m_world->GetBodyContacts(
            body,
            [](void* user, const PK_BodyContact& c) {
                static_cast<std::vector<PK_Body*>*>(user)->push_back(c.other);
            },
            &others);
        return others;
    };
    for (PK_Body* ball : balls) {
        const std::vector<PK_Body*> others = contactsOf(ball);
        ASSERT_FALSE(others.empty());
        for (PK_Body* other : others) EXPECT_EQ(other, ground);
    }
    m_world->RemoveBody(balls[1]);
    m_world->RemoveBody(balls[2]);
    EXPECT_TRUE(contactsOf(balls[1]).empty()) << "out of the world";
    for (PK_Body* ball : {balls[0], balls[3]}) {
        const std::vector<PK_Body*> others = contactsOf(ball);
        ASSERT_FALSE(others.empty());
        for (PK_Body* other : others) EXPECT_EQ(other, ground);
    }
    // The ground's contacts are those of the balls left.
    std::vector<PK_Body*> touching = contactsOf(ground);
    std::sort(touching.begin(), touching.end());
    touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
    std::vector<PK_Body*> left = {balls[0], balls[3]};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(touching, left);
}

TEST(KitShapeTest, RaysHitShapesAtTheRightPlaceAndOnlyCloser) {
    struct Case {
        PK_Shape* shape;
        float expected;
    };
    const float half[3] = {1, 2, 3};
    const float a[3] = {0, 0, -1}, b[3] = {0, 0, 1};
    const float cube[24] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1,
                            -1, -1, 1,  1, -1, 1,  -1, 1, 1,  1, 1, 1};
    Case cases[] = {
        {new PK_SphereShape(1.0f), 0.9f},
        {new PK_BoxShape(half), 0.9f},
        {new PK_CapsuleShape(a, b, 1.0f), 0.9f},
        {new PK_ConvexVerticesShape(cube, 8, nullptr, 0, 0.0f), 0.9f},
    };
    for (Case& c : cases) {
        PK_RayInput ray{{-10, 0, 0}, {10, 0, 0}};
        PK_RayHit hit;
        EXPECT_TRUE(c.shape->CastRay(ray, hit)) << c.shape->GetType();
        EXPECT_NEAR(hit.fraction * 20.0f, 9.0f, 0.02f) << c.shape->GetType();
        EXPECT_NEAR(hit.normal[0], -1.0f, 0.01f) << c.shape->GetType();
        PK_RayHit closer;
        closer.fraction = 0.1f;
        EXPECT_FALSE(c.shape->CastRay(ray, closer)) << c.shape->GetType();
        EXPECT_FLOAT_EQ(closer.fraction, 0.1f);
        c.shape->RemoveReference();
    }
}

TEST(KitShapeTest, AMeshRayReportsItsTriangleAndPassesFilteredOnes) {
    // Two parallel squares at x = 1 (sub-part 0) and x = 2 (sub-part 1).
    static const float vertices[] = {1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1,
                                     2, -1, -1, 2, 1, -1, 2, 1, 1, 2, -1, 1};
    static const uint16_t near[] = {0, 1, 2, 0, 2, 3};
    static const uint16_t far[] = {4, 5, 6, 4, 6, 7};
    auto* mesh = new PK_MeshShape(0.0f, nullptr);
    ASSERT_TRUE(mesh->AddSubPart(vertices, 8, near, 2));
    ASSERT_TRUE(mesh->AddSubPart(vertices, 8, far, 2));
    const uint16_t bad[] = {0, 1, 9};
    EXPECT_FALSE(mesh->AddSubPart(vertices, 8, bad, 1));
    PK_BvTree* tree = PK_BvTree::Build(mesh);
    auto* shape = new PK_BvTreeShape(mesh, tree);
    tree->RemoveReference();
    mesh->RemoveReference();
    PK_RayInput ray{{0, 0.5f, 0.2f}, {4, 0.5f, 0.2f}};
    PK_RayHit hit;
    ASSERT_TRUE(shape->CastRay(ray, hit));
    EXPECT_NEAR(hit.fraction, 0.25f, 1e-4f);
    EXPECT_EQ(hit.subPart, 0);
    EXPECT_EQ(hit.triangle, 0);
    ray.filter = [](void*, const PK_Shape*, int subPart, int) { return subPart != 0; };
    PK_RayHit behind;
    ASSERT_TRUE(shape->CastRay(ray, behind));
    EXPECT_NEAR(behind.fraction, 0.5f, 1e-4f);
    EXPECT_EQ(behind.subPart, 1);
    shape->RemoveReference();
}

TEST(KitShapeTest, HullsOfACubeAndAFlatSet) {
    const float cube[27] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1,
                            1,  1,  -1, 1, -1, 1,  1,  1, 1,  1, 0, 0,  0};
    PK_ConvexHull hull;
    ASSERT_TRUE(PK_BuildConvexHull(cube, 9, 12, PK_HullSettings(), &hull));
    EXPECT_EQ(hull.vertices.size(), 24u);
    EXPECT_EQ(hull.triangles.size(), 36u);
    EXPECT_EQ(hull.planes.size(), 24u);
    for (size_t p = 0; p < hull.planes.size(); p += 4) EXPECT_NEAR(hull.planes[p + 3], -1.0f, 1e-5f);
    const float flat[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    EXPECT_FALSE(PK_BuildConvexHull(flat, 4, 12, PK_HullSettings(), &hull));
    EXPECT_TRUE(hull.vertices.empty());
}

// A phantom that counts what enters and leaves it.
class CountingPhantom : public PK_PhantomCallbackShape {
  public:
    void PhantomEnter(PK_Body*, PK_Body*) const override { ++entered; }
    void PhantomLeave(PK_Body*, PK_Body*) const override { ++left; }
    mutable int entered = 0, left = 0;
};

TEST_F(KitTest, ATriggerVolumeSeesABodyPassThrough) {
    auto* phantom = new CountingPhantom();
    auto* bounding = new PK_SphereShape(2.0f);
    auto* volume = new PK_BoundingVolumeShape(bounding, phantom);
    bounding->RemoveReference();
    Make(volume, PK_MOTION_FIXED, 0, 0, 0);
    PK_Body* ball = Ball(8.0f);
    Run(30);
    EXPECT_EQ(phantom->entered, 1);
    EXPECT_EQ(phantom->left, 0);
    Run(30);
    EXPECT_EQ(phantom->left, 1);
    EXPECT_LT(Z(ball), -3.0f) << "the volume makes no contacts";
    phantom->RemoveReference();
}

TEST_F(KitTest, ARayShapeHoldsItsBodyAtTheRayEnd) {
    Ground();
    const float rays[6] = {0, 0, 0, 0, 0, -1.5f};
    auto* probe = new PK_MultiRayShape(rays, 1);
    PK_Body* body = Make(probe, PK_MOTION_DYNAMIC, 0, 0, 1.0f);
    Run(120);
    EXPECT_NEAR(Z(body), 1.5f, 0.1f);
}

TEST(KitBaseTest, SilencedReportSitesStayQuiet) {
    static int heard = 0;
    PK_BaseSystemStart([](const char*) { ++heard; });
    PK_SilenceReport("site", 10);
    EXPECT_FALSE(PK_Report("site", 10, "dropped"));
    EXPECT_TRUE(PK_Report("site", 11, "passed %d", 1));
    EXPECT_EQ(heard, 1);
    PK_BaseSystemQuit();
    EXPECT_FALSE(PK_Report("site", 11, "no reporter"));
}

}  // namespace

namespace {

// An agent that counts its calls and makes no contact points.
int g_silentAgentCalls = 0;

class SilentAgent : public PK_Agent {
  public:
    void ProcessCollision(const PK_Collidable&, const PK_Collidable&, const PK_ProcessInput&,
                          PK_ProcessOutput&) override {
        ++g_silentAgentCalls;
    }
    void GetClosestPoints(const PK_Collidable&, const PK_Collidable&, PK_ClosestPoints&) override {}
    bool ArePenetrating(const PK_Collidable&, const PK_Collidable&) override { return false; }
};

PK_Agent* MakeSilentAgent(const PK_Collidable&, const PK_Collidable&, PK_Dispatcher*) {
    return new SilentAgent();
}

}  // namespace

// A ball resting on a mesh meets its triangles through Bullet's own
// algorithms, made again every step; an agent registered for spheres on
// triangles while it rests takes the next step's triangles at once.
TEST_F(KitTest, AnAgentRegisteredWhileABallRestsOnAMeshTakesItsNextTriangles) {
    static const float vertices[] = {-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0};
    static const uint16_t square[] = {0, 1, 2, 0, 2, 3};
    auto* mesh = new PK_MeshShape(0.0f, nullptr);
    ASSERT_TRUE(mesh->AddSubPart(vertices, 4, square, 2));
    PK_BvTree* tree = PK_BvTree::Build(mesh);
    auto* ground = new PK_BvTreeShape(mesh, tree);
    tree->RemoveReference();
    mesh->RemoveReference();
    Make(ground, PK_MOTION_FIXED, 0, 0, 0);
    PK_Body* ball = Ball(1.0f);
    Run(90);
    EXPECT_NEAR(Z(ball), 0.5f, 0.05f);
    g_silentAgentCalls = 0;
    m_world->GetDispatcher()->RegisterAgent(PK_SHAPE_SPHERE, PK_SHAPE_TRIANGLE, &MakeSilentAgent);
    Run(1);
    EXPECT_GT(g_silentAgentCalls, 0);
}
