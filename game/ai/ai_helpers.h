// Small helpers that the AI behaviour files share: the game's random draws,
// the pathing grid and object lists of the running game, distances, and
// arming a character with one weapon.
#pragma once
#include <cstdint>
#include <utility>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/ai/pathing_grid.h"
#include "game/objects/object_system.h"
#include "game/player/weapon_bag.h"
#include "game/world/game.h"

namespace ai_helpers {

constexpr float kDegrees = 57.29578f;  // degrees per radian
constexpr float kGravity = -64.3481f;  // the world's gravity, units per second squared
constexpr float kPoseBlend = 0.25f;    // seconds a stance or pose blends in
constexpr int32_t kJetFlyAnim = 107;   // the jet-pack flight's animation type

// A float in [minimum, maximum) from the 15-bit generator.
inline float RandRange(float minimum, float maximum) {
    return minimum + float(KIV_RandValue()) * (maximum - minimum) / 32768.0f;
}

// An integer in [minimum, maximum]; bounds from data the wrong way round are swapped.
inline int32_t RandInt(int32_t minimum, int32_t maximum) {
    if (maximum < minimum) std::swap(minimum, maximum);
    return minimum + int32_t((int64_t(KIV_RandValue()) * (int64_t(maximum) - minimum + 1)) >> 15);
}

// True in p of 100 draws.
inline bool Percent(int32_t p) {
    return int32_t((KIV_RandValue() * 100) >> 15) < p;
}

inline float Dt() {
    return g_kivClock.dt;
}

inline PathingGrid* Grid() {
    Game* game = g_game;
    return game != nullptr ? game->m_pathingGrid : nullptr;
}

inline KIV_List* SystemList(int index) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(index) : nullptr;
}

inline float XYDistanceSquared(const float* a, const float* b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return dx * dx + dy * dy;
}

inline float DistanceSquared(const float* a, const float* b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return dx * dx + dy * dy + dz * dz;
}

// Gives the weapon kind on the bone and equips slot 0.
inline void GiveWeapon(WeaponBag& bag, Object* owner, const char* bone, int32_t kind) {
    bag.SetOwner(bone, owner, bone, 0);
    bag.AddWeapon(kind);
    bag.EquipWeapon(0);
}

}  // namespace ai_helpers
