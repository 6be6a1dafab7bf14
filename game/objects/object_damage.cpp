// Damage, death and husks: health taken off by damage records, the kill that
// leaves a death effect and a husk, and the removal that takes an object out
// of play once and unties it from the world.
#include <strings.h>

#include "game/landscape/landscape_grid.h"
#include "game/objects/object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/force_action.h"
#include "game/physics/physics_world.h"
#include "game/render/decal_system.h"
#include "game/effects/fx_system.h"
#include "game/render/shadow_texture.h"
#include "game/world/game.h"

namespace {

// "null" in any case names nothing.
bool NamesNothing(const char* name) {
    return name == nullptr || strcasecmp(name, "null") == 0;
}

}  // namespace

void Object::Damage(DamageRecord* record) {
    if (record == nullptr || m_curHealth <= 0.0f) return;
    m_curHealth -= record->amount;
    if (m_curHealth <= 0.0f) {
        Kill(record);
        return;
    }
    // A negative amount heals, up to the maximum.
    if (m_curHealth > m_maxHealth) m_curHealth = m_maxHealth;
}

void Object::Kill(DamageRecord*) {
    Remove();
    SpawnDeathEffects();
}

Object* Object::SpawnDeathEffects() {
    Game* game = g_game;
    if (!NamesNothing(m_deathFx)) {
        FxCreateParams placement;
        placement.flags = FX_PLACE_MATRIX;
        GetScaledTransform(&placement.matrix);
        FxCreate(false, game != nullptr ? game->m_fx : nullptr, m_deathFx, &placement);
    }
    if (NamesNothing(m_husk)) return nullptr;
    // The husk lies where the object was and belongs to the same spawn layers.
    KIV_Matrix at;
    GetTransform(&at);
    return CreateObject(nullptr, m_husk, System(), &at, m_spawnFlags, nullptr, nullptr, nullptr, 0,
                        OBJECT_TYPE_NONE, 0);
}

bool Object::IsAlive() const {
    return (m_flags & OBJ_REMOVED) == 0;
}

void Object::Remove() {
    if ((m_flags & OBJ_REMOVED) != 0) return;
    m_flags |= OBJ_REMOVED;
    Game* game = g_game;
    if ((m_shadowFlags & SHADOW_RECEIVER_BITS) != 0 && game != nullptr && game->m_decals != nullptr)
        game->m_decals->RemoveReceiver(this);
    m_moveForceIndex = CancelForce(m_moveForceIndex);
    m_turnForceIndex = CancelForce(m_turnForceIndex);
    if (m_shadowTexture != nullptr) m_shadowTexture->SetCaster(nullptr);
    Unlock();
    if (game != nullptr && game->m_landscapeGrid != nullptr) game->m_landscapeGrid->RemoveObject(this);
    RemoveFromAllLists();
    DetachAnchor();
    ObjectSystem* system = System();
    if (m_refCount != 0) {
        if (system != nullptr) system->AddToReferenceList(this);
    } else {
        ReleaseObject(this);
    }
    SetRagdollBodiesActive(false, false, 0);
    PhysicsWorld* world = game != nullptr ? game->m_physics : nullptr;
    if (m_body != nullptr && world != nullptr && world->IsBodyInWorld(m_body)) world->RemoveBody(m_body);
}
