#include "game/render/render_system.h"

#include "engine/gfx/d3d/gfx_device.h"
#include "game/world/game.h"

namespace {

GFX_Device* Device() {
    Game* game = g_game;
    return game != nullptr ? game->GetDevice() : nullptr;
}

}  // namespace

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

int32_t RenderSystem::GetFrustumPlanes(const float** planes) const {
    if (planes != nullptr) *planes = &m_planes[0][0];
    return m_planeCount;
}

void RenderSystem::SetFrustumPlanes(const float* planes, int32_t count) {
    m_planeCount = planes != nullptr && count > 0 ? (count < 6 ? count : 6) : 0;
    for (int32_t i = 0; i < m_planeCount * 4; ++i) m_planes[i / 4][i % 4] = planes[i];
}

void RenderSystem::AddToRenderList(const RenderItem* item, Object*, bool) {
    if (item != nullptr) ++m_queuedCount;
}

bool RenderSystem::GetPartBounds(const void*, float*, float*) {
    return false;
}

float RenderSystem::GetViewDepth(const void*, const KIV_Matrix* transform, const KIV_Matrix* view) {
    if (transform == nullptr || view == nullptr) return 0.0f;
    const float at[3] = {transform->m[3], transform->m[7], transform->m[11]};
    float seen[3];
    KIV_Matrix::TransformPoints(at, 1, *view, seen);
    return seen[2];
}

void RenderSystem::BindRenderModeTextures(GFX_Material*) {}

int32_t RenderSystem::SetLight(int32_t index, const D3D9_Light* light) {
    GFX_Device* device = Device();
    if (device == nullptr || light == nullptr || index >= GFX_MAX_LIGHTS) return -1;
    if (index < 0) {
        for (int32_t slot = 0; slot < GFX_MAX_LIGHTS && index < 0; ++slot)
            if (device->GetLight(slot, nullptr) == 0) index = slot;
        if (index < 0) return -1;
    }
    device->SetLight(index, true, light);
    return index;
}

void RenderSystem::DisableLight(int32_t index) {
    GFX_Device* device = Device();
    if (device != nullptr && index >= 0 && index < GFX_MAX_LIGHTS) device->SetLight(index, false, nullptr);
}

void RenderSystem::AddBackgroundObject(Object*) {}

void RenderSystem::DrawObjectImmediate(Object*) {}

void RenderEnvironmentMaps(int) {}

void ReleaseEnvironmentMaps() {}

// Render modes come with the render system's passes: until then a skin part
// has no render data to create, key or release.
void RenderSystem::CreateRenderMode(void*, RenderSystem*) {}
void RenderSystem::UpdatePartSortKey(void*, RenderSystem*, const void*, const KIV_Matrix*, float) {}
void RenderSystem::ReleaseRenderPart(void*, RenderSystem*) {}
