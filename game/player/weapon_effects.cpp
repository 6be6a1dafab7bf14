/*
 * Starts effects by name: each start function fills an FxCreateParams, whose flags place the
 * effect on an object's bone, at a world position, or at a position with a struck material, and
 * passes it to FxCreate with the current game's effect system. A missing name, object or position
 * answers null before that call. A staying effect is held as an FxHandle, which has to be resolved
 * before it counts as running.
 */
#include "game/player/weapon_effects.h"

#include <cstring>

#include "game/world/game.h"

namespace {

FxSystem* Effects() {
    const Game* game = g_game;
    return game != nullptr ? game->m_fx : nullptr;
}

bool Named(const char* name) {
    return name != nullptr && name[0] != 0;
}

FxData* Following(const char* name, Object* object, const char* bone, bool stay) {
    if (!Named(name) || object == nullptr) return nullptr;
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED | (stay ? FX_PLACE_STAY_FROM_FLAGS2 : 0u);
    params.flags2 = stay ? FX_CREATE2_STAY : 0u;
    params.object = object;
    params.parentBone = bone;
    return FxCreate(false, Effects(), name, &params);
}

}  // namespace

FxData* StartFollowingEffect(const char* name, Object* object, const char* bone) {
    return Following(name, object, bone, false);
}

// A refused start gives an empty handle, so the caller can store the result unchecked.
FxHandle StartStayingEffect(const char* name, Object* object, const char* bone) {
    FxData* fx = Following(name, object, bone, true);
    FxSystem* system = Effects();
    return fx != nullptr && system != nullptr ? system->HandleOf(fx) : FxHandle{};
}

FxData* StartEffectAt(const char* name, const float* position) {
    if (!Named(name) || position == nullptr) return nullptr;
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION;
    std::memcpy(params.position, position, sizeof(params.position));
    return FxCreate(false, Effects(), name, &params);
}

FxData* StartMaterialEffect(const char* name, const float* position, const char* material, Object* touched) {
    if (!Named(name) || position == nullptr) return nullptr;
    FxCreateParams params;
    params.flags = FX_PLACE_MATERIAL | FX_PLACE_POSITION;
    std::memcpy(params.position, position, sizeof(params.position));
    params.material = material;
    params.materialObject = touched;
    return FxCreate(false, Effects(), name, &params);
}

bool IsEffectRunning(const FxHandle& handle) {
    const FxSystem* system = Effects();
    // A non-null pointer does not prove that the effect still runs, so the system must resolve the
    // handle too.
    return handle.fx != nullptr && system != nullptr && system->Resolve(handle) != nullptr;
}

void ReleaseEffect(FxHandle* handle) {
    if (handle == nullptr) return;
    FxSystem* system = Effects();
    if (system != nullptr)
        system->ReleaseFx(handle);
    else
        *handle = FxHandle{};
}
