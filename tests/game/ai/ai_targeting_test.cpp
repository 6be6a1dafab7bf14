// Target selection and fighting: hearing and the view cone by bearing and
// distance, the train's choice from the player's side, keeping a target
// against a second attacker, a priority range whose objects are all
// missing, and the firing slots.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/kiv_clock.h"
#include "game/levelobjects/train_object.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

class TargetPlayer : public ProbeAI {
  public:
    bool IsPlayer() override { return true; }
    bool IsPlayerSide() override { return true; }
};

class SeekingAI : public ProbeAI {
  public:
    using GenericAIObject::m_firingRange;
    using GenericAIObject::m_scanDistance;
};

TEST_F(AITest, ThePlayerIsHeardBehindAndSeenAheadOrClose) {
    struct Case {
        float hearing;
        float dx, dy;  // the player's place from the AI, which faces -y
        bool found;
    };
    const Case cases[] = {
        {20.0f, 0.0f, 15.0f, true},     // heard behind
        {20.0f, 0.0f, 30.0f, false},    // behind, beyond hearing
        {20.0f, 0.0f, -150.0f, true},   // seen ahead
        {0.0f, 0.0f, 90.0f, true},      // no hearing: behind but close
        {0.0f, 0.0f, 150.0f, false},    // no hearing: behind and far
        {0.0f, 150.0f, -40.0f, true},   // no hearing: ahead to the side
    };
    Templates({{"hears", {PropValue::Float("hear_distance", 20.0f)}},
               {"deaf", {PropValue::Float("hear_distance", 0.0f)}},
               {"player", {}}});
    for (const Case& c : cases) {
        auto* ai = Make<SeekingAI>(c.hearing > 0.0f ? "hears" : "deaf", 200.0f, 200.0f, 0.0f);
        auto* player = Make<TargetPlayer>("player", 200.0f + c.dx, 200.0f + c.dy, 0.0f);
        player->AddToList(m_objects->GetList(OBJLIST_SQUAD));
        Object* found = ai->FindTarget(300.0f, nullptr, true);
        EXPECT_EQ(found == player, c.found) << c.hearing << " " << c.dx << " " << c.dy;
        ai->Remove();
        player->Remove();
        m_objects->Update(0.0f);
    }
}

// The train picks its target from the player's side only: a soldier
// standing nearer, straight ahead of it, is passed over for a member of the
// player's side behind him.
TEST_F(AITest, TheTrainPassesOverANearerSoldierForThePlayersSide) {
    Templates({{"grunt", {}}, {"loco", {}}, {"player", {}}});
    auto* train = Make<TrainObject>("loco", 200.0f, 200.0f, 0.0f);
    ProbeAI* soldier = MakeAI(200.0f, 190.0f);
    auto* player = Make<TargetPlayer>("player", 200.0f, 160.0f, 0.0f);
    player->AddToList(m_objects->GetList(OBJLIST_SQUAD));
    EXPECT_EQ(train->FindTarget(300.0f, nullptr, true), player);
    for (Object* o : std::vector<Object*>{train, soldier, player}) o->Remove();
}

TEST_F(AITest, ASecondAttackerWithinTenSecondsDoesNotTakeTheTarget) {
    Grunt();
    auto* ai = MakeAI(50, 50);
    auto* first = MakeAI(80, 50);
    auto* second = MakeAI(60, 50);  // nearer
    ai->AttackTarget(first, 0, 0);
    EXPECT_EQ(ai->GetTarget(), first);
    g_kivClock.now += 5.0f;
    ai->AttackTarget(second, 0, 0);
    EXPECT_EQ(ai->GetTarget(), first);
    g_kivClock.now += 6.0f;
    ai->AttackTarget(second, 0, 0);
    EXPECT_EQ(ai->GetTarget(), second);
    for (Object* o : std::vector<Object*>{ai, first, second}) o->Remove();
}

TEST_F(AITest, APriorityRangeWithNobodyInItEndsAtZeroAndWidensTheScan) {
    Grunt();
    auto* ai = Make<SeekingAI>("grunt", 50, 50);
    ai->SetPriorityTags(9, 3);
    ai->FindTarget(300.0f, nullptr, true);
    EXPECT_EQ(ai->GetPriorityTagMin(), 0u);
    EXPECT_EQ(ai->GetPriorityTagMax(), 0u);
    EXPECT_FLOAT_EQ(ai->m_scanDistance, 1.5f * ai->m_firingRange);
    ai->Remove();
}

TEST_F(AITest, AThirdFighterWaitsForAFiringSlot) {
    Grunt();
    m_game->m_aiGlobals.maxFiring = 2;
    auto* target = MakeAI(100, 100);
    std::vector<ProbeAI*> fighters = {MakeAI(110, 100), MakeAI(90, 100), MakeAI(100, 110)};
    for (ProbeAI* ai : fighters) {
        ai->SetTarget(target, 0);
        ai->StartFight(false);
    }
    EXPECT_NE(fighters[0]->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    EXPECT_NE(fighters[1]->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    ProbeAI* third = fighters[2];
    EXPECT_EQ(third->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    EXPECT_TRUE(third->GetState() == AI_STATE_WAIT_FOR_FIRING_SLOT ||
                (third->GetAIFlags2() & AI2_WAITING_FOR_SLOT) != 0);
    fighters[0]->LeaveFiringSlot();  // its clips are done
    EXPECT_NE(third->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    EXPECT_EQ(third->GetState(), AI_STATE_FIRE_FROM_STANCE);
    m_game->m_aiGlobals.maxFiring = 0;
    for (ProbeAI* ai : fighters) ai->Remove();
    target->Remove();
}

// The firing slots change hands: a holder that dies hands its slot to the
// fighter that waits for one, and a fighter waiting while a slot stands
// free (no holder left one to wake it: here the limit is raised) takes it
// at its next step instead of waiting for good.
TEST_F(AITest, ADeadHoldersSlotIsHandedOnAndAFreeSlotIsTakenByAWaiter) {
    Grunt();
    m_game->m_aiGlobals.maxFiring = 1;
    auto* target = MakeAI(100, 100);
    ProbeAI* holder = MakeAI(110, 100);
    ProbeAI* waiter = MakeAI(90, 100);
    for (ProbeAI* ai : {holder, waiter}) {
        ai->SetTarget(target, 0);
        ai->StartFight(false);
    }
    ASSERT_NE(holder->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    ASSERT_EQ(waiter->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    waiter->SetState(AI_STATE_WAIT_FOR_FIRING_SLOT);
    holder->Kill(nullptr);
    EXPECT_EQ(holder->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    EXPECT_NE(waiter->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    EXPECT_EQ(waiter->GetState(), AI_STATE_FIRE_FROM_STANCE);

    m_game->m_aiGlobals.maxFiring = 2;
    ProbeAI* late = MakeAI(100, 110);
    late->SetTarget(target, 0);
    late->SetState(AI_STATE_WAIT_FOR_FIRING_SLOT);
    Step(late);
    EXPECT_NE(late->GetAIFlags2() & AI2_FIRING_SLOT, 0u);
    EXPECT_EQ(late->GetState(), AI_STATE_FIRE_FROM_STANCE);
    m_game->m_aiGlobals.maxFiring = 0;
    for (ProbeAI* ai : {holder, waiter, late}) ai->Remove();
    target->Remove();
}

}  // namespace
