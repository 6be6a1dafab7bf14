// Turret guns: their target list from target tags, the priority target, and
// the clips fired on the move before the gun halts to fire.
#include "game/ai/turret_gun.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/containers/kiv_list.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// A colossus whose animation the test ends.
class OpenColossus : public ColossusObject {
  public:
    // Sets the flag with an OR, so the other flags of animation slot 0 stay as they are. Nothing
    // reacts until the object's next step reads it.
    void EndAnimation() { m_animInfo[0].animFlags |= ANIM_ENDED; }
};

class TurretGunTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        FlatGround();
        // Tag 77 is carried by "marked" and named as zeppelin_priority's priority target, while no
        // template carries tag 78. The zeppelin's least and greatest burst delay are both 0.2,
        // which leaves no spread in its timing. The colossus names its husk and its pickup by
        // template name, so both need entries here.
        Templates({{"grunt", {PropValue::String("behavior", "grunt")}},
                   {"marked", {PropValue::String("behavior", "grunt"), PropValue::Word("tag", 77)}},
                   {"zeppelin", {PropValue::String("behavior", "zeppelin"), PropValue::Int("stop_volley_count", 3),
                                 PropValue::Float("fire_burst_delay_min", 0.2f),
                                 PropValue::Float("fire_burst_delay_max", 0.2f)}},
                   {"colossus",
                    {PropValue::String("behavior", "colossus"), PropValue::String("husk", "colossus_husk"),
                     PropValue::Float("pickup_drop_percent", 100.0f),
                     PropValue::String("pickup_drop_specific", "pickup_health_1")}},
                   {"colossus_husk", {}},
                   {"pickup_health_1", {}},
                   {"zeppelin_priority",
                    {PropValue::String("behavior", "zeppelin"), PropValue::Word("target_tag_priority", 77),
                     PropValue::Word("target_tag_3", 78)}}});
    }
    TurretGun* Gun(const char* name) {
        KIV_Matrix at;
        const float position[3] = {0.0f, 0.0f, 0.0f};
        KIV_Matrix::SetTranslation(at, position);
        Object* made =
            CreateObject(nullptr, name, m_objects, &at, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        // Null both when nothing was made and when the template's behaviour gave some other class,
        // so callers assert on the result before using it.
        return dynamic_cast<TurretGun*>(made);
    }
};

// The count of 3 comes from the template's stop_volley_count. Three clips must go out with the gun
// never in state 272, and the first targeting step after the third must put it there.
TEST_F(TurretGunTest, AGunFiresThreeClipsOnTheMoveThenHaltsToFire) {
    TurretGun* gun = Gun("zeppelin");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->GetStopCount(), 3);
    ProbeAI* target = MakeAI(0.0f, -60.0f, 0.0f);
    gun->SetTarget(target, 0);
    int clips = 0;
    std::vector<int32_t> statesAfterClip;
    // The frame limit turns a gun that never fires into a failed count below instead of an endless
    // loop.
    for (int frame = 0; frame < 3000 && clips < 3; ++frame) {
        gun->TargetingStep(g_kivClock.dt);
        // Checked between targeting and firing, so the message counts only clips already finished.
        ASSERT_NE(gun->GetState(), 272) << "halted after " << clips << " clips";
        if (gun->FireAtTarget(false, false, false, false, false)) ++clips;
    }
    ASSERT_EQ(clips, 3);
    EXPECT_EQ(gun->GetClipsOnTheMove(), 3);
    EXPECT_EQ(gun->GetTarget(), target);
    // The halt is decided in the targeting step, not in the call that fired the last clip, hence
    // one more step before the state is read.
    gun->TargetingStep(g_kivClock.dt);
    EXPECT_EQ(gun->GetState(), 272);
    gun->Remove();
    target->Remove();
}

TEST_F(TurretGunTest, WithoutTargetTagsOnlyThePriorityTargetIsEverFound) {
    // A player-side character in range that no tag names is never taken.
    ProbeAI* bystander = MakeAI(10.0f, -40.0f, 0.0f);
    bystander->AddToList(m_objects->GetList(OBJLIST_SQUAD));
    // The capture has to exist before the gun does, because the warning is logged while the gun is
    // being created.
    DebugCapture log;
    TurretGun* gun = Gun("zeppelin_priority");
    ASSERT_NE(gun, nullptr);
    // Tag 78 names nothing: only a warning.
    EXPECT_NE(log.All().find("no object of target tag 78"), std::string::npos) << log.All();
    EXPECT_EQ(gun->GetLocalTargetList()->GetCount(), 0u);
    EXPECT_EQ(gun->GetPriorityTarget(), nullptr);
    // Gives the gun the same 90 frames that the second half allows for finding its marked target.
    for (int frame = 0; frame < 90; ++frame) gun->TargetingStep(g_kivClock.dt);
    EXPECT_EQ(gun->GetTarget(), nullptr);
    gun->Remove();

    // Made before the second gun, whose priority target is read straight after creation with no
    // step in between.
    ProbeAI* marked = Make<ProbeAI>("marked", 0.0f, -60.0f, 0.0f);
    gun = Gun("zeppelin_priority");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->GetPriorityTarget(), marked);
    for (int frame = 0; frame < 90 && gun->GetTarget() == nullptr; ++frame) gun->TargetingStep(g_kivClock.dt);
    EXPECT_EQ(gun->GetTarget(), marked);
    gun->Remove();
    marked->Remove();
    bystander->Remove();
}

// A colossus killed with a husk dies by its death animation (it blows up)
// and stays, anchored, until that has finished; then it drops its pickup and
// goes, leaving its husk.
TEST_F(TurretGunTest, AKilledGunWithAHuskDropsItsPickupAndLeavesItsHusk) {
    m_game->m_aiGlobals.pickupDropFactor = 1.0f;
    m_game->m_difficultyRow[3] = 1.0f;
    auto* gun = Make<OpenColossus>("colossus");
    // The gun leaves play during the test but is still asked whether it is alive, so a reference
    // is held until the last line.
    gun->AddReference();
    DamageRecord record{};
    record.part = -1;
    // Read before the health is zeroed: a gun with health 50 gets 51 here, but would get only 1 if
    // the two lines were swapped.
    record.amount = gun->GetHealth() + 1.0f;
    gun->SetHealth(0.0f);
    gun->Kill(&record);
    // Counts living objects of one template by walking the list of all objects. Those already out
    // of play but still listed are left out.
    auto count = [&](const char* name) {
        int n = 0;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(m_objects->GetList(OBJLIST_ALL), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            if (static_cast<Object*>(v)->IsAlive() && std::string(static_cast<Object*>(v)->GetTemplateName()) == name)
                ++n;
        return n;
    };
    EXPECT_EQ(gun->GetState(), AI_STATE_DEATH_ANIM);
    // Ten steps pass without the ended flag, which shows that the gun waits for its animation and
    // not merely for the next update.
    for (int frame = 0; frame < 10; ++frame) Step(gun);
    EXPECT_TRUE(gun->IsAlive()) << "while it blows up";
    EXPECT_EQ(count("colossus_husk"), 0);
    gun->EndAnimation();
    Step(gun);
    EXPECT_FALSE(gun->IsAlive());
    EXPECT_EQ(count("pickup_health_1"), 1);
    EXPECT_EQ(count("colossus_husk"), 1);
    gun->DropReference();
}

}  // namespace
