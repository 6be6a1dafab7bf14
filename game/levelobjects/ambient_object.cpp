#include "game/levelobjects/ambient_object.h"

#include <strings.h>

#include <cstdio>

#include "engine/kiv_audio/kiv_audio.h"
#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/game.h"

namespace {

// Hands "<prefix>1" .. "<prefix>10" to add until one is missing or "none";
// answers how many were added.
template <class Add>
int AddSounds(const LevelProps& props, const char* prefix, Add add) {
    int added = 0;
    for (int n = 1; n <= AMBIENT_MAX_SOUNDS; ++n) {
        char key[32];
        std::snprintf(key, sizeof(key), "%s%d", prefix, n);
        char name[32];
        if (props.String(key, "none", name) == 0 || strcasecmp(name, "none") == 0) break;
        add(name);
        ++added;
    }
    return added;
}

}  // namespace

void AmbientObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    if (audio == nullptr) return;
    const LevelProps props(this, propertyTable, instanceValues);
    float location[3];
    GetLocation(location);
    int32_t world = 0;
    props.Int("world", 0, &world);
    // The id is not kept: the emitter lives until the level's audio reset.
    const int32_t id = audio->AddEmitter(world != 0, location, false);
    AddSounds(props, "loop", [&](const char* name) { audio->AddEmitterLoop(id, name); });
    if (world == 0) {
        float minimum = 100.0f, maximum = 300.0f;
        props.Float("min_distance", minimum, &minimum);
        props.Float("max_distance", maximum, &maximum);
        audio->SetEmitterRange(id, minimum, maximum);
    }
    const int oneShots =
        AddSounds(props, "oneshot", [&](const char* name) { audio->AddEmitterOneShot(id, name); });
    if (oneShots > 0) {
        // Both bounds come from "min_delay": a level that sets it gets a fixed
        // interval; without it the interval is random between 3 and 5 seconds.
        float minimum = 3.0f, maximum = 5.0f;
        props.Float("min_delay", minimum, &minimum);
        props.Float("min_delay", maximum, &maximum);
        audio->SetEmitterDelays(id, minimum, maximum);
    }
}

// A sound source: no body in the world.
void AmbientObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = 0x4000;
    desc->startKeyframed = 1;
    desc->noSimulation = 1;
}
