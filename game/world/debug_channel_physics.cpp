// The debug channel's physics probe (GAME_DEBUG_PHYSICS_PROBE: a sphere
// dropped into each level's world, reported where it fell to) and ground
// (GAME_DEBUG_PHYSICS_GROUND: a flat fixed body for levels without a
// landscape).
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "game/physics/physics_world.h"
#include "game/world/debug_channel_internal.h"
#include "game/world/game.h"
#include "platform/physkit/pk_world.h"

using namespace debug_channel_detail;

namespace {

bool g_probeWanted = false;
float g_probeHeight = 0.0f;
bool g_groundWanted = false;
float g_groundHeight = 0.0f;
// The probe lives in its world, which holds its only reference.
const PK_Body* g_probe = nullptr;
const PK_World* g_probeWorld = nullptr;

// A finite height from the environment variable; false when it is unset or not a number.
bool ReadHeight(const char* variable, float* height) {
    const char* text = std::getenv(variable);
    if (text == nullptr || text[0] == 0) return false;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || *end != 0 || !std::isfinite(value)) return false;
    *height = value;
    return true;
}

}  // namespace

namespace debug_channel_detail {

void ReadPhysicsRequests() {
    g_probeWanted = ReadHeight("GAME_DEBUG_PHYSICS_PROBE", &g_probeHeight);
    g_groundWanted = ReadHeight("GAME_DEBUG_PHYSICS_GROUND", &g_groundHeight);
}

void ForgetPhysicsRequests() {
    g_probeWanted = false;
    g_groundWanted = false;
    g_probe = nullptr;
    g_probeWorld = nullptr;
}

PK_World* LevelWorld() {
    const Game* game = g_game;
    return game != nullptr && game->m_physics != nullptr ? game->m_physics->GetKitWorld() : nullptr;
}

void DropProbe() {
    g_probe = nullptr;
    g_probeWorld = nullptr;
    PK_World* world = LevelWorld();
    if (!g_probeWanted || world == nullptr) return;
    auto* shape = new PK_SphereShape(0.5f);
    PK_BodyDesc desc;
    desc.shape = shape;
    const float at[3] = {0.0f, 0.0f, g_probeHeight};
    PK_SetTransform(desc.transform, nullptr, at);
    PK_Body* probe = PK_Body::Create(desc);
    shape->RemoveReference();
    if (world->AddBody(probe)) {
        g_probe = probe;
        g_probeWorld = world;
    }
    probe->RemoveReference();
}

// A fixed slab as wide as the world whose top is at the ground height; the
// world holds its only reference.
void LayGround() {
    PK_World* world = LevelWorld();
    if (!g_groundWanted || world == nullptr) return;
    const float half[3] = {5000.0f, 5000.0f, 1.0f};
    auto* shape = new PK_BoxShape(half);
    PK_BodyDesc desc;
    desc.shape = shape;
    desc.motion = PK_MOTION_FIXED;
    const float at[3] = {0.0f, 0.0f, g_groundHeight - 1.0f};
    PK_SetTransform(desc.transform, nullptr, at);
    PK_Body* ground = PK_Body::Create(desc);
    shape->RemoveReference();
    world->AddBody(ground);
    ground->RemoveReference();
}

void ReportProbe() {
    // The probe is looked for among the world's bodies before it is touched:
    // a later level's world may sit where the probe's did.
    PK_World* world = LevelWorld();
    bool present = false;
    for (int i = 0; world != nullptr && world == g_probeWorld && i < world->GetBodyCount(); ++i)
        present = present || world->GetBody(i) == g_probe;
    if (g_probe != nullptr && present) {
        float at[3];
        g_probe->GetPosition(at);
        char line[160];
        std::snprintf(line, sizeof(line), "physics probe_z %.4f", at[2]);
        WriteLine(line);
    }
}

}  // namespace debug_channel_detail
