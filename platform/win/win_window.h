// The application window and its message queue, on SDL2.
//
// The engine's window procedure is written against window messages; this
// layer turns SDL's events into those messages so the procedure reads like the
// behaviour it implements. Only the messages the engine handles are produced;
// every other SDL event arrives as WIN_WM_NULL, which default handling ignores.
#pragma once
#include <cstdint>

union SDL_Event;
struct SDL_Window;

enum : uint32_t {
    WIN_WM_NULL = 0x0000,
    WIN_WM_MOVE = 0x0003,
    WIN_WM_SIZE = 0x0005,
    WIN_WM_ACTIVATE = 0x0006,
    WIN_WM_CLOSE = 0x0010,
    WIN_WM_QUIT = 0x0012,
    WIN_WM_ACTIVATEAPP = 0x001C,
    WIN_WM_SETCURSOR = 0x0020,
    WIN_WM_GETMINMAXINFO = 0x0024,
    WIN_WM_SYSCOMMAND = 0x0112,
};

// Size types of WIN_WM_SIZE (wParam).
enum : uintptr_t { WIN_SIZE_RESTORED = 0, WIN_SIZE_MINIMIZED = 1, WIN_SIZE_MAXIMIZED = 2, WIN_SIZE_MAXHIDE = 4 };

// System commands (wParam of WIN_WM_SYSCOMMAND, low four bits masked off).
enum : uintptr_t {
    WIN_SC_MOVE = 0xF010,
    WIN_SC_CLOSE = 0xF060,
    WIN_SC_MOUSEMENU = 0xF090,
    WIN_SC_TASKLIST = 0xF130,
    WIN_SC_HOTKEY = 0xF150,
};

struct Win_Window;

struct Win_Msg {
    Win_Window* window;  // null for thread messages (quit)
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

struct Win_MinMaxInfo {
    int minTrackWidth;
    int minTrackHeight;
};

using Win_WndProc = intptr_t (*)(Win_Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Starts the video system (as the first window does); false when there is no
// display. What the display offers (its modes) is known only after this.
bool Win_InitVideo();
// Creates a window with an OpenGL-capable surface. Null when the video system
// or the window cannot be created (no display); the reason goes to the debug output.
Win_Window* Win_CreateWindow(const char* title, int width, int height, Win_WndProc proc);
void Win_DestroyWindow(Win_Window* window);
void Win_ShowWindow(Win_Window* window, bool show);
void Win_ShowCursor(bool show);
void Win_SetWindowUserData(Win_Window* window, void* data);
void* Win_GetWindowUserData(Win_Window* window);
SDL_Window* Win_GetSDLWindow(Win_Window* window);
void Win_GetClientSize(Win_Window* window, int* width, int* height);
void Win_SetMinimumSize(Win_Window* window, int width, int height);

// Non-blocking: answers true and fills msg when a message was waiting.
bool Win_PeekMessage(Win_Msg* msg);
// Blocking: answers 0 for the quit message, -1 when waiting failed, else 1.
int Win_GetMessage(Win_Msg* msg);
// Queues the quit message for this thread.
void Win_PostQuitMessage(int exitCode);
// Hands the message to its window's procedure; messages without a window are ignored.
intptr_t Win_DispatchMessage(const Win_Msg* msg);
// Default handling: nothing to do for any message this layer produces.
intptr_t Win_DefWindowProc(Win_Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// SIGTERM and SIGINT end the program cleanly: from the call on, such a signal
// makes the next peek or wait answer the quit message (exit code 0), also when
// it came while nothing was reading messages. Long work on the main thread
// (a level load) asks Win_QuitSignalled to stop early.
void Win_InstallQuitSignals();
bool Win_QuitSignalled();
// Tests: forget a signal that came.
void Win_ClearQuitSignal();

// Test hook: queue a message as if the window system had sent it.
void Win_PostMessage(Win_Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
