/*
 * Takes an object out of the normal scene and hands it to the renderer as backdrop. Init reads the
 * sort order and the fog setting, rewrites the fog bit in the template's materials and registers
 * the object; Render later draws it through the same renderer. Registration and drawing are
 * skipped while the game or its renderer is absent.
 */
#include "game/levelobjects/background_object.h"

#include "engine/anim/anm_skin.h"
#include "game/level/level_assets.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_template.h"
#include "game/render/render_mode.h"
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
    // "fog" switches fog on or off for every mesh part of the template's
    // models: scenery far beyond the fog would otherwise draw in its colour.
    int32_t fog = 0;
    props.Int("fog", 0, &fog);
    // The fog bit lives in the template's materials, not in this object, so objects that share the
    // template share the change and the latest call decides.
    SetTemplateFog(objectTemplate, fog != 0);
    Game* game = g_game;
    if (game != nullptr && game->m_render != nullptr) game->m_render->AddBackgroundObject(this);
    // Hidden from the normal pass because the renderer's background list draws it.
    SetVisible(false);
}

void BackgroundObject::SetTemplateFog(const ObjectTemplate* objectTemplate, bool on) {
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    if (def == nullptr) return;
    for (uint32_t variant = 0; variant < def->m_variantCount; ++variant)
        for (uint32_t lod = 0; lod < def->m_lodCount; ++lod)
            ForEachDrawPart(ObjDefModel(def, variant, lod), [on](const void* drawn) {
                const auto* part = static_cast<const ANM_Primitive*>(drawn);
                const ANM_SkinMesh* mesh = part->mesh.Get();
                // A part without a mesh or with an index past the material table is skipped: with
                // 4 materials, indices 0 to 3 pass.
                if (mesh == nullptr || part->material >= mesh->materialCount || !mesh->materials) return;
                auto* material = reinterpret_cast<MeshMaterial*>(mesh->materials.Get() + part->material);
                if (RenderMode* mode = material->renderMode.Get())
                    mode->shader.flags = on ? (mode->shader.flags | RENDER_SHADER_FOG)
                                            : (mode->shader.flags & ~RENDER_SHADER_FOG);
            });
}

void BackgroundObject::Render() {
    Game* game = g_game;
    if (game != nullptr && game->m_render != nullptr) game->m_render->DrawObjectImmediate(this);
}

// Drawn behind the scene: no body in the world.
void BackgroundObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    // Set after the base call, so these three values win over whatever it filled in.
    desc->startKeyframed = 1;
    desc->fixed = 1;
    desc->noSimulation = 1;
}
