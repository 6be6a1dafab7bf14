// Peasants: the carry limit of three (a peasant standing for two counts
// twice), the chain's order, the rescue and casualty counts, the casualty
// limit failing the mission, and the spoken pick-up line's gap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/peasant_object.h"
#include "game/level/level_manager.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

// Someone who counts as the player for the peasant's volume.
class Carrier : public Object {
  public:
    bool IsPlayer() override { return true; }
};

class PeasantTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        m_game->m_missionInfo = MissionInfo{};
        m_game->m_aiTimers = AITimers{};
        Templates({{"peasant_man", {PropValue::Int("sphere_radius", 2), PropValue::Float("saved_score_value", 10.0f)}},
                   {"peasant_pair", {PropValue::Int("sphere_radius", 2), PropValue::Int("count", 2)}}});
    }
    void TearDown() override {
        for (PeasantObject* p : m_peasants) {
            if (p->IsAlive()) p->Remove();
            p->DropReference();
        }
        AITest::TearDown();
    }
    PeasantObject* Peasant(float x, const char* name = "peasant_man") {
        auto* p = Make<PeasantObject>(name, x, 50.0f, 0.0f);
        p->AddReference();  // the test looks at it after it is gone
        m_peasants.push_back(p);
        return p;
    }
    // The carrier walks into the peasant; a frame picks it up.
    void WalkInto(PeasantObject* p) {
        p->OnTriggerVolume(true, &m_carrier);
        Frame();
    }
    MissionInfo& Mission() { return m_game->m_missionInfo; }

    Carrier m_carrier;
    std::vector<PeasantObject*> m_peasants;
};

TEST_F(PeasantTest, AtThreeCarriedAFourthIsIgnoredUntilARescue) {
    std::vector<PeasantObject*> four = {Peasant(0), Peasant(10), Peasant(20), Peasant(30)};
    for (PeasantObject* p : four) WalkInto(p);
    EXPECT_EQ(Mission().peasantsCarried, 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(four[i]->IsCarried()) << i;
    EXPECT_FALSE(four[3]->IsCaptured());
    EXPECT_FALSE(four[3]->IsCarried());

    PeasantObject* last = PeasantObject::FindLastCarried();
    ASSERT_EQ(last, four[2]);
    PeasantObject::Rescue(last);
    last->Kill(nullptr);
    EXPECT_EQ(Mission().peasantsCarried, 2u);
    EXPECT_EQ(Mission().peasantNumSaved, 1u);
    EXPECT_EQ(Mission().peasantNumCasualties, 0u);  // a rescued peasant is no casualty
    EXPECT_FLOAT_EQ(Mission().score[2], 10.0f);
    WalkInto(four[3]);
    EXPECT_TRUE(four[3]->IsCarried());
    EXPECT_EQ(Mission().peasantsCarried, 3u);
}

TEST_F(PeasantTest, APeasantStandingForTwoCountsTwice) {
    PeasantObject* one = Peasant(0);
    PeasantObject* pair = Peasant(10, "peasant_pair");
    EXPECT_EQ(pair->GetCount(), 2);
    WalkInto(one);
    WalkInto(pair);  // the limit is tested before adding: at one carried it joins
    EXPECT_EQ(Mission().peasantsCarried, 3u);
    PeasantObject* later = Peasant(20);
    WalkInto(later);
    EXPECT_FALSE(later->IsCarried());

    pair->Kill(nullptr);
    EXPECT_EQ(Mission().peasantNumCasualties, 2u);
    EXPECT_EQ(Mission().peasantsCarried, 1u);
    PeasantObject* saved = Peasant(30, "peasant_pair");
    WalkInto(saved);
    EXPECT_EQ(Mission().peasantsCarried, 3u);
    PeasantObject::Rescue(saved);
    EXPECT_EQ(Mission().peasantNumSaved, 2u);
    EXPECT_EQ(Mission().peasantsCarried, 1u);
}

TEST_F(PeasantTest, TheFirstHangsBehindThePlayerAndTheNextBehindTheChainsEnd) {
    PeasantObject* first = Peasant(0);
    PeasantObject* second = Peasant(10);
    EXPECT_EQ(PeasantObject::FindLastCarried(), nullptr);
    WalkInto(second);
    WalkInto(first);
    EXPECT_EQ(second->GetLinkPosition(), 1);
    EXPECT_EQ(first->GetLinkPosition(), 2);
    EXPECT_EQ(PeasantObject::FindLastCarried(), first);
    // Without a player the links hang from nothing; they still shrink to 3.
    Run(3.0f);
    EXPECT_FLOAT_EQ(first->GetLinkDistance(), 3.0f);
    EXPECT_FALSE(first->IsLinkDragging());
}

TEST_F(PeasantTest, CasualtiesAtTheLimitFailTheMission) {
    if (m_game->m_levelManager == nullptr) GTEST_SKIP() << "no level manager in this game";
    Mission().peasantMaxCasualties = 2;
    PeasantObject* a = Peasant(0);
    PeasantObject* b = Peasant(10);
    DamageRecord hit{};
    hit.amount = 1000.0f;
    a->Damage(&hit);
    EXPECT_EQ(Mission().peasantNumCasualties, 1u);
    EXPECT_NE(m_game->m_levelManager->GetEndState(), 8u);
    b->Damage(&hit);
    EXPECT_EQ(Mission().peasantNumCasualties, 2u);
    EXPECT_EQ(m_game->m_levelManager->GetEndState(), 8u);
}

TEST_F(PeasantTest, TwoPickUpsWithinTenSecondsSpeakOnce) {
    PeasantObject* a = Peasant(0);
    PeasantObject* b = Peasant(10);
    PeasantObject* c = Peasant(20);
    WalkInto(a);
    ASSERT_NE(a->GetLastPickupLine(), nullptr);
    // A man without a companion: the peasant's or the player's lines.
    EXPECT_NE(std::string(a->GetLastPickupLine()).find("_PeasantPickUp"), std::string::npos);
    EXPECT_EQ(std::string(a->GetLastPickupLine()).rfind("Q11", 0), std::string::npos);
    Run(5.0f);
    WalkInto(b);
    EXPECT_EQ(b->GetLastPickupLine(), nullptr);
    Run(6.0f);
    WalkInto(c);
    EXPECT_NE(c->GetLastPickupLine(), nullptr);
}

}  // namespace
