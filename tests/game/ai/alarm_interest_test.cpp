// AI interest points and alarm generators: raising and refreshing interest,
// the troop kinds of a generator, the fallback to a generator used last,
// and the culling of distant troops the player does not see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/kiv_random.h"
#include "game/ai/ai_interest.h"
#include "game/ai/alarm_generator.h"
#include "game/ai/captain_object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

class PlayerProbe : public ProbeAI {
  public:
    bool IsPlayer() override { return true; }
    bool IsPlayerSide() override { return true; }
};

class AlarmTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        FlatGround();
        Templates({{"grunt", {PropValue::String("behavior", "grunt")}},
                   {"grunt_regular", {PropValue::String("behavior", "grunt_regular")}},
                   {"captain", {PropValue::String("behavior", "captain")}},
                   {"monk", {PropValue::String("behavior", "monk")}},
                   {"ai_interest", {PropValue::String("behavior", "ai_interest")}},
                   {"hero", {}},
                   {"gen_rockets",
                    {PropValue::String("behavior", "alarm_generator"), PropValue::Int("num_bow", 0),
                     PropValue::Int("num_regular", 0), PropValue::Int("num_captain", 0),
                     PropValue::Int("num_rocket_captain", 2)}},
                   {"gen_none",
                    {PropValue::String("behavior", "alarm_generator"), PropValue::Int("num_bow", -3),
                     PropValue::Int("num_regular", 0), PropValue::Int("num_captain", 0)}},
                   {"gen_far",
                    {PropValue::String("behavior", "alarm_generator"), PropValue::Bool("max_distance", true)}}});
        // The player at the origin, facing -y: what lies at +y is behind it.
        m_player = Make<PlayerProbe>("hero", 0.0f, 0.0f, 0.0f);
        m_game->m_player = m_player;
        MissionInfo& mission = m_game->m_missionInfo;
        mission.alarmGeneratorMaxTroops = 10;
        m_game->m_aiTimers.alarmMinDelay = m_game->m_aiTimers.alarmMaxDelay = 0.1f;
        m_game->m_aiGlobals.alarmAIMaxDistance = 100.0f;
    }
    void TearDown() override {
        if (AlarmGeneratorController* controller = AlarmGeneratorController::Get()) controller->Remove();
        m_player->Remove();
        AITest::TearDown();
    }
    Object* Generator(const char* name, float x, float y) {
        KIV_Matrix at;
        const float position[3] = {x, y, 0.0f};
        KIV_Matrix::SetTranslation(at, position);
        return CreateObject(nullptr, name, m_objects, &at, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    }
    // Frames with the alarm sounding until the controller made n troops (or 3 s passed).
    void SpawnUntil(size_t n) {
        m_game->m_missionInfo.alarmTriggered = 1;
        for (int frame = 0; frame < 90; ++frame) {
            AlarmGeneratorController* controller = AlarmGeneratorController::Get();
            if (controller != nullptr && Troops(controller->GetData().m_aiList).size() >= n) return;
            Frame();
        }
    }
    static std::vector<Object*> Troops(KIV_List* list) { return AlarmGeneratorController::Members(list); }
    PlayerProbe* m_player = nullptr;
};

TEST_F(AlarmTest, AGeneratorOfRocketCaptainsOnlySpawnsCaptainsWithLaunchers) {
    auto* generator = dynamic_cast<AlarmGenerator*>(Generator("gen_rockets", 0.0f, 40.0f));
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->GetTotal(), 2);
    ASSERT_NE(AlarmGeneratorController::Get(), nullptr);
    SpawnUntil(3);
    const std::vector<Object*> troops = Troops(AlarmGeneratorController::Get()->GetData().m_aiList);
    ASSERT_EQ(troops.size(), 3u);
    for (Object* troop : troops) {
        auto* captain = dynamic_cast<CaptainObject*>(troop);
        ASSERT_NE(captain, nullptr) << troop->GetTemplateName();
        // The launcher replaces the captain's automatic gun.
        EXPECT_EQ(captain->GetAIFlags() & AI_AUTO_FIRE, 0u);
        EXPECT_NE(captain->GetAIFlags2() & AI2_ANSWERING_ALARM, 0u);
    }
    EXPECT_EQ(m_game->m_missionInfo.stats[1], 3u);
}

TEST_F(AlarmTest, TheOnlyGeneratorSpawnsAgainThroughTheFallbackAndComesBackAsNewest) {
    Object* generator = Generator("gen_rockets", 0.0f, 40.0f);
    SpawnUntil(2);
    const AlarmGeneratorControllerData& data = AlarmGeneratorController::Get()->GetData();
    EXPECT_EQ(Troops(data.m_aiList).size(), 2u);
    EXPECT_EQ(data.m_lastUsed[0], generator);
    // Taken out of the entries before it came back: it is there once.
    EXPECT_EQ(data.m_lastUsed[1], nullptr);
}

TEST_F(AlarmTest, AGeneratorWithNoTroopsWarnsAndOnlyMovesToTheFrontOfTheLastUsed) {
    auto* generator = dynamic_cast<AlarmGenerator*>(Generator("gen_none", 0.0f, 40.0f));
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(generator->GetTotal(), 0);  // a negative count reads as none
    DebugCapture log;
    m_game->m_missionInfo.alarmTriggered = 1;
    Run(1.0f);
    const AlarmGeneratorControllerData& data = AlarmGeneratorController::Get()->GetData();
    EXPECT_TRUE(Troops(data.m_aiList).empty());
    EXPECT_EQ(data.m_lastUsed[0], generator);
    EXPECT_NE(log.All().find("Generator : unkown troop type"), std::string::npos);
}

TEST_F(AlarmTest, NoTroopComesFromAGeneratorInThePlayersSight) {
    Generator("gen_rockets", 0.0f, -40.0f);  // in front of the player
    m_game->m_missionInfo.alarmTriggered = 1;
    Run(1.0f);
    EXPECT_TRUE(Troops(AlarmGeneratorController::Get()->GetData().m_aiList).empty());
}

TEST_F(AlarmTest, ADistantTroopInThePlayersViewStaysAndOneOutOfViewIsCulled) {
    Generator("gen_far", 0.0f, 40.0f);
    SpawnUntil(2);
    m_game->m_missionInfo.alarmTriggered = 0;
    const AlarmGeneratorControllerData& data = AlarmGeneratorController::Get()->GetData();
    const std::vector<Object*> far = Troops(data.m_maxDistList);
    ASSERT_EQ(far.size(), 2u);
    Object* seen = far[0];
    Object* hidden = far[1];
    seen->AddReference();
    hidden->AddReference();
    // Both beyond the 100 allowed: one in front of the player, one behind it.
    const float ahead[3] = {0.0f, -150.0f, 0.0f}, behind[3] = {0.0f, 150.0f, 0.0f};
    // Both hold where they are put (no walking back into range).
    for (Object* troop : {seen, hidden}) static_cast<GenericAIObject*>(troop)->SetState(AI_STATE_HOLD);
    seen->SetPosition(false, ahead);
    hidden->SetPosition(false, behind);
    Run(16.0f);  // longer than the longest culling period
    EXPECT_FALSE(seen->IsDead());
    EXPECT_TRUE(hidden->IsDead());
    seen->DropReference();
    hidden->DropReference();
}

TEST_F(AlarmTest, RaisingInterestTwiceForOneProjectileRefreshesOnePoint) {
    ProbeAI* shot = MakeAI(10.0f, 0.0f, 0.0f, "grunt");
    Object* first = RaiseAIInterest(m_player, 50.0f, 0.0f, shot, nullptr);
    ASSERT_NE(dynamic_cast<AIInterestObject*>(first), nullptr);
    Object* second = RaiseAIInterest(m_player, 80.0f, 2.0f, shot, nullptr);
    EXPECT_EQ(second, first);
    float range = 0.0f, at[3] = {};
    EXPECT_EQ(static_cast<AIInterestObject*>(first)->Get(&range, at), m_player);
    EXPECT_EQ(range, 80.0f);
    EXPECT_EQ(at[0], 10.0f);
    EXPECT_EQ(m_objects->GetList(OBJLIST_INTEREST)->GetCount(), 1u);
    // Without an interest object every raise makes a point of its own.
    const float point[3] = {1.0f, 2.0f, 3.0f};
    Object* a = RaiseAIInterest(m_player, 10.0f, 1.0f, nullptr, point);
    Object* b = RaiseAIInterest(m_player, 10.0f, 1.0f, nullptr, point);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // Nobody but the player raises interest.
    EXPECT_EQ(RaiseAIInterest(shot, 10.0f, 1.0f, nullptr, point), nullptr);
    // A timed point runs out; the others outlive it while the projectile lives.
    a->AddReference();
    first->AddReference();
    Run(1.2f);
    EXPECT_FALSE(a->IsAlive());
    EXPECT_TRUE(first->IsAlive());
    // Its projectile gone, a point that lasted with it goes too.
    shot->Remove();
    first->DropReference();
    a->DropReference();
}

}  // namespace
