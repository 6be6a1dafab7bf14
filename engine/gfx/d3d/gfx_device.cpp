#include "engine/gfx/d3d/gfx_device.h"

#include "engine/core/kiv_debug.h"

GFX_Device* GFX_Device::s_instance = nullptr;
int GFX_Device::s_useCount = 0;

void GFX_Device::AddUser() {
    if (s_instance != nullptr) ++s_useCount;
}

GFX_Device* GFX_CreateDevice(const char*, Win_Window* window, int width, int height, int bitsPerPixel, bool windowed,
                             bool) {
    D3D9_PresentParams params{width, height, bitsPerPixel, windowed};
    D3D9_RESULT result = D3D_OK;
    D3D9_Device* d3d = D3D9_CreateDevice(window, params, &result);
    if (d3d == nullptr) {
        GFX_DXError(result, "CreateDevice");
        return nullptr;
    }
    auto* device = new GFX_Device();
    device->m_d3d = d3d;
    device->m_params = params;
    device->m_defaultMaterial = new GFX_Material(device);
    device->SetDepthBufferMode(0);
    GFX_Device::s_instance = device;
    GFX_Device::s_useCount = 0;  // the taker counts itself (AddUser)
    return device;
}

GFX_Device::~GFX_Device() {
    for (int i = 0; i < m_materialCount; ++i) delete m_materials[i];
    delete m_defaultMaterial;
    D3D9_ReleaseDevice(m_d3d);
}

void GFX_Device::Release() {
    if (s_instance == this && s_useCount > 0 && --s_useCount > 0) return;
    if (s_instance == this) s_instance = nullptr;
    delete this;
}

int GFX_Device::CheckDevice(int) {
    D3D9_RESULT r = D3D9_TestCooperativeLevel(m_d3d);
    if (r == D3D_OK) return 1;
    if (r == D3DERR_DEVICENOTRESET) {
        r = D3D9_Reset(m_d3d, m_params);
        if (r == D3D_OK) return 3;
        GFX_DXError(r, "Reset");
    }
    return 0;
}

int GFX_Device::QueryCaps(int query) {
    switch (query) {
        case 0:
            return m_params.windowed ? 0 : 1;
        case 1:
            return m_params.backBufferWidth;
        case 2:
            return m_params.backBufferHeight;
        case 5:
            return m_params.bitsPerPixel;
        case 6:
            return 24;
        default:
            return 0;
    }
}

void GFX_Device::SetDepthBufferMode(uint32_t mode) { m_depthMode = mode; }

void GFX_Device::SetViewport(int x, int y, int width, int height) {
    D3D9_RESULT r = D3D9_SetViewport(m_d3d, x, y, width, height, 0.0f, 1.0f);
    if (r != D3D_OK) GFX_DXError(r, "SetViewport");
}

GFX_Material* GFX_Device::CreateMaterial() {
    if (m_materialCount == int(sizeof(m_materials) / sizeof(m_materials[0]))) return nullptr;
    auto* m = new GFX_Material(this);
    m_materials[m_materialCount++] = m;
    return m;
}

bool GFX_Device::BeginScene() {
    // Scenes nest; only the outermost reaches the device.
    if (m_sceneDepth++ > 0) return true;
    D3D9_RESULT r = D3D9_BeginScene(m_d3d);
    if (r != D3D_OK) {
        GFX_DXError(r, "BeginScene");
        m_sceneDepth = 0;
        return false;
    }
    return true;
}

bool GFX_Device::EndScene() {
    if (m_sceneDepth == 0) return false;
    if (--m_sceneDepth > 0) return true;
    D3D9_RESULT r = D3D9_EndScene(m_d3d);
    if (r == D3D_OK) r = D3D9_Present(m_d3d);
    if (r != D3D_OK) {
        GFX_DXError(r, "Present");
        return false;
    }
    return true;
}

void GFX_Device::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) {
    D3D9_Clear(m_d3d, flags, argb, z, stencil);
}

void GFX_Device::SetTestDeviceState(D3D9_RESULT result) { D3D9_SetTestCooperativeLevel(m_d3d, result); }
