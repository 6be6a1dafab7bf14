// AI damage, death and kill: scripted damage records against characters of
// either side, the hit reactions by amount, the death bookkeeping (once, and
// not for silent kills), ragdoll limits, pickups and the removal after a
// fade-less death.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/ai/grunt_object.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

// A character class that reacts to hits, may go on all fours and has death animations.
class ReactingAI : public ProbeAI {
  public:
    using GenericAIObject::m_allFoursPCT;
    using GenericAIObject::m_curAnimType;
    using GenericAIObject::m_hitLevel1;
    using GenericAIObject::m_hitLevel2;
    using GenericAIObject::m_stigMultiplier;
    bool IsPlayerSide() override { return playerSide; }
    bool HasHitReactions() override { return true; }
    bool HasSmallHits() override { return true; }
    bool CanGoAllFours() override { return true; }
    bool HasDeathAnims() override { return true; }
    bool playerSide = false;
};

// The player as the AI sees it.
class FakePlayer : public ProbeAI {
  public:
    bool IsPlayer() override { return true; }
    bool IsPlayerSide() override { return true; }
};

// The base set-up runs first because it prepares the m_game whose fields are written here. Mission
// info and AI timers are then reset to their initial values, so the death tests can compare counts
// and scores with exact totals instead of differences.
class AIDamageTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        m_game->m_missionInfo = MissionInfo{};
        m_game->m_aiTimers = AITimers{};
    }
    // Builds a record whose originator and source are the same object; a null originator stands
    // for damage nobody dealt. Fields not named here stay zero from the braces. The tests keep the
    // record in a local variable and pass its address, so they can look at it again after the
    // call.
    DamageRecord Hit(float amount, Object* originator, uint32_t flags = DAMAGE_BULLET) {
        DamageRecord record{};
        record.flags = flags;
        record.part = -1;
        record.amount = amount;
        record.originator = record.source = originator;
        return record;
    }
};

// Both halves use 20 points, above the first hit level of 10, so the amount alone would call for a
// reaction. Between two enemies neither health nor state changes. The teammate shot by the player
// keeps its 50 points as well but still goes into the medium hit state.
TEST_F(AIDamageTest, FriendlyFireCostsAnEnemyNothingAndAPlayerSideAIOnlyItsComposure) {
    Grunt({PropValue::Float("hit_level_1", 10.0f)});
    auto* victim = MakeAI(5, 5);
    auto* shooter = MakeAI(15, 5);
    DamageRecord record = Hit(20.0f, shooter);
    victim->Damage(&record);
    EXPECT_FLOAT_EQ(victim->GetHealth(), 50.0f);
    EXPECT_EQ(victim->GetState(), AI_STATE_IDLE);

    auto* teammate = Make<ReactingAI>("grunt", 25, 5);
    // Set before the shot, since the side is asked through IsPlayerSide and a ReactingAI starts
    // out as an enemy.
    teammate->playerSide = true;
    auto* player = Make<FakePlayer>("grunt", 35, 5);
    DamageRecord shot = Hit(20.0f, player);
    teammate->Damage(&shot);
    EXPECT_FLOAT_EQ(teammate->GetHealth(), 50.0f);
    EXPECT_EQ(teammate->GetState(), AI_STATE_HIT_MEDIUM);
    for (Object* o : std::vector<Object*>{victim, shooter, teammate, player}) o->Remove();
}

// The all-fours share is zero so that no case turns into a knockdown: the hardest hit still leaves
// 24.5 of 50 points, and the state can be put down to the amount or the flag.
TEST_F(AIDamageTest, TheAmountAgainstTheHitLevelsChoosesTheReaction) {
    Grunt({PropValue::Float("hit_level_1", 10.0f), PropValue::Float("hit_level_2", 25.0f),
           PropValue::Float("allfours_pct", 0.0f)});
    auto* player = Make<FakePlayer>("grunt", 50, 50);
    struct Case {
        float amount;
        uint32_t flags;
        // The animation type is accepted anywhere from typeMin to typeMax, both included, so the
        // check holds whichever variant of the reaction is picked.
        int32_t state, typeMin, typeMax;
    };
    // The first three rows test the borders: an amount equal to a level still belongs to the
    // lighter reaction. The last two deal 5 points, below level 1, and are heavy all the same, so
    // there the flag decides and not the amount.
    const Case cases[] = {
        {10.0f, DAMAGE_BULLET, AI_STATE_HIT_LIGHT, 63, 66},       // exactly level 1: light
        {25.0f, DAMAGE_BULLET, AI_STATE_HIT_MEDIUM, 67, 68},      // exactly level 2: medium
        {25.5f, DAMAGE_BULLET, AI_STATE_HIT_HEAVY, 69, 70},       // above level 2: heavy
        {5.0f, DAMAGE_HEAD_SHOT, AI_STATE_HIT_HEAVY, 71, 72},     // a head shot
        {5.0f, DAMAGE_BASE_TURRET, AI_STATE_HIT_HEAVY, 119, 124}  // a long hit
    };
    for (const Case& c : cases) {
        // A new character for each row, so that health starts at 50 and no state or animation is
        // left over from the row before.
        auto* ai = Make<ReactingAI>("grunt", 5, 5);
        DamageRecord record = Hit(c.amount, player, c.flags);
        ai->Damage(&record);
        EXPECT_EQ(ai->GetState(), c.state) << c.amount;
        EXPECT_GE(ai->m_curAnimType[0], c.typeMin) << c.amount;
        EXPECT_LE(ai->m_curAnimType[0], c.typeMax) << c.amount;
        EXPECT_FLOAT_EQ(ai->GetHealth(), 50.0f - c.amount);
        ai->Remove();
    }
    player->Remove();
}

// The share is 20 % of 50, that is 10 points. The first hit leaves 12.5 and the second 7.5, so the
// second is the one that crosses it, although it is much the smaller. Neither kills.
TEST_F(AIDamageTest, CrossingTheAllFoursShareKnocksTheAIDown) {
    Grunt({PropValue::Float("allfours_pct", 20.0f)});
    auto* player = Make<FakePlayer>("grunt", 50, 50);
    auto* ai = Make<ReactingAI>("grunt", 5, 5);
    DamageRecord first = Hit(37.5f, player);  // down to 25 % of 50: above the share
    ai->Damage(&first);
    EXPECT_NE(ai->GetState(), AI_STATE_ALL_FOURS_HIT);
    // Clears the reaction to the first hit, so the state checked next can come from the second hit
    // alone.
    ai->SetState(AI_STATE_IDLE);
    DamageRecord second = Hit(5.0f, player);  // 25 % to 15 %
    ai->Damage(&second);
    EXPECT_EQ(ai->GetState(), AI_STATE_ALL_FOURS_HIT);
    EXPECT_EQ(ai->m_curAnimType[0], 53);
    ai->Remove();
    player->Remove();
}

// The multiplier turns 30 points into none for the character, but the record belongs to the caller
// and must keep its 30. Scaling it in place and dividing back afterwards would give 0 / 0, which
// is not a number; the check for a finite amount names that case.
TEST_F(AIDamageTest, AZeroMultiplierLeavesTheCallersRecordAndTheHealthAsTheyWere) {
    Grunt({PropValue::Float("stig_damage_multiplier", 0.0f)});
    auto* player = Make<FakePlayer>("grunt", 50, 50);
    auto* ai = MakeAI();
    DamageRecord record = Hit(30.0f, player, DAMAGE_STIG_BULLET);
    ai->Damage(&record);
    EXPECT_FLOAT_EQ(record.amount, 30.0f);
    EXPECT_FLOAT_EQ(ai->GetHealth(), 50.0f);
    EXPECT_TRUE(std::isfinite(record.amount));
    ai->Remove();
    player->Remove();
}

// 80 points against 50 kill at once, and Damage does the bookkeeping on the way: one kill, 40
// points of score, one AI death. The totals are not reset before the second half, so the silent
// kill has to leave them at these same values.
TEST_F(AIDamageTest, ADeathIsCountedOnceAndASilentOneNotAtAll) {
    Grunt({PropValue::Float("score_value", 40.0f)});
    auto* player = Make<FakePlayer>("grunt", 50, 50);
    auto* ai = MakeAI();
    DamageRecord record = Hit(80.0f, player);
    ai->Damage(&record);
    EXPECT_TRUE(ai->IsDead());
    // Calls the handler directly with the same record, as a repeated death would; the totals below
    // must still show a single one.
    ai->HandleDeath(&record);  // a second death path
    EXPECT_EQ(m_game->m_missionInfo.stats[0], 1u);
    EXPECT_FLOAT_EQ(m_game->m_missionInfo.score[0], 40.0f);
    EXPECT_FLOAT_EQ(m_game->m_aiTimers.enemyKillCount, 1.0f);
    EXPECT_EQ(m_game->m_aiTimers.aiDeathCount, 1);

    auto* quiet = MakeAI(20, 20);
    DamageRecord silent = Hit(80.0f, nullptr, DAMAGE_LEFT_WORLD);
    quiet->Kill(&silent);
    EXPECT_EQ(m_game->m_missionInfo.stats[0], 1u);
    EXPECT_FLOAT_EQ(m_game->m_missionInfo.score[0], 40.0f);
    EXPECT_EQ(m_game->m_aiTimers.aiDeathCount, 1);
    player->Remove();
}

// The limit is tried from both sides. With three ragdolls lying the new one is the fourth and may
// fall as a ragdoll; with four lying it would be the fifth and plays its death animation.
TEST_F(AIDamageTest, AFifthRagdollDiesByItsAnimationInstead) {
    Grunt();
    std::vector<ReactingAI*> lying;
    RagdollBody* fake = reinterpret_cast<RagdollBody*>(&lying);  // never touched: only its presence counts
    for (int lyingAlready : {3, 4}) {
        for (int i = 0; i < lyingAlready; ++i) {
            lying.push_back(Make<ReactingAI>("grunt", 10.0f * float(i), 40));
            // The state is all these characters are given, without any bodies, so it is by their
            // state that they must count toward the limit.
            lying.back()->SetState(AI_STATE_RAGDOLL);
        }
        auto* ai = Make<ReactingAI>("grunt", 5, 5);
        ai->SetRagdollBodies(fake);
        DamageRecord record = Hit(100.0f, nullptr);
        ai->DieFlung(&record, false);
        EXPECT_EQ(ai->GetState(), lyingAlready == 3 ? AI_STATE_RAGDOLL : AI_STATE_DEATH_ANIM) << lyingAlready;
        // Taken back before the removal, because the pointer really leads to the vector above and
        // nothing may use it as ragdoll bodies.
        ai->SetRagdollBodies(nullptr);
        ai->Remove();
        for (ReactingAI* other : lying) other->Remove();
        // Emptied so that the second round makes its own four; otherwise the three removed
        // characters would still be in the vector and be removed again.
        lying.clear();
    }
}

// A single point of damage is far below the health, so it is the shark-bite flag that brings the
// death state. The drop share is zero, which keeps a pickup out of the test.
TEST_F(AIDamageTest, ASharkBiteRemovesTheBodyWithoutAFade) {
    Grunt({PropValue::Float("pickup_drop_percent", 0.0f)});
    auto* ai = MakeAI();
    DamageRecord record = Hit(1.0f, nullptr, DAMAGE_SHARK_BITE);
    ai->Damage(&record);
    EXPECT_EQ(ai->GetState(), AI_STATE_DEATH_ANIM);
    // Its animation is missing here: the state's bound ends the wait, then
    // the body goes at once, never faded by a division by zero.
    for (int i = 0; i < 300 && ai->IsAlive(); ++i) {
        // The loop is limited to 300 steps, so a body that never goes fails the check after it
        // instead of hanging the test. The fade is looked at after each step, because one bad
        // value on the way would be missed at the end.
        Step(ai);
        EXPECT_TRUE(std::isfinite(ai->GetFade()));
    }
    EXPECT_FALSE(ai->IsAlive());
}

// A grunt the shark may take: standing on the ground, free. In the air, or
// stunned by the fin's mark, or carrying a sticky bomb, it may not.
class SharkableGrunt : public GruntObject {
  public:
    using GenericAIObject::m_flags;
    using GenericAIObject::m_stickyBomb;
};

// The conditions are changed one at a time on the same two grunts, so each refusal has one cause.
// They start at heights 2.5 and 40 and run for half a second before the first question, which
// leaves the low one on the ground and the high one in the air.
TEST_F(AIDamageTest, TheSharkTakesAGruntOnlyWhileItStandsFree) {
    Grunt();
    FlatGround();
    auto* standing = Make<SharkableGrunt>("grunt", 5, 5, 2.5f);
    auto* flying = Make<SharkableGrunt>("grunt", 30, 5, 40.0f);
    Run(0.5f);
    EXPECT_TRUE(standing->CanBeSharked());
    EXPECT_FALSE(flying->CanBeSharked());
    flying->m_flags |= AI_TURRET_GUNNER;  // a gunner at its post counts as standing
    EXPECT_TRUE(flying->CanBeSharked());

    standing->m_stickyBomb = flying;
    // Just the pointer being set matters here, so the other grunt serves as the bomb. It is
    // cleared again before the mark, or the bomb would still explain the refusal.
    EXPECT_FALSE(standing->CanBeSharked());
    standing->m_stickyBomb = nullptr;
    DamageRecord mark = Hit(1.0f, nullptr, DAMAGE_SHARK_FIN);
    // One point does not kill, so the refusal that follows comes from the fin's mark and not from
    // a death.
    standing->Damage(&mark);
    EXPECT_FALSE(standing->CanBeSharked());
    // Other characters never answer yes.
    ProbeAI* other = MakeAI(60, 5, 2.0f);
    EXPECT_FALSE(other->CanBeSharked());
    for (Object* o : std::vector<Object*>{standing, flying, other}) o->Remove();
}

// Both factors are set to one so that the template's percentage alone gives the chance of a drop.
TEST_F(AIDamageTest, PickupsDropByTheirShareClampedToWhole) {
    m_game->m_aiGlobals.pickupDropFactor = 1.0f;
    m_game->m_difficultyRow[3] = 1.0f;
    struct Case {
        const char* name;
        float percent;
        int expected;  // of 20 deaths
    };
    // These shares leave nothing to luck, so exact counts can be expected of a random draw. 250
    // must behave like 100: one pickup for each of the 20 deaths, not more.
    const Case cases[] = {{"never", 0.0f, 0}, {"always", 100.0f, 20}, {"beyond", 250.0f, 20}};
    // The pickup needs a template of its own before it can be dropped. The case templates name it
    // as their specific drop, which lets the count below recognise it by template name.
    std::vector<std::pair<std::string, std::vector<PropValue>>> specs = {{"pickup_health_1", {}}};
    for (const Case& c : cases)
        specs.push_back({c.name,
                         {PropValue::Float("pickup_drop_percent", c.percent),
                          PropValue::String("pickup_drop_specific", "pickup_health_1")}});
    Templates(specs);
    for (const Case& c : cases) {
        for (int i = 0; i < 20; ++i) {
            auto* ai = MakeAI(5.0f * float(i), 5.0f, 0.0f, c.name);
            DamageRecord record = Hit(100.0f, nullptr);
            ai->Kill(&record);
        }
        int dropped = 0;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(m_objects->GetList(OBJLIST_ALL), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            if (std::string(static_cast<Object*>(v)->GetTemplateName()) == "pickup_health_1") {
                ++dropped;
                // Removed as soon as it is counted, so the next case does not count it again.
                static_cast<Object*>(v)->Remove();
            }
        EXPECT_EQ(dropped, c.expected) << c.percent;
        m_objects->Update(0.0f);
    }
}

}  // namespace
