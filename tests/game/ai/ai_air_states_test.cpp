// The states of an AI out of its own control: falling and parachuting, the
// hit reactions by health, the monk's arrival, the jet-pack hop's glide and
// the glove's pull; and the cover and jet-pack choices that lead into them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/kiv_random.h"
#include "game/ai/generic_ai_object.h"
#include "game/levelobjects/hiding_object.h"
#include "game/objects/object_system.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// An AI whose inner state the tests set, that records the animation types it plays.
class AirAI : public ProbeAI {
  public:
    using GenericAIObject::DispatchState;
    using GenericAIObject::m_animationFinished;
    using GenericAIObject::m_fallTimer;
    using GenericAIObject::m_flags2;
    using GenericAIObject::m_flags3;
    using GenericAIObject::m_hideLoc;
    using GenericAIObject::m_initialDist;
    using GenericAIObject::m_longHitPCT;
    using GenericAIObject::m_nextAnimType;
    using GenericAIObject::m_nextState;
    using GenericAIObject::m_parachute;
    using GenericAIObject::m_scanDistance;
    using GenericAIObject::m_target;
    using GenericAIObject::m_turboForce;
    void PlayAnimType(int32_t type, bool loop, bool mirror, bool setDirectly, bool randomStart,
                      uint32_t flag) override {
        // Recorded before the call is passed on, so the last entry is the latest request whatever
        // the base class makes of it.
        played.push_back({type, loop});
        GenericAIObject::PlayAnimType(type, loop, mirror, setDirectly, randomStart, flag);
    }
    void PlayAnimTypeLayered(int32_t main, int32_t second, int32_t third, int32_t fourth, bool loop, uint32_t flag,
                             float u, float v) override {
        // Only the main type is kept; the three other layers and the blend values do not reach the
        // record.
        played.push_back({main, loop});
        GenericAIObject::PlayAnimTypeLayered(main, second, third, fourth, loop, flag, u, v);
    }
    // A contact the test gives it (what it stands on), else the body's own.
    bool GetContact(Object** object, float* normal, const char** materialName, float minNormalZ) override {
        // With standingOn left null the real contact decides, so tests that land on the ground are
        // not affected by this override.
        if (standingOn == nullptr) return GenericAIObject::GetContact(object, normal, materialName, minNormalZ);
        if (object != nullptr) *object = standingOn;
        // The made-up contact is level ground, normal straight up, and minNormalZ is not looked
        // at. Each output may be null.
        if (normal != nullptr) normal[0] = normal[1] = 0.0f, normal[2] = 1.0f;
        if (materialName != nullptr) *materialName = nullptr;
        return true;
    }
    Object* standingOn = nullptr;
    bool HasDeathAnims() override { return deathAnims; }
    // Off by default. Tests that need a killed AI to enter AI_STATE_DEATH_ANIM turn it on before
    // the kill.
    bool deathAnims = false;
    // It falls as the soldiers do (its table names a fall).
    bool CanFall() override { return true; }
    void Enter(int32_t state) { SetState(state); }
    // One state step with the animation taken as finished.
    void StepFinished() {
        // Set again on each step, so a test can walk through states one at a time without waiting
        // for an animation to run out.
        m_animationFinished = true;
        DispatchState(g_kivClock.dt);
    }
    struct Play {
        int32_t type;
        bool loop;
    };
    std::vector<Play> played;
};

// A hiding object with one spot of kind 1 at a point; it needs no shielding (kind 2).
class OneSpotCover : public HidingObject {
  public:
    int32_t GetHidingKind() override { return 2; }
    // The count and IsSpotFree both follow from occupant, so a test that clears the pointer frees
    // the spot completely.
    int32_t GetHiderCount() override { return occupant != nullptr ? 1 : 0; }
    int32_t GetMaxHiders() override { return 1; }
    int32_t GetSpotCount() override { return 1; }
    bool IsSpotFree(int32_t) override { return occupant == nullptr; }
    // The spot lies at the object's own location and faces along +x; the index and the other
    // arguments make no difference.
    void GetSpotTransform(float* position, float* facing, int32_t, int32_t, int32_t, Object*, KIV_Matrix*) override {
        if (position != nullptr) GetLocation(position);
        if (facing != nullptr) facing[0] = 1.0f, facing[1] = 0.0f, facing[2] = 0.0f;
    }
    int32_t GetSpotKind(int32_t) override { return 1; }
    void OccupySpot(Object* who, int32_t) override { occupant = who; }
    // Whoever asks, the spot is freed; the caller is not compared with the occupant.
    void ReleaseSpot(Object*, int32_t) override { occupant = nullptr; }
    void BlockSpot(int32_t) override {}
    // A plain pointer that holds no reference. Tests read it to see who took the spot and clear it
    // by hand between rounds.
    Object* occupant = nullptr;
};

class AirStatesTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        // Make looks objects up by these names, so they are registered once the base fixture has
        // built the world. "captain_parachute" is here for the fall tests; one test below rebuilds
        // the world without it.
        Templates({{"grunt", {}}, {"captain_parachute", {}}, {"turbo", {}}, {"cover", {}}, {"thing", {}}});
    }
    static void Velocity(Object* o, float vx, float vy, float vz) {
        const float v[3] = {vx, vy, vz};
        o->SetLinearVelocity(v);
    }
    static float VelocityZ(Object* o) {
        float v[3];
        o->GetLinearVelocity(v);
        return v[2];
    }
    // The AI in the air, falling into the guard state it came from.
    AirAI* Faller(float z) {
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, z);
        // The landing goes to this state and plays the stored animation types. A test may still
        // change the state after Faller returns, as no frame has run yet.
        ai->m_nextState = AI_STATE_GUARD;
        for (int32_t& type : ai->m_nextAnimType) type = AI_ANIM_ATTENTION;
        ai->m_fallTimer = 5.0f;
        ai->Enter(AI_STATE_FALLING);
        return ai;
    }
};

TEST_F(AirStatesTest, AnAIDroppedFromHeightFallsAndLandsIntoItsStateAgain) {
    FlatGround();
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 80.0f);
    ai->Enter(AI_STATE_GUARD);
    const std::vector<int32_t> states = RunStates(ai, 6.0f);
    // Three entries at least: the guard state it starts in, the fall, and the guard state again
    // after landing.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[1], AI_STATE_FALLING);
    EXPECT_EQ(states.back(), AI_STATE_GUARD);
    EXPECT_TRUE(ai->IsAlive() && !ai->IsDead());
    ai->Remove();
}

TEST_F(AirStatesTest, ALandingLoopsTheStoredTypesExceptIntoTheBullyStates) {
    FlatGround();
    const struct {
        int32_t next;
        bool loop;
    } cases[] = {{AI_STATE_GUARD, true}, {AI_STATE_BULLY_ALERT, false}, {AI_STATE_BULLY_END, false}};
    for (const auto& c : cases) {
        // Half a unit above the ground, so the landing comes within a few frames.
        AirAI* ai = Faller(0.5f);
        ai->m_nextState = c.next;
        // The limit of 30 frames turns a landing that never comes into a failed assertion instead
        // of an endless loop.
        for (int i = 0; i < 30 && ai->GetState() == AI_STATE_FALLING; ++i) Frame();
        ASSERT_EQ(ai->GetState(), c.next);
        ASSERT_FALSE(ai->played.empty());
        EXPECT_EQ(ai->played.back().type, AI_ANIM_ATTENTION);
        EXPECT_EQ(ai->played.back().loop, c.loop) << c.next;
        ai->Remove();
    }
}

TEST_F(AirStatesTest, AFallOfMoreThanFiveSecondsWithoutGroundKills) {
    // This test lays no ground, so nothing but the fall timer of 5 seconds can end the fall.
    AirAI* ai = Faller(500.0f);
    ai->AddReference();  // the dead body is removed
    // About 4.8 seconds in steps of a thirtieth, just short of the limit; the second loop carries
    // the fall to about 5.3 seconds, past it.
    for (float t = 0.0f; t < 4.8f; t += 1.0f / 30.0f) Frame();
    EXPECT_FALSE(ai->IsDead());
    EXPECT_EQ(ai->GetState(), AI_STATE_FALLING);
    for (float t = 0.0f; t < 0.5f; t += 1.0f / 30.0f) Frame();
    // Either answer will do, as the body may be dead but still present or already removed. The
    // reference taken above keeps the pointer valid for both calls.
    EXPECT_TRUE(ai->IsDead() || !ai->IsAlive());
    ai->DropReference();
}

// A soldier killed as it falls (the topsy-turvy's fall ends so) plays its
// death where it is: the keyframed body does not keep its fall speed and
// sink into the ground.
TEST_F(AirStatesTest, ASoldierKilledInItsFallDiesWhereItIsNotSinkingIntoTheGround) {
    FlatGround();
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 1.0f);
    // With death animations the kill leads to AI_STATE_DEATH_ANIM, the state in which the body is
    // held in place.
    ai->deathAnims = true;
    ai->AddReference();  // the dead body is removed
    // A kept speed of 60 would sink the body 2 units in a frame of a thirtieth, four times the
    // tolerance below, so the first frame would already show it.
    Velocity(ai, 0.0f, 0.0f, -60.0f);
    ai->Kill(nullptr);
    EXPECT_EQ(ai->GetState(), AI_STATE_DEATH_ANIM);
    for (int frame = 0; frame < 10 && ai->IsAlive(); ++frame) {
        Frame();
        float at[3];
        ai->GetLocation(at);
        EXPECT_NEAR(at[2], 1.0f, 0.5f) << "frame " << frame;
    }
    ai->DropReference();
}

TEST_F(AirStatesTest, AParachuteOpensOnlyBelowTheSinkSpeed) {
    AirAI* ai = Faller(500.0f);
    ai->m_flags3 |= AI3_MAY_PARACHUTE;
    // 25 down is not yet fast enough and 30 is. The state is dispatched directly, with no frame
    // between, so the speed set here is the one the check sees.
    Velocity(ai, 0.0f, 0.0f, -25.0f);
    ai->DispatchState(g_kivClock.dt);
    EXPECT_EQ(ai->m_parachute, nullptr);
    Velocity(ai, 0.0f, 0.0f, -30.0f);
    ai->DispatchState(g_kivClock.dt);
    // An assertion that stops the test, since the next lines use the pointer.
    ASSERT_NE(ai->m_parachute, nullptr);
    // The parachute is locked to the AI, so it follows the AI down.
    EXPECT_EQ(ai->m_parachute->GetLockParent(), ai);
    EXPECT_EQ(ai->played.back().type, 98);
    // Still falling fast: the same parachute.
    Object* chute = ai->m_parachute;
    ai->DispatchState(g_kivClock.dt);
    EXPECT_EQ(ai->m_parachute, chute);
    ai->Remove();
}

TEST_F(AirStatesTest, AnAIWithoutTheParachuteTemplateFallsOnWithoutOne) {
    // SetUp has already registered the parachute template. Calling the base class by name rebuilds
    // the world without running this fixture's SetUp, which would register it again.
    ObjectWorldTest::TearDown();
    ObjectWorldTest::SetUp();
    Templates({{"grunt", {}}});
    AirAI* ai = Faller(500.0f);
    ai->m_flags3 |= AI3_MAY_PARACHUTE;
    // Faster than the 30 that opens a parachute in the test above, so only the absent template can
    // keep it from opening.
    Velocity(ai, 0.0f, 0.0f, -40.0f);
    ai->DispatchState(g_kivClock.dt);
    EXPECT_EQ(ai->m_parachute, nullptr);
    EXPECT_EQ(ai->GetState(), AI_STATE_FALLING);
    ai->Remove();
}

TEST_F(AirStatesTest, TheLongHitReactionComesOnlyAtOrBelowItsShareOfHealth) {
    const struct {
        float health;  // of 50
        bool longReaction;
    } cases[] = {{50.0f, false}, {25.5f, false}, {25.0f, true}, {5.0f, true}};
    // The share is 50 percent of a health of 50, so the limit is 25. 25.5 is 51 percent and gets
    // no long reaction; exactly 25 does.
    for (const auto& c : cases) {
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
        ai->m_longHitPCT = 50.0f;
        ai->SetHealth(c.health);
        ai->Enter(AI_STATE_HIT_LIGHT);
        ai->StepFinished();
        if (c.longReaction) {
            EXPECT_EQ(ai->GetState(), AI_STATE_LONG_HIT_RECOVER) << c.health;
            ASSERT_FALSE(ai->played.empty());
            // The long hit has a run of five types, from AI_ANIM_HIT_LONG to 4 above it, and any
            // of them is accepted.
            EXPECT_GE(ai->played.back().type, AI_ANIM_HIT_LONG);
            EXPECT_LE(ai->played.back().type, AI_ANIM_HIT_LONG + 4);
        } else {
            // Above the limit the AI must still leave the light reaction. Where it goes is left
            // open; only the long recovery is ruled out.
            EXPECT_NE(ai->GetState(), AI_STATE_LONG_HIT_RECOVER) << c.health;
            EXPECT_NE(ai->GetState(), AI_STATE_HIT_LIGHT) << c.health;
        }
        ai->Remove();
    }
}

TEST_F(AirStatesTest, AHitDuringTheLightReactionHoldsTheRecoveryOneFrameOnly) {
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
    ai->Enter(AI_STATE_HIT_LIGHT);
    // The flag stands for a new hit that came during the reaction. The first step uses it up and
    // stays; the second finds it gone and moves on, so one hit cannot hold the AI here for ever.
    ai->m_flags |= AI_WAS_HIT;
    ai->StepFinished();
    EXPECT_EQ(ai->GetState(), AI_STATE_HIT_LIGHT);
    ai->StepFinished();
    EXPECT_NE(ai->GetState(), AI_STATE_HIT_LIGHT);
    ai->Remove();
}

TEST_F(AirStatesTest, TheHitRecoveryTakesTheSplineBeforeTheBarricadeBeforeTheHold) {
    // Each row drops the condition that won the row before: with all three set the spline wins,
    // without it the barricade, and holding counts only when it stands alone.
    const struct {
        uint32_t flags, flags2;
        int32_t state;
    } cases[] = {
        {AI_BEHIND_BARRICADE | AI_HOLDING, AI2_HIT_ON_SPLINE_KEY, AI_STATE_ON_SPLINE},
        {AI_BEHIND_BARRICADE | AI_HOLDING, 0, AI_STATE_BARRICADE_RELOAD},
        {AI_HOLDING, 0, AI_STATE_GUARD_FALL},
    };
    for (const auto& c : cases) {
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
        ai->Enter(AI_STATE_HIT_HEAVY);
        ai->m_flags |= c.flags;
        ai->m_flags2 |= c.flags2;
        ai->StepFinished();
        EXPECT_EQ(ai->GetState(), c.state);
        // The spline key is good for one recovery. Left set, it would send the next hit to the
        // spline as well.
        EXPECT_EQ(ai->GetAIFlags2() & AI2_HIT_ON_SPLINE_KEY, 0u);
        ai->Remove();
    }
}

TEST_F(AirStatesTest, AMonkStartingAboveItsPointArrivesAtOnce) {
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 40.0f);
    // The point lies 40 units straight below the AI, so the level distance is 0. A share of the
    // way worked out by dividing by that distance would not be finite, hence the checks on the
    // height and the fade.
    ai->m_hideLoc[0] = 50.0f, ai->m_hideLoc[1] = 50.0f, ai->m_hideLoc[2] = 0.0f;
    ai->Enter(240);
    ai->DispatchState(g_kivClock.dt);
    EXPECT_EQ(ai->m_initialDist, 0.0f);
    // One step is enough: with no level distance to cover, the AI is idle and fully visible at
    // once.
    EXPECT_EQ(ai->GetState(), AI_STATE_IDLE);
    float at[3];
    ai->GetLocation(at);
    EXPECT_FLOAT_EQ(at[0], 50.0f);
    EXPECT_FLOAT_EQ(at[1], 50.0f);
    EXPECT_TRUE(std::isfinite(at[2]));
    EXPECT_FLOAT_EQ(ai->GetFade(), 1.0f);
    ai->Remove();
}

TEST_F(AirStatesTest, AHopTowardsALevelLandingFliesOnStraight) {
    // Two ways to have no usable fall time. With 0.5 the landing is at the AI's own height of 30,
    // so there is no drop; with 0 the landing is 30 lower, but nothing pulls the AI down to it.
    const float antiGravities[] = {0.5f, 0.0f};
    for (float antiGravity : antiGravities) {
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 30.0f);
        ai->m_turboGlideAntiGravity = antiGravity;
        ai->m_hideLoc[0] = 100.0f, ai->m_hideLoc[1] = 50.0f;
        ai->m_hideLoc[2] = antiGravity == 0.0f ? 0.0f : 30.0f;
        // The motion is along y while the landing lies along +x, so any steering towards it would
        // show as a speed in x.
        Velocity(ai, 0.0f, 10.0f, -1.0f);
        ai->Enter(196);
        ai->DispatchState(g_kivClock.dt);
        float v[3];
        ai->GetLinearVelocity(v);
        for (float c : v) EXPECT_TRUE(std::isfinite(c));
        EXPECT_FLOAT_EQ(v[0], 0.0f);
        EXPECT_FLOAT_EQ(v[1], 10.0f);
        EXPECT_EQ(ai->GetState(), AI_STATE_JET_GLIDE);
        // The glide still has its follow-up state, though the velocity was left alone.
        EXPECT_EQ(ai->GetNextState(), 195);
        ai->Remove();
    }
}

TEST_F(AirStatesTest, AHopAboveItsLandingAimsToReachItOnTheWayDown) {
    // With a full pull of 64.3481 the fall time is the root of 2 * 32.174 / 64.3481, which is 1
    // second. The starting speed of 1 down does not enter into it: counted in, it would shorten
    // the fall and give about 20.3 instead of 20.
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 64.3481f * 0.5f);
    ai->m_turboGlideAntiGravity = 1.0f;
    ai->m_hideLoc[0] = 70.0f, ai->m_hideLoc[1] = 50.0f, ai->m_hideLoc[2] = 0.0f;
    Velocity(ai, 0.0f, 0.0f, -1.0f);
    ai->Enter(196);
    ai->DispatchState(g_kivClock.dt);
    float v[3];
    ai->GetLinearVelocity(v);
    // A fall of g/2 takes one second: 20 units in it.
    EXPECT_NEAR(v[0], 20.0f, 0.01f);
    EXPECT_NEAR(v[1], 0.0f, 0.01f);
    ai->Remove();
}

TEST_F(AirStatesTest, TheGlovesPullLaunchesDownwardCurvedAndWithoutAPlayerIsAPlainFall) {
    m_game->m_aiGlobals.bofSpeedFactor = 1.0f;
    m_game->m_aiGlobals.bofGravityFactor = 1.0f;
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
    ai->m_moveSpeed = 30.0f;
    ai->Enter(411);
    ai->DispatchState(g_kivClock.dt);
    // The first step of the state makes the launch and marks the AI as flung, player or not.
    EXPECT_NE(ai->m_flags3 & AI3_FLUNG, 0u);
    float v[3];
    ai->GetLinearVelocity(v);
    // With no player there is no direction to pull in, so no speed in x appears.
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    ai->Remove();

    // The player stands 60 units along +x at the AI's height, so the pull must give a positive x
    // speed. A new AI is made at the same start, as the first one is already flung.
    Object* player = Make<Object>("thing", 110.0f, 50.0f, 0.0f);
    m_game->m_player = player;
    ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
    ai->m_moveSpeed = 30.0f;
    ai->Enter(411);
    ai->DispatchState(g_kivClock.dt);
    ai->GetLinearVelocity(v);
    EXPECT_GT(v[0], 0.0f);
    // Under downward gravity a launch at a point level with it rises first.
    EXPECT_GT(v[2], 0.0f);
    ai->Remove();
    player->Remove();
}

// The ground a pulled AI rises from is no landing: only once it has left the
// ground does a touch of the world end its flight.
TEST_F(AirStatesTest, APulledAIIsDownedByItsLandingNotByTheGroundItRoseFrom) {
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
    ai->Enter(411);
    Velocity(ai, 0.0f, 0.0f, -1.0f);
    const float up[3] = {0.0f, 0.0f, 1.0f};
    // A touch of the ground from above, before the AI is flung, leaves no pending collision, so
    // handling the event changes nothing.
    ai->OnCollision(nullptr, nullptr, up, 0);
    EXPECT_EQ(ai->m_flags3 & AI3_COLLISION_PENDING, 0u);
    ai->HandleCollisionEvent();
    EXPECT_EQ(ai->GetState(), 411);
    EXPECT_FALSE(ai->IsDead());
    // Set by hand in place of the launch step. The second contact is the same as the first, so
    // this flag alone makes the difference.
    ai->m_flags3 |= AI3_FLUNG;  // in the air now
    ai->OnCollision(nullptr, nullptr, up, 0);
    EXPECT_NE(ai->m_flags3 & AI3_COLLISION_PENDING, 0u);
    ai->HandleCollisionEvent();
    EXPECT_TRUE(ai->IsDead());
    ai->Remove();
}

// A flung body that comes down where it has death animations lies where it
// landed: made keyframed for its death, it does not slide on at its flight's
// speed and sink into the ground.
TEST_F(AirStatesTest, AFlungBodyLiesWhereItLandsNotSlidingOnIntoTheGround) {
    FlatGround();
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
    ai->deathAnims = true;
    ai->AddReference();                                // the dead body is removed
    // The body comes to rest first, so that settling on the ground is not mistaken for the slide
    // the test looks for.
    for (int frame = 0; frame < 10; ++frame) Frame();  // on the ground
    ai->Enter(AI_STATE_FLUNG);
    ai->m_flags3 |= AI3_FLUNG;
    // If the speed were kept, a frame of a thirtieth would carry the body 1 unit along x, twice
    // the tolerance below.
    Velocity(ai, 30.0f, 0.0f, -20.0f);
    float landed[3];
    ai->GetLocation(landed);
    const float up[3] = {0.0f, 0.0f, 1.0f};
    ai->OnCollision(nullptr, nullptr, up, 0);
    ai->HandleCollisionEvent();
    ASSERT_EQ(ai->GetState(), AI_STATE_DEATH_ANIM);
    for (int frame = 0; frame < 10 && ai->IsAlive(); ++frame) {
        Frame();
        float at[3];
        ai->GetLocation(at);
        EXPECT_NEAR(at[0], landed[0], 0.5f) << "frame " << frame;
        EXPECT_NEAR(at[2], landed[2], 0.5f) << "frame " << frame;
    }
    ai->DropReference();
}

// --- Cover and jet-pack choices ------------------------------------------------------------------

class CoverChoiceTest : public AirStatesTest {
  protected:
    void SetUp() override {
        AirStatesTest::SetUp();
        // The floor inside the border is open, so no inner cell stands between an AI and its spot.
        Grid({"##########", "#........#", "#........#", "#........#", "#........#", "#........#",
              "#........#", "#........#", "#........#", "##########"});
    }
};

TEST_F(CoverChoiceTest, AJetPackCarrierNeverTakesABuildingSpot) {
    auto* cover = Make<OneSpotCover>("cover", 30.0f, 50.0f, 0.0f);
    // The round without a jet pack comes first and shows that the spot can be taken at all, so the
    // refusal in the second round must come from the jet pack.
    for (bool jetpack : {false, true}) {
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
        ai->m_scanDistance = 100.0f;
        ai->SetJetpack(jetpack);
        ASSERT_EQ(ai->GetJetpack() != nullptr, jetpack);
        ai->FindHidingSpot(0, 1, 0);
        EXPECT_EQ(cover->occupant == ai, !jetpack);
        if (jetpack) EXPECT_EQ(ai->GetState(), AI_STATE_RELOAD_STANCE);
        // Both rounds share the cover. Left occupied by the first AI, the spot would be refused in
        // the second round for the wrong reason.
        cover->occupant = nullptr;
        ai->Remove();
    }
    cover->Remove();
}

TEST_F(CoverChoiceTest, ASpotBeyondTheThreatIsSkippedUnlessTheAIIsNearerToIt) {
    Object* player = Make<Object>("thing", 60.0f, 50.0f, 0.0f);
    m_game->m_player = player;
    const struct {
        float spotX;
        bool taken;
    } cases[] = {{80.0f, false}, {58.0f, true}, {30.0f, true}};
    // The player is 10 units from the AI, on the +x side. The spot at 80 is 30 away behind the
    // player and is skipped; the one at 58 is 8 away, nearer than the player; the one at 30 is 20
    // away, but on the other side.
    for (const auto& c : cases) {
        auto* cover = Make<OneSpotCover>("cover", c.spotX, 50.0f, 0.0f);
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
        ai->m_scanDistance = 100.0f;
        ai->FindHidingSpot(0, 1, 0);
        EXPECT_EQ(cover->occupant == ai, c.taken) << c.spotX;
        ai->Remove();
        cover->Remove();
    }
    player->Remove();
}

TEST_F(CoverChoiceTest, JumpOnAnimationsAlternate) {
    // The counters are shared by all AIs and outlive a test, so they are reset to make the order
    // independent of what ran before.
    GenericAIObject::ResetTurretAnimCounters();
    Object* turret = Make<Object>("thing", 60.0f, 50.0f, 0.0f);
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
        DebugCapture capture;
        ai->JumpOnTurret(turret);
        const std::string all = capture.All();
        // The longer name must be looked for first: the shorter one is its beginning and would be
        // found in both cases.
        names.push_back(all.find("grunt_turret_jump_on_1") != std::string::npos ? "grunt_turret_jump_on_1"
                                                                                : "grunt_turret_jump_on");
        ai->Remove();
    }
    EXPECT_NE(names[0], names[1]);
    // The third AI is back at the first name, so the choice passes from one AI to the next.
    EXPECT_EQ(names[0], names[2]);
    turret->Remove();
}

TEST_F(CoverChoiceTest, AHopStartingDownwardIsLiftedToFive) {
    // The marker is 10 units ahead and 200 below, so a launch aimed at it would start downward;
    // that speed is replaced by 5 upward.
    auto* marker = Make<OneSpotCover>("cover", 60.0f, 50.0f, -200.0f);
    // The hop picks its landing from this list, so making the object alone would not be enough.
    marker->AddToList(Object::System()->GetList(OBJLIST_JUMP_MARKERS));
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
    ai->m_jumpMinDistance = 0.0f;
    ai->m_jumpMaxDistance = 100.0f;
    ai->m_moveSpeed = 10.0f;
    ai->m_turboAntiGravity = 1.0f;
    ASSERT_TRUE(ai->JetpackHop(true));
    EXPECT_FLOAT_EQ(VelocityZ(ai), 5.0f);
    EXPECT_NE(ai->GetAIFlags() & AI_JET_FLIGHT, 0u);
    ai->Remove();
    marker->Remove();
}

// A jet-pack carrier advancing on its target hops from open ground (here
// to the jump marker); standing on an object it flies off ahead instead
// (JetAdvance, then the advance). Without a jet pack it walks (Advance).
TEST_F(CoverChoiceTest, AJetPackCarrierAdvancesByAHopOrFromAnObjectByFlight) {
    Object* target = Make<Object>("thing", 90.0f, 50.0f, 0.0f);
    auto* marker = Make<OneSpotCover>("cover", 60.0f, 50.0f, 0.0f);
    marker->AddToList(Object::System()->GetList(OBJLIST_JUMP_MARKERS));
    Object* roof = Make<Object>("thing", 50.0f, 50.0f, -3.0f);
    // The AI, target and marker are the same in each row; only the jet pack and what the AI stands
    // on decide the state.
    const struct {
        bool jetpack;
        Object* standingOn;
        int32_t state;
    } cases[] = {
        {false, nullptr, AI_STATE_ADVANCE}, {true, roof, AI_STATE_JET_ADVANCE}, {true, nullptr, 196}};
    for (const auto& c : cases) {
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
        ai->SetJetpack(c.jetpack);
        ai->standingOn = c.standingOn;
        // The target is a held reference, so it is set through HoldObject and not by plain
        // assignment.
        ai->HoldObject(ai->m_target, target);
        ai->m_jumpMinDistance = 0.0f;
        ai->m_jumpMaxDistance = 100.0f;
        ai->m_moveSpeed = 10.0f;
        ai->m_turboAntiGravity = 1.0f;
        ai->AdvanceOnTarget();
        EXPECT_EQ(ai->GetState(), c.state) << c.jetpack << " " << (c.standingOn != nullptr);
        if (c.state == AI_STATE_JET_ADVANCE) EXPECT_EQ(ai->GetNextState(), AI_STATE_ADVANCE);
        // The hop claims its landing marker as it starts, which keeps another AI from choosing the
        // same one.
        if (c.state == 196) EXPECT_EQ(marker->occupant, ai);
        // The marker serves all rows, so it is freed for the next one.
        marker->occupant = nullptr;
        ai->Remove();
    }
    roof->Remove();
    marker->Remove();
    target->Remove();
}

// A soldier whose fire pattern has ended runs for cover; its target draws
// out of reach on the way. Sent to stay in cover (as an advance with no way
// on, or a marker's "hide" key, sends it), it keeps its spot and reloads
// where it stands (CoverReload); its reload over, with nothing in sight, it
// gives the spot up and goes back to where it started. Not staying, it
// gives the spot up at once and reloads in the open (ReloadStance).
TEST_F(CoverChoiceTest, ASoldierStayingInCoverReloadsHoldingItsSpotWhenItsTargetDrawsOff) {
    for (bool stay : {true, false}) {
        auto* cover = Make<OneSpotCover>("cover", 30.0f, 50.0f, 0.0f);
        Object* target = Make<Object>("thing", 200.0f, 50.0f, 0.0f);
        auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
        ai->m_scanDistance = 40.0f;
        // A weapon that is not ready gives the AI a reload to do once it reaches the cover.
        ai->m_flags &= ~AI_WEAPON_READY;
        ASSERT_TRUE(ai->FindHidingSpot(0, 1, stay ? 1 : 0)) << stay;
        ASSERT_EQ(ai->GetState(), AI_STATE_RUN_TO_COVER_SPOT) << stay;
        ASSERT_EQ(cover->occupant, ai) << stay;
        // The target, 150 units off, is beyond twice the scan distance.
        ai->HoldObject(ai->m_target, target);
        // Cleared so that the last entry checked below can only come from the arrival.
        ai->played.clear();
        ai->StepFinished();
        EXPECT_EQ(ai->m_target, nullptr) << stay;
        EXPECT_EQ(ai->GetState(), stay ? AI_STATE_COVER_RELOAD : AI_STATE_RELOAD_STANCE) << stay;
        EXPECT_EQ(cover->occupant == ai, stay) << stay;
        ASSERT_FALSE(ai->played.empty()) << stay;
        EXPECT_EQ(ai->played.back().type, AI_ANIM_RELOAD_BL) << stay;
        // The reload has only begun at this point; the weapon counts as ready when its animation
        // has finished.
        EXPECT_EQ(ai->GetAIFlags() & AI_WEAPON_READY, 0u) << stay;
        if (stay) {
            // This step ends the reload. The weapon is ready, the spot is released for others, and
            // with no target the AI sets off for its starting point.
            ai->StepFinished();
            EXPECT_NE(ai->GetAIFlags() & AI_WEAPON_READY, 0u);
            EXPECT_EQ(ai->GetState(), AI_STATE_RETURN_TO_START);
            EXPECT_EQ(cover->occupant, nullptr);
        }
        ai->Remove();
        target->Remove();
        cover->Remove();
    }
}

TEST_F(CoverChoiceTest, ATargetFortyUnitsAwayLaunchesStraightUp) {
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 0.0f);
    ai->m_turboForce = 4000.0f;
    ai->m_moveSpeed = 30.0f;
    ai->m_hideLoc[0] = 90.0f, ai->m_hideLoc[1] = 50.0f;
    // The AI starts with a level speed of 5, so the zeros below show that the launch clears it and
    // does not merely add an upward speed.
    Velocity(ai, 3.0f, 4.0f, 0.0f);
    ai->JetpackLaunch();
    float v[3];
    ai->GetLinearVelocity(v);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_GT(v[2], 0.0f);
    EXPECT_EQ(ai->GetState(), 184);
    ai->Remove();
}

TEST_F(CoverChoiceTest, AJetLaunchLandingOnAnObjectStands) {
    Object* roof = Make<Object>("thing", 50.0f, 50.0f, 0.0f);
    auto* ai = Make<AirAI>("grunt", 50.0f, 50.0f, 4.0f);
    // The contact the AI finds under itself is the roof, the same object that is passed to the
    // collision below.
    ai->standingOn = roof;
    ai->Enter(184);
    const float up[3] = {0.0f, 0.0f, 1.0f};
    ai->OnCollision(roof, nullptr, up, 0);
    // OnCollision only notes the touch; the change of state comes when the event is handled.
    ai->HandleCollisionEvent();
    EXPECT_EQ(ai->GetState(), 192);
    // Standing ends the jet flight, so the flag must not stay set after the landing.
    EXPECT_EQ(ai->GetAIFlags() & AI_JET_FLIGHT, 0u);
    ai->Remove();
    roof->Remove();
}

}  // namespace
