// The class traits: the one table answers for every class, and it agrees
// with the rule that decides it. Each class is made by its behaviour name;
// a trait that plays animations belongs to it exactly when its animation
// table names all of the trait's types with entries of its own.
#include "game/ai/ai_class_traits.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/kiv_random.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

// The names the class answers for types no table lists: its error answer
// (one name, or the few a class draws from for every type).
std::set<std::string> ErrorNames(GenericAIObject* ai) {
    std::set<std::string> names;
    for (int round = 0; round < 8; ++round)
        for (int32_t type : {190, 200, 250, 999}) names.insert(ai->GetAnimTypeName(type));
    return names;
}

bool Names(GenericAIObject* ai, const std::set<std::string>& errors, int32_t type) {
    const char* name = ai->GetAnimTypeName(type);
    return name != nullptr && errors.count(name) == 0;
}

// What the rule gives the class for a trait that plays animations.
bool RuleGives(GenericAIObject* ai, const AITraitEvidence& evidence) {
    const std::set<std::string> errors = ErrorNames(ai);
    for (const int32_t* type = evidence.types; *type >= 0; ++type)
        if (!Names(ai, errors, *type)) return false;
    return true;
}

// The traits a class's own description answers outright.
bool SaidOutright(AIClassId id, AITrait trait) {
    const bool critter = id == AI_CLASS_SHEEP || id == AI_CLASS_PENGUIN;
    return critter && trait == AI_TRAIT_CAN_BE_STARTLED;
}

// Every class, made by its behaviour name.
class AIClassTraitsTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        std::vector<std::pair<std::string, std::vector<PropValue>>> specs;
        for (int id = 0; id < AI_CLASS_COUNT; ++id) {
            const AIClassTraits& row = ClassTraits(AIClassId(id));
            specs.push_back({row.behaviour, {PropValue::String("behavior", row.behaviour)}});
        }
        Templates(specs);
    }
    GenericAIObject* Made(const AIClassTraits& row) {
        Object* made = CreateObject(nullptr, row.behaviour, m_objects, nullptr, 1023, nullptr, nullptr,
                                    nullptr, 0, OBJECT_TYPE_NONE, 0);
        return dynamic_cast<GenericAIObject*>(made);
    }
};

TEST_F(AIClassTraitsTest, EveryClassAnswersItsOwnRow) {
    for (int id = 0; id < AI_CLASS_COUNT; ++id) {
        const AIClassTraits& row = ClassTraits(AIClassId(id));
        SCOPED_TRACE(row.behaviour);
        EXPECT_EQ(row.id, id);
        GenericAIObject* ai = Made(row);
        ASSERT_NE(ai, nullptr);
        EXPECT_EQ(ai->GetAIClassId(), row.id);
        // The class's trait queries are the table's.
        const struct {
            bool (GenericAIObject::*query)();
            AITrait trait;
        } queries[] = {{&GenericAIObject::CanFall, AI_TRAIT_CAN_FALL},
                       {&GenericAIObject::CanTopsyHang, AI_TRAIT_CAN_TOPSY_HANG},
                       {&GenericAIObject::CanUseLadders, AI_TRAIT_CAN_USE_LADDERS},
                       {&GenericAIObject::HasPeekAnims, AI_TRAIT_HAS_PEEK_ANIMS},
                       {&GenericAIObject::CanTaunt, AI_TRAIT_CAN_TAUNT},
                       {&GenericAIObject::CanHandToHand, AI_TRAIT_CAN_HAND_TO_HAND},
                       {&GenericAIObject::CanThrowGrenade, AI_TRAIT_CAN_THROW_GRENADE},
                       {&GenericAIObject::CanFightPartner, AI_TRAIT_CAN_FIGHT_PARTNER},
                       {&GenericAIObject::CanUseTurrets, AI_TRAIT_CAN_USE_TURRETS},
                       {&GenericAIObject::CanUseBarricades, AI_TRAIT_CAN_USE_BARRICADES},
                       {&GenericAIObject::CanUseSpecialCover, AI_TRAIT_CAN_USE_SPECIAL_COVER},
                       {&GenericAIObject::HasBarricadeSpray, AI_TRAIT_HAS_BARRICADE_SPRAY},
                       {&GenericAIObject::CanGoAllFours, AI_TRAIT_CAN_GO_ALL_FOURS},
                       {&GenericAIObject::HasHitReactions, AI_TRAIT_HAS_HIT_REACTIONS},
                       {&GenericAIObject::CanBeStartled, AI_TRAIT_CAN_BE_STARTLED},
                       {&GenericAIObject::HasSmallHits, AI_TRAIT_HAS_SMALL_HITS},
                       {&GenericAIObject::HasDeathAnims, AI_TRAIT_HAS_DEATH_ANIMS},
                       {&GenericAIObject::CanTurnInPlace, AI_TRAIT_CAN_TURN_IN_PLACE},
                       {&GenericAIObject::CanLimp, AI_TRAIT_CAN_LIMP},
                       {&GenericAIObject::UsesPathing, AI_TRAIT_USES_PATHING},
                       {&GenericAIObject::ReactsToWsbh, AI_TRAIT_REACTS_TO_WSBH}};
        for (const auto& q : queries) EXPECT_EQ((ai->*q.query)(), ClassHasTrait(row.id, q.trait)) << q.trait;
        ai->Remove();
    }
    m_objects->Update(0.0f);
}

TEST_F(AIClassTraitsTest, AClassHasATraitExactlyWhenItsTableNamesTheTraitsAnimations) {
    for (int id = 0; id < AI_CLASS_COUNT; ++id) {
        const AIClassTraits& row = ClassTraits(AIClassId(id));
        SCOPED_TRACE(row.behaviour);
        GenericAIObject* ai = Made(row);
        ASSERT_NE(ai, nullptr);
        for (int i = 0; i < kTraitEvidenceCount; ++i) {
            const AITraitEvidence& evidence = kTraitEvidence[i];
            if (SaidOutright(row.id, evidence.trait)) continue;
            EXPECT_EQ(ClassHasTrait(row.id, evidence.trait), RuleGives(ai, evidence)) << evidence.name;
        }
        // A kill move of its own, named by its table, makes a fight partner;
        // the ladder run goes with the ladder's plant and climb.
        const int32_t move = ai->GetKillMoveAnim();
        EXPECT_EQ(ClassHasTrait(row.id, AI_TRAIT_CAN_FIGHT_PARTNER),
                  move >= 0 && Names(ai, ErrorNames(ai), move))
            << "fights partners";
        if (ClassHasTrait(row.id, AI_TRAIT_CAN_USE_LADDERS)) {
            int32_t next = -1;
            EXPECT_STRNE(ai->GetICAnimName(1, &next), "genericAI_unknown_ic_type");
        }
        ai->Remove();
    }
    m_objects->Update(0.0f);
}

// The traits no animation decides keep their defaults, but where a class is
// said otherwise: the standing turret guns find no paths, the critters react
// to an attached object.
TEST_F(AIClassTraitsTest, TheTraitsNoAnimationDecidesKeepTheirDefaults) {
    constexpr uint32_t kUnanimated = kTraitDefaults | AI_TRAIT_REACTS_TO_WSBH;
    for (int id = 0; id < AI_CLASS_COUNT; ++id) {
        const AIClassTraits& row = ClassTraits(AIClassId(id));
        SCOPED_TRACE(row.behaviour);
        uint32_t expected = kTraitDefaults;
        if (id == AI_CLASS_ZEPPELIN || id == AI_CLASS_SAUCER || id == AI_CLASS_COLOSSUS)
            expected &= ~AI_TRAIT_USES_PATHING;
        if (id == AI_CLASS_SHEEP || id == AI_CLASS_PENGUIN) expected |= AI_TRAIT_REACTS_TO_WSBH;
        EXPECT_EQ(row.traits & kUnanimated, expected);
    }
}

// A character of a class uses a trait whose states play animations only
// when its template binds them: two bow soldiers, one whose template binds
// its blows hand to hand and its taunts, one whose template binds the
// blows alone, and a captain whose template binds neither its grenade
// throw nor its all fours. The traits no animation shows stay the class's.
class AITraitTemplateTest : public AITest {};

TEST_F(AITraitTemplateTest, ACharacterHasATraitOnlyWhenItsTemplateBindsTheTraitsAnimations) {
    const std::vector<std::string> blows = {"grunt_bow_hand_to_hand", "grunt_bow_hand_to_hand_2"};
    std::vector<std::string> both = blows;
    for (const char* name : {"grunt_bow_taunt1", "grunt_bow_taunt2"}) both.push_back(name);
    const std::vector<std::string> captain = {"captain_run", "captain_taunt1", "captain_taunt2",
                                              "captain_taunt3"};
    const auto props = [](const char* behaviour) {
        return std::vector<PropValue>{PropValue::String("behavior", behaviour),
                                      PropValue::Float("collision_radius", 1.0f),
                                      PropValue::Bool("movable", true)};
    };
    ASSERT_TRUE(LoadTemplates({{"bow_props", props("grunt")}, {"captain_props", props("captain")}},
                              {{"melee_soldier", both, {}, "bow_props"},
                               {"blows_soldier", blows, {}, "bow_props"},
                               {"gunner_captain", captain, {}, "captain_props"}}));
    const auto made = [&](const char* name) {
        return dynamic_cast<GenericAIObject*>(CreateObject(nullptr, name, m_objects, nullptr, 1023, nullptr,
                                                           nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0));
    };
    GenericAIObject* melee = made("melee_soldier");
    GenericAIObject* onlyBlows = made("blows_soldier");
    GenericAIObject* gunner = made("gunner_captain");
    ASSERT_NE(melee, nullptr);
    ASSERT_NE(onlyBlows, nullptr);
    ASSERT_NE(gunner, nullptr);
    EXPECT_TRUE(melee->CanHandToHand());
    EXPECT_TRUE(melee->CanTaunt());
    EXPECT_TRUE(onlyBlows->CanHandToHand());
    EXPECT_FALSE(onlyBlows->CanTaunt());
    EXPECT_FALSE(melee->CanFall()) << "its template binds no fall";
    EXPECT_TRUE(melee->CanBeFlung());
    EXPECT_TRUE(gunner->CanTaunt());
    EXPECT_FALSE(gunner->CanThrowGrenade());
    EXPECT_FALSE(gunner->CanGoAllFours());
    EXPECT_TRUE(gunner->UsesPathing());
    // Asking draws nothing from the game's random sequence (the deaths'
    // names are drawn at random).
    const uint32_t before = KIV_RandState();
    EXPECT_FALSE(gunner->HasDeathAnims());
    EXPECT_EQ(KIV_RandState(), before);
    for (GenericAIObject* ai : {melee, onlyBlows, gunner}) ai->Remove();
    m_objects->Update(0.0f);
}

}  // namespace
