/*
 * Small level objects are each tried in a level of their own, followed by the routine that picks
 * random sounds. An object test writes a property table whose behavior value selects the class,
 * places instances, fetches them by number from 1 and drives them with Send, Frame or direct
 * calls. The sound tests need no level: a callback takes or refuses each offered name, and the
 * caller keeps the state word that links one pick to the next. Tests that set m_player clear it
 * again before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/kiv_random.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/levelobjects/anim_player.h"
#include "game/levelobjects/background_object.h"
#include "game/levelobjects/bridge_object.h"
#include "game/levelobjects/jump_marker.h"
#include "game/levelobjects/light_object.h"
#include "game/levelobjects/play_random_sound.h"
#include "game/levelobjects/teammate_marker.h"
#include "tests/game/levelobjects/level_object_fixture.h"

namespace {

TEST_F(LevelObjectTest, AnimPlayerPlaysEachDirectionOnceAndTurnsWithoutBlending) {
    SampleLevel level = Level(
        {{"door_props",
          {PropValue::String("behavior", "anim_player"), PropValue::String("anim", "door_swing"),
           PropValue::Word("receive_trigger_activate", 1), PropValue::Word("receive_trigger_bkwd", 2)}}},
        {PlaceInstance("door", 0, 0, 0)});
    // The template must list its animations before the level loads; "door_swing" is the one the
    // anim property names.
    level.templates[0].variants = {"door_rest", "door_swing"};
    Load(level);
    auto* door = Instance<AnimPlayer>(1);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->GetAnimInfo(0)->animFlags, ANIM_RESTART | ANIM_HOLD);  // held at the start
    // The steps build on each other, since each result depends on the direction played before. The
    // third repeats the backwards trigger and expects the same flags, and the fourth keeps
    // ANIM_NO_BLEND because the door turns round.
    const struct {
        uint32_t tag;
        uint32_t played;
        uint32_t channelFlags;
    } steps[] = {
        {1, ANIM_PLAYER_FORWARDS, 0},
        {2, ANIM_PLAYER_BACKWARDS, ANIM_NO_BLEND | ANIM_BACKWARDS},
        {2, ANIM_PLAYER_BACKWARDS, ANIM_NO_BLEND | ANIM_BACKWARDS},
        {1, ANIM_PLAYER_FORWARDS, ANIM_NO_BLEND},  // turned round: no blending
    };
    for (const auto& step : steps) {
        Send(step.tag);
        EXPECT_EQ(door->GetPlayedFlags(), step.played);
        EXPECT_EQ(door->GetAnimInfo(0)->animFlags, step.channelFlags);
    }
    // Played forwards already: a second forwards trigger changes nothing.
    Send(1);
    EXPECT_EQ(door->GetAnimInfo(0)->animFlags, ANIM_NO_BLEND);
}

// The test pose: the four directional idles on the four channels, weighted
// by the sine and cosine of a phase every bridge shares; a reset starts it
// afresh, later frames turn it without blending; switched off, the standing
// pose comes back.
TEST_F(LevelObjectTest, BridgeTestPoseBlendsTheFourIdlesByTheSharedPhase) {
    SampleLevel level = Level({{"bridge_props", {PropValue::String("behavior", "bridge_debri")}}},
                              {PlaceInstance("bridge", 0, 0, 0)});
    // The order matters: curAnimType is checked as an index into this list, with the standing pose
    // at 0 and the four idles at 1 to 4.
    level.templates[0].variants = {"grunt_bow_stand", "grunt_bow_idle_bl", "grunt_bow_idle_br",
                                   "grunt_bow_idle_tl", "grunt_bow_idle_tr"};
    Load(level);
    auto* bridge = Instance<BridgeObject>(1);
    ASSERT_NE(bridge, nullptr);
    Frame(0.1);
    EXPECT_EQ(bridge->GetAnimInfo(0)->curAnimType, 0);  // standing
    bridge->SetAnimationTest(true);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // The phase is shared and may start anywhere, so the test measures its advance over one
        // frame and not its value.
        const float before = BridgeObject::GetAnimationTestPhase();
        Frame(0.1);
        const float phase = BridgeObject::GetAnimationTestPhase();
        // Adding a full turn before fmod keeps the difference positive when the phase wraps. From
        // 6.27 to 0.0182 the raw difference is -6.2518, and with 6.2832 added it is again 0.0314,
        // the advance of one frame.
        EXPECT_NEAR(std::fmod(phase - before + 6.2831855f, 6.2831855f), 0.031415927f, 1e-5f);
        // Sine and cosine run from -1 to 1 and are moved to 0 to 1 to serve as weights, so a sine
        // of 0 gives 0.5.
        const float x = (std::sin(7.0f * phase) + 1.0f) / 2.0f, y = (std::cos(3.0f * phase) + 1.0f) / 2.0f;
        const AnimInfo* c = bridge->GetAnimInfo(0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c[i].curAnimType, i + 1) << i;  // bl, br, tl, tr
            EXPECT_NE(c[i].animFlags & ANIM_DIRECTIONAL, 0u) << i;
            EXPECT_NE(c[i].animFlags & ANIM_LOOP, 0u) << i;
            // The first frame restarts the idles; later ones keep their time and do not blend.
            EXPECT_EQ(c[i].animFlags & ANIM_NO_BLEND, frame == 0 ? 0u : uint32_t(ANIM_NO_BLEND)) << i;
        }
        // Two numbers fix all the weights: channels 0 and 2 share x, channel 1 takes y and the
        // last channel has none.
        EXPECT_NEAR(c[0].blend, x, 1e-5f);
        EXPECT_NEAR(c[2].blend, x, 1e-5f);
        EXPECT_NEAR(c[1].blend, y, 1e-5f);
        EXPECT_EQ(c[3].blend, 0.0f);
    }
    bridge->SetAnimationTest(false);
    // Switching the test off takes effect with the next frame. Channel 1 then reads -1, so the
    // additional idles are gone and not merely hidden under the standing pose.
    Frame(0.1);
    EXPECT_EQ(bridge->GetAnimInfo(0)->curAnimType, 0);
    EXPECT_EQ(bridge->GetAnimInfo(0)->animFlags & ANIM_DIRECTIONAL, 0u);
    EXPECT_EQ(bridge->GetAnimInfo(1)->curAnimType, -1);
}

TEST_F(LevelObjectTest, LightsTakeHardwareSlotsWithCappedIntensity) {
    // The lamp has no HalfRange and so becomes a directional light, while the bulb's HalfRange
    // makes it a point light. AffectDiffuse and AmbientOnly decide which of the two colours is
    // filled.
    Load(Level({{"lamp_props",
                 {PropValue::String("behavior", "light"), PropValue::Float("Intensity", 10.0f),
                  PropValue::Int("AffectDiffuse", 1), PropValue::Float("GreenValue", 255.0f)}},
                {"bulb_props",
                 {PropValue::String("behavior", "light"), PropValue::Float("HalfRange", 4.0f),
                  PropValue::Int("AmbientOnly", 1)}}},
               {PlaceInstance("lamp", 1, 2, 3), PlaceInstance("bulb", 0, 0, 0)}));
    auto* lamp = Instance<LightObject>(1);
    auto* bulb = Instance<LightObject>(2);
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(bulb, nullptr);
    const D3D9_Light& l = lamp->GetLight();
    EXPECT_FLOAT_EQ(l.diffuse.r, 4.0f);  // intensity 10 counts as 4
    // Green is set to 255 and red is not set, yet both come out as 4, so a missing red counts as
    // full. A missing blue counts as 0.
    EXPECT_FLOAT_EQ(l.diffuse.g, 4.0f);
    EXPECT_FLOAT_EQ(l.diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(l.ambient.r, 0.0f);
    EXPECT_EQ(l.type, uint32_t(D3DLIGHT_DIRECTIONAL));  // no attenuation
    EXPECT_FLOAT_EQ(l.position[2], 3.0f);
    EXPECT_FLOAT_EQ(l.direction[2], -1.0f);  // down the negated up axis
    const D3D9_Light& b = bulb->GetLight();
    EXPECT_EQ(b.type, uint32_t(D3DLIGHT_POINT));
    // The factor is one over HalfRange, here 1 / 4.
    EXPECT_FLOAT_EQ(b.attenuation1, 0.25f);
    EXPECT_FLOAT_EQ(b.ambient.r, 1.0f / 255.0f * 255.0f);

    GFX_Device* device = m_game->GetDevice();
    ASSERT_NE(lamp->GetLightIndex(), -1);
    EXPECT_NE(lamp->GetLightIndex(), bulb->GetLightIndex());
    EXPECT_EQ(device->GetLight(lamp->GetLightIndex(), nullptr), 1);
    // The slot number is kept before the lamp is removed, so that the same slot can be asked about
    // afterwards: it answers 1 while the lamp holds it and 0 once it is given back.
    const int32_t slot = lamp->GetLightIndex();
    lamp->Remove();
    EXPECT_EQ(device->GetLight(slot, nullptr), 0);
}

TEST_F(LevelObjectTest, JumpMarkerHoldsOneOccupantUntilItLetsGo) {
    Load(Level(
        {{"jump_props", {PropValue::String("behavior", "jump_marker"), PropValue::Word("marker_tag", 6)}},
         {"grunt_props", {}}},
        {PlaceInstance("jump", 5, 6, 7), PlaceInstance("grunt", 0, 0, 0), PlaceInstance("grunt", 1, 0, 0)}));
    auto* jump = Instance<JumpMarker>(1);
    Object* first = Instance(2);
    Object* second = Instance(3);
    ASSERT_NE(jump, nullptr);
    // The table sets no range, so 50 is the default.
    EXPECT_FLOAT_EQ(jump->GetMarkerRange(), 50.0f);
    EXPECT_TRUE(jump->IsInList(m_game->m_objects->GetList(OBJLIST_JUMP_MARKERS)));
    float position[3];
    // Only the position is wanted; the other results are passed as null.
    jump->GetSpotTransform(position, nullptr, 0, 0, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(position[0], 5.0f);

    jump->OccupySpot(first, 0);
    jump->OccupySpot(second, 0);  // taken
    EXPECT_EQ(jump->GetOwner(), first);
    // The refused second character must not be counted either, or the spot would never read as
    // free after one release.
    EXPECT_EQ(jump->GetHiderCount(), 1);
    jump->ReleaseSpot(second, 0);  // not the occupant: nothing changes
    EXPECT_EQ(jump->GetOwner(), first);

    // An occupant that died is still let go, and released with its last reference.
    first->Remove();
    // The marker still holds a reference to its occupant, which keeps the removed character off
    // the released list until ReleaseSpot drops it.
    EXPECT_FALSE(first->IsInList(m_game->m_objects->GetList(OBJLIST_RELEASED)));
    jump->ReleaseSpot(first, 0);
    EXPECT_TRUE(jump->IsSpotFree(0));
    EXPECT_TRUE(first->IsInList(m_game->m_objects->GetList(OBJLIST_RELEASED)));

    jump->OccupySpot(second, 0);
    // The count is taken while the marker holds the spot, so it includes the marker's own
    // reference, and removal must lower it by exactly one.
    const int32_t held = second->GetRefCount();
    jump->Remove();  // gives its occupant back
    EXPECT_EQ(second->GetRefCount(), held - 1);
}

TEST_F(LevelObjectTest, TeammateMarkerNotesThePlayerOnly) {
    Load(Level({{"post_props",
                 {PropValue::String("behavior", "teammate_marker"), PropValue::Float("radius", 40.0f)}},
                {"walker_props", {}}},
               {PlaceInstance("post", 0, 0, 0), PlaceInstance("walker", 0, 0, 0)}));
    auto* post = Instance<TeammateMarker>(1);
    ASSERT_NE(post, nullptr);
    EXPECT_FLOAT_EQ(post->GetRadius(), 40.0f);
    EXPECT_TRUE(post->IsInList(m_game->m_objects->GetList(OBJLIST_TEAMMATE_MARKERS)));
    EXPECT_TRUE(post->IsInList(m_game->m_objects->GetList(OBJLIST_TRIGGERS)));
    // The same call is made twice with only m_player changed in between, so nothing but being the
    // player can account for the activation.
    post->OnTriggerVolume(true, Instance(2));
    EXPECT_FALSE(post->IsActivated());
    m_game->m_player = Instance(2);
    post->OnTriggerVolume(true, Instance(2));
    EXPECT_TRUE(post->IsActivated());
    // m_player points at an instance of this level and is cleared so that it does not outlast it.
    m_game->m_player = nullptr;
}

// The marker has no body the physics world could report an entry with: the
// player walking into its radius is what activates it, frame by frame; a
// character that is not the player never does.
TEST_F(LevelObjectTest, TeammateMarkerIsActivatedByThePlayerWalkingIntoItsRadius) {
    // Both walkers start at x = 20, well outside the radius of 4, so neither activates the marker
    // before the steps begin.
    Load(Level(
        {{"post_props", {PropValue::String("behavior", "teammate_marker"), PropValue::Float("radius", 4.0f)}},
         {"walker_props", {}}},
        {PlaceInstance("post", 0, 0, 0), PlaceInstance("walker", 20, 0, 0),
         PlaceInstance("walker", 20, 0, 0)}));
    auto* post = Instance<TeammateMarker>(1);
    Object* player = Instance(2);
    Object* other = Instance(3);
    ASSERT_NE(post, nullptr);
    ASSERT_NE(player, nullptr);
    m_game->m_player = player;
    // Order counts here, because activation is never undone: the cases that expect false must come
    // before the player steps inside. The distances 4.5 and 3.9 lie on either side of the radius.
    const struct {
        Object* walker;
        float x;
        bool activated;
    } steps[] = {
        {player, 4.5f, false},  // close, not inside
        {other, 0.0f, false},   // another character on the marker itself
        {player, 3.9f, true},   // inside the radius
        {player, 30.0f, true},  // gone again: it stays activated
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.x);
        const float at[3] = {step.x, 0.0f, 0.0f};
        step.walker->SetPosition(false, at);
        // Moving the walker does nothing by itself; the marker compares distances during the
        // frame.
        Frame(0.1);
        EXPECT_EQ(post->IsActivated(), step.activated);
    }
    m_game->m_player = nullptr;
}

TEST_F(LevelObjectTest, BackgroundLeavesTheSceneAndIsAlwaysInView) {
    Load(Level(
        {{"sky_props", {PropValue::String("behavior", "background"), PropValue::Int("sorting_order", 3)}}},
        {PlaceInstance("sky", 0, 0, 0)}));
    auto* sky = Instance<BackgroundObject>(1);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetSortOrder(), 3);
    // Both answers are read straight after loading, with no frame run: the object is not visible
    // as part of the scene, yet counts as inside the view.
    EXPECT_FALSE(sky->IsVisible());
    EXPECT_TRUE(sky->IsInFrustum());
}

// Accepts every name and keeps the order it was offered in.
bool RecordName(const char* name, RandomSoundPlay*, void* context) {
    // The context is the vector that the test handed to PlayRandomSound, and the name is copied
    // into it as a string.
    static_cast<std::vector<std::string>*>(context)->push_back(name);
    return true;
}

// Notes the name but turns it down, so PlayRandomSound has to offer another one or give up.
bool RefuseName(const char* name, RandomSoundPlay*, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
    return false;
}

TEST(PlayRandomSoundTest, TwoNamesAlternate) {
    // Several seeds are tried, so that the alternation cannot be the luck of one random sequence.
    for (uint32_t seed : {1u, 7u, 12345u}) {
        KIV_SRand(seed);
        const char* names[] = {"cheer_a", "cheer_b"};
        // The state starts at 0 and must be the same variable in each call, as it carries what was
        // played before.
        uint32_t state = 0;
        std::vector<std::string> picks;
        for (int i = 0; i < 12; ++i)
            PlayRandomSound(&state, nullptr, nullptr, true, nullptr, &RecordName, &picks, 2, names);
        // With only two names, never repeating a neighbour is the same as strict alternation.
        ASSERT_EQ(picks.size(), 12u);
        for (size_t i = 1; i < picks.size(); ++i)
            EXPECT_NE(picks[i], picks[i - 1]) << "seed " << seed << " pick " << i;
    }
}

TEST(PlayRandomSoundTest, NoNameRepeatsAcrossRoundsAndEachRoundUsesEveryOther) {
    KIV_SRand(99);
    const char* names[] = {"a", "b", "c", "d", "e"};
    uint32_t state = 0;
    std::vector<std::string> picks;
    for (int i = 0; i < 40; ++i)
        PlayRandomSound(&state, nullptr, nullptr, true, nullptr, &RecordName, &picks, 5, names);
    // The 39 neighbouring pairs include those where one round ends and the next begins, the place
    // where a fresh shuffle could repeat a name.
    for (size_t i = 1; i < picks.size(); ++i) EXPECT_NE(picks[i], picks[i - 1]) << i;
    // The first round plays all five names once.
    std::vector<std::string> first(picks.begin(), picks.begin() + 5);
    // The order within a round is random, so the names are sorted before they are compared.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(PlayRandomSoundTest, StopsAfterAsManyRefusalsAsNames) {
    const char* names[] = {"x", "y", "z"};
    uint32_t state = 0;
    std::vector<std::string> offered;
    // An arbitrary value that shows whether the handle was written to.
    int32_t handle = 77;
    PlayRandomSound(&state, &handle, nullptr, true, nullptr, &RefuseName, &offered, 3, names);
    EXPECT_EQ(offered.size(), 3u);
    EXPECT_EQ(handle, 77);  // nothing played
    const char* one[] = {"only"};
    // Only the list of offers is cleared. The state left by three refusals is passed on, and must
    // not keep a list of one name from being offered.
    offered.clear();
    PlayRandomSound(&state, &handle, nullptr, true, nullptr, &RefuseName, &offered, 1, one);
    EXPECT_EQ(offered, std::vector<std::string>{"only"});
}

}  // namespace
