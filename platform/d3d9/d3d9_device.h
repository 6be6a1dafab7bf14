// The Direct3D 9 device stand-in on an OpenGL 3.3 core context.
//
// This first cut covers what the application shell needs: make the context on
// the window, clear, scenes, present, and the cooperative-level test with its
// hook that lets tests (and the engine's loss and reset paths) see a lost
// device. OpenGL never loses its device by itself.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9_result.h"

struct Win_Window;
struct D3D9_Device;

struct D3D9_PresentParams {
    int backBufferWidth;
    int backBufferHeight;
    int bitsPerPixel;
    bool windowed;
};

// Clear flags.
enum : uint32_t { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };

// Null with *result set when no context can be made on the window.
D3D9_Device* D3D9_CreateDevice(Win_Window* window, const D3D9_PresentParams& params, D3D9_RESULT* result);
void D3D9_ReleaseDevice(D3D9_Device* device);

D3D9_RESULT D3D9_TestCooperativeLevel(D3D9_Device* device);
D3D9_RESULT D3D9_Reset(D3D9_Device* device, const D3D9_PresentParams& params);
const D3D9_PresentParams& D3D9_GetPresentParams(const D3D9_Device* device);

D3D9_RESULT D3D9_BeginScene(D3D9_Device* device);
D3D9_RESULT D3D9_EndScene(D3D9_Device* device);
D3D9_RESULT D3D9_Clear(D3D9_Device* device, uint32_t flags, uint32_t argb, float z, uint32_t stencil);
D3D9_RESULT D3D9_SetViewport(D3D9_Device* device, int x, int y, int width, int height, float minZ, float maxZ);
D3D9_RESULT D3D9_Present(D3D9_Device* device);

// Test hook: the answer TestCooperativeLevel gives until changed
// (D3D_OK, D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET). A successful Reset
// clears a "not reset" state back to D3D_OK.
void D3D9_SetTestCooperativeLevel(D3D9_Device* device, D3D9_RESULT result);
// Reads back the back buffer's pixel at (x, y) as A8R8G8B8 (y = 0 is the top row).
uint32_t D3D9_ReadBackPixel(D3D9_Device* device, int x, int y);
