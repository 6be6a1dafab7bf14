#include "game/player/weapon_effects.h"

#include <cstring>

#include "game/render/fx_system.h"
#include "game/world/game.h"

namespace {

FxSystem* Effects() {
    const Game* game = g_game;
    return game != nullptr ? game->m_fx : nullptr;
}

bool Named(const char* name) {
    return name != nullptr && name[0] != 0;
}

}  // namespace

void* StartFollowingEffect(const char* name, Object* object, const char* bone, bool stay) {
    if (!Named(name) || object == nullptr) return nullptr;
    FxCreateRecord record;
    record.flags = FX_PLACE_LOCKED;
    (void)stay;  // effects that stay come with the effect system
    record.object = object;
    record.bone = bone;
    return FxCreate(false, Effects(), name, &record);
}

void* StartEffectAt(const char* name, const float* position) {
    if (!Named(name) || position == nullptr) return nullptr;
    FxCreateRecord record;
    record.flags = FX_PLACE_POSITION;
    std::memcpy(record.position, position, sizeof(record.position));
    return FxCreate(false, Effects(), name, &record);
}

void* StartMaterialEffect(const char* name, const float* position, const char* material, Object* touched) {
    if (!Named(name) || position == nullptr) return nullptr;
    FxCreateRecord record;
    record.flags = FX_PLACE_MATERIAL | FX_PLACE_POSITION;
    std::memcpy(record.position, position, sizeof(record.position));
    record.surface = material;
    record.touched = touched;
    return FxCreate(false, Effects(), name, &record);
}

void ReleaseEffect(void** effect) {
    if (effect != nullptr) *effect = nullptr;  // nothing runs yet: nothing to end
}
