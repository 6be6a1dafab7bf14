#include "game/player/targeting_system.h"

TargetingSystem::TargetingSystem() = default;

TargetingSystem::~TargetingSystem() {
    Reset();
}

void TargetingSystem::Update() {}

void TargetingSystem::Reset() {}

void TargetingSystem::UpdateScreenMarkers() {}
