/*
 * Runs the camera through a small level built in memory and compares its final matrix, lens values
 * and side effects with numbers worked out by hand. A test spawns a rig whose camera bones sit at
 * round offsets, points the camera at it and steps the object system, which updates the camera
 * before the objects. Expected positions are therefore the rig's place plus bone offsets, changed
 * by whatever the test turns on: pitch, zoom, shake, a path or an ease. The clock, the mission
 * info and the player pointer are shared with the game, so the fixture or the test sets them
 * before a frame runs.
 */
#include "game/render/camera_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_system.h"
#include "game/levelobjects/anim_player.h"
#include "game/levelobjects/building_object.h"
#include "game/levelobjects/camera_path_object.h"
#include "game/objects/object_factory.h"
#include "game/physics/physics_world.h"
#include "game/physics/shape_codes.h"
#include "game/player/player_object.h"
#include "platform/physkit/pk_world.h"
#include "tests/game/level/asset_fixture.h"
#include "tests/game/levelobjects/point_skeleton.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fx_writer.h"

namespace {

constexpr float kPi = 3.14159265f;
// The door's activate trigger is also kFxStart, so a single send shows both that the rain effect
// starts and that the trigger travels on to another object.
constexpr uint32_t kFxStart = 21, kFxKill = 22;

// A node at a fixed place under its parent.
AnmNodeSpec Node(const std::string& name, const std::string& parent, float x, float y, float z) {
    AnmNodeSpec node;
    node.name = name;
    node.parent = parent;
    // A single key at time 0 keeps the node at this offset for the whole animation; PathAnim adds
    // a second key to make its node move.
    node.positionTrack = {ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {x, y, z})}, 0.0f};
    return node;
}

// The lens values are what the tests read back: following "Camera_end" must give a field of view
// of 0.9 and a near clip of 0.5. The far clip of 900 is not what reaches the projection, which
// uses the camera's own far clip.
AnmNodeSpec CameraNode(const std::string& name, const std::string& parent, float x, float y, float z,
                       float fov) {
    AnmNodeSpec node = Node(name, parent, x, y, z);
    node.kind = ANM_NODE_CAMERA;
    node.fovKind = 1;
    node.fov = fov;
    node.nearClip = 0.5f;
    node.farClip = 900.0f;
    return node;
}

// The follow rig: "Camera_start" 2 above the root, the lens "Camera_end" 10
// behind and 1 above it, and a zoom lens "Zoom" 2 behind it.
AnmImageSpec RigPose(const std::string& name) {
    // Offsets add up along the parents and the pelvis sits at the root. For a rig at (100, 50, 0)
    // this puts "Camera_start" at (100, 50, 2), "Camera_end" at (100, 60, 3) and "Zoom" at (100,
    // 52, 2), the numbers most follow tests compare with.
    AnmTreeSpec body = AnmChainTree("body", {"pelvis", "spine"}, 0.0f);
    body.nodes.push_back(Node("Camera_start", "pelvis", 0, 0, 2));
    body.nodes.push_back(CameraNode("Camera_end", "Camera_start", 0, 10, 1, 0.9f));
    body.nodes.push_back(CameraNode("Zoom", "Camera_start", 0, 2, 0, 0.3f));
    return AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {body});
}

// A path of one second whose "Camera01" goes from (0, 0, 5) to (0, travel, 5).
AnmImageSpec PathAnim(const std::string& name, float travel) {
    AnmTreeSpec body = AnmChainTree("body", {"pelvis", "spine"}, 0.0f);
    AnmNodeSpec camera = CameraNode("Camera01", "pelvis", 0, 0, 5, 1.2f);
    // The second key lies at frame 30 of 30 played at 30 a second, so half a second covers half
    // the travel: with travel 30 the node is then at y = 15.
    camera.positionTrack.keys.push_back(AnmFloatKey(30, {0, travel, 5}));
    body.nodes.push_back(camera);
    return AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {body});
}

// Builds the level, sets the camera's tuning values and offers helpers to spawn objects, make
// bodies and step frames. Tests change the camera through its public calls and then run Frame, as
// most results only show after an update.
class CameraTest : public AssetTest {
  protected:
    void SetUp() override {
        AssetTest::SetUp();
        FixtureLevel level;
        AnmImageSpec cue = PathAnim("cam_cue", 0.0f);
        // The note sits at time 0, so it fires on the first step of the animation and names the
        // node the camera has to ride.
        cue.notes = {{0, {{"Camera01", "set_camera"}}}};
        level.anims = {RigPose("rig_pose"), RigPose("rig_pose_b"), PathAnim("cam_still", 0.0f),
                       PathAnim("cam_fly", 30.0f), cue};
        level.tables = {
            {"rain_props",
             {PropValue::String("behavior", "camera_fx"), PropValue::String("fx_name", "rain"),
              PropValue::Word("trigger_start", kFxStart), PropValue::Word("receive_trigger_kill", kFxKill)}},
            {"dust_props",
             {PropValue::String("behavior", "camera_fx"), PropValue::String("fx_name", "dust"),
              PropValue::Int("position_only", 1)}},
            {"door_props",
             {PropValue::String("behavior", "anim_player"),
              PropValue::Word("receive_trigger_activate", kFxStart)}},
            {"house_props",
             {PropValue::String("behavior", "building"), PropValue::String("RewardPoster", "ref_poster")}},
            {"poster_props", {}}};
        level.templates = {{"rig", {"rig_pose", "rig_pose_b"}, {"grunt_lod0"}, ""},
                           {"path_rig", {"cam_still", "cam_fly"}, {"grunt_lod0"}, ""},
                           {"cue_rig", {"cam_still", "cam_cue"}, {"grunt_lod0"}, ""},
                           {"rain_fx", {}, {}, "rain_props"},
                           {"dust_fx", {}, {}, "dust_props"},
                           {"door", {}, {}, "door_props"},
                           {"house", {}, {}, "house_props"},
                           {"prop_rewardposter", {}, {}, "poster_props"}};
        // The level starts without placed objects; each test spawns just what it needs, so nothing
        // else can stand in the camera's rays.
        level.instances.clear();
        ASSERT_TRUE(Load(level));
        m_camera = m_game->m_camera;
        // Round values keep the expected numbers simple. A zoom takes half a second, and a fade
        // rate of 3 a second changes the fade by 0.3 in a frame of 0.1 s, down to the falloff of
        // 0.3.
        m_game->m_cameraZoomTime = 0.5f;
        AIGlobals& globals = m_game->m_aiGlobals;
        globals.cameraFalloff = 0.3f;
        globals.cameraFadeInRate = 3.0f;
        globals.cameraFadeOutRate = 3.0f;
        g_kivClock.now = 1.0f;
        g_kivClock.dt = 0.0f;
    }
    // Order matters: Reset gives up the camera's reference to its target, and the bodies no object
    // owns are destroyed while the physics world is still there, before the base class takes the
    // rest down.
    void TearDown() override {
        m_game->m_player = nullptr;
        m_camera->Reset();
        for (PhysicsBody* body : m_bodies) m_game->m_physics->DestroyBody(body);
        AssetTest::TearDown();
    }

    // Places an object by translation only, so its bones keep the rig's axes. Init is called
    // directly instead of through the level loader, which is why the post-initialised flag is set
    // by hand afterwards.
    template <class T = Object>
    T* Spawn(const char* templateName, float x, float y, float z, int32_t typeId = 1) {
        const ObjectTemplate* t = m_system->FindTemplate(templateName);
        auto* o = new T;
        o->SetIdentity(t, typeId, 1023, 0);
        KIV_Matrix placement;
        const float at[3] = {x, y, z};
        KIV_Matrix::SetTranslation(placement, at);
        o->Init(t, &placement, nullptr, nullptr);
        o->SetFlags(OBJ_POST_INIT, true);
        return o;
    }
    // The rig at (100, 50, 0), followed by the camera from its two bones.
    Object* Follow() {
        Object* rig = Spawn("rig", 100, 50, 0);
        m_camera->SetTarget("Camera_start", rig, "Camera_end");
        return rig;
    }
    // One frame of the object update (the camera first) at dt seconds.
    void Frame(float dt = 0.1f) {
        // The global clock moves together with the dt passed to Update, so code that reads the
        // clock and code that takes the argument see the same frame.
        g_kivClock.dt = dt;
        g_kivClock.now += dt;
        m_system->Update(dt);
    }
    // An object with a ball body of radius 1 at the point, among the objects rays may hit.
    Object* Ball(float x, float y, float z) {
        // The world is created on first use, because MakeBody adds the body to it at once; a test
        // that has already created one keeps it.
        if (m_game->m_physics->GetKitWorld() == nullptr) m_game->m_physics->Create();
        auto* o = new Object;
        o->SetIdentity(nullptr, 1, 1023, 0);
        o->Init(nullptr, nullptr, nullptr, nullptr);
        auto* ball = new PK_SphereShape(1.0f);
        ball->SetUserCode(SHAPE_CODE_BODY);
        o->DropBody();  // the ball takes the place of the body Init made
        o->SetBody(MakeBody(ball, x, y, z, false));
        return o;
    }
    // Makes a fixed body at a point and adds it to the physics world, which must exist by then.
    // With owned true, TearDown destroys the body; pass false when an object takes it over through
    // SetBody, or it would be destroyed by the fixture as well.
    PhysicsBody* MakeBody(PK_Shape* shape, float x, float y, float z, bool owned = true) {
        PK_BodyDesc desc;
        desc.shape = shape;
        desc.motion = PK_MOTION_FIXED;
        const float at[3] = {x, y, z};
        PK_SetTransform(desc.transform, nullptr, at);
        PhysicsBody* body = PK_Body::Create(desc);
        // The body holds its own reference to the shape, so the one from the caller's new is
        // dropped here. Callers can pass a fresh shape and forget it.
        shape->RemoveReference();
        m_game->m_physics->AddBody(body);
        if (owned) m_bodies.push_back(body);
        return body;
    }
    // Matrices are stored by rows, with the translation in the fourth column: elements 3, 7 and
    // 11.
    static void ExpectAt(const KIV_Matrix& m, float x, float y, float z, const char* what = "") {
        EXPECT_NEAR(m.m[3], x, 1e-3f) << what;
        EXPECT_NEAR(m.m[7], y, 1e-3f) << what;
        EXPECT_NEAR(m.m[11], z, 1e-3f) << what;
    }
    static float DistanceFrom(const KIV_Matrix& m, const float* p) {
        const float d[3] = {m.m[3] - p[0], m.m[7] - p[1], m.m[11] - p[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }

    CameraSystem* m_camera = nullptr;
    // Bodies without an owning object, kept for TearDown to destroy.
    std::vector<PhysicsBody*> m_bodies;
};

// Several values are moved off their defaults first, so the checks on pitch, mode and near clip
// pass only if Reset really puts them back.
TEST_F(CameraTest, ResetGivesTheDefaults) {
    m_camera->SetPitch(1.0f);
    m_camera->SetMode(CAMERA_MODE_LOOK_AT);
    m_camera->SetNearClip(4.0f);
    m_camera->StartScreenShake(1.0f, 1.0f);
    m_camera->Reset();
    EXPECT_FLOAT_EQ(m_camera->GetFOV(), 1.0471976f);
    EXPECT_FLOAT_EQ(m_camera->GetPitch(), 0.0f);
    EXPECT_EQ(m_camera->GetMode(), CAMERA_MODE_FOLLOW);
    EXPECT_FLOAT_EQ(m_camera->GetNearClip(), 1.0f);
    EXPECT_FLOAT_EQ(m_camera->GetFarClip(true), 100000.0f);
    // -1 stands for a factor that has not been set; it lies outside the range SetDrawDistance can
    // store.
    EXPECT_FLOAT_EQ(m_camera->GetDrawDistance(), -1.0f);
    EXPECT_FLOAT_EQ(m_camera->GetPitchControlCoefficients()[0], 2.0f);
    EXPECT_FLOAT_EQ(m_camera->GetPitchControlCoefficients()[1], 1.0f);
    EXPECT_EQ(m_camera->GetTarget(), nullptr);
    EXPECT_FALSE(m_camera->IsZooming());
    EXPECT_FALSE(m_camera->GetCameraPathAnim());
    EXPECT_NE(m_camera->GetFadeInList(), nullptr);
}

// The stored factor stays within 0.25 to 1, and NaN ends at the lower bound. Fog is scaled from
// the distances given to SetFog, not from the last scaled ones: going from 0.25 to 0.5 moves the
// near fog from 25 to 50.
TEST_F(CameraTest, TheDrawDistanceIsClampedAndScalesTheFogOnlyWhenItChanges) {
    GFX_Device* device = m_game->GetDevice();
    ASSERT_NE(device, nullptr);
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    m_camera->SetFog(grey, 100.0f, 1000.0f);
    const struct {
        float given, stored;
    } cases[] = {{0.1f, 0.25f}, {NAN, 0.25f}, {0.25f, 0.25f}, {0.5f, 0.5f}, {1.5f, 1.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        m_camera->SetDrawDistance(c.given);
        EXPECT_FLOAT_EQ(m_camera->GetDrawDistance(), c.stored) << c.given;
        float fogNear = 0, fogFar = 0, colour[3];
        device->GetFog(&fogNear, &fogFar, colour);
        EXPECT_FLOAT_EQ(fogNear, 100.0f * c.stored) << c.given;
        EXPECT_FLOAT_EQ(fogFar, 1000.0f * c.stored) << c.given;
        EXPECT_FLOAT_EQ(m_camera->GetFarClip(false), 100000.0f * c.stored);
    }
    // The same value again leaves the device's fog alone.
    const float black[3] = {0, 0, 0};
    // The fog is changed on the device behind the camera's back. Had the repeated factor of 1 been
    // applied again, the far fog would read 1000 instead of 2.
    device->SetFog(1.0f, 2.0f, black);
    m_camera->SetDrawDistance(1.0f);
    float fogNear = 0, fogFar = 0, colour[3];
    device->GetFog(&fogNear, &fogFar, colour);
    EXPECT_FLOAT_EQ(fogFar, 2.0f);
    // A mission played from a turret always draws everything.
    Object* player = Spawn<PlayerObject>("rig", 0, 0, 0, OBJECT_TYPE_PLAYER);
    m_game->m_player = player;
    // With a player present and a turret tag other than 0, the requested 0.3 is overruled and 1 is
    // stored.
    m_game->m_missionInfo.startInTurretTag = 9;
    m_camera->SetDrawDistance(0.3f);
    EXPECT_FLOAT_EQ(m_camera->GetDrawDistance(), 1.0f);
    m_game->m_missionInfo.startInTurretTag = 0;
}

TEST_F(CameraTest, TheTargetIsHeldByAReferenceUntilReplacedOrReset) {
    Object* first = Spawn("rig", 0, 0, 0);
    Object* second = Spawn("rig", 0, 0, 0);
    // Counts are compared with this starting value because spawning may already have added
    // references. The second rig is spawned the same way, so the same baseline serves for it.
    const int32_t before = first->GetRefCount();
    m_camera->SetTarget("Camera_start", first, "Camera_end");
    EXPECT_EQ(first->GetRefCount(), before + 1);
    EXPECT_STREQ(m_camera->GetStartBone(), "Camera_start");
    EXPECT_STREQ(m_camera->GetEndBone(), "Camera_end");
    // A null bone name is stored as an empty string. The reference count must not move, since the
    // target itself stays the same.
    m_camera->SetTarget(nullptr, first, nullptr);  // the same object: only the bones change
    EXPECT_EQ(first->GetRefCount(), before + 1);
    EXPECT_STREQ(m_camera->GetStartBone(), "");
    m_camera->SetTarget("Camera_start", second, nullptr);
    EXPECT_EQ(first->GetRefCount(), before);
    EXPECT_EQ(second->GetRefCount(), before + 1);
    m_camera->Reset();
    EXPECT_EQ(second->GetRefCount(), before);
}

// The camera's position and direction follow every view they are asked
// after: a view met before, and one that differs in one element only.
TEST_F(CameraTest, ThePositionAndDirectionFollowEveryChangeOfTheView) {
    const struct {
        float at[3];
        bool turned;  // half a turn about x: the camera looks up its z axis
    } views[] = {
        {{1, 2, 3}, false}, {{4, 5, 6}, true}, {{1, 2, 3}, false}, {{1, 2, 3.5f}, false}, {{1, 2, 3.5f}, true},
    };
    for (const auto& v : views) {
        KIV_Matrix world;
        KIV_Matrix::SetRotationX(world, v.turned ? kPi : 0.0f);
        world.m[3] = v.at[0];
        world.m[7] = v.at[1];
        world.m[11] = v.at[2];
        // The translation is written straight into the elements after SetRotationX, so the flag
        // that records it has to be set by hand before the matrix is inverted.
        world.flags |= KIV_MATRIX_TRANSLATION;
        // m_cameraMat maps world to view, the inverse of the camera's place in the world. The two
        // getters have to undo that to return the position and direction compared below.
        ASSERT_TRUE(KIV_Matrix::Invert(world, m_game->m_cameraMat));
        float position[3], direction[3];
        GetCameraPosition(position);
        GetCameraDirection(direction);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(position[i], v.at[i], 1e-5f) << i;
        EXPECT_NEAR(direction[0], 0.0f, 1e-5f);
        EXPECT_NEAR(direction[1], 0.0f, 1e-5f);
        EXPECT_NEAR(direction[2], v.turned ? 1.0f : -1.0f, 1e-5f);
    }
}

TEST_F(CameraTest, TheTwoBoneCameraIsTheLensBoneTurnedAboutTheTargetAndItsInverseIsTheView) {
    Follow();
    Frame();
    const KIV_Matrix& world = m_camera->GetFinalMatrix();
    ExpectAt(world, 100, 60, 3);  // the lens bone in the world
    EXPECT_FLOAT_EQ(m_camera->GetFOV(), 0.9f);
    EXPECT_FLOAT_EQ(m_camera->GetNearClip(), 0.5f);
    // The rig is not turned, so inverting the world matrix simply negates its translation.
    ExpectAt(m_game->m_cameraMat, -100, -60, -3);
    float position[3], direction[3];
    GetCameraPosition(position);
    GetCameraDirection(direction);
    EXPECT_NEAR(position[1], 60.0f, 1e-3f);
    EXPECT_NEAR(direction[2], -1.0f, 1e-5f);  // the bone looks down its negated z axis

    // The device gets the view and the projection of the lens.
    m_camera->SetDrawDistance(0.5f);
    m_camera->ApplyMatrices();
    GFX_Device* device = m_game->GetDevice();
    ASSERT_NE(device, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(device->GetView().m[i], m_game->m_cameraMat.m[i], 1e-5f);
    KIV_Matrix projection;
    // The field of view and near clip come from the lens bone, while the far clip is the camera's
    // 100000 times the draw distance of 0.5, not the bone's 900.
    GFX_SetupProjection(device, projection, 0.9f, 0.5f, 50000.0f, 0.0f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(device->GetProjection().m[i], projection.m[i], 1e-4f);

    // A quarter turn of yaw carries the camera round the target's location.
    m_camera->SetYaw(kPi / 2);
    Frame();
    ExpectAt(m_camera->GetFinalMatrix(), 90, 50, 3, "yawed");
    EXPECT_NEAR(m_camera->GetFinalMatrix().m[4], 1.0f, 1e-5f);  // the x axis now points along +y
}

// The lens lies (0, 10, 1) from the start bone, and the pitch p rotates that offset about x to y =
// 10 cos p - sin p and z = 10 sin p + cos p. For p = 0.5 the camera lands near (100, 58.35, 7.67).
// Its orientation turns by a different angle: 1.2 p upwards, here 0.6, and 0.9 p for a negative
// pitch, so -0.4 gives -0.36.
TEST_F(CameraTest, PitchSwingsTheCameraAboutTheStartBoneAndTheViewPitchesFurther) {
    Follow();
    for (float p : {0.5f, -0.4f}) {
        m_camera->SetPitch(p);
        Frame();
        const KIV_Matrix& m = m_camera->GetFinalMatrix();
        ExpectAt(m, 100, 50 + 10 * std::cos(p) - std::sin(p), 2 + 10 * std::sin(p) + std::cos(p));
        KIV_Matrix view;
        KIV_Matrix::SetRotationX(view, p < 0 ? 0.9f * p : 1.2f * p);
        // Only the rotation elements are compared; 3, 7 and 11 hold the position checked above.
        for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(m.m[i], view.m[i], 1e-5f) << p << " " << i;
    }
}

// The limits are checked after a frame has run. The value 1 lies inside them and comes back
// unchanged, so the pitch speed set here does not move the pitch by itself.
TEST_F(CameraTest, ThePitchStopsAtItsLimits) {
    Follow();
    m_camera->SetPitchSpeed(3.0f);
    const struct {
        float set, kept;
    } cases[] = {{5.0f, CAMERA_PITCH_MAX}, {-5.0f, CAMERA_PITCH_MIN}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        m_camera->SetPitch(c.set);
        Frame();
        EXPECT_FLOAT_EQ(m_camera->GetPitch(), c.kept) << c.set;
    }
}

TEST_F(CameraTest, EachCarriedPeasantMovesTheCameraTenUnitsBack) {
    Follow();
    const float pivot[3] = {100, 50, 2};
    for (uint32_t peasants : {0u, 1u, 3u}) {
        m_game->m_missionInfo.peasantsCarried = peasants;
        Frame();
        // The lens is sqrt(10 * 10 + 1 * 1), about 10.05, from the start bone, so 0, 1 and 3
        // peasants give about 10.05, 20.05 and 40.05.
        EXPECT_NEAR(DistanceFrom(m_camera->GetFinalMatrix(), pivot),
                    std::sqrt(101.0f) + 10.0f * float(peasants), 1e-3f)
            << peasants;
    }
    m_game->m_missionInfo.peasantsCarried = 0;
}

TEST_F(CameraTest, LevelGeometryBetweenPullsTheCameraInFrontOfIt) {
    Follow();
    m_game->m_physics->Create();
    const float half[3] = {20, 0.5f, 20};
    // The box is centred at y = 57 with a half depth of 0.5, so its near face is at 56.5, between
    // the start bone at 50 and the lens at 60.
    MakeBody(new PK_BoxShape(half), 100, 57, 0);
    Frame();
    const float pivot[3] = {100, 50, 2};
    const float d = DistanceFrom(m_camera->GetFinalMatrix(), pivot);
    // The nearest of the five rays ends at the wall's face, 6.5 ahead in y.
    EXPECT_GT(d, 6.5f);
    // Along the slanted line to the lens, 6.5 in y is a length of 6.5 * sqrt(101) / 10, about
    // 6.532. The rays differ slightly, hence a range and not one value.
    EXPECT_LT(d, 6.54f);
    // The camera must still be on the line from the start bone to the lens: pulling it in shortens
    // the distance without changing the direction.
    EXPECT_NEAR(m_camera->GetFinalMatrix().m[7], 50 + 10 * d / std::sqrt(101.0f), 1e-3f);
}

TEST_F(CameraTest, AnObjectBetweenFadesOutAndComesBackOnceOutOfTheRays) {
    Object* target = Follow();
    // The ball's centre is the midpoint between the start bone (100, 50, 2) and the lens (100, 60,
    // 3), so the rays cannot miss it.
    Object* hut = Ball(100, 55, 2.5f);
    const int32_t refs = hut->GetRefCount();
    KIV_List* faded = m_camera->GetFadeInList();
    // Each frame takes off 3 * 0.1 = 0.3: 1, 0.7, 0.4, and then the falloff of 0.3 stops what
    // would have been 0.1.
    for (float expected : {0.7f, 0.4f, 0.3f, 0.3f}) {
        Frame(0.1f);
        EXPECT_NEAR(hut->GetFade(), expected, 1e-5f);
        EXPECT_NE(hut->GetFlags() & OBJ_CAMERA_FADED, 0u);
    }
    EXPECT_EQ(faded->GetCount(), 1u);
    // The fade list holds a reference, so a faded object stays valid until the camera has brought
    // it back.
    EXPECT_EQ(hut->GetRefCount(), refs + 1);
    // Objects do not stop the camera: it keeps the lens bone's distance.
    ExpectAt(m_camera->GetFinalMatrix(), 100, 60, 3);
    // The target and what is locked to it never fade.
    EXPECT_FLOAT_EQ(target->GetFade(), 1.0f);

    // Out of the rays: a frame to notice, then back at the fade-in rate.
    hut->RemoveFromList(m_system->GetList(OBJLIST_ALL));
    // The last step would reach 1.2 and is capped at 1. Only then do the list entry, its reference
    // and the flag go away.
    for (float expected : {0.3f, 0.6f, 0.9f, 1.0f}) {
        Frame(0.1f);
        EXPECT_NEAR(hut->GetFade(), expected, 1e-5f);
    }
    EXPECT_EQ(faded->GetCount(), 0u);
    EXPECT_EQ(hut->GetRefCount(), refs);
    EXPECT_EQ(hut->GetFlags() & OBJ_CAMERA_FADED, 0u);
    hut->Remove();
}

// A building with a reward poster between the camera and its target fades
// out with the poster that hangs on it; an attachment of no building stays.
TEST_F(CameraTest, ABuildingBetweenFadesOutWithItsRewardPoster) {
    Follow();
    if (m_game->m_physics->GetKitWorld() == nullptr) m_game->m_physics->Create();
    PointSkeleton points({{"ref_poster", 0, 0, 1}});
    PointSkeleton::s_byTemplate["house"] = &points;
    SetObjectSkeletonSource(&PointSkeleton::Of);
    auto* house = Spawn<BuildingObject>("house", 100, 55, 0.5f);
    // The source and the map refer to the local skeleton, which is needed only while the house is
    // initialised. Clearing them before the first assertion keeps a failed test from leaving a
    // dangling pointer to later ones.
    SetObjectSkeletonSource(nullptr);
    PointSkeleton::s_byTemplate.clear();
    ASSERT_NE(house->GetBuildingFlags() & BUILDING_REWARD_POSTER, 0u);
    KIV_List* attachments = m_system->GetList(OBJLIST_BUILDING_ATTACHMENTS);
    ASSERT_EQ(attachments->GetCount(), 1u);
    KIV_ListIterator it;
    auto* poster = static_cast<Object*>(KIV_ListIterator::First(attachments, &it));
    ASSERT_EQ(poster->GetLockParent(), house);
    // This poster uses the same template and sits in the same list, but has no lock parent. It
    // shows that the lock to the faded building decides, not membership of the list.
    Object* loose = Spawn("prop_rewardposter", 0, 0, 0);
    loose->AddToList(attachments);
    // Rays meet a template's object through its model's parts: the building
    // stands in them as a ball that is its model's part 0.
    house->RemoveFromList(m_system->GetList(OBJLIST_BODIES_TO_ADD));
    m_game->m_physics->DestroyBody(house->GetBody());
    auto* ball = new PK_SphereShape(2.0f);
    ball->SetUserCode(PartShapeCode(0, -1));
    house->SetBody(MakeBody(ball, 100, 55, 2.5f, false));

    Frame(0.1f);
    EXPECT_NEAR(house->GetFade(), 0.7f, 1e-5f);
    EXPECT_NEAR(poster->GetFade(), 0.7f, 1e-5f);
    EXPECT_NE(poster->GetFlags() & OBJ_CAMERA_FADED, 0u);
    EXPECT_FLOAT_EQ(loose->GetFade(), 1.0f) << "not locked to the building";
    // The building and its poster each have an entry of their own, so each comes back by itself.
    EXPECT_EQ(m_camera->GetFadeInList()->GetCount(), 2u);
    loose->Remove();
    house->Remove();
}

TEST_F(CameraTest, TheScreenShakeBouncesByAQuarterLessEachFrame) {
    Follow();
    Frame();
    m_camera->StartScreenShake(1.0f, 0.25f);
    // The offset from the resting height of 3 is multiplied by -0.75 each frame: +1, -0.75,
    // +0.5625. The third frame still shakes because 0.05 s of the 0.25 s were left when it began.
    for (float z : {4.0f, 2.25f, 3.5625f}) {
        Frame(0.1f);
        EXPECT_NEAR(m_camera->GetFinalMatrix().m[11], z, 1e-4f);
    }
    Frame(0.1f);  // the shake's time is up
    EXPECT_NEAR(m_camera->GetFinalMatrix().m[11], 3.0f, 1e-4f);
}

TEST_F(CameraTest, ZoomingOutBeforeTheZoomIsInRunsTheTimeBackFromWhereItWas) {
    Follow();
    m_camera->ZoomIn("Zoom");
    // Steps of 0.125 s are exact in binary, so the zoom time can be compared without drift.
    for (float t : {0.125f, 0.25f}) {
        Frame(0.125f);
        EXPECT_FLOAT_EQ(m_camera->GetZoomTime(), t);
        EXPECT_EQ(m_camera->GetZoomingDirection(), CAMERA_ZOOM_IN);
    }
    m_camera->ZoomOut();
    // This frame still shows the zoom at 0.25 s and only then steps the time back, which is why
    // the loop below first reads 0.125.
    Frame(0.125f);
    // Half of the zoom time: half-way from the lens bone (100, 60, 3) to the zoom bone (100, 52, 2).
    ExpectAt(m_camera->GetFinalMatrix(), 100, 56, 2.5f);
    EXPECT_NEAR(m_camera->GetFOV(), 0.5f * 0.9f + 0.5f * 0.3f, 1e-5f);
    // The time is read before each frame. At 0 the camera still counts as zooming; the frame that
    // follows ends it.
    for (float t : {0.125f, 0.0f}) {
        EXPECT_TRUE(m_camera->IsZooming());
        EXPECT_FLOAT_EQ(m_camera->GetZoomTime(), t);
        Frame(0.125f);
    }
    EXPECT_FALSE(m_camera->IsZooming());
    ExpectAt(m_camera->GetFinalMatrix(), 100, 60, 3);
}

TEST_F(CameraTest, AFullZoomHidesThePlayerAndZoomingOutShowsIt) {
    PlayerObject* player = Spawn<PlayerObject>("rig", 100, 50, 0, OBJECT_TYPE_PLAYER);
    m_game->m_player = player;
    player->ResetCamera();
    EXPECT_EQ(m_camera->GetTarget(), player);
    m_camera->ZoomIn("Zoom");
    // 0.7 s, more than the zoom time of 0.5 s, so the zoom has certainly reached its end.
    for (int i = 0; i < 7; ++i) Frame(0.1f);
    EXPECT_EQ(m_camera->GetZoomingDirection(), CAMERA_ZOOMED_IN);
    ExpectAt(m_camera->GetFinalMatrix(), 100, 52, 2);
    EXPECT_FALSE(player->IsVisible());
    EXPECT_TRUE(player->m_weaponBag.AreWeaponsHidden());
    m_camera->ZoomOut();
    // No frame runs in between: ZoomOut itself shows the player and the weapons again, before the
    // camera has moved back.
    EXPECT_TRUE(player->IsVisible());
    EXPECT_FALSE(player->m_weaponBag.AreWeaponsHidden());
    m_camera->ZoomIn("Zoom");
    m_camera->SetMode(CAMERA_MODE_FOLLOW);  // a new mode cancels the zoom
    EXPECT_FALSE(m_camera->IsZooming());
}

TEST_F(CameraTest, ARidePathEndsEasingBackToThePlayerWithTheCrosshairBack) {
    PlayerObject* player = Spawn<PlayerObject>("rig", 100, 50, 0, OBJECT_TYPE_PLAYER);
    m_game->m_player = player;
    player->ResetCamera();
    // Paths are played on this object, and without it PlayCameraPath does nothing. It stands at
    // the origin, so the camera's position equals that of the path's bone.
    Spawn<CameraPathObject>("path_rig", 0, 0, 0, 135);
    m_camera->PlayCameraPath("cam_fly", CAMERA_PATH_RIDE, 7);
    char anim[32];
    ASSERT_TRUE(m_camera->GetCameraPathAnim(anim));
    EXPECT_STREQ(anim, "cam_fly");
    EXPECT_STREQ(m_camera->GetStartBone(), "Camera01");
    EXPECT_EQ(m_game->m_missionInfo.preventCrosshair, 1);
    Frame(0.5f);
    ExpectAt(m_camera->GetFinalMatrix(), 0, 15, 5, "half-way along the path");
    EXPECT_FLOAT_EQ(m_camera->GetFOV(), 1.2f);
    Frame(0.5f);
    // The path's end: the camera is the player's again, easing over a second.
    ExpectAt(m_camera->GetFinalMatrix(), 0, 30, 5, "at the path's end");
    EXPECT_FALSE(m_camera->GetCameraPathAnim());
    EXPECT_EQ(m_camera->GetTarget(), player);
    EXPECT_EQ(m_game->m_missionInfo.preventCrosshair, 0);
    EXPECT_TRUE(m_camera->IsEasing());
    Frame(0.25f);
    // The ease blends linearly from the path's end (0, 30, 5) to the player's lens (100, 60, 3). A
    // quarter of the way gives (25, 37.5, 4.5).
    ExpectAt(m_camera->GetFinalMatrix(), 0.25f * 100, 0.75f * 30 + 0.25f * 60, 0.75f * 5 + 0.25f * 3,
             "eased");
    for (int i = 0; i < 4; ++i) Frame(0.25f);
    EXPECT_FALSE(m_camera->IsEasing());
    ExpectAt(m_camera->GetFinalMatrix(), 100, 60, 3, "the player's camera");
}

// What counts is how far the bone has moved since the path began, added to the follow camera. The
// still path's bone sits at height 5 and yet adds nothing; the flying one has covered 15 of its 30
// after half a second, so y goes from 60 to 75.
TEST_F(CameraTest, ARelativePathMovesTheCameraByTheBonesMotionOnly) {
    Follow();
    Spawn<CameraPathObject>("path_rig", 0, 0, 0, 135);
    m_camera->PlayCameraPath("cam_still", CAMERA_PATH_RELATIVE, 0);
    Frame(0.5f);
    ExpectAt(m_camera->GetFinalMatrix(), 100, 60, 3, "a bone that does not move");
    m_camera->PlayCameraPath("cam_fly", CAMERA_PATH_RELATIVE, 0);
    EXPECT_FALSE(m_camera->GetCameraPathAnim());  // only riding paths hold the mission's texts back
    Frame(0.5f);
    ExpectAt(m_camera->GetFinalMatrix(), 100, 75, 3, "half the bone's travel");
}

TEST_F(CameraTest, WithoutACameraPathObjectPathsAreIgnored) {
    Follow();
    m_camera->PlayCameraPath("cam_fly", CAMERA_PATH_RIDE, 0);
    EXPECT_FALSE(m_camera->GetCameraPathAnim());
    EXPECT_EQ(m_game->m_missionInfo.preventCrosshair, 0);
    EXPECT_STREQ(m_camera->GetEndBone(), "Camera_end");
}

TEST_F(CameraTest, ASetCameraNoteMakesTheCameraRideItsNode) {
    Follow();
    Object* cue = Spawn("cue_rig", 10, 20, 0);
    SetAnimation(-1, cue, "cam_cue", 0, nullptr, 0.0f, nullptr, 0.0f);
    Frame();  // the note fires as the cue steps past its start
    EXPECT_EQ(m_camera->GetTarget(), cue);
    EXPECT_STREQ(m_camera->GetStartBone(), "Camera01");
    EXPECT_STREQ(m_camera->GetEndBone(), "");
    // The camera updates before the objects, so the frame in which the note fired had already
    // placed it. The ride shows one frame later, at the cue's (10, 20, 0) plus the node's height
    // of 5.
    Frame();
    ExpectAt(m_camera->GetFinalMatrix(), 10, 20, 5);
    EXPECT_FLOAT_EQ(m_camera->GetFOV(), 1.2f);
}

TEST_F(CameraTest, ADeadTargetHandsTheCameraToThePlayerAndWithoutOneTheCameraStays) {
    Object* rig = Follow();
    Frame();
    rig->Remove();
    Frame();  // no player: nothing to return to
    // The camera's own reference keeps the removed rig valid, so the pointer can still be
    // compared, and the last matrix stays in place.
    EXPECT_EQ(m_camera->GetTarget(), rig);
    ExpectAt(m_camera->GetFinalMatrix(), 100, 60, 3);

    PlayerObject* player = Spawn<PlayerObject>("rig", -100, 0, 0, OBJECT_TYPE_PLAYER);
    m_game->m_player = player;
    Frame();
    EXPECT_EQ(m_camera->GetTarget(), player);
    // The frame that finds the player already follows it: its rig at (-100, 0, 0) puts the lens at
    // (-100, 10, 3).
    ExpectAt(m_camera->GetFinalMatrix(), -100, 10, 3);
}

TEST_F(CameraTest, LookAtTurnsTheCameraInPlaceTowardsTheTargetOverASecond) {
    Object* rig = Follow();
    Frame();
    m_camera->SetTarget(nullptr, rig, nullptr);
    m_camera->SetMode(CAMERA_MODE_LOOK_AT);
    // Nine steps of 0.125 s make 1.125 s, just past the ease of one second.
    for (int i = 0; i < 9; ++i) Frame(0.125f);
    EXPECT_FALSE(m_camera->IsEasing());
    const KIV_Matrix& m = m_camera->GetFinalMatrix();
    ExpectAt(m, 100, 60, 3);
    // The view (negated third column) points from the camera to the target's location.
    const float length = std::sqrt(100.0f + 9.0f);
    EXPECT_NEAR(-m.m[2], 0.0f, 1e-4f);
    EXPECT_NEAR(-m.m[6], -10.0f / length, 1e-4f);
    EXPECT_NEAR(-m.m[10], -3.0f / length, 1e-4f);
    Frame(0.1f);
    EXPECT_TRUE(m_camera->IsEasing());  // a new ease starts whenever one ends
}

// After a Reset no draw-distance factor is set yet: the look-at camera
// takes the full near clip, and later the one the factor scales.
TEST_F(CameraTest, LookAtAfterAResetTakesTheNearClipUnscaled) {
    Object* rig = Follow();
    Frame();
    m_camera->Reset();
    m_camera->SetNearClip(2.0f);
    m_camera->SetTarget(nullptr, rig, nullptr);
    m_camera->SetMode(CAMERA_MODE_LOOK_AT);
    Frame(0.1f);
    // The unset factor is -1; multiplying by it would make the near clip negative. Once the factor
    // is 0.5, the same clip of 2 becomes 1.
    EXPECT_FLOAT_EQ(m_camera->GetNearClip(), 2.0f);
    m_camera->SetDrawDistance(0.5f);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(m_camera->GetNearClip(), 1.0f);
}

TEST_F(CameraTest, CameraObjectsFollowTheCameraAndTheirTriggersGoOnToOthers) {
    auto make = [&](const char* name, const KIV_Matrix* placement) {
        return CreateObject(nullptr, name, m_system, placement, 1023, nullptr, nullptr, nullptr, 0, 0, 1);
    };
    // The level's effects know "dust" (it waits until released), not "rain".
    const std::vector<uint8_t> effects = WriteFxChunk({{"dust", FxScriptWriter().Wait().Bytes()}});
    ASSERT_TRUE(m_game->m_fx->LoadFromMemory(effects.data(), uint32_t(effects.size())));
    DebugCapture capture;
    Object* rain = make("rain_fx", nullptr);
    ASSERT_NE(rain, nullptr);
    EXPECT_EQ(capture.All().find("rain"), std::string::npos) << "silent until its trigger";
    EXPECT_EQ(m_game->m_fx->GetRunningCount(), 0u);
    KIV_Matrix turned;
    KIV_Matrix::SetRotationZ(turned, 0.5f);
    Object* dust = make("dust_fx", &turned);
    ASSERT_NE(dust, nullptr);
    // Started at once, following the object.
    FxData* started = m_game->m_fx->GetFirstRunning();
    ASSERT_NE(started, nullptr);
    EXPECT_STREQ(started->fxName, "dust");
    EXPECT_EQ(started->pGameLockParent, dust);
    EXPECT_NE(started->flags & FX_HAS_LOCK_PARENT, 0u);
    // The two lists separate the ways of following: rain takes the camera's whole matrix, dust
    // with "position_only" takes just the position.
    EXPECT_TRUE(rain->IsInList(m_system->GetList(OBJLIST_CAMERAS_24)));
    EXPECT_TRUE(dust->IsInList(m_system->GetList(OBJLIST_CAMERAS_25)));
    EXPECT_TRUE(rain->IsInList(m_system->GetList(OBJLIST_PAUSED)));
    EXPECT_NE(rain->GetFlags() & OBJ_MOVABLE, 0u);

    auto* door = dynamic_cast<AnimPlayer*>(make("door", nullptr));
    ASSERT_NE(door, nullptr);
    m_system->SendTrigger(nullptr, kFxStart);
    EXPECT_NE(capture.All().find("FxCreate: Could not find fx\nrain"), std::string::npos) << capture.All();
    EXPECT_EQ(door->GetPlayedFlags(), ANIM_PLAYER_FORWARDS) << "the trigger went on";

    // Carried with the camera: the whole matrix, or only the position.
    Follow();
    Frame();
    ExpectAt(*rain->GetTransformRef(), 100, 60, 3);
    ExpectAt(*dust->GetTransformRef(), 100, 60, 3);
    EXPECT_NEAR(dust->GetTransformRef()->m[0], std::cos(0.5f), 1e-5f) << "keeps its own turn";

    // Only the rain template names a kill trigger, so the same send must leave the dust object
    // alive.
    m_system->SendTrigger(nullptr, kFxKill);
    EXPECT_FALSE(rain->IsAlive());
    EXPECT_TRUE(dust->IsAlive());
}

}  // namespace
