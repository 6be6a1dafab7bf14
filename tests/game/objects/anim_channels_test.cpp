#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/anm_eval.h"
#include "engine/anim/anm_skinning.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object_skeleton.h"
#include "tests/game/level/asset_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// An object that records the notes its animations hand it.
class NoteObject : public Object {
  public:
    void OnAnimEvent(const void*, const char* keyword, const void* note, int32_t* index) override {
        events.push_back(keyword);
        *index = static_cast<const ParsedNote*>(note)->tokenCount;  // the rest are its arguments
    }
    std::vector<std::string> events;
};

class ChannelTest : public AssetTest {
  protected:
    // The fixture level with: notes on the walk (2 s at 30 ticks a second) at
    // 0.5 s and 1.5 s, a camera bone on it, a still animation of no length and
    // templates that play them: "walker" (one variant, no cache), "runner" (two
    // variants, its own cache) and "still".
    bool LoadChannelLevel() {
        FixtureLevel level;
        AnmImageSpec& walk = level.anims[0];
        walk.notes = {{15, {{"pelvis", "step_left now"}}}, {45, {{"", "step_right"}}}};
        AnmNodeSpec camera;
        camera.name = "cam";
        camera.parent = "spine";
        camera.kind = ANM_NODE_CAMERA;
        camera.fovKind = 0;
        camera.fov = 1.0f;
        camera.nearClip = 2.0f;
        camera.farClip = 500.0f;
        camera.positionTrack = {ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {0, 0, 1})}, 0.0f};
        walk.trees[0].nodes.push_back(camera);
        level.anims.push_back(
            AnmNamed("anims\\still_ref.anm", 5, 5, 30, 1, {AnmChainTree("body", {"pelvis"}, 0.0f)}));
        level.templates.push_back({"walker", {"grunt_walk"}, {"grunt_lod0"}, ""});
        level.templates.push_back({"runner", {"grunt_walk", "still_ref"}, {"grunt_lod0"}, ""});
        level.templates.push_back({"still", {"still_ref"}, {"grunt_lod0"}, ""});
        return Load(level);
    }
    // One step of the object's channels and the notes it fired.
    static std::vector<std::string> Step(NoteObject* o, float dt) {
        o->events.clear();
        Object::UpdateAnimation(o, dt, false);
        Object::FireChannelNotes(o);
        return o->events;
    }
    NoteObject* Spawn(const char* templateName) {
        const ObjectTemplate* t = m_system->FindTemplate(templateName);
        auto* o = new NoteObject;
        o->SetIdentity(t, 1, 1023, 0);
        o->Init(t, nullptr, nullptr, nullptr);
        o->SetFlags(OBJ_POST_INIT, true);
        return o;
    }
};

struct StepCase {
    const char* name;
    uint32_t flags;
    float start, dt;
    float frame, err;
    bool ended;
};

TEST_F(ChannelTest, ChannelsStepWrapClampHoldAndRestart) {
    ASSERT_TRUE(LoadChannelLevel());
    const StepCase cases[] = {
        {"looping past the end", ANIM_LOOP, 1.9f, 0.3f, 0.2f, 0.2f, true},
        {"clamped at the end", 0, 1.9f, 0.3f, 2.0f, 0.2f, true},
        {"looping past the start", ANIM_LOOP | ANIM_BACKWARDS, 0.1f, 0.3f, 1.8f, 0.2f, true},
        {"clamped at the start", ANIM_BACKWARDS, 0.1f, 0.3f, 0.0f, 0.2f, true},
        {"inside", ANIM_LOOP, 0.5f, 0.3f, 0.8f, 0.0f, false},
        {"held", ANIM_LOOP | ANIM_HOLD, 1.0f, 0.3f, 1.0f, 0.0f, false},
        {"held once", ANIM_LOOP | ANIM_HOLD_ONCE, 1.0f, 0.3f, 1.0f, 0.0f, false},
        {"restarted", ANIM_LOOP | ANIM_RESTART, 1.5f, 0.3f, 0.3f, 0.0f, false},
        {"by phase", ANIM_LOOP | ANIM_PHASE, 0.25f, 0.3f, 0.8f, 0.0f, false},
    };
    for (const StepCase& c : cases) {
        NoteObject* o = Spawn("walker");
        Object::SetAnimChannel(0, c.flags | ANIM_SET_START, o, 0, c.start, nullptr, 0.0f);
        Object::UpdateAnimation(o, c.dt, false);
        const AnimInfo* main = o->GetAnimInfo(0);
        EXPECT_NEAR(main->curFrame, c.frame, 1e-5f) << c.name;
        EXPECT_NEAR(main->errFrame, c.err, 1e-5f) << c.name;
        EXPECT_EQ((main->animFlags & ANIM_ENDED) != 0, c.ended) << c.name;
        EXPECT_EQ(main->animFlags & (ANIM_JUST_SET | ANIM_HOLD_ONCE | ANIM_RESTART | ANIM_PHASE), 0u)
            << c.name;
        EXPECT_EQ(o->GetAnimInfo(4), main);
        o->Remove();
    }
}

TEST_F(ChannelTest, AnAnimationOfNoLengthIsAStillPose) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* o = Spawn("still");
    for (uint32_t flags : {uint32_t(ANIM_LOOP), 0u, ANIM_LOOP | ANIM_BACKWARDS, uint32_t(ANIM_BACKWARDS)}) {
        Object::SetAnimChannel(0, flags | ANIM_SET_START, o, 0, 0.0f, nullptr, 0.0f);
        Object::UpdateAnimation(o, 0.3f, false);
        EXPECT_EQ(o->GetAnimInfo(0)->curFrame, 0.0f) << flags;
        EXPECT_TRUE(std::isfinite(o->GetAnimInfo(0)->errFrame));
    }
    Object::FireChannelNotes(o);
    EXPECT_EQ(o->GetPoseLayers()[0].time, 5);
}

TEST_F(ChannelTest, SetAndPlayFollowTheirRules) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* o = Spawn("walker");
    // Init played the reference animation (here the only variant), looping.
    EXPECT_EQ(o->GetAnimInfo(0)->curAnimType, 0);
    EXPECT_EQ(o->GetAnimInfo(0)->animFlags & ANIM_LOOP, ANIM_LOOP);
    EXPECT_EQ(o->GetAnimInfo(1)->curAnimType, -1);
    // Channels past the four (and the index 4 alias of channel 0) are refused.
    EXPECT_EQ(o->GetAnimInfo(5), nullptr);
    EXPECT_EQ(o->GetAnimInfo(-1), nullptr);
    Object::UpdateAnimation(o, 0.5f, false);

    AnimInfo before[4];
    std::memcpy(before, o->GetAnimInfo(0), sizeof(before));
    DebugCapture capture;
    SetAnimation(-1, o, "no_such_anim", ANIM_LOOP, nullptr, 0.0f, nullptr, 0.0f);
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("SetAnimation: animation \"no_such_anim\" not found\n"), std::string::npos);
    EXPECT_EQ(std::memcmp(before, o->GetAnimInfo(0), sizeof(before)), 0);
    // Four directional names without the main one: the channels (and with
    // them the object's model) stay as they were.
    const char* const missing[4] = {"no_such_anim", "grunt_walk", "grunt_walk", "grunt_walk"};
    o->SetDirectionalAnimations(ANIM_LOOP, missing, nullptr, 0.5f, 0.5f, 0.2f);
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("SetDirectionalAnimations: animation \"no_such_anim\" not found\n"), std::string::npos);
    EXPECT_EQ(std::memcmp(before, o->GetAnimInfo(0), sizeof(before)), 0);

    EXPECT_EQ(
        Object::PlayAnimation(ANIM_LOOP | ANIM_RESTART, o, -1, "grunt_walk", nullptr, 0.0f, 0.0f, false), 0);
    // A name the template lacks starts nothing, forced or not, and says so.
    for (bool force : {false, true}) {
        EXPECT_EQ(Object::PlayAnimation(ANIM_LOOP, o, -1, "no_such_anim", nullptr, 0.0f, 0.0f, force), 0);
        EXPECT_EQ(std::memcmp(before, o->GetAnimInfo(0), sizeof(before)), 0);
    }
    EXPECT_FLOAT_EQ(o->GetAnimInfo(0)->curFrame, 0.5f);
    // The other direction: the time stays and the channel turns round.
    EXPECT_EQ(Object::PlayAnimation(ANIM_LOOP | ANIM_RESTART | ANIM_BACKWARDS, o, 0, nullptr, nullptr, 0.0f,
                                    0.0f, false),
              1);
    EXPECT_FLOAT_EQ(o->GetAnimInfo(0)->curFrame, 0.5f);
    Object::UpdateAnimation(o, 0.3f, false);
    EXPECT_NEAR(o->GetAnimInfo(0)->curFrame, 0.2f, 1e-5f);
    // Forced: played again from the start.
    EXPECT_EQ(Object::PlayAnimation(ANIM_LOOP | ANIM_RESTART, o, 0, nullptr, nullptr, 0.0f, 0.0f, true), 1);
    EXPECT_FLOAT_EQ(o->GetAnimInfo(0)->curFrame, 0.0f);
}

TEST_F(ChannelTest, AZeroStepRebuildsThePoseOnlyAfterASet) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* o = Spawn("walker");
    Object::UpdateAnimation(o, 0.1f, false);
    EXPECT_EQ(Object::UpdateAnimation(o, 0.0f, false), 0u);
    EXPECT_EQ(Object::UpdateAnimation(o, 0.0f, true), 1u);
    Object::SetAnimChannel(0, ANIM_LOOP | ANIM_SET_START, o, 0, 1.0f, nullptr, 0.0f);
    EXPECT_EQ(Object::UpdateAnimation(o, 0.0f, false), 1u);
    // The layer's tick: start + time x the two factors.
    EXPECT_EQ(o->GetPoseLayers()[0].time, 30);
    EXPECT_EQ(o->GetPoseLayers()[0].layerKey, 0);
    EXPECT_NE(o->GetPoseLayers()[0].binding, nullptr);
}

TEST_F(ChannelTest, CrossFadesCopyTheChannelsAndNoBlendStartsNone) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* o = Spawn("walker");
    Object::SetAnimChannel(1, ANIM_NO_BLEND | ANIM_SET_START, o, 0, 0.0f, nullptr, 0.5f);
    EXPECT_EQ(o->GetAnimInfo(1)->blend, 0.0f);
    EXPECT_EQ(o->GetAnimInfo(1)->blendTime, 0.0f);
    EXPECT_EQ(o->GetAnimInfo(2)->curAnimType, -1);
    EXPECT_EQ(o->GetMorph(), 0.0f);

    NoteObject* fading = Spawn("walker");
    Object::SetAnimChannel(1, ANIM_LOOP | ANIM_SET_START, fading, 0, 0.0f, nullptr, 0.5f);
    const AnimInfo* c = fading->GetAnimInfo(0);
    EXPECT_EQ(c[1].blend, 1.0f);
    EXPECT_EQ(c[1].blendTime, 0.5f);
    EXPECT_EQ(c[2].curAnimType, 0);
    EXPECT_EQ(c[2].animFlags & (ANIM_JUST_SET | ANIM_NO_NOTES), ANIM_JUST_SET | ANIM_NO_NOTES);
    EXPECT_EQ(c[3].curAnimType, -1);
    // The fade runs down with the steps; the copies form the second layer.
    EXPECT_EQ(Object::UpdateAnimation(fading, 0.25f, false), 3u);
    EXPECT_NEAR(c[1].blend, 0.5f, 1e-6f);
    const ANM_Channel* layers = fading->GetPoseLayers();
    EXPECT_EQ(layers[1].layerKey, 0);
    EXPECT_NEAR(layers[1].weight, 0.5f, 1e-6f);  // (1 - cos(pi / 2)) / 2
    EXPECT_EQ(layers[2].layerKey, 1);
}

TEST_F(ChannelTest, NotesFireForwardsAcrossTheWrapAndBackwards) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* o = Spawn("walker");
    auto step = [&](float dt) { return Step(o, dt); };
    EXPECT_EQ(step(0.6f), (std::vector<std::string>{"step_left"}));   // ticks 0 -> 18
    EXPECT_EQ(step(0.6f), (std::vector<std::string>{}));              // 18 -> 36
    EXPECT_EQ(step(0.9f), (std::vector<std::string>{"step_right"}));  // 36 -> 60, wraps to 0 -> 3
    EXPECT_EQ(step(1.0f), (std::vector<std::string>{"step_left"}));   // 3 -> 33
    Object::SetAnimChannel(0, ANIM_LOOP | ANIM_BACKWARDS, o, 0, 0.0f, nullptr, 0.0f);
    EXPECT_EQ(step(0.7f), (std::vector<std::string>{"step_left"}));   // 33 -> 12 backwards
    EXPECT_EQ(step(1.0f), (std::vector<std::string>{"step_right"}));  // 12 -> 0, wraps 60 -> 42
    o->GetAnimInfo(0)->animFlags |= ANIM_NO_NOTES;
    EXPECT_EQ(step(1.0f), (std::vector<std::string>{}));
}

// Notes fire when the time moves: a held channel, a channel held for one
// step and a frame of no time (a paused game) fire nothing, not the last
// interval again.
TEST_F(ChannelTest, AChannelWhoseTimeStandsStillFiresNoNotes) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* o = Spawn("walker");
    auto step = [&](float dt) { return Step(o, dt); };
    const std::vector<std::string> none;
    EXPECT_EQ(step(0.6f), (std::vector<std::string>{"step_left"}));  // ticks 0 -> 18
    AnimInfo* main = o->GetAnimInfo(0);
    main->animFlags |= ANIM_HOLD;
    EXPECT_EQ(step(0.6f), none);
    EXPECT_EQ(step(0.6f), none);
    main->animFlags = (main->animFlags & ~ANIM_HOLD) | ANIM_HOLD_ONCE;
    EXPECT_EQ(step(0.6f), none);
    EXPECT_EQ(step(1.0f), (std::vector<std::string>{"step_right"}));  // 18 -> 48
    EXPECT_EQ(step(0.0f), none);                                      // a paused frame
    // Held after a wrap: the notes of the wrap are not fired again.
    EXPECT_EQ(step(1.0f), (std::vector<std::string>{"step_left"}));  // 48 -> 60, wraps to 0 -> 18
    main->animFlags |= ANIM_HOLD;
    EXPECT_EQ(step(0.3f), none);
}

TEST_F(ChannelTest, CachesAreSharedByGroupOrOwned) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* grunt = Spawn("Grunt_Soldier");
    const uint32_t group = (grunt->GetTemplate()->m_animCacheWord >> 16) & 0x7FFF;
    ASSERT_NE(grunt->GetAnimInstance(), nullptr);
    EXPECT_EQ(*m_system->GetSharedCacheSlot(group), grunt->GetAnimInstance());
    EXPECT_EQ(uint32_t(grunt->GetStamp()), *m_system->GetSharedStampSlot(group));
    EXPECT_EQ(Spawn("Grunt_Soldier")->GetAnimInstance(), grunt->GetAnimInstance());
    // The reference pose: variant 1, its layer list built once.
    EXPECT_EQ(grunt->GetAnimInfo(0)->curAnimType, 1);
    EXPECT_NE(grunt->GetFlags() & OBJ_POSE_LAYERS_BUILT, 0u);

    NoteObject* runner = Spawn("runner");
    ASSERT_NE(runner->GetAnimInstance(), nullptr);
    EXPECT_EQ(runner->GetAnimInstance()->owner, runner);
    const int32_t stamp = runner->GetStamp();
    Object::UpdateAnimation(runner, 0.1f, false);
    EXPECT_EQ(runner->GetStamp(), stamp + 1);
    EXPECT_EQ(Spawn("walker")->GetAnimInstance(), nullptr);
}

TEST_F(ChannelTest, CameraBonesGiveTheirPlacementAndLens) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* runner = Spawn("runner");
    Object::PlayAnimation(ANIM_LOOP, runner, 0, nullptr, nullptr, 0.0f, 0.0f, true);
    KIV_Matrix placed;
    float fov = 0, nearClip = 0, farClip = 0;
    ASSERT_TRUE(Object::GetBoneCamera("cam", &placed, runner, 1.5f, &fov, &nearClip, &farClip));
    EXPECT_NEAR(placed.m[11], 2.0f, 1e-5f);  // pelvis 0, spine 1, camera 1 above
    EXPECT_NEAR(fov, 2.0f * std::atan(std::tan(0.5f) / 1.5f), 1e-6f);
    EXPECT_FLOAT_EQ(nearClip, 2.0f);
    EXPECT_FLOAT_EQ(farClip, 500.0f);
    // Not a camera node: the placement only.
    EXPECT_FALSE(Object::GetBoneCamera("spine", &placed, runner, 1.5f, &fov, &nearClip, &farClip));
    EXPECT_NEAR(placed.m[11], 1.0f, 1e-5f);
    EXPECT_FALSE(Object::GetBoneCamera("nothing", &placed, runner, 1.5f, nullptr, nullptr, nullptr));
    EXPECT_EQ(placed.m[11], 0.0f);
}

TEST_F(ChannelTest, BonesAndTheDrawnPoseComeFromTheObjectsOwnNodeCache) {
    ASSERT_TRUE(LoadChannelLevel());
    NoteObject* runner = Spawn("runner");
    Object::PlayAnimation(ANIM_LOOP, runner, 0, nullptr, nullptr, 0.0f, 0.0f, true);
    EXPECT_TRUE(runner->HasBone(nullptr));
    EXPECT_TRUE(runner->HasBone("spine"));
    EXPECT_FALSE(runner->HasBone("tail"));
    KIV_Matrix bone;
    ASSERT_TRUE(Object::GetBoneTransform(runner, "spine", &bone, false, nullptr, nullptr, false, 0, false));
    EXPECT_NEAR(bone.m[11], 1.0f, 1e-5f);  // one step above the pelvis
    // A caller's reference keeps its binding: the name it was given and the node it found.
    KIV_Matrix local;
    KIV_Matrix::SetIdentity(local);
    ANM_Node* nodes[4] = {};
    ANM_RefMat reference{local, local, "spine", nodes};
    ASSERT_TRUE(
        Object::GetBoneTransform(runner, "spine", &bone, false, &reference, nullptr, false, 0, false));
    EXPECT_STREQ(reference.Name, "spine");
    EXPECT_NE(nodes[0], nullptr);
    EXPECT_FALSE(Object::GetBoneTransform(runner, "tail", &bone, false, nullptr, nullptr, false, 0, false));
    // The channel's variant picks the model; drawing evaluates the skin matrices.
    EXPECT_EQ(GetChannelVariant(runner, 0), 0);
    EXPECT_EQ(GetChannelVariant(runner, 1), -1);
    runner->UpdateSkeleton(0, false);
    EXPECT_NE(GetObjectPose(runner), nullptr);
    runner->Remove();
}

}  // namespace
