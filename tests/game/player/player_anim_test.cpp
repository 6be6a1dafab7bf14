// The player's animations on a skeleton of its own: the names each channel
// is given as the player stands, runs and fires (the animation-name hook),
// the knee solve that puts each foot on the ground under it, and the spine's
// twist toward the aim with its limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/anim/anm_eval.h"
#include "engine/math/kiv_quat.h"
#include "game/objects/object_skeleton.h"
#include "game/world/debug_channel.h"
#include "tests/game/player/player_fixture.h"
#include "tests/support/anm_writer.h"

namespace {

AnmNodeSpec Bone(const std::string& name, const std::string& parent, float x, float y, float z) {
    AnmNodeSpec node;
    node.name = name;
    node.parent = parent;
    node.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {x, y, z})}, 0.0f};
    return node;
}

// Hips 2.5 above the feet, the spine above them with the chest a little to
// the right, and two legs whose knees bend forward (-y): thigh and shin each
// about 1 long.
AnmTreeSpec Skeleton() {
    AnmTreeSpec tree{"trotter", "", {}};
    tree.nodes = {Bone("center", "", 0, 0, 2.5f),
                  Bone("belly", "center", 0, 0, 0.8f),
                  Bone("chest", "belly", 0.3f, 0, 0.6f),
                  Bone("l_leg", "center", 0.4f, 0, -0.2f),
                  Bone("l_shin", "l_leg", 0, -0.2f, -1.0f),
                  Bone("l_ankle", "l_shin", 0, 0.2f, -1.0f),
                  Bone("l_foot", "l_ankle", 0, -0.3f, -0.2f),
                  Bone("r_leg", "center", -0.4f, 0, -0.2f),
                  Bone("r_shin", "r_leg", 0, -0.2f, -1.0f),
                  Bone("r_ankle", "r_shin", 0, 0.2f, -1.0f),
                  Bone("r_foot", "r_ankle", 0, -0.3f, -0.2f)};
    return tree;
}

const char* const kAnimations[] = {
    "Trotter_ref",       "trotter_aim_b",           "trotter_aim_t",           "trotter_run_aim_b",
    "trotter_run_aim_t", "trotter_run_right_aim_b", "trotter_run_right_aim_t", "trotter_fire_sg_b",
    "trotter_fire_sg_t"};

struct ChannelNames {
    static void Record(Object* object, int32_t channel, const char* name) {
        if (channel >= 0 && channel < 4) s_names[object][channel] = name != nullptr ? name : "-";
    }
    static inline std::map<Object*, std::string[4]> s_names;
};

class PlayerAnimTest : public PlayerInputTest {
  protected:
    void SetUp() override {
        PlayerInputTest::SetUp();
        // The bones come from the player's own animations.
        SetObjectSkeletonSource(nullptr);
        ChannelNames::s_names.clear();
        PlayerObject::SetAnimationNameHook(&ChannelNames::Record);
        Replace("trotter_animated", 0.0f, 0.0f, 1.0f);
        Run(0.5f);
    }
    void TearDown() override {
        PlayerObject::SetAnimationNameHook(nullptr);
        PlayerInputTest::TearDown();
    }
    void AddTemplates(std::vector<PropertyTableSpec>* tables, std::vector<TemplateSpec>* templates) override {
        std::vector<AnmImageSpec> anims;
        std::vector<std::string> variants;
        for (const char* name : kAnimations) {
            anims.push_back(AnmNamed(std::string("anims\\") + name + ".anm", 0, 30, 30, 1, {Skeleton()}));
            variants.push_back(name);
        }
        // A skin binds the animations' tree to the player's channels.
        SknBox body;
        body.min[0] = body.min[1] = -0.5f;
        body.max[0] = body.max[1] = 0.5f;
        body.max[2] = 4.0f;
        const std::vector<SknImageSpec> skins = {SknNamed(
            "models\\trotter_animated_lod0.skn", {{"lod0", {SknBoxMesh("body", {body}, {SknMaterial{}})}}})};
        const auto skinChunk = WriteSkinChunk(skins);
        ASSERT_TRUE(m_objects->LoadSkinsFromMemory(skinChunk.data(), uint32_t(skinChunk.size())));
        const auto chunk = WriteAnimChunk(anims);
        ASSERT_TRUE(m_objects->LoadAnimsFromMemory(chunk.data(), uint32_t(chunk.size())));
        tables->push_back(
            {"trotter_animated_props",
             {PropValue::Float("max_health", 100.0f), PropValue::Float("collision_radius", 1.0f),
              PropValue::Bool("morphcache", true), PropValue::String("ref_anim_name", "Trotter_ref")}});
        templates->push_back(
            {"trotter_animated", variants, {"trotter_animated_lod0"}, "trotter_animated_props"});
        // Its body a small sphere, clear of a step under one foot.
        tables->push_back(
            {"trotter_slim_props",
             {PropValue::Float("max_health", 100.0f), PropValue::Float("collision_radius", 0.25f),
              PropValue::Bool("morphcache", true), PropValue::String("ref_anim_name", "Trotter_ref")}});
        templates->push_back({"trotter_slim", variants, {"trotter_animated_lod0"}, "trotter_slim_props"});
    }
    std::string Channel(int32_t channel) { return ChannelNames::s_names[m_player][channel]; }
    // The bone in the object's space, evaluated afresh.
    bool BoneAt(const char* name, float* at) {
        KIV_Matrix m;
        if (!EvaluateObjectBone(m_player, name, nullptr, ANM_NewStamp(m_player->GetAnimInstance()), &m))
            return false;
        at[0] = m.m[3];
        at[1] = m.m[7];
        at[2] = m.m[11];
        return true;
    }
};

TEST_F(PlayerAnimTest, EachChannelIsToldTheAnimationOfWhatThePlayerDoes) {
    const struct {
        const char* what;
        int32_t key;    // held for the frames, 0 none
        bool fire;      // the fire bit set before the last frame
        const char* b;  // channel 0: the looking-down half
        const char* t;  // channel 1: the looking-up half
    } steps[] = {
        {"standing", 0, false, "trotter_aim_b", "trotter_aim_t"},
        {"running forward", kW, false, "trotter_run_aim_b", "trotter_run_aim_t"},
        {"firing while running: the run's aim stands in", kW, true, "trotter_run_aim_b", "trotter_run_aim_t"},
        {"standing again", 0, false, "trotter_aim_b", "trotter_aim_t"},
        {"firing while standing", 0, true, "trotter_fire_sg_b", "trotter_fire_sg_t"},
        {"running right", kD, false, "trotter_run_right_aim_b", "trotter_run_right_aim_t"},
    };
    m_player->m_weaponBag.AddWeapon(WEAPON_MACHINEGUN);
    m_player->m_weaponBag.EquipWeaponKind(WEAPON_MACHINEGUN);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.key != 0) m_input.Press(0, s.key);
        for (int i = 0; i < 45; ++i) Step();  // past the end of a fire animation
        if (s.fire) {
            m_player->SetAnimFlags(m_player->GetAnimFlags() | PLAYER_FIRE);
            Step();
        }
        if (s.key != 0) m_input.Release(0, s.key);
        EXPECT_EQ(Channel(0), s.b);
        EXPECT_EQ(Channel(1), s.t);
        if (s.key != 0)
            for (int i = 0; i < 10; ++i) Step();  // comes to a stop
    }
}

TEST_F(PlayerAnimTest, EachFootReachesTheGroundUnderIt) {
    float left0[3], right0[3], left[3], right[3];
    PlayerAccess::SetFeet(*m_player, 0.0f, 0.0f);
    ASSERT_TRUE(BoneAt("l_ankle", left0));
    ASSERT_TRUE(BoneAt("r_ankle", right0));
    const struct {
        float left, right;
    } grounds[] = {{0.3f, 0.0f}, {0.0f, 0.25f}, {-0.2f, 0.0f}, {0.4f, 0.1f}};
    for (const auto& g : grounds) {
        SCOPED_TRACE(std::to_string(g.left) + " " + std::to_string(g.right));
        PlayerAccess::SetFeet(*m_player, g.left, g.right);
        ASSERT_TRUE(BoneAt("l_ankle", left));
        ASSERT_TRUE(BoneAt("r_ankle", right));
        // The lower foot stays where the body is lowered to; the other is lifted by the difference.
        const float duck = std::min(g.left, g.right);
        EXPECT_NEAR(left[2] - left0[2], g.left - duck, 0.01f);
        EXPECT_NEAR(right[2] - right0[2], g.right - duck, 0.01f);
        EXPECT_NEAR(left[0], left0[0], 0.02f) << "the foot stays under the hip";
        const TwistData& t = PlayerAccess::Twist(*m_player, 0);
        if (g.left > duck) {
            EXPECT_GT(t.legData[0].DiffAngle, 0.0f) << "the knee bends more";
        }
    }
}

TEST_F(PlayerAnimTest, TheLegProbeFindsTheGroundUnderEachFoot) {
    // A step 0.2 high under the left foot (+x), clear of the body's sphere.
    Replace("trotter_slim", 0.0f, 0.0f, 0.5f);
    BoxModel step({{-50, -50, -2, 50, 50, 0}, {0.3f, -2, -2, 5, 2, 0.2f}});
    Landscape(&step);
    Run(1.0f);
    float left[3], right[3];
    ASSERT_TRUE(BoneAt("l_ankle", left));
    ASSERT_TRUE(BoneAt("r_ankle", right));
    EXPECT_NEAR(PlayerAccess::Foot(*m_player, 0) - PlayerAccess::Foot(*m_player, 1), 0.2f, 0.02f);
    EXPECT_FLOAT_EQ(PlayerAccess::Duck(*m_player), PlayerAccess::Foot(*m_player, 1))
        << "lowered to the lower foot";
    // The foot on the step is lifted onto it; the other stands on the
    // ground under the body, which is drawn where it stands.
    EXPECT_NEAR(left[2] - right[2], 0.2f, 0.02f);
    EXPECT_NEAR(PlayerAccess::Foot(*m_player, 1), 0.0f, 0.01f);
    EXPECT_NEAR(m_player->GetRootTransformRef()->m[11], m_player->Object::GetRootTransformRef()->m[11],
                0.01f);
}

// The right foot (-x) over ground 0.3 lower than the ground under the body:
// the body is drawn 0.3 lower, so that foot reaches its ground, and the left
// foot is lifted by as much in the body, so it stays on its own.
TEST_F(PlayerAnimTest, AFootOverLowerGroundLowersTheDrawnBody) {
    Replace("trotter_slim", 0.0f, 0.0f, 0.5f);
    BoxModel ledge({{-0.3f, -50, -2, 50, 50, 0}, {-50, -50, -2, -0.3f, 50, -0.3f}});
    Landscape(&ledge);
    float left0[3], right0[3];
    ASSERT_TRUE(BoneAt("l_ankle", left0));
    ASSERT_TRUE(BoneAt("r_ankle", right0));
    Run(1.0f);
    EXPECT_NEAR(PlayerAccess::Foot(*m_player, 0), 0.0f, 0.01f);
    EXPECT_NEAR(PlayerAccess::Foot(*m_player, 1), -0.3f, 0.02f);
    EXPECT_FLOAT_EQ(PlayerAccess::Duck(*m_player), PlayerAccess::Foot(*m_player, 1));
    const float drawn = m_player->GetRootTransformRef()->m[11];
    const float body = m_player->Object::GetRootTransformRef()->m[11];
    EXPECT_NEAR(drawn - body, -0.3f, 0.02f);
    KIV_Matrix scaled;
    m_player->GetRootScaledTransform(&scaled);
    EXPECT_NEAR(scaled.m[11], drawn, 1e-4f);
    float left[3], right[3];
    ASSERT_TRUE(BoneAt("l_ankle", left));
    ASSERT_TRUE(BoneAt("r_ankle", right));
    EXPECT_NEAR(left[2] - left0[2], 0.3f, 0.02f) << "lifted in the lowered body";
    EXPECT_NEAR(right[2] - right0[2], 0.0f, 0.02f);
}

TEST_F(PlayerAnimTest, TheHipsTurnTowardTheAimUpToTheirLimitAndTheChestKeepsTheHeading) {
    // The aim turned from the body's forward by an angle: the hips twist
    // toward it as far as the limit (45 degrees); on the first frame of a
    // record the player is then asked to turn, on later frames not; the
    // belly takes the twist back, so the chest keeps facing where the body
    // faces.
    const float limit = 45.0f * 3.14159265f / 180.0f;
    const struct {
        float turn;  // radians from the body's forward to the aim
        bool firstFrame;
        float twist;
        bool atLimit;
    } cases[] = {{0.3f, true, 0.3f, false},
                 {-0.5f, false, -0.5f, false},
                 {1.2f, true, limit - 0.001f, true},
                 {-1.2f, false, -(limit - 0.001f), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turn);
        TwistData& t = PlayerAccess::Twist(*m_player, 0);
        t.firstTime = c.firstFrame ? 1 : 0;
        float forward[3];
        m_player->GetForward(forward);
        const float cs = std::cos(c.turn), sn = std::sin(c.turn);
        t.front[0] = cs * forward[0] - sn * forward[1];
        t.front[1] = sn * forward[0] + cs * forward[1];
        t.front[2] = 0.0f;
        t.flags = TWIST_AIM_FRONT;
        t.twistLimit = limit;
        m_player->SetAnimFlags(m_player->GetAnimFlags() & ~PLAYER_TWIST_LIMIT);
        float hips[3], leg[3], belly[3], chest[3];
        ASSERT_TRUE(BoneAt("center", hips));
        ASSERT_TRUE(BoneAt("l_leg", leg));
        ASSERT_TRUE(BoneAt("belly", belly));
        ASSERT_TRUE(BoneAt("chest", chest));
        EXPECT_NEAR(t.twistBottom, c.twist, 0.01f);
        // The left hip lies to the right of the hips' forward, turned with them.
        EXPECT_NEAR(std::atan2(leg[1] - hips[1], leg[0] - hips[0]), c.twist, 0.01f);
        EXPECT_NEAR(std::atan2(chest[1] - belly[1], chest[0] - belly[0]), 0.0f, 0.01f);
        EXPECT_EQ((m_player->GetAnimFlags() & PLAYER_TWIST_LIMIT) != 0, c.atLimit);
    }
}

// A row whose animation the template lacks plays nothing, and the debug
// channel names the gap (the report, which shows nothing, is not enough to
// see it): the turn rows' animations are missing here.
TEST_F(PlayerAnimTest, AMissingAnimationIsNamedOnTheDebugChannel) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    DebugChannel_Open(fds[1], 0);
    PlayerAccess::SetTurnDir(*m_player, 1.0f);
    m_player->SetAnimFlags(m_player->GetAnimFlags() | PLAYER_TWIST_LIMIT);
    Run(1.0f / 30.0f);
    DebugChannel_Close();
    close(fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) report.append(buffer, size_t(n));
    close(fds[0]);
    EXPECT_EQ(m_player->GetPrimaryAnim(), 28);
    EXPECT_NE(report.find("player missing animation Trotter_turn_left_Aim_b\n"), std::string::npos) << report;
    EXPECT_NE(report.find("player missing animation Trotter_turn_left_Aim_t\n"), std::string::npos) << report;
    // What the template has is not named.
    EXPECT_EQ(report.find("player missing animation trotter_aim"), std::string::npos) << report;
}

// Standing, a twist at its limit on a record's first frame plays the turn
// row for as long as its animation runs; this skeleton has no turn
// animation, so the row ends at once and the player stands in the aim row
// again, the bit gone with the frame that reported it.
TEST_F(PlayerAnimTest, ATurnAtTheTwistLimitEndsWithItsMissingAnimation) {
    Run(0.5f);
    ASSERT_EQ(m_player->GetPrimaryAnim(), 0);
    PlayerAccess::SetTurnDir(*m_player, 1.0f);
    m_player->SetAnimFlags(m_player->GetAnimFlags() | PLAYER_TWIST_LIMIT);
    Run(1.0f / 30.0f);
    EXPECT_EQ(m_player->GetPrimaryAnim(), 28);
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_TWIST_LIMIT, 0u);
    Run(1.0f / 30.0f);
    EXPECT_EQ(m_player->GetPrimaryAnim(), 0);
    Run(0.5f);
    EXPECT_EQ(m_player->GetPrimaryAnim(), 0);
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_TWIST_LIMIT, 0u);
}

}  // namespace
