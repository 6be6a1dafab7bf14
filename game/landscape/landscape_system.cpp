#include "game/landscape/landscape_system.h"

#include "game/physics/physics_world.h"
#include "game/world/game.h"

LandscapeSystem::LandscapeSystem() {
    Reset();
}

LandscapeSystem::~LandscapeSystem() {
    Unload();
}

void LandscapeSystem::Reset() {}

void LandscapeSystem::Unload() {
    SetBody(nullptr);
}

void LandscapeSystem::SetBody(PK_Body* body) {
    if (body == m_body) return;
    if (m_body != nullptr) {
        Game* game = g_game;
        if (game != nullptr && game->m_physics != nullptr)
            game->m_physics->DestroyBody(m_body);
        else
            m_body->RemoveReference();
    }
    m_body = body;
}

void LandscapeSystem::RestoreDeviceResources(bool, bool) {}

void LandscapeSystem::GetWorldBounds(float* bounds) const {
    for (int i = 0; i < 6; ++i) bounds[i] = 0.0f;
}
