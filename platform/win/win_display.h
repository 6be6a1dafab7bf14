// The display adapters and whether they can run the game's 3D, as a setup
// library reports them.
//
// On Linux the adapter is the OpenGL renderer that EGL offers (libEGL is
// loaded at run time, so nothing links against it). The game's Direct3D 9
// stand-in needs an OpenGL 3.3 core context: when one can be made the
// hardware is acceptable. Transform and lighting count as done in hardware
// unless the renderer is a software rasterizer (llvmpipe, softpipe, swrast).
// A facts file (win_machine.h, section [Display]) replaces the answer.
#pragma once
#include <string>
#include <vector>

struct Win_DisplayAdapter {
    std::string m_description;
    bool m_hardwareTnL = false;
};

// Lists the adapters into adapters; answers whether they are acceptable.
bool Win_GetDisplayAdapters(std::vector<Win_DisplayAdapter>* adapters);
