// GFX_Device: the engine's one graphics service.
//
// The full device (state cache, transforms, lights, textures, buffers, passes,
// shaders, text) is built on our Direct3D 9 stand-in. What exists so far is
// what the application shell needs: creation on the window, the per-frame
// device check with lost / reset handling, display queries, scenes, clears,
// the viewport, depth mode and the two materials the default buffer keeps.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9_device.h"

struct Win_Window;
class GFX_Device;

// The drawing state object of CreateMaterial; only its identity is used so far.
class GFX_Material {
public:
    explicit GFX_Material(GFX_Device* owner) : m_owner(owner) {}
    GFX_Device* GetDevice() const { return m_owner; }

private:
    GFX_Device* m_owner;
};

class GFX_Device {
public:
    // The process-wide device and its use count.
    static GFX_Device* GetInstance() { return s_instance; }
    static void AddUser();

    virtual ~GFX_Device();

    // 0 lost, 1 ready, 2 ready again after a change, 3 reset just done.
    virtual int CheckDevice(int previousState);
    // 0 full screen, 1/2 back-buffer width/height, 3/4 max texture size,
    // 5 bits per pixel, 6 depth bits, 7 mix modes, 8 shader level, 9 stats.
    virtual int QueryCaps(int query);
    virtual void SetDepthBufferMode(uint32_t mode);
    virtual void SetViewport(int x, int y, int width, int height);
    virtual GFX_Material* GetDefaultMaterial() { return m_defaultMaterial; }
    virtual GFX_Material* CreateMaterial();
    virtual bool BeginScene();
    virtual bool EndScene();
    virtual void Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil);
    // One user fewer; the last destroys the device.
    virtual void Release();

    D3D9_Device* GetD3DDevice() const { return m_d3d; }
    // Test hook: what the underlying device answers its cooperative-level test.
    void SetTestDeviceState(D3D9_RESULT result);

private:
    friend GFX_Device* GFX_CreateDevice(const char*, Win_Window*, int, int, int, bool, bool);
    GFX_Device() = default;

    static GFX_Device* s_instance;
    static int s_useCount;

    D3D9_Device* m_d3d = nullptr;
    D3D9_PresentParams m_params{};
    GFX_Material* m_defaultMaterial = nullptr;
    GFX_Material* m_materials[64] = {};
    int m_materialCount = 0;
    uint32_t m_depthMode = 0;
    int m_sceneDepth = 0;
};

// Creates the device on the window and makes it the process-wide instance;
// the taker counts itself as a user with AddUser. Null when no device can be made.
GFX_Device* GFX_CreateDevice(const char* options, Win_Window* window, int width, int height, int bitsPerPixel,
                             bool windowed, bool fitWindow);
