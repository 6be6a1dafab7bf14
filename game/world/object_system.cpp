/*
 * Collects released objects in a list and deletes them in batches, after the camera step of an
 * update and when the level is unloaded. ReleaseObject passes an object to the current game's
 * list, or deletes it directly when there is none.
 */
#include "game/world/object_system.h"

#include "game/render/camera_system.h"
#include "game/world/game.h"
#include "game/world/object.h"

ObjectSystem::ObjectSystem() = default;

ObjectSystem::~ObjectSystem() {
    UnloadLevel();
}

void ObjectSystem::Update(float dt) {
    Game* game = g_game;
    if (game != nullptr && game->m_camera != nullptr && !game->IsPaused()) game->m_camera->Update(dt);
    DestroyReleased();
}

void ObjectSystem::Release(Object* object) {
    if (object == nullptr) return;
    // An object released twice is queued once; a second entry would delete it twice.
    for (Object* o : m_released) {
        if (o == object) return;
    }
    m_released.push_back(object);
}

void ObjectSystem::DestroyReleased() {
    // Destroying an object may release others; they wait for the next pass.
    std::vector<Object*> batch;
    // The swap leaves m_released empty, so a destructor that calls Release adds to a new list and
    // not to the one being walked.
    batch.swap(m_released);
    for (Object* o : batch) delete o;
}

void ObjectSystem::UnloadLevel() {
    DestroyReleased();
}

void ObjectSystem::RestoreDeviceResources(bool, bool) {}

void ReleaseObject(Object* object) {
    Game* game = g_game;
    if (game != nullptr && game->m_objects != nullptr) {
        game->m_objects->Release(object);
    } else {
        delete object;
    }
}
