// Cloth: a cape pinned to its owner's bones through the keyframe drive,
// placed on its first update, following the owner and gone once the owner is.
#include <gtest/gtest.h>
#include <strings.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "game/objects/object_skeleton.h"
#include "game/render/cloth_object.h"
#include "platform/physkit/pk_body.h"
#include "platform/physkit/pk_shape.h"
#include "tests/game/objects/world_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// Named bones at fixed places of the object's space, each with a body or none.
class BoneSkeleton : public ObjectSkeleton {
  public:
    // Bones lie on the object's z axis, so z is the whole placement. The body is borrowed: the
    // skeleton neither creates nor destroys it.
    struct Bone {
        std::string name;
        float z;
        PhysicsBody* body;
    };
    explicit BoneSkeleton(std::vector<Bone> bones) : m_bones(std::move(bones)) {}
    int32_t GetNodeCount() const override { return int32_t(m_bones.size()); }
    // Matches names without regard to case; the first match in list order wins, and -1 means the
    // bone is not there.
    int32_t FindNode(const char* name) const override {
        for (size_t i = 0; i < m_bones.size(); ++i)
            if (strcasecmp(m_bones[i].name.c_str(), name) == 0) return int32_t(i);
        return -1;
    }
    int32_t GetNodeIndex(const void*) const override { return -1; }
    bool GetNodeMatrix(int32_t node, KIV_Matrix* out) override {
        const float at[3] = {0.0f, 0.0f, m_bones[size_t(node)].z};
        KIV_Matrix::SetTranslation(*out, at);
        return true;
    }
    // Writes are dropped, so a bone keeps its fixed place whatever the simulation hands back, and
    // the expected heights can be worked out by hand.
    void SetNodeMatrix(int32_t, const KIV_Matrix&, uint32_t) override {}
    PhysicsBody* GetNodeBody(int32_t node) const override { return m_bones[size_t(node)].body; }
    void SetNodeBody(int32_t node, PhysicsBody* body) override { m_bones[size_t(node)].body = body; }

  private:
    std::vector<Bone> m_bones;
};

// Holds borrowed pointers to skeletons on a test's own stack, so a test that fills the map must
// empty it before it returns.
std::map<const Object*, ObjectSkeleton*> g_skeletons;
// Uses find rather than operator[], so asking about an unregistered object gives null and adds no
// entry.
ObjectSkeleton* SkeletonOf(Object* object) {
    auto it = g_skeletons.find(object);
    return it != g_skeletons.end() ? it->second : nullptr;
}

class ClothTest : public ObjectWorldTest {
  protected:
    // The base runs first because the lines after it need its game and template loader.
    void SetUp() override {
        ObjectWorldTest::SetUp();
        g_skeletons.clear();
        SetObjectSkeletonSource(&SkeletonOf);
        ASSERT_TRUE(LoadTemplates(
            {{"owner_props", {PropValue::Float("collision_radius", 0.5f)}},
             {"cape_props",
              {PropValue::String("behavior", "cloth"), PropValue::Float("collision_radius", 0.5f)}}},
            {{"owner", {}, {}, "owner_props"}, {"cape", {}, {}, "cape_props"}}));
        // One substep of 1/30 s is set by hand, so the frame time does not depend on a clock.
        m_game->m_subSteps = 1;
        m_game->m_subDelta = 1.0f / 30.0f;
    }
    // Bodies go while the physics world still exists, and the skeleton source stays set until the
    // base has torn the object world down.
    void TearDown() override {
        for (PhysicsBody* b : m_bodies) m_physics->DestroyBody(b);
        ObjectWorldTest::TearDown();
        SetObjectSkeletonSource(nullptr);
        g_skeletons.clear();
    }
    // Makes a 0.6 by 0.2 by 1.0 box of mass 1 and puts it in the physics world. The local shape
    // reference is dropped once the body has been created, and m_bodies remembers the body for
    // TearDown to destroy.
    PhysicsBody* Body() {
        const float half[3] = {0.3f, 0.1f, 0.5f};
        auto* shape = new PK_BoxShape(half);
        PK_BodyDesc desc;
        desc.shape = shape;
        desc.mass = 1.0f;
        PhysicsBody* body = PK_Body::Create(desc);
        shape->RemoveReference();
        m_physics->AddBody(body);
        m_bodies.push_back(body);
        return body;
    }
    std::vector<PhysicsBody*> m_bodies;
};

TEST(ClothGainTest, TheDriveGainIsOneOverThePhysicsFrameTimeAtMostForty) {
    const struct {
        float dt, gain;
    } cases[] = {{1.0f / 60.0f, 40.0f}, {1.0f / 20.0f, 20.0f}, {0.1f, 10.0f}, {1.0f, 4.0f}, {0.0f, 40.0f}};
    // The gain comes from the substeps, not from dt itself: 1/20 s gives 20, 1/60 s would give 60
    // but stops at 40, and a whole second gives 4, as a frame of 0.25 s would. A dt of zero must
    // give the cap, not an infinity.
    for (const auto& c : cases) {
        int32_t steps = 0;
        float delta = 0.0f;
        Game::ComputeSubsteps(c.dt, &steps, &delta);
        EXPECT_NEAR(ClothObject::DriveGain(steps, delta, ClothObject::kStiffness), c.gain, 1e-3f) << c.dt;
    }
}

TEST_F(ClothTest, AtMostFourBoneDefinitionsAreTaken) {
    auto* cape = Make<ClothObject>("cape");
    const ClothObject::BoneDefPair five[] = {{"a", 1}, {"b", 2}, {"c", 4}, {"d", 8}, {"e", 2}, {nullptr, 0}};
    // Must exist before SetBoneDefs runs, or the warning is missed.
    DebugCapture capture;
    cape->SetBoneDefs(five);
    EXPECT_EQ(cape->GetBoneDefTotal(), 4u);
    // Index 3 is the last one kept: the first four stay in order and "e" is dropped.
    EXPECT_STREQ(cape->GetBoneDef(3).name, "d");
    EXPECT_EQ(cape->GetBoneDef(3).flags, 8u);
    EXPECT_NE(capture.All().find("more than 4 bone definitions"), std::string::npos) << capture.All();
    // A null list empties the definitions.
    cape->SetBoneDefs(nullptr);
    EXPECT_EQ(cape->GetBoneDefTotal(), 0u);
}

TEST_F(ClothTest, ACapeFollowsItsOwnerAndGoesWhenTheOwnerGoes) {
    Object* owner = Make("owner");
    auto* cape = Make<ClothObject>("cape");
    PhysicsBody* chest = Body();
    BoneSkeleton ownerBones({{"chest", 1.5f, nullptr}});
    // The cape's chest is 0.5 above its origin and the owner's is at 1.5, so hanging one on the
    // other puts the cape at 1.5 - 0.5 = 1.0.
    BoneSkeleton capeBones({{"chest", 0.5f, chest}, {"hem", -0.5f, nullptr}});
    g_skeletons[owner] = &ownerBones;
    g_skeletons[cape] = &capeBones;
    const ClothObject::BoneDefPair defs[] = {{"chest", 0x7}, {"hem", 0x2}, {nullptr, 0}};
    cape->SetBoneDefs(defs);
    cape->SetOwner(owner);
    EXPECT_EQ(owner->GetRefCount(), 1);

    // The first update hangs the cape's chest on the owner's.
    Frame();
    EXPECT_TRUE(cape->IsSimulated());
    float at[3];
    cape->GetLocation(at);
    EXPECT_NEAR(at[2], 1.0f, 1e-4f);
    EXPECT_TRUE(m_physics->IsBodyKeyframed(chest));
    EXPECT_EQ(cape->GetCollisionLayer(chest), 128u);
    // Of 0x7, bits 0x1 and 0x4 are cleared by the first update and 0x2 stays.
    EXPECT_EQ(cape->GetBoneDef(0).flags, 0x2u) << "the one-off flags are done";
    // A ragdoll body lies in its bone's frame: the pinned one is driven onto
    // the owner's bone (1.5), where the inverse of the cape's own bone (0.5)
    // would have taken it to the cape's placement (1.0). In the body's frame
    // that offset is the identity.
    chest->GetPosition(at);
    EXPECT_NEAR(at[2], 1.5f, 0.02f);
    // Every fifth element, 0, 5, 10 and 15, is the diagonal of the 4x4 matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(cape->GetBoneDef(0).offsetMat.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    EXPECT_NE(cape->GetFlags() & OBJ_GRID_OVERFLOW, 0u) << "kept in the grid's overflow cell";

    // The owner moves and turns a quarter about z: the pinned body follows.
    KIV_Matrix turned;
    KIV_Matrix::SetRotationZ(turned, 3.14159265f / 2.0f);
    turned.m[3] = 5.0f;
    // The x offset was written straight into the matrix, so the flag that marks a translation is
    // raised by hand.
    turned.flags |= KIV_MATRIX_TRANSLATION;
    owner->SetTransform(false, &turned);
    Frame();
    Frame();
    chest->GetPosition(at);
    // The chest bone lies on the z axis, so the turn leaves it in place and only the move by 5
    // shows.
    EXPECT_NEAR(at[0], 5.0f, 0.05f);
    EXPECT_NEAR(at[1], 0.0f, 0.05f);
    EXPECT_NEAR(at[2], 1.5f, 0.05f);
    float q[4];
    chest->GetRotation(q);
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both 0.7071.
    // Magnitudes are compared because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(q[2]), 0.70710677f, 0.02f);
    EXPECT_NEAR(std::fabs(q[3]), 0.70710677f, 0.02f);

    // The owner goes: the cape removes itself at its next update, letting
    // the owner go; neither holds a reference, so both are destroyed.
    owner->Remove();
    EXPECT_TRUE(cape->IsAlive());
    // Same count as right after SetOwner, so the removed owner stays valid until the cape lets go.
    EXPECT_EQ(owner->GetRefCount(), 1) << "the cape's";
    // From here the lookup gives null for both objects, so the cape's last update has to manage
    // without skeletons.
    g_skeletons.clear();
    Frame();
    KIV_ListIterator it;
    // Only addresses are compared, as both objects may be destroyed by now and must not be read.
    for (void* v = KIV_ListIterator::First(m_objects->GetList(OBJLIST_ALL), &it); v != nullptr;
         v = KIV_ListIterator::Next(&it)) {
        EXPECT_NE(v, static_cast<void*>(owner));
        EXPECT_NE(v, static_cast<void*>(cape));
    }
    EXPECT_EQ(m_objects->GetList(OBJLIST_ALL)->GetCount(), 0u);
}

TEST_F(ClothTest, ABoneTheOwnerLacksNeitherPlacesTheCapeNorDrivesItsBody) {
    Object* owner = Make("owner");
    auto* cape = Make<ClothObject>("cape");
    PhysicsBody* chest = Body();
    // The owner has only a "spine", so looking up "chest" in it gives -1.
    BoneSkeleton ownerBones({{"spine", 1.5f, nullptr}});
    BoneSkeleton capeBones({{"chest", 0.5f, chest}});
    g_skeletons[owner] = &ownerBones;
    g_skeletons[cape] = &capeBones;
    const ClothObject::BoneDefPair defs[] = {{"chest", 0x2}, {nullptr, 0}};
    cape->SetBoneDefs(defs);
    cape->SetOwner(owner);
    // Taken before the first frame, as the starting points that the cape and its body are measured
    // against.
    float before[3], body[3];
    cape->GetLocation(before);
    chest->GetPosition(body);
    Frame();
    Frame();
    EXPECT_TRUE(cape->IsSimulated());
    float after[3], moved[3];
    cape->GetLocation(after);
    chest->GetPosition(moved);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(after[i], before[i]) << i;
    // Left to fall as it will: not pulled aside nor up.
    EXPECT_NEAR(moved[0], body[0], 1e-3f);
    EXPECT_NEAR(moved[1], body[1], 1e-3f);
    // Only rising is ruled out, since the undriven body may fall any distance in the two frames.
    EXPECT_LE(moved[2], body[2] + 1e-3f);
    // Cleared while the two local skeletons still exist, so no later lookup can reach them.
    g_skeletons.clear();
    cape->Remove();
    owner->Remove();
}

}  // namespace
