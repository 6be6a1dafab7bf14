// The class traits of the computer-controlled characters: the yes-or-no
// answers (may it fall, climb ladders, taunt, fight hand to hand, ...) by
// which the shared behaviour tells the classes apart. Every class answers
// them through the one table of ai_class_traits.cpp, decided by one rule:
//
//   A trait whose states play animations of the character (its types in
//   kTraitEvidence below) belongs to a class exactly when the class's
//   animation table names every one of those types with an entry of its
//   own, not with the answer it gives every type it does not list (a class
//   that answers one name for every type, or plays no animations at all,
//   names none). A trait that plays no animation of its own keeps its
//   default (kTraitDefaults: may fire while advancing, may chase the last
//   seen place, may be scared, may be flung and finds paths, unless a class
//   is said otherwise; reacting to an attached object is for the classes
//   said to). What a class's own description answers outright wins over
//   both: the critters may be startled and react to an attached object,
//   and of the turret guns only the walking Q112 boss finds paths.
//
// A character of the class uses a trait whose states play animations only
// when its template binds those animations as well
// (GenericAIObject::CarriesTraitAnims): a level gives its characters of a
// class the states it wants them in by the animations it binds.
//
// The table says, for instance, that a captain throws grenades and goes on
// all fours but climbs no ladders, that only the rifle grunt peeks from
// cover, that the Q112 fights hand to hand, and that the teammates, whose
// tables name kill moves, fight partners. ai_class_traits_test checks the
// table against every class's animation names.
#pragma once
#include <cstdint>

// The boolean class traits (bits of a class's row).
enum AITrait : uint32_t {
    AI_TRAIT_CAN_FALL = 1u << 0,
    AI_TRAIT_CAN_TOPSY_HANG = 1u << 1,
    AI_TRAIT_CAN_USE_LADDERS = 1u << 2,
    AI_TRAIT_CAN_FIRE_WHILE_ADVANCING = 1u << 3,
    AI_TRAIT_HAS_PEEK_ANIMS = 1u << 4,
    AI_TRAIT_UNASKED = 1u << 5,  // the trait no caller asks
    AI_TRAIT_CAN_TAUNT = 1u << 6,
    AI_TRAIT_CAN_HAND_TO_HAND = 1u << 7,
    AI_TRAIT_CAN_THROW_GRENADE = 1u << 8,
    AI_TRAIT_CAN_FIGHT_PARTNER = 1u << 9,
    AI_TRAIT_CAN_CHASE_LAST_SEEN = 1u << 10,
    AI_TRAIT_CAN_BE_SCARED = 1u << 11,
    AI_TRAIT_CAN_USE_TURRETS = 1u << 12,
    AI_TRAIT_CAN_USE_BARRICADES = 1u << 13,
    AI_TRAIT_CAN_USE_SPECIAL_COVER = 1u << 14,
    AI_TRAIT_HAS_BARRICADE_SPRAY = 1u << 15,
    AI_TRAIT_CAN_GO_ALL_FOURS = 1u << 16,
    AI_TRAIT_HAS_HIT_REACTIONS = 1u << 17,
    AI_TRAIT_CAN_BE_STARTLED = 1u << 18,
    AI_TRAIT_HAS_SMALL_HITS = 1u << 19,
    AI_TRAIT_HAS_DEATH_ANIMS = 1u << 20,
    AI_TRAIT_CAN_BE_FLUNG = 1u << 21,
    AI_TRAIT_CAN_TURN_IN_PLACE = 1u << 22,
    AI_TRAIT_CAN_LIMP = 1u << 23,
    AI_TRAIT_USES_PATHING = 1u << 24,
    AI_TRAIT_REACTS_TO_WSBH = 1u << 25,
};

// The traits no animation decides, as every class has them unless its own
// description says otherwise.
constexpr uint32_t kTraitDefaults = AI_TRAIT_CAN_FIRE_WHILE_ADVANCING | AI_TRAIT_UNASKED |
                                    AI_TRAIT_CAN_CHASE_LAST_SEEN | AI_TRAIT_CAN_BE_SCARED |
                                    AI_TRAIT_CAN_BE_FLUNG | AI_TRAIT_USES_PATHING;

// The classes that answer the traits, one row each.
enum AIClassId : int32_t {
    AI_CLASS_GENERIC,  // GenericAIObject itself ("genericai")
    AI_CLASS_GRUNT,    // GruntObject ("grunt_regular")
    AI_CLASS_BOW_GRUNT,
    AI_CLASS_CAPTAIN,
    AI_CLASS_SNIPER_CAPTAIN,
    AI_CLASS_Q112,
    AI_CLASS_Q112_BOSS,
    AI_CLASS_PEASANT,  // PeasantGenAI
    AI_CLASS_FAKE_GRUNT,
    AI_CLASS_GRUNT_LADDER,
    AI_CLASS_COLOSSUS,
    AI_CLASS_GOLIATH,
    AI_CLASS_GOLIATH_FIREBALL,
    AI_CLASS_POLEWART,
    AI_CLASS_MONK,
    AI_CLASS_ZEPPELIN,
    AI_CLASS_SAUCER,
    AI_CLASS_SHEEP,
    AI_CLASS_PENGUIN,
    AI_CLASS_SQUAD,
    AI_CLASS_IC,
    AI_CLASS_SHRUB_PATROL,
    AI_CLASS_MOLMER,
    AI_CLASS_Q111,
    AI_CLASS_TRAIN,
    AI_CLASS_COUNT,
};

// One class's row: its behaviour name and its traits.
struct AIClassTraits {
    AIClassId id;
    const char* behaviour;
    uint32_t traits;
};

// The animation types that show a trait's states: a class has the trait
// when its table names all of them. A kill move (the fight partner's) is a
// type the class answers itself (GetKillMoveAnim), so it has no fixed list.
struct AITraitEvidence {
    AITrait trait;
    const char* name;
    int32_t types[8];  // ends at the first -1
};
extern const AITraitEvidence kTraitEvidence[];
extern const int kTraitEvidenceCount;

// The row of the class (every id has one).
const AIClassTraits& ClassTraits(AIClassId id);
inline bool ClassHasTrait(AIClassId id, AITrait trait) {
    return (ClassTraits(id).traits & trait) != 0;
}
