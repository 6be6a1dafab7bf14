/*
 * Tests the life of game objects and the system that runs them: processing, reference counts,
 * removal, locking, physics bodies, save ids and lookups. Each fixture test runs on a real Game
 * whose physics world is swapped for FakeWorld, so a test can place bodies and fake contacts by
 * setting recorded state. Objects come from Make or MakeWithBody, and Frame then advances the
 * clock and updates the system. A removed object stays readable only until it is destroyed at the
 * end of an update, so tests that look at one afterwards hold a reference to it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/maplib/map_arena.h"
#include "game/ai/generic_ai_object.h"
#include "game/physics/physics_world.h"
#include "platform/physkit/pk_constraint.h"
#include "game/world/game.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/physics/physics_world.h"
#include "game/world/game.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/temp_dir.h"

namespace {

// A world that keeps what the object code asks of its bodies, without a kit
// world: bodies are real kit bodies used as handles, their state is recorded here.
class FakeWorld : public PhysicsWorld {
  public:
    // What the fake reports about one body. Position, contact and activity are read back by the
    // game code, so a test changes them to steer the next frame.
    struct State {
        float position[3] = {};
        float velocity[3] = {};
        bool keyframed = false;
        bool active = true;
        bool touching = false;
        bool inWorld = false;
        // The object named in a reported contact; it is looked at only while touching is set.
        Object* touched = nullptr;
    };
    PhysicsBody* MakeBody(const float* position, bool inWorld) {
        auto* shape = new PK_SphereShape(1.0f);
        PK_BodyDesc desc;
        desc.shape = shape;
        PhysicsBody* body = PK_Body::Create(desc);
        // Drops the maker's reference; from here on the body alone keeps the shape.
        shape->RemoveReference();
        State& s = m_state[body];
        for (int i = 0; i < 3; ++i) s.position[i] = position[i];
        if (inWorld) AddBody(body);
        return body;
    }
    // The reference stays good while other bodies are added, because map entries do not move, and
    // ends when the body is destroyed. An unknown body gets a fresh default state.
    State& Of(const PhysicsBody* body) { return m_state[body]; }

    bool AddBody(PhysicsBody* body) override {
        // Refuses a body that is already in, so that adding twice is reported to the caller.
        if (body == nullptr || m_state[body].inWorld) return false;
        m_state[body].inWorld = true;
        return true;
    }
    void RemoveBody(PhysicsBody* body) override {
        // Only marks the body as outside; its recorded state is kept and it can be added again.
        if (body != nullptr) m_state[body].inWorld = false;
    }
    bool IsBodyInWorld(const PhysicsBody* body) const override {
        auto it = m_state.find(body);
        return it != m_state.end() && it->second.inWorld;
    }
    bool IsBodyActive(const PhysicsBody* body) const override {
        auto it = m_state.find(body);
        // A body outside the world is never active, whatever its own flag says.
        return IsBodyInWorld(body) && it != m_state.end() && it->second.active;
    }
    // Bodies the world was never told of (made by Init before a test swaps
    // them) stand at the origin.
    void GetBodyPosition(const PhysicsBody* body, float* out) const override {
        auto it = m_state.find(body);
        for (int i = 0; i < 3; ++i) out[i] = it != m_state.end() ? it->second.position[i] : 0.0f;
    }
    void SetBodyLinearVelocity(PhysicsBody* body, const float* v) override {
        for (int i = 0; i < 3; ++i) m_state[body].velocity[i] = v[i];
    }
    void SetBodyKeyframed(PhysicsBody* body, bool keyframed) override { m_state[body].keyframed = keyframed; }
    bool IsBodyKeyframed(const PhysicsBody* body) const override {
        auto it = m_state.find(body);
        return it != m_state.end() && it->second.keyframed;
    }
    void MoveBody(PhysicsBody* body, const float* position, const float*) override {
        for (int i = 0; i < 3; ++i) m_state[body].position[i] = position[i];
    }
    bool GetBodyContact(const PhysicsBody* body, float, PhysicsContact* contact) const override {
        // The body must be known here: at() throws for any other, while the getters above fall
        // back to a default.
        const State& s = m_state.at(body);
        if (!s.touching) return false;
        contact->m_object = s.touched;
        // The surface touched faces straight up, like a floor.
        contact->m_normal[2] = 1.0f;
        contact->m_materialName = "wood";
        return true;
    }
    void DestroyBody(PhysicsBody* body) override {
        if (body == nullptr) return;
        // The state goes with the body; otherwise a later body at the same address would inherit
        // it.
        m_state.erase(body);
        body->RemoveReference();
    }
    PhysicsConstraint* CreateAnchor(PhysicsBody* body, const float* pivot) override {
        // An anchor needs a body in the world, and without one the count stays unchanged.
        if (!IsBodyInWorld(body)) return nullptr;
        ++m_anchors;
        return PK_CreatePointToPoint(body, nullptr, pivot);
    }
    void DestroyAnchor(PhysicsConstraint* constraint) override {
        if (constraint == nullptr) return;
        --m_anchors;
        constraint->RemoveReference();
    }
    // Goes up and down with the anchors, so a value above 1 for a single object would show that
    // anchors had been stacked.
    int m_anchors = 0;  // anchors made and not yet destroyed

  private:
    std::map<const PhysicsBody*, State> m_state;
};

// Counts destroyed test objects. Teardown destroys objects too, so SetUp starts the count again
// for each test.
int g_destroyed = 0;

class TestObject : public Object {
  public:
    ~TestObject() override { ++g_destroyed; }
    void Update() override {
        ++updates;
        // Noted during the call, to show that the system holds a reference of its own while Update
        // runs.
        refCountInUpdate = GetRefCount();
        if (removeInUpdate) Remove();
    }
    void Kill(DamageRecord* record) override {
        // The flags are copied out for the test before the base class carries out the kill.
        killFlags = record != nullptr ? record->flags : 0;
        Object::Kill(record);
    }
    int updates = 0;
    int32_t refCountInUpdate = -1;
    bool removeInUpdate = false;
    uint32_t killFlags = 0;
};

class ObjectModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        // The game's own world is kept aside and put back in TearDown, so that the game never ends
        // its life holding the fixture's fake.
        m_realWorld = m_game->m_physics;
        m_game->m_physics = &m_world;
        m_system = m_game->m_objects;
        g_destroyed = 0;
        g_kivClock.now = 1.0f;
    }
    void TearDown() override {
        m_system->UnloadLevel();
        // Destroys the objects released by the unload while the fake world is still in place,
        // because their bodies were recorded there.
        m_system->Update(0.0f);
        m_game->m_physics = m_realWorld;
        m_game.reset();
    }
    // Builds an object without the factory. The post-init flag must be set by hand, since Update
    // is not called on an object that lacks it.
    TestObject* Make(uint16_t instance = 0, const ObjectTemplate* objectTemplate = nullptr,
                     int32_t type = 1) {
        auto* o = new TestObject;
        o->SetIdentity(objectTemplate, type, 1023, instance);
        o->Init(objectTemplate, nullptr, nullptr, nullptr);
        o->SetFlags(OBJ_POST_INIT, true);
        return o;
    }
    // An object whose body (in place of the one Init made) the fake world keeps.
    template <class T = TestObject>
    T* MakeWithBody(float x, float y, float z, bool inWorld = true) {
        auto* o = new T;
        o->SetIdentity(nullptr, 1, 1023, 0);
        o->Init(nullptr, nullptr, nullptr, nullptr);
        o->SetFlags(OBJ_POST_INIT, true);
        PhysicsBody* made = o->GetBody();
        // Init queued the object to have its body added. Left on this list, it would have the new
        // body put into the world by the next frame, even when the test asked for one outside.
        o->RemoveFromList(m_system->GetList(OBJLIST_BODIES_TO_ADD));
        m_world.DestroyBody(made);
        const float at[3] = {x, y, z};
        o->SetBody(m_world.MakeBody(at, inWorld));
        // Inert objects are spared by the world box check and kept out of the world, so the flag
        // has to be off for the body to count.
        o->SetFlags(OBJ_INERT, false);
        return o;
    }
    void Frame(float dt = 1.0f / 30.0f) {
        // The clock moves by the same step as the system, so code that reads either one sees the
        // same time pass.
        g_kivClock.now += dt;
        m_system->Update(dt);
    }
    // True between release and destruction. The object must still exist, so this can't be asked
    // after the frame that destroys it.
    bool Released(Object* o) { return o->IsInList(m_system->GetList(OBJLIST_RELEASED)); }

    // Members end in reverse order, so the clock and the folder outlive the game. The fake world
    // would end before the game, which is why TearDown resets the game itself.
    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
    FakeWorld m_world;
    PhysicsWorld* m_realWorld = nullptr;
    ObjectSystem* m_system = nullptr;
};

TEST_F(ObjectModelTest, ProcessRunsOncePerFrameAndHoldsTheObjectWhileItRuns) {
    TestObject* o = Make();
    o->Process();
    // The second call within the same frame does nothing, as the object was already stamped by the
    // first. Clearing the stamp allows one more run, and each later frame adds another: 1, 2, then
    // 4.
    o->Process();
    EXPECT_EQ(o->updates, 1);
    EXPECT_EQ(o->refCountInUpdate, 1);
    EXPECT_EQ(o->GetRefCount(), 0);
    o->InvalidateProcessStamp();
    o->Process();
    EXPECT_EQ(o->updates, 2);
    Frame();
    Frame();
    EXPECT_EQ(o->updates, 4);
}

TEST_F(ObjectModelTest, UpdateWaitsForPostInit) {
    TestObject* o = Make();
    o->SetFlags(OBJ_POST_INIT, false);
    Frame();
    EXPECT_EQ(o->updates, 0);
}

TEST_F(ObjectModelTest, ObjectRemovedInItsOwnUpdateIsDestroyedAtTheEndOfThatUpdate) {
    TestObject* o = Make();
    o->removeInUpdate = true;
    // The reference held during Update keeps the object valid after its own Remove; once that is
    // dropped the object is released and destroyed within the same frame.
    Frame();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectModelTest, ObjectRemovedOutsideAnUpdateWaitsForTheEndOfTheNext) {
    TestObject* o = Make();
    o->Remove();
    EXPECT_TRUE(Released(o));
    EXPECT_FALSE(o->IsAlive());
    m_system->GetList(OBJLIST_ALL);  // the object is still readable here
    EXPECT_EQ(g_destroyed, 0);
    Frame();
    EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectModelTest, RemovedParentSurvivesUntilItsChildUnlocks) {
    TestObject* parent = Make();
    TestObject* child = Make();
    Object::LockObject(nullptr, parent, child, nullptr, 0, 0);
    // The lock holds the parent by one reference.
    EXPECT_EQ(parent->GetRefCount(), 1);
    parent->Remove();
    // A removed object that is still referenced waits on the reference list and not on the
    // released one, so destroying the released objects passes it by.
    EXPECT_TRUE(m_system->IsOnReferenceList(parent));
    EXPECT_FALSE(Released(parent));
    m_system->DestroyReleased();
    EXPECT_EQ(g_destroyed, 0);

    // Drops the last reference, which moves the parent to the released list. Its destruction still
    // waits for the next update.
    child->Unlock();
    EXPECT_FALSE(m_system->IsOnReferenceList(parent));
    EXPECT_TRUE(Released(parent));
    EXPECT_EQ(g_destroyed, 0);
    Frame();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_TRUE(child->IsAlive());
}

TEST_F(ObjectModelTest, ChildOfADeadParentUnlocksOrGoesWithItByItsLockFlags) {
    TestObject* parent = Make();
    TestObject* keeps = Make();
    TestObject* follows = Make();
    // Flag 0x4 lets the child outlive its parent: it is only unlocked. With no flags the second
    // child is removed along with the parent.
    Object::LockObject(nullptr, parent, keeps, nullptr, 0, 0x4);
    Object::LockObject(nullptr, parent, follows, nullptr, 0, 0);
    follows->AddReference();  // keep it readable after the update
    parent->Remove();
    Frame();
    EXPECT_TRUE(keeps->IsAlive());
    EXPECT_EQ(keeps->GetLockParent(), nullptr);
    EXPECT_FALSE(follows->IsAlive());
    EXPECT_EQ(g_destroyed, 1);  // the parent, at the end of that same update
    follows->DropReference();
    Frame();
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(ObjectModelTest, WorldBoxKillsOnlyBodiesInTheWorldThatLeaveIt) {
    // The box reaches 4900 along x and y, and from -1000 to 1900 along z. A body exactly on the
    // limit stays and one half a unit beyond is killed, unless it is inert or outside the world.
    struct Case {
        float x, y, z;
        bool inert, inWorld, killed;
    } cases[] = {
        {4900.0f, 0, 0, false, true, false},  {4900.5f, 0, 0, false, true, true},
        {-4900.5f, 0, 0, false, true, true},  {0, 4900.5f, 0, false, true, true},
        {0, 0, 1900.0f, false, true, false},  {0, 0, 1900.5f, false, true, true},
        {0, 0, -1000.0f, false, true, false}, {0, 0, -1000.5f, false, true, true},
        {4900.5f, 0, 0, true, true, false},   {4900.5f, 0, 0, false, false, false},
    };
    std::vector<TestObject*> objects;
    for (const Case& c : cases) {
        TestObject* o = MakeWithBody(c.x, c.y, c.z, c.inWorld);
        o->SetFlags(OBJ_INERT, c.inert);
        o->AddReference();  // keep killed ones readable after the update
        objects.push_back(o);
    }
    TestObject* bodiless = Make();
    const float far[3] = {9000.0f, 0.0f, 0.0f};
    // The check looks at the body's position, so an object without one survives however far out
    // its origin lies.
    bodiless->SetOriginTranslation(far);
    Frame();
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(!objects[i]->IsAlive(), cases[i].killed);
        objects[i]->DropReference();
    }
    EXPECT_TRUE(bodiless->IsAlive());
}

TEST_F(ObjectModelTest, KillRecordSaysTheObjectLeftTheWorld) {
    TestObject* o = MakeWithBody(4900.5f, 0, 0);
    // Taken before the frame, as the kill may part the object from its body. The fake looks the
    // body up by address, so the question below can be asked either way.
    PhysicsBody* body = o->GetBody();
    o->AddReference();  // keep it readable after the update
    Frame();
    EXPECT_EQ(o->killFlags, DAMAGE_LEFT_WORLD);
    EXPECT_FALSE(m_world.IsBodyInWorld(body));
    o->DropReference();
}

TEST_F(ObjectModelTest, WhilePausedOnlyThePausedListIsProcessed) {
    TestObject* world = Make();
    TestObject* widget = Make();
    // Being on this list does not exempt the object from normal play; it only adds it to what
    // still runs during a pause.
    widget->AddToList(m_system->GetList(OBJLIST_PAUSED));
    m_game->Pause(true, false);
    Frame();
    EXPECT_EQ(world->updates, 0);
    EXPECT_EQ(widget->updates, 1);
    m_game->Pause(false, false);
    Frame();
    EXPECT_EQ(world->updates, 1);
}

TEST_F(ObjectModelTest, QuietReferencesAroundSavingLeaveEveryCountUnchanged) {
    TestObject* playing = Make();
    TestObject* removed = Make();
    AddOwnerRef(playing);
    AddOwnerRef(playing);
    AddOwnerRef(removed);
    removed->Remove();  // its voice still holds it
    // One entry for each reference held, so an object with two voices is listed twice and both its
    // references are dropped and taken again.
    std::vector<Object*> voiceOwners = {playing, playing, removed};
    for (Object* o : voiceOwners) Object::DropReferenceQuiet(o);
    EXPECT_EQ(playing->GetRefCount(), 0);
    EXPECT_EQ(removed->GetRefCount(), 0);
    // The count is 0 and the object is already removed, a state in which an ordinary drop would
    // release it.
    EXPECT_FALSE(Released(removed));  // a quiet drop never releases
    for (Object* o : voiceOwners) Object::AddReferenceQuiet(o);
    EXPECT_EQ(playing->GetRefCount(), 2);
    EXPECT_EQ(removed->GetRefCount(), 1);
    Frame();
    // The restored references keep both objects through a full update.
    EXPECT_EQ(g_destroyed, 0);
    ReleaseOwner(removed);
    EXPECT_TRUE(Released(removed));
    ReleaseOwner(playing);
    ReleaseOwner(playing);
    EXPECT_TRUE(playing->IsAlive());  // dropping references of a live object never releases it
}

TEST_F(ObjectModelTest, ReleaseReferencesOffTheListOnlyZeroesTheCount) {
    TestObject* o = Make();
    o->AddReference();
    o->AddReference();
    ReleaseReferences(o);
    // Both references are gone at once, yet nothing is released, because the object was never
    // removed and so is not on the reference list.
    EXPECT_EQ(o->GetRefCount(), 0);
    EXPECT_TRUE(o->IsAlive());
    EXPECT_FALSE(Released(o));
}

// The angle is turned into degrees with a factor slightly above the true one, so the cone is a
// little narrower than its nominal size. 44.9 degrees count as about 44.93, which is still inside
// the half angle of 45.
TEST_F(ObjectModelTest, ViewConeTakesHalfItsAngleEachSideByTheWiderDegreeFactor) {
    TestObject* viewer = MakeWithBody(0, 0, 0);  // unturned: it faces -y
    EXPECT_FALSE(viewer->IsInViewCone(nullptr, 90.0f));
    struct Case {
        float cone, offDegrees, height;
        bool seen;
    } cases[] = {
        {90.0f, 0.0f, 0.0f, true},
        {90.0f, 44.9f, 0.0f, true},
        {90.0f, -44.9f, 0.0f, true},
        // 44.99 degrees count as 45.02 by the factor 57.339447: outside.
        {90.0f, 44.99f, 0.0f, false},
        {90.0f, 45.0f, 0.0f, false},
        {90.0f, 135.0f, 0.0f, false},
        {90.0f, 30.0f, 50.0f, true},  // height does not count
        {360.0f, 179.0f, 0.0f, true},
        {10.0f, 6.0f, 0.0f, false},
        {0.0f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        const float radians = c.offDegrees * 3.14159265f / 180.0f;
        // Places the other object 10 units away, turned by the given angle from -y: 0 degrees
        // gives (0, -10).
        TestObject* other = MakeWithBody(10.0f * std::sin(radians), -10.0f * std::cos(radians), c.height);
        EXPECT_EQ(viewer->IsInViewCone(other, c.cone), c.seen) << c.cone << " " << c.offDegrees;
    }
}

// The template index takes bits 0 to 8, the type id bits 9 to 17 and the instance bits 18 to 27.
// The largest values, 511, 511 and 1023, thus fill 28 bits, which is 0x0FFFFFFF.
TEST(SaveIdTest, PackingKeepsEveryFieldInItsBitsAndRefusesWhatDoesNotFit) {
    struct Case {
        uint32_t templateIndex, typeId, instance;
        bool fits;
        uint32_t id;
    } cases[] = {
        {0, 0, 0, true, 0},
        {1, 1, 1, true, 1u | (1u << 9) | (1u << 18)},
        {511, 511, 1023, true, 0x0FFFFFFFu},
        {512, 0, 0, false, 0},   // would read as type 1
        {0, 512, 0, false, 0},   // would read as instance 1
        {0, 0, 1024, false, 0},  // beyond the ten instance bits
        {0, 0, 8192, false, 0},  // would reach the singleton bit
        {1, 170, 0, true, 1u | (170u << 9)},
    };
    for (const Case& c : cases) {
        // Starts with a value that is not expected, so the zero checked below shows that a refused
        // packing clears the id too.
        uint32_t id = 0xDEAD;
        EXPECT_EQ(Object::PackSaveId(c.templateIndex, c.typeId, c.instance, &id), c.fits);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(id & SAVE_ID_SINGLETON, 0u);
    }
}

TEST_F(ObjectModelTest, SaveIdsOfUnsavedAndUnfittingObjectsAreZeroAndTheLevelCheckReportsClashes) {
    std::vector<ObjectTemplate> templates(3);
    std::memset(templates.data(), 0, templates.size() * sizeof(ObjectTemplate));
    m_system->SetTemplateTable(templates.data(), uint32_t(templates.size()));

    TestObject* placed = Make(7, &templates[1], 12);
    // The template at index 1 is stored as 2, which leaves 0 for an object without one. With type
    // 12 and instance 7 the id is 2 + 6144 + 1835008 = 1841154.
    EXPECT_EQ(placed->GetSaveId(), 2u | (12u << 9) | (7u << 18));
    TestObject* hud = Make(8, &templates[1], 12);
    hud->AddToList(m_system->GetList(OBJLIST_HUD));
    EXPECT_EQ(hud->GetSaveId(), 0u);
    TestObject* flagged = Make(9, &templates[1], 12);
    flagged->SetFlags(OBJ_NOT_SAVED, true);
    EXPECT_EQ(flagged->GetSaveId(), 0u);

    // The HUD object and the flagged one both have id 0, and this is not taken for a clash.
    EXPECT_EQ(m_system->CheckSaveIds(), 0u);
    TestObject* twin = Make(7, &templates[1], 12);
    // Instance 1500 is beyond the 1023 that ten bits can hold, so this object gets no id.
    TestObject* wide = Make(1500, &templates[0], 3);
    Make(0, &templates[1], 12);  // run-time objects share ids without harm
    Make(0, &templates[1], 12);
    DebugCapture capture;
    SaveIdProblem problems[4] = {};
    // The result counts the problems, and the array receives their details up to the size given.
    EXPECT_EQ(m_system->CheckSaveIds(problems, 4), 2u);
    EXPECT_EQ(problems[0].object, twin);
    EXPECT_EQ(problems[0].clashesWith, placed);
    EXPECT_EQ(problems[1].object, wide);
    // No second object is named when an id does not fit, which tells this problem from a clash.
    EXPECT_EQ(problems[1].clashesWith, nullptr);
    EXPECT_EQ(wide->GetSaveId(), 0u);
    EXPECT_NE(capture.All().find("does not fit"), std::string::npos);
    // The table is a local vector, so the system must let go of it before the test returns.
    m_system->SetTemplateTable(nullptr, 0);
}

// A contact memory holds one reference to the object last touched and gives it up 0.5 s after the
// contact ends.
TEST_F(ObjectModelTest, ContactMemoryKeepsItsObjectWithoutEverLettingItGo) {
    auto* ai = MakeWithBody<GenericAIObject>(0, 0, 0);
    ASSERT_TRUE(ai->IsInList(m_system->GetList(OBJLIST_AI_CONTACT)));  // every AI character joins it
    TestObject* box = Make();
    FakeWorld::State& s = m_world.Of(ai->GetBody());
    s.touching = true;
    s.touched = box;
    Frame();
    EXPECT_EQ(box->GetRefCount(), 1);
    box->Remove();  // only the memory holds it now
    // The box is removed and has a single reference. Dropping it and taking it again would pass
    // through 0 and release the box in between.
    Frame();        // the same contact again: the memory must not drop and re-take it
    EXPECT_EQ(box->GetRefCount(), 1);
    EXPECT_FALSE(Released(box));
    const AIContactMemory& memory = ai->GetContactMemory();
    EXPECT_EQ(memory.object, box);
    EXPECT_STREQ(memory.value, "wood");

    s.touching = false;
    // 0.3 s without contact is under the limit, so the box is still remembered; the second step
    // makes it 0.6 s.
    Frame(0.3f);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(ai->GetContactMemory().object, box);
    Frame(0.3f);  // 0.5 s without the contact: forgotten, released and destroyed
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(ai->GetContactMemory().object, nullptr);
}

TEST_F(ObjectModelTest, WaitingBodiesJoinTheWorldUnlessKeptOut) {
    TestObject* plain = MakeWithBody(0, 0, 0, false);
    TestObject* inert = MakeWithBody(0, 0, 0, false);
    inert->SetFlags(OBJ_INERT, true);
    KIV_List* waiting = m_system->GetList(OBJLIST_BODIES_TO_ADD);
    plain->AddToList(waiting);
    inert->AddToList(waiting);
    Frame();
    EXPECT_TRUE(plain->IsBodyInWorld());
    EXPECT_FALSE(inert->IsBodyInWorld());
    // The inert object leaves the waiting list as well, so it is not tried again in later frames.
    EXPECT_EQ(waiting->GetCount(), 0u);
}

TEST_F(ObjectModelTest, AnchoredObjectsHoldOnOnlyWhileTouching) {
    TestObject* o = MakeWithBody(10, 20, 30);
    o->SetAnchorFlag(true);
    m_world.Of(o->GetBody()).touching = true;
    Frame();
    // It takes both the flag and a contact: the frame makes the anchor once the two are present.
    EXPECT_EQ(m_world.m_anchors, 1);
    o->AttachAnchor();  // attaching again replaces the anchor, never stacks it
    EXPECT_EQ(m_world.m_anchors, 1);
    // Losing the contact alone ends the anchor although the flag is still set. Below, clearing the
    // flag ends it although the contact lasts.
    m_world.Of(o->GetBody()).touching = false;
    Frame();
    EXPECT_EQ(m_world.m_anchors, 0);
    m_world.Of(o->GetBody()).touching = true;
    Frame();
    o->SetAnchorFlag(false);
    Frame();
    EXPECT_EQ(m_world.m_anchors, 0);
}

TEST_F(ObjectModelTest, ListMembershipVisibilityAndFinders) {
    TestObject* a = Make(3);
    TestObject* b = Make(4);
    KIV_List* visible = m_system->GetList(OBJLIST_VISIBLE);
    // A new object is already visible, so showing it again must not enter it a second time.
    EXPECT_TRUE(a->IsInList(visible));
    a->SetVisible(true);
    EXPECT_EQ(visible->GetCount(), 2u);
    a->SetVisible(false);
    EXPECT_FALSE(a->IsInList(visible));
    // Hiding clears the scene flag as well as the list entry, so the two always agree here.
    EXPECT_EQ(a->GetSceneFlags() & SCENE_VISIBLE, 0u);
    EXPECT_EQ(m_system->FindObjectByInstance(4), b);
    EXPECT_EQ(m_system->FindObjectByInstance(5), nullptr);

    a->SetTagValue(77);
    b->SetTagValue(77);
    // Tag 0 stands for the object's own tag, 77 here, and the search passes over the object
    // itself.
    EXPECT_EQ(a->FindByTag(nullptr, 0), b);
    KIV_List* found = nullptr;
    // The list is created by the call and belongs to the caller, who deletes it.
    EXPECT_EQ(Object::CollectByTag(nullptr, a, &found, false, 0, nullptr), 1u);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetCount(), 1u);
    delete found;
    // Here the object itself is counted too, and with no list pointer the matches are only
    // counted.
    EXPECT_EQ(Object::CollectByTag(nullptr, a, nullptr, true, 77, nullptr), 2u);
}

TEST_F(ObjectModelTest, TemplateNamesAreFoundIgnoringCase) {
    ASSERT_TRUE(MAP_Arena::Reserve());
    auto* def = static_cast<ObjectDef*>(MAP_Arena::Alloc(sizeof(ObjectDef)));
    ASSERT_NE(def, nullptr);
    std::memset(def, 0, sizeof(*def));
    std::strcpy(def->m_name, "Barrel_Big");
    ObjectTemplate tmpl{};
    // The definition lies in the arena so that the template's reference to it can be set.
    ASSERT_TRUE(tmpl.m_objdef.Set(def));
    TestObject* o = Make(0, &tmpl);
    EXPECT_STREQ(o->GetTemplateName(), "Barrel_Big");
    EXPECT_EQ(m_system->FindObjectByTemplateName("barrel_big"), o);
    // The whole name has to match; a shared beginning is not enough.
    EXPECT_EQ(m_system->FindObjectByTemplateName("barrel"), nullptr);
    // An object without a template gives an empty name, not null.
    EXPECT_STREQ(Make()->GetTemplateName(), "");
    o->Remove();
    MAP_Arena::Free(def);
}

TEST_F(ObjectModelTest, BehaviourRegistryIgnoresCaseAndSlashDirection) {
    EXPECT_TRUE(m_system->RegisterType("Props/Barrel", 42));
    EXPECT_EQ(m_system->FindTypeId("props\\barrel"), 42u);
    // An unknown name gives 0, which callers can test for.
    EXPECT_EQ(m_system->FindTypeId("props\\crate"), 0u);
}

TEST(ObjectHelperTest, FileBaseNameAndHeading) {
    char name[16];
    Object::GetFileBaseName("data\\skins/Barrel.big.skn", name, sizeof(name));
    // Both kinds of slash end a folder, and the name stops at its first dot, not at the last.
    EXPECT_STREQ(name, "Barrel");
    Object::GetFileBaseName("averyveryverylongname.x", name, 8);
    // A size of 8 leaves room for seven characters and the terminator.
    EXPECT_STREQ(name, "averyve");

    Object o;
    float dir[2];
    const float v[3] = {3.0f, 4.0f, 9.0f};
    // Only x and y count: the length of (3, 4) is 5 and the direction is (0.6, 0.8), whatever the
    // height.
    EXPECT_FLOAT_EQ(o.GetHeading2D(v, dir), 5.0f);
    EXPECT_FLOAT_EQ(dir[0], 0.6f);
    EXPECT_FLOAT_EQ(dir[1], 0.8f);
    // Its length is about 0.07, too short to give a direction.
    const float tiny[3] = {0.05f, 0.05f, 0.0f};
    // The identity placement faces along its -second column; a short vector falls back to it.
    o.GetHeading2D(tiny, dir);
    EXPECT_FLOAT_EQ(dir[0], 0.0f);
    EXPECT_FLOAT_EQ(dir[1], -1.0f);
    float a, b, c;
    o.GetMoveSpeeds(&a, &b, &c);
    // The third value is 1 even for an object that has never moved.
    EXPECT_EQ(c, 1.0f);
    EXPECT_FALSE(o.IsMoving());
}

}  // namespace
