// The animation events of the AI characters, the grunt tables, the shot
// spread and the tag ranges from data.
#include <gtest/gtest.h>

#include <string>

#include "game/ai/bow_grunt_object.h"
#include "game/ai/captain_object.h"
#include "game/ai/grunt_object.h"
#include "game/objects/note_tracks.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

class EventAI : public ProbeAI {
  public:
    using GenericAIObject::m_burstCount;
    using GenericAIObject::m_curAnimType;
    using GenericAIObject::m_priorityTagMax;
    using GenericAIObject::m_priorityTagMin;
    using GenericAIObject::m_projectile;
    using GenericAIObject::m_roundCount;
};

TEST_F(AITest, FireCountsARoundOnlyDuringAFiringAnimationWithRoundsLeft) {
    Grunt();
    auto* ai = Make<EventAI>("grunt", 5, 5);
    ai->m_roundCount = 3;
    ai->m_burstCount = 2;
    ai->m_curAnimType[0] = AI_ANIM_STAND_BL;  // not firing: nothing
    Send(ai, "fire");
    EXPECT_EQ(ai->m_roundCount, 3);
    ai->m_curAnimType[0] = AI_ANIM_FIRE_BL;
    Send(ai, "FIRE");
    EXPECT_EQ(ai->m_roundCount, 2);
    EXPECT_EQ(ai->m_burstCount, 1);
    ai->m_roundCount = 0;  // none left: nothing
    Send(ai, "fire");
    EXPECT_EQ(ai->m_roundCount, 0);
    EXPECT_EQ(ai->m_burstCount, 1);
    ai->Remove();
}

TEST_F(AITest, AHeldProjectileIsNotMadeAgain) {
    Templates({{"grunt", {}}, {"spear", {}}});
    auto* ai = Make<EventAI>("grunt", 5, 5);
    Send(ai, "create_projectile spear null null");
    Object* first = ai->m_projectile;
    ASSERT_NE(first, nullptr);
    Send(ai, "create_projectile spear null null");
    EXPECT_EQ(ai->m_projectile, first);
    ai->Remove();
}

TEST_F(AITest, ReinforcementsStopAtTheArmysLimit) {
    Templates({{"grunt", {}}, {"trooper", {}}});
    auto* ai = Make<EventAI>("grunt", 5, 5);
    auto* troop = Make<EventAI>("grunt", 15, 5);
    troop->AddToList(m_objects->GetList(OBJLIST_ARMY));
    m_game->m_aiGlobals.armyMaxGrunts = 1;
    const uint32_t before = m_objects->GetList(OBJLIST_ALL)->GetCount();
    Send(ai, "create_object_sl trooper");
    EXPECT_EQ(m_objects->GetList(OBJLIST_ALL)->GetCount(), before);
    m_game->m_aiGlobals.armyMaxGrunts = 2;
    Send(ai, "create_object_sl trooper");
    EXPECT_EQ(m_objects->GetList(OBJLIST_ALL)->GetCount(), before + 1);
    ai->Remove();
    troop->Remove();
}

TEST_F(AITest, ALeapAtAPlayerBelowRemovesTheLeaper) {
    Grunt();
    auto* player = MakeAI(5, 5, 0);
    auto* above = MakeAI(20, 5, 50);
    auto* below = MakeAI(35, 5, -50);
    m_game->m_player = player;
    above->LeapAtPlayer();
    EXPECT_FALSE(above->IsAlive());
    below->LeapAtPlayer();
    EXPECT_TRUE(below->IsAlive());
    EXPECT_EQ(below->GetState(), AI_STATE_LEAP);
    below->Remove();
    player->Remove();
}

TEST_F(AITest, TagRangesFromDataAreBounded) {
    Grunt();
    auto* ai = Make<EventAI>("grunt", 5, 5);
    Send(ai, "freefall_attack_village 10 2000000000");
    EXPECT_EQ(ai->m_priorityTagMin, 10u);
    EXPECT_EQ(ai->m_priorityTagMax, 73u);
    EXPECT_EQ(GenericAIObject::BoundedTagMax(7, 3), 7u);
    ai->Remove();
}

TEST_F(AITest, FireCountsFromBoundsTheWrongWayRoundStayBetweenThem) {
    Grunt({PropValue::Int("fire_num_rounds_min", 5), PropValue::Int("fire_num_rounds_max", 2),
           PropValue::Int("fire_num_bursts_min", 9), PropValue::Int("fire_num_bursts_max", 9)});
    for (int i = 0; i < 20; ++i) {
        auto* ai = Make<EventAI>("grunt", 5.0f * float(i), 5);
        EXPECT_GE(ai->m_roundCount, 2);
        EXPECT_LE(ai->m_roundCount, 5);
        EXPECT_EQ(ai->m_burstCount, ai->m_roundCount);  // never more bursts than rounds
        ai->Remove();
    }
}

TEST(AIShotSpreadTest, TheSpreadShrinksNearTheTarget) {
    struct Case {
        float distance, scale;
    };
    const Case cases[] = {{10.0f, 0.1f}, {50.0f, 0.1f}, {60.0f, 0.1f}, {130.0f, 0.72f}, {150.0f, 1.0f}, {400.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(GenericAIObject::ShotSpreadScale(c.distance * c.distance, 50.0f, 150.0f), c.scale, 1e-4f)
            << c.distance;
}

TEST_F(AITest, GruntTablesAnswerTheirNames) {
    Grunt();
    auto* grunt = Make<GruntObject>("grunt", 5, 5);
    auto* bow = Make<BowGruntObject>("grunt", 15, 5);
    EXPECT_STREQ(grunt->GetAnimTypeName(35), "grunt_fire_bl");
    EXPECT_STREQ(bow->GetAnimTypeName(35), "grunt_bow_fire_bl");
    EXPECT_STREQ(grunt->GetAnimTypeName(13), "grunt_anim_error");
    EXPECT_STREQ(bow->GetAnimTypeName(200), "grunt_bow_anim_error");
    // Type 18 names another idle, never itself.
    const std::string scan = grunt->GetAnimTypeName(18);
    EXPECT_NE(scan, "grunt_anim_error");
    int32_t next = 55;
    EXPECT_STREQ(grunt->GetICAnimName(0, &next), "mover_grunt_ladder_plant");
    EXPECT_EQ(next, 171);
    next = 55;
    EXPECT_STREQ(bow->GetICAnimName(9, &next), "bow_grunt_ic_type_unkown");
    EXPECT_EQ(next, 55);
    grunt->Remove();
    bow->Remove();
}

TEST_F(AITest, ACaptainGlidingAnswersItsGlideNames) {
    Grunt();
    auto* captain = Make<CaptainObject>("grunt", 5, 5);
    EXPECT_STREQ(captain->GetAnimTypeName(0), "captain_idle_tl");
    EXPECT_STREQ(captain->GetAnimTypeName(35), "captain_fire_bl");
    captain->SetState(189);
    EXPECT_STREQ(captain->GetAnimTypeName(1), "captain_jumper_glide_tr");
    EXPECT_STREQ(captain->GetAnimTypeName(36), "captain_jumper_glide_fire_br");
    EXPECT_STREQ(captain->GetAnimTypeName(200), "captain_error_anim");
    captain->Remove();
}

}  // namespace
