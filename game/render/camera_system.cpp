#include "game/render/camera_system.h"

#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object.h"
#include "game/world/game.h"

namespace {
constexpr float kDefaultFov = 1.0471976f;  // 60 degrees
}

CameraSystem::CameraSystem() {
    Reset();
}

CameraSystem::~CameraSystem() {
    SetTarget(nullptr, nullptr, nullptr);
}

void CameraSystem::Update(float) {}

void CameraSystem::Reset() {
    m_fov = kDefaultFov;
    m_maxFCP = 100000.0f;
    m_maxNCP = m_ncp = 1.0f;
    m_maxFogNear = 0.0f;
    m_maxFogFar = 100000.0f;
    m_fogColor[0] = m_fogColor[1] = m_fogColor[2] = 0.0f;
    // -1 makes the next SetDrawDistance apply whatever the options hold.
    m_drawDistance = -1.0f;
    SetTarget(nullptr, nullptr, nullptr);
}

// The lens (field of view, near clip, far clip under the draw-distance
// factor once one is set, the viewport's aspect) and the view Game::m_cameraMat.
void CameraSystem::ApplyMatrices() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr) return;
    KIV_Matrix projection;
    GFX_SetupProjection(device, projection, m_fov, m_ncp, GetFarClip(m_drawDistance <= 0.0f), 0.0f);
    device->SetProjection(projection);
    device->SetView(game->m_cameraMat);
}

void CameraSystem::SetDrawDistance(float factor) {
    if (factor >= 1.0f) {
        factor = 1.0f;
    } else if (!(factor > 0.25f)) {
        factor = 0.25f;  // also catches NaN
    }
    if (factor == m_drawDistance) return;
    m_drawDistance = factor;
    ApplyFog();
}

void CameraSystem::SetFog(const float* colour, float fogNear, float fogFar) {
    for (int i = 0; i < 3; ++i) m_fogColor[i] = colour != nullptr ? colour[i] : 0.0f;
    m_maxFogNear = fogNear;
    m_maxFogFar = fogFar;
    ApplyFog();
}

// The device fog: the camera's fog range under the draw-distance factor (once one is set).
void CameraSystem::ApplyFog() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr) return;
    const float factor = m_drawDistance > 0.0f ? m_drawDistance : 1.0f;
    device->SetFog(m_maxFogNear * factor, m_maxFogFar * factor, m_fogColor);
}

void CameraSystem::SetTarget(const char*, Object* object, const char*) {
    if (object == m_pTarget) return;
    if (object != nullptr) object->AddReference();
    Object* old = m_pTarget;
    m_pTarget = object;
    if (old != nullptr) old->DropReference();
}

void CameraSystem::PlayCameraPath(const char*, int32_t, int32_t) {}
