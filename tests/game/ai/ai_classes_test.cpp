// The AI character classes: what each behaviour name makes and arms, the
// grunts' voice draw, squads, the Q112's bullet scale, the fake platoon's
// member names, and the trigger modes and IC animations of a waiting AI.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/kiv_random.h"
#include "game/ai/bow_grunt_object.h"
#include "game/ai/captain_object.h"
#include "game/ai/fake_grunt_object.h"
#include "game/ai/grunt_object.h"
#include "game/ai/q112_object.h"
#include "game/ai/squad_object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/anm_writer.h"
#include "tests/support/debug_capture.h"

namespace {

// The using declarations republish the two flag words, and Draw forwards to DrawVoice, so the
// voice test can set the bits, run a single draw and read the bits back.
class DrawingGrunt : public GruntObject {
  public:
    using GenericAIObject::m_flags;
    using GenericAIObject::m_flags2;
    void Draw() { DrawVoice(); }
};

// Adds no members, so the damage test exercises Q112Object's own handling unchanged.
class OpenQ112 : public Q112Object {};

// A seed whose first draw falls in [low, high).
uint32_t SeedDrawing(int low, int high) {
    // The search has no upper bound: the range must overlap 0 to 299 or the loop never ends. It
    // leaves the generator one draw past the returned seed, so a caller must seed again before the
    // code under test draws.
    for (uint32_t seed = 1;; ++seed) {
        KIV_SRand(seed);
        // Scales a 15-bit draw to 0 to 299 in integer arithmetic: 16384 * 300 >> 15 gives 150. The
        // voice test depends on DrawVoice dividing its own first draw in the same proportions.
        const int k = (KIV_RandValue() * 300) >> 15;
        if (k >= low && k < high) return seed;
    }
}

TEST_F(AITest, EachBehaviourNameMakesItsClassArmedWithItsWeapon) {
    // The rocket captain shares the behaviour name "captain" with the plain one. Its
    // rocket_captain property is what must lead to weapon kind 17 and the rocket bit instead of
    // kind 16 and automatic fire.
    Templates({{"grunt_regular", {PropValue::String("behavior", "grunt_regular")}},
               {"grunt", {PropValue::String("behavior", "grunt")}},
               {"captain", {PropValue::String("behavior", "captain")}},
               {"rocket_captain", {PropValue::String("behavior", "captain"), PropValue::Bool("rocket_captain", true),
                                   PropValue::Float("rkt_fire_range_max", 500.0f)}},
               {"captain_sniper", {PropValue::String("behavior", "captain_sniper")}},
               {"q112", {PropValue::String("behavior", "q112")}}});
    const struct {
        const char* name;
        int32_t kind;
        bool autoFire;
        bool rockets;
    } cases[] = {{"grunt_regular", 15, false, false}, {"grunt", 14, false, false},
                 {"captain", 16, true, false},        {"rocket_captain", 17, false, true},
                 {"captain_sniper", 18, false, false}, {"q112", 19, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through the factory by template name, so the behaviour property picks the class.
        // The cast yields null both when nothing was made and when the object is not an AI, and
        // the assertion stops before either is dereferenced.
        Object* made = CreateObject(nullptr, c.name, m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 0);
        auto* ai = dynamic_cast<GenericAIObject*>(made);
        ASSERT_NE(ai, nullptr);
        EXPECT_EQ(ai->GetWeaponBag().GetCurrentWeaponKind(), c.kind);
        EXPECT_EQ((ai->GetAIFlags() & AI_AUTO_FIRE) != 0, c.autoFire);
        EXPECT_EQ((ai->GetAIFlags() & 0x8000000u) != 0, c.rockets);
        // The characters look for targets in the squad list and ignore the AI list, which keeps
        // them from choosing one another.
        EXPECT_EQ(ai->GetTargetList(), m_objects->GetList(OBJLIST_SQUAD));
        EXPECT_EQ(ai->GetIgnoreList(), m_objects->GetList(OBJLIST_AI));
        ai->Remove();
    }
    // The sniper is a captain; the bow grunt is no rifle grunt (each grunt
    // class stands on the generic AI by itself), yet both plant and climb
    // ladders and scale walls, and name their own unknown IC animation.
    Object* sniper = CreateObject(nullptr, "captain_sniper", m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                  OBJECT_TYPE_NONE, 0);
    EXPECT_NE(dynamic_cast<SniperCaptain*>(sniper), nullptr);
    sniper->Remove();
    Object* bow = CreateObject(nullptr, "grunt", m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                               OBJECT_TYPE_NONE, 0);
    Object* rifle = CreateObject(nullptr, "grunt_regular", m_objects, nullptr, 1023, nullptr, nullptr,
                                 nullptr, 0, OBJECT_TYPE_NONE, 0);
    ASSERT_NE(dynamic_cast<BowGruntObject*>(bow), nullptr);
    ASSERT_NE(dynamic_cast<GruntObject*>(rifle), nullptr);
    EXPECT_EQ(dynamic_cast<GruntObject*>(bow), nullptr);
    EXPECT_EQ(dynamic_cast<BowGruntObject*>(rifle), nullptr);
    // Static downcasts from Object are valid here because the dynamic casts asserted above have
    // already proved both types.
    for (auto* grunt : {static_cast<GenericAIObject*>(bow), static_cast<GenericAIObject*>(rifle)}) {
        // Starts at a value no case expects, so the 171 below must have been written by the call.
        // The climb then has to overwrite that 171 with 0.
        int32_t next = -1;
        EXPECT_STREQ(grunt->GetICAnimName(0, &next), "mover_grunt_ladder_plant");
        EXPECT_EQ(next, 171);
        EXPECT_STREQ(grunt->GetICAnimName(1, &next), "mover_grunt_ladder_climb");
        EXPECT_EQ(next, 0);
        // A fresh marker for the unknown type: the call must still return a name but leave the
        // next type alone, so 5 has to survive.
        next = 5;
        EXPECT_STREQ(grunt->GetICAnimName(7, &next),
                     grunt == bow ? "bow_grunt_ic_type_unkown" : "grunt_ic_type_unkown");
        EXPECT_EQ(next, 5);
        grunt->Remove();
    }
    m_objects->Update(0.0f);
}

TEST_F(AITest, TheGruntVoiceIsDrawnInThirds) {
    Grunt();
    auto* grunt = Make<DrawingGrunt>("grunt");
    const struct {
        int low, high;
        // Draws 0 to 99 leave AI_VOICE_VARIANT set, 100 to 199 leave the 0x20000000 bit set, and
        // 200 to 299 leave neither. The two bits are never both expected.
        bool first, third;
    } cases[] = {{0, 100, true, false}, {100, 200, false, true}, {200, 300, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        // Finding the seed used up its first draw, so seeding again replays that same value for
        // DrawVoice.
        KIV_SRand(SeedDrawing(c.low, c.high));
        // Both bits are raised before each draw, so a draw that merely set its chosen bit without
        // clearing the other would fail.
        grunt->m_flags |= AI_VOICE_VARIANT;
        grunt->m_flags2 |= 0x20000000u;
        grunt->Draw();
        EXPECT_EQ((grunt->m_flags & AI_VOICE_VARIANT) != 0, c.first);
        EXPECT_EQ((grunt->m_flags2 & 0x20000000u) != 0, c.third);
    }
    grunt->Remove();
}

TEST_F(AITest, ASquadWithoutReferencePointsRemovesItself) {
    Templates({{"squad", {PropValue::String("behavior", "squad"), PropValue::Word("squad_tag", 3)}}});
    // The capture has to exist before the squad is created, because the warning is printed during
    // creation.
    DebugCapture log;
    Object* squad =
        CreateObject(nullptr, "squad", m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    ASSERT_NE(dynamic_cast<SquadObject*>(squad), nullptr);
    // Creation still returns a pointer to the squad even though it has already deactivated itself,
    // so a caller must check IsAlive and not just for null. These checks come before the update
    // below, while the pointer can still be read.
    EXPECT_FALSE(squad->IsAlive());
    EXPECT_NE(log.All().find("Squad has no valid ref points\nDeactivating\n'squad'"), std::string::npos) << log.All();
    m_objects->Update(0.0f);
}

TEST_F(AITest, AQ112TakesOnlyItsShareOfBulletDamage) {
    Templates({{"q112", {PropValue::Float("bullet_scale", 0.25f), PropValue::Float("max_health", 400.0f)}}});
    auto* walker = Make<OpenQ112>("q112");
    const float start = walker->GetHealth();
    const struct {
        uint32_t flags;
        // Both hits carry 40 points. With the bullet flag the 0.25 scale leaves 10; without it the
        // full 40 is taken. Health therefore ends 50 below the start.
        float taken;
    } cases[] = {{DAMAGE_BULLET, 10.0f}, {0u, 40.0f}};
    float expected = start;
    for (const auto& c : cases) {
        // A new zeroed record for each hit keeps anything Damage might write into it from reaching
        // the next case.
        DamageRecord record{};
        record.flags = c.flags;
        record.part = -1;
        record.amount = 40.0f;
        walker->Damage(&record);
        expected -= c.taken;
        EXPECT_FLOAT_EQ(walker->GetHealth(), expected) << c.flags;
    }
    walker->Remove();
}

TEST_F(AITest, PlatoonMembersAreNamedByKindAndIndexWithin) {
    Templates({{"grunt_fake", {}}});
    auto* platoon = Make<FakeGruntObject>("grunt_fake");
    // The counts lay the kinds out end to end: grunts at 0 and 1, the regular at 2, the captain at
    // 3 and fifteen torches from 4 to 18. The number in a name is the index less the members of
    // the kinds before it.
    platoon->SetMemberCounts(2, 1, 1, 15);
    const struct {
        int32_t index;
        const char* name;
    } cases[] = {{0, "ref_grunt_00"}, {1, "ref_grunt_01"}, {2, "ref_regular_00"}, {3, "ref_captain_00"},
                 {4, "ref_torch_00"}, {13, "ref_torch_09"}, {14, "ref_torch_0:"}};
    // Index 14 is torch number 10. The name has a fixed "0" followed by one character counted up
    // from '0', so 10 gives ':' and not "10". Reference point names must follow the same pattern
    // to match.
    for (const auto& c : cases) {
        char name[32];
        platoon->GetMemberRefName(c.index, name);
        EXPECT_STREQ(name, c.name) << c.index;
    }
    // The template sets no properties, so 60 is the default kill range.
    EXPECT_FLOAT_EQ(platoon->GetKillRange(), 60.0f);
    EXPECT_FALSE(platoon->IsVisible());
    platoon->Remove();
}

TEST_F(AITest, AStaticPlatoonKeepsAFiniteBody) {
    // Not movable: its body has no finite mass, and no inertia is derived from one.
    Templates({{"grunt_fake", {PropValue::Bool("movable", false)}}});
    auto* platoon = Make<FakeGruntObject>("grunt_fake");
    float at[3];
    platoon->GetLocation(at);
    // A NaN or infinity arising from the body's mass would be expected to spread into its
    // location, so each coordinate is tested for being finite.
    EXPECT_TRUE(std::isfinite(at[0]) && std::isfinite(at[1]) && std::isfinite(at[2]));
    platoon->Remove();
}

// --- Triggers and IC animations -------------------------------------------------------------------

TEST_F(AITest, TriggerFireTurnsOnTheTaggedObjectWithoutSpread) {
    // obj_tag 77 on the grunt matches tag 77 on the crate; that match is how the trigger finds its
    // target.
    Templates({{"grunt", {PropValue::String("mode", "trigger_fire"), PropValue::Int("receive_trigger_activate", 40),
                          PropValue::Word("obj_tag", 77)}},
               {"crate", {PropValue::Word("tag", 77)}}});
    Object* crate = Make<Object>("crate", 20.0f, 20.0f, 0.0f);
    ProbeAI* ai = MakeAI();
    // False does not mean the trigger was ignored: the checks below show that the target was set
    // and the trigger used up.
    EXPECT_FALSE(ai->OnTrigger(nullptr, 40));
    EXPECT_EQ(ai->GetTarget(), crate);
    EXPECT_NE(ai->GetAIFlags2() & AI2_FIXED_TARGET, 0u);
    // An enemy reacts to its trigger once.
    EXPECT_EQ(ai->GetTriggerData(), 0);
    ai->Remove();
    crate->Remove();
}

TEST_F(AITest, AWaitingICCharacterWhoseICObjectDiedDiesWhenItsTriggerComes) {
    Templates({{"grunt", {PropValue::String("mode", "trigger_ic"), PropValue::Word("receive_trigger_activate", 41),
                          PropValue::String("generic_txt", "ic_missing")}},
               {"ledge", {}}});
    Object* ledge = Make<Object>("ledge", 0.0f, 0.0f, 0.0f);
    ProbeAI* ai = MakeAI();
    ASSERT_TRUE(ai->IsWaitingForICTrigger());
    // The sequence is given its ledge while the character is still waiting. The ledge must die
    // after this and before trigger 41 arrives, so that the trigger finds a dead IC object.
    ai->StartICSequence(ledge, 41, 0, nullptr, "ic_missing", 0, 0);
    ledge->Kill(nullptr);
    ai->OnTrigger(nullptr, 41);
    EXPECT_TRUE(ai->IsDead());
    ai->Remove();
}

TEST_F(AITest, AMissingICAnimationWarnsAndChangesNothing) {
    Templates({{"grunt", {PropValue::String("mode", "trigger_ic"), PropValue::Word("receive_trigger_activate", 42),
                          PropValue::String("generic_txt", "ic_nowhere")}}});
    ProbeAI* ai = MakeAI();
    // Taken before the failed call, so that any bit it changed would show in the comparison below.
    const uint32_t flags2 = ai->GetAIFlags2();
    DebugCapture log;
    // AI_STATE_STOP_IC is the state requested along with the animation. As the name cannot be
    // found, the character must stay in AI_STATE_WAIT_TRIGGER and not move on to it.
    ai->PlayICAnim("ic_nowhere", AI_STATE_STOP_IC);
    EXPECT_NE(log.All().find("AI : Can't find IC Anim\ngrunt\nic_nowhere"), std::string::npos) << log.All();
    EXPECT_EQ(ai->GetState(), AI_STATE_WAIT_TRIGGER);
    EXPECT_FALSE(ai->IsPlayingICAnim());
    EXPECT_EQ(ai->GetAIFlags2(), flags2);
    // Stopping an IC animation that does not play does nothing.
    ai->StopICAnim(true);
    EXPECT_EQ(ai->GetState(), AI_STATE_WAIT_TRIGGER);
    ai->Remove();
}

// A planted ladder (it collides with nothing, the ground included) is held
// where its second-long planting animation leaves it: it does not sink
// away once the animation is over.
TEST_F(AITest, APlantedLadderStaysWhereItsPlantingPutIt) {
    AnmTreeSpec ladder = AnmChainTree("grunt_ladder", {"root"}, 0.0f);
    AnmNodeSpec mover;
    mover.name = "mover_ladder_plant";
    // Both keys, at 0 and 30, hold a zero position, so the planting itself carries the ladder
    // nowhere and a later change in height cannot be blamed on the track.
    mover.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(30, {0, 0, 0})}, 0.0f};
    ladder.nodes.push_back(mover);
    const auto chunk = WriteAnimChunk({AnmNamed("anims\\mover_ladder_plant.anm", 0, 30, 30, 1, {ladder})});
    ASSERT_TRUE(m_objects->LoadAnimsFromMemory(chunk.data(), uint32_t(chunk.size())));
    ASSERT_TRUE(LoadTemplates(
        {{"ladder_props",
          {PropValue::String("behavior", "grunt_ladder"), PropValue::Float("collision_radius", 0.5f)}}},
        {{"grunt_ladder", {"mover_ladder_plant"}, {}, "ladder_props"}}));
    auto* planted = dynamic_cast<GenericAIObject*>(CreateObject(nullptr, "grunt_ladder", m_objects, nullptr,
                                                                1023, nullptr, nullptr, nullptr, 0, 170, 0));
    ASSERT_NE(planted, nullptr);
    const float at[3] = {4.0f, 24.0f, 12.9f};
    planted->SetPosition(false, at);
    planted->PlayICAnim("mover_ladder_plant", 0);
    ASSERT_TRUE(planted->IsPlayingICAnim());
    // Sixty frames are twice the length of the animation. The cap turns an animation that never
    // ends into a failed assertion instead of a hang.
    for (int frame = 0; frame < 60 && planted->IsPlayingICAnim(); ++frame) Frame();
    ASSERT_FALSE(planted->IsPlayingICAnim());
    EXPECT_EQ(planted->GetState(), 0);
    float end[3];
    planted->GetLocation(end);
    for (int frame = 0; frame < 90; ++frame) Frame();  // three seconds more
    float here[3];
    planted->GetLocation(here);
    EXPECT_NEAR(here[0], 4.0f, 0.1f);
    EXPECT_NEAR(here[1], 24.0f, 0.1f);
    // Height is compared with where the planting ended, not with the 12.9 it was placed at, since
    // only sinking afterwards matters here. The sideways position is held to the original spot.
    EXPECT_NEAR(here[2], end[2], 0.05f);
    EXPECT_EQ(planted->GetState(), 0);
    planted->Remove();
}

TEST_F(AITest, TheAngleTestClampsItsDotProduct) {
    Templates({{"crate", {}}});
    Object* crate = Make<Object>("crate", 10.0f, 0.0f, 0.0f);
    const float from[3] = {0.0f, 0.0f, 0.0f};
    // The limit is strict: a right angle is outside 90 degrees but inside 91, and straight behind
    // is outside 180. The second direction is slightly longer than one, so its dot product exceeds
    // 1; unclamped, the arc cosine would be NaN and the comparison would fail although the crate
    // lies dead ahead.
    const struct {
        float direction[3];
        float degrees;
        bool within;
    } cases[] = {{{1.0f, 0.0f, 0.0f}, 0.5f, true},
                 {{1.0000001f, 0.0f, 0.0f}, 0.5f, true},
                 {{0.0f, 1.0f, 0.0f}, 90.0f, false},
                 {{0.0f, 1.0f, 0.0f}, 91.0f, true},
                 {{-1.0f, 0.0f, 0.0f}, 180.0f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(GenericAIObject::IsWithinAngle(crate, c.direction, from, c.degrees), c.within) << c.degrees;
    crate->Remove();
}

TEST_F(AITest, TheHundredAndSecondScentPointEmptiesTheTrail) {
    Grunt();
    ProbeAI* ai = MakeAI();
    EXPECT_EQ(ai->GetScentPointCount(), 0);
    ai->EnableScentTrail(true);
    // Fills the trail with x from 0 to 100, the most points it holds.
    for (int i = 0; i < 101; ++i) {
        const float point[3] = {float(i), 0.0f, 0.0f};
        ai->AddScentPoint(point);
    }
    EXPECT_EQ(ai->GetScentPointCount(), 101);
    const float last[3] = {500.0f, 1.0f, 2.0f};
    ai->AddScentPoint(last);
    // The extra point is not dropped: the trail is emptied first and the point then stored,
    // leaving a count of 1. Reading x as 500 below shows that the survivor is the new point and
    // not the old first one at 0.
    ASSERT_EQ(ai->GetScentPointCount(), 1);
    float first[3];
    ASSERT_TRUE(ai->GetScentPoint(0, first));
    EXPECT_FLOAT_EQ(first[0], 500.0f);
    // Switching the trail off also discards its points.
    ai->EnableScentTrail(false);
    EXPECT_EQ(ai->GetScentPointCount(), 0);
    ai->Remove();
}

TEST_F(AITest, AdvancingOnTheTargetStartsAFreshScentTrail) {
    Grunt();
    ProbeAI* ai = MakeAI();
    ai->EnableScentTrail(true);
    // Gives the trail something to lose, so the zero count after the advance means it was cleared.
    for (int i = 0; i < 3; ++i) {
        const float point[3] = {float(i), 0.0f, 0.0f};
        ai->AddScentPoint(point);
    }
    // The last known location is written directly, so the advance has somewhere to go without the
    // AI having to sight a target.
    ai->m_targetLastLoc[0] = 100.0f;
    ai->m_targetLastLoc[1] = 50.0f;
    ai->AdvanceOnTarget();
    EXPECT_EQ(ai->GetScentPointCount(), 0);
    EXPECT_EQ(ai->GetState(), AI_STATE_ADVANCE);
    // The advance resets the scent's last location to around the target's, while the trail itself
    // stays empty. The margin of 20 allows for a spot near the target instead of exactly on it.
    EXPECT_NEAR(ai->m_scentLastLoc[0], 100.0f, 20.0f);
    EXPECT_NEAR(ai->m_scentLastLoc[1], 50.0f, 20.0f);
    ai->EnableScentTrail(false);
    ai->Remove();
}

}  // namespace
