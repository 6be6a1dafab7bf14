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

// Render modes come with the render system's passes: until then a skin part
// has no render data to create, key or release.
void RenderSystem::CreateRenderMode(void*, RenderSystem*) {}
void RenderSystem::UpdatePartSortKey(void*, RenderSystem*, const void*, const KIV_Matrix*, float) {}
void RenderSystem::ReleaseRenderPart(void*, RenderSystem*) {}
