// The animation tables of the AI classes (the grunt, bow grunt, captain and
// sniper captain, fake grunt, squad, villager, saucer, zeppelin, polewart,
// goliath, Q112 and its boss, shrub patrol, monk and colossus): each turns
// the animation types its behaviour asks for into the names of its model's
// animations, and the grunts name the interaction animations of numbered uses.
#include <cstdio>

#include "engine/core/kiv_random.h"
#include "game/ai/bow_grunt_object.h"
#include "game/ai/captain_object.h"
#include "game/ai/fake_grunt_object.h"
#include "game/ai/goliath_object.h"
#include "game/ai/grunt_object.h"
#include "game/ai/monk_object.h"
#include "game/ai/peasant_gen_ai.h"
#include "game/ai/polewart.h"
#include "game/ai/q112_object.h"
#include "game/ai/shrub_patrol.h"
#include "game/ai/squad_object.h"
#include "game/ai/turret_gun.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"

namespace {

// Size of the tables indexed by type below, so valid types run from 0 to 139, and 139 is the
// highest one filled. A new type at 140 or above needs this raised first, because the table
// fillers write without a range check while the lookups turn such a type into an error name.
constexpr int32_t kTypes = 140;

// Names by type: the grunt's and the bow grunt's (null: the class's error name).
struct GruntNames {
    // One row serves both classes, so a type number means the same thing in either column. A null
    // in one column leaves the other usable: type 47 has a bow grunt name and no grunt name.
    const char* grunt;
    const char* bow;
};

// Builds the table on the first call and hands back the same static array afterwards. Rows without
// a set() line, such as 13 or 48, keep the nulls of the empty initialiser, which the two
// GetAnimTypeName methods turn into their error names. Type 18 has no row on purpose: both methods
// answer it before they look here.
const GruntNames* Table() {
    static GruntNames table[kTypes] = {};
    static bool filled = false;
    // Later calls leave here, so the rows are written once and the returned pointer stays good for
    // the life of the program.
    if (filled) return table;
    filled = true;
    // The lambda needs no capture because the table is static. It replaces the whole row, so a
    // second set() for the same type would drop both earlier names, not just one.
    auto set = [](int32_t type, const char* grunt, const char* bow) { table[type] = {grunt, bow}; };
    set(0, "grunt_stand_tl", "grunt_bow_idle_tl");
    set(1, "grunt_stand_tr", "grunt_bow_idle_tr");
    set(2, "grunt_stand_bl", "grunt_bow_idle_bl");
    set(3, "grunt_stand_br", "grunt_bow_idle_br");
    set(4, "grunt_turn", "grunt_bow_turn");
    set(5, "grunt_turn_180", "grunt_turn_180");
    set(6, "grunt_turn_left_90", "grunt_turn_left_90");
    set(7, "grunt_turn_right_90", "grunt_turn_right_90");
    set(8, "grunt_run", "grunt_bow_run");
    set(9, "grunt_run", "grunt_bow_run_2");
    set(10, "grunt_run_scan", "grunt_bow_run");
    set(11, "grunt_run_scared", "grunt_run_scared");
    set(12, "grunt_run_scared", "grunt_run_scared");
    set(14, "grunt_march", "grunt_march");
    set(15, "grunt_attention", "grunt_bow_attention");
    set(16, "grunt_grenade_stuck_1", "grunt_grenade_stuck_1");
    set(17, "grunt_grenade_stuck_2", "grunt_grenade_stuck_2");
    set(19, "grunt_idle_cough", "grunt_idle_cough");
    set(20, "grunt_idle_sneeze", "grunt_idle_sneeze");
    set(21, "grunt_idle_fly_buzz", "grunt_idle_fly_buzz");
    set(22, "grunt_idle_blow_nose", "grunt_idle_blow_nose");
    set(23, "grunt_stand_scan_1", "grunt_bow_attention_scan");
    set(24, "grunt_stand_scan_2", "grunt_bow_attention_scan_2");
    set(25, "grunt_stand_scan_1", "grunt_bow_attention_scan");
    set(26, "grunt_stand_scan_2", "grunt_bow_attention_scan_2");
    set(33, "grunt_fire_tl", "grunt_bow_fire_tl");
    set(34, "grunt_fire_tr", "grunt_bow_fire_tr");
    set(35, "grunt_fire_bl", "grunt_bow_fire_bl");
    set(36, "grunt_fire_br", "grunt_bow_fire_br");
    set(40, "grunt_reload_tl", "grunt_bow_reload_tl");
    set(41, "grunt_reload_tr", "grunt_bow_reload_tr");
    set(42, "grunt_reload_bl", "grunt_bow_reload_bl");
    set(43, "grunt_reload_br", "grunt_bow_reload_br");
    set(44, "grunt_reload_hide", nullptr);
    set(45, "grunt_peek_1", nullptr);
    set(46, "grunt_peek_2", nullptr);
    set(47, nullptr, "grunt_bow_run_fire");
    set(49, "grunt_ladder_run", "grunt_ladder_run");
    set(50, "grunt_taunt1", "grunt_bow_taunt1");
    set(51, "grunt_taunt2", "grunt_bow_taunt2");
    set(52, "grunt_taunt2", "grunt_bow_taunt2");
    set(57, "grunt_hit_fall_1", "grunt_bow_hit_fall_1");
    set(58, "grunt_hit_fall_2", "grunt_bow_hit_fall_2");
    set(59, "grunt_hit_fall_1", "grunt_bow_hit_fall_1");
    set(60, "grunt_hit_fall_2", "grunt_bow_hit_fall_2");
    set(61, "grunt_hit_window", "grunt_hit_window");
    set(62, "grunt_window_blown_out", "grunt_window_blown_out");
    set(63, "grunt_bow_hit_1", "grunt_bow_hit_1");
    set(64, "grunt_hit_mgun_2", "grunt_hit_mgun_2");
    set(65, "grunt_hit_mgun_3", "grunt_hit_mgun_3");
    set(66, "grunt_hit_4", "grunt_hit_4");
    set(67, "grunt_hit_1", "grunt_bow_hit_small");
    set(68, "grunt_hit_2", "grunt_bow_hit_small_2");
    // Four types share one medium hit: 69 to 72 give the same pair of names, so a behaviour that
    // tells them apart sees no difference on screen for these two classes.
    for (int32_t t = 69; t <= 72; ++t) set(t, "grunt_hit_3", "grunt_bow_hit_med");
    set(73, "grunt_blown_up", "grunt_blown_up");
    set(74, "grunt_blown_up_2", "grunt_blown_up_2");
    set(75, "grunt_hit_long", "grunt_hit_long");
    set(76, "grunt_hit_long_2", "grunt_hit_long");
    set(77, "grunt_dazed_1", "grunt_hit_long");
    set(78, "grunt_dazed_2", "grunt_hit_long");
    set(79, "grunt_dazed_3", "grunt_hit_long");
    // The order matters, as the position in this list is the type less 80: type 83 is entry 3,
    // "grunt_die_4".
    static const char* const kDie[6] = {"grunt_die_1", "grunt_die_2", "grunt_die_3",
                                        "grunt_die_4", "grunt_die_5", "grunt_die_6"};
    // The null bow column is never read for 80 to 85, since BowGruntObject::GetAnimTypeName
    // returns one of its three deaths before it reaches the table.
    for (int32_t t = 0; t < 6; ++t) set(80 + t, kDie[t], nullptr);  // the bow grunt draws its own
    set(86, "grunt_barricade_death", "grunt_barricade_death");
    set(87, "grunt_hit_in_back", "grunt_hit_in_back");
    set(88, "grunt_sharkbite", "grunt_sharkbite");
    set(89, "grunt_limp", "grunt_limp");
    set(91, "grunt_crash_land", "grunt_crash_land");
    set(93, "grunt_blown_up_die", "grunt_blown_up_die");
    set(95, "grunt_bow_hand_to_hand", "grunt_bow_hand_to_hand");
    set(96, "grunt_bow_hand_to_hand_2", "grunt_bow_hand_to_hand_2");
    set(97, "grunt_bow_fall", "grunt_bow_fall");
    set(98, "grunt_bow_fall", "grunt_bow_fall");
    set(101, "grunt_barricade_breathe", nullptr);
    set(102, "grunt_barricade_reload", nullptr);
    set(103, "grunt_barricade_peek", nullptr);
    set(105, "grunt_fcannon_sit", "grunt_fcannon_sit");
    set(106, "grunt_fcannon_fire", "grunt_fcannon_fire");
    set(113, "grunt_hang_into", "grunt_hang_into");
    set(114, "grunt_hanging", "grunt_hanging");
    set(115, "grunt_blown_up_into", "grunt_blown_up_into");
    set(116, "grunt_idle_base_1", "grunt_idle_base_1");
    set(117, "grunt_idle_base_2", "grunt_idle_base_2");
    set(118, "grunt_idle_base_3", "grunt_idle_base_3");
    set(119, "grunt_hit_1", nullptr);
    set(120, "grunt_hit_2", nullptr);
    set(121, "grunt_hit_3", nullptr);
    set(122, "grunt_hit_3", nullptr);
    set(123, "grunt_hit_long", nullptr);
    set(124, "grunt_hit_long_2", nullptr);
    set(125, "grunt_scare", "grunt_scare");
    set(127, "mover_grunt_mdie_1", "mover_grunt_mdie_1");
    set(128, "mover_grunt_mdie_2", "mover_grunt_mdie_2");
    set(129, "mover_grunt_qdie_1", "mover_grunt_qdie_1");
    set(130, "mover_grunt_qdie_2", "mover_grunt_qdie_2");
    // Four firing names come first, then four idle ones, both in the corner order tl, tr, bl, br
    // used for types 0 to 3 and 33 to 36. The loop below depends on that order: entry 5 becomes
    // type 136, "grunt_stig_mgun_idle_tr".
    static const char* const kStig[8] = {"grunt_stig_mgun_fire_tl", "grunt_stig_mgun_fire_tr",
                                         "grunt_stig_mgun_fire_bl", "grunt_stig_mgun_fire_br",
                                         "grunt_stig_mgun_idle_tl", "grunt_stig_mgun_idle_tr",
                                         "grunt_stig_mgun_idle_bl", "grunt_stig_mgun_idle_br"};
    // Fills 131 to 138 with the same name in both columns, ending just below the tower climb at
    // 139.
    for (int32_t t = 0; t < 8; ++t) set(131 + t, kStig[t], kStig[t]);
    set(139, "mover_grunt_tower_climb", "mover_grunt_tower_climb");
    return table;
}

// The music set of the level (1 to 4): the shiver idle belongs to set 1.
bool ColdLevel() {
    // With no game running the answer is false, so the callers fall back to a random idle. The
    // null test has to come before the mission info is read.
    const Game* game = g_game;
    return game != nullptr && game->m_missionInfo.envType == 1;
}

}  // namespace

// --- GruntObject ---------------------------------------------------------------------------------

const char* GruntObject::GetAnimTypeName(int32_t type) {
    // Type 18 asks for some idle. Outside a cold level it draws one of the eight types 19 to 26
    // and looks that up: a random value of 20000 gives 160000 >> 15 = 4, so type 23,
    // "grunt_stand_scan_1". The drawn type is never 18 for a value from 0 to 32767, so the method
    // calls itself once at most. Two calls may give different names.
    if (type == 18) return ColdLevel() ? "grunt_idle_shiver" : GetAnimTypeName(19 + int32_t((KIV_RandValue() * 8) >> 15));
    // Must come before the lookup, because the table has "grunt_run" for both types. The scanning
    // and scared runs, 10 to 12, keep their usual names on a turret mission.
    if ((type == 8 || type == 9) && IsTurretMission()) return "grunt_run_no_sound";
    // The range test guards the array index. A type outside 0 to 139 and a row with no grunt name
    // both end up as null here, and so as the error name; the caller never gets null.
    const char* name = type >= 0 && type < kTypes ? Table()[type].grunt : nullptr;
    return name != nullptr ? name : "grunt_anim_error";
}

template <class Self>
const SpeedInfo* GruntClass<Self>::GetAnimTypeOffset(int32_t type) {
    // Picks the speed data that goes with an animation type: the running types 8 to 12 and the run
    // with fire, 47, use the normal move speed, and the limp has its own. The pointer leads into
    // this object, so it must not outlive it. Null means the type has no speed data, and a caller
    // has to expect that.
    if ((type >= 8 && type <= 12) || type == 47) return &m_moveSpeedInfo;
    if (type == AI_ANIM_LIMP) return &m_limpSpeedInfo;
    return nullptr;
}

namespace {

// The IC animations both grunt classes have (uses 0 to 2: planting and
// climbing a ladder, scaling a wall); null for any other use.
const char* LadderICAnimName(int32_t use, int32_t* nextState) {
    // Four variants of the same climb, picked at random for use 2. The length is tied to the
    // factor 4 in the draw below, so adding a name means changing both.
    static const char* const kScale[4] = {"mover_grunt_scale", "mover_grunt_scale_2", "mover_grunt_scale_3",
                                          "mover_grunt_scale_4"};
    // Besides the name, a known use hands back the state to follow: 171 after planting the ladder,
    // 0 after climbing it or scaling a wall. A caller that has no need of the state may pass null.
    switch (use) {
        case 0:
            if (nextState != nullptr) *nextState = 171;
            return "mover_grunt_ladder_plant";
        case 1:
            if (nextState != nullptr) *nextState = 0;
            return "mover_grunt_ladder_climb";
        case 2:
            if (nextState != nullptr) *nextState = 0;
            // Scales a random value from 0 to 32767 to an index from 0 to 3: 20000 gives 80000 >>
            // 15 = 2, "mover_grunt_scale_3".
            return kScale[(KIV_RandValue() * 4) >> 15];
        default:
            // nextState is left untouched here, so a caller that reads it after an unknown use
            // sees its own earlier value.
            return nullptr;
    }
}

}  // namespace

// The template's body is in a .cpp file, so other source files can't instantiate it themselves.
// These two lines emit the method for the two grunt classes; another class built on GruntClass
// would need its own line to link.
template const SpeedInfo* GruntClass<GruntObject>::GetAnimTypeOffset(int32_t);
template const SpeedInfo* GruntClass<BowGruntObject>::GetAnimTypeOffset(int32_t);

// Replaces the helper's null with this class's error name, so the result is never null. An unknown
// use still leaves *nextState as the caller had it.
const char* GruntObject::GetICAnimName(int32_t use, int32_t* nextState) {
    const char* name = LadderICAnimName(use, nextState);
    return name != nullptr ? name : "grunt_ic_type_unkown";
}

// --- BowGruntObject ------------------------------------------------------------------------------

const char* BowGruntObject::GetAnimTypeName(int32_t type) {
    // Same draw as the grunt's, but the second lookup goes through this method, so it lands in the
    // bow column: type 23 gives "grunt_bow_attention_scan".
    if (type == 18) return ColdLevel() ? "grunt_idle_shiver" : GetAnimTypeName(19 + int32_t((KIV_RandValue() * 8) >> 15));
    // An even choice between the two bow runs, made anew on each call. It overrides the table,
    // whose bow name for type 10 is therefore not used.
    if (type == 10) return KIV_RandValue() < 16384 ? "grunt_bow_run" : "grunt_bow_run_2";
    // The six death types are folded into three names. Which of the six was asked for has no
    // influence: a random value of 12000 gives 36000 >> 15 = 1, "grunt_bow_die_2", for type 80 as
    // well as for 85.
    if (type >= 80 && type <= 85) {
        static const char* const kDie[3] = {"grunt_bow_die_1", "grunt_bow_die_2", "grunt_bow_die_3"};
        return kDie[(KIV_RandValue() * 3) >> 15];
    }
    // Types with a null bow column, such as 44 to 46 or 119 to 124, come out as the error name
    // even though the grunt has animations for them.
    const char* name = type >= 0 && type < kTypes ? Table()[type].bow : nullptr;
    return name != nullptr ? name : "grunt_bow_anim_error";
}

// Shares the ladder and wall names with the grunt and differs only in the error name.
const char* BowGruntObject::GetICAnimName(int32_t use, int32_t* nextState) {
    const char* name = LadderICAnimName(use, nextState);
    return name != nullptr ? name : "bow_grunt_ic_type_unkown";
}

// --- CaptainObject -------------------------------------------------------------------------------

namespace {

// A single bit of the captain's m_flags. While it is set, his idle and firing poses come from the
// "captain_rocket_" names.
constexpr uint32_t kRocketBit = 0x8000000;
// The value of m_state in which the captain's idle and firing poses switch to the
// "captain_jumper_glide_" names.
constexpr int32_t kGlideState = 189;

// Filled on first use like the grunts' table, with one name per type. SniperCaptain falls back on
// it too, so a change here also reaches the sniper wherever he has no name of his own. Types 18
// and 80 to 85 are missing because both classes answer them before the lookup.
const char* const* CaptainTable() {
    static const char* table[kTypes] = {};
    static bool filled = false;
    if (filled) return table;
    filled = true;
    auto set = [](int32_t type, const char* name) { table[type] = name; };
    set(0, "captain_idle_tl");
    set(1, "captain_idle_tr");
    set(2, "captain_idle_bl");
    set(3, "captain_idle_br");
    set(4, "captain_turn");
    set(8, "captain_run");
    set(9, "captain_run");
    set(10, "captain_run_scan");
    set(11, "captain_run_scared");
    set(12, "captain_run_scared");
    set(14, "captain_march");
    set(15, "captain_attention");
    set(16, "captain_grenade_stuck_1");
    set(17, "captain_grenade_stuck_2");
    set(19, "captain_idle_cough");
    set(20, "captain_idle_sneeze");
    set(21, "captain_idle_ball_adjust");
    set(22, "captain_idle_check_time");
    set(23, "captain_stand_scan_1");
    set(24, "captain_stand_scan_2");
    set(25, "captain_stand_scan_3");
    set(26, "captain_stand_scan_4");
    set(33, "captain_fire_tl");
    set(34, "captain_fire_tr");
    set(35, "captain_fire_bl");
    set(36, "captain_fire_br");
    set(39, "captain_grenade_throw");
    set(40, "captain_reload_tl");
    set(41, "captain_reload_tr");
    set(42, "captain_reload_bl");
    set(43, "captain_reload_br");
    set(50, "captain_taunt1");
    set(51, "captain_taunt2");
    set(52, "captain_taunt3");
    set(53, "captain_allfours_hit");
    set(54, "captain_allfours_breathe");
    set(55, "captain_allfours_death");
    set(56, "captain_allfours_stand_up");
    set(57, "captain_hit_fall_1");
    set(58, "captain_hit_fall_2");
    set(59, "captain_hit_fall_3");
    set(60, "captain_hit_fall_4");
    set(61, "captain_hit_window");
    set(62, "captain_window_blown_out");
    set(63, "captain_hit_1");
    set(64, "captain_hit_2");
    set(65, "captain_hit_mgun_3");
    set(66, "captain_hit_mgun_4");
    set(67, "captain_hit_small");
    set(68, "captain_hit_small_2");
    set(69, "captain_hit_med");
    set(70, "captain_hit_med_2");
    set(71, "captain_hit_med");
    set(72, "captain_hit_med_2");
    set(73, "captain_blown_up");
    set(74, "captain_blown_up_2");
    set(75, "captain_hit_long");
    set(76, "captain_hit_long");
    // The three types after the two long hits at 75 and 76 share the second long hit animation.
    for (int32_t t = 77; t <= 79; ++t) set(t, "captain_hit_long_2");
    set(86, "captain_barricade_death");
    set(87, "captain_hit_in_back");
    set(88, "captain_sharkbite");
    set(89, "captain_limp");
    set(91, "captain_jumper_hit_ground");
    set(92, "captain_jumper_fall");
    set(93, "captain_allfours_death");
    set(94, "captain_jumper_hit_ground_get_up");
    set(97, "captain_fall");
    set(98, "captain_parachute");
    set(101, "captain_barricade_hide");
    set(102, "captain_barricade_reload");
    set(103, "captain_barricade_peek");
    set(104, "captain_barricade_fire_spray");
    set(107, "captain_jumper_forward");
    set(108, "captain_jumper_land");
    set(109, "captain_jumper_glide_tl");
    set(110, "captain_jumper_glide_tr");
    set(111, "captain_jumper_glide_bl");
    set(112, "captain_jumper_glide_br");
    set(113, "captain_hang_into");
    set(114, "captain_hanging");
    set(115, "captain_blown_up_into");
    set(116, "captain_idle_base_1");
    set(117, "captain_idle_base_2");
    set(118, "captain_idle_base_3");
    set(119, "captain_hit_long");
    set(120, "captain_hit_long_2");
    set(121, "captain_hit_med");
    set(122, "captain_hit_med_2");
    set(123, "captain_hit_small");
    set(124, "captain_hit_small_2");
    return table;
}

}  // namespace

// Some captain poses depend on more than the type, so those are composed first from the flags and
// the state; the rest falls through to the idle draw, the random death and then the table. The
// result is never null.
const char* CaptainObject::GetAnimTypeName(int32_t type) {
    static const char* const kCorner[4] = {"tl", "tr", "bl", "br"};
    // One buffer shared by all captains. A composed name lasts until the next one is composed,
    // even for another captain, so a caller that wants to keep it has to copy it. Names from the
    // table are literals and don't have this limit.
    static char name[48];
    const bool rockets = (m_flags & kRocketBit) != 0;
    // Types 0 to 3 are the four aiming corners and index kCorner directly. If both the rocket bit
    // and the glide state hold, rockets win here: type 1 becomes "captain_rocket_tr".
    if (type >= 0 && type <= 3 && (rockets || m_state == kGlideState)) {
        std::snprintf(name, sizeof(name), "%s%s", rockets ? "captain_rocket_" : "captain_jumper_glide_",
                      kCorner[type]);
        return name;
    }
    // For firing the glide state wins over the rocket bit, the reverse of the idle poses above:
    // with both set, type 34 is corner 1 and becomes "captain_jumper_glide_fire_tr". Without
    // either, the table gives the plain "captain_fire_" names.
    if (type >= 33 && type <= 36 && (m_state == kGlideState || rockets)) {
        std::snprintf(name, sizeof(name), "%s%s",
                      m_state == kGlideState ? "captain_jumper_glide_fire_" : "captain_rocket_fire_",
                      kCorner[type - 33]);
        return name;
    }
    // The drawn type, 19 to 26, has a row in the captain's table for all eight values, so a warm
    // level never gets the error name from here.
    if (type == 18)
        return ColdLevel() ? "captain_idle_shiver"
                           : GetAnimTypeName(19 + int32_t((KIV_RandValue() * 8) >> 15));
    // An even choice between two deaths, whichever of the six types was asked for.
    if (type >= 80 && type <= 85) return KIV_RandValue() < 16384 ? "captain_death_1" : "captain_death_2";
    const char* found = type >= 0 && type < kTypes ? CaptainTable()[type] : nullptr;
    return found != nullptr ? found : "captain_error_anim";
}

// Follows the same rule as GruntClass::GetAnimTypeOffset, repeated on this class's own members. A
// change to which types carry a speed has to be made in both places to keep grunts and captains
// alike.
const SpeedInfo* CaptainObject::GetAnimTypeOffset(int32_t type) {
    if ((type >= 8 && type <= 12) || type == 47) return &m_moveSpeedInfo;
    if (type == AI_ANIM_LIMP) return &m_limpSpeedInfo;
    return nullptr;
}

// --- SniperCaptain -------------------------------------------------------------------------------

const char* SniperCaptain::GetAnimTypeName(int32_t type) {
    // Handles the sniper's own poses first and borrows the rest from the captain's table. Rockets
    // and gliding play no part here: neither the flags nor the state is read.
    static const char* const kCorner[4] = {"tl", "tr", "bl", "br"};
    // Separate from the buffer in CaptainObject, but with the same rule: the next composed sniper
    // name overwrites it.
    static char name[48];
    if (type >= 0 && type <= 3) {
        // Without a target there is no corner to aim at, so all four idle types give the same
        // standing pose.
        if (m_target == nullptr) return "captain_sniper_stand";
        std::snprintf(name, sizeof(name), "Captain_sniper_aim_%s", kCorner[type]);
        return name;
    }
    // Firing doesn't look at m_target, unlike the idle poses. Type 35 less 33 is 2,
    // "Captain_sniper_fire_bl".
    if (type >= 33 && type <= 36) {
        std::snprintf(name, sizeof(name), "Captain_sniper_fire_%s", kCorner[type - 33]);
        return name;
    }
    if (type >= 40 && type <= 43) {
        std::snprintf(name, sizeof(name), "captain_sniper_reload_%s", kCorner[type - 40]);
        return name;
    }
    // These types have names in the captain's table that don't suit the sniper, or none at all, so
    // they must be settled before the lookup at the end.
    switch (type) {
        case 15:
            return "Captain_sniper_stand";
        // The idle draw of type 18 can land on 23 or 24 and then gets these scans. For 25 and 26
        // it gets the captain's "captain_stand_scan_3" and "captain_stand_scan_4".
        case 23:
            return "captain_sniper_scan_1";
        case 24:
            return "captain_sniper_scan_2";
        case 18:
            return ColdLevel() ? "captain_idle_shiver"
                               : GetAnimTypeName(19 + int32_t((KIV_RandValue() * 8) >> 15));
        // The captain's table does hold names for these, so without the cases the sniper would be
        // given the jumper animations instead of his error name.
        case 107:
        case 109:
        case 110:
        case 111:
        case 112:
            return "sniper_captain_error_anim";  // no jet pack
        default:
            break;
    }
    if (type >= 80 && type <= 85) return KIV_RandValue() < 16384 ? "captain_death_1" : "captain_death_2";
    const char* found = type >= 0 && type < kTypes ? CaptainTable()[type] : nullptr;
    return found != nullptr ? found : "sniper_captain_error_anim";
}

// --- The other classes ---------------------------------------------------------------------------

namespace {

// A class's names by ranges of types, the first range that holds the type wins.
struct TypeRange {
    // Both ends belong to the range, so a single type is written twice, as in {4, 4}. The ranges
    // needn't be sorted, and the tables below are partly grouped by name instead. None of them has
    // overlapping ranges, so their order doesn't affect the result as it stands.
    int32_t first;
    int32_t last;
    const char* name;
};

// The array length is taken from the argument, so the tables need no end marker. Types in no range
// get the caller's own fallback: an error name for some classes, a harmless standing pose for
// others.
template <size_t N>
const char* ByRange(const TypeRange (&ranges)[N], int32_t type, const char* other) {
    for (const TypeRange& r : ranges)
        if (type >= r.first && type <= r.last) return r.name;
    return other;
}

}  // namespace

// One animation whatever the type, so a behaviour can ask for a run or a death and the model goes
// on with the same one.
const char* FakeGruntObject::GetAnimTypeName(int32_t) {
    return "4_fake_grunts";
}

// The type is ignored; the name is whatever the member holds at the time of the call.
const char* SquadObject::GetAnimTypeName(int32_t) {
    return m_refAnimName;
}

// An even random choice on each call, without regard to the type. Asking twice may give two
// different names.
const char* PeasantGenAI::GetAnimTypeName(int32_t) {
    return KIV_RandValue() < 16384 ? "Peasant_blown_up_chair" : "Peasant_blown_up_chair_2";
}

// The saucer has this one name for every type, so the type never leads to an error name.
const char* SaucerObject::GetAnimTypeName(int32_t) {
    return "saucer_hover_low";
}

const char* ZeppelinObject::GetAnimTypeName(int32_t) {
    return "mini_zeppelin_ref";
}

// Types 8, 9, 14 and 89, which are the two runs, the march and the limp in the grunts' table, give
// the charge. Everything else, hits and deaths included, gives the standing pose.
const char* Polewart::GetAnimTypeName(int32_t type) {
    return type == 8 || type == 9 || type == 14 || type == 89 ? "polewart_charge" : "polewart_stand";
}

// The same split into moving and standing types as the polewart's; the two lists are separate and
// have to be changed separately.
const char* GoliathObject::GetAnimTypeName(int32_t type) {
    return type == 8 || type == 9 || type == 14 || type == 89 ? "goliath_walk" : "goliath_stand";
}

// Type 18 has a fixed scan here, with neither the random draw nor the cold level test of the
// grunts. The deaths are fixed too and repeat after three: 80 and 83 share one, 81 and 84 the
// next, 82 and 85 the last.
const char* Q112Object::GetAnimTypeName(int32_t type) {
    static const TypeRange kNames[] = {{0, 0, "q112_aim_tl"},
                                       {1, 1, "q112_aim_tr"},
                                       {2, 2, "q112_aim_bl"},
                                       {3, 3, "q112_aim_br"},
                                       {4, 4, "q112_turn"},
                                       {8, 9, "q112_run"},
                                       {10, 10, "q112_walk_scan"},
                                       {14, 14, "q112_march"},
                                       {15, 15, "q112_stand_attention"},
                                       {18, 18, "q112_stand_scan_3"},
                                       {21, 22, "q112_stand_scan_3"},
                                       {19, 19, "q112_stand_scan_1"},
                                       {23, 23, "q112_stand_scan_1"},
                                       {25, 25, "q112_stand_scan_1"},
                                       {20, 20, "q112_stand_scan_2"},
                                       {24, 24, "q112_stand_scan_2"},
                                       {26, 26, "q112_stand_scan_2"},
                                       {33, 33, "q112_fire_tl"},
                                       {34, 34, "q112_fire_tr"},
                                       {35, 35, "q112_fire_bl"},
                                       {36, 36, "q112_fire_br"},
                                       {40, 40, "q112_reload_tl"},
                                       {41, 41, "q112_reload_tr"},
                                       {42, 42, "q112_reload_bl"},
                                       {43, 43, "q112_reload_br"},
                                       {53, 53, "q112_hit_to_knees"},
                                       {54, 54, "q112_hit_knees_breathe"},
                                       {75, 79, "q112_hit_knees_breathe"},
                                       {55, 55, "q112_hit_knees_die"},
                                       {56, 56, "q112_hit_knees_standup"},
                                       {67, 68, "q112_hit_med"},
                                       {69, 70, "q112_hit_big"},
                                       {71, 71, "q112_hit_head"},
                                       {72, 72, "q112_hit_head_2"},
                                       {73, 74, "q112_fall"},
                                       {97, 98, "q112_fall"},
                                       {80, 80, "q112_die"},
                                       {83, 83, "q112_die"},
                                       {81, 81, "q112_die_2"},
                                       {84, 84, "q112_die_2"},
                                       {82, 82, "q112_die_3"},
                                       {85, 85, "q112_die_3"},
                                       {89, 89, "q112_walk"},
                                       {95, 96, "q112_gun_hit"},
                                       {99, 99, "q112_land"}};
    // A type in none of the ranges, such as 5, shows up as the error name, while the boss below
    // stands instead.
    return ByRange(kNames, type, "q112_anim_error");
}

// Uses the Q112's animations with a shorter list. Types 8 to 10 all walk, where the plain Q112
// runs or scans.
const char* Q112Boss::GetAnimTypeName(int32_t type) {
    static const TypeRange kNames[] = {
        {0, 0, "q112_aim_tl"},         {1, 1, "q112_aim_tr"},         {2, 2, "q112_aim_bl"},
        {3, 3, "q112_aim_br"},         {4, 4, "q112_turn"},           {8, 10, "q112_walk"},
        {18, 18, "q112_stand_scan_3"}, {21, 22, "q112_stand_scan_3"}, {19, 19, "q112_stand_scan_1"},
        {23, 23, "q112_stand_scan_1"}, {25, 25, "q112_stand_scan_1"}, {20, 20, "q112_stand_scan_2"},
        {24, 24, "q112_stand_scan_2"}, {26, 26, "q112_stand_scan_2"}, {33, 33, "q112_fire_tl"},
        {34, 34, "q112_fire_tr"},      {35, 35, "q112_fire_bl"},      {36, 36, "q112_fire_br"},
        {80, 80, "q112_die"},          {83, 83, "q112_die"},          {81, 81, "q112_die_2"},
        {84, 84, "q112_die_2"},        {82, 82, "q112_die_3"},        {85, 85, "q112_die_3"},
        {97, 98, "q112_fall"}};
    // Standing is the fallback, so types the boss has no range for, such as the reloads 40 to 43
    // or the hits 67 to 72, leave him standing.
    return ByRange(kNames, type, "q112_stand");
}

// Type 89 shares the move speed here instead of having a limp speed of its own. Other types give
// null, and the pointer leads into this object.
const SpeedInfo* Q112Boss::GetAnimTypeOffset(int32_t type) {
    return (type >= 8 && type <= 12) || type == 47 || type == 89 ? &m_moveSpeedInfo : nullptr;
}

// The idle and scan types 18 to 26 come down to two scans: 18 and the odd types use the first, the
// even ones from 20 use the second. Types 97 and 98, falls for the grunts, leave the patrol
// standing.
const char* ShrubPatrol::GetAnimTypeName(int32_t type) {
    static const TypeRange kNames[] = {{0, 0, "shrubpatrol_aim_tl"},      {1, 1, "shrubpatrol_aim_tr"},
                                       {2, 2, "shrubpatrol_aim_bl"},      {3, 3, "shrubpatrol_aim_br"},
                                       {15, 15, "shrubpatrol_stand"},     {97, 98, "shrubpatrol_stand"},
                                       {18, 19, "shrubpatrol_scan_1"},    {21, 21, "shrubpatrol_scan_1"},
                                       {23, 23, "shrubpatrol_scan_1"},    {25, 25, "shrubpatrol_scan_1"},
                                       {20, 20, "shrubpatrol_scan_2"},    {22, 22, "shrubpatrol_scan_2"},
                                       {24, 24, "shrubpatrol_scan_2"},    {26, 26, "shrubpatrol_scan_2"},
                                       {33, 33, "shrubpatrol_fire_tl"},   {34, 34, "shrubpatrol_fire_tr"},
                                       {35, 35, "shrubpatrol_fire_bl"},   {36, 36, "shrubpatrol_fire_br"},
                                       {40, 40, "shrubpatrol_reload_tl"}, {41, 41, "shrubpatrol_reload_tr"},
                                       {42, 42, "shrubpatrol_reload_bl"}, {43, 43, "shrubpatrol_reload_br"}};
    return ByRange(kNames, type, "shrubpatrol_animation_error");
}

// Firing has one animation for all four corners, and the reloads 40 to 43 just stand. Type 93
// shares "monk_die_3" with 82 and 85.
const char* MonkObject::GetAnimTypeName(int32_t type) {
    static const TypeRange kNames[] = {{0, 3, "monk_stand"},           {15, 15, "monk_stand"},
                                       {40, 43, "monk_stand"},         {4, 4, "monk_walk"},
                                       {8, 10, "monk_walk"},           {14, 14, "monk_walk"},
                                       {89, 89, "monk_walk"},          {18, 18, "monk_scan_3"},
                                       {21, 22, "monk_scan_3"},        {19, 19, "monk_scan_1"},
                                       {23, 23, "monk_scan_1"},        {25, 25, "monk_scan_1"},
                                       {20, 20, "monk_scan_2"},        {24, 24, "monk_scan_2"},
                                       {26, 26, "monk_scan_2"},        {33, 36, "monk_fire"},
                                       {37, 37, "monk_cast_spell_2"},  {38, 38, "monk_cast_spell_1"},
                                       {71, 72, "monk_hit_head_shot"}, {80, 80, "monk_die_1"},
                                       {83, 83, "monk_die_1"},         {81, 81, "monk_die_2"},
                                       {84, 84, "monk_die_2"},         {82, 82, "monk_die_3"},
                                       {85, 85, "monk_die_3"},         {93, 93, "monk_die_3"},
                                       {92, 92, "monk_fall"},          {97, 98, "monk_fall"},
                                       {107, 107, "monk_turbo"},       {113, 113, "monk_hang_into"},
                                       {114, 114, "monk_hanging"},     {115, 115, "monk_blown_up_into"}};
    return ByRange(kNames, type, "monk_anim_error");
}

// Wide ranges cover whole groups: all idles and scans from 18 to 26 give one scan, and 80 to 87
// one explosion, which 91 shares. Types outside the ranges stand.
const char* ColossusObject::GetAnimTypeName(int32_t type) {
    static const TypeRange kNames[] = {{4, 4, "colossus_walk"},      {8, 10, "colossus_walk"},
                                       {18, 26, "colussus_scan"},    {47, 47, "colussus_run_fire"},
                                       {67, 68, "colossus_hit_med"}, {69, 72, "colossus_hit_large"},
                                       {80, 87, "colossus_blow_up"}, {91, 91, "colossus_blow_up"}};
    return ByRange(kNames, type, "colossus_stand");
}

// Type 4, the turn, is included because the colossus plays its walk for it; Q112Boss, with a turn
// animation of his own, has no speed for that type.
const SpeedInfo* ColossusObject::GetAnimTypeOffset(int32_t type) {
    return type == 4 || (type >= 8 && type <= 12) || type == 47 || type == 89 ? &m_moveSpeedInfo : nullptr;
}
