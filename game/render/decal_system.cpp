#include "game/render/decal_system.h"

DecalSystem::DecalSystem() = default;

DecalSystem::~DecalSystem() {
    DeleteAll();
}

void DecalSystem::Render(float, int) {}

void DecalSystem::DrawDecals() {}

void DecalSystem::UpdateShadows(int) {}

void DecalSystem::DrawShadows() {}

void DecalSystem::DeleteAll() {}

void DecalSystem::Reset() {
    DeleteAll();
}

void DecalSystem::InvalidateShadowTextures() {}
