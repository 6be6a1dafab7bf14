#include "game/player/targeting_system.h"

TargetingSystem::TargetingSystem() = default;

TargetingSystem::~TargetingSystem() {
    Reset();
}

void TargetingSystem::Update() {}

void TargetingSystem::Reset() {
    m_autoAim.object = nullptr;
    m_crosshair.object = nullptr;
    for (TargetRecord& lock : m_locks) lock = TargetRecord{};
}

void TargetingSystem::UpdateScreenMarkers() {}
