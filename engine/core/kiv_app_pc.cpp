/*
 * Runs the application on a window: it creates the window and the services tied to it, pumps
 * messages and turns them into changes of activity. While the application is active, Run gives
 * frames the time that messages leave over; while it is not, Run blocks on the message queue.
 * Messages enter through WindowProc, which finds the object in the window's user data.
 * HandleMessage updates m_minimised and m_windowActive, ReevaluateActivity combines them, and
 * Activate pauses the clock and sets m_active, which selects Run's mode.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_app.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_shared.h"
#include "engine/filesys/fs_file.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_pc_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "engine/kiv_movie/kiv_movie.h"
#include "engine/streams/kiv_stream.h"
#include "platform/win/win_dir.h"
#include "platform/win/win_time.h"
#include "platform/win/win_window.h"

namespace {
constexpr int kDefaultMinTrack = 300;
}

KIV_PCApp::KIV_PCApp(const char* commandLine) : KIV_App(commandLine) {
    // The start folder, with a trailing separator in the engine's own form,
    // is where both base folders of the file layer begin.
    char cwd[sizeof(m_startFolder)];
    uint32_t len = Win_GetCurrentDirectory(sizeof(cwd) - 1, cwd);
    if (len > 0) {
        for (uint32_t i = 0; i < len; ++i)
            if (cwd[i] == '/') cwd[i] = '\\';
        if (cwd[len - 1] != '\\') {
            cwd[len++] = '\\';
            cwd[len] = '\0';
        }
        std::memcpy(m_startFolder, cwd, len + 1);
    }
    FS_SetBaseFolders(m_startFolder, m_startFolder);
}

KIV_PCApp::~KIV_PCApp() {
    // The input service lets go of the mouse capture and cursor clip of the
    // window as it goes, so it must go while the window still exists.
    if (m_input != nullptr) {
        m_input->Release();
        // Cleared so that ~KIV_App, which runs next, does not release it again.
        m_input = nullptr;
    }
    Win_DestroyWindow(m_window);
    m_window = nullptr;
}

// The order follows what each step is handed: the window goes to the device, input and audio, then
// the device and audio go to the movie manager.
bool KIV_PCApp::CreateSubsystems(KIV_AppConfig* config, const char* title, const KIV_StartRecord* start) {
    if (config->displayFlags & KIV_DISPLAY_CREATE) {
        m_window = Win_CreateWindow(title, config->width, config->height, &KIV_PCApp::WindowProc);
        if (m_window != nullptr) {
            // Messages that arrive before this line find no user data and get default handling. It
            // precedes Win_ShowWindow so that messages sent by showing the window reach
            // HandleMessage.
            Win_SetWindowUserData(m_window, this);
            Win_ShowWindow(m_window, start == nullptr || start->showCommand != 0);
            Win_ShowCursor(false);
        }
        // A device that already exists is taken over; otherwise one is created, which needs the
        // window.
        m_device = GFX_Device::GetInstance();
        if (m_device == nullptr && m_window != nullptr)
            m_device = GFX_CreateDevice(nullptr, m_window, config->width, config->height, config->depth,
                                        (config->displayFlags & KIV_DISPLAY_WINDOWED) != 0, true);
        if (m_device != nullptr) {
            GFX_Device::AddUser();
            SetupDisplay();
            CreateDefaultBuffers();
        }
    }

    if (config->input) {
        m_input = KIV_PCInput::Create();
        m_input->Init(config->rumbleCount, 4, 8, 0, 1, config->confineCursor != 0, m_window);
        m_input->SetCursorCapture(true, true);
    }

    // Audio that is switched off counts as ready.
    m_audioReady = 1;
    if (config->audio) {
        m_audio = KIV_PCAudio::Acquire();
        const uintptr_t* s = config->audioSettings;
        // A negative setting becomes 0 before the unsigned conversion, which would turn -1 into
        // 4294967295. Slot 5 is passed as a plain number, the other slots as functions.
        m_audioReady = m_audio->Init(uint32_t(std::max(config->audioSetting1, 0)), config->audioSetting2,
                                     reinterpret_cast<KIV_OwnerInfoFunc>(s[0]),
                                     reinterpret_cast<KIV_OwnerOrientationFunc>(s[1]),
                                     reinterpret_cast<KIV_OwnerAliveFunc>(s[2]),
                                     reinterpret_cast<KIV_OwnerAddRefFunc>(s[3]),
                                     reinterpret_cast<KIV_OwnerReleaseFunc>(s[4]), s[5],
                                     reinterpret_cast<KIV_ListenerObjectFunc>(s[6]),
                                     reinterpret_cast<KIV_SubtitleFunc>(s[7]), m_window);
    }

    m_movieManager = KIV_MovieManager::Acquire();
    m_movieManager->SetDevice(m_device);
    m_movieManager->SetAudio(m_audio);
    // Only a missing device fails the start, and only when the display was asked for. The result
    // of the audio start is kept in m_audioReady and does not count here.
    return m_device != nullptr || !(config->displayFlags & KIV_DISPLAY_CREATE);
}

int KIV_PCApp::Run() {
    int exitCode = 0;
    Win_Msg msg{};
    for (;;) {
        // The flag is cleared as it becomes a quit message, so one request posts one message, and
        // the loop ends through the quit test below with exit code 0.
        if (m_quitRequested) {
            m_quitRequested = 0;
            Win_PostQuitMessage(0);
        }
        if (m_active) {
            if (!Win_PeekMessage(&msg)) {
                Frame();
                continue;
            }
        } else {
            int r = Win_GetMessage(&msg);
            if (r < 0) {
                // A failed wait is not a message: waiting again would spin.
                KIV_DebugPrint("Message wait failed; stopping\n");
                exitCode = 1;
                break;
            }
            if (r == 0) Frame();  // the quit message still ends with one frame
        }
        if (msg.message == WIN_WM_QUIT) {
            exitCode = int(msg.wParam);
            break;
        }
        Win_DispatchMessage(&msg);
    }
    Win_Sleep(0);
    KIV_DeleteDeferredStreams(true);
    return exitCode;
}

void KIV_PCApp::Activate(bool active) {
    if (active == m_active) return;
    SetClockPaused(!active);
    m_active = active;
    if (m_input != nullptr) m_input->SetCursorCapture(active, true);
}

intptr_t KIV_PCApp::WindowProc(Win_Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* app = static_cast<KIV_PCApp*>(Win_GetWindowUserData(window));
    if (app == nullptr) return Win_DefWindowProc(window, message, wParam, lParam);
    return app->HandleMessage(window, message, wParam, lParam);
}

void KIV_PCApp::ReevaluateActivity() {
    // A minimised window is inactive whatever the flags; KIV_DISPLAY_BACKGROUND only makes up for
    // lost focus.
    bool active = !m_minimised && (m_windowActive || (m_displayFlags & KIV_DISPLAY_BACKGROUND) != 0);
    if (active != m_active) Activate(active);
}

// Cases that break go on to the default procedure at the end; those that return keep the message
// from it.
intptr_t KIV_PCApp::HandleMessage(Win_Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    bool fullScreen = m_device != nullptr && m_device->QueryCaps(0) != 0;
    switch (message) {
        case WIN_WM_MOVE:
            if (m_input != nullptr) m_input->SetCursorCapture(true, true);
            break;
        case WIN_WM_SIZE:
            m_minimised = wParam == WIN_SIZE_MINIMIZED || wParam == WIN_SIZE_MAXHIDE;
            ReevaluateActivity();
            // A windowed device follows its window's new client size.
            if (!m_minimised && m_device != nullptr) m_device->OnWindowChanged();
            break;
        case WIN_WM_ACTIVATE:
        case WIN_WM_ACTIVATEAPP:
            // For WM_ACTIVATE the high word tells whether the window is minimised, so the low word
            // alone decides: 0x00010000 is a deactivation.
            m_windowActive = (wParam & 0xFFFF) != 0;
            ReevaluateActivity();
            break;
        case WIN_WM_CLOSE:
            // The default procedure would destroy the window at once, so this case returns and
            // leaves that to the destructor, after Run has ended. A non-zero m_closeBlocked drops
            // the request.
            if (m_sharedState == nullptr || m_sharedState->m_closeBlocked == 0) Win_PostQuitMessage(0);
            return 0;
        case WIN_WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<Win_MinMaxInfo*>(lParam);
            bool useConfigured = (m_displayFlags & KIV_DISPLAY_MIN_SIZE) != 0;
            info->minTrackWidth = useConfigured ? m_minWidth : kDefaultMinTrack;
            info->minTrackHeight = useConfigured ? m_minHeight : kDefaultMinTrack;
            break;
        }
        case WIN_WM_SYSCOMMAND:
            // The system uses the low four bits for itself, so they are masked off: 0xF012 is
            // compared as 0xF010.
            switch (wParam & 0xFFF0) {
                case WIN_SC_MOVE:
                case WIN_SC_MOUSEMENU:
                case WIN_SC_TASKLIST:
                    if (fullScreen) return 1;
                    break;
                case WIN_SC_CLOSE:
                    HandleMessage(window, WIN_WM_CLOSE, 0, 0);
                    break;
                case WIN_SC_HOTKEY:
                    break;
                // Commands not listed above stop here, windowed or full screen.
                default:
                    return 1;
            }
            break;
        case WIN_WM_SETCURSOR:
            // Returning 1 keeps the default procedure from setting the cursor again.
            if (fullScreen) return 1;
            break;
        default:
            break;
    }
    return Win_DefWindowProc(window, message, wParam, lParam);
}
