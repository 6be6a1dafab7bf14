// The per-frame updates of the AI classes that replace the shared one: the
// fake platoon's set-up, pause and release of troops, the goliath's throwing
// cycle and its fireball, the polewart's idles and its crash victims, the
// monk's levitation, the shrub patrol's speed trap, and the squad whose
// goliath falls.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/ai/fake_grunt_object.h"
#include "game/ai/goliath_fireball.h"
#include "game/ai/goliath_object.h"
#include "game/ai/monk_object.h"
#include "game/ai/polewart.h"
#include "game/ai/shrub_patrol.h"
#include "game/ai/squad_object.h"
#include "game/effects/fx_system.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/timer_object.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/speed_trap_shape.h"
#include "game/world/game.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fx_writer.h"
#include "tests/support/game_folder.h"
#include "tests/support/loading_clock.h"
#include "tests/support/sample_data_cache.h"
#include "tools/sample/sample_data.h"

namespace {

class PlatoonTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        // The effect data of a level (none of its own) brings the particle pools.
        const std::vector<uint8_t> effects = WriteFxChunk({});
        ASSERT_TRUE(m_game->m_fx->LoadFromMemory(effects.data(), uint32_t(effects.size())));
        Templates({{"grunt", {PropValue::String("behavior", "grunt")}},
                   {"grunt_regular", {PropValue::String("behavior", "grunt_regular")}},
                   {"captain", {PropValue::String("behavior", "captain")}},
                   {"platoon", {PropValue::String("behavior", "grunt_fake")}},
                   {"timer", {PropValue::String("behavior", "timer")}},
                   {"army_timer",
                    {PropValue::String("behavior", "army_timer"), PropValue::String("platoon_name", "platoon"),
                     PropValue::String("create_platoon_1", "0.5/1/2"), PropValue::Word("receive_trigger_activate", 9)}},
                   {"army_marker",
                    {PropValue::String("behavior", "marker"), PropValue::Word("marker_tag", kArmyMarkers),
                     PropValue::Int("sequence", 0)}}});
        // The marker spline the troops follow.
        m_marker = CreateObject(nullptr, "army_marker", m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                OBJECT_TYPE_NONE, 0);
        AIGlobals& ai = m_game->m_aiGlobals;
        ai.armyMaxGrunts = ai.armyPauseCount = ai.armyUnpauseCount = 10;
    }
    void TearDown() override {
        if (m_marker != nullptr) m_marker->Remove();
        AITest::TearDown();
    }
    FakeGruntObject* MakePlatoon() {
        Object* made = CreateObject(nullptr, "platoon", m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 0);
        auto* platoon = dynamic_cast<FakeGruntObject*>(made);
        if (platoon != nullptr) platoon->SetArmyTags(kArmyMarkers, kArmyMarkers, 0, 0);
        return platoon;
    }
    static constexpr uint32_t kArmyMarkers = 40;
    Object* m_marker = nullptr;
    int32_t Army() { return int32_t(m_objects->GetList(OBJLIST_ARMY)->GetCount()); }
    static void Release(FakeGruntObject* platoon) {
        int32_t index = 0;
        platoon->OnAnimEvent(nullptr, "release_platoon", nullptr, &index);
    }
};

TEST_F(PlatoonTest, APlatoonWithoutReferencePointsRemovesItself) {
    FakeGruntObject* platoon = MakePlatoon();
    ASSERT_NE(platoon, nullptr);
    DebugCapture log;
    Step(platoon);
    EXPECT_FALSE(platoon->IsAlive());
    EXPECT_NE(log.All().find("Fake Grunt has no valid ref points\nDeactivating\n'platoon'"), std::string::npos)
        << log.All();
    m_objects->Update(0.0f);
}

// Points the platoon already counts (its model has none beyond them) each
// get a sprite; once released, troops leave one per 0.1-0.2 s period, none
// while the army is at its pause count, and the empty platoon goes.
TEST_F(PlatoonTest, AReleasedPlatoonLetsOneTroopGoPerPeriodAndWaitsWhileTheArmyIsFull) {
    FakeGruntObject* platoon = MakePlatoon();
    ASSERT_NE(platoon, nullptr);
    platoon->SetMemberCounts(2, 1, 1, 4);
    Step(platoon);
    ASSERT_EQ(platoon->GetTotal(), 4);
    for (int32_t i = 0; i < 4; ++i) ASSERT_NE(platoon->GetParticle(i), nullptr) << i;
    EXPECT_EQ(m_game->m_fx->GetParticlePool(2)->GetLiveCount(), 4u);

    Release(platoon);
    // The army is full after the first troop: nobody else leaves.
    m_game->m_aiGlobals.armyPauseCount = 1;
    for (int frame = 0; frame < 60; ++frame) Step(platoon);
    EXPECT_EQ(Army(), 1);
    EXPECT_EQ(platoon->GetParticle(0), nullptr);
    EXPECT_NE(platoon->GetParticle(1), nullptr);

    m_game->m_aiGlobals.armyPauseCount = 10;
    std::vector<float> times;
    int32_t before = Army();
    float t = 0.0f;
    for (int frame = 0; frame < 60 && platoon->IsAlive(); ++frame) {
        Step(platoon);
        t += g_kivClock.dt;
        const int32_t now = Army();
        EXPECT_LE(now - before, 1) << "frame " << frame;
        if (now != before) times.push_back(t);
        before = now;
    }
    ASSERT_EQ(times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.1f - 1e-4f);
    EXPECT_FALSE(platoon->IsAlive());
    EXPECT_EQ(m_game->m_fx->GetParticlePool(2)->GetLiveCount(), 0u);
    // Kinds by point: two grunts, a regular, a captain.
    std::vector<std::string> kinds;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(m_objects->GetList(OBJLIST_ARMY), &it); v != nullptr;
         v = KIV_ListIterator::Next(&it))
        kinds.push_back(static_cast<Object*>(v)->GetTemplateName());
    EXPECT_EQ(kinds, (std::vector<std::string>{"grunt", "grunt", "grunt_regular", "captain"}));
    EXPECT_EQ(m_game->m_missionInfo.stats[1], 4u);
}

TEST_F(PlatoonTest, AnUnreleasedPlatoonPausesAtTheArmysSizeAndGoesOnBelowIt) {
    FakeGruntObject* platoon = MakePlatoon();
    ASSERT_NE(platoon, nullptr);
    platoon->SetMemberCounts(1, 0, 0, 1);
    Step(platoon);
    AIGlobals& ai = m_game->m_aiGlobals;
    ai.armyPauseCount = 0;  // the army is "full" at once
    ai.armyUnpauseCount = 3;
    ai.armyMaxGrunts = 7;
    Step(platoon);
    EXPECT_EQ(platoon->GetState(), AI_STATE_IC_PAUSE);
    EXPECT_EQ(ai.armyPauseCount, 3);
    Step(platoon);
    EXPECT_EQ(platoon->GetState(), 100);
    EXPECT_EQ(ai.armyPauseCount, 7);
    platoon->Remove();
}

// A platoon made the army's way: the timer's "create_platoon" note makes a
// real platoon with the army's tag ranges.
TEST_F(PlatoonTest, TheTimersCreatePlatoonNoteMakesARealPlatoon) {
    AIGlobals& ai = m_game->m_aiGlobals;
    ai.armyMarkerTagMin[1] = 40;
    ai.armyMarkerTagMax[1] = 44;
    ai.armyLadderTagMin[2] = 50;
    ai.armyLadderTagMax[2] = 52;
    Object* timer = CreateObject(nullptr, "timer", m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                 OBJECT_TYPE_NONE, 0);
    ASSERT_NE(dynamic_cast<TimerObject*>(timer), nullptr);
    // The note's text after its keyword, as the note dispatcher hands it on.
    uint32_t slot = 0;
    char text[] = "create_platoon platoon 1 2";
    ParsedNote* note = ParseNote(&slot, text, nullptr);
    ASSERT_NE(note, nullptr);
    int32_t index = 1;
    timer->OnAnimEvent(nullptr, "create_platoon", note, &index);
    EXPECT_EQ(index, 4);
    FakeGruntObject* platoon = nullptr;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(m_objects->GetList(OBJLIST_ALL), &it); v != nullptr;
         v = KIV_ListIterator::Next(&it))
        if (auto* p = dynamic_cast<FakeGruntObject*>(static_cast<Object*>(v))) platoon = p;
    ASSERT_NE(platoon, nullptr);
    const uint32_t* tags = platoon->GetArmyTags();
    EXPECT_EQ(tags[0], 40u);
    EXPECT_EQ(tags[1], 44u);
    EXPECT_EQ(tags[2], 50u);
    EXPECT_EQ(tags[3], 52u);
    platoon->Remove();
    timer->Remove();
    FreeParsedNotes();
}

// The army timer sends a real platoon out on its schedule.
TEST_F(PlatoonTest, TheArmyTimerSendsARealPlatoonOnItsSchedule) {
    AIGlobals& ai = m_game->m_aiGlobals;
    ai.armyMarkerTagMin[1] = 40;
    ai.armyMarkerTagMax[1] = 41;
    ai.armyLadderTagMin[2] = 50;
    ai.armyLadderTagMax[2] = 51;
    Object* timer = CreateObject(nullptr, "army_timer", m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0,
                                 OBJECT_TYPE_NONE, 0);
    ASSERT_NE(timer, nullptr);
    timer->OnTrigger(nullptr, 9);
    auto platoonNow = [&]() -> FakeGruntObject* {
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(m_objects->GetList(OBJLIST_ALL), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            if (auto* p = dynamic_cast<FakeGruntObject*>(static_cast<Object*>(v))) return p;
        return nullptr;
    };
    for (int frame = 0; frame < 30 && platoonNow() == nullptr; ++frame) Step(timer);
    FakeGruntObject* platoon = platoonNow();
    ASSERT_NE(platoon, nullptr);
    EXPECT_EQ(platoon->GetArmyTags()[0], 40u);
    EXPECT_EQ(platoon->GetArmyTags()[3], 51u);
    // A real platoon: its first update sets it up (here it has no points, and goes).
    Step(platoon);
    EXPECT_FALSE(platoon->IsAlive());
    if (timer->IsAlive()) timer->Remove();
}

// --- The goliath, its fireball, the polewart, the monk, the shrub patrol ---------------------------

// Records every damage record it receives; takes no harm.
class Victim : public ProbeAI {
  public:
    void Damage(DamageRecord* record) override { records.push_back(*record); }
    std::vector<DamageRecord> records;
};

class GoliathProbe : public GoliathObject {
  public:
    using GenericAIObject::m_flags2;
    using GenericAIObject::m_stateTimer2;
    void Aim(Object* target) { Hold<Object>(m_target, target); }
    void EndAnimation() { m_animInfo[0].animFlags |= ANIM_ENDED; }
};

class PolewartProbe : public Polewart {
  public:
    using GenericAIObject::m_hitList;
    using GenericAIObject::m_stateTimer;
};

class MonkProbe : public MonkObject {
  public:
    using GenericAIObject::m_topsyDuration;
    using GenericAIObject::m_topsyTimer;
};

class ClassUpdateTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        FlatGround();
        Templates({{"grunt", {PropValue::String("behavior", "grunt")}},
                   {"goliath", {PropValue::String("behavior", "goliath")}},
                   {"goliath_fireball",
                    {PropValue::String("behavior", "goliath_fireball"), PropValue::Float("area_damage", 80.0f),
                     PropValue::Float("damage_radius_inner", 5.0f), PropValue::Float("damage_radius_outer", 25.0f),
                     PropValue::Float("speed", 60.0f)}},
                   {"goliath_cart_spill", {}},
                   {"polewart", {PropValue::String("behavior", "polewart")}},
                   {"monk", {PropValue::String("behavior", "monk")}},
                   {"shrub", {PropValue::String("behavior", "shrubpatrol"), PropValue::Bool("speed_trap", true)}}});
    }
    // The goliath's fireballs now.
    std::vector<GoliathFireball*> Fireballs() {
        std::vector<GoliathFireball*> found;
        m_objects->ForEachObject([&found](Object* o) {
            if (auto* f = dynamic_cast<GoliathFireball*>(o); f != nullptr && f->IsAlive()) found.push_back(f);
        });
        return found;
    }
    static void Event(Object* ai, const char* name) {
        int32_t index = 0;
        ai->OnAnimEvent(nullptr, name, nullptr, &index);
    }
};

// In Guard the goliath rests until it has a target, picks a fireball up,
// throws it ("fire" event: the fireball leaves its hand towards the target
// under its own gravity), turns back ("turn") and rests 1 to 3 s. The shared
// update never runs in Guard: the state stays.
TEST_F(ClassUpdateTest, TheGoliathThrowsOnlyAtATargetAndRestsBetweenThrows) {
    auto* goliath = Make<GoliathProbe>("goliath", 0.0f, 0.0f, 0.0f);
    goliath->SetState(AI_STATE_GUARD);
    goliath->m_flags2 |= AI2_FIXED_TARGET;  // keeps the target the test gives
    ASSERT_EQ(goliath->GetLocalState(), 4);
    for (int frame = 0; frame < 120; ++frame) {
        goliath->EndAnimation();
        Step(goliath);
    }
    EXPECT_EQ(goliath->GetLocalState(), 4) << "no target, no throw";
    EXPECT_EQ(goliath->GetState(), AI_STATE_GUARD);

    Victim* target = Make<Victim>("grunt", 40.0f, 0.0f, 0.0f);
    goliath->Aim(target);
    goliath->EndAnimation();
    Step(goliath);
    EXPECT_EQ(goliath->GetLocalState(), 1) << "picks a fireball up";
    goliath->EndAnimation();
    Step(goliath);
    EXPECT_EQ(goliath->GetLocalState(), 2) << "throws";

    Event(goliath, "create_fireball");
    GoliathFireball* fireball = dynamic_cast<GoliathFireball*>(goliath->GetFireball());
    ASSERT_NE(fireball, nullptr);
    EXPECT_EQ(fireball->GetLockParent(), goliath);
    EXPECT_EQ(fireball->GetOwner(), goliath);
    Event(goliath, "create_fireball");
    EXPECT_EQ(Fireballs().size(), 1u) << "one fireball in the hand";
    fireball->AddReference();
    Event(goliath, "fire");
    EXPECT_EQ(goliath->GetFireball(), nullptr);
    EXPECT_EQ(fireball->GetLockParent(), nullptr);
    EXPECT_TRUE(fireball->IsInList(m_objects->GetList(OBJLIST_EXTRA_GRAVITY)));
    float velocity[3];
    fireball->GetLinearVelocity(velocity);
    EXPECT_NEAR(std::hypot(velocity[0], velocity[1]), 60.0f, 0.5f);
    EXPECT_GT(velocity[0], 0.0f) << "towards the target";
    EXPECT_NEAR(velocity[1], 0.0f, 0.5f);

    Event(goliath, "turn");
    EXPECT_EQ(goliath->GetLocalState(), 3);
    goliath->EndAnimation();
    Step(goliath);
    EXPECT_EQ(goliath->GetLocalState(), 4);
    EXPECT_GE(goliath->m_stateTimer2, 1.0f);
    EXPECT_LE(goliath->m_stateTimer2, 3.0f);
    EXPECT_EQ(goliath->GetState(), AI_STATE_GUARD);
    fireball->DropReference();
}

// A fireball flies on through the cart's spill; anything else it strikes
// sets it off: its blast reaches what stands within its outer radius, for
// its owner, and it goes.
TEST_F(ClassUpdateTest, AFireballBlowsUpOnWhatItStrikesButTheCartsSpill) {
    auto* goliath = Make<GoliathProbe>("goliath", -50.0f, 0.0f, 0.0f);
    Victim* near = Make<Victim>("grunt", 10.0f, 0.0f, 0.0f);
    Victim* far = Make<Victim>("grunt", 60.0f, 0.0f, 0.0f);
    Object* spill = Make<Object>("goliath_cart_spill", 0.0f, 0.0f, 0.0f);
    auto* fireball = Make<GoliathFireball>("goliath_fireball", 0.0f, 0.0f, 2.0f);
    fireball->SetOwner(goliath);
    fireball->AddReference();
    EXPECT_FALSE(fireball->OnContact(spill, nullptr, nullptr, 0.0f, nullptr));
    Step(fireball);
    EXPECT_EQ(fireball->GetFireballState(), 1);
    EXPECT_TRUE(fireball->IsAlive());
    EXPECT_TRUE(near->records.empty());

    fireball->OnContact(nullptr, nullptr, nullptr, 0.0f, nullptr);
    EXPECT_EQ(fireball->GetFireballState(), 2);
    Step(fireball);
    EXPECT_FALSE(fireball->IsAlive());
    ASSERT_EQ(near->records.size(), 1u);
    EXPECT_GT(near->records[0].amount, 0.0f);
    EXPECT_EQ(near->records[0].originator, goliath);
    EXPECT_TRUE(far->records.empty());
    fireball->DropReference();
}

// Waiting for its trigger the polewart grazes: an idle every 5 to 10 s.
// What it crashed into is killed outright: a launching area blow of the
// victim's whole health, pushed along the polewart's facing and upwards.
TEST_F(ClassUpdateTest, APolewartGrazesWhileItWaitsAndKillsWhatItCrashedInto) {
    auto* polewart = Make<PolewartProbe>("polewart", 0.0f, 0.0f, 0.0f);
    polewart->SetState(AI_STATE_WAIT_TRIGGER);
    polewart->m_stateTimer = 0.05f;
    Step(polewart);
    Step(polewart);
    EXPECT_GE(polewart->m_stateTimer, 5.0f - 2.0f / 30.0f);
    EXPECT_LE(polewart->m_stateTimer, 10.0f);

    Victim* a = Make<Victim>("grunt", 3.0f, 0.0f, 0.0f);
    Victim* b = Make<Victim>("grunt", -3.0f, 0.0f, 0.0f);
    a->SetHealth(30.0f);
    polewart->AddToHitList(a);
    polewart->AddToHitList(b);
    const int32_t heldBefore = a->GetRefCount();
    polewart->KillHitList();
    EXPECT_EQ(polewart->m_hitList->GetCount(), 0u);
    EXPECT_LT(a->GetRefCount(), heldBefore) << "the reference goes with the entry";
    float forward[3];
    polewart->GetForward(forward);
    for (Victim* v : {a, b}) {
        ASSERT_EQ(v->records.size(), 1u);
        const DamageRecord& r = v->records[0];
        EXPECT_EQ(r.flags, uint32_t(DAMAGE_AREA | DAMAGE_LAUNCH));
        EXPECT_EQ(r.amount, v->GetHealth());
        EXPECT_EQ(r.originator, polewart);
        EXPECT_GE(r.impactForce, 21666.0f);
        EXPECT_LE(r.impactForce, 43334.0f);
        EXPECT_NEAR(std::sqrt(r.push[0] * r.push[0] + r.push[1] * r.push[1] + r.push[2] * r.push[2]), 1.0f, 1e-4f);
        EXPECT_GT(r.push[2], 0.5f);
        EXPECT_GT(r.push[0] * forward[0] + r.push[1] * forward[1], 0.0f);
    }
}

// A monk lifted into the air keeps its levitation timer until it touches
// something; then it ends its levitation in LevitateEnd, for the game's
// topsy-turvy time and a second.
TEST_F(ClassUpdateTest, ALevitatingMonkHoldsItsTimerInTheAirAndEndsItOnLanding) {
    m_game->m_aiGlobals.topsyTurvyDuration = 2.0f;
    auto* monk = Make<MonkProbe>("monk", 0.0f, 0.0f, 15.0f);
    monk->m_topsyTimer = 0.4f;
    bool held = true;
    for (int frame = 0; frame < 150 && monk->GetState() != 244; ++frame) {
        Frame();
        if (monk->GetState() != 244) held = held && std::fabs(monk->m_topsyTimer - 0.4f) < 1e-5f;
    }
    EXPECT_TRUE(held) << "the timer ran while the monk was in the air";
    ASSERT_EQ(monk->GetState(), 244);
    EXPECT_LE(monk->m_topsyDuration, 3.0f);
    EXPECT_GT(monk->m_topsyDuration, 3.0f - 3.0f / 30.0f);
    EXPECT_LT(Z(monk), 2.0f) << "it came down";
}

// A topsy-turvied monk standing on the ground levitates (244) to the end of
// its levitation time, its timer held all the while: it is not thrown up
// like a soldier; then it stands again, whole. So too when its timer is
// shorter than a frame, which the levitation's first frame must not let run
// out.
TEST_F(ClassUpdateTest, ATopsyTurviedMonkLevitatesToTheEndAndIsNotThrown) {
    m_game->m_aiGlobals.topsyTurvyDuration = 2.0f;
    float x = 0.0f;
    for (float timer : {0.3f, 0.001f}) {
        SCOPED_TRACE(timer);
        auto* monk = Make<MonkProbe>("monk", x, 0.0f, 0.0f);
        x += 20.0f;
        for (int frame = 0; frame < 10; ++frame) Frame();  // settled on the ground
        const float health = monk->GetHealth();
        monk->m_topsyTimer = timer;
        std::vector<int32_t> states = {monk->GetState()};
        int framesIn244 = 0;
        for (int frame = 0; frame < 150; ++frame) {  // five seconds
            Frame();
            if (monk->GetState() != states.back()) states.push_back(monk->GetState());
            if (monk->GetState() == 244) ++framesIn244;
        }
        ASSERT_GE(states.size(), 3u);
        EXPECT_EQ(states[1], 244);
        for (int32_t s : states) EXPECT_FALSE(s >= 231 && s <= 235) << "thrown: state " << s;
        // Its levitation time is the game's two seconds and one, taken off
        // twice a frame (by the shared topsy-turvy step, as its timer is held,
        // and by the levitation's own): a second and a half, give or take a frame.
        EXPECT_NEAR(float(framesIn244) / 30.0f, 1.5f, 2.0f / 30.0f);
        EXPECT_NE(monk->GetState(), 244);
        EXPECT_EQ(monk->m_topsyTimer, 0.0f);
        EXPECT_EQ(monk->GetHealth(), health);
        EXPECT_LT(Z(monk), 1.0f);
    }
}

// The shrub patrol's speed trap looks ahead one physics substep of the game.
TEST_F(ClassUpdateTest, TheShrubPatrolsSpeedTrapLooksAheadOneSubstep) {
    auto* shrub = Make<ShrubPatrol>("shrub", 0.0f, 0.0f, 0.0f);
    hkSpeedTrapShape* trap = shrub->GetSpeedTrapShape();
    ASSERT_NE(trap, nullptr);
    trap->m_step = 5.0f;
    m_game->m_subDelta = 1.0f / 240.0f;
    Step(shrub);
    EXPECT_EQ(trap->m_step, 1.0f / 240.0f);
}

// The shrub patrol fights for the player but is not of the player's side
// (only the player, teammates, default game objects, effect objects and
// explosives are): a topsy-turvy, even one it stands on the ground for,
// never leaves it hanging (233, 235) like a teammate. The shared update
// starts the topsy-turvy without the hanging chance: it floats up (231),
// falls (232) and the fall kills it, as it does an enemy.
TEST_F(ClassUpdateTest, ATopsyTurviedShrubPatrolFloatsUpAndFallsNeverHanging) {
    m_game->m_aiGlobals.topsyTurvyDuration = 4.0f;
    m_game->m_aiGlobals.topsyTurvyFallPCT = 0;  // no chance against hanging
    auto* shrub = Make<ShrubPatrol>("shrub", 0.0f, 0.0f, 0.0f);
    shrub->AddReference();       // the dead body is removed
    shrub->SetKeyframed(false);  // as its trigger leaves it
    for (int frame = 0; frame < 10; ++frame) Frame();
    ASSERT_FALSE(shrub->IsPlayerSide());
    const int32_t before = shrub->GetState();
    DamageRecord record{};
    record.flags = DAMAGE_TOPSY_TURVY;
    record.part = -1;
    record.originator = m_game->m_player;
    shrub->Damage(&record);
    std::vector<int32_t> states = {shrub->GetState()};
    float top = Z(shrub);
    for (int frame = 0; frame < 300 && shrub->IsAlive() && !shrub->IsDead(); ++frame) {  // ten seconds
        Frame();
        if (shrub->GetState() != states.back()) states.push_back(shrub->GetState());
        top = std::max(top, Z(shrub));
    }
    EXPECT_EQ(states, (std::vector<int32_t>{before, 231, 232})) << "it ends in its fall, not hanging";
    EXPECT_GT(top, 3.0f) << "it floated up";
    EXPECT_TRUE(shrub->IsDead() || !shrub->IsAlive()) << "the fall kills it";
    shrub->DropReference();
}

// Alerted with no target named, an enemy goes for the player, but the shrub
// patrol, fighting on the player's side, never does: it looks about for its
// enemies from where it stands.
TEST_F(ClassUpdateTest, AnAlertedShrubPatrolNeverTakesThePlayerForItsTarget) {
    Object* player = Make<Object>("grunt", 30.0f, 0.0f, 0.0f);
    player->AddToList(m_objects->GetList(OBJLIST_SQUAD));
    m_game->m_player = player;
    auto* shrub = Make<ShrubPatrol>("shrub", 0.0f, 0.0f, 0.0f);
    auto* enemy = Make<GenericAIObject>("grunt", 0.0f, 40.0f, 0.0f);
    shrub->AlertToTarget(nullptr);
    EXPECT_EQ(shrub->GetTarget(), nullptr);
    EXPECT_EQ(shrub->GetState(), AI_STATE_IDLE);
    enemy->AlertToTarget(nullptr);
    EXPECT_EQ(enemy->GetTarget(), player);
    EXPECT_EQ(enemy->GetState(), AI_STATE_ADVANCE);
    enemy->Remove();
    shrub->Remove();
    player->RemoveFromList(m_objects->GetList(OBJLIST_SQUAD));
    player->Remove();
}

// --- A squad in a level -------------------------------------------------------------------------

// The AI classes level's squad seats two bow grunts and a goliath.
class SquadLevelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallLoadingClock();
        std::string error;
        ASSERT_FALSE(WriteSampleDataCached(m_folder.Path(), &error).empty()) << error;
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        ASSERT_TRUE(m_game->LoadLevelNarrow("lev_ai_classes", 0, false));
        ASSERT_NE(m_game->m_player, nullptr);
        m_game->m_objects->ForEachObject([this](Object* o) {
            if (auto* squad = dynamic_cast<SquadObject*>(o)) m_squad = squad;
        });
        ASSERT_NE(m_squad, nullptr);
    }
    void TearDown() override {
        m_game.reset();
        RemoveLoadingClock();
    }
    std::vector<GenericAIObject*> Troops() {
        std::vector<GenericAIObject*> troops;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(m_squad->GetTroopList(), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            troops.push_back(static_cast<GenericAIObject*>(v));
        return troops;
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
    SquadObject* m_squad = nullptr;
};

// When its goliath falls every troop of the squad charges the player at
// once, and the emptied squad goes.
TEST_F(SquadLevelTest, ASquadWhoseGoliathFallsChargesWithAllItsTroops) {
    Object* goliath = m_squad->GetGoliath();
    ASSERT_NE(dynamic_cast<GoliathObject*>(goliath), nullptr);
    const std::vector<GenericAIObject*> troops = Troops();
    ASSERT_EQ(troops.size(), 2u);
    for (GenericAIObject* troop : troops) troop->AddReference();
    m_squad->AddReference();
    DamageRecord record{};
    record.part = -1;
    record.amount = goliath->GetHealth();
    goliath->Kill(&record);
    ASSERT_TRUE(goliath->IsDead());
    g_kivClock.dt = 1.0f / 30.0f;
    m_squad->Update();
    EXPECT_EQ(m_squad->GetGoliath(), nullptr);
    EXPECT_EQ(m_squad->GetTroopList() != nullptr ? m_squad->GetTroopList()->GetCount() : 0u, 0u);
    for (GenericAIObject* troop : troops) {
        EXPECT_EQ(troop->GetTarget(), m_game->m_player) << troop;
        EXPECT_NE(troop->GetState(), AI_STATE_SQUAD_SIT) << troop;
    }
    m_squad->Update();
    EXPECT_FALSE(m_squad->IsAlive()) << "an empty squad without its goliath goes";
    m_squad->DropReference();
    for (GenericAIObject* troop : troops) troop->DropReference();
}

}  // namespace
