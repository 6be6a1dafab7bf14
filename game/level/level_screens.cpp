// The loading screen with its progress bar, and the fatal screen.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/render/post_fx.h"
#include "game/ui/menu_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"
#include "game/level/level_manager.h"
#include "platform/win/win_time.h"
#include "platform/win/win_window.h"

namespace {

constexpr double kDrawInterval = 0.033333335;  // at most 30 throttled draws per real second
constexpr float kBarFrame[4][2] = {{0.245f, 0.175f}, {0.755f, 0.175f}, {0.245f, 0.225f}, {0.755f, 0.225f}};
constexpr uint32_t kBarFrameColour = 0x80008000u;
constexpr uint32_t kBarColour = 0xC000C000u;
constexpr uint32_t kLoadingTextColour = 0xFFA0FFA0u;
// The top corners first, as the texture's rows run.
constexpr float kFullScreen[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};
constexpr float kBannerCorners[4][2] = {{13.0f / 90.0f, 19.0f / 30.0f},
                                        {77.0f / 90.0f, 19.0f / 30.0f},
                                        {13.0f / 90.0f, 11.0f / 30.0f},
                                        {77.0f / 90.0f, 11.0f / 30.0f}};
// A real clock that stands still this many fade steps in a row ends the fade.
constexpr int kStalledFadeSteps = 100000;
constexpr char kFatalMessage[] = "Error loading file or level\n";

int g_loadingScreenCount = 0;
LevelManager::RealTimeSource g_realTime = nullptr;
LevelManager::DrawObserver g_drawObserver = nullptr;

// The fatal screen is made ready while memory is still there: the banner
// record exists before any failure, so showing it allocates nothing.
LevelScreenQuad g_fatalBanner{};
std::atomic<bool> g_fatalEntered{false};
// The file the fatal screen names, and why it failed, when they are known.
char g_fatalFile[LEVEL_FOLDER_FIELD + 64] = "";
char g_fatalReason[160] = "";
// Where the file's name is drawn: centred under the banner.
constexpr float kFatalFileY = 0.3f;
constexpr float kFatalReasonY = 0.245f;  // and why it failed, under the name
constexpr uint32_t kFatalFileColour = 0xFFFFFFFFu;
std::thread::id g_mainThread;
bool g_mainThreadKnown = false;

double RealNow() {
    return g_realTime != nullptr ? g_realTime() : KIV_GetRealTime();
}

constexpr char16_t kLoadingText[] = u"Loading...";

void WriteRaw(const char* text, size_t length) {
    ssize_t written = ::write(2, text, length);
    (void)written;
}

[[noreturn]] void EndProcessAfterFatal() {
    DebugChannel_Note("fatal_exit 1");
    std::_Exit(1);
}

}  // namespace

// --- Loading screen --------------------------------------------------------------------

int LevelManager::GetLoadingScreenCount() {
    return g_loadingScreenCount;
}

void LevelManager::SetRealTimeSource(RealTimeSource source) {
    g_realTime = source;
}

void LevelManager::SetDrawObserver(DrawObserver observer) {
    g_drawObserver = observer;
}

void LevelManager::ShowLoadingScreen(bool show) {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (show) {
        m_lastDrawTime = RealNow() - 1.0;  // the first draw is not held back
        m_progress = 0.0f;
        m_sprite = LevelScreenQuad{};
        m_sprite.flags = LEVEL_SPRITE_FLAGS;
        m_sprite.colour = 0xFFFFFFFFu;
        ++g_loadingScreenCount;
        // The device's copy of the last frame, reused from the second loading screen on.
        GFX_Texture* image = nullptr;
        if (device != nullptr)
            image = device->GetPersistantTexture(&m_loadingImage, g_loadingScreenCount > 1 ? 2 : 1);
        m_sprite.texture = image;
        if (g_loadingScreenCount == 1 && image != nullptr) FadeLoadingScreen(1.0f);
        return;
    }
    FadeLoadingScreen(0.25f);
    if (game != nullptr && game->m_menus != nullptr)
        game->m_menus->QueueCommand(nullptr, MENU_CMD_NONE, nullptr, 0.5f, 0.25f);
    m_sprite.flags = 0;  // no loading screen is showing any more
}

void LevelManager::FadeLoadingScreen(float seconds) {
    if (!(seconds > 0.0f)) return;
    // Real time: the game clock is held while a level loads.
    double start = RealNow();
    double last = start;
    int stalled = 0;
    for (;;) {
        double now = RealNow();
        stalled = now == last ? stalled + 1 : 0;
        last = now;
        float t = float((now - start) / double(seconds));
        if (t < 0.0f) t = 0.0f;
        if (t > 1.0f) t = 1.0f;
        float u = 1.0f - t;
        float fade = 3.0f * u * u - 2.0f * u * u * u;
        DrawLoadingScreen(0.0f, fade, true);
        if (fade <= 0.0f) break;
        if (stalled >= kStalledFadeSteps) {
            KIV_DebugPrint("Loading screen: the real-time clock stands still; the fade ends\n");
            break;
        }
    }
    Game* game = g_game;
    if (game != nullptr && game->GetDevice() != nullptr && m_sprite.texture != nullptr)
        game->GetDevice()->ReleaseTexture(&m_loadingImage, false);
    m_sprite.texture = nullptr;
}

void LevelManager::DrawLoadingScreen(float progress, float fade, bool force) {
    if (m_sprite.flags == 0) return;
    if (progress != 0.0f) m_progress = progress;
    double now = RealNow();
    if (!force && now - m_lastDrawTime < kDrawInterval) return;
    m_lastDrawTime = now;

    if (g_drawObserver != nullptr) g_drawObserver(m_progress, fade, m_sprite.texture != nullptr);
    Game* game = g_game;
    if (game == nullptr) return;
    GFX_Device* device = game->GetDevice();
    PostFxBuffers* buffers = game->m_postFxBuffers;
    game->BeginScene();
    if (device != nullptr) device->Clear(0u);
    BeginScreenPass(device, buffers, 0, 1);
    if (m_sprite.texture != nullptr) DrawScreenQuad(buffers, m_sprite, kFullScreen);
    EndScreenPass(device, buffers);
    BeginScreenPass(device, buffers, 0, 1);
    if (m_progress != 0.0f) {
        LevelScreenQuad bar{LEVEL_BAR_FLAGS, kBarFrameColour, nullptr};
        DrawScreenQuad(buffers, bar, kBarFrame);
        float right = 0.25f + 0.5f * m_progress;
        const float filled[4][2] = {{0.25f, 0.1825f}, {right, 0.1825f}, {0.25f, 0.2175f}, {right, 0.2175f}};
        bar.colour = kBarColour;
        DrawScreenQuad(buffers, bar, filled);
    }
    EndScreenPass(device, buffers);
    if (m_sprite.texture == nullptr && device != nullptr) {
        float x = 0.5f, y = 0.13875f;
        device->BeginText(0);
        device->DrawText(kLoadingText, kLoadingTextColour, &x, &y, 0.0f, 0.5f, 0.5f, 1.5f, 1.5f, 0.0f, 0.0f, 0, 0);
        device->EndText();
    }
    if (fade < 1.0f && game->m_postFxBuffers != nullptr)
        game->m_postFxBuffers->DrawAfterburn(0x000000u, 1.0f - (fade > 0.0f ? fade : 0.0f));
    game->EndScene();
    if (device != nullptr) device->Present();
}

// --- Fatal screen ----------------------------------------------------------------------

void PrepareFatalScreen() {
    g_mainThread = std::this_thread::get_id();
    g_mainThreadKnown = true;
    // The banner record is ready before it can be needed.
    g_fatalBanner.flags = LEVEL_SPRITE_FLAGS;
    g_fatalBanner.colour = LEVEL_FATAL_WHITE;
    g_fatalBanner.texture = nullptr;
    if (g_game != nullptr && g_game->m_menus != nullptr) g_fatalBanner.texture = g_game->m_menus->GetBannerTexture(1);
}

void SetFatalLoadFile(const char* file) {
    CopyDisplayPath(g_fatalFile, sizeof(g_fatalFile), file);
}

void SetFatalLoadReason(const char* reason) {
    std::snprintf(g_fatalReason, sizeof(g_fatalReason), "%s", reason != nullptr ? reason : "");
}

void ShowFatalLoadError(int colour) {
    // A second failure while the screen is up (or on its way up) must not
    // draw again: it ends the program at once.
    if (g_fatalEntered.exchange(true)) {
        WriteRaw(kFatalMessage, sizeof(kFatalMessage) - 1);
        EndProcessAfterFatal();
    }
    Game* game = g_game;
    const bool mainThread = !g_mainThreadKnown || std::this_thread::get_id() == g_mainThread;
    // The file that failed: named by the caller, else the level archive being
    // read (which only the main thread reads).
    if (g_fatalFile[0] == 0 && mainThread && game != nullptr && game->m_levelManager != nullptr)
        game->m_levelManager->NameFailedFile(g_fatalFile, sizeof(g_fatalFile));
    if (g_fatalReason[0] == 0 && mainThread && game != nullptr && game->m_levelManager != nullptr)
        SetFatalLoadReason(game->m_levelManager->GetLoadFailureReason());
    char message[sizeof(g_fatalFile) + sizeof(g_fatalReason) + 64];
    if (g_fatalFile[0] != 0 && g_fatalReason[0] != 0) {
        std::snprintf(message, sizeof(message), "Error loading file or level: %s (%s)\n", g_fatalFile,
                      g_fatalReason);
    } else if (g_fatalFile[0] != 0) {
        std::snprintf(message, sizeof(message), "Error loading file or level: %s\n", g_fatalFile);
    } else {
        std::snprintf(message, sizeof(message), "%s", kFatalMessage);
    }
    KIV_DebugPrint("%s", message);
    WriteRaw(message, std::strlen(message));
    if (g_fatalReason[0] != 0) {
        char line[sizeof(g_fatalReason) + 16];
        std::snprintf(line, sizeof(line), "fatal_reason %s", g_fatalReason);
        DebugChannel_Note(line);
    }
    if (g_fatalFile[0] != 0) {
        char line[sizeof(g_fatalFile) + 16];
        std::snprintf(line, sizeof(line), "fatal_file %s", g_fatalFile);
        DebugChannel_Note(line);
    }
    DebugChannel_Note("fatal");
    // Only the main thread owns the window and the device; any other thread
    // that meets an unrecoverable failure ends the program.
    if (!mainThread) EndProcessAfterFatal();

    // The file's name as the device draws text (narrowed names widen byte by byte).
    char16_t fileText[sizeof(g_fatalFile)];
    size_t length = 0;
    for (; g_fatalFile[length] != 0; ++length) fileText[length] = char16_t(uint8_t(g_fatalFile[length]));
    fileText[length] = 0;
    char16_t reasonText[sizeof(g_fatalReason)];
    length = 0;
    for (; g_fatalReason[length] != 0; ++length)
        reasonText[length] = char16_t(uint8_t(g_fatalReason[length]));
    reasonText[length] = 0;
    g_fatalBanner.colour = uint32_t(colour);
    g_fatalBanner.flags = LEVEL_SPRITE_FLAGS;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    Win_Window* window = game != nullptr ? game->GetWindow() : nullptr;
    // Without a window there is no screen to show, and nothing the user
    // could close: what was said above is all there is.
    if (window == nullptr && device == nullptr) EndProcessAfterFatal();
    for (;;) {
        // The window stays responsive: its messages are handled, and closing
        // it (the quit message) ends the program with a failure code.
        Win_Msg msg{};
        while (Win_PeekMessage(&msg)) {
            if (msg.message == WIN_WM_QUIT) EndProcessAfterFatal();
            Win_DispatchMessage(&msg);
        }
        if (game != nullptr) {
            game->BeginScene();
            if (device != nullptr) device->Clear(0u);
            if (g_fatalBanner.texture != nullptr) {
                BeginScreenPass(device, game->m_postFxBuffers, 0, 1);
                DrawScreenQuad(game->m_postFxBuffers, g_fatalBanner, kBannerCorners);
                EndScreenPass(device, game->m_postFxBuffers);
            }
            if (device != nullptr && fileText[0] != 0) {
                float x = 0.5f, y = kFatalFileY;
                device->BeginText(0);
                device->DrawText(fileText, kFatalFileColour, &x, &y, 0.0f, 0.5f, 0.5f, 2.0f, 2.0f, 0.0f, 0.0f,
                                 0, 0);
                if (reasonText[0] != 0) {
                    x = 0.5f;
                    y = kFatalReasonY;
                    device->DrawText(reasonText, kFatalFileColour, &x, &y, 0.0f, 0.5f, 0.5f, 1.25f, 1.25f,
                                     0.0f, 0.0f, 0, 0);
                }
                device->EndText();
            }
            game->EndScene();
            if (device != nullptr) device->Present();
        }
        const bool last = DebugChannel_FatalFrame();
        DebugChannel_Screenshot(device);
        if (last) {
            // The channel asked to stop: as if the user closed the window.
            if (window != nullptr) {
                Win_PostMessage(window, WIN_WM_CLOSE, 0, 0);
            } else {
                Win_PostQuitMessage(1);
            }
        }
        Win_Sleep(15);
    }
}
