#include "game/world/debug_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/anm_skinning.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_audio/kiv_pc_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "platform/win/win_time.h"
#include "game/ai/pathing_grid.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/effects/streamer_system.h"
#include "game/ai/pathing_grid.h"
#include "game/landscape/landscape_grid.h"
#include "game/landscape/landscape_system.h"
#include "game/level/level_manager.h"
#include "game/objects/object.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/world/frame_cost.h"
#include "game/world/game.h"
#include "platform/dinput/dinput.h"
#include "platform/dsound/dsound.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_world.h"

namespace {

// The type id of behaviour "fx", the objects effect scripts make.
constexpr int32_t kEffectObjectType = 56;

int g_fd = -1;
bool g_ownsFd = false;
bool g_initialised = false;
long g_quitAfter = 0;
long g_frames = 0;
bool g_quitReported = false;
uint32_t g_lastEndState = 0xFFFFFFFFu;
char g_lastMenu[64] = "-";
uint32_t g_lastSoundsStarted = 0;
char g_lastCamera[160] = "";
bool g_cameraPositionDue = false;
// The screenshots asked for: each after its frame, or after the first frame
// at or past its time in the level (seconds of game time, -1: by frame).
struct ScreenshotRequest {
    char path[512];
    long frame;
    float time;
    bool taken;
};
std::vector<ScreenshotRequest> g_shots;
int g_shotCount = 0;         // g_shots' size
float g_levelStart = -1.0f;  // game time when the current level was reported; -1 before one

void NoteAnchor(const char* text);

void WriteLine(const char* text) {
    NoteAnchor(text);
    if (g_fd < 0) return;
    char line[512];
    int n = std::snprintf(line, sizeof(line), "%s\n", text);
    if (n <= 0) return;
    size_t length = size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1;
    if (length > 0 && line[length - 1] != '\n') line[length - 1] = '\n';
    size_t done = 0;
    while (done < length) {
        ssize_t w = ::write(g_fd, line + done, length - done);
        if (w <= 0) return;
        done += size_t(w);
    }
}

// The input script: its key events in frame order, the next one to apply,
// and the device state it installs in place of the keyboard and mouse.
struct InputEvent {
    long frame;  // after the anchor's frame when it has one
    int32_t key;  // 0: the pointer moves to `at`; kMouseMotion: the mouse moves by dx, dy at every read from then on
    bool down;
    int anchor = -1;  // index into g_anchors, -1: counted from the start
    float at[2] = {};
    int32_t dx = 0, dy = 0;
};
constexpr int32_t kMouseMotion = 0x20000;
// "after <line>" in the input script: the frames of the lines that follow
// count from the frame in which the channel wrote that line (the anchors
// are met in their order: each one only after the one before it).
struct InputAnchor {
    char text[128];
    long frame;  // -1 until met
};
std::vector<InputAnchor> g_anchors;
size_t g_nextAnchor = 0;
constexpr long kInputScriptLimit = 1 << 20;
constexpr int32_t kMouseButtonFirst = 0x10004, kMouseButtonLast = 0x1000B;
std::vector<InputEvent> g_inputEvents;
size_t g_nextInput = 0;
bool g_scriptInstalled = false;
DI_Script g_inputScript;

void ReportScriptError(const char* path, long line) {
    char text[96];
    std::snprintf(text, sizeof(text), "input_script_error line %ld", line);
    WriteLine(text);
    std::fprintf(stderr, "Input script %s: line %ld is not \"<frame> down|up <key>\"\n", path, line);
}

// One line "<frame> down|up <key>"; false when it is not one.
bool ParseInputLine(const char* text, InputEvent* event) {
    char* end = nullptr;
    const long frame = std::strtol(text, &end, 10);
    if (end == text || frame < 1) return false;
    const char* p = end;
    while (*p == ' ' || *p == '\t') ++p;
    // "<frame> mouse <dx> <dy>": the mouse moves so much at every read from then on.
    if (std::strncmp(p, "mouse", 5) == 0 && (p[5] == ' ' || p[5] == '\t')) {
        int dx = 0, dy = 0, used = 0;
        if (std::sscanf(p + 5, " %d %d%n", &dx, &dy, &used) != 2) return false;
        for (p += 5 + used; *p == ' ' || *p == '\t' || *p == '\r'; ++p) {
        }
        if (*p != 0 || dx < -10000 || dx > 10000 || dy < -10000 || dy > 10000) return false;
        *event = InputEvent{frame, kMouseMotion, false, -1, {}, dx, dy};
        return true;
    }
    bool down;
    if (std::strncmp(p, "down", 4) == 0) {
        down = true;
        p += 4;
    } else if (std::strncmp(p, "up", 2) == 0) {
        down = false;
        p += 2;
    } else {
        return false;
    }
    if (*p != ' ' && *p != '\t') return false;
    const long key = std::strtol(p, &end, 0);
    if (end == p) return false;
    for (p = end; *p == ' ' || *p == '\t' || *p == '\r'; ++p) {
    }
    if (*p != 0) return false;
    const bool keyboard = key >= 1 && key <= 255;
    const bool mouse = key >= kMouseButtonFirst && key <= kMouseButtonLast;
    if (!keyboard && !mouse) return false;
    *event = InputEvent{frame, int32_t(key), down};
    return true;
}

// One line "<frame> pointer <x> <y>": the system cursor moves over the
// window to x from the left and y from the bottom, fractions of its client
// area (outside 0..1 it leaves the window); false when it is not one.
bool ParsePointerLine(const char* text, InputEvent* event) {
    char* end = nullptr;
    const long frame = std::strtol(text, &end, 10);
    if (end == text || frame < 1) return false;
    const char* p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (std::strncmp(p, "pointer ", 8) != 0) return false;
    p += 8;
    const float x = std::strtof(p, &end);
    if (end == p) return false;
    p = end;
    const float y = std::strtof(p, &end);
    if (end == p || !std::isfinite(x) || !std::isfinite(y)) return false;
    for (p = end; *p == ' ' || *p == '\t' || *p == '\r'; ++p) {
    }
    if (*p != 0) return false;
    *event = InputEvent{frame, 0, false, -1, {x, y}};
    return true;
}

// One line "<frame> screenshot <file>": a screenshot after that frame (its
// request waits until the line's frame is known); false when it is not one.
bool ParseScreenshotLine(const char* text, InputEvent* event) {
    char* end = nullptr;
    const long frame = std::strtol(text, &end, 10);
    if (end == text || frame < 1) return false;
    const char* p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (std::strncmp(p, "screenshot ", 11) != 0) return false;
    p += 11;
    while (*p == ' ' || *p == '\t') ++p;
    ScreenshotRequest shot{};
    std::snprintf(shot.path, sizeof(shot.path), "%s", p);
    if (char* cr = std::strchr(shot.path, '\r')) *cr = 0;
    if (shot.path[0] == 0) return false;
    shot.frame = -1;
    shot.time = -1.0f;
    shot.taken = false;
    g_shots.push_back(shot);
    *event = InputEvent{frame, -1 - g_shotCount, false};
    ++g_shotCount;
    return true;
}

void NoteAnchor(const char* text) {
    if (g_nextAnchor >= g_anchors.size() || std::strcmp(text, g_anchors[g_nextAnchor].text) != 0) return;
    g_anchors[g_nextAnchor++].frame = g_frames;
}

void LoadInputScript(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        WriteLine("input_script_error file");
        std::fprintf(stderr, "Input script %s cannot be read\n", path);
        return;
    }
    std::vector<char> bytes(size_t(kInputScriptLimit) + 1);
    const size_t length = std::fread(bytes.data(), 1, size_t(kInputScriptLimit), file);
    std::fclose(file);
    bytes[length] = 0;
    long lineNumber = 0;
    for (size_t start = 0; start < length;) {
        size_t stop = start;
        while (stop < length && bytes[stop] != '\n') ++stop;
        bytes[stop] = 0;
        ++lineNumber;
        const char* line = bytes.data() + start;
        while (*line == ' ' || *line == '\t') ++line;
        if (std::strncmp(line, "after ", 6) == 0) {
            InputAnchor anchor{};
            std::snprintf(anchor.text, sizeof(anchor.text), "%s", line + 6);
            if (char* cr = std::strchr(anchor.text, '\r')) *cr = 0;
            anchor.frame = -1;
            g_anchors.push_back(anchor);
        } else if (*line != 0 && *line != '#' && *line != '\r') {
            InputEvent event{};
            if (ParseScreenshotLine(line, &event) || ParsePointerLine(line, &event) ||
                ParseInputLine(line, &event)) {
                event.anchor = int(g_anchors.size()) - 1;
                g_inputEvents.push_back(event);
            } else {
                ReportScriptError(path, lineNumber);
            }
        }
        start = stop + 1;
    }
    std::stable_sort(g_inputEvents.begin(), g_inputEvents.end(), [](const InputEvent& a, const InputEvent& b) {
        return a.anchor != b.anchor ? a.anchor < b.anchor : a.frame < b.frame;
    });
    DI_ResetScript(&g_inputScript);
    g_inputScript.controller = false;
    DI_SetScript(&g_inputScript);
    g_scriptInstalled = true;
}

bool g_probeWanted = false;
float g_probeHeight = 0.0f;
bool g_groundWanted = false;
float g_groundHeight = 0.0f;
// The probe lives in its world, which holds its only reference.
const PK_Body* g_probe = nullptr;
const PK_World* g_probeWorld = nullptr;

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
long g_frameMs = 0;
// GAME_DEBUG_FIXED_STEP_MS: the clock reads a counter that only the frames
// advance, so a frame-numbered input script meets the same game time on a
// fast machine and a busy one.
int64_t g_fixedStepTicks = 0;
int64_t g_fixedCounter = 0;

int64_t FixedStepCounter() {
    return g_fixedCounter;
}

// In fixed steps the sound plays in game time too: the audio device mixes
// only when a frame asks it to, one step's samples a frame, so whether a
// sound has ended (which voices and timers read) is the same on every run.
constexpr uint32_t kFixedStepAudioRate = 22050;
long g_fixedStepMs = 0;
std::vector<float> g_fixedStepMix;

int32_t MakeFixedStepAudioDevice(DS_Device** device) {
    const DS_RESULT r = DS_CreateLoopback(kFixedStepAudioRate, device);
    return r == DS_OK ? r : DS_CreateDevice(device);
}

void MixFixedStepAudio() {
    const Game* game = g_game;
    KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
    auto* device = audio != nullptr ? static_cast<DS_Device*>(audio->GetDevice()) : nullptr;
    if (device == nullptr) return;
    const uint32_t frames = uint32_t(int64_t(device->GetSampleRate()) * g_fixedStepMs / 1000);
    g_fixedStepMix.resize(size_t(frames) * 2);
    if (frames > 0) device->RenderSamples(g_fixedStepMix.data(), frames);
}

// The loading screen's fade runs inside one frame on real time: it keeps the
// wall clock while the game's clock is the frames'.
double WallClock() {
    return double(Win_QueryPerformanceCounter()) / double(Win_QueryPerformanceFrequency());
}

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
    PK_World* world = game != nullptr && game->m_physics != nullptr ? game->m_physics->GetKitWorld() : nullptr;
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
        std::snprintf(line, sizeof(line), "object %s z %.4f lowest_z %.4f resting %d", object->GetTemplateName(),
                      z, t != nullptr ? std::fmin(t->lowest, z) : z, rests ? 1 : 0);
        WriteLine(line);
    });
}

// The times when the end state was last set (in the frame that set it): the
// game time since the level started, the time the level's physics had
// simulated, the game time the physics had been given (the frames it could
// step in) and that frame's length.
double g_endTimes[4] = {};

void ReportTimes() {
    char line[160];
    std::snprintf(line, sizeof(line), "time game %.4f physics %.4f given %.4f frame %.4f", g_endTimes[0],
                  g_endTimes[1], g_endTimes[2], g_endTimes[3]);
    WriteLine(line);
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

void ReportPhysics() {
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
    // The probe is looked for among the world's bodies before it is touched:
    // a later level's world may sit where the probe's did.
    PK_World* world = LevelWorld();
    bool present = false;
    for (int i = 0; world != nullptr && world == g_probeWorld && i < world->GetBodyCount(); ++i)
        present = present || world->GetBody(i) == g_probe;
    if (g_probe != nullptr && present) {
        float at[3];
        g_probe->GetPosition(at);
        std::snprintf(line, sizeof(line), "physics probe_z %.4f", at[2]);
        WriteLine(line);
    }
    ReportMovingObjects();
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
    // The opcodes the effect scripts have run so far, and those not yet run.
    uint32_t run = 0, defined = 0;
    std::string missing;
    for (uint32_t op = FX_OP_END; op <= FX_OP_NAME_LIST; ++op) {
        if (op > FX_OP_LAST_DEFINED && op < FX_OP_NAME_LIST) continue;
        ++defined;
        if (fx->GetCommandsRun(op) > 0)
            ++run;
        else
            missing += " " + std::to_string(op);
    }
    std::snprintf(line, sizeof(line), "fx opcodes run %u of %u missing", run, defined);
    WriteLine((line + missing).c_str());
}

void ReportCameraPosition() {
    if (g_game == nullptr) return;
    float at[3];
    GetCameraPosition(at);
    char line[96];
    std::snprintf(line, sizeof(line), "camera at %.2f %.2f %.2f", at[0], at[1], at[2]);
    WriteLine(line);
}

// The camera's set-up (what it follows, from which bones, its mode and
// camera path), reported when it changes, and where the camera stands one
// frame later, when the new set-up has placed it.
void ReportCameraChange() {
    if (g_cameraPositionDue) ReportCameraPosition();
    g_cameraPositionDue = false;
    const Game* game = g_game;
    const CameraSystem* camera = game != nullptr ? game->m_camera : nullptr;
    if (camera == nullptr) return;
    const Object* target = camera->GetTarget();
    const char* name =
        target != nullptr && target->GetTemplateName()[0] != 0 ? target->GetTemplateName() : "-";
    auto orDash = [](const char* text) { return text[0] != 0 ? text : "-"; };
    char line[160];
    std::snprintf(line, sizeof(line), "camera target %s bone %s end %s mode %d path %d", name,
                  orDash(camera->GetStartBone()), orDash(camera->GetEndBone()), camera->GetMode(),
                  camera->GetCameraPathStyle());
    if (std::strcmp(line, g_lastCamera) == 0) return;
    std::snprintf(g_lastCamera, sizeof(g_lastCamera), "%s", line);
    WriteLine(line);
    g_cameraPositionDue = true;
}

// The frame cost's lines: on the channel, or on standard error when no
// channel is open (so that the cost is measured without the channel's own
// per-frame work); the sections' line is empty when they were not timed.
void WriteFrameCost(const char* cost, const char* sections) {
    for (const char* text : {cost, sections}) {
        if (text[0] == 0) continue;
        if (g_fd >= 0)
            WriteLine(text);
        else
            std::fprintf(stderr, "%s\n", text);
    }
    if (g_fd < 0) std::fflush(stderr);
}

// Counts one frame; true (once reported) when the limit is reached.
bool CountFrame() {
    ++g_frames;
    char cost[256], sections[256];
    if (FrameCost_FrameEnded(g_frames, cost, sizeof(cost), sections, sizeof(sections)))
        WriteFrameCost(cost, sections);
    if (g_quitAfter <= 0 || g_frames < g_quitAfter) return false;
    if (!g_quitReported) {
        if (FrameCost_Summary(cost, sizeof(cost), sections, sizeof(sections))) WriteFrameCost(cost, sections);
        ReportCameraPosition();
        ReportPhysics();
        ReportLandscapeGrid();
        ReportEffects();
        ReportDecalsAndPostFx();
        char line[64];
        std::snprintf(line, sizeof(line), "frames %ld", g_frames);
        WriteLine(line);
        WriteLine("quit");
        g_quitReported = true;
    }
    return true;
}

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

// The comma-separated items of an environment variable, at most max of them.
template <typename Take>
int ReadList(const char* variable, int max, Take take) {
    const char* text = std::getenv(variable);
    int count = 0;
    while (text != nullptr && text[0] != 0 && count < max) {
        const char* comma = std::strchr(text, ',');
        const size_t length = comma != nullptr ? size_t(comma - text) : std::strlen(text);
        char item[512];
        if (length < sizeof(item)) {
            std::memcpy(item, text, length);
            item[length] = 0;
            if (take(count, item)) ++count;
        }
        text = comma != nullptr ? comma + 1 : nullptr;
    }
    return count;
}

// Where a world point lands in the last frame's world view, in pixels of
// the screenshot (x to the right, y upward from its bottom row), and its
// distance in front of the camera; false behind the camera.
bool ProjectToShot(const float* point, float* x, float* y, float* depth) {
    const Game* game = g_game;
    const RenderSystem* render = game != nullptr ? game->m_render : nullptr;
    if (render == nullptr) return false;
    float v[4] = {point[0], point[1], point[2], 1.0f};
    KIV_Matrix::TransformVectors4(render->GetPassView(), 1, v, v);
    *depth = -v[2];
    KIV_Matrix::TransformVectors4(render->GetPassProjection(), 1, v, v);
    if (!(v[3] > 0.0f)) return false;
    // The viewport's rectangle counts its rows from the top.
    const int* viewport = game->GetLastWorldViewport();
    *x = float(viewport[0]) + 0.5f * (v[0] / v[3] + 1.0f) * float(viewport[2]);
    const float fromTop = float(viewport[1]) + 0.5f * (1.0f - v[1] / v[3]) * float(viewport[3]);
    *y = float(game->GetHeight()) - fromTop;
    return true;
}

// How the last frame's world view maps the world to the screenshot, so that
// a point's pixel and depth can be taken back into the world: the camera's
// axes in the world (where it looks, its up and its right), the pixels per
// unit of a point one unit in front of it (across and up) and the pixel the
// view's centre falls on (y upward from the bottom row).
void ReportShotView() {
    const Game* game = g_game;
    const RenderSystem* render = game != nullptr ? game->m_render : nullptr;
    if (render == nullptr) return;
    const float* v = render->GetPassView().m;
    const float* p = render->GetPassProjection().m;
    const int* viewport = game->GetLastWorldViewport();
    char line[320];
    std::snprintf(line, sizeof(line),
                  "shot_view forward %.4f %.4f %.4f up %.4f %.4f %.4f right %.4f %.4f %.4f focal %.2f %.2f "
                  "centre %.1f %.1f",
                  -v[8], -v[9], -v[10], v[4], v[5], v[6], v[0], v[1], v[2], 0.5f * float(viewport[2]) * p[0],
                  0.5f * float(viewport[3]) * p[5], float(viewport[0]) + 0.5f * float(viewport[2]),
                  float(game->GetHeight()) - (float(viewport[1]) + 0.5f * float(viewport[3])));
    WriteLine(line);
}

// What a screenshot shows: the level time, the camera, and every object
// drawn in the frame with a model, at its location and at each bone of its
// model's skeleton, as "shot_object <template> <instance> <x> <y> <depth> <lod>"
// and "shot_bone <template> <instance> <bone> <x> <y> <depth>"; then the
// decals and shadows in use.
void ReportShotContents() {
    const Game* game = g_game;
    if (game == nullptr) return;
    char line[320];
    std::snprintf(line, sizeof(line), "shot_time %.3f",
                  g_levelStart >= 0.0f ? g_kivClock.now - g_levelStart : 0.0f);
    WriteLine(line);
    float eye[3];
    GetCameraPosition(eye);
    std::snprintf(line, sizeof(line), "shot_camera %.3f %.3f %.3f", eye[0], eye[1], eye[2]);
    WriteLine(line);
    ReportShotView();
    KIV_List* all = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ALL) : nullptr;
    KIV_ListIterator it;
    for (void* value = all != nullptr ? KIV_ListIterator::First(all, &it) : nullptr; value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        const auto* model = static_cast<const ANM_SkinBinding*>(
            object->GetLodModel(object->GetLod(), GetChannelVariant(object, 0)));
        if ((object->GetFlags() & OBJ_DRAWN) == 0 || model == nullptr) continue;
        const char* name = object->GetTemplateName();
        float at[3], x, y, depth;
        object->GetLocation(at);
        if (ProjectToShot(at, &x, &y, &depth)) {
            std::snprintf(line, sizeof(line), "shot_object %s %u %.1f %.1f %.2f %d", name,
                          unsigned(object->GetDebugNumber()), x, y, depth, int(object->GetLod()));
            WriteLine(line);
        }
        // Each bone once, though several meshes name it.
        const char* reported[64];
        int count = 0;
        for (uint32_t m = 0; m < model->meshCount; ++m) {
            const ANM_MeshBinding* mesh = model->meshes[m].Get();
            for (uint32_t b = 0; mesh != nullptr && b < mesh->bound.count && count < 64; ++b) {
                const char* bone = ANM_GetNodeName(mesh->bound.nodes[b].Get());
                bool seen = bone == nullptr;
                for (int i = 0; i < count && !seen; ++i) seen = std::strcmp(reported[i], bone) == 0;
                if (seen) continue;
                reported[count++] = bone;
                KIV_Matrix world;
                if (!Object::GetBoneTransform(object, bone, &world, true, nullptr, nullptr, true,
                                              uint32_t(object->GetStamp()), false))
                    continue;
                const float p[3] = {world.m[3], world.m[7], world.m[11]};
                if (!ProjectToShot(p, &x, &y, &depth)) continue;
                std::snprintf(line, sizeof(line), "shot_bone %s %u %s %.1f %.1f %.2f", name,
                              unsigned(object->GetDebugNumber()), bone, x, y, depth);
                WriteLine(line);
            }
        }
    }
    ReportDecalsAndPostFx();
}

// The back buffer as a 32-bit TGA file, top row first.
bool WriteBackBuffer(GFX_Device* device, const char* path) {
    D3D9_Device* d3d = device != nullptr ? device->GetD3DDevice() : nullptr;
    D3D9_Surface* back = nullptr;
    if (d3d == nullptr || d3d->GetBackBuffer(&back) != D3D_OK) return false;
    D3D9_SurfaceDesc desc{};
    back->GetDesc(&desc);
    D3D9_Surface* copy = nullptr;
    bool ok = d3d->CreateOffscreenPlainSurface(desc.width, desc.height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                               &copy) == D3D_OK &&
              d3d->GetRenderTargetData(back, copy) == D3D_OK;
    back->Release();
    D3D9_LockedRect locked{};
    if (ok) ok = copy->LockRect(&locked, D3DLOCK_READONLY) == D3D_OK;
    FILE* file = ok ? std::fopen(path, "wb") : nullptr;
    if (file != nullptr) {
        uint8_t header[18] = {};
        header[2] = 2;  // true colour
        header[12] = uint8_t(desc.width);
        header[13] = uint8_t(desc.width >> 8);
        header[14] = uint8_t(desc.height);
        header[15] = uint8_t(desc.height >> 8);
        header[16] = 32;
        header[17] = 0x28;  // eight alpha bits, top row first
        ok = std::fwrite(header, sizeof(header), 1, file) == 1;
        for (uint32_t y = 0; y < desc.height && ok; ++y) {
            const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
            for (uint32_t x = 0; x < desc.width && ok; ++x) {
                const uint8_t pixel[4] = {row[4 * x], row[4 * x + 1], row[4 * x + 2],
                                          0xFF};  // the screen is opaque
                ok = std::fwrite(pixel, 4, 1, file) == 1;
            }
        }
        ok = std::fclose(file) == 0 && ok;
    } else {
        ok = false;
    }
    if (copy != nullptr) {
        if (locked.bits != nullptr) copy->UnlockRect();
        copy->Release();
    }
    return ok;
}

}  // namespace

void DebugChannel_Init() {
    if (g_initialised) return;
    g_initialised = true;
    const char* target = std::getenv("GAME_DEBUG_CHANNEL");
    if (target != nullptr && target[0] != 0) {
        if (std::strcmp(target, "stderr") == 0) {
            g_fd = 2;
        } else if (std::strcmp(target, "stdout") == 0) {
            g_fd = 1;
        } else if (std::strncmp(target, "fd:", 3) == 0) {
            char* end = nullptr;
            long fd = std::strtol(target + 3, &end, 10);
            if (end != target + 3 && *end == 0 && fd >= 0 && fd < 65536) g_fd = int(fd);
        } else {
            g_fd = ::open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            g_ownsFd = g_fd >= 0;
        }
    }
    g_shotCount = ReadList("GAME_SCREENSHOT", INT_MAX, [](int, const char* item) {
        ScreenshotRequest shot{};
        std::snprintf(shot.path, sizeof(shot.path), "%s", item);
        shot.frame = 1;
        shot.time = -1.0f;
        shot.taken = false;
        g_shots.push_back(shot);
        return true;
    });
    // Frames and times pair up with the files in order; a shot without either is taken after frame 1.
    ReadList("GAME_SCREENSHOT_FRAME", g_shotCount, [](int i, const char* item) {
        char* end = nullptr;
        const long n = std::strtol(item, &end, 10);
        if (end != item && *end == 0 && n > 0) g_shots[i].frame = n;
        return true;
    });
    ReadList("GAME_SCREENSHOT_TIME", g_shotCount, [](int i, const char* item) {
        char* end = nullptr;
        const float t = std::strtof(item, &end);
        if (end != item && *end == 0 && t >= 0.0f && std::isfinite(t)) g_shots[i].time = t;
        return true;
    });
    const char* frames = std::getenv("GAME_QUIT_AFTER_FRAMES");
    if (frames != nullptr && frames[0] != 0) {
        char* end = nullptr;
        long n = std::strtol(frames, &end, 10);
        if (end != frames && *end == 0 && n > 0) g_quitAfter = n;
    }
    g_probeWanted = ReadHeight("GAME_DEBUG_PHYSICS_PROBE", &g_probeHeight);
    g_groundWanted = ReadHeight("GAME_DEBUG_PHYSICS_GROUND", &g_groundHeight);
    const char* frameMs = std::getenv("GAME_DEBUG_FRAME_MS");
    if (frameMs != nullptr && frameMs[0] != 0) {
        char* end = nullptr;
        long n = std::strtol(frameMs, &end, 10);
        if (end != frameMs && *end == 0 && n > 0 && n <= 1000) g_frameMs = n;
    }
    const char* fixedMs = std::getenv("GAME_DEBUG_FIXED_STEP_MS");
    if (fixedMs != nullptr && fixedMs[0] != 0) {
        char* end = nullptr;
        long n = std::strtol(fixedMs, &end, 10);
        if (end != fixedMs && *end == 0 && n > 0 && n <= 250) {
            // Starts where the real counter stands, so the switch is seamless.
            const int64_t frequency = Win_QueryPerformanceFrequency();
            g_fixedCounter = Win_QueryPerformanceCounter();
            g_fixedStepTicks = frequency * n / 1000;
            KIV_ClockSetCounterSource(&FixedStepCounter, nullptr);
            LevelManager::SetRealTimeSource(&WallClock);
            KIV_PCAudio::SetDeviceFactory(&MakeFixedStepAudioDevice);
            g_fixedStepMs = n;
        }
    }
    FrameCost_Init();
    const char* script = std::getenv("GAME_INPUT_SCRIPT");
    if (script != nullptr && script[0] != 0) LoadInputScript(script);
}

void DebugChannel_SeedRandom() {
    const char* text = std::getenv("GAME_DEBUG_RANDOM_SEED");
    if (text == nullptr || text[0] == 0) return;
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(text, &end, 10);
    if (end != text && *end == 0 && text[0] != '-' && seed <= 0xFFFFFFFFull) KIV_SRand(uint32_t(seed));
}

void DebugChannel_InputFrame() {
    g_fixedCounter += g_fixedStepTicks;
    if (g_fixedStepMs > 0) MixFixedStepAudio();
    if (!g_scriptInstalled) return;
    const long coming = g_frames + 1;
    for (; g_nextInput < g_inputEvents.size(); ++g_nextInput) {
        const InputEvent& e = g_inputEvents[g_nextInput];
        const long from = e.anchor < 0 ? 0 : g_anchors[size_t(e.anchor)].frame;
        if (from < 0 || from + e.frame > coming) break;
        if (e.key < 0) {
            g_shots[-1 - e.key].frame = coming;
            continue;
        }
        if (e.key == 0) {
            const bool inside = e.at[0] >= 0.0f && e.at[0] <= 1.0f && e.at[1] >= 0.0f && e.at[1] <= 1.0f;
            g_inputScript.pointerSet = inside;
            g_inputScript.pointer[0] = e.at[0];
            g_inputScript.pointer[1] = 1.0f - e.at[1];
            continue;
        }
        if (e.key == kMouseMotion) {
            g_inputScript.mouse.x = e.dx;
            g_inputScript.mouse.y = e.dy;
            continue;
        }
        const uint8_t state = e.down ? DI_DOWN : 0;
        if (e.key <= 255)
            g_inputScript.keys[e.key] = state;
        else
            g_inputScript.mouse.buttons[e.key - kMouseButtonFirst] = state;
    }
}

void DebugChannel_Open(int fd, long quitAfterFrames) {
    DebugChannel_Close();
    g_initialised = true;
    g_fd = fd;
    g_quitAfter = quitAfterFrames > 0 ? quitAfterFrames : 0;
}

void DebugChannel_Close() {
    if (g_ownsFd && g_fd >= 0) ::close(g_fd);
    g_fd = -1;
    g_ownsFd = false;
    g_quitAfter = 0;
    g_frames = 0;
    g_quitReported = false;
    g_lastEndState = 0xFFFFFFFFu;
    std::strcpy(g_lastMenu, "-");
    g_lastSoundsStarted = 0;
    g_probeWanted = false;
    g_groundWanted = false;
    g_probe = nullptr;
    g_probeWorld = nullptr;
    g_shots.clear();
    g_shotCount = 0;
    g_levelStart = -1.0f;
    g_lastCamera[0] = 0;
    g_cameraPositionDue = false;
    ForgetTracked();
    g_lastRagdolls = 0;
    g_frameMs = 0;
    if (g_fixedStepTicks != 0) {
        KIV_ClockSetCounterSource(nullptr, nullptr);
        LevelManager::SetRealTimeSource(nullptr);
        KIV_PCAudio::SetDeviceFactory(nullptr);
    }
    g_fixedStepTicks = 0;
    g_fixedStepMs = 0;
    FrameCost_Set(0, 0);
    if (g_scriptInstalled) DI_SetScript(nullptr);
    g_scriptInstalled = false;
    g_inputEvents.clear();
    g_nextInput = 0;
    g_anchors.clear();
    g_nextAnchor = 0;
}

bool DebugChannel_IsActive() {
    return g_fd >= 0 || g_quitAfter > 0 || g_shotCount > 0 || g_scriptInstalled;
}

void DebugChannel_Shaders(int vertexShaders) {
    char line[64];
    std::snprintf(line, sizeof(line), "shaders %d", vertexShaders);
    WriteLine(line);
}

void DebugChannel_Font(const char* name, bool loaded) {
    char line[300];
    std::snprintf(line, sizeof(line), "font %s %d", name != nullptr ? name : "-", loaded ? 1 : 0);
    WriteLine(line);
}

void DebugChannel_Screenshot(GFX_Device* device) {
    for (int i = 0; i < g_shotCount; ++i) {
        ScreenshotRequest& shot = g_shots[i];
        const bool due = shot.time >= 0.0f
                             ? g_levelStart >= 0.0f && g_kivClock.now - g_levelStart >= shot.time
                             : g_frames == shot.frame;
        if (shot.taken || !due) continue;
        shot.taken = true;
        char line[600];
        const bool written = WriteBackBuffer(device, shot.path);
        std::snprintf(line, sizeof(line), "%s %s", written ? "screenshot" : "screenshot_failed", shot.path);
        WriteLine(line);
        if (written) ReportShotContents();
    }
}

void DebugChannel_Note(const char* text) {
    if (text != nullptr) WriteLine(text);
}

void DebugChannel_Text(const char* prefix, const char16_t* text) {
    if (g_fd < 0) return;
    char line[300];
    int n = std::snprintf(line, sizeof(line), "%s", prefix != nullptr ? prefix : "");
    if (n < 0) n = 0;
    for (const char16_t* p = text; p != nullptr && *p != 0 && size_t(n) + 1 < sizeof(line); ++p)
        line[n++] = *p >= 0x20 && *p < 0x7F ? char(*p) : '?';
    line[n < int(sizeof(line)) ? n : int(sizeof(line)) - 1] = 0;
    WriteLine(line);
}

void DebugChannel_Level(const char* levelName) {
    g_levelStart = g_kivClock.now;
    if (g_fd < 0) return;
    char line[300];
    std::snprintf(line, sizeof(line), "level %s",
                  levelName != nullptr && levelName[0] != 0 ? levelName : "-");
    WriteLine(line);
    // The live objects the level started with (the all-objects list after the mission start).
    const Game* game = g_game;
    KIV_List* all =
        game != nullptr && game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_ALL) : nullptr;
    std::snprintf(line, sizeof(line), "objects %u", all != nullptr ? all->GetCount() : 0u);
    WriteLine(line);
    // The models its skins and animations bound, and the objects that play an animation.
    uint32_t animated = 0;
    KIV_ListIterator it;
    for (void* value = all != nullptr ? KIV_ListIterator::First(all, &it) : nullptr; value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        if (static_cast<Object*>(value)->GetPoseLayerCount() > 0) ++animated;
    }
    std::snprintf(line, sizeof(line), "models %u",
                  game != nullptr && game->m_objects != nullptr ? game->m_objects->GetBoundModelCount() : 0u);
    WriteLine(line);
    std::snprintf(line, sizeof(line), "animated %u", animated);
    WriteLine(line);
    KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
    std::snprintf(line, sizeof(line), "sound_definitions %u",
                  audio != nullptr ? audio->GetDefinitionCount() : 0u);
    WriteLine(line);
    KIV_Input* input = game != nullptr ? game->GetInput() : nullptr;
    std::snprintf(line, sizeof(line), "rumble_definitions %u",
                  input != nullptr ? input->Rumbles().count : 0u);
    WriteLine(line);
    const LandscapeSystem* landscape = game != nullptr ? game->m_landscape : nullptr;
    if (landscape != nullptr && landscape->IsLoaded()) {
        const LandscapeExtent& e = landscape->GetExtent();
        std::snprintf(line, sizeof(line), "landscape meshes %u cells %d %d %d body %d",
                      landscape->GetMeshCount(), e.nx, e.ny, e.nz, landscape->GetBody() != nullptr ? 1 : 0);
        WriteLine(line);
        const PathingGrid* grid = game->m_pathingGrid;
        if (grid != nullptr && grid->IsBuilt()) {
            std::snprintf(line, sizeof(line), "pathing grid %d %d blocked %u", grid->GetWidth(), grid->GetHeight(),
                          grid->CountBlockedCells());
            WriteLine(line);
        }
    }
    DropProbe();
    LayGround();
    ForgetTracked();  // a new level's objects
    g_lastRagdolls = 0;
    const PhysicsWorld* physics = game != nullptr ? game->m_physics : nullptr;
    std::snprintf(line, sizeof(line), "physics world %d bodies %d", LevelWorld() != nullptr ? 1 : 0,
                  physics != nullptr ? physics->GetBodyCount() : 0);
    WriteLine(line);
    ReportLevelObjects();
    std::snprintf(line, sizeof(line), "fx scripts %u",
                  game != nullptr && game->m_fx != nullptr ? game->m_fx->GetScriptCount() : 0u);
    WriteLine(line);
    UIManager* ui = game != nullptr ? game->m_ui : nullptr;
    std::snprintf(line, sizeof(line), "ui pages %d widgets %u", ui != nullptr ? ui->GetPageCount() : 0,
                  ui != nullptr ? ui->GetWidgetCount() : 0u);
    WriteLine(line);
    std::snprintf(line, sizeof(line), "text keys %u",
                  game != nullptr && game->m_textDatabase != nullptr ? game->m_textDatabase->GetKeyCount() : 0u);
    WriteLine(line);
}

namespace {

// "peasants carried <n> saved <n> casualties <n>" when the mission's peasant counters change.
uint32_t g_lastPeasants[3] = {};

void ReportPeasants() {
    const Game* game = g_game;
    if (game == nullptr) return;
    const MissionInfo& mi = game->m_missionInfo;
    const uint32_t now[3] = {mi.peasantsCarried, mi.peasantNumSaved, mi.peasantNumCasualties};
    if (now[0] == g_lastPeasants[0] && now[1] == g_lastPeasants[1] && now[2] == g_lastPeasants[2]) return;
    for (int i = 0; i < 3; ++i) g_lastPeasants[i] = now[i];
    char line[96];
    std::snprintf(line, sizeof(line), "peasants carried %u saved %u casualties %u", now[0], now[1], now[2]);
    WriteLine(line);
}

}  // namespace

bool DebugChannel_Frame(const char* levelName, uint32_t endState, const char* topMenu) {
    (void)levelName;
    if (!DebugChannel_IsActive()) return false;
    if (g_frameMs > 0) {
        const timespec wait{g_frameMs / 1000, (g_frameMs % 1000) * 1000000L};
        nanosleep(&wait, nullptr);
    }
    if (g_fd >= 0) WatchObjects();
    if (endState != g_lastEndState) {
        g_lastEndState = endState;
        char line[64];
        std::snprintf(line, sizeof(line), "end_state %u", endState);
        WriteLine(line);
        ReportTimes();
        ReportMovingObjects();
        ReportLevelObjects();
        ReportPathing();
        ReportEffects();
    }
    if (KIV_Audio::GetStartCount() != g_lastSoundsStarted) {
        g_lastSoundsStarted = KIV_Audio::GetStartCount();
        char line[64];
        std::snprintf(line, sizeof(line), "sounds_started %u", g_lastSoundsStarted);
        WriteLine(line);
    }
    ReportCameraChange();
    ReportPeasants();
    const char* menu = topMenu != nullptr && topMenu[0] != 0 ? topMenu : "-";
    if (std::strncmp(menu, g_lastMenu, sizeof(g_lastMenu) - 1) != 0) {
        std::snprintf(g_lastMenu, sizeof(g_lastMenu), "%s", menu);
        char line[96];
        std::snprintf(line, sizeof(line), "menu %s", g_lastMenu);
        WriteLine(line);
    }
    return CountFrame();
}

bool DebugChannel_FatalFrame() {
    if (!DebugChannel_IsActive()) return false;
    return CountFrame();
}

void DebugChannel_EndStateSet() {
    if (!DebugChannel_IsActive()) return;
    const Game* game = g_game;
    const PhysicsWorld* physics = game != nullptr ? game->m_physics : nullptr;
    g_endTimes[0] = double(g_kivClock.now) - g_levelStart;
    g_endTimes[1] = physics != nullptr ? physics->GetSimulatedTime() : 0.0;
    g_endTimes[2] = game != nullptr ? game->GetPhysicsClock() : 0.0;
    g_endTimes[3] = double(g_kivClock.dt);
}

long DebugChannel_FrameCount() {
    return g_frames;
}
