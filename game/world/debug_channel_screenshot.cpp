// The debug channel's screenshots (GAME_SCREENSHOT with GAME_SCREENSHOT_FRAME
// or GAME_SCREENSHOT_TIME, and the input script's screenshot lines): the
// back buffer written as a TGA file after the frame asked for, and what it
// shows: the camera, and where the drawn objects and their bones project.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/anim/anm_skinning.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "game/render/camera_system.h"
#include "game/render/render_system.h"
#include "game/world/debug_channel.h"
#include "game/world/debug_channel_internal.h"
#include "game/world/game.h"

using namespace debug_channel_detail;

namespace {

// The screenshots asked for: each after its frame, or after the first frame
// at or past its time in the level (seconds of game time, -1: by frame).
struct ScreenshotRequest {
    char path[512];
    long frame;
    float time;
    bool taken;
};
std::vector<ScreenshotRequest> g_shots;
int g_shotCount = 0;  // g_shots' size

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
                  LevelStart() >= 0.0f ? g_kivClock.now - LevelStart() : 0.0f);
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

namespace debug_channel_detail {

void ReadScreenshotRequests() {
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
}

void ForgetScreenshots() {
    g_shots.clear();
    g_shotCount = 0;
}

bool ScreenshotsAsked() {
    return g_shotCount > 0;
}

int AddScriptedScreenshot(const char* path) {
    ScreenshotRequest shot{};
    std::snprintf(shot.path, sizeof(shot.path), "%s", path);
    shot.frame = -1;
    shot.time = -1.0f;
    shot.taken = false;
    g_shots.push_back(shot);
    return g_shotCount++;
}

void SetScreenshotFrame(int index, long frame) {
    g_shots[index].frame = frame;
}

}  // namespace debug_channel_detail

void DebugChannel_Screenshot(GFX_Device* device) {
    for (int i = 0; i < g_shotCount; ++i) {
        ScreenshotRequest& shot = g_shots[i];
        const bool due = shot.time >= 0.0f
                             ? LevelStart() >= 0.0f && g_kivClock.now - LevelStart() >= shot.time
                             : Frames() == shot.frame;
        if (shot.taken || !due) continue;
        shot.taken = true;
        char line[600];
        const bool written = WriteBackBuffer(device, shot.path);
        std::snprintf(line, sizeof(line), "%s %s", written ? "screenshot" : "screenshot_failed", shot.path);
        WriteLine(line);
        if (written) ReportShotContents();
    }
}
