// Critters: a sheep without an IC text only cycles its idles, any ordinary
// hit kills it, a second sticky bomb on a saluting sheep changes nothing, and
// a sheep that may wander starts where its IC animation's root stands.
#include <gtest/gtest.h>

#include <string>

#include "game/ai/critters.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/anm_writer.h"

namespace {

class CritterTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        Templates({{"sheep", {}},
                   {"penguin", {}},
                   {"grunt", {}},
                   {"wandering_sheep", {PropValue::String("generic_txt", "sheep_wander")}}});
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

// A sheep with an IC text in a mission played from a turret may wander: it
// starts where the animation's root node stands at its start (12 along x and
// 4 back along y from where it was placed); elsewhere it stays where it was put.
TEST_F(CritterTest, AWanderingSheepStartsAtItsICAnimationsRoot) {
    AnmTreeSpec body = AnmChainTree("body", {"pelvis", "spine"}, 0.8f);
    body.nodes[0].positionTrack.keys = {AnmFloatKey(0, {12.0f, -4.0f, 0.0f}), AnmFloatKey(30, {20.0f, -4.0f, 0.0f})};
    const auto chunk = WriteAnimChunk({AnmNamed("anims\\sheep_wander.anm", 0, 30, 30, 1, {body})});
    ASSERT_TRUE(m_objects->LoadAnimsFromMemory(chunk.data(), uint32_t(chunk.size())));
    Object* player = Make<Object>(nullptr, -50, -50, 0, 3);
    m_game->m_player = player;
    struct Case {
        uint32_t turretTag;
        bool wanders;
        float x, y;
    };
    for (const Case& c : {Case{7, true, 17.0f, 1.0f}, Case{0, false, 5.0f, 5.0f}}) {
        SCOPED_TRACE(c.turretTag);
        m_game->m_missionInfo.startInTurretTag = c.turretTag;
        auto* sheep = Make<SheepObject>("wandering_sheep", 5, 5);
        EXPECT_EQ(sheep->CanWander(), c.wanders);
        float at[3];
        sheep->GetLocation(at);
        EXPECT_NEAR(at[0], c.x, 1e-3f);
        EXPECT_NEAR(at[1], c.y, 1e-3f);
        sheep->Remove();
    }
    m_game->m_missionInfo.startInTurretTag = 0;
    player->Remove();
}

}  // namespace
