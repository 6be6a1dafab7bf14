#include "game/levelobjects/ambient_object.h"

#include <strings.h>

#include <cstdio>

#include "engine/kiv_audio/kiv_audio.h"
#include "game/world/game.h"

namespace {

constexpr int kMaxEntries = 10;

// Hands "<prefix>1" .. "<prefix>10" to add until the first missing key or "none".
template <class Add>
int AddNamedSounds(const char* prefix, const KIV_HashTable* table, const void* const* values, const Object* self,
                   Add add) {
    int added = 0;
    for (int n = 1; n <= kMaxEntries; ++n) {
        char key[16];
        char name[32];
        std::snprintf(key, sizeof(key), "%s%d", prefix, n);
        if (Object::GetStringProperty("none", key, name, self, table, values) == 0 ||
            strcasecmp(name, "none") == 0)
            break;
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
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    float location[3];
    GetLocation(location);
    int32_t world = 0;
    GetIntProperty(0, "world", &world, this, table, instanceValues);
    // The id is not kept: the emitter lives until the level's audio reset.
    const int32_t id = audio->AddEmitter(world != 0, location, false);
    AddNamedSounds("loop", table, instanceValues, this, [&](const char* name) { audio->AddEmitterLoop(id, name); });
    if (world == 0) {
        float minimum = 100.0f, maximum = 300.0f;
        GetFloatProperty(100.0f, "min_distance", &minimum, this, table, instanceValues);
        GetFloatProperty(300.0f, "max_distance", &maximum, this, table, instanceValues);
        audio->SetEmitterRange(id, minimum, maximum);
    }
    int oneShots = AddNamedSounds("oneshot", table, instanceValues, this,
                                  [&](const char* name) { audio->AddEmitterOneShot(id, name); });
    if (oneShots > 0) {
        // The maximum is read from "min_delay" too, so a level that sets it gets a fixed interval.
        float minimum = 3.0f, maximum = 5.0f;
        GetFloatProperty(3.0f, "min_delay", &minimum, this, table, instanceValues);
        GetFloatProperty(5.0f, "min_delay", &maximum, this, table, instanceValues);
        audio->SetEmitterDelays(id, minimum, maximum);
    }
}
