// The debug channel's watched objects (the lowest height of every object
// whose body moves, the ragdolls and when each comes to rest) and the counts
// it reports of the world's subsystems: the level's objects, the physics and
// render steps, the navigation grid, the landscape's object grid, the
// effects, the decals and post effects.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/containers/kiv_list.h"
#include "game/ai/pathing_grid.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/effects/streamer_system.h"
#include "game/landscape/landscape_grid.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/render/decal_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/world/debug_channel.h"
#include "game/world/debug_channel_internal.h"
#include "game/world/game.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_world.h"

using namespace debug_channel_detail;

namespace {

// The type id of behaviour "fx", the objects effect scripts make.
constexpr int32_t kEffectObjectType = 56;

// Slower than 1 unit per second and touching something or asleep (a
// sleeping body's contacts need not be reported).
bool Resting(PK_Body* body, bool touching) {
    float v[3];
    body->GetLinearVelocity(v);
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 1.0f && (touching || !body->IsActive());
}

bool IsMovingBody(const Object* object) {
    return object->IsBodyInWorld() && !object->GetBody()->IsFixed();
}

// The lowest height each object whose body moves has reached, and the
// ragdolls that were reported at rest; a fixed table (writing never allocates).
constexpr int kTracked = 256;
struct Tracked {
    const Object* object;
    float lowest;
    bool ragdollRested;
    bool seen;  // in the level's list this frame
};
Tracked g_tracked[kTracked];
int g_trackedCount = 0;
// Where each tracked object sits in the table, by its address (open
// addressing, at most half full): the table is asked about every moving
// object of the level every frame. Made afresh whenever the table is
// compacted or emptied.
constexpr int kTrackedSlots = 2 * kTracked;  // a power of two
int16_t g_trackedSlot[kTrackedSlots] = {};   // table index + 1; 0 for none
int g_lastRagdolls = 0;

uint32_t TrackedSlotOf(const Object* object) {
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(object)) >> 4;
    return uint32_t((bits * 0x9E3779B97F4A7C15ull) >> 32) & (kTrackedSlots - 1);
}

void IndexTracked() {
    std::memset(g_trackedSlot, 0, sizeof(g_trackedSlot));
    for (int i = 0; i < g_trackedCount; ++i) {
        uint32_t slot = TrackedSlotOf(g_tracked[i].object);
        while (g_trackedSlot[slot] != 0) slot = (slot + 1) & (kTrackedSlots - 1);
        g_trackedSlot[slot] = int16_t(i + 1);
    }
}

void ForgetTracked() {
    g_trackedCount = 0;
    IndexTracked();
}

// The object's entry, made when it has none and the table has room.
Tracked* Track(const Object* object) {
    uint32_t slot = TrackedSlotOf(object);
    for (; g_trackedSlot[slot] != 0; slot = (slot + 1) & (kTrackedSlots - 1)) {
        Tracked& entry = g_tracked[g_trackedSlot[slot] - 1];
        if (entry.object == object) return &entry;
    }
    if (g_trackedCount == kTracked) return nullptr;
    g_tracked[g_trackedCount] = Tracked{object, 3.4028235e38f, false, true};
    g_trackedSlot[slot] = int16_t(g_trackedCount + 1);
    return &g_tracked[g_trackedCount++];
}

KIV_List* AllObjects() {
    const Game* game = g_game;
    return game != nullptr && game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ALL) : nullptr;
}

// The joints of the physics world that hold one of the ragdoll's bodies: how
// many, and the widest gap between a joint's two ends.
float WidestJointGap(const RagdollBody* bodies, int* joints) {
    const Game* game = g_game;
    PK_World* world =
        game != nullptr && game->m_physics != nullptr ? game->m_physics->GetKitWorld() : nullptr;
    float widest = 0.0f;
    *joints = 0;
    for (int i = 0; world != nullptr && i < world->GetConstraintCount(); ++i) {
        const PK_Constraint* joint = world->GetConstraint(i);
        bool ours = false;
        for (const RagdollBody* r = bodies; r->body != nullptr; ++r)
            ours = ours || joint->GetBodyA() == r->body || joint->GetBodyB() == r->body;
        if (!ours) continue;
        ++*joints;
        widest = std::fmax(widest, joint->GetPivotGap());
    }
    return widest;
}

}  // namespace

namespace debug_channel_detail {

// Per frame: every moving object's lowest height so far; the number of
// ragdolls when it changes ("ragdolls <n>"), and each ragdoll's height the
// first time all its bodies rest ("ragdoll <template> rest_z <z> top_z <z>
// joints <n> gap <d>": the heights of its lowest and highest bodies, its
// joints and how far apart the widest one's ends have come).
void WatchObjects() {
    KIV_List* all = AllObjects();
    const Game* game = g_game;
    if (all == nullptr || game->m_physics == nullptr) return;
    for (int i = 0; i < g_trackedCount; ++i) g_tracked[i].seen = false;
    int ragdolls = 0;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(all, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->IsRagdollSimulating() && object->GetRagdollBodies() != nullptr) {
            ++ragdolls;
            bool rest = true;
            float lowest = 3.4028235e38f, highest = -3.4028235e38f;
            for (const RagdollBody* r = object->GetRagdollBodies(); r->body != nullptr; ++r) {
                float at[3];
                r->body->GetPosition(at);
                lowest = std::fmin(lowest, at[2]);
                highest = std::fmax(highest, at[2]);
                PhysicsContact contact{};
                rest = rest && Resting(r->body, game->m_physics->GetBodyContact(r->body, -1.0f, &contact));
            }
            Tracked* t = Track(object);
            if (t != nullptr) t->seen = true;
            if (rest && t != nullptr && !t->ragdollRested) {
                t->ragdollRested = true;
                int joints = 0;
                const float gap = WidestJointGap(object->GetRagdollBodies(), &joints);
                char line[200];
                std::snprintf(line, sizeof(line), "ragdoll %s rest_z %.4f top_z %.4f joints %d gap %.4f",
                              object->GetTemplateName(), lowest, highest, joints, gap);
                WriteLine(line);
            }
        } else if (IsMovingBody(object)) {
            float at[3];
            object->GetLocation(at);
            if (Tracked* t = Track(object)) {
                t->lowest = std::fmin(t->lowest, at[2]);
                t->seen = true;
            }
        }
    }
    // Objects that left the level leave the table (their memory may come back as others).
    int kept = 0;
    for (int i = 0; i < g_trackedCount; ++i)
        if (g_tracked[i].seen) g_tracked[kept++] = g_tracked[i];
    if (kept != g_trackedCount) {
        g_trackedCount = kept;
        IndexTracked();
    }
    if (ragdolls != g_lastRagdolls) {
        g_lastRagdolls = ragdolls;
        char line[64];
        std::snprintf(line, sizeof(line), "ragdolls %d", ragdolls);
        WriteLine(line);
    }
}

// The level's objects whose bodies move in the world: how many, how many rest,
// and how high; then one line for each ("object <template> z <z> lowest_z <z>
// resting <0|1>").
void ReportMovingObjects() {
    KIV_List* all = AllObjects();
    if (all == nullptr) return;
    auto forEach = [all](auto visit) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(all, &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* object = static_cast<Object*>(value);
            if (!IsMovingBody(object) || object->IsRagdollSimulating()) continue;
            float at[3];
            object->GetLocation(at);
            visit(object, at[2], Resting(object->GetBody(), object->HasContact()));
        }
    };
    uint32_t moving = 0, resting = 0;
    float lowest = 0.0f, highest = 0.0f;
    forEach([&](Object*, float z, bool rests) {
        lowest = moving == 0 ? z : std::fmin(lowest, z);
        highest = moving == 0 ? z : std::fmax(highest, z);
        ++moving;
        if (rests) ++resting;
    });
    char line[200];
    std::snprintf(line, sizeof(line), "objects moving %u resting %u lowest_z %.4f highest_z %.4f", moving,
                  resting, lowest, highest);
    WriteLine(line);
    forEach([&](Object* object, float z, bool rests) {
        const Tracked* t = Track(object);
        std::snprintf(line, sizeof(line), "object %s z %.4f lowest_z %.4f resting %d",
                      object->GetTemplateName(), z, t != nullptr ? std::fmin(t->lowest, z) : z,
                      rests ? 1 : 0);
        WriteLine(line);
    });
}

// The level's default game objects and buildings still standing, and the mission score.
void ReportLevelObjects() {
    const Game* game = g_game;
    KIV_List* all =
        game != nullptr && game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ALL) : nullptr;
    if (all == nullptr) return;
    uint32_t props = 0, buildings = 0;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(all, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->IsDead()) continue;
        if (object->IsDefaultGameObject()) ++props;
        if (object->IsBuilding()) ++buildings;
    }
    char line[160];
    std::snprintf(line, sizeof(line), "level_objects default %u buildings %u score %.0f %.0f", props,
                  buildings, game->m_missionInfo.score[0], game->m_missionInfo.score[1]);
    WriteLine(line);
}

// The Game's physics steps and the seconds the level's world simulated, and
// the frames the render system drew with its textures and mesh parts.
void ReportWorldSteps() {
    const Game* game = g_game;
    const PhysicsWorld* physics = game != nullptr ? game->m_physics : nullptr;
    char line[160];
    std::snprintf(line, sizeof(line), "physics steps %u time %.4f bodies %d",
                  game != nullptr ? game->GetPhysicsStepCounter() : 0u,
                  physics != nullptr ? physics->GetSimulatedTime() : 0.0,
                  physics != nullptr ? physics->GetBodyCount() : 0);
    WriteLine(line);
    const RenderSystem* render = game != nullptr ? game->m_render : nullptr;
    std::snprintf(line, sizeof(line), "render frames %u textures %u parts %u",
                  render != nullptr ? render->GetRenderCount() : 0u,
                  render != nullptr ? render->GetTextureCount() : 0u,
                  render != nullptr ? render->GetPartsQueuedTotal() : 0u);
    WriteLine(line);
}

// The navigation grid's cells, and how many of them objects have marked as blocked.
void ReportPathing() {
    const Game* game = g_game;
    const PathingGrid* grid = game != nullptr ? game->m_pathingGrid : nullptr;
    if (grid == nullptr || !grid->IsBuilt()) return;
    uint32_t cells = 0, blocked = 0;
    float x = 0.0f, y = 0.0f;
    for (int32_t row = 0; grid->CellToWorld(0, row, &x, &y); ++row) {
        for (int32_t column = 0; grid->CellToWorld(column, row, &x, &y); ++column) {
            ++cells;
            if (!grid->IsCellFree(row, column)) ++blocked;
        }
    }
    char line[96];
    std::snprintf(line, sizeof(line), "pathing cells %u blocked %u", cells, blocked);
    WriteLine(line);
}

// The decals and shadows in use and the post-effect records running.
void ReportDecalsAndPostFx() {
    const Game* game = g_game;
    const DecalSystem* decals = game != nullptr ? game->m_decals : nullptr;
    const PostFxSystem* postFx = game != nullptr ? game->m_postFx : nullptr;
    char line[96];
    std::snprintf(line, sizeof(line), "decals active %u shadows active %u postfx %d",
                  decals != nullptr ? decals->GetActiveDecalCount() : 0u,
                  decals != nullptr ? decals->GetActiveShadowCount() : 0u,
                  postFx != nullptr ? postFx->CountActive() : 0);
    WriteLine(line);
}

// The level's objects that the landscape object grid holds links of.
void ReportLandscapeGrid() {
    const Game* game = g_game;
    const LandscapeGrid* grid = game != nullptr ? game->m_landscapeGrid : nullptr;
    if (grid == nullptr || grid->IsEmpty() || game->m_objects == nullptr) return;
    uint32_t binned = 0;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(game->m_objects->GetList(OBJLIST_ALL), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        if (static_cast<Object*>(value)->GetSceneManagement()->links != nullptr) ++binned;
    }
    char line[96];
    std::snprintf(line, sizeof(line), "landscape binned %u links %u", binned, grid->CountLinks());
    WriteLine(line);
}

// The running effects, the live particles of each pool, the streamers and
// the live objects effects have made (of behaviour "fx").
void ReportEffects() {
    const Game* game = g_game;
    const FxSystem* fx = game != nullptr ? game->m_fx : nullptr;
    if (fx == nullptr) return;
    uint32_t particles[FX_POOL_COUNT] = {};
    for (int i = 0; i < FX_POOL_COUNT; ++i)
        if (const ParticlePool* pool = fx->GetParticlePool(i)) particles[i] = pool->GetLiveCount();
    char line[160];
    std::snprintf(line, sizeof(line), "fx running %u particles %u %u %u streamers %u", fx->GetRunningCount(),
                  particles[0], particles[1], particles[2],
                  game->m_streamers != nullptr ? game->m_streamers->GetActiveCount() : 0u);
    WriteLine(line);
    uint32_t objects = 0;
    KIV_List* all = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ALL) : nullptr;
    KIV_ListIterator it;
    for (void* value = all != nullptr ? KIV_ListIterator::First(all, &it) : nullptr; value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        const auto* object = static_cast<Object*>(value);
        if (object->IsAlive() && object->GetTypeId() == kEffectObjectType) ++objects;
    }
    std::snprintf(line, sizeof(line), "fx objects %u", objects);
    WriteLine(line);
    // The opcodes the effect scripts have run to effect so far (a command
    // that could do nothing, as one with nothing pushed, does not count),
    // and those that have not.
    uint32_t applied = 0, defined = 0;
    std::string missing;
    for (uint32_t op = FX_OP_END; op <= FX_OP_NAME_LIST; ++op) {
        if (op > FX_OP_LAST_DEFINED && op < FX_OP_NAME_LIST) continue;
        ++defined;
        if (fx->GetCommandsApplied(op) > 0)
            ++applied;
        else
            missing += " " + std::to_string(op);
    }
    std::snprintf(line, sizeof(line), "fx opcodes applied %u of %u missing", applied, defined);
    WriteLine((line + missing).c_str());
}

void ForgetWatchedObjects() {
    ForgetTracked();
    g_lastRagdolls = 0;
}

}  // namespace debug_channel_detail

namespace {

// The template and animation names already reported missing, by a hash of
// the two (open addressing in a fixed table: writing never allocates; a full
// table reports every further miss).
constexpr int kMissingSlots = 1024;
uint64_t g_missing[kMissingSlots];

uint64_t MissingKey(const char* templateName, const char* name) {
    uint64_t hash = 14695981039346656037ull;
    for (const char* text : {templateName, "/", name})
        for (const char* c = text; *c != 0; ++c) hash = (hash ^ uint8_t(*c)) * 1099511628211ull;
    return hash != 0 ? hash : 1;
}

// True the first time the key is seen.
bool FirstMiss(uint64_t key) {
    for (int i = 0, slot = int(key % kMissingSlots); i < kMissingSlots;
         ++i, slot = (slot + 1) % kMissingSlots) {
        if (g_missing[slot] == key) return false;
        if (g_missing[slot] == 0) {
            g_missing[slot] = key;
            return true;
        }
    }
    return true;
}

}  // namespace

void DebugChannel_AnimationMissing(const char* templateName, const char* name) {
    if (!IsOpen()) return;
    templateName = templateName != nullptr && templateName[0] != 0 ? templateName : "-";
    name = name != nullptr && name[0] != 0 ? name : "-";
    if (!FirstMiss(MissingKey(templateName, name))) return;
    char line[200];
    std::snprintf(line, sizeof(line), "anim_missing %s %s", templateName, name);
    WriteLine(line);
}
