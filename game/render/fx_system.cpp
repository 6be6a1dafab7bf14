/*
 * Gives every call an empty body, except the destructor, which calls Clear.
 */
#include "game/render/fx_system.h"

FxSystem::FxSystem() = default;

FxSystem::~FxSystem() {
    Clear();
}

void FxSystem::Update() {}

void FxSystem::Clear() {}

void FxSystem::KillAll() {}

void FxSystem::RestoreParticleBuffers() {}
