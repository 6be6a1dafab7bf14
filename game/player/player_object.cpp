#include "game/player/player_object.h"

#include "game/render/camera_system.h"
#include "game/world/game.h"

void PlayerObject::ResetCamera() {
    Game* game = g_game;
    if (!IsAlive() || game == nullptr || game->m_camera == nullptr) return;
    game->m_camera->SetTarget("Camera_start", this, "Camera_end");
}

void PlayerObject::Remove() {
    m_weaponBag.Reset();
    Object::Remove();
}
