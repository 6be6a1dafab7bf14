/*
 * Latches a flag once the player has come within a radius of the marker. Update measures the
 * distance each frame and, on arrival, calls OnTriggerVolume itself, so a measured entry and a
 * reported one take the same path. Once the flag is set the measuring stops, and nothing here
 * clears it again.
 */
#include "game/levelobjects/teammate_marker.h"

#include <cstdio>

#include "engine/math/kiv_vector.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry TeammateMarker::CLASS(TeammateMarker)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TeammateMarker), 1, TriggerObject::CLASS(TriggerObject), "TeammateMarker"},
    SAVE_MEMBER(TeammateMarker, m_activated, SAVE_DATA, nullptr),
    SAVE_MEMBER(TeammateMarker, m_radius, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void TeammateMarker::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    const LevelProps props(this, propertyTable, instanceValues);
    // Read before the base set-up, so m_radius already holds the level's value for anything that
    // set-up calls.
    props.Float("radius", 100.0f, &m_radius);
    TriggerObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_TEAMMATE_MARKERS));
}

void TeammateMarker::OnTriggerVolume(bool entered, Object* other) {
    Game* game = g_game;
    if (!entered || other == nullptr) return;
    // Either test is enough: the object says it is the player, or it is the game's current player
    // object.
    if (!other->IsPlayer() && (game == nullptr || other != game->m_player)) return;
    // Tested before the flag is set below, so repeated entries write no further notes.
    if (m_activated == 0 && DebugChannel_IsActive()) {
        float at[3];
        other->GetLocation(at);
        char line[96];
        std::snprintf(line, sizeof(line), "teammate_marker %u activated at %.2f %.2f %.2f",
                      unsigned(GetInstanceNumber()), double(at[0]), double(at[1]), double(at[2]));
        DebugChannel_Note(line);
    }
    m_activated = 1;
}

void TeammateMarker::Update() {
    TriggerObject::Update();
    Game* game = g_game;
    Object* player = game != nullptr ? game->m_player : nullptr;
    if (m_activated != 0 || player == nullptr || player->IsDead() || !player->IsAlive()) return;
    float here[3], there[3];
    GetLocation(here);
    player->GetLocation(there);
    // Both sides are squared: a radius of 100 admits squared distances up to and including 10000.
    if (KIV_Vec3DistanceSq(here, there) <= m_radius * m_radius) OnTriggerVolume(true, player);
}

// A marker, not a volume of the world: no body in it (not the broadcast volume's sphere).
void TeammateMarker::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    // Calls Object's version directly, passing over TriggerObject's, and then overrides the fields
    // that would give the marker a body.
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = 0x4000;
    desc->fixed = 1;
    desc->noSimulation = 1;
}
