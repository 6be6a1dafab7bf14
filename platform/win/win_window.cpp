/*
 * Feeds a window procedure from the SDL event queue. Peek and get first look for an unanswered
 * termination signal, then take one SDL event and translate it; the caller passes the result to
 * Win_DispatchMessage, which calls the procedure stored with the window. Posted messages and the
 * quit message travel through the same queue as a registered SDL user event, so they keep their
 * order among the other events. The signal flags are set outside that queue and therefore work
 * before SDL has started.
 */
#include "platform/win/win_window.h"

#include <SDL2/SDL.h>
#include <signal.h>

#include <new>

#include "platform/win/win_debug.h"

// Allocated by Win_CreateWindow and freed by Win_DestroyWindow together with the SDL window it
// holds. userData is merely kept for the caller and never freed here.
struct Win_Window {
    SDL_Window* sdl;
    Win_WndProc proc;
    void* userData;
};

namespace {

// One window at a time is what the engine makes; the events carry the SDL
// window id, which this maps back.
Win_Window* g_window = nullptr;
// 0 means not registered yet; SDL assigns the number at run time. The two codes below tell the
// quit message from a posted one within that single event type.
uint32_t g_userEvent = 0;
constexpr Sint32 kQuitCode = 1;
constexpr Sint32 kPostedCode = 2;

// May be called repeatedly: once video is running it returns at once. The hint is set before the
// start so that it holds from the first poll.
bool EnsureVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    // Messages posted while handling one must be seen by the next peek, as a
    // window message queue does; SDL's poll sentinel would hide them for one round.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        Win_OutputDebugString("Win_CreateWindow: video system unavailable: ");
        Win_OutputDebugString(SDL_GetError());
        Win_OutputDebugString("\n");
        return false;
    }
    return true;
}

// Starts the event system if needed, so a message can be posted before any window exists. The
// number is requested once and reused.
uint32_t UserEvent() {
    if (g_userEvent == 0) {
        if (SDL_WasInit(SDL_INIT_EVENTS) == 0) SDL_InitSubSystem(SDL_INIT_EVENTS);
        g_userEvent = SDL_RegisterEvents(1);
    }
    return g_userEvent;
}

// Set by the signal handler, which may do nothing else; the quit message is
// handed out once per signal.
volatile sig_atomic_t g_quitSignal = 0;
// Kept apart from g_quitSignal so that Win_QuitSignalled still answers true after the quit message
// was delivered. Once set, no further quit message comes from a signal until Win_ClearQuitSignal.
volatile sig_atomic_t g_quitHandedOut = 0;

void OnQuitSignal(int) {
    g_quitSignal = 1;
}

// The quit message for a signal not yet answered.
bool TakeQuitSignal(Win_Msg* msg) {
    if (g_quitSignal == 0 || g_quitHandedOut != 0) return false;
    g_quitHandedOut = 1;
    *msg = Win_Msg{nullptr, WIN_WM_QUIT, 0, 0};
    return true;
}

// Events still queued for a destroyed window find no match and get a null window, which
// Win_DispatchMessage ignores.
Win_Window* WindowFromId(Uint32 id) {
    if (g_window != nullptr && SDL_GetWindowID(g_window->sdl) == id) return g_window;
    return nullptr;
}

// Turns one SDL event into the message the engine's window procedure expects.
void Translate(const SDL_Event& e, Win_Msg* msg) {
    *msg = Win_Msg{nullptr, WIN_WM_NULL, 0, 0};
    // The test against 0 keeps an unregistered type from matching an event whose type is 0.
    if (g_userEvent != 0 && e.type == g_userEvent) {
        if (e.user.code == kQuitCode) {
            msg->message = WIN_WM_QUIT;
            // The exit code is stored in the pointer value itself; data1 points to nothing here
            // and must not be dereferenced or freed.
            msg->wParam = uintptr_t(intptr_t(reinterpret_cast<intptr_t>(e.user.data1)));
        } else {
            // The event owns the heap copy made by Win_PostMessage; once its contents are copied
            // out, it is freed here.
            auto* posted = static_cast<Win_Msg*>(e.user.data1);
            *msg = *posted;
            delete posted;
        }
        return;
    }
    switch (e.type) {
        case SDL_QUIT:
            // A termination signal or the desktop session asking us to close:
            // the same as the user closing the window.
            msg->window = g_window;
            msg->message = WIN_WM_CLOSE;
            break;
        case SDL_WINDOWEVENT: {
            msg->window = WindowFromId(e.window.windowID);
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MOVED:
                    msg->message = WIN_WM_MOVE;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    msg->message = WIN_WM_SIZE;
                    msg->wParam = WIN_SIZE_MINIMIZED;
                    break;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    msg->message = WIN_WM_SIZE;
                    msg->wParam = WIN_SIZE_MAXIMIZED;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                // lParam stays 0 for size messages, so a procedure that needs the new dimensions
                // has to ask Win_GetClientSize.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    msg->message = WIN_WM_SIZE;
                    msg->wParam = WIN_SIZE_RESTORED;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    msg->message = WIN_WM_ACTIVATE;
                    msg->wParam = 1;
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    msg->message = WIN_WM_ACTIVATE;
                    msg->wParam = 0;
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    msg->message = WIN_WM_CLOSE;
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

bool Win_InitVideo() {
    return EnsureVideo();
}

Win_Window* Win_CreateWindow(const char* title, int width, int height, Win_WndProc proc) {
    if (!EnsureVideo()) return nullptr;
    // SDL reads these attributes when it creates an OpenGL window, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // Created hidden, so the caller can finish its setup, user data included, before
    // Win_ShowWindow makes it visible.
    SDL_Window* sdl = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (sdl == nullptr) {
        Win_OutputDebugString("Win_CreateWindow: ");
        Win_OutputDebugString(SDL_GetError());
        Win_OutputDebugString("\n");
        return nullptr;
    }
    // Without the wrapper nobody could reach the SDL window again, so a failed allocation destroys
    // it before returning null.
    auto* w = new (std::nothrow) Win_Window{sdl, proc, nullptr};
    if (w == nullptr) {
        SDL_DestroyWindow(sdl);
        return nullptr;
    }
    // From here on events map to this window; those of a window created earlier would translate
    // with a null window.
    g_window = w;
    UserEvent();
    return w;
}

void Win_DestroyWindow(Win_Window* window) {
    if (window == nullptr) return;
    // Cleared before the SDL window goes, so that no later event is resolved to freed memory.
    // Destroying a window other than the current one leaves the mapping alone.
    if (g_window == window) g_window = nullptr;
    SDL_DestroyWindow(window->sdl);
    delete window;
}

void Win_ShowWindow(Win_Window* window, bool show) {
    if (window == nullptr) return;
    if (show) {
        // The procedure decides the smallest size the user may drag the window to.
        Win_MinMaxInfo info{0, 0};
        // The procedure is called directly, not through the queue, because info lives on this
        // stack frame and the answer is needed before the window shows. Zeros left in either field
        // mean no minimum is set.
        if (window->proc != nullptr)
            window->proc(window, WIN_WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
        if (info.minTrackWidth > 0 && info.minTrackHeight > 0)
            SDL_SetWindowMinimumSize(window->sdl, info.minTrackWidth, info.minTrackHeight);
        SDL_ShowWindow(window->sdl);
    }
    else
        SDL_HideWindow(window->sdl);
}

void Win_ShowCursor(bool show) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void Win_SetWindowUserData(Win_Window* window, void* data) {
    if (window != nullptr) window->userData = data;
}

void* Win_GetWindowUserData(Win_Window* window) { return window != nullptr ? window->userData : nullptr; }

SDL_Window* Win_GetSDLWindow(Win_Window* window) { return window != nullptr ? window->sdl : nullptr; }

void Win_GetClientSize(Win_Window* window, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (window != nullptr) SDL_GetWindowSize(window->sdl, width, height);
}

void Win_SetMinimumSize(Win_Window* window, int width, int height) {
    if (window != nullptr) SDL_SetWindowMinimumSize(window->sdl, width, height);
}

// Events with no counterpart also return true, as WIN_WM_NULL, so a drain loop goes on past them
// instead of stopping early.
bool Win_PeekMessage(Win_Msg* msg) {
    if (TakeQuitSignal(msg)) return true;
    SDL_Event e;
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || SDL_PollEvent(&e) == 0) return false;
    Translate(e, msg);
    return true;
}

int Win_GetMessage(Win_Msg* msg) {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) {
        *msg = Win_Msg{nullptr, WIN_WM_NULL, 0, 0};
        return -1;
    }
    // Waits in short steps, so that a signal is answered while nothing else happens.
    SDL_Event e;
    // The signal is checked before each wait of at most 50 ms, so one arriving while the queue is
    // idle is answered within about that time.
    do {
        if (TakeQuitSignal(msg)) return 0;
    } while (SDL_WaitEventTimeout(&e, 50) == 0);
    Translate(e, msg);
    return msg->message == WIN_WM_QUIT ? 0 : 1;
}

void Win_InstallQuitSignals() {
    // SDL would otherwise turn the signals into window-close requests, which
    // only a running message loop sees.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal, such as a blocking read during loading, are resumed
    // where the system supports it instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool Win_QuitSignalled() {
    return g_quitSignal != 0;
}

void Win_ClearQuitSignal() {
    g_quitSignal = 0;
    g_quitHandedOut = 0;
}

void Win_PostQuitMessage(int exitCode) {
    SDL_Event e{};
    e.type = UserEvent();
    e.user.code = kQuitCode;
    // Widened to pointer size first, so a negative code survives the trip: -1 comes back from
    // wParam as -1 when cast to int.
    e.user.data1 = reinterpret_cast<void*>(intptr_t(exitCode));
    SDL_PushEvent(&e);
}

void Win_PostMessage(Win_Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* posted = new (std::nothrow) Win_Msg{window, message, wParam, lParam};
    if (posted == nullptr) return;
    SDL_Event e{};
    e.type = UserEvent();
    e.user.code = kPostedCode;
    e.user.data1 = posted;
    // SDL_PushEvent returns 1 only when the event was queued. Otherwise Translate will never see
    // the copy, so it is freed here.
    if (SDL_PushEvent(&e) != 1) delete posted;
}

intptr_t Win_DispatchMessage(const Win_Msg* msg) {
    if (msg->window == nullptr || msg->window->proc == nullptr) return 0;
    return msg->window->proc(msg->window, msg->message, msg->wParam, msg->lParam);
}

intptr_t Win_DefWindowProc(Win_Window*, uint32_t, uintptr_t, intptr_t) { return 0; }
