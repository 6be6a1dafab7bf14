#include "platform/d3d9/d3d9_device.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <new>

#include "platform/win/win_debug.h"
#include "platform/win/win_window.h"

struct D3D9_Device {
    Win_Window* window;
    SDL_GLContext context;
    D3D9_PresentParams params;
    D3D9_RESULT cooperativeLevel;
    int sceneDepth;
};

D3D9_Device* D3D9_CreateDevice(Win_Window* window, const D3D9_PresentParams& params, D3D9_RESULT* result) {
    *result = D3DERR_NOTAVAILABLE;
    SDL_Window* sdl = Win_GetSDLWindow(window);
    if (sdl == nullptr) return nullptr;
    SDL_GLContext ctx = SDL_GL_CreateContext(sdl);
    if (ctx == nullptr) {
        Win_OutputDebugString("D3D9_CreateDevice: ");
        Win_OutputDebugString(SDL_GetError());
        Win_OutputDebugString("\n");
        return nullptr;
    }
    SDL_GL_MakeCurrent(sdl, ctx);
    SDL_GL_SetSwapInterval(0);
    auto* dev = new (std::nothrow) D3D9_Device{window, ctx, params, D3D_OK, 0};
    if (dev == nullptr) {
        SDL_GL_DeleteContext(ctx);
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    glViewport(0, 0, params.backBufferWidth, params.backBufferHeight);
    *result = D3D_OK;
    return dev;
}

void D3D9_ReleaseDevice(D3D9_Device* device) {
    if (device == nullptr) return;
    SDL_GL_DeleteContext(device->context);
    delete device;
}

D3D9_RESULT D3D9_TestCooperativeLevel(D3D9_Device* device) { return device->cooperativeLevel; }

D3D9_RESULT D3D9_Reset(D3D9_Device* device, const D3D9_PresentParams& params) {
    if (device->cooperativeLevel == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    device->params = params;
    device->cooperativeLevel = D3D_OK;
    glViewport(0, 0, params.backBufferWidth, params.backBufferHeight);
    return D3D_OK;
}

const D3D9_PresentParams& D3D9_GetPresentParams(const D3D9_Device* device) { return device->params; }

D3D9_RESULT D3D9_BeginScene(D3D9_Device* device) {
    if (device->sceneDepth != 0) return D3DERR_INVALIDCALL;
    device->sceneDepth = 1;
    return D3D_OK;
}

D3D9_RESULT D3D9_EndScene(D3D9_Device* device) {
    if (device->sceneDepth == 0) return D3DERR_INVALIDCALL;
    device->sceneDepth = 0;
    return D3D_OK;
}

D3D9_RESULT D3D9_Clear(D3D9_Device*, uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        glClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                     float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glDepthMask(GL_TRUE);
        glClearDepth(z);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        glStencilMask(0xFF);
        glClearStencil(GLint(stencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask != 0) glClear(mask);
    return D3D_OK;
}

D3D9_RESULT D3D9_SetViewport(D3D9_Device* device, int x, int y, int width, int height, float minZ, float maxZ) {
    if (width <= 0 || height <= 0) return D3DERR_INVALIDCALL;
    // Direct3D counts rows from the top, OpenGL from the bottom.
    glViewport(x, device->params.backBufferHeight - (y + height), width, height);
    glDepthRangef(minZ, maxZ);
    return D3D_OK;
}

D3D9_RESULT D3D9_Present(D3D9_Device* device) {
    if (device->cooperativeLevel != D3D_OK) return D3DERR_DEVICELOST;
    SDL_GL_SwapWindow(Win_GetSDLWindow(device->window));
    return D3D_OK;
}

void D3D9_SetTestCooperativeLevel(D3D9_Device* device, D3D9_RESULT result) { device->cooperativeLevel = result; }

uint32_t D3D9_ReadBackPixel(D3D9_Device* device, int x, int y) {
    unsigned char rgba[4] = {0, 0, 0, 0};
    glReadBuffer(GL_BACK);
    glReadPixels(x, device->params.backBufferHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return (uint32_t(rgba[3]) << 24) | (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2];
}
