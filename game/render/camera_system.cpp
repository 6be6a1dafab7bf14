#include "game/render/camera_system.h"

#include "game/objects/object.h"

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

void CameraSystem::ApplyMatrices() {}

void CameraSystem::SetDrawDistance(float factor) {
    if (factor >= 1.0f) {
        factor = 1.0f;
    } else if (!(factor > 0.25f)) {
        factor = 0.25f;  // also catches NaN
    }
    if (factor == m_drawDistance) return;
    m_drawDistance = factor;
}

void CameraSystem::SetFog(const float* colour, float fogNear, float fogFar) {
    for (int i = 0; i < 3; ++i) m_fogColor[i] = colour != nullptr ? colour[i] : 0.0f;
    m_maxFogNear = fogNear;
    m_maxFogFar = fogFar;
}

void CameraSystem::SetTarget(const char*, Object* object, const char*) {
    if (object == m_pTarget) return;
    if (object != nullptr) object->AddReference();
    Object* old = m_pTarget;
    m_pTarget = object;
    if (old != nullptr) old->DropReference();
}

void CameraSystem::PlayCameraPath(const char*, int32_t, int32_t) {}
