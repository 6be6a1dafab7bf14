// The per-frame updates of the AI classes that replace the shared one: the
// fake platoon's set-up, pause and release of troops, and the squad whose
// goliath falls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/ai_classes.h"
#include "game/effects/fx_system.h"
#include "game/levelobjects/timer_object.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fx_writer.h"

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

}  // namespace
