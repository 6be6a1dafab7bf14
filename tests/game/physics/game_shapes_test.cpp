#include <gtest/gtest.h>

#include <cmath>

#include "game/physics/filtered_shape.h"
#include "game/physics/padded_sphere_shape.h"
#include "game/physics/physics_world.h"
#include "game/physics/shape_codes.h"
#include "game/physics/speed_trap_shape.h"
#include "game/physics/swept_bounds_shape.h"
#include "tests/game/physics/physics_fixture.h"

namespace {

float Speed(const PhysicsBody* body) {
    float v[3];
    body->GetLinearVelocity(v);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float X(const PhysicsBody* body) {
    float p[3];
    body->GetPosition(p);
    return p[0];
}

TEST(PaddedSphereTest, TheBoxIsThePaddingMovedByTheOffset) {
    auto* sphere = new PaddedSphereShape(1.0f);
    sphere->SetPadding(3.0f);
    const float offset[4] = {0, 0, 2, 0};
    sphere->SetOffset(offset);
    PK_Transform at;
    PK_SetIdentity(at);
    float lo[3], hi[3];
    sphere->GetAabb(at, 0.2f, lo, hi);
    const float expectLo[3] = {-3.2f, -3.2f, -1.2f}, expectHi[3] = {3.2f, 3.2f, 5.2f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(lo[i], expectLo[i]);
        EXPECT_FLOAT_EQ(hi[i], expectHi[i]);
    }
    PK_RayInput ray{{-10, 0, 0}, {10, 0, 0}};
    PK_RayHit hit;
    ASSERT_TRUE(sphere->CastRay(ray, hit));
    EXPECT_NEAR(hit.fraction * 20.0f, 9.0f, 1e-4f) << "rays meet the sphere, not its box";
    sphere->RemoveReference();
}

class GameShapeTest : public PhysicsTest {
  protected:
    // A weightless object, so that only collisions move it.
    PhysicsObject* Weightless() {
        PhysicsObject* o = MakeObject();
        o->gravityFactor = 0.0f;
        o->AddToList(m_objects->GetList(OBJLIST_EXTRA_GRAVITY));
        return o;
    }
    PhysicsBody* Wall(float x, float halfThickness) {
        const float half[3] = {halfThickness, 50, 50};
        return Body(new PK_BoxShape(half), PK_MOTION_FIXED, x, 0, 0, MakeObject(), 0x00010001);
    }
};

TEST_F(GameShapeTest, AFilteredPartCollidesOnlyWithTheLayersItsFilterValueAccepts) {
    // Either order of making the bodies, so that both the direct and the mirrored agent serve.
    for (const bool groundFirst : {true, false}) {
        SCOPED_TRACE(groundFirst ? "direct" : "mirrored");
        m_physics->Create();
        PhysicsBody* ground = nullptr;
        if (groundFirst) ground = Ground(0.0f, MakeObject());
        auto* ball = new PK_SphereShape(0.5f);
        auto* wrapped = new FilteredShape(ball, 0x00020002, m_physics->GetCollisionFilter());
        ball->RemoveReference();
        PhysicsBody* body = Body(wrapped, PK_MOTION_DYNAMIC, 0, 0, 0.5f, MakeObject());
        if (!groundFirst) ground = Ground(0.0f, MakeObject());
        ground->SetFilterInfo(0x00010001);
        Run(10);
        EXPECT_LT(Z(body), 0.3f) << "the wrapped sphere passes into the ground";
        wrapped->SetFilterValue(0x00010001);
        Run(40);
        EXPECT_NEAR(Z(body), 0.5f, 0.06f) << "the next steps collide it again";
        PhysicsContact contact;
        ASSERT_TRUE(m_physics->GetBodyContact(body, 0.5f, &contact));
        EXPECT_GT(contact.m_normal[2], 0.99f);
    }
}

// A body whose own filter word meets only the ground (layer 0, accepting
// 2 and 4) with a part of its list that has a word of its own (layer 8): a
// body of the player's word (layer 0x10, accepting 1, 2, 8 and 0x10) moving
// at it meets the part; its plain sphere, held to the body's word, lets the
// mover through.
TEST_F(GameShapeTest, APartWithItsOwnFilterMeetsWhatItsBodyDoesNot) {
    struct Case {
        const char* what;
        float partHeight;  // where the filtered part sits above the body
        bool stops;        // the mover stops at the part
        float y;           // the cases side by side, far apart
    };
    for (const Case& c :
         {Case{"the part in the way", 0.0f, true, 0.0f}, Case{"the part overhead", 10.0f, false, 40.0f}}) {
        SCOPED_TRACE(c.what);
        auto* plain = new PK_SphereShape(0.5f);
        auto* ball = new PK_SphereShape(2.0f);
        PK_Transform up;
        const float at[3] = {0.0f, 0.0f, c.partHeight};
        PK_SetTransform(up, nullptr, at);
        auto* placed = new PK_TransformShape(ball, up);
        ball->RemoveReference();
        auto* part = new FilteredShape(placed, 8, m_physics->GetCollisionFilter());
        placed->RemoveReference();
        const PK_Shape* both[2] = {plain, part};
        auto* list = new PK_ListShape(both, 2);
        plain->RemoveReference();
        part->RemoveReference();
        Body(list, PK_MOTION_FIXED, 0, c.y, 0, MakeObject(), 0x00060000);
        PhysicsBody* body =
            Body(new PK_SphereShape(0.5f), PK_MOTION_DYNAMIC, -6.0f, c.y, 0, Weightless(), 0x001B0010);
        const float velocity[3] = {5.0f, 0.0f, 0.0f};
        body->SetLinearVelocity(velocity);
        Run(150);
        if (c.stops)
            EXPECT_LT(X(body), -2.0f) << "held at the part";
        else
            EXPECT_GT(X(body), 1.0f) << "through the plain sphere";
    }
}

// A filter that refuses every pair.
class RefuseAll : public PK_CollisionFilter {
  public:
    bool IsCollisionEnabled(const PK_Collidable&, const PK_Collidable&) const override { return false; }
};

TEST_F(GameShapeTest, TwoWrappersFollowTheFirstWrappersFilter) {
    auto* refuse = new RefuseAll();
    auto* a = new PK_SphereShape(1.0f);
    auto* b = new PK_SphereShape(1.0f);
    auto* refusing = new FilteredShape(a, 0, refuse);
    auto* accepting = new FilteredShape(b, 0, m_physics->GetCollisionFilter());
    a->RemoveReference();
    b->RemoveReference();
    refuse->RemoveReference();
    PhysicsBody* first = Body(refusing, PK_MOTION_DYNAMIC, 0, 0, 0, MakeObject());
    PhysicsBody* second = Body(accepting, PK_MOTION_DYNAMIC, 0.5f, 0, 0, MakeObject());
    PK_Dispatcher* dispatcher = m_physics->GetKitWorld()->GetDispatcher();
    PK_AgentFactory make = dispatcher->GetAgentFactory(SHAPE_TYPE_FILTERED, SHAPE_TYPE_FILTERED);
    ASSERT_NE(make, nullptr);
    const PK_Collidable ca(first), cb(second);
    PK_Agent* refused = make(ca, cb, dispatcher);
    PK_Agent* accepted = make(cb, ca, dispatcher);
    EXPECT_FALSE(refused->ArePenetrating(ca, cb));
    EXPECT_TRUE(accepted->ArePenetrating(cb, ca));
    delete refused;
    delete accepted;
}

TEST(SpeedTrapFormulaTest, SlowedOrTurnedAlongTheSurface) {
    const float v[3] = {10, 0, -10};
    const float n[3] = {0, 0, 1};
    const struct {
        float L, K;
        bool bounce;
        float factor;
        float expected[3];
    } cases[] = {
        {0.0f, 2.0f, false, 0.8f, {0, 0, 0}},   // touching: stops
        {1.0f, 2.0f, false, 0.8f, {5, 0, -5}},  // half way: half the speed
        {0.0f, 2.0f, true, 1.0f, {10, 0, 0}},   // touching: only the motion along the surface
        {1.0f, 2.0f, true, 1.0f, {10, 0, -5}},  // half way: (t + 1 - t)(1 - t) of the normal part goes
    };
    for (const auto& c : cases) {
        float out[3];
        SpeedTrapVelocity(v, n, c.L, c.K, c.bounce, c.factor, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << c.L << " " << c.bounce;
    }
}

TEST_F(GameShapeTest, ASpeedTrapKeepsAFastSmallBodyOutOfAThinWall) {
    Wall(5.0f, 0.05f);
    const float fast[3] = {300, 0, 0};  // five units per step: past the wall in one
    for (const bool trapped : {false, true}) {
        SCOPED_TRACE(trapped ? "trapped" : "plain");
        PK_Shape* shape = new PK_SphereShape(0.1f);
        hkSpeedTrapShape* trap = nullptr;
        if (trapped) {
            trap = new hkSpeedTrapShape(shape);
            shape->RemoveReference();
            trap->m_step = 1.0f / 60.0f;
            trap->m_speedThreshold = 0.0001f;
            trap->m_bounceFactor = 1.0f;
            shape = trap;
        }
        PhysicsObject* bullet = Weightless();
        PhysicsBody* body = Body(shape, PK_MOTION_DYNAMIC, 0, trapped ? 10.0f : -10.0f, 0, bullet);
        if (trap != nullptr) trap->m_body = body;
        body->SetLinearVelocity(fast);
        Run(10);
        if (trapped) {
            EXPECT_LT(X(body), 5.0f);
        } else {
            EXPECT_GT(X(body), 5.0f) << "without the trap it passes through";
        }
    }
}

// A trigger volume makes no contacts: a trapped body (a list of its shape and
// a trapped sphere, as the player's) runs through it at full speed, the
// volume's overlap tests slowing it no more than its own contacts do.
TEST_F(GameShapeTest, ASpeedTrappedBodyRunsThroughATriggerVolume) {
    PhysicsObject* volume = Weightless();
    auto* bounding = new PK_SphereShape(3.0f);
    auto* phantom = new TriggerVolumeShape();
    auto* sensor = new PK_BoundingVolumeShape(bounding, phantom);
    bounding->RemoveReference();
    phantom->RemoveReference();
    Body(sensor, PK_MOTION_KEYFRAMED, 10, 0, 0, volume);

    auto* ball = new PK_SphereShape(0.5f);
    auto* trap = new hkSpeedTrapShape(ball);
    ball->RemoveReference();
    trap->m_step = 1.0f / 60.0f;
    trap->m_speedThreshold = 0.0001f;
    auto* core = new PK_SphereShape(0.5f);
    const PK_Shape* parts[2] = {core, trap};
    auto* list = new PK_ListShape(parts, 2);
    core->RemoveReference();
    trap->RemoveReference();
    PhysicsObject* runner = Weightless();
    PhysicsBody* body = Body(list, PK_MOTION_DYNAMIC, 0, 0, 0, runner);
    trap->m_body = body;
    const float v[3] = {30, 0, 0};
    body->SetLinearVelocity(v);
    Run(30);
    EXPECT_EQ(volume->entered_, 1);
    EXPECT_GT(X(body), 14.0f);
    EXPECT_NEAR(Speed(body), 30.0f, 0.01f);
}

TEST_F(GameShapeTest, ASpeedTrapsBoxGrowsByOneStepOfTravel) {
    auto* ball = new PK_SphereShape(1.0f);
    auto* trap = new hkSpeedTrapShape(ball);
    ball->RemoveReference();
    EXPECT_FLOAT_EQ(trap->m_radius, 1.0f);
    PhysicsBody* body = Body(trap, PK_MOTION_DYNAMIC, 0, 0, 50, Weightless());
    trap->m_body = body;
    const float v[3] = {60, 0, -30};
    body->SetLinearVelocity(v);
    PK_Transform at;
    PK_SetIdentity(at);
    float lo[3], hi[3];
    trap->m_step = 0.5f;
    trap->GetAabb(at, 0.0f, lo, hi);
    EXPECT_FLOAT_EQ(hi[0], 31.0f);
    EXPECT_FLOAT_EQ(lo[2], -16.0f);
    EXPECT_FLOAT_EQ(lo[0], -1.0f);
    trap->m_step = 0.0f;  // no step: never probes, and the box is the child's
    trap->GetAabb(at, 0.0f, lo, hi);
    EXPECT_FLOAT_EQ(hi[0], 1.0f);
    EXPECT_FLOAT_EQ(lo[2], -1.0f);
}

TEST_F(GameShapeTest, ASweptBodyTouchingAWallAtSpeedIsSetToTheCap) {
    Wall(2.0f, 0.5f)->SetFriction(0.0f);  // sliding along it costs nothing
    const struct {
        float speed;
        float low, high;  // its speed after the touch
    } cases[] = {{25.0f, 14.0f, 15.01f}, {19.0f, 18.0f, 19.01f}};
    float y = -20.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        auto* ball = new PK_SphereShape(0.25f);
        PhysicsObject* o = Weightless();
        PhysicsBody* body = Body(ball, PK_MOTION_DYNAMIC, 1.0f, y, 0, o);
        auto* swept = new SweptBoundsShape(ball, body, 20.0f);
        swept->SetUserCode(ball->GetUserCode());
        body->SetShape(swept);
        swept->RemoveReference();
        body->SetProperty(BODY_PROPERTY_SWEPT, 1);
        // Grazing the wall: most of the motion runs along it.
        const float along = std::sqrt(c.speed * c.speed - 4.0f);
        const float v[3] = {2.0f, along, 0.0f};
        body->SetLinearVelocity(v);
        Run(30);
        EXPECT_GT(Speed(body), c.low);
        EXPECT_LT(Speed(body), c.high);
        EXPECT_LT(X(body), 1.5f);
        y += 20.0f;
    }
}

TEST(SweptBoundsTest, TheSweptShapeGrowsAlongItsOffset) {
    auto* ball = new PK_SphereShape(1.0f);
    auto* swept = new SweptBoundsShape(ball, nullptr, 20.0f);
    EXPECT_FLOAT_EQ(swept->GetConvexRadius(), 1.0f);
    const float offset[4] = {3, 0, 0, 0};
    swept->SetSweepOffset(offset);
    const float ahead[3] = {1, 0, 0}, behind[3] = {-1, 0, 0};
    float out[3];
    swept->GetSupportingVertex(ahead, out);
    EXPECT_FLOAT_EQ(out[0], 4.0f);
    swept->GetSupportingVertex(behind, out);
    EXPECT_FLOAT_EQ(out[0], -1.0f);
    swept->RemoveReference();
    ball->RemoveReference();
}

}  // namespace
