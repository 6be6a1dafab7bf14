/*
 * Describes one display adapter and answers questions about it from that record alone. The
 * machine's record is built on first use from SDL's display modes and fixed capability and format
 * tables, then kept for the process. Create copies either that record or the installed one into
 * the new object, so installing another affects only objects created afterwards. The mode and
 * format queries search the arrays the copied record points to.
 */
#include "platform/d3d9/d3d9_adapter.h"

#include <SDL2/SDL.h>

#include <new>
#include <vector>

#include "platform/d3d9/d3d9_device.h"

namespace {

// Null means the machine's own record. The pointer is borrowed, not owned.
const D3D9_AdapterDesc* g_override = nullptr;

// The adapter record keeps only pointers to these tables, so they have to last as long as the
// process.
const uint32_t kTextureFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,   D3DFMT_R5G6B5,
                                    D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8,
                                    D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_DXT1,
                                    D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
const uint32_t kRenderTargetFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                         D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4};
const uint32_t kDepthFormats[] = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32};

bool Contains(const uint32_t* list, uint32_t count, uint32_t value) {
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == value) return true;
    return false;
}

// The answers are fixed and no driver is asked, so they can be given before an OpenGL context
// exists.
D3D9_Caps MachineCaps() {
    D3D9_Caps c{};
    c.maxTextureWidth = c.maxTextureHeight = 4096;
    c.maxTextureAspectRatio = 0;
    c.maxAnisotropy = 16;
    c.maxSimultaneousTextures = D3D9_MAX_STAGES;
    c.maxTextureBlendStages = D3D9_MAX_STAGES;
    // Token-stream shaders of version 1.1 are translated into GLSL.
    c.vertexShaderVersion = 0x101;
    c.pixelShaderVersion = 0x101;
    // Each operation sets the bit of its own number, and shifting 1u works only for numbers below
    // 32.
    for (uint32_t op :
         {D3DTOP_DISABLE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, D3DTOP_MODULATE, D3DTOP_MODULATE2X,
          D3DTOP_MODULATE4X, D3DTOP_ADD, D3DTOP_ADDSIGNED, D3DTOP_ADDSIGNED2X, D3DTOP_SUBTRACT,
          D3DTOP_ADDSMOOTH, D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDTEXTUREALPHA, D3DTOP_BLENDFACTORALPHA,
          D3DTOP_BLENDCURRENTALPHA, D3DTOP_DOTPRODUCT3, D3DTOP_MULTIPLYADD, D3DTOP_LERP})
        c.textureOps |= 1u << op;
    c.squareOnly = false;
    c.pow2Only = false;
    c.cubeTextures = true;
    c.mipMaps = true;
    c.tempArgument = true;
    c.blendDestColor = c.blendSrcColor = true;
    c.blendOp = true;
    c.wBuffer = false;
    c.depthBias = true;
    c.slopeScaleDepthBias = true;
    c.mipLodBias = true;
    c.anisotropy = true;
    c.fogTable = true;
    c.fogVertex = true;
    c.wFog = true;
    c.fogRange = true;
    c.alphaGreaterEqual = true;
    c.minLinear = c.magLinear = true;
    c.minAnisotropic = c.magAnisotropic = true;
    c.mipLinear = c.mipPoint = true;
    return c;
}

// Keeps the mode list next to the record that points into it, so both live equally long.
struct MachineAdapter {
    D3D9_AdapterDesc desc{};
    std::vector<D3D9_DisplayMode> modes;
};

// A display can list one size at several refresh rates. The rate is stored as 0 here, so 1920 x
// 1080 at 60 and at 144 Hz becomes a single entry.
void AddMode(std::vector<D3D9_DisplayMode>& modes, uint32_t w, uint32_t h, uint32_t format) {
    for (const D3D9_DisplayMode& m : modes)
        if (m.width == w && m.height == h && m.format == format) return;
    modes.push_back({w, h, 0, format});
}

// Built once and never freed, so references to it stay valid. The first call fixes the answer: if
// SDL's video is not started by then, the fallback modes stay for good.
const D3D9_AdapterDesc& BuildMachineAdapter() {
    static MachineAdapter* adapter = nullptr;
    if (adapter != nullptr) return adapter->desc;
    adapter = new MachineAdapter();
    D3D9_AdapterDesc& d = adapter->desc;
    d.caps = MachineCaps();
    // Stands in when SDL cannot tell the desktop's size.
    d.desktopMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
            d.desktopMode = {uint32_t(desktop.w), uint32_t(desktop.h), uint32_t(desktop.refresh_rate),
                             D3DFMT_X8R8G8B8};
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
            int bits = SDL_BITSPERPIXEL(m.format);
            // Modes of 24 bits or more count as X8R8G8B8 and those of 16 as R5G6B5; other depths,
            // such as 8 or 15 bits, are skipped.
            uint32_t format = bits >= 24   ? uint32_t(D3DFMT_X8R8G8B8)
                              : bits == 16 ? uint32_t(D3DFMT_R5G6B5)
                                           : 0u;
            if (format == 0) continue;
            AddMode(adapter->modes, uint32_t(m.w), uint32_t(m.h), format);
            // An OpenGL context draws 16-bit frames on any display.
            AddMode(adapter->modes, uint32_t(m.w), uint32_t(m.h), D3DFMT_R5G6B5);
        }
    }
    if (adapter->modes.empty()) {
        // A display that lists no modes (offscreen, some window systems) can
        // still show any window up to its desktop size.
        static const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}};
        for (auto& s : sizes) {
            // A 1024 x 768 desktop keeps the first three sizes and drops both that are 1280 wide.
            if (s[0] > d.desktopMode.width || s[1] > d.desktopMode.height) continue;
            AddMode(adapter->modes, s[0], s[1], D3DFMT_X8R8G8B8);
            AddMode(adapter->modes, s[0], s[1], D3DFMT_R5G6B5);
        }
        // AddMode ignores this when the desktop has one of the sizes above.
        AddMode(adapter->modes, d.desktopMode.width, d.desktopMode.height, D3DFMT_X8R8G8B8);
    }
    // Taken after the last AddMode, because a push_back can move the array.
    d.modes = adapter->modes.data();
    d.modeCount = uint32_t(adapter->modes.size());
    // A fixed 512 MiB, which is 536870912 bytes.
    d.videoMemory = 512ull << 20;
    d.canWindow = true;
    d.textureFormats = kTextureFormats;
    d.textureFormatCount = sizeof(kTextureFormats) / sizeof(kTextureFormats[0]);
    d.renderTargetFormats = kRenderTargetFormats;
    d.renderTargetFormatCount = sizeof(kRenderTargetFormats) / sizeof(kRenderTargetFormats[0]);
    d.depthFormats = kDepthFormats;
    d.depthFormatCount = sizeof(kDepthFormats) / sizeof(kDepthFormats[0]);
    d.forcedCreateResult = D3D_OK;
    d.noClipControl = false;
    return d;
}

}  // namespace

const D3D9_AdapterDesc& D3D9_DefaultAdapterDesc() {
    return BuildMachineAdapter();
}

void D3D9_SetAdapterDesc(const D3D9_AdapterDesc* desc) {
    g_override = desc;
}

D3D9_Object* D3D9_Object::Create(uint32_t sdkVersion) {
    if (sdkVersion != D3D9_SDK_VERSION) return nullptr;
    auto* object = new (std::nothrow) D3D9_Object();
    if (object == nullptr) return nullptr;
    object->m_desc = g_override != nullptr ? *g_override : D3D9_DefaultAdapterDesc();
    return object;
}

// There is no reference count, so one call destroys the object. Devices created from it keep a
// pointer back to it and must be released first.
void D3D9_Object::Release() {
    delete this;
}

uint32_t D3D9_Object::GetAdapterModeCount(uint32_t adapter, uint32_t format) const {
    if (adapter != 0) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_desc.modeCount; ++i)
        if (m_desc.modes[i].format == format) ++n;
    return n;
}

D3D9_RESULT D3D9_Object::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index,
                                          D3D9_DisplayMode* mode) const {
    if (adapter != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
    // The index counts only modes of the wanted format. If the list holds formats A, B, A, then
    // index 1 for A gives the third entry; an index past the last match ends in the error below.
    for (uint32_t i = 0; i < m_desc.modeCount; ++i) {
        if (m_desc.modes[i].format != format) continue;
        if (index-- == 0) {
            *mode = m_desc.modes[i];
            return D3D_OK;
        }
    }
    return D3DERR_INVALIDCALL;
}

D3D9_RESULT D3D9_Object::GetAdapterDisplayMode(uint32_t adapter, D3D9_DisplayMode* mode) const {
    if (adapter != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
    *mode = m_desc.desktopMode;
    return D3D_OK;
}

D3D9_RESULT D3D9_Object::GetDeviceCaps(uint32_t adapter, D3D9_Caps* caps) const {
    if (adapter != 0 || caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = m_desc.caps;
    return D3D_OK;
}

D3D9_RESULT D3D9_Object::CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t usage, D3D9_ResourceType type,
                                           uint32_t format) const {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    bool ok;
    // Depth-stencil usage is tested first, so it decides when both usage bits are set. The display
    // format plays no part.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        ok = Contains(m_desc.depthFormats, m_desc.depthFormatCount, format);
    else if (usage & D3DUSAGE_RENDERTARGET)
        ok = Contains(m_desc.renderTargetFormats, m_desc.renderTargetFormatCount, format);
    else
        ok = Contains(m_desc.textureFormats, m_desc.textureFormatCount, format);
    if (type == D3DRTYPE_CUBETEXTURE && !m_desc.caps.cubeTextures) ok = false;
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

D3D9_RESULT D3D9_Object::CheckDepthStencilMatch(uint32_t adapter, uint32_t, uint32_t,
                                                uint32_t depthFormat) const {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    // A listed depth format goes with every render target format, so the other arguments are
    // ignored.
    return Contains(m_desc.depthFormats, m_desc.depthFormatCount, depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}
