// The weapon kinds as the level's property keys name them, in the order the
// mission's loadout and the level's weapon limits read them: the guns, then
// the weapons counted in items.
#pragma once

#include "game/world/game.h"

struct WeaponKindName {
    const char* name;  // "machinegun" in "player_add_machinegun", "machinegun_max_ammo"
    int kind;          // the weapon table entry
};

inline constexpr WeaponKindName kGunKinds[] = {
    {"machinegun", WEAPON_MACHINEGUN}, {"snipergun", WEAPON_SNIPERGUN}, {"rifle", WEAPON_RIFLE},
    {"gurner", WEAPON_GURNER},         {"sharkgun", WEAPON_SHARKGUN},   {"vindaloo", WEAPON_VINDALOO},
};

inline constexpr WeaponKindName kCountedKinds[] = {
    {"stickybomb", WEAPON_STICKYBOMB},     {"guyfawkes", WEAPON_GUYFAWKES},
    {"bunchoffives", WEAPON_BUNCHOFFIVES}, {"blackhole", WEAPON_BLACKHOLE},
    {"topsyturvy", WEAPON_TOPSYTURVY},
};
