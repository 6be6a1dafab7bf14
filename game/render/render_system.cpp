#include "game/render/render_system.h"

#include "engine/gfx/d3d/gfx_device.h"

RenderSystem::RenderSystem() = default;

RenderSystem::~RenderSystem() {
    Unload();
}

void RenderSystem::Render(float, int) {
    ++m_renderCount;
}

bool RenderSystem::LoadDefaultFont() {
    GFX_Device* device = GFX_Device::GetInstance();
    return device != nullptr && device->XBFont(nullptr, kDefaultFont);
}

void RenderSystem::ResetForLevel() {}

void RenderSystem::Unload() {}

void RenderEnvironmentMaps(int) {}

void ReleaseEnvironmentMaps() {}
