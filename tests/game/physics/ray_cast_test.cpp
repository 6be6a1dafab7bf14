/*
 * Fires rays through a small physics world and checks whether they hit, at what distance, and
 * which object, part and material they report. A test places bodies, aims a query from x = -10
 * along +x, names the objects it may hit or must ignore, calls Cast and reads the results from the
 * same query. Because the ray starts at -10 with a unit direction, a surface at x is met at
 * distance x + 10, and that sum gives the expected numbers below. Bodies without an owner count as
 * level geometry, while owned ones must be made candidates first. Tests that loop over cases move
 * each case 20 further along y, so that bodies left by earlier cases stay out of the ray's way.
 */
#include "game/physics/ray_cast.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/containers/kiv_list.h"
#include "game/physics/part_shapes.h"
#include "game/physics/shape_codes.h"
#include "tests/game/physics/physics_fixture.h"

namespace {

class RayTest : public PhysicsTest {
  protected:
    // One test installs a model source that reads a model on its own stack. The source is cleared
    // here, before the base fixture tears down, so that nothing can call it after that model is
    // gone.
    void TearDown() override {
        SetCollisionModelSource(nullptr);
        PhysicsTest::TearDown();
    }
    // A ray from (-10, y, 0) along +x for 20.
    static void Aim(RayCastQuery& q, float y = 0.0f) {
        q.m_start[0] = -10.0f;
        q.m_start[1] = y;
        q.m_start[2] = 0.0f;
        q.m_direction[0] = 1.0f;
        q.m_direction[1] = q.m_direction[2] = 0.0f;
        // A hit shortens m_length to the hit distance, so a query has to be aimed again before it
        // can be reused. The tests build a new one for each cast.
        q.m_length = 20.0f;
    }
    // A shape with a user code at (x, y) of its list.
    static PK_Shape* Placed(PK_Shape* shape, float x, float y, int32_t code) {
        PK_Transform t;
        PK_SetIdentity(t);
        // Elements 3 and 7 are the x and y translation: the matrix is stored by rows of four, with
        // the translation last in each row.
        t.m[3] = x;
        t.m[7] = y;
        auto* placed = new PK_TransformShape(shape, t);
        // The wrapper holds the shape from here on, so the creator's reference is given up.
        // Callers can pass a newly made shape and forget it.
        shape->RemoveReference();
        // The code is set on the wrapper, because the wrapper is what the list holds as its child.
        // The part balls inside are made with code 0.
        placed->SetUserCode(code);
        return placed;
    }
    static PK_Shape* Ball(float r, int32_t code) {
        auto* ball = new PK_SphereShape(r);
        ball->SetUserCode(code);
        return ball;
    }
    static PK_Shape* List(std::vector<PK_Shape*> children) {
        auto* list =
            new PK_ListShape(const_cast<const PK_Shape* const*>(children.data()), int(children.size()));
        // The list takes over its children. A vector of shapes can therefore be passed here once;
        // afterwards the list alone keeps them alive.
        for (PK_Shape* c : children) c->RemoveReference();
        list->SetUserCode(SHAPE_CODE_PART_LIST);
        return list;
    }
};

TEST_F(RayTest, LevelGeometryZeroLengthAndTheGeometryFlag) {
    const float half[3] = {1, 1, 1};
    // The box reaches from -1 to 1, so the ray meets its front face at -1 + 10 = 9, with the
    // normal pointing back along -x. No owner is given, which is why m_hitObject stays null
    // although the cast succeeds.
    Body(new PK_BoxShape(half), PK_MOTION_FIXED, 0, 0, 0);
    RayCastQuery hit(true);
    Aim(hit);
    ASSERT_TRUE(hit.Cast());
    EXPECT_NEAR(hit.m_hitDistance, 9.0f, 1e-4f);
    EXPECT_FLOAT_EQ(hit.m_length, hit.m_hitDistance);
    EXPECT_NEAR(hit.m_hitNormal[0], -1.0f, 1e-5f);
    EXPECT_EQ(hit.m_hitObject, nullptr);

    RayCastQuery none(true);
    Aim(none);
    // A ray without length hits nothing, even with the box straight ahead, and the part number
    // reads -1 for no part.
    none.m_length = 0.0f;
    EXPECT_FALSE(none.Cast());
    EXPECT_EQ(none.m_hitPart, -1);

    RayCastQuery blind(true);
    Aim(blind);
    // With level geometry switched off and no candidates named, nothing is left to hit. A miss
    // leaves the hit distance at the full length of 20.
    blind.m_hitLevelGeometry = 0;
    EXPECT_FALSE(blind.Cast());
    EXPECT_FLOAT_EQ(blind.m_hitDistance, 20.0f);

    const float from[3] = {-10, 0, 0}, along[3] = {1, 0, 0};
    float distance = 0.0f;
    EXPECT_TRUE(CastRaySimple(m_physics, from, along, 20.0f, &distance));
    EXPECT_NEAR(distance, 9.0f, 1e-4f);
}

TEST_F(RayTest, OnlyCandidatesAreHitAndIgnoredTreesNever) {
    PhysicsObject* target = MakeObject();
    // Membership of the list of all objects does not make the target a candidate by itself: the
    // first cast below still misses it.
    target->AddToList(m_objects->GetList(OBJLIST_ALL));
    Body(Ball(1.0f, SHAPE_CODE_BODY), PK_MOTION_DYNAMIC, 0, 0, 0, target);
    const float from[3] = {-10, 0, 0}, along[3] = {1, 0, 0};
    float distance = 0.0f;
    Object* hit = nullptr;
    auto cast = [&](KIV_List* ignoreList, Object* ignore, Object* candidate, bool useAll) {
        // Cleared before each cast, so that an object found by an earlier call cannot pass for a
        // result of this one.
        hit = nullptr;
        return CastRay(from, along, m_physics, 20.0f, &distance, nullptr, &hit, nullptr, ignoreList, ignore,
                       nullptr, candidate, useAll, true, 1);
    };
    EXPECT_FALSE(cast(nullptr, nullptr, nullptr, false)) << "no candidates: only level geometry";
    EXPECT_TRUE(cast(nullptr, nullptr, nullptr, true));
    EXPECT_EQ(hit, target);
    EXPECT_NEAR(distance, 9.0f, 1e-4f);
    EXPECT_TRUE(cast(nullptr, nullptr, target, false));
    EXPECT_FALSE(cast(nullptr, target, target, false)) << "ignored and a candidate";
    // Ignoring a child ignores its lock parent too.
    PhysicsObject* child = MakeObject();
    // The second argument is the lock parent and the third the child, so the target carries the
    // child here. The lock cases of the next test use the same order.
    Object::LockObject(nullptr, target, child, nullptr, 0, 0);
    EXPECT_FALSE(cast(nullptr, child, target, false));
    child->Unlock();
}

// Three balls across the ray at x = -6, 0 and 6 (met at 3, 9 and 15), owned
// by near, middle and far, and two objects without bodies (up, upper) to lock
// them to or under. Each case puts them in lists and says which is hit: the
// lists of the object system are asked of the objects the ray meets, the
// others are stamped, and both must ignore and hit what stamping all would.
TEST_F(RayTest, ListsGivenToAQueryIgnoreAndIncludeWhatTheirStampsWould) {
    struct Scene {
        PhysicsObject* near;
        PhysicsObject* middle;
        PhysicsObject* far;
        PhysicsObject* up;
        PhysicsObject* upper;
        // Being no list of the object system, it takes the other route through the query: its
        // members are stamped rather than asked for their membership.
        KIV_List* own;  // a list kept by hand, outside the object system
    };
    KIV_List* all = m_objects->GetList(OBJLIST_ALL);
    KIV_List* ai = m_objects->GetList(OBJLIST_AI);
    KIV_List* targets = m_objects->GetList(OBJLIST_TARGETS_12);
    const struct {
        const char* what;
        // Runs before the query exists and sets up list memberships and locks.
        std::function<void(Scene&)> arrange;
        // Runs on a query that is already aimed, and names the lists and objects to ignore or
        // include.
        std::function<void(Scene&, RayCastQuery&)> ask;
        int hit;  // 0 near, 1 middle, 2 far, -1 none
    } cases[] = {
        {"every object a candidate: the nearest", [](Scene&) {},
         [&](Scene&, RayCastQuery& q) { q.IncludeList(all); }, 0},
        {"a member of an ignored list", [&](Scene& s) { s.near->AddToList(ai); },
         [&](Scene&, RayCastQuery& q) {
             q.IgnoreListTrees(ai);
             q.IncludeList(all);
         },
         1},
        {"the lock parent of a member", [&](Scene& s) {
             s.up->AddToList(ai);
             // The member, up, hangs under near. Ignoring a member's tree reaches its lock parent
             // as well, so near is passed over and middle is met at 9.
             Object::LockObject(nullptr, s.near, s.up, nullptr, 0, 0);
         },
         [&](Scene&, RayCastQuery& q) {
             q.IgnoreListTrees(ai);
             q.IncludeList(all);
         },
         1},
        {"two locks above a member", [&](Scene& s) {
             s.upper->AddToList(ai);
             // The chain is near, then up, then upper, with the member at the bottom. The ignore
             // has to climb two locks to reach near, so looking at the direct parent alone would
             // fail this case.
             Object::LockObject(nullptr, s.up, s.upper, nullptr, 0, 0);
             Object::LockObject(nullptr, s.near, s.up, nullptr, 0, 0);
         },
         [&](Scene&, RayCastQuery& q) {
             q.IgnoreListTrees(ai);
             q.IncludeList(all);
         },
         1},
        {"locked under a member, the parents not asked", [&](Scene& s) {
             s.up->AddToList(ai);
             // The lock is turned round: near now hangs under the member. By default an ignored
             // parent does not cover its children, so near is still hit at 3.
             Object::LockObject(nullptr, s.up, s.near, nullptr, 0, 0);
         },
         [&](Scene&, RayCastQuery& q) {
             q.IgnoreListTrees(ai);
             q.IncludeList(all);
         },
         0},
        {"locked under a member, the parents asked", [&](Scene& s) {
             s.up->AddToList(ai);
             Object::LockObject(nullptr, s.up, s.near, nullptr, 0, 0);
         },
         [&](Scene&, RayCastQuery& q) {
             // Same arrangement as the case before, but with this flag near counts as ignored
             // through its parent, and the hit moves on to middle.
             q.m_ignoreThroughParents = 1;
             q.IgnoreListTrees(ai);
             q.IncludeList(all);
         },
         1},
        {"a member that left the list", [&](Scene& s) {
             s.near->AddToList(ai);
             // Leaving the list takes effect at once, with no trace of the earlier membership, so
             // near is hit again.
             s.near->RemoveFromList(ai);
         },
         [&](Scene&, RayCastQuery& q) {
             q.IgnoreListTrees(ai);
             q.IncludeList(all);
         },
         0},
        {"only the members of an included list", [&](Scene& s) { s.far->AddToList(targets); },
         [&](Scene&, RayCastQuery& q) { q.IncludeList(targets); }, 2},
        {"an included list kept by hand", [](Scene& s) { s.own->AddTail(s.middle); },
         [](Scene& s, RayCastQuery& q) { q.IncludeList(s.own); }, 1},
        {"an ignored list kept by hand", [](Scene& s) {
             s.own->AddTail(s.near);
             s.own->AddTail(s.middle);
         },
         [&](Scene& s, RayCastQuery& q) {
             q.IgnoreListTrees(s.own);
             q.IncludeList(all);
         },
         2},
        {"an ignored object and an ignored list", [&](Scene& s) { s.middle->AddToList(ai); },
         [&](Scene& s, RayCastQuery& q) {
             q.IgnoreObjectTree(s.near);
             q.IgnoreListTrees(ai);
             q.IncludeList(all);
         },
         2},
        {"more lists than are kept unwalked", [&](Scene& s) {
             // The lists that decide the outcome, solids, pickups and bombs, come last in the two
             // loops below. If a query dropped the lists beyond those it keeps unwalked, near or
             // middle would be hit, or far would not be a candidate.
             s.near->AddToList(m_objects->GetList(OBJLIST_SOLIDS));
             s.middle->AddToList(m_objects->GetList(OBJLIST_PICKUPS));
             s.far->AddToList(m_objects->GetList(OBJLIST_BOMBS));
         },
         [&](Scene&, RayCastQuery& q) {
             for (int list : {OBJLIST_AI, OBJLIST_SQUAD, OBJLIST_TARGETS_8, OBJLIST_TARGETS_12,
                              OBJLIST_SOLIDS, OBJLIST_PICKUPS})
                 q.IgnoreListTrees(m_objects->GetList(list));
             for (int list : {OBJLIST_AI, OBJLIST_SQUAD, OBJLIST_TARGETS_8, OBJLIST_TARGETS_12,
                              OBJLIST_BOMBS})
                 q.IncludeList(m_objects->GetList(list));
         },
         2},
        {"all ignored", [&](Scene& s) {
             for (Object* o : {s.near, s.middle, s.far}) o->AddToList(targets);
         },
         [&](Scene&, RayCastQuery& q) {
             q.IgnoreListTrees(targets);
             q.IncludeList(all);
         },
         -1},
    };
    float y = 0.0f;
    for (const auto& c : cases) {
        KIV_List own;
        Scene s{MakeObject(), MakeObject(), MakeObject(), MakeObject(), MakeObject(), &own};
        PhysicsObject* balls[3] = {s.near, s.middle, s.far};
        for (int i = 0; i < 3; ++i) {
            balls[i]->AddToList(all);
            // The centres are -6, 0 and 6. With radius 1 the front of ball i lies at -7 + 6i,
            // which gives the distance 3 + 6i checked below.
            Body(Ball(1.0f, SHAPE_CODE_BODY), PK_MOTION_FIXED, -6.0f + 6.0f * float(i), y, 0, balls[i]);
        }
        c.arrange(s);
        RayCastQuery q(true);
        Aim(q, y);
        q.m_reportActor = 0;  // the ball hit, not what carries it
        c.ask(s, q);
        const bool hit = q.Cast();
        EXPECT_EQ(hit, c.hit >= 0) << c.what;
        if (c.hit >= 0) {
            EXPECT_EQ(q.m_hitObject, balls[c.hit]) << c.what;
            EXPECT_NEAR(q.m_hitDistance, 3.0f + 6.0f * float(c.hit), 1e-3f) << c.what;
        }
        // The objects outlive their case. Without unlocking them and taking them off the lists,
        // they would still be members and candidates in the cases that follow.
        for (PhysicsObject* o : {s.near, s.middle, s.far, s.up, s.upper}) {
            o->Unlock();
            o->RemoveFromAllLists();
        }
        own.RemoveAll();
        y += 20.0f;
    }
}

TEST_F(RayTest, TheDetailLevelChoosesWhichPartShapesAreTested) {
    const int32_t part = PartShapeCode(0, -1);
    const struct {
        const char* what;
        // The shapes are made when the table is initialised, and List drops those references, so
        // each row can be used for one body.
        std::vector<PK_Shape*> children;
        int32_t detail;
        // A unit ball at x is met at x + 9. At detail 1 the first row hits neither its centre ball
        // (9) nor its part (13). The second passes the part at 5 and reports 9. The third takes
        // the nearer part, -4 + 9 = 5. At detail 2 the first child counts although it lies farther
        // away, 4 + 9 = 13, so the order of the children matters.
        float distance;  // 0: no hit
    } cases[] = {
        {"a class-0 shape hides the part shapes",
         {Ball(1, SHAPE_CODE_BODY_2), Placed(Ball(1, 0), 4, 0, part)},
         1,
         0},
        {"a class-1 shape is the one tested",
         {Placed(Ball(1, 0), -4, 0, part), Ball(1, SHAPE_CODE_BODY)},
         1,
         9.0f},
        {"part shapes alone are tested as a whole",
         {Placed(Ball(1, 0), 4, 0, part), Placed(Ball(1, 0), -4, 0, part)},
         1,
         5.0f},
        {"at detail 2 the first part shape only",
         {Placed(Ball(1, 0), 4, 0, part), Placed(Ball(1, 0), -4, 0, part)},
         2,
         13.0f},
    };
    float y = 0.0f;
    for (const auto& c : cases) {
        PhysicsObject* o = MakeObject();
        Body(List(c.children), PK_MOTION_FIXED, 0, y, 0, o);
        RayCastQuery q(true);
        Aim(q, y);
        q.IncludeObject(o);
        q.m_detailLevel = c.detail;
        EXPECT_EQ(q.Cast(), c.distance > 0.0f) << c.what;
        if (c.distance > 0.0f) {
            EXPECT_NEAR(q.m_hitDistance, c.distance, 1e-3f) << c.what;
        }
        y += 20.0f;
    }
}

TEST_F(RayTest, AHitOnAWeaponReportsTheActorCarryingIt) {
    PhysicsObject* character = MakeObject();
    character->SetActorFlag(true);
    PhysicsObject* weapon = MakeObject();
    Body(Ball(1.0f, PartShapeCode(3, -1)), PK_MOTION_KEYFRAMED, 0, 0, 0, weapon);
    Object::LockObject(nullptr, character, weapon, nullptr, 0, 0);
    for (const bool report : {true, false}) {
        RayCastQuery q(true);
        Aim(q);
        // The weapon is the one candidate. When the character is reported, it was found through
        // the lock and not by a hit of its own.
        q.IncludeObject(weapon);
        q.m_reportActor = report ? 1 : 0;
        ASSERT_TRUE(q.Cast());
        EXPECT_EQ(q.m_hitObject, report ? static_cast<Object*>(character) : weapon);
        // Part 3 belongs to the weapon, so it is dropped when the hit is passed on to the
        // character.
        EXPECT_EQ(q.m_hitPart, report ? -1 : 3);
    }
    weapon->Unlock();
}

TEST_F(RayTest, AnAnimatedCharacterIsTestedAgainstItsRagdollAtDetailTwo) {
    PhysicsObject* character = MakeObject();
    // This ball is met at -3 + 10 = 7. The limb lies inside it, with its front at 1.5 - 0.5 = 1
    // and so at distance 11. The distance therefore tells which of the two was tested.
    Body(Ball(3.0f, SHAPE_CODE_BODY), PK_MOTION_KEYFRAMED, 0, 0, 0, character);
    auto* limbShape = new PK_SphereShape(0.5f);
    limbShape->SetUserCode(PartShapeCode(1, -1));
    PK_BodyDesc desc;
    desc.shape = limbShape;
    desc.transform.m[3] = 1.5f;
    PhysicsBody* limb = PK_Body::Create(desc);  // outside the world, as animated ragdolls are
    limbShape->RemoveReference();
    // The array is handed over without a count; the entry with a null body closes it.
    RagdollBody ragdoll[2] = {{limb, 0, {}}, {nullptr, 0, {}}};
    character->SetRagdollBodies(ragdoll);
    const struct {
        int32_t detail;
        float distance;
        int32_t part;
    } cases[] = {{1, 7.0f, -1}, {2, 11.0f, 1}};
    for (const auto& c : cases) {
        RayCastQuery q(true);
        Aim(q);
        q.IncludeObject(character);
        q.m_detailLevel = c.detail;
        ASSERT_TRUE(q.Cast()) << c.detail;
        EXPECT_NEAR(q.m_hitDistance, c.distance, 1e-3f) << c.detail;
        EXPECT_EQ(q.m_hitPart, c.part) << c.detail;
    }
    // The character points at the array on this stack frame, so it has to let go before the array
    // and the limb disappear.
    character->SetRagdollBodies(nullptr);
    limb->RemoveReference();
}

// Two squares of one part across the ray: the near one (sub-part 0) invisible.
const float kSquares[24] = {-1, -2, -2, -1, 2, -2, -1, 2, 2, -1, -2, 2,
                            1,  -2, -2, 1,  2, -2, 1,  2, 2, 1,  -2, 2};
// The model source below captures nothing, so it reaches the test's local model through this
// pointer.
TwoSubPartModel* g_squares = nullptr;

TEST_F(RayTest, InvisibleTrianglesLetTheRayThroughToTheOnesBehind) {
    TwoSubPartModel squares(kSquares, "invisible_material", "stone_wall", "squares");
    g_squares = &squares;
    SetCollisionModelSource([](const Object*) { return &g_squares->model; });
    bool convex = false;
    PartShapeSlot* slot = BuildPartShape(nullptr, &squares.part, -1, 0, &convex, -1);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->shape, nullptr);
    slot->shape->SetUserCode(PartShapeCode(0, -1));
    // The body takes over one reference, as it does with the newly made shapes in other tests.
    // This extra one leaves the part's cache with its own.
    slot->shape->AddReference();
    Body(slot->shape, PK_MOTION_FIXED, 0, 0, 0);
    RayCastQuery q(true);
    // Both diagonals of a square cross at its centre. Aiming at y = 0.5 keeps the ray off the edge
    // shared by two triangles, whichever way the square is split.
    Aim(q, 0.5f);
    ASSERT_TRUE(q.Cast());
    // The invisible square at x = -1 would give 9. The distance 11 belongs to the one behind it,
    // at x = 1.
    EXPECT_NEAR(q.m_hitDistance, 11.0f, 1e-3f);
    ASSERT_NE(q.m_hitMaterial, nullptr);
    EXPECT_STREQ(q.m_hitMaterial->name, "stone_wall");
    EXPECT_EQ(q.m_hitPart, 0);
    // The body uses the cached shape, so it is destroyed before the cache is freed. Clearing the
    // list leaves no pointer to a destroyed body for the teardown.
    for (PhysicsBody* body : m_bodies) m_physics->DestroyBody(body);
    m_bodies.clear();
    FreePartShapeCache(&squares.part);
}

TEST(RayStampTest, TheStampCounterSkipsZero) {
    // The counter stands at its highest value, so the next step wraps to 0. That value is passed
    // over, and the two stamps a query takes become 1 and 2.
    RayCastQuery::SetStampCounter(0xFFFFFFFFu);
    RayCastQuery q(true);
    EXPECT_EQ(q.m_candidateStamp, 1u);
    EXPECT_EQ(q.m_ignoreStamp, 2u);
}

}  // namespace
