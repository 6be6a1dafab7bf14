// Critters: a sheep without an IC text only cycles its idles, any ordinary
// hit kills it, and a second sticky bomb on a saluting sheep changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "game/ai/critters.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

class CritterTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        Templates({{"sheep", {}}, {"penguin", {}}, {"grunt", {}}});
    }
};

TEST_F(CritterTest, ASheepWithoutAnICTextOnlyCyclesItsIdles) {
    auto* sheep = Make<SheepObject>("sheep", 5, 5);
    EXPECT_FALSE(sheep->CanWander());
    EXPECT_EQ(sheep->GetCritterState(), CRITTER_GRAZING);
    EXPECT_TRUE(sheep->IsKeyframed());
    EXPECT_GE(sheep->GetCritterTimer(), 20.0f);
    EXPECT_LT(sheep->GetCritterTimer(), 35.0f);
    // Past its timer it draws another idle and another 20 to 35 s, never running.
    for (int second = 0; second < 80; ++second) {
        for (int f = 0; f < 30; ++f) Step(sheep);
        ASSERT_EQ(sheep->GetCritterState(), CRITTER_GRAZING) << second;
        ASSERT_LT(sheep->GetCritterTimer(), 35.0f);
    }
    EXPECT_GE(sheep->GetCritterTimer(), -1.0f);  // re-armed, not running down for ever
    sheep->Remove();
}

TEST_F(CritterTest, AnyOrdinaryHitKillsACritter) {
    for (const char* name : {"sheep", "penguin"}) {
        SCOPED_TRACE(name);
        auto* critter = std::string(name) == "sheep" ? Make<SheepObject>(name, 5, 5) : Make<PenguinObject>(name, 5, 5);
        DamageRecord hit{};
        hit.amount = 0.01f;
        critter->Damage(&hit);
        EXPECT_EQ(critter->GetCritterState(), CRITTER_DEAD);
        EXPECT_LE(critter->GetHealth(), 0.0f);
        if (critter->IsAlive()) critter->Remove();
    }
}

TEST_F(CritterTest, ASecondStickyBombOnASalutingSheepDoesNothing) {
    auto* bystander = Make<ProbeAI>("grunt", 40, 40);  // a bystander that attracts no critters
    auto* critter = Make<SheepObject>("sheep", 5, 5);
    Object* first = Make<Object>(nullptr, 5, 5, 3);
    Object* second = Make<Object>(nullptr, 5, 5, 3);
    critter->OnHitBy(first, nullptr, nullptr);
    EXPECT_EQ(critter->GetCritterState(), CRITTER_SALUTING);
    critter->OnHitBy(second, nullptr, nullptr);
    EXPECT_EQ(critter->GetCritterState(), CRITTER_SALUTING);
    // Nobody within reach attracts critters: none is its target.
    EXPECT_EQ(critter->FindCritterTarget(), nullptr);
    EXPECT_STREQ(critter->GetAnimTypeName(13), "sheep_salute");
    EXPECT_STREQ(critter->GetAnimTypeName(23), "sheep_graze");
    EXPECT_STREQ(critter->GetAnimTypeName(99), "sheep_error_anim");
    critter->Remove();
    bystander->Remove();
    first->Remove();
    second->Remove();
}

TEST_F(CritterTest, APenguinHasItsOwnAnimationNames) {
    auto* penguin = Make<PenguinObject>("penguin", 5, 5);
    EXPECT_STREQ(penguin->GetAnimTypeName(0), "pngn_stand");
    EXPECT_STREQ(penguin->GetAnimTypeName(12), "pngn_run");
    EXPECT_STREQ(penguin->GetAnimTypeName(93), "pngn_land_dead");
    EXPECT_STREQ(penguin->GetAnimTypeName(50), "penguin_error_anim");
    penguin->Remove();
}

}  // namespace
