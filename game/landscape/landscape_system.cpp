#include "game/landscape/landscape_system.h"

LandscapeSystem::LandscapeSystem() {
    Reset();
}

LandscapeSystem::~LandscapeSystem() {
    Unload();
}

void LandscapeSystem::Reset() {}

void LandscapeSystem::Unload() {}

void LandscapeSystem::RestoreDeviceResources(bool, bool) {}

void LandscapeSystem::GetWorldBounds(float* bounds) const {
    for (int i = 0; i < 6; ++i) bounds[i] = 0.0f;
}
