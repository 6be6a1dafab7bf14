// The debug channel's output, the lines of a level's load and of each frame,
// and the frame limit with its closing report; the other topics are in the
// files that debug_channel_internal.h lists.
#include "game/world/debug_channel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "game/ai/pathing_grid.h"
#include "game/effects/fx_system.h"
#include "game/landscape/landscape_system.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/render/camera_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/world/debug_channel_internal.h"
#include "game/world/frame_cost.h"
#include "game/world/game.h"

using namespace debug_channel_detail;

namespace {

int g_fd = -1;
bool g_ownsFd = false;
bool g_initialised = false;
long g_quitAfter = 0;
long g_frames = 0;
long g_markedFrame = 0;  // the frame of the last "frame <n>" line
bool g_quitReported = false;
uint32_t g_lastEndState = 0xFFFFFFFFu;
char g_lastMenu[64] = "-";
uint32_t g_lastSoundsStarted = 0;
uint64_t g_lastFeedbackDraws = 0;
char g_lastCamera[160] = "";
bool g_cameraPositionDue = false;
float g_levelStart = -1.0f;  // game time when the current level was reported; -1 before one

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

// "draw_feedback <n>" when draws that sampled the texture they drew into
// (counted by the graphics layer in builds that check draws) grow in number.
void ReportFeedbackDraws() {
    const Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    const D3D9_Device* d3d = device != nullptr ? device->GetD3DDevice() : nullptr;
    if (d3d == nullptr || d3d->GetCounters().feedbackDraws == g_lastFeedbackDraws) return;
    g_lastFeedbackDraws = d3d->GetCounters().feedbackDraws;
    char line[64];
    std::snprintf(line, sizeof(line), "draw_feedback %llu", static_cast<unsigned long long>(g_lastFeedbackDraws));
    WriteLine(line);
}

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
        ReportWorldSteps();
        ReportProbe();
        ReportMovingObjects();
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

// One line on the channel (a newline is added; a longer line is cut).
void WriteToChannel(const char* text) {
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

}  // namespace

namespace debug_channel_detail {

void WriteLine(const char* text) {
    NoteAnchor(text, g_frames);
    if (g_fd < 0) return;
    if (g_frames != g_markedFrame) {
        // The first line of a frame: the frame's number goes first.
        g_markedFrame = g_frames;
        char mark[32];
        std::snprintf(mark, sizeof(mark), "frame %ld", g_frames);
        WriteToChannel(mark);
    }
    WriteToChannel(text);
}

bool IsOpen() {
    return g_fd >= 0;
}

long Frames() {
    return g_frames;
}

float LevelStart() {
    return g_levelStart;
}

}  // namespace debug_channel_detail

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
    ReadScreenshotRequests();
    const char* frames = std::getenv("GAME_QUIT_AFTER_FRAMES");
    if (frames != nullptr && frames[0] != 0) {
        char* end = nullptr;
        long n = std::strtol(frames, &end, 10);
        if (end != frames && *end == 0 && n > 0) g_quitAfter = n;
    }
    ReadPhysicsRequests();
    ReadClockRequests();
    FrameCost_Init();
    const char* script = std::getenv("GAME_INPUT_SCRIPT");
    if (script != nullptr && script[0] != 0) LoadInputScript(script);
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
    g_markedFrame = 0;
    g_quitReported = false;
    g_lastEndState = 0xFFFFFFFFu;
    std::strcpy(g_lastMenu, "-");
    g_lastSoundsStarted = 0;
    g_lastFeedbackDraws = 0;
    ForgetPhysicsRequests();
    ForgetScreenshots();
    g_levelStart = -1.0f;
    g_lastCamera[0] = 0;
    g_cameraPositionDue = false;
    ForgetWatchedObjects();
    CloseClock();
    FrameCost_Set(0, 0);
    CloseInputScript();
}

bool DebugChannel_IsActive() {
    return g_fd >= 0 || g_quitAfter > 0 || ScreenshotsAsked() || InputScriptInstalled();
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
            std::snprintf(line, sizeof(line), "pathing grid %d %d blocked %u", grid->GetWidth(),
                          grid->GetHeight(), grid->CountBlockedCells());
            WriteLine(line);
        }
    }
    DropProbe();
    LayGround();
    ForgetWatchedObjects();  // a new level's objects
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
    std::snprintf(
        line, sizeof(line), "text keys %u",
        game != nullptr && game->m_textDatabase != nullptr ? game->m_textDatabase->GetKeyCount() : 0u);
    WriteLine(line);
}

bool DebugChannel_Frame(const char* levelName, uint32_t endState, const char* topMenu) {
    (void)levelName;
    if (!DebugChannel_IsActive()) return false;
    PaceFrame();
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
    ReportFeedbackDraws();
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
