#include "game/effects/fx_system.h"

#include "engine/core/kiv_debug.h"

FxSystem::FxSystem() = default;

FxSystem::~FxSystem() {
    Clear();
}

void FxSystem::Update() {}

void FxSystem::Render(float) {}

void FxSystem::Clear() {}

void FxSystem::KillAll() {}

void FxSystem::RestoreParticleBuffers() {}

FxData* FxCreate(bool, FxSystem* fx, const char* name, const FxCreateParams*) {
    if (fx == nullptr || name == nullptr) return nullptr;
    KIV_DebugPrint("FxCreate: Could not find fx\n%s", name);
    return nullptr;
}
