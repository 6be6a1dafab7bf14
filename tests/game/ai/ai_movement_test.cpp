// Where AIs start and go: start placement on marker splines and turrets,
// the marker boss's hops; how they react: sticky bombs, punches and
// collision exceptions, jet-pack landings; and the ladder picks and
// scaling places of turret missions.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/kiv_random.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/peasant_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// An AI whose class traits and inner state the tests set.
class TraitAI : public ProbeAI {
  public:
    using GenericAIObject::m_collisionZVel;
    using GenericAIObject::m_flags2;
    using GenericAIObject::m_flags3;
    using GenericAIObject::m_hideLoc;
    using GenericAIObject::m_markerSequenceMax;
    using GenericAIObject::m_markerSequenceMin;
    using GenericAIObject::m_markerTagMax;
    using GenericAIObject::m_markerTagMin;
    using GenericAIObject::m_scanDistance;
    using GenericAIObject::m_turboForce;
    // Both traits are forced to yes, so the behaviour under test does not depend on what the base
    // class answers.
    bool CanBeStartled() override { return true; }
    bool CanUseLadders() override { return true; }
    // Puts the AI straight into a state by number, as the landing test does with 184, without
    // playing through the events that lead there.
    void Enter(int32_t state) { SetState(state); }
};

// The tag range 5 to 5 leaves one group to choose from. The marker of tag 6 is a decoy at the
// mirrored place, so a choice that ignored the range would show up in the sign of the coordinates.
TEST_F(AITest, AStartMarkerOfASingleGroupAlwaysPlacesTheAIThere) {
    Templates({{"grunt", {PropValue::String("mode", "trigger_marker"), PropValue::Int("receive_trigger_activate", 1),
                          PropValue::Word("marker_tag_min", 5), PropValue::Word("marker_tag_max", 5),
                          PropValue::Bool("marker_startloc", true)}},
               {"marker_a", {PropValue::String("behavior", "marker"), PropValue::Int("marker_tag", 5),
                             PropValue::Int("sequence", 0)}},
               {"marker_b", {PropValue::String("behavior", "marker"), PropValue::Int("marker_tag", 6),
                             PropValue::Int("sequence", 0)}}});
    // The markers have to stand before the AI is made, because placement happens during its
    // creation: the location is read straight after MakeAI, with no frame run in between.
    Object* a = Make<MarkerObject>("marker_a", 30.0f, 40.0f, 0.0f);
    Object* b = Make<MarkerObject>("marker_b", -30.0f, -40.0f, 0.0f);
    // MakeAI asks for (5, 5), so (30, 40) can only come from the marker. Several passes guard
    // against a choice that is right just by chance.
    for (int i = 0; i < 5; ++i) {
        ProbeAI* ai = MakeAI();
        float at[3];
        ai->GetLocation(at);
        EXPECT_FLOAT_EQ(at[0], 30.0f);
        EXPECT_FLOAT_EQ(at[1], 40.0f);
        ai->Remove();
    }
    a->Remove();
    b->Remove();
}

// The mode finds its villager by number: obj_tag 12 on the grunt matches tag 12 on the villager.
// The villager is made first, since the bully state is expected as soon as the AI exists.
TEST_F(AITest, ABullyStandsOverItsVillagerWithoutHoldingItsPlace) {
    Templates({{"grunt", {PropValue::String("mode", "bully"), PropValue::Word("obj_tag", 12)}},
               {"villager", {PropValue::String("behavior", "peasant"), PropValue::Word("tag", 12)}}});
    PeasantObject* villager = Make<PeasantObject>("villager", 0.0f, -3.0f, 0.0f);
    // The wait in m_stateTimer2 differs from one AI to the next, so twenty fresh ones test the
    // range rather than a single value.
    for (int i = 0; i < 20; ++i) {
        ProbeAI* ai = MakeAI(0.0f, 0.0f, 0.0f);
        EXPECT_EQ(ai->GetState(), AI_STATE_BULLY_PEASANT);
        // Not holding: a target it finds draws it off its place.
        EXPECT_EQ(ai->m_flags & AI_HOLDING, 0u);
        // It first bullies after 10 to 30 s.
        EXPECT_GE(ai->m_stateTimer2, 10.0f);
        EXPECT_LE(ai->m_stateTimer2, 30.0f);
        ai->Remove();
    }
    villager->Remove();
}

TEST_F(AITest, AStartTurretThatIsMissingWarnsAndRemovesTheGunner) {
    Grunt({PropValue::String("mode", "turret"), PropValue::Word("obj_tag", 9)});
    // The capture must be open before MakeAI, because the warning is written while the gunner is
    // being placed.
    DebugCapture log;
    ProbeAI* ai = MakeAI();
    // The gunner has already removed itself, so this test makes no Remove call of its own. The
    // pointer is last used here, before the object system's update at the end.
    EXPECT_FALSE(ai->IsAlive());
    EXPECT_NE(log.All().find("AI : Can't find start turret\nturret tag 9\nkilling grunt"), std::string::npos)
        << log.All();
    m_objects->Update(0.0f);
}

TEST_F(AITest, TheMarkerBossAvoidsItsLastTwoMarkersButForTheSkip) {
    Grunt({PropValue::String("mode", "marker_boss"), PropValue::Int("marker_sequence_max", 2),
           PropValue::Word("marker_tag_min", 4), PropValue::Word("marker_tag_max", 4)});
    ProbeAI* ai = MakeAI();
    // Seeding after the AI is made keeps any random draws of its creation out of the sequence, so
    // the 200 hops are the same on each run.
    KIV_SRand(7);
    for (int i = 0; i < 200; ++i) {
        // Both values are read before the hop, since the hop shifts them: the old last becomes the
        // one before last, and the new pick becomes the last.
        const int32_t last = ai->GetMarkerLastSequence(), beforeLast = ai->GetMarkerLastSequence2();
        ai->MarkerBossNextPoint();
        const int32_t d = ai->GetMarkerLastSequence();
        ASSERT_GE(d, 0);
        ASSERT_LE(d, 2);
        ASSERT_EQ(ai->GetMarkerLastSequence2(), last);
        if (last > 2) continue;  // the first pick: anything
        if (beforeLast < 2) {
            // Both skipped; only the second skip, with the last above the
            // one before it, lands on the last.
            EXPECT_NE(d, beforeLast) << i;
            // With last 0 and before-last 1, both are barred and only 2 remains. With last 1 and
            // before-last 0, the pick may be 1 or 2, so a repeat of the last is tolerated there.
            if (last < beforeLast) EXPECT_NE(d, last) << i;
        } else {
            // Reached when the one before last is 2 or still holds its starting value. Just a
            // repeat of the last marker is ruled out here.
            EXPECT_NE(d, last) << i;
        }
    }
    ai->Remove();
}

TEST_F(AITest, AStickyBombOnAHoldingAIPanicsItInPlace) {
    Templates({{"grunt", {PropValue::String("mode", "ready_guard")}}, {"bomb", {}}});
    auto* ai = Make<TraitAI>("grunt");
    Object* bomb = Make<Object>("bomb");
    // The flag is set by hand before the hit, because OnHitBy chooses the new state within the
    // call; no frame runs before the check.
    ai->m_flags |= AI_HOLDING;
    ai->OnHitBy(bomb, nullptr, nullptr);
    EXPECT_EQ(ai->GetState(), 202);
    ai->Remove();
    bomb->Remove();
}

TEST_F(AITest, APunchedAICollectsOnlyWhatItHitsHard) {
    Grunt();
    auto* ai = Make<TraitAI>("grunt");
    ProbeAI* first = MakeAI(20.0f, 0.0f);
    ProbeAI* second = MakeAI(40.0f, 0.0f);
    ai->m_flags3 |= AI3_PUNCH_FLUNG;
    const float at[3] = {}, up[3] = {0.0f, 0.0f, 1.0f};
    // Both contacts pass the same point and normal and differ in strength: 80 enters the hit list
    // and 60 does not, so the threshold lies between them. The flung flag has to be set
    // beforehand.
    ai->OnContact(first, at, up, 80.0f, nullptr);
    ai->OnContact(second, at, up, 60.0f, nullptr);
    EXPECT_TRUE(ai->IsInHitList(first));
    EXPECT_FALSE(ai->IsInHitList(second));
    ai->Remove();
    first->Remove();
    second->Remove();
}

TEST_F(AITest, AnEnemyNeverKeepsThePlayerAsItsCollisionException) {
    Templates({{"grunt", {}}, {"player", {}}});
    Object* player = Make<Object>("player");
    // A plain object becomes the player through this pointer, which must be set before
    // SetNoCollide is asked. The fixture's TearDown clears it again.
    m_game->m_player = player;
    ProbeAI* ai = MakeAI();
    ai->SetNoCollide(player, true);
    EXPECT_EQ(ai->GetNoCollide(), nullptr);
    EXPECT_TRUE(ai->ShouldCollide(player));
    ai->Remove();
    player->Remove();
}

// Whether the kit holds a touching contact between the two objects' bodies.
bool Touching(PhysicsWorld* physics, Object* a, Object* b) {
    // The kit's callback takes no captures, so this struct travels through the user pointer,
    // carrying the body sought in and the answer out.
    struct Look {
        const PhysicsBody* other;
        bool found = false;
    } look{b->GetBody()};
    physics->GetKitWorld()->GetBodyContacts(
        a->GetBody(),
        [](void* user, const PK_BodyContact& c) {
            auto* l = static_cast<Look*>(user);
            // The result is kept once true; otherwise a later contact with some other body, such
            // as the ground, would erase the match.
            l->found = l->found || c.other == l->other;
        },
        &look);
    return look.found;
}

// Taking another character as its collision exception ends the contact
// the two already have, as it would be in a world loaded there; giving
// the exception up brings it back.
TEST_F(AITest, ACollisionExceptionEndsTheTouchTheTwoAlreadyHave) {
    Grunt();
    FlatGround();
    // Each character has a radius of 2 and the centres are 3.5 apart, less than the 4 at which
    // they would just touch, so they overlap by 0.5 from the start.
    ProbeAI* a = MakeAI(5.0f, 5.0f, 2.0f);
    ProbeAI* b = MakeAI(8.5f, 5.0f, 2.0f);
    Run(0.2f);
    ASSERT_TRUE(Touching(m_physics, a, b));
    // The exception is set on one side only, yet it must end the contact for the pair. A frame
    // follows each change so that the physics step can act on it before the contacts are read.
    a->SetNoCollide(b, true);
    Frame();
    EXPECT_FALSE(Touching(m_physics, a, b));
    a->SetNoCollide(b, false);
    Frame();
    EXPECT_TRUE(Touching(m_physics, a, b));
    a->Remove();
    b->Remove();
}

TEST_F(AITest, AJetLaunchLandingOnOpenGroundFalls) {
    Grunt();
    auto* ai = Make<TraitAI>("grunt");
    ai->Enter(184);
    // OnCollision only marks the collision as pending; the state changes in HandleCollisionEvent.
    // The null object stands for ground rather than another character, and the assertion stops the
    // test if there is nothing to handle.
    ai->OnCollision(nullptr, nullptr, nullptr, 0);
    ASSERT_NE(ai->GetAIFlags3() & AI3_COLLISION_PENDING, 0u);
    ai->HandleCollisionEvent();
    EXPECT_EQ(ai->GetState(), AI_STATE_FALLING);
    EXPECT_EQ(ai->GetNextState(), AI_STATE_RELOAD_STANCE);
    ai->Remove();
}

TEST_F(AITest, ASecondLadderPickWithinTheDelayFindsNothing) {
    Templates({{"marker_a", {PropValue::String("behavior", "marker"), PropValue::Int("marker_tag", 20),
                             PropValue::Int("sequence", 0)}},
               {"marker_b", {PropValue::String("behavior", "marker"), PropValue::Int("marker_tag", 21),
                             PropValue::Int("sequence", 0)}},
               {"grunt", {}}});
    Object* a = Make<MarkerObject>("marker_a", 10.0f, 0.0f, 0.0f);
    Object* b = Make<MarkerObject>("marker_b", 20.0f, 0.0f, 0.0f);
    AITimer& timer = m_game->m_baseDefendTimers.ladder;
    timer = AITimer{};
    // Equal bounds make the delay exactly 5 seconds, whatever is drawn between them. The timer
    // belongs to the game, not to the AI.
    timer.minDelay = timer.maxDelay = 5.0f;
    ProbeAI* ai = MakeAI();
    const uint32_t first = ai->PickLadderPath(20, 21);
    EXPECT_TRUE(first == 20 || first == 21) << first;
    // The clock has not moved since the first pick, so the delay is still running; 0 means that no
    // path was picked.
    EXPECT_EQ(ai->PickLadderPath(20, 21), 0u);
    // A range from data the wrong way round is refused, even after the delay.
    g_kivClock.now += 10.0f;
    // The refusal must not start the delay anew: the valid pick that follows comes at the same
    // clock time and still has to succeed.
    EXPECT_EQ(ai->PickLadderPath(21, 20), 0u);
    EXPECT_NE(ai->PickLadderPath(20, 21), 0u);
    ai->Remove();
    a->Remove();
    b->Remove();
}

TEST_F(AITest, OneScalingPlaceAdmitsOneScaler) {
    Templates({{"marker_a", {PropValue::String("behavior", "marker"), PropValue::Int("marker_tag", 30),
                             PropValue::Int("sequence", 0)}},
               {"marker_b", {PropValue::String("behavior", "marker"), PropValue::Int("marker_tag", 31),
                             PropValue::Int("sequence", 0)}},
               {"grunt", {}}});
    auto* a = Make<MarkerObject>("marker_a", 10.0f, 0.0f, 0.0f);
    auto* b = Make<MarkerObject>("marker_b", 20.0f, 0.0f, 0.0f);
    a->SetInteractionBusy(true);
    b->SetInteractionBusy(true);
    // Two markers are available but one scaler is allowed, so the second AI is turned away by the
    // limit and not for want of a marker.
    m_game->m_aiGlobals.maxScale = 1;
    auto* first = Make<TraitAI>("grunt");
    auto* second = Make<TraitAI>("grunt");
    EXPECT_TRUE(first->GoClimbLadder());
    EXPECT_FALSE(second->GoClimbLadder());
    // Waiting for a firing slot, the second may take a place over.
    second->Enter(AI_STATE_WAIT_FOR_FIRING_SLOT);
    // The handover happens inside this call, with no frame run. The second AI must therefore be in
    // the waiting state already, or it would not be there to receive the place.
    first->LeaveScalers();
    // The place was handed on: the second AI took it.
    EXPECT_NE(second->GetAIFlags2() & AI2_SCALING_SLOT, 0u);
    first->Remove();
    second->Remove();
    a->Remove();
    b->Remove();
}

}  // namespace
