// The one table of the class traits, by the rule ai_class_traits.h states.
#include "game/ai/ai_class_traits.h"

namespace {

// Short names for the rows below.
constexpr uint32_t Fall = AI_TRAIT_CAN_FALL, TopsyHang = AI_TRAIT_CAN_TOPSY_HANG,
                   Ladders = AI_TRAIT_CAN_USE_LADDERS, Peeks = AI_TRAIT_HAS_PEEK_ANIMS,
                   Taunts = AI_TRAIT_CAN_TAUNT, HandToHand = AI_TRAIT_CAN_HAND_TO_HAND,
                   Grenades = AI_TRAIT_CAN_THROW_GRENADE, Partners = AI_TRAIT_CAN_FIGHT_PARTNER,
                   Turrets = AI_TRAIT_CAN_USE_TURRETS, Barricades = AI_TRAIT_CAN_USE_BARRICADES,
                   SpecialCover = AI_TRAIT_CAN_USE_SPECIAL_COVER, Spray = AI_TRAIT_HAS_BARRICADE_SPRAY,
                   AllFours = AI_TRAIT_CAN_GO_ALL_FOURS, HitReactions = AI_TRAIT_HAS_HIT_REACTIONS,
                   Startled = AI_TRAIT_CAN_BE_STARTLED, SmallHits = AI_TRAIT_HAS_SMALL_HITS,
                   DeathAnims = AI_TRAIT_HAS_DEATH_ANIMS, TurnInPlace = AI_TRAIT_CAN_TURN_IN_PLACE,
                   Limp = AI_TRAIT_CAN_LIMP, Wsbh = AI_TRAIT_REACTS_TO_WSBH, Defaults = kTraitDefaults;
// The three standing turret guns find no paths.
constexpr uint32_t Standing = kTraitDefaults & ~AI_TRAIT_USES_PATHING;

// What the soldiers' tables name: falls, topsy-turvy hangs, stuck grenades,
// hits of every size, deaths and limps.
constexpr uint32_t Soldier =
    Defaults | Fall | TopsyHang | Startled | HitReactions | SmallHits | DeathAnims | Limp;

// In AIClassId order.
constexpr AIClassTraits kClassTraits[AI_CLASS_COUNT] = {
    {AI_CLASS_GENERIC, "genericai", Defaults},
    // Peeks from cover and barricades as the bow grunt does not; both carry
    // and climb ladders, man turrets, climb towers, taunt, fight hand to
    // hand and turn in place.
    {AI_CLASS_GRUNT, "grunt_regular",
     Soldier | Ladders | Peeks | Taunts | HandToHand | Turrets | Barricades | SpecialCover | TurnInPlace},
    {AI_CLASS_BOW_GRUNT, "grunt",
     Soldier | Ladders | Taunts | HandToHand | Turrets | SpecialCover | TurnInPlace},
    // Captains throw grenades, spray from barricades and go on all fours.
    {AI_CLASS_CAPTAIN, "captain", Soldier | Taunts | Grenades | Barricades | Spray | AllFours},
    {AI_CLASS_SNIPER_CAPTAIN, "captain_sniper", Soldier | Taunts | Grenades | Barricades | Spray | AllFours},
    // The Q112 goes to its knees, fights with its gun's butt and limps; its
    // table has no small hits and no topsy-turvy hang.
    {AI_CLASS_Q112, "q112", Defaults | Fall | HandToHand | AllFours | HitReactions | DeathAnims | Limp},
    {AI_CLASS_Q112_BOSS, "q112_boss", Defaults | Fall | DeathAnims},
    // One pair of names for every type: none of its own.
    {AI_CLASS_PEASANT, "peasantgenai", Defaults},
    {AI_CLASS_FAKE_GRUNT, "grunt_fake", Defaults},
    {AI_CLASS_GRUNT_LADDER, "grunt_ladder", Defaults},
    {AI_CLASS_COLOSSUS, "colossus", Standing | HitReactions | DeathAnims},
    {AI_CLASS_GOLIATH, "goliath", Defaults | Limp},
    {AI_CLASS_GOLIATH_FIREBALL, "goliath_fireball", Defaults},
    {AI_CLASS_POLEWART, "polewart", Defaults | Limp},
    {AI_CLASS_MONK, "monk", Defaults | Fall | TopsyHang | DeathAnims | Limp},
    {AI_CLASS_ZEPPELIN, "zeppelin", Standing},
    {AI_CLASS_SAUCER, "saucer", Standing},
    // The critters fall; they are startled and react to an attached object
    // because they are said to.
    {AI_CLASS_SHEEP, "sheep", Defaults | Fall | Startled | Wsbh},
    {AI_CLASS_PENGUIN, "penguin", Defaults | Fall | Startled | Wsbh},
    {AI_CLASS_SQUAD, "squad", Defaults},
    {AI_CLASS_IC, "object_ic", Defaults},
    {AI_CLASS_SHRUB_PATROL, "shrubpatrol", Defaults | Fall},
    // The teammates' tables name kill moves: they fight partners; the bomb
    // expert throws its dynamite as a grenade.
    {AI_CLASS_MOLMER, "molmer",
     Defaults | Fall | TopsyHang | Grenades | Partners | HitReactions | SmallHits | DeathAnims},
    {AI_CLASS_Q111, "q111", Defaults | Fall | TopsyHang | Partners | HitReactions | SmallHits | DeathAnims},
    {AI_CLASS_TRAIN, "train", Defaults},
};

}  // namespace

const AITraitEvidence kTraitEvidence[] = {
    {AI_TRAIT_CAN_FALL, "falls", {97, -1}},
    {AI_TRAIT_CAN_TOPSY_HANG, "hangs in a topsy-turvy", {113, 114, -1}},
    {AI_TRAIT_CAN_USE_LADDERS, "runs with a ladder", {49, -1}},
    {AI_TRAIT_HAS_PEEK_ANIMS, "peeks from cover", {44, 45, 46, -1}},
    {AI_TRAIT_CAN_TAUNT, "taunts", {50, 51, 52, -1}},
    {AI_TRAIT_CAN_HAND_TO_HAND, "fights hand to hand", {95, 96, -1}},
    {AI_TRAIT_CAN_THROW_GRENADE, "throws a grenade", {39, -1}},
    {AI_TRAIT_CAN_USE_TURRETS, "mans machine guns and cannons", {105, 106, 131, 134, 135, 138, -1}},
    {AI_TRAIT_CAN_USE_BARRICADES, "hides, reloads and peeks at a barricade", {101, 102, 103, -1}},
    {AI_TRAIT_CAN_USE_SPECIAL_COVER, "climbs a tower", {139, -1}},
    {AI_TRAIT_HAS_BARRICADE_SPRAY, "sprays from a barricade", {104, -1}},
    {AI_TRAIT_CAN_GO_ALL_FOURS, "goes on all fours", {53, 54, 55, 56, -1}},
    {AI_TRAIT_HAS_HIT_REACTIONS, "reacts to medium, heavy and head hits", {67, 68, 69, 70, 71, 72, -1}},
    {AI_TRAIT_CAN_BE_STARTLED, "panics with a grenade stuck on it", {16, 17, -1}},
    {AI_TRAIT_HAS_SMALL_HITS, "reacts to small hits", {63, 64, 65, 66, -1}},
    {AI_TRAIT_HAS_DEATH_ANIMS, "dies by animation", {80, 81, 82, 83, 84, 85, -1}},
    {AI_TRAIT_CAN_TURN_IN_PLACE, "turns in place", {5, 6, 7, -1}},
    {AI_TRAIT_CAN_LIMP, "limps", {89, -1}},
};
const int kTraitEvidenceCount = int(sizeof(kTraitEvidence) / sizeof(kTraitEvidence[0]));

const AIClassTraits& ClassTraits(AIClassId id) {
    return kClassTraits[id >= 0 && id < AI_CLASS_COUNT ? id : AI_CLASS_GENERIC];
}
