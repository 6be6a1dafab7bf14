#include "game/render/render_system.h"

RenderSystem::RenderSystem() = default;

RenderSystem::~RenderSystem() {
    Unload();
}

void RenderSystem::Render(float, int) {
    ++m_renderCount;
}

bool RenderSystem::LoadDefaultFont() {
    return true;
}

void RenderSystem::ResetForLevel() {}

void RenderSystem::Unload() {}

void RenderEnvironmentMaps(int) {}

void ReleaseEnvironmentMaps() {}
