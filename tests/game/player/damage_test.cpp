// Blasts with their linear falloff, and the records of direct hits: head and
// torso multiples, the blast amount a direct hit carries, the shot statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/anim/anm_anim.h"
#include "game/objects/object_factory.h"
#include "game/physics/skin_collision.h"
#include "game/player/area_damage.h"
#include "game/player/damage.h"
#include "game/player/projectile.h"
#include "tests/engine/anim/anm_test_util.h"
#include "tests/game/player/combat_fixture.h"
#include "tests/support/anm_writer.h"

namespace {

const float kCentre[3] = {0.0f, 0.0f, 0.0f};

class BlastAndHitTest : public CombatTest {
  protected:
    // A projectile of the properties, made as the factory makes it.
    Projectile* Shot(const std::vector<PropValue>& values) {
        // The behavior comes first because it makes the factory build a projectile; without one
        // the cast below yields null.
        std::vector<PropValue> all = {PropValue::String("behavior", "proj_bullet")};
        all.insert(all.end(), values.begin(), values.end());
        Templates({{"shot", all}});
        auto* shot = dynamic_cast<Projectile*>(CreateObject(nullptr, "shot", m_objects, nullptr, 1024, nullptr,
                                                            nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0));
        // gtest's ASSERT macros need a void function, so a failed creation is just recorded here
        // and null is returned. Callers therefore repeat the check with ASSERT_NE before using the
        // shot.
        EXPECT_NE(shot, nullptr);
        return shot;
    }
    // Value initialization zeroes the other fields, so the amount and bits a test later finds were
    // put there by ApplyHitDamage.
    static DamageRecord HitOn(int32_t part) {
        DamageRecord r{};
        r.part = part;
        return r;
    }
};

TEST_F(BlastAndHitTest, ABlastFallsOffLinearlyBetweenItsRadii) {
    const AreaDamage blast = AreaDamage::Make(100.0f, 10.0f, 30.0f);
    EXPECT_FLOAT_EQ(blast.falloff, 1.0f / 20.0f);
    // Distance is measured to the target's surface: 3 - 5 is below the inner radius of 10, so the
    // full 100 arrives. At 20 the loss is (20 - 10) / 20, leaving 50. At 30 nothing is left, yet a
    // record is still delivered, while 31 gives no record. With a radius of 6, a target at 35
    // counts as 29 away and gets 100 * (1 - 19/20) = 5.
    HitTarget* inside = Target(0.0f, 3.0f, 0.0f);
    inside->innerRadius = 5.0f;  // its sphere reaches the centre
    HitTarget* mid = Target(20.0f, 0.0f, 0.0f);
    HitTarget* edge = Target(0.0f, 0.0f, 30.0f);
    HitTarget* beyond = Target(31.0f, 0.0f, 0.0f);
    HitTarget* wider = Target(35.0f, 0.0f, 0.0f);
    wider->innerRadius = 6.0f;  // 29 from its surface
    // Passed as the object to leave out. At distance 1 it would otherwise take the full 100, so
    // its empty record list can come from the exclusion alone.
    HitTarget* shielded = Target(1.0f, 0.0f, 0.0f);
    HitTarget* originator = Target(0.0f, 100.0f, 0.0f);
    // Its address alone matters: the record must hand back this same pointer.
    int cause = 0;
    ApplyAreaDamage(&blast, shielded, kCentre, nullptr, 500.0f, originator, DAMAGE_CHAINED, &cause);

    ASSERT_EQ(inside->records.size(), 1u);
    EXPECT_FLOAT_EQ(inside->records[0].amount, 100.0f);
    ASSERT_EQ(mid->records.size(), 1u);
    EXPECT_FLOAT_EQ(mid->records[0].amount, 50.0f);
    ASSERT_EQ(edge->records.size(), 1u);
    EXPECT_NEAR(edge->records[0].amount, 0.0f, 1e-4f);
    EXPECT_TRUE(beyond->records.empty());
    ASSERT_EQ(wider->records.size(), 1u);
    EXPECT_NEAR(wider->records[0].amount, 5.0f, 1e-4f);
    EXPECT_TRUE(shielded->records.empty());

    // The record: kind bits with the area bit, the centre, no body, the push
    // away from the centre tilted up by 0.7, and the caller's force, originator and cause.
    const DamageRecord& r = mid->records[0];
    EXPECT_EQ(r.flags, DAMAGE_CHAINED | DAMAGE_AREA);
    EXPECT_EQ(r.part, -1);
    // Length of (1, 0, 0.7), the outward direction with its tilt, before it is normalized; the
    // push becomes about (0.819, 0, 0.573).
    const float n = std::sqrt(1.0f + 0.49f);
    EXPECT_NEAR(r.push[0], 1.0f / n, 1e-5f);
    EXPECT_NEAR(r.push[1], 0.0f, 1e-5f);
    EXPECT_NEAR(r.push[2], 0.7f / n, 1e-5f);
    EXPECT_FLOAT_EQ(r.impactForce, 500.0f);
    EXPECT_EQ(r.originator, originator);
    EXPECT_TRUE(originator->records.empty());
    EXPECT_EQ(r.source, nullptr);
    EXPECT_EQ(r.cause, &cause);
}

TEST_F(BlastAndHitTest, AnEmptyOrInvertedBlastHurtsNobody) {
    HitTarget* near = Target(1.0f, 0.0f, 0.0f);
    // The last blast is filled in directly with its inner radius beyond its outer one. The target
    // at 1 lies within both radii, so it stays unhurt just because the inversion itself is
    // refused.
    const AreaDamage blasts[] = {AreaDamage::Make(0.0f, 0.0f, 50.0f), AreaDamage::Make(100.0f, 0.0f, 0.005f),
                                 AreaDamage{100.0f, 20.0f, 10.0f, 1.0f}};
    for (const AreaDamage& blast : blasts) ApplyAreaDamage(&blast, nullptr, kCentre, nullptr, 1.0f, nullptr, 0, nullptr);
    EXPECT_TRUE(near->records.empty());
    // Make falls back to 1 here, where 1 / (10 - 20) would give a negative falloff.
    EXPECT_FLOAT_EQ(AreaDamage::Make(100.0f, 20.0f, 10.0f).falloff, 1.0f);
}

TEST_F(BlastAndHitTest, ABlastMayRemoveObjectsWhileItWalks) {
    // Each victim dies of it; the walk goes on over the rest.
    std::vector<HitTarget*> targets;
    // Distances 0 to 4 all lie within the inner radius of 10, so each target takes the whole 1000.
    // The first sits exactly on the centre, where the outward direction has no length.
    for (int i = 0; i < 5; ++i) targets.push_back(Target(float(i), 0.0f, 0.0f));
    const AreaDamage blast = AreaDamage::Make(1000.0f, 10.0f, 20.0f);
    ApplyAreaDamage(&blast, nullptr, kCentre, nullptr, 1.0f, nullptr, 0, nullptr);
    for (HitTarget* t : targets) {
        EXPECT_EQ(t->records.size(), 1u);
        EXPECT_FALSE(t->IsAlive());
    }
    // Dead objects are skipped by the next blast.
    ApplyAreaDamage(&blast, nullptr, kCentre, nullptr, 1.0f, nullptr, 0, nullptr);
    EXPECT_EQ(targets[0]->records.size(), 1u);
}

// A target whose collision model has one part per named bone of a skeleton.
class BodyParts {
  public:
    // Members are built in declaration order, so m_image must stay declared before m_block, which
    // reads its bytes. The model points into m_parts, so this object has to outlive its use by a
    // target, and a copy would still point at the original's parts.
    BodyParts() : m_image(WriteAnmImage(Spec())), m_block(m_image.bytes) {
        ANM_LoadAnim(m_block.Data(), nullptr, nullptr);
        for (size_t i = 0; i < kNames.size(); ++i) {
            m_parts[i] = SkinCollisionPart{};
            m_parts[i].boneNode = m_block.At<ANM_Node>(m_image.nodes.at("body/" + kNames[i]));
        }
        model = SkinCollisionModel{m_parts, uint32_t(kNames.size())};
    }
    // A part's number is its index here: 1 is the head, 2 the neck, 3 the chest, 4 the belly.
    // m_parts has room for exactly these six, so a longer list needs a larger array.
    static inline const std::vector<std::string> kNames = {"center", "Head", "neck", "chest", "belly", "arm"};
    SkinCollisionModel model{};

  private:
    static AnmImageSpec Spec() {
        AnmImageSpec spec;
        spec.trees = {AnmChainTree("body", kNames, 1.0f)};
        return spec;
    }
    AnmImage m_image;
    ImageBlock m_block;
    SkinCollisionPart m_parts[6];
};

TEST_F(BlastAndHitTest, HeadAndTorsoHitsTakeTheirMultipleOfTheDamageAlone) {
    Projectile* shot = Shot({PropValue::Float("damage", 10.0f), PropValue::Float("area_damage", 50.0f),
                             PropValue::Float("damage_radius_outer", 5.0f),
                             PropValue::Float("head_shot_multiplier", 3.0f),
                             PropValue::Float("torso_shot_multiplier", 1.5f)});
    ASSERT_NE(shot, nullptr);
    BodyParts parts;
    HitTarget* soldier = Target(10.0f, 0.0f, 0.0f);
    SetModel(soldier, &parts.model);
    // Head and neck give 10 * 3 = 30, chest and belly 10 * 1.5 = 15, both without the blast
    // amount. Other parts carry 10 + 50 = 60, and so do -1 and 17, which lie outside the six parts
    // and must not be used as an index.
    const struct {
        int32_t part;
        float amount;
        uint32_t bits;
    } cases[] = {{1, 30.0f, DAMAGE_HEAD_SHOT}, {2, 30.0f, DAMAGE_HEAD_SHOT}, {3, 15.0f, DAMAGE_TORSO_SHOT},
                 {4, 15.0f, DAMAGE_TORSO_SHOT}, {5, 60.0f, 0u},              {0, 60.0f, 0u},
                 {-1, 60.0f, 0u},             {17, 60.0f, 0u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        soldier->records.clear();
        DamageRecord record = HitOn(c.part);
        ApplyHitDamage(soldier, shot, &record);
        ASSERT_EQ(soldier->records.size(), 1u);
        EXPECT_FLOAT_EQ(soldier->records[0].amount, c.amount);
        EXPECT_EQ(soldier->records[0].flags & (DAMAGE_HEAD_SHOT | DAMAGE_TORSO_SHOT), c.bits);
        EXPECT_EQ(soldier->records[0].source, shot);
    }
    // One for the head and one for the neck; torso hits leave this count alone.
    EXPECT_EQ(m_game->m_statHeadShots, 2u);
}

TEST_F(BlastAndHitTest, MultipliersOfOneLookNoBodyUpAndCountNoHeadShot) {
    Projectile* shot = Shot({PropValue::Float("damage", 10.0f)});
    ASSERT_NE(shot, nullptr);
    BodyParts parts;
    HitTarget* soldier = Target(10.0f, 0.0f, 0.0f);
    SetModel(soldier, &parts.model);
    // The same part earns the head-shot bit in the test above, so the missing bit here comes from
    // the shot's multipliers.
    DamageRecord record = HitOn(1);  // the head
    ApplyHitDamage(soldier, shot, &record);
    ASSERT_EQ(soldier->records.size(), 1u);
    EXPECT_FLOAT_EQ(soldier->records[0].amount, 10.0f);
    EXPECT_EQ(soldier->records[0].flags & (DAMAGE_HEAD_SHOT | DAMAGE_TORSO_SHOT), 0u);
    EXPECT_EQ(m_game->m_statHeadShots, 0u);
}

TEST_F(BlastAndHitTest, ThePlayersHitsOnCharactersCountButNotOnTheTeammates) {
    PlayerObject* player = Player();
    Projectile* shot = Shot({PropValue::Bool("damages_buildings", true)});
    ASSERT_NE(shot, nullptr);
    shot->SetOriginator(player);
    HitTarget* grunt = Target(5.0f, 0.0f, 0.0f);
    grunt->character = true;
    HitTarget* molmer = Target(6.0f, 0.0f, 0.0f);
    molmer->character = true;
    molmer->SetIdentity(nullptr, OBJECT_TYPE_MOLMER, 1023, 0);
    HitTarget* crate = Target(7.0f, 0.0f, 0.0f);
    for (HitTarget* t : {grunt, molmer, crate}) {
        DamageRecord record = HitOn(-1);
        ApplyHitDamage(t, shot, &record);
        ASSERT_EQ(t->records.size(), 1u);
        EXPECT_EQ(t->records[0].originator, player);
        // The damage kind: cartoon deaths allowed, and it damages buildings.
        EXPECT_EQ(t->records[0].flags, DAMAGE_CARTOON_DEATH);
    }
    // Three hits, one counted: the crate is no character, and the molmer is one but has a
    // teammate's type.
    EXPECT_EQ(m_game->m_statShotsHit, 1u);
    // A shot of someone else counts nothing.
    shot->SetOriginator(crate);
    DamageRecord record = HitOn(-1);
    ApplyHitDamage(grunt, shot, &record);
    EXPECT_EQ(m_game->m_statShotsHit, 1u);
    shot->Remove();
}

}  // namespace
