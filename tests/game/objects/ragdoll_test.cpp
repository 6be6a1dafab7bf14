// Ragdolls: one body per part of the collision model, switched between
// animation and simulation, joined by the model's constraint records, and
// pushed by queued forces.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/maplib/map_arena.h"
#include "game/objects/object_skeleton.h"
#include "game/physics/force_action.h"
#include "platform/physkit/pk_bullet.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_world.h"
#include "tests/game/objects/world_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// A skeleton of named nodes with a pose and a body table; its nodes are
// records in the image arena, as a skin's are.
class TestSkeleton : public ObjectSkeleton {
  public:
    // The arena is reserved before the first Alloc because each node lives in it. A node's 16
    // bytes are never filled or read here: its address alone identifies the bone. Names, nodes,
    // poses and bodies are parallel vectors sharing one index, so they must keep the same length.
    // Bones start at the identity pose with no body.
    explicit TestSkeleton(const std::vector<std::string>& names) : m_names(names) {
        EXPECT_TRUE(MAP_Arena::Reserve());
        for (size_t i = 0; i < names.size(); ++i) {
            m_nodes.push_back(MAP_Arena::Alloc(16));
            KIV_Matrix identity;
            KIV_Matrix::SetIdentity(identity);
            m_pose.push_back(identity);
            m_bodies.push_back(nullptr);
        }
    }
    ~TestSkeleton() override {
        for (void* node : m_nodes) MAP_Arena::Free(node);
    }
    int32_t GetNodeCount() const override { return int32_t(m_names.size()); }
    // The comparison ignores case, so "HAND" finds "hand", and the first of several equal names
    // wins. An unknown name gives -1, which callers must test before using the pose or body
    // accessors, as those index without a range check.
    int32_t FindNode(const char* name) const override {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (strcasecmp(m_names[i].c_str(), name) == 0) return int32_t(i);
        return -1;
    }
    // Maps a collision part's boneNode pointer back to its index by comparing addresses. A pointer
    // that did not come from this skeleton gives -1.
    int32_t GetNodeIndex(const void* node) const override {
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (m_nodes[i] == node) return int32_t(i);
        return -1;
    }
    bool GetNodeMatrix(int32_t node, KIV_Matrix* out) override {
        *out = m_pose[size_t(node)];
        return true;
    }
    // The pose is replaced outright and the last argument is ignored. Tests read the result
    // straight from m_pose to see where a body has taken its bone.
    void SetNodeMatrix(int32_t node, const KIV_Matrix& m, uint32_t) override { m_pose[size_t(node)] = m; }
    PhysicsBody* GetNodeBody(int32_t node) const override { return m_bodies[size_t(node)]; }
    // Stores the pointer only. The skeleton neither references nor destroys the body, so whoever
    // created it still has to release it.
    void SetNodeBody(int32_t node, PhysicsBody* body) override { m_bodies[size_t(node)] = body; }

    const void* Node(int32_t i) const { return m_nodes[size_t(i)]; }
    std::vector<std::string> m_names;
    std::vector<void*> m_nodes;
    std::vector<KIV_Matrix> m_pose;
    std::vector<PhysicsBody*> m_bodies;
};

// Links objects to the skeletons that tests keep as local variables. The map owns neither side and
// is emptied around each test, so an entry cannot carry over to a later object at the same
// address.
std::map<Object*, TestSkeleton*> g_skeletons;
ObjectSkeleton* SkeletonOf(Object* object) {
    auto it = g_skeletons.find(object);
    return it != g_skeletons.end() ? it->second : nullptr;
}

// A constraint record as the skin stores it.
struct Record {
    // Starts zeroed, so any field a test does not write reads as 0. Offsets are in bytes, and
    // memcpy moves the values without relying on the buffer's alignment or type.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(SKIN_CONSTRAINT_RECORD_SIZE, 0);
    void Word(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void Float(size_t at, float v) { std::memcpy(&bytes[at], &v, 4); }
    float GetFloat(size_t at) const {
        float v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
};

// A hinge record; the model names its bodies' bones (boneNames below).
Record Hinge(float z, bool limited, float lo, float hi) {
    Record r;
    // The word at 4 selects the constraint type: 2 is a hinge here, while the strength test writes
    // 1 for a type that gets refused. Offset 56 is left at zero because adding the constraints
    // writes the computed strength there.
    r.Word(4, 2);
    r.Float(36, z);     // pivot (0, 0, z)
    r.Float(40, 1.0f);  // about x
    // The limits at 60 and 64 are written even when this flag is 0.
    r.Word(52, limited ? 1 : 0);
    r.Float(60, lo);
    r.Float(64, hi);
    return r;
}

// Supplies two templates: "dummy" can move and is flagged as having a collision model, while
// "plain" is a fixed prop for tests that bring their own bodies or need none. Skeletons reach the
// objects through the source installed in SetUp, which looks them up in g_skeletons.
class RagdollTest : public ObjectWorldTest {
  protected:
    void SetUp() override {
        ObjectWorldTest::SetUp();
        g_skeletons.clear();
        SetObjectSkeletonSource(&SkeletonOf);
        ASSERT_TRUE(LoadTemplates(
            {{"dummy_props", {PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true)}},
             {"plain_props", {PropValue::Float("collision_radius", 1.0f)}}},
            {{"dummy", {}, {}, "dummy_props"}, {"plain", {}, {}, "plain_props"}}));
        Template("dummy")->m_collisionFlags = 0x4;  // the template has a collision model
    }
    void TearDown() override {
        ObjectWorldTest::TearDown();
        SetObjectSkeletonSource(nullptr);
        g_skeletons.clear();
    }
    // The object with its skeleton and collision model in place before Init.
    Object* MakeRagdoll(TestSkeleton* skeleton, SkinCollisionModel* model, float z) {
        auto* o = new Object;
        // The lookup is keyed by the object's address, so the object has to be allocated before
        // its skeleton can be registered.
        g_skeletons[o] = skeleton;
        SetModel(o, model);
        o->SetIdentity(Template("dummy"), 1, 1023, 0);
        KIV_Matrix at;
        const float position[3] = {0.0f, 0.0f, z};
        KIV_Matrix::SetTranslation(at, position);
        o->Init(Template("dummy"), &at, nullptr, nullptr);
        o->SetFlags(OBJ_POST_INIT, true);
        return o;
    }
    // Makes a cube with sides of 1, adds it to the world and remembers it for TearDownBodies. The
    // local shape reference is dropped once the body has been created, leaving the shape's
    // lifetime to the body.
    PhysicsBody* Body(float mass, PK_MotionType motion = PK_MOTION_DYNAMIC) {
        const float half[3] = {0.5f, 0.5f, 0.5f};
        auto* shape = new PK_BoxShape(half);
        PK_BodyDesc desc;
        desc.shape = shape;
        desc.mass = mass;
        desc.motion = motion;
        PhysicsBody* body = PK_Body::Create(desc);
        shape->RemoveReference();
        m_physics->AddBody(body);
        m_bodies.push_back(body);
        return body;
    }
    // TearDown does not call this, so a test that uses Body() calls it itself as its last step.
    void TearDownBodies() {
        for (PhysicsBody* b : m_bodies) m_physics->DestroyBody(b);
        m_bodies.clear();
    }
    std::vector<PhysicsBody*> m_bodies;
};

// Takes a point from the body's own frame to world space using the body's current transform.
void WorldPoint(const PhysicsBody* body, const float* local, float* out) {
    PK_Transform t;
    body->GetTransform(&t);
    PK_TransformPoint(t, local, out);
}

TEST_F(RagdollTest, ARagdollSwitchedOnFallsAndStaysJointed) {
    // Node order matters: index 0 is the trunk's bone and index 1 the leg's, matching the order of
    // the parts and of the ragdoll bodies checked below.
    TestSkeleton skeleton({"center", "leg"});
    // A trunk from 3 to 5 and a leg from 0 to 3 above the object's origin, hinged at 3.
    BoxModel trunk({{-0.5f, -0.5f, 3.0f, 0.5f, 0.5f, 5.0f}});
    BoxModel leg({{-0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 3.0f}});
    SkinCollisionPart parts[2] = {trunk.part, leg.part};
    parts[0].boneNode = skeleton.Node(0);
    parts[1].boneNode = skeleton.Node(1);
    Record hinge = Hinge(3.0f, true, -0.5f, 0.5f);
    uint8_t* records[1] = {hinge.bytes.data()};
    const char* bones[2] = {"center", "leg"};
    SkinCollisionModel model{parts, 2, records, 1, bones};
    FlatGround();

    Object* o = MakeRagdoll(&skeleton, &model, 10.0f);
    RagdollBody* bodies = o->GetRagdollBodies();
    ASSERT_NE(bodies, nullptr);
    ASSERT_NE(bodies[0].body, nullptr);
    ASSERT_NE(bodies[1].body, nullptr);
    // The body array has one entry more than there are parts, and its null body marks the end.
    EXPECT_EQ(bodies[2].body, nullptr);
    EXPECT_FALSE(m_physics->IsBodyInWorld(bodies[0].body));  // animated: out of the world
    // A null name selects the first body.
    EXPECT_EQ(o->FindRagdollBody(nullptr), bodies[0].body);
    EXPECT_EQ(o->FindRagdollBody("leg"), bodies[1].body);
    EXPECT_EQ(o->GetBoneIndex("leg"), 1);
    EXPECT_EQ(o->GetRagdollBone(1), skeleton.Node(1));
    EXPECT_EQ(o->GetRagdollBone(2), nullptr);
    // The boxes measure 1 x 1 x 2 and 1 x 1 x 3, so each part's mass equals its volume.
    EXPECT_NEAR(o->GetMass(), 5.0f, 0.05f);  // the sum of the parts' masses (2 + 3)
    m_objects->Update(0.0f);

    // The return value is the state before the call: false here, and true when the ragdoll is
    // switched on again at the end of the test.
    EXPECT_FALSE(o->SetRagdollSimulation(true, true, false, 0));
    // While the parts simulate, the object's own body is keyframed and moves to a layer of its
    // own, apart from the layer the part bodies use.
    EXPECT_TRUE(o->IsKeyframed());
    EXPECT_EQ(o->GetCollisionLayer(nullptr), 0x4000u);
    EXPECT_EQ(o->GetCollisionLayer(bodies[0].body), 0x860020u);
    float at[3];
    bodies[0].body->GetPosition(at);
    EXPECT_NEAR(at[2], 10.0f, 1e-4f);  // posed at the bones (the identity pose)
    // Switching on does not join the parts; the constraints come from a separate call. The count
    // is compared with its earlier value so that only the one hinge record is measured.
    const int before = m_physics->GetKitWorld()->GetConstraintCount();
    Object::RigidBodiesAddConstraints(o);
    EXPECT_EQ(m_physics->GetKitWorld()->GetConstraintCount(), before + 1);
    // The pivot in each body's own frame: both started at the object's placement.
    const float pivot[3] = {0.0f, 0.0f, 3.0f};
    Run(3.0f);
    float a[3], b[3];
    WorldPoint(bodies[0].body, pivot, a);
    WorldPoint(bodies[1].body, pivot, b);
    // Both pivots are the same point in an ideal hinge. The 0.1 allows for the small separation an
    // iterative solver leaves.
    EXPECT_NEAR(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                          (a[2] - b[2]) * (a[2] - b[2])),
                0.0f, 0.1f);
    float trunk0[3];
    bodies[0].body->GetPosition(trunk0);
    EXPECT_LT(trunk0[2], 5.0f);  // it fell
    float lowest = 1e9f;
    for (int i = 0; i < 2; ++i) {
        PK_Transform t;
        bodies[i].body->GetTransform(&t);
        // These are the two ends of each box's centre line in its own frame: z 3 to 5 for the
        // trunk and 0 to 3 for the leg. The sides lie 0.5 further out, so a part lying flat has
        // its line about 0.5 above the ground.
        const float corners[2][3] = {{0, 0, i == 0 ? 3.0f : 0.0f}, {0, 0, i == 0 ? 5.0f : 3.0f}};
        for (const auto& c : corners) {
            float w[3];
            PK_TransformPoint(t, c, w);
            lowest = std::min(lowest, w[2]);
        }
    }
    EXPECT_GT(lowest, -0.6f);  // resting on the ground, not through it
    float centre[3];
    o->GetInstanceLocationRagDoll(centre);
    EXPECT_NEAR(centre[2], trunk0[2], 1e-4f);
    // The skeleton follows the bodies when the ragdoll is switched on without posing.
    EXPECT_TRUE(o->SetRagdollSimulation(true, false, false, 0));
    // The bone is expected at the body's world height itself, without subtracting the object's
    // starting height of 10.
    EXPECT_NEAR(skeleton.m_pose[0].m[11], trunk0[2], 1e-3f);
}

// A part whose frame lies 2 along its bone's z: posed, its body sits there
// on the bone (turned and moved); the bone then follows the body back.
TEST_F(RagdollTest, APartsBodySitsAtItsReferenceOnTheBoneAndTheBoneFollowsIt) {
    TestSkeleton skeleton({"center"});
    KIV_Matrix turn;
    KIV_Matrix::SetRotationX(turn, 1.5707964f);
    turn.m[3] = 1.0f;
    turn.m[7] = 2.0f;
    turn.m[11] = 3.0f;
    // The translation was written straight into the matrix, so the flag has to be set by hand to
    // mark it as present.
    turn.flags |= KIV_MATRIX_TRANSLATION;
    skeleton.m_pose[0] = turn;
    BoxModel box({{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}});
    KIV_Matrix reference;
    const float along[3] = {0.0f, 0.0f, 2.0f};
    KIV_Matrix::SetTranslation(reference, along);
    SkinCollisionPart part = box.part;
    part.boneNode = skeleton.Node(0);
    part.reference = &reference;
    SkinCollisionModel model{&part, 1};
    Object* o = MakeRagdoll(&skeleton, &model, 10.0f);
    m_objects->Update(0.0f);
    RagdollBody* bodies = o->GetRagdollBodies();
    ASSERT_NE(bodies, nullptr);
    o->SetRagdollSimulation(true, true, true, 0);
    // The bone at (1, 2, 3) above the object's origin, its z turned onto -y.
    float at[3];
    // The quarter turn about x takes the reference offset (0, 0, 2) to (0, -2, 0). Added to the
    // bone at (1, 2, 3) and the object's height of 10, that gives (1, 0, 13).
    bodies[0].body->GetPosition(at);
    EXPECT_NEAR(at[0], 1.0f, 1e-4f);
    EXPECT_NEAR(at[1], 0.0f, 1e-4f);
    EXPECT_NEAR(at[2], 13.0f, 1e-4f);
    // Moved elsewhere, the body takes the bone along, 2 back along its own z.
    const float moved[3] = {5.0f, 5.0f, 5.0f};
    float rotation[4];
    // The rotation is read back and passed on unchanged, so the move is a pure translation and the
    // offset to the bone stays (0, -2, 0).
    bodies[0].body->GetRotation(rotation);
    m_physics->MoveBody(bodies[0].body, moved, rotation);
    EXPECT_TRUE(o->SetRagdollSimulation(true, false, false, 0));
    // Taking the turned offset away from the body gives (5, 5 + 2, 5) = (5, 7, 5).
    EXPECT_NEAR(skeleton.m_pose[0].m[3], 5.0f, 1e-3f);
    EXPECT_NEAR(skeleton.m_pose[0].m[7], 7.0f, 1e-3f);
    EXPECT_NEAR(skeleton.m_pose[0].m[11], 5.0f, 1e-3f);
}

TEST_F(RagdollTest, SwitchingOnTwiceKeepsTheFirstBackupsAndOffRestoresThemOnce) {
    // This object has no skeleton or collision model, so the test sees only the backup and restore
    // of its own body's state.
    Object* o = Make("plain");
    m_objects->Update(0.0f);
    o->SetCollisionLayer(kPropLayer, nullptr);
    EXPECT_FALSE(o->SetRagdollSimulation(true, false, false, 0));
    // If the second switch-on took a new backup, it would save 0x1234 and switching off would
    // bring that back instead of kPropLayer.
    o->SetCollisionLayer(0x1234, nullptr);  // changed while simulating
    EXPECT_TRUE(o->SetRagdollSimulation(true, false, false, 0));
    EXPECT_TRUE(o->SetRagdollSimulation(false, false, false, 0));
    EXPECT_EQ(o->GetCollisionLayer(nullptr), kPropLayer);
    EXPECT_FALSE(o->IsRagdollSimulating());
    // The backup has been used up by now. Switching off again reports false and must leave this
    // newer layer alone.
    o->SetCollisionLayer(0x5678, nullptr);
    EXPECT_FALSE(o->SetRagdollSimulation(false, false, false, 0));
    EXPECT_EQ(o->GetCollisionLayer(nullptr), 0x5678u);
    EXPECT_TRUE(o->GetBody()->IsFixed());  // a prop's fixed motion stays fixed
}

TEST_F(RagdollTest, ConstraintStrengthIsTwentyTimesTheMassesAndBadRecordsJoinNothing) {
    TestSkeleton skeleton({"upper", "lower", "statue"});
    skeleton.m_bodies = {Body(5.0f), Body(3.0f), Body(1.0f, PK_MOTION_FIXED)};
    std::vector<Record> records = {
        Hinge(1.0f, false, 0, 0),        // s = 160: a limited hinge
        Hinge(1.0f, true, -0.3f, 0.6f),  // limited by the record
        Hinge(1.0f, false, 0, 0),        // side A not set: the world
        Hinge(1.0f, false, 0, 0),        // infinite mass: s = 0, plain
        Hinge(1.0f, false, 0, 0),        // neither side: nothing
        Hinge(1.0f, false, 0, 0),        // a bone the skeleton lacks: nothing
    };
    // Two names per record, side A then side B, with null for a side that is not set. The fourth
    // pair is "statue" and nothing, the sixth names the unknown "elbow", and the last belongs to
    // the point-to-point record.
    const char* bones[] = {"upper", "lower", "upper", "lower", nullptr, "lower", "statue", nullptr,
                           nullptr, nullptr, "elbow", "lower", "upper", nullptr};
    Record pointToPoint;
    pointToPoint.Word(4, 1);
    std::vector<uint8_t*> pointers;
    for (Record& r : records) pointers.push_back(r.bytes.data());
    pointers.push_back(pointToPoint.bytes.data());
    SkinCollisionModel model{nullptr, 0, pointers.data(), uint32_t(pointers.size()), bones};
    // The model has no parts, so it contributes only constraint records. The bodies to be joined
    // are those already placed in the skeleton, which is registered before the constraints are
    // added.
    Object* o = Make("plain", 0, 0, 0, 1023, &model);
    g_skeletons[o] = &skeleton;
    PK_World* kit = m_physics->GetKitWorld();
    const int before = kit->GetConstraintCount();
    DebugCapture capture;
    Object::RigidBodiesAddConstraints(o);
    // Four of the seven records make a constraint. The new ones follow the existing ones in record
    // order, so before + n addresses the nth.
    ASSERT_EQ(kit->GetConstraintCount(), before + 4);
    // The strength is written back into the record: 20 x (5 + 3) = 160.
    EXPECT_NEAR(records[0].GetFloat(56), 160.0f, 1e-3f);
    EXPECT_NEAR(records[3].GetFloat(56), 0.0f, 1e-6f);
    auto* free = static_cast<btHingeConstraint*>(kit->GetConstraint(before)->GetBulletConstraint());
    EXPECT_TRUE(free->getEnableAngularMotor());
    // The motor's limit is an impulse per step of 1/60 second, so 160 is stored as about 2.667 and
    // multiplied back here.
    EXPECT_NEAR(free->getMaxMotorImpulse() * 60.0f, 160.0f, 1e-3f);
    auto* limited = static_cast<btHingeConstraint*>(kit->GetConstraint(before + 1)->GetBulletConstraint());
    EXPECT_NEAR(limited->getLowerLimit(), -0.3f, 1e-5f);
    EXPECT_NEAR(limited->getUpperLimit(), 0.6f, 1e-5f);
    // With side A unset, the one body present becomes the constraint's A and the world takes the B
    // side.
    EXPECT_EQ(kit->GetConstraint(before + 2)->GetBodyA(), skeleton.m_bodies[1]);
    EXPECT_EQ(kit->GetConstraint(before + 2)->GetBodyB(), nullptr);
    auto* plain = static_cast<btHingeConstraint*>(kit->GetConstraint(before + 3)->GetBulletConstraint());
    EXPECT_FALSE(plain->getEnableAngularMotor());
    EXPECT_NE(capture.All().find("LimitedPoint2Point constraint not supported"), std::string::npos);
    EXPECT_NE(capture.All().find("names a bone without a body"), std::string::npos);
    TearDownBodies();
}

TEST_F(RagdollTest, PushesAreClampedByMassAndSpreadOverTheBodies) {
    PhysicsBody* light = Body(2.0f);
    PhysicsBody* pinned = Body(1.0f, PK_MOTION_FIXED);
    // The list ends with a null body, as the object's own ragdoll arrays do. It is a local array,
    // so it has to be detached from the object before the test returns.
    RagdollBody ragdoll[3] = {{light, 0, {}}, {pinned, 0, {}}, {nullptr, 0, {}}};
    Object* o = Make("plain");
    o->SetRagdollBodies(ragdoll);
    const float up[3] = {0.0f, 0.0f, 1.0f};
    ApplyForceAction* queue = m_objects->GetForceQueue();
    o->ApplyClampedImpulse(10000.0f, up, 0);
    const ForceElement* capped = queue->GetElement(0);
    EXPECT_FLOAT_EQ(capped->vector[2], 2400.0f);  // 1200 x mass 2, not 5000
    EXPECT_NEAR(capped->duration, 0.2828f, 1e-4f);
    EXPECT_EQ(capped->body, light);
    o->ApplyClampedImpulse(10000.0f, up, 1);
    // The push on the fixed body is still queued, with a zero vector, so it takes up element 1 and
    // the next push lands in element 2.
    EXPECT_FLOAT_EQ(queue->GetElement(1)->vector[2], 0.0f);  // an infinite mass gets nothing
    const float v[3] = {1.0f, 0.0f, 0.0f};
    o->SetRagdollVelocity(v, 2.0f, 0);
    float got[3];
    light->GetLinearVelocity(got);
    EXPECT_FLOAT_EQ(got[0], 2.0f);
    // The velocity is set at once to 1 x 2 = 2, and a force of 28 along the same axis is queued as
    // well.
    EXPECT_FLOAT_EQ(queue->GetElement(2)->vector[0], 2.0f * 2.0f * 7.0f);
    // Queued elements point at the bodies, so they are released before the bodies are destroyed.
    queue->ReleaseAll();
    o->SetRagdollBodies(nullptr);
    TearDownBodies();
}

TEST_F(RagdollTest, AChildsBoneLandsOnItsParentsBone) {
    TestSkeleton hand({"hand", "ref_hit_00"});
    TestSkeleton grip({"grip"});
    const float handAt[3] = {1.0f, 0.0f, 2.0f}, gripAt[3] = {0.0f, 0.0f, 0.5f}, hitAt[3] = {0.0f, 0.0f, 3.0f};
    KIV_Matrix::SetTranslation(hand.m_pose[0], handAt);
    KIV_Matrix::SetTranslation(hand.m_pose[1], hitAt);
    KIV_Matrix::SetTranslation(grip.m_pose[0], gripAt);
    Object* parent = Make("plain", 0, 0, 10);
    Object* child = Make("plain");
    g_skeletons[parent] = &hand;
    g_skeletons[child] = &grip;
    const float twice[3] = {2.0f, 2.0f, 2.0f};
    parent->SetScale(twice);
    Object::LockObject("hand", parent, child, "grip", 0, 0);
    child->Process();
    KIV_Matrix bone;
    ASSERT_TRUE(Object::GetBoneTransform(child, "grip", &bone, false, nullptr, nullptr, true, 0, false));
    // Scaled by 2, the hand is at (2, 0, 4) from the parent's origin, and the parent stands at
    // height 10, which gives (2, 0, 14).
    EXPECT_NEAR(bone.m[3], 2.0f, 1e-4f);  // the hand at (1, 0, 2) scaled by 2 on the parent
    EXPECT_NEAR(bone.m[11], 14.0f, 1e-4f);
    float at[3];
    child->GetLocation(at);
    // The grip sits 0.5 above the child's origin, so the origin goes to 14 - 0.5 = 13.5 for the
    // two bones to meet.
    EXPECT_NEAR(at[2], 13.5f, 1e-4f);
    float hit[3];
    EXPECT_TRUE(parent->GetHitPoint(hit));
    // The hit bone is 3 up, so 3 x 2 + 10 = 16. The call returns true because this skeleton has a
    // "ref_hit_00" bone.
    EXPECT_NEAR(hit[2], 16.0f, 1e-4f);  // world space with the parent's scale
    EXPECT_TRUE(parent->HasBone("HAND"));
    child->Unlock();
}

}  // namespace
