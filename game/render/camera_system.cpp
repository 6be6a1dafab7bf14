#include "game/render/camera_system.h"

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

void CameraSystem::ApplyMatrices() {}

namespace {

// The camera's world matrix: the inverse of the view matrix.
void CameraWorld(KIV_Matrix* out) {
    Game* game = g_game;
    if (game == nullptr) {
        KIV_Matrix::SetIdentity(*out);
        return;
    }
    if (!KIV_Matrix::Invert(game->m_cameraMat, *out)) KIV_Matrix::SetIdentity(*out);
}

}  // namespace

void CameraSystem::GetCameraPosition(float* out) const {
    KIV_Matrix world;
    CameraWorld(&world);
    out[0] = world.m[3];
    out[1] = world.m[7];
    out[2] = world.m[11];
}

void CameraSystem::GetCameraDirection(float* out) const {
    KIV_Matrix world;
    CameraWorld(&world);
    out[0] = -world.m[2];
    out[1] = -world.m[6];
    out[2] = -world.m[10];
}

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
