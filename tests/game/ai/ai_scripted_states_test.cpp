// The turret, barricade and bully states: a gunner fires bursts through its
// turret, finishes a running burst before it dismounts, the close-range
// cannon keeps to targets ahead and far enough; a barricade that breaks
// throws its occupant out; bullies share the ambient gap.
#include <gtest/gtest.h>

#include "engine/core/kiv_clock.h"
#include "game/player/player_turret.h"
#include "game/world/game.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

// A mannable turret of a chosen kind that counts the shots it is asked for.
class CountingTurret : public PlayerTurret {
  public:
    int32_t GetTurretKind() override { return kind; }
    bool CanAILeave() override { return mayLeave; }
    bool Fire(bool, const float*) override {
        ++shots;
        return true;
    }
    int32_t kind = 1;
    bool mayLeave = false;
    int shots = 0;
};

class ScriptedAI : public ProbeAI {
  public:
    using GenericAIObject::m_bully;
    using GenericAIObject::m_burstCount;
    using GenericAIObject::m_clipCount;
    using GenericAIObject::m_flags2;
    using GenericAIObject::m_flags3;
    using GenericAIObject::m_hideObj;
    using GenericAIObject::m_roundCount;
    using GenericAIObject::m_stateTimer;
    using GenericAIObject::MountTurret;
};

class ScriptedStatesTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        Templates({{"gunner",
                    {PropValue::Float("hear_distance", 0.0f), PropValue::Float("stig_fire_delay_min", 0.0f),
                     PropValue::Float("stig_fire_delay_max", 0.0f), PropValue::Float("stig_fire_clip_delay_min", 0.2f),
                     PropValue::Float("stig_fire_clip_delay_max", 0.2f),
                     PropValue::Float("stig_fire_burst_delay_min", 0.1f),
                     PropValue::Float("stig_fire_burst_delay_max", 0.1f), PropValue::Int("stig_fire_num_clips_min", 2),
                     PropValue::Int("stig_fire_num_clips_max", 2), PropValue::Int("stig_fire_num_rounds_min", 6),
                     PropValue::Int("stig_fire_num_rounds_max", 6), PropValue::Int("stig_fire_num_bursts_min", 3),
                     PropValue::Int("stig_fire_num_bursts_max", 3)}},
                   {"turret", {}},
                   {"target", {}},
                   {"barricade", {}}});
    }
    // A gunner at the origin facing -y, seated in a turret of the kind.
    ScriptedAI* Gunner(CountingTurret** turretOut, int32_t kind) {
        auto* turret = Make<CountingTurret>("turret", 0.0f, 0.0f, 0.0f);
        turret->kind = kind;
        auto* ai = Make<ScriptedAI>("gunner", 0.0f, 0.0f, 0.0f);
        ai->MountTurret(turret);
        *turretOut = turret;
        return ai;
    }
    // One frame of the gunner: its step, then the "fire" note of a firing animation.
    static void GunnerFrame(ScriptedAI* ai) {
        Step(ai);
        const int32_t main = ai->GetCurAnimTypes()[0];
        if (main == 133 || main == 106) {
            int32_t index = 0;
            ai->OnAnimEvent(nullptr, "fire", nullptr, &index);
        }
    }
};

TEST_F(ScriptedStatesTest, AGunnerMansItsTurretAndFiresBurstsThroughIt) {
    CountingTurret* turret = nullptr;
    ScriptedAI* ai = Gunner(&turret, 1);
    EXPECT_EQ(ai->GetState(), AI_STATE_MAN_TURRET);
    EXPECT_TRUE(turret->IsAIOccupied());
    auto* target = Make<ScriptedAI>("target", 0.0f, -60.0f, 0.0f);
    ai->SetTarget(target, 0);
    // Shots come in bursts: runs of firing frames with idle frames between.
    int bursts = 0;
    bool firing = false;
    for (int frame = 0; frame < 120; ++frame) {
        const int before = turret->shots;
        GunnerFrame(ai);
        const bool shot = turret->shots > before;
        if (shot && !firing) ++bursts;
        firing = shot;
    }
    EXPECT_EQ(ai->GetState(), AI_STATE_MAN_TURRET);
    EXPECT_GE(turret->shots, 6);
    EXPECT_GE(bursts, 2);
}

TEST_F(ScriptedStatesTest, AMachineGunnerFinishesItsBurstBeforeItLeavesForATargetOutOfItsArc) {
    CountingTurret* turret = nullptr;
    ScriptedAI* ai = Gunner(&turret, 1);
    turret->mayLeave = true;
    auto* target = Make<ScriptedAI>("target", 0.0f, 60.0f, 0.0f);  // behind the gun
    ai->SetTarget(target, 0);
    // A burst runs: one clip of three rounds.
    ai->m_flags3 |= AI3_TURRET_FIRE;
    ai->m_clipCount = 1;
    ai->m_roundCount = 3;
    ai->m_burstCount = 3;
    ai->m_stateTimer = 10.0f;
    for (int frame = 0; frame < 60 && ai->GetState() == AI_STATE_MAN_TURRET; ++frame) GunnerFrame(ai);
    EXPECT_EQ(turret->shots, 3);
    EXPECT_EQ(ai->GetState(), AI_STATE_WALK_FROM_TURRET);
    EXPECT_FALSE(turret->IsAIOccupied());
    EXPECT_EQ(ai->GetAIFlags() & AI_TURRET_GUNNER, 0u);
}

TEST_F(ScriptedStatesTest, TheCloseRangeCannonEngagesOnlyTargetsAheadAndFarEnough) {
    struct Case {
        int32_t kind;
        float x, y;  // the target's place; the gunner faces -y from the origin
        bool engages;
    };
    const Case cases[] = {
        {2, 0.0f, -150.0f, true},  {2, 0.0f, -99.0f, false}, {2, 0.0f, -100.0f, true},
        {2, 0.0f, 150.0f, false},  {2, 150.0f, 10.0f, false}, {1, 0.0f, -20.0f, true},
        {1, 0.0f, 150.0f, true},
    };
    for (const Case& c : cases) {
        CountingTurret* turret = nullptr;
        ScriptedAI* ai = Gunner(&turret, c.kind);
        auto* target = Make<ScriptedAI>("target", c.x, c.y, 0.0f);
        EXPECT_EQ(ai->CanTurretEngage(target), c.engages) << c.kind << " " << c.x << " " << c.y;
        // Manned, the turret drops a target it cannot engage (none is found again:
        // the target is in no list the gunner searches).
        ai->SetTarget(target, 0);
        ai->m_stateTimer = 10.0f;
        GunnerFrame(ai);
        EXPECT_EQ(ai->GetTarget() == target, c.engages) << c.kind << " " << c.x << " " << c.y;
        ai->LeaveTurret();
        for (Object* o : {static_cast<Object*>(ai), static_cast<Object*>(turret), static_cast<Object*>(target)})
            o->Remove();
        m_objects->Update(0.0f);
    }
    // Without a turret nothing is engaged.
    auto* ai = Make<ScriptedAI>("gunner", 0.0f, 0.0f, 0.0f);
    auto* target = Make<ScriptedAI>("target", 0.0f, -150.0f, 0.0f);
    EXPECT_FALSE(ai->CanTurretEngage(target));
}

TEST_F(ScriptedStatesTest, ABarricadeBelowAQuarterOfItsHealthThrowsItsOccupantOutTheNextFrame) {
    struct Case {
        float fraction;  // of the barricade's maximum health
        bool stays;
    };
    for (const Case& c : {Case{0.3f, true}, Case{0.25f, true}, Case{0.24f, false}}) {
        auto* barricade = Make<Object>("barricade", 0.0f, -5.0f, 0.0f);
        auto* ai = Make<ScriptedAI>("gunner", 0.0f, 0.0f, 0.0f);
        ai->HoldObject(ai->m_hideObj, barricade);
        ai->SetState(AI_STATE_BARRICADE_HIDE);
        // Hiding a while yet, and staying in cover.
        ai->m_stateTimer2 = 10.0f;
        ai->m_flags |= AI_STAYS;
        Step(ai);
        EXPECT_EQ(ai->GetState(), AI_STATE_BARRICADE_HIDE);
        barricade->SetHealth(c.fraction * barricade->GetMaxHealth());
        Step(ai);
        EXPECT_EQ(ai->GetState() == AI_STATE_BARRICADE_HIDE, c.stays) << c.fraction;
        EXPECT_EQ(ai->m_hideObj == barricade, c.stays) << c.fraction;
        ai->Remove();
        barricade->Remove();
        m_objects->Update(0.0f);
    }
}

TEST_F(ScriptedStatesTest, TwoBulliesNeverSpeakInTheSameAmbientGap) {
    AITimer& ambient = m_game->m_aiTimers.ambient;
    ambient = AITimer{-1000.0f, 0.0f, 100.0f, 100.0f};
    ScriptedAI* bullies[2];
    for (int i = 0; i < 2; ++i) {
        auto* peasant = Make<Object>("target", 20.0f * float(i), -5.0f, 0.0f);
        bullies[i] = Make<ScriptedAI>("gunner", 20.0f * float(i), 0.0f, 0.0f);
        bullies[i]->HoldObject(bullies[i]->m_bully, peasant);
        bullies[i]->m_flags2 |= AI2_BULLY;
        bullies[i]->m_stateTimer2 = 0.0f;
        bullies[i]->SetState(AI_STATE_BULLY_PEASANT);
    }
    Step(bullies[0]);
    Step(bullies[1]);
    EXPECT_NE(bullies[0]->GetLastVoiceLine(), nullptr);
    EXPECT_EQ(bullies[1]->GetLastVoiceLine(), nullptr);
    EXPECT_EQ(bullies[0]->GetCurAnimTypes()[0], 125);
    // After the gap the second one speaks.
    g_kivClock.now += 101.0f;
    Step(bullies[1]);
    EXPECT_NE(bullies[1]->GetLastVoiceLine(), nullptr);
    // A peasant that dies ends the bully mode.
    bullies[0]->m_bully->SetHealth(0.0f);
    bullies[0]->m_bully->Remove();
    Step(bullies[0]);
    EXPECT_EQ(bullies[0]->GetAIFlags2() & AI2_BULLY, 0u);
    EXPECT_NE(bullies[0]->GetState(), AI_STATE_BULLY_PEASANT);
}

}  // namespace
