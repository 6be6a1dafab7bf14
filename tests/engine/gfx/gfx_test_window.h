// A hidden 64 x 64 window for device tests (offscreen video driver).
#pragma once
#include "platform/win/win_window.h"

struct GfxTestWindow {
    Win_Window* window = nullptr;
    GfxTestWindow() {
        window =
            Win_CreateWindow("gfx test", 64, 64, [](Win_Window* w, uint32_t m, uintptr_t wp, intptr_t lp) {
                return Win_DefWindowProc(w, m, wp, lp);
            });
    }
    ~GfxTestWindow() { Win_DestroyWindow(window); }
};
