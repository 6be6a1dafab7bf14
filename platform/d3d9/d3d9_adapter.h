// The Direct3D object: what the display adapter offers, and device creation.
//
// An adapter is described by a plain record (capabilities, display modes,
// desktop mode, video memory, usable formats). The process uses the record of
// the real adapter unless a test installs its own, so the engine's choice of
// modes, formats and its creation fall-backs can be run against any adapter.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9_result.h"
#include "platform/d3d9/d3d9_types.h"

struct Win_Window;
class D3D9_Device;

struct D3D9_AdapterDesc {
    D3D9_Caps caps;
    const D3D9_DisplayMode* modes;  // every mode of every display format
    uint32_t modeCount;
    D3D9_DisplayMode desktopMode;
    // Video memory; what a device leaves for textures is this less its swap chain.
    uint64_t videoMemory;
    bool canWindow;
    const uint32_t* textureFormats;  // usable as textures
    uint32_t textureFormatCount;
    const uint32_t* renderTargetFormats;  // usable as render-target textures
    uint32_t renderTargetFormatCount;
    const uint32_t* depthFormats;  // usable as depth-stencil surfaces
    uint32_t depthFormatCount;
    // Every device creation answers this when it is not D3D_OK (tests).
    D3D9_RESULT forcedCreateResult;
    // Devices map clip depth 0..1 in their own programs even where the context
    // could do it (tests of that path).
    bool noClipControl;
};

// The description of the machine's adapter (OpenGL 3.3 on SDL2).
const D3D9_AdapterDesc& D3D9_DefaultAdapterDesc();
// Installs the description later Direct3D objects report; null restores the
// machine's. The record and its arrays must outlive those objects.
void D3D9_SetAdapterDesc(const D3D9_AdapterDesc* desc);

class D3D9_Object {
  public:
    // The Direct3D object for an SDK version; null for an unknown version.
    static D3D9_Object* Create(uint32_t sdkVersion);
    void Release();

    uint32_t GetAdapterCount() const { return 1; }
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) const;
    D3D9_RESULT EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index,
                                 D3D9_DisplayMode* mode) const;
    D3D9_RESULT GetAdapterDisplayMode(uint32_t adapter, D3D9_DisplayMode* mode) const;
    D3D9_RESULT GetDeviceCaps(uint32_t adapter, D3D9_Caps* caps) const;
    // D3D_OK when the format is usable for the usage (0, render target or depth stencil)
    // and resource type on a display of adapterFormat; D3DERR_NOTAVAILABLE otherwise.
    D3D9_RESULT CheckDeviceFormat(uint32_t adapter, uint32_t adapterFormat, uint32_t usage,
                                  D3D9_ResourceType type, uint32_t format) const;
    D3D9_RESULT CheckDepthStencilMatch(uint32_t adapter, uint32_t adapterFormat, uint32_t renderTargetFormat,
                                       uint32_t depthFormat) const;
    // Creates a device drawing into the window. *device is null on failure.
    D3D9_RESULT CreateDevice(uint32_t adapter, Win_Window* window, const D3D9_PresentParams& params,
                             D3D9_Device** device);

    const D3D9_AdapterDesc& GetDesc() const { return m_desc; }

  private:
    D3D9_Object() = default;
    D3D9_AdapterDesc m_desc{};
};

constexpr uint32_t D3D9_SDK_VERSION = 31;
