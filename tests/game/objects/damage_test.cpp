// Damage, death and husks, and the removal that unties an object from the world.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/containers/kiv_list.h"
#include "game/physics/force_action.h"
#include "game/render/decal_system.h"
#include "game/render/shadow_texture.h"
#include "tests/game/objects/world_fixture.h"

namespace {

class DamageTest : public ObjectWorldTest {
  protected:
    void SetUp() override {
        ObjectWorldTest::SetUp();
        // barrel names its husk with the upper-case text NULL. crate_broken is a template too, so
        // that a killed crate can leave one, and it has no husk of its own.
        ASSERT_TRUE(LoadTemplates(
            {{"crate_props",
              {PropValue::Float("collision_radius", 1.0f), PropValue::String("husk", "crate_broken"),
               PropValue::String("fx_death", "fx_crate_smash")}},
             {"barrel_props",
              {PropValue::Float("collision_radius", 1.0f), PropValue::String("husk", "NULL")}},
             {"broken_props", {PropValue::Float("collision_radius", 0.5f)}},
             {"ball_props", {PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true)}}},
            {{"crate", {}, {}, "crate_props"},
             {"barrel", {}, {}, "barrel_props"},
             {"crate_broken", {}, {}, "broken_props"},
             {"ball", {}, {}, "ball_props"}}));
    }
    uint32_t Count(const char* templateName) {
        uint32_t n = 0;
        m_objects->ForEachObject(
            [&](Object* o) { n += std::strcmp(o->GetTemplateName(), templateName) == 0; });
        return n;
    }
};

TEST_F(DamageTest, DamageTakesHealthHealsUpToTheMaximumAndKillsAtZero) {
    const struct {
        float start, amount, health;
        bool alive;
    } cases[] = {
        {100.0f, 30.0f, 70.0f, true},
        {80.0f, -50.0f, 100.0f, true},  // heals to the maximum, not 130
        {100.0f, 100.0f, 0.0f, false},  // exactly the health kills
        {100.0f, 150.0f, -50.0f, false},
    };
    for (const auto& c : cases) {
        Object* o = Make("ball");
        o->AddReference();  // keep it readable
        DamageRecord record{};
        // Brings the object from its full 100 to the start value: for 80 this record takes 20, and
        // the next one of -50 would give 130 but stops at 100.
        record.amount = 100.0f - c.start;
        o->Damage(&record);
        record.amount = c.amount;
        o->Damage(&record);
        EXPECT_FLOAT_EQ(o->GetHealth(), c.health) << c.start << " " << c.amount;
        EXPECT_EQ(o->IsAlive(), c.alive);
        if (!c.alive) {
            record.amount = 10.0f;  // the dead are not damaged twice
            // Without this rule the case that ends at -50 would go on to -60.
            o->Damage(&record);
            EXPECT_FLOAT_EQ(o->GetHealth(), c.health);
            EXPECT_TRUE(o->IsDead());
        }
        // A killed object has already been removed, so just the living are removed here. Our
        // reference goes last, because the object is read up to this point.
        if (c.alive) o->Remove();
        o->DropReference();
    }
}

TEST_F(DamageTest, AKilledObjectLeavesItsHuskWhereItWasInItsLayers) {
    // A single layer bit, so that the husk can be seen to take its layers from the crate.
    Object* crate = Make("crate", 4, 5, 6, 0x008);
    DamageRecord record{};
    record.amount = 1000.0f;
    crate->Damage(&record);
    EXPECT_FALSE(crate->IsAlive());
    ASSERT_EQ(Count("crate_broken"), 1u);
    Object* husk = m_objects->FindObjectByTemplateName("crate_broken");
    EXPECT_EQ(husk->GetSpawnFlags(), 0x008);
    float at[3];
    husk->GetLocation(at);
    EXPECT_NEAR(at[0], 4.0f, 1e-4f);
    EXPECT_NEAR(at[1], 5.0f, 1e-4f);
    EXPECT_NEAR(at[2], 6.0f, 1e-4f);
}

TEST_F(DamageTest, NullInAnyCaseMeansNoHuskAndRemovalAloneLeavesNothing) {
    Object* barrel = Make("barrel");
    EXPECT_EQ(barrel->SpawnDeathEffects(), nullptr);
    barrel->Kill(nullptr);
    Object* crate = Make("crate");
    crate->Remove();  // no death: no husk
    EXPECT_EQ(Count("crate_broken"), 0u);
    // No update runs before this check: killing and removing both take the object off the full
    // list within the call.
    EXPECT_EQ(m_objects->GetList(OBJLIST_ALL)->GetCount(), 0u);
}

TEST_F(DamageTest, RemovalUntiesTheObjectFromTheWorldOnce) {
    Object* parent = Make("ball", 0, 0, 20);
    Object* ball = Make("ball", 0, 0, 10);
    // The body has to be in the world first, or the later check that it has left would pass
    // without any removal.
    m_objects->Update(0.0f);
    Object::LockObject(nullptr, parent, ball, nullptr, 0, 0);
    ball->AttachAnchor();
    const float target[3] = {10, 0, 10};
    ball->MoveTowards(target, 1.0f, 5.0f, 0.2f);
    ASSERT_GE(ball->GetMoveForceIndex(), 0);
    ball->SetShadowFlags(SHADOW_RECEIVER_BITS, true);
    m_game->m_decals->Reset();  // the shadow textures
    ShadowTexture* texture = m_game->m_decals->AssignShadowTexture(ball);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ball->GetShadowTexture(), texture);
    EXPECT_EQ(ball->GetRefCount(), 1);  // the queued move force
    ball->AddReference();               // and a holder of our own
    // Two references are held at this point, the force's and ours. Removal cancels the force and
    // brings the count to 1, so the object stays readable on the reference list.
    ball->Remove();
    EXPECT_FALSE(ball->IsAlive());
    EXPECT_FALSE(ball->IsBodyInWorld());
    EXPECT_FALSE(ball->HasAnchor());
    EXPECT_FALSE(ball->IsLocked());
    EXPECT_EQ(parent->GetRefCount(), 0);
    EXPECT_EQ(ball->GetShadowTexture(), nullptr);
    // Both ends of the link have to be cleared, or the texture would keep pointing at a removed
    // object.
    EXPECT_EQ(texture->GetCaster(), nullptr);
    EXPECT_EQ(m_game->m_decals->GetActiveShadowCount(), 0u);
    EXPECT_EQ(ball->GetShadowFlags() & SHADOW_RECEIVER_BITS, 0u);
    EXPECT_EQ(ball->GetRefCount(), 1);  // the force let go
    EXPECT_TRUE(m_objects->IsOnReferenceList(ball));
    // Our reference still counts 1; if this call let go of the force's again, the count would
    // reach 0 too soon.
    ball->Remove();  // a second removal does nothing
    ball->DropReference();
    // Dropping the last reference moves the object from the reference list to the released list.
    EXPECT_FALSE(m_objects->IsOnReferenceList(ball));
    EXPECT_TRUE(ball->IsInList(m_objects->GetList(OBJLIST_RELEASED)));
}

}  // namespace
