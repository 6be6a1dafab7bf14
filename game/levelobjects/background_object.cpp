#include "game/levelobjects/background_object.h"

#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry BackgroundObject::CLASS(BackgroundObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(BackgroundObject), 1, Object::CLASSV(Object), "BackgroundObject"},
    SAVE_MEMBER(BackgroundObject, m_sortOrder, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void BackgroundObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                            const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Int("sorting_order", 10, &m_sortOrder);
    // "fog" switches fog on the mesh parts of the template's models; the
    // models' parts are reached once skins are bound to templates.
    int32_t fog = 0;
    props.Int("fog", 0, &fog);
    Game* game = g_game;
    if (game != nullptr && game->m_render != nullptr) game->m_render->AddBackgroundObject(this);
    SetVisible(false);
}

void BackgroundObject::Render() {
    Game* game = g_game;
    if (game != nullptr && game->m_render != nullptr) game->m_render->DrawObjectImmediate(this);
}

// Drawn behind the scene: no body in the world.
void BackgroundObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    desc->startKeyframed = 1;
    desc->fixed = 1;
    desc->noSimulation = 1;
}
