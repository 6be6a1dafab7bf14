// GFX_Device: creation on the adapter, display modes, the lost-device reset,
// re-creation for mode changes and window resizes, and the gamma ramp.
#include <SDL2/SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "platform/win/win_window.h"

// ---------------------------------------------------------------------------------------
// Adapter facts

uint32_t GFX_FormatBits(uint32_t f) {
    switch (f) {
        case 20:
            return 24;
        case 21:
        case 22:
        case 62:
        case 63:
        case 64:
        case 71:
        case 75:
        case 77:
        case 79:
        case 102:
            return 32;
        case 23:
        case 24:
        case 25:
        case 26:
        case 29:
        case 30:
        case 40:
        case 51:
        case 60:
        case 61:
        case 70:
        case 73:
        case 80:
        case 101:
            return 16;
        case 27:
        case 28:
        case 41:
        case 50:
        case 52:
            return 8;
        default:
            break;
    }
    if (f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5 ||
        f == D3D9_FourCC('Y', 'U', 'Y', '2') || f == D3D9_FourCC('U', 'Y', 'V', 'Y'))
        return 16;
    // 0 stands for a format that is in none of the groups above.
    return 0;
}

GFX_Caps GFX_SummariseCaps(const D3D9_Caps& c) {
    GFX_Caps g{};
    // textureOps holds one bit per texture operation, at the operation's own number; op gives that
    // bit as 0 or 1, so it can be shifted into place below.
    auto op = [&](uint32_t o) { return (c.textureOps >> o) & 1u; };
    // These bits are set whatever the adapter reports; the tests below add the others.
    g.features = 1u | 1u << 3 | 1u << 10 | 1u << 12 | 1u << 13 | 1u << 14 | 1u << 15 | 1u << 18;
    if (op(D3DTOP_DOTPRODUCT3) && c.maxSimultaneousTextures > 2) g.features |= 1u << 1;
    if (c.cubeTextures && c.maxSimultaneousTextures > 1) g.features |= 1u << 2;
    if (op(D3DTOP_MODULATE4X)) g.features |= 1u << 4;
    if (op(D3DTOP_MODULATE2X)) g.features |= 1u << 5;
    bool multiplicative = c.blendDestColor && c.blendSrcColor;
    if (multiplicative) g.features |= 1u << 6;
    if (c.depthBias) g.features |= 1u << 7;
    if (c.wBuffer) g.features |= 1u << 8;
    if (op(D3DTOP_ADDSMOOTH)) g.features |= 1u << 11;
    g.minTextureWidth = g.minTextureHeight = 2;
    // A reported limit of 0 is replaced by 4096, so code that reads the summary does not meet a
    // maximum of zero.
    g.maxTextureWidth = c.maxTextureWidth != 0 ? c.maxTextureWidth : 4096;
    g.maxTextureHeight = c.maxTextureHeight != 0 ? c.maxTextureHeight : 4096;
    if (c.squareOnly) {
        g.aspectExponent = 0;
    } else if (c.maxTextureAspectRatio == 0) {
        // No limit reported. The computed exponents below cannot be -1, since the smallest ratio
        // that is not a power of two is 3 and gives -2.
        g.aspectExponent = -1;
    } else {
        // ceil(log2(ratio)) at most 31; negative when the ratio is not a power of two.
        const int e = std::min(int(std::bit_width(c.maxTextureAspectRatio - 1)), 31);
        // A ratio of 8 gives bit_width(7) = 3 and stays 3; a ratio of 6 gives bit_width(5) = 3 and
        // becomes -3.
        g.aspectExponent = std::has_single_bit(c.maxTextureAspectRatio) ? e : -e;
    }
    g.simultaneousTextures = c.maxSimultaneousTextures;
    // A filter is taken when both minifying and magnifying support it, the best kind first, so the
    // two are the same kind in each branch.
    if (c.anisotropy && c.minAnisotropic && c.magAnisotropic) {
        g.minFilter = g.magFilter = D3DTEXF_ANISOTROPIC;
        g.maxAnisotropy = c.maxAnisotropy;
    } else if (c.minLinear && c.magLinear) {
        g.minFilter = g.magFilter = D3DTEXF_LINEAR;
    } else {
        g.minFilter = g.magFilter = D3DTEXF_POINT;
    }
    g.mipFilter = !c.mipMaps    ? D3DTEXF_NONE
                  : c.mipLinear ? D3DTEXF_LINEAR
                  : c.mipPoint  ? D3DTEXF_POINT
                                : D3DTEXF_NONE;
    g.textureOps =
        uint8_t((c.cubeTextures ? 1 : 0) | (c.tempArgument ? 2 : 0) | op(D3DTOP_LERP) << 2 |
                op(D3DTOP_MULTIPLYADD) << 3 | op(D3DTOP_DOTPRODUCT3) << 4 | op(D3DTOP_MODULATE2X) << 5 |
                op(D3DTOP_MODULATE4X) << 6 | op(D3DTOP_ADDSMOOTH) << 7);
    g.raster = uint8_t((multiplicative ? 1 : 0) | (c.blendOp ? 2 : 0) | 4 | (c.wBuffer ? 8 : 0) |
                       (c.mipMaps ? 16 : 0) | (c.depthBias ? 32 : 0) | (c.slopeScaleDepthBias ? 64 : 0) |
                       (c.mipLodBias ? 128 : 0));
    // PostCreationSetup tests two of these bits: 0x80 to allow vertex shaders and 0x10 before it
    // sets the alpha test states. Moving a bit means changing its test there.
    g.fogShader =
        uint8_t((c.wFog ? 1 : 0) | (c.fogRange ? 2 : 0) | (c.fogTable ? 4 : 0) | (c.fogVertex ? 8 : 0) |
                (c.alphaGreaterEqual ? 16 : 0) | 32 | (c.pixelShaderVersion >= 0x101 ? 64 : 0) |
                (c.vertexShaderVersion >= 0x101 ? 128 : 0));
    return g;
}

int GFX_EnumerateModes(const D3D9_Object* d3d, GFX_AdapterMode* modes, int capacity) {
    int count = 0;
    bool full = false;
    for (uint32_t format : {uint32_t(D3DFMT_A8R8G8B8), uint32_t(D3DFMT_X8R8G8B8), uint32_t(D3DFMT_R5G6B5)}) {
        uint32_t n = d3d->GetAdapterModeCount(0, format);
        for (uint32_t i = 0; i < n; ++i) {
            D3D9_DisplayMode m;
            if (d3d->EnumAdapterModes(0, format, i, &m) != D3D_OK) continue;
            // Width limits and the ratio test together decide what a player can pick: 16:9, 4:3 or
            // 5:4. Cross-multiplying keeps the test exact: 1280x1024 passes as 1280 * 4 = 1024 *
            // 5, while 1366x768 fails, as 1366 * 9 is 12294 and 768 * 16 is 12288.
            if (m.width < 640 || m.width > 1600) continue;
            bool ratio =
                m.width * 9 == m.height * 16 || m.width * 3 == m.height * 4 || m.width * 4 == m.height * 5;
            if (!ratio) continue;
            // The adapter can list one size several times with different refresh rates. The
            // comparison leaves the rate out and the entry stores 0 for it, so those become one
            // mode.
            bool seen = false;
            for (int j = 0; j < count; ++j)
                if (modes[j].width == m.width && modes[j].height == m.height && modes[j].format == format)
                    seen = true;
            if (seen) continue;
            if (count == capacity) {
                full = true;  // the list is bounded; later modes are left out
                continue;
            }
            modes[count++] = {m.width, m.height, 0, format};
        }
    }
    if (full) KIV_DebugPrint("More than %d display modes; the rest are not listed\n", capacity);
    // Formats go by descending number, so R5G6B5 modes come before the 32-bit ones, each group
    // from small to large. GFX_ChooseModeIndex starts from entry 0, so this order affects what it
    // picks.
    std::sort(modes, modes + count, [](const GFX_AdapterMode& a, const GFX_AdapterMode& b) {
        if (a.format != b.format) return a.format > b.format;
        if (a.width != b.width) return a.width < b.width;
        return a.height < b.height;
    });
    return count;
}

bool GFX_DisplayCanShow(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return false;
    // The adapter knows the display's modes only once the video system runs.
    if (!Win_InitVideo()) return false;
    D3D9_Object* d3d = D3D9_Object::Create(D3D9_SDK_VERSION);
    if (d3d == nullptr) return false;
    const D3D9_AdapterDesc& desc = d3d->GetDesc();
    // The size has to fit inside the desktop or a listed mode, not equal it. Width and height must
    // fit the same mode.
    bool fits = width <= desc.desktopMode.width && height <= desc.desktopMode.height;
    for (uint32_t i = 0; i < desc.modeCount && !fits; ++i)
        fits = width <= desc.modes[i].width && height <= desc.modes[i].height;
    // desc refers to data reached through the object, so the release waits until the last use of
    // it.
    d3d->Release();
    return fits;
}

int GFX_ChooseModeIndex(const GFX_AdapterMode* modes, int count, uint32_t width, uint32_t height,
                        uint32_t bits) {
    // With an empty list there is no index to give; ChooseMode turns the -1 into a null mode.
    if (count <= 0) return -1;
    for (int i = 0; i < count; ++i)
        if (modes[i].width == width && modes[i].height == height && GFX_FormatBits(modes[i].format) == bits)
            return i;
    int candidate = 0;
    // How far a mode lies above (positive) or below (negative) the request. The 64-bit signed type
    // matters: in unsigned arithmetic a smaller mode would wrap to a huge distance.
    auto value = [&](const GFX_AdapterMode& m, int which) {
        return which == 0   ? int64_t(GFX_FormatBits(m.format)) - bits
               : which == 1 ? int64_t(m.width) - width
                            : int64_t(m.height) - height;
    };
    // No exact match: a mode replaces the candidate when it is at least as near in bits, width and
    // height alike, without crossing from one side of the request to the other. For 900x700 at 32
    // bits, 800x600 (-100, -100) replaces 640x480 (-260, -220), but 1024x768 (+124, +68) does not
    // replace 800x600.
    for (int i = 0; i < count; ++i) {
        const GFX_AdapterMode& m = modes[i];
        const GFX_AdapterMode& c = modes[candidate];
        if (m.width == c.width && m.height == c.height && m.format == c.format) continue;
        bool replace = true;
        for (int k = 0; k < 3; ++k) {
            int64_t mv = value(m, k), cv = value(c, k);
            if (!(mv > 0 ? cv >= mv : mv >= cv)) replace = false;
        }
        if (replace) candidate = i;
    }
    return candidate;
}

uint16_t GFX_GammaRampEntry(int i, float g) {
    // Written as a negated >= so that NaN, which fails each comparison, becomes 0 as well.
    if (!(g >= 0.0f)) g = 0.0f;
    if (g > 2.0f) g = 2.0f;
    double x = double(i) / 255.0;
    // Zero is handled apart because 1 / g would divide by it; the ramp is then black up to its
    // last entry. Larger g brightens: with g = 2, entry 64 is 32831, against about 16448 with g =
    // 1.
    double v = g == 0.0f ? (i == 255 ? 1.0 : 0.0) : std::pow(x, 1.0 / double(g));
    return uint16_t(std::trunc(65535.0 * v));
}

// ---------------------------------------------------------------------------------------
// Creation

void GFX_Device::ReadOptions(const char* options) {
    // This assigns the whole option byte, so it has to run before SetRequestedMode, which adds the
    // windowed bit to it.
    m_options = GFX_OPT_VSHADERS | GFX_OPT_PSHADERS | GFX_OPT_BUMP | GFX_OPT_FOG;
    if (options == nullptr) return;
    char text[256];
    std::strncpy(text, options, 255);
    // strncpy writes no terminator when the text fills the 255 characters.
    text[255] = '\0';
    char* token = text;
    for (char* p = text;; ++p) {
        if (*p == ' ' || *p == '-' || *p == '\0') {
            // Remembered before the separator is overwritten, or each token would look like the
            // last. The terminator counts as a separator so that the last token is tested too.
            bool end = *p == '\0';
            *p = '\0';
            if (std::strcmp(token, "novshaders") == 0) m_options &= uint8_t(~GFX_OPT_VSHADERS);
            if (std::strcmp(token, "nopshaders") == 0) m_options &= uint8_t(~GFX_OPT_PSHADERS);
            if (end) break;
            token = p + 1;
        }
    }
}

bool GFX_Device::SetRequestedMode(int width, int height, int bits, bool windowed, bool fit) {
    if (width == 0) {
        // The one way to get false: no size given and no fitting asked for. Otherwise missing
        // parts are filled in: 0x0 with fit becomes 800x600, 0x768 becomes 800x768 and 1024x0
        // becomes 1024x600.
        if (!fit && height == 0) return false;  // nothing changes
        width = 800;
    }
    if (height == 0) height = 600;
    if (bits == 0) bits = 32;
    m_reqWidth = uint32_t(width);
    m_reqHeight = uint32_t(height);
    m_reqBits = uint32_t(bits);
    // A provisional size; PostCreationSetup replaces it with that of the real back buffer.
    m_bbWidth = m_reqWidth;
    m_bbHeight = m_reqHeight;
    if (windowed)
        m_options |= GFX_OPT_WINDOWED;
    else
        m_options &= uint8_t(~GFX_OPT_WINDOWED);
    m_fitWindow = fit;
    if (windowed && fit) FitWindow(true);
    return true;
}

void GFX_Device::EnumerateAdapter() {
    D3D9_Caps caps{};
    m_d3dObject->GetDeviceCaps(0, &caps);
    m_adapterCaps = GFX_SummariseCaps(caps);
    // This list serves full screen; a windowed device takes the desktop mode fetched below.
    m_modeCount = GFX_EnumerateModes(m_d3dObject, m_modes, GFX_MAX_MODES);
    D3D9_DisplayMode desktop{};
    m_d3dObject->GetAdapterDisplayMode(0, &desktop);
    m_desktopMode = {desktop.width, desktop.height, desktop.refreshRate, desktop.format};
}

const GFX_AdapterMode* GFX_Device::ChooseMode() const {
    // A window shares the screen with the desktop, so it takes the desktop's format and the
    // requested bits have no say.
    if (m_options & GFX_OPT_WINDOWED) return &m_desktopMode;
    int i = GFX_ChooseModeIndex(m_modes, m_modeCount, m_reqWidth, m_reqHeight, m_reqBits);
    return i >= 0 ? &m_modes[i] : nullptr;
}

void GFX_Device::FillPresentParams() {
    const GFX_AdapterMode* mode = ChooseMode();
    // The option is a wish and canWindow the adapter's answer. The device can thus be full screen
    // with the option set, which is why UpdateWindowedBit goes by m_pp.
    bool windowed = (m_options & GFX_OPT_WINDOWED) && m_d3dObject->GetDesc().canWindow;
    m_pp = D3D9_PresentParams{};
    if (mode != nullptr) {
        m_pp.backBufferWidth = mode->width;
        m_pp.backBufferHeight = mode->height;
        m_pp.backBufferFormat = mode->format;
    }
    if (windowed) {
        int w = 0, h = 0;
        Win_GetClientSize(m_window, &w, &h);
        // In a window the back buffer follows the client area, not the mode chosen above. A side
        // of 0 falls back to the requested size, since a back buffer needs a real one.
        m_pp.backBufferWidth = uint32_t(w > 0 ? w : int(m_reqWidth));
        m_pp.backBufferHeight = uint32_t(h > 0 ? h : int(m_reqHeight));
    }
    m_pp.backBufferCount = 2;
    m_pp.windowed = windowed;
    m_pp.enableAutoDepthStencil = true;
    // Stays in force when none of the formats below passes both checks.
    m_pp.autoDepthStencilFormat = D3DFMT_D16;
    // In order of preference: the first format that the adapter supports as a depth surface and
    // that matches the back buffer format wins.
    for (uint32_t f : {uint32_t(D3DFMT_D24S8), uint32_t(D3DFMT_D24X8), uint32_t(D3DFMT_D24X4S4),
                       uint32_t(D3DFMT_D32), uint32_t(D3DFMT_D16), uint32_t(D3DFMT_D15S1)}) {
        if (m_d3dObject->CheckDeviceFormat(0, m_pp.backBufferFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                           f) == D3D_OK &&
            m_d3dObject->CheckDepthStencilMatch(0, m_pp.backBufferFormat, m_pp.backBufferFormat, f) ==
                D3D_OK) {
            m_pp.autoDepthStencilFormat = f;
            break;
        }
    }
}

bool GFX_Device::CreateD3DDevice() {
    EnumerateAdapter();
    // Tries until a device is made with enough texture memory, an error of another kind comes up
    // or no smaller mode is left. m_d3d is set on success alone, so a failure leaves it as it was.
    for (;;) {
        FillPresentParams();
        D3D9_Device* device = nullptr;
        D3D9_RESULT r = m_d3dObject->CreateDevice(0, m_window, m_pp, &device);
        if (r == D3D_OK) {
            if (device->GetAvailableTextureMem() >= GFX_MIN_TEXTURE_MEMORY) {
                m_d3d = device;
                break;
            }
            device->Release();
            // A device with too little texture memory is handled like a creation that ran out of
            // it, so both take the same path to a smaller mode.
            r = D3DERR_OUTOFVIDEOMEMORY;
        }
        if (r != D3DERR_OUTOFVIDEOMEMORY) {
            GFX_DXError(r, "IDirec3D9::CreateDevice");
            return false;
        }
        // Too little memory left for textures: a smaller mode, then a smaller depth.
        if (m_reqWidth != 640 || m_reqHeight != 480) {
            // From 1024x768 at 32 bits the tries are 640x480 at 32, then 640x480 at 16, then
            // failure, so the loop ends after three at most.
            m_reqWidth = 640;
            m_reqHeight = 480;
        } else if (m_reqBits != 16) {
            m_reqBits = 16;
        } else {
            return false;
        }
        m_bbWidth = m_reqWidth;
        m_bbHeight = m_reqHeight;
        // A windowed back buffer takes the client size, so the window must shrink too or the next
        // try would ask for the same memory.
        if ((m_options & GFX_OPT_WINDOWED) && m_fitWindow) FitWindow(true);
    }
    UpdateWindowedBit();
    FitWindow(m_fitWindow);
    RegisterFormats();
    PostCreationSetup();
    CreateTextBuffers();
    return true;
}

void GFX_Device::UpdateWindowedBit() {
    if (m_pp.windowed)
        m_stateBits |= GFX_STATE_WINDOWED;
    else
        m_stateBits &= uint8_t(~GFX_STATE_WINDOWED);
}

void GFX_Device::FitWindow(bool fit) {
    SDL_Window* sdl = Win_GetSDLWindow(m_window);
    if (sdl == nullptr) return;
    // Without fit the window is left alone, but the stored rectangles below are still brought up
    // to date.
    if (fit) {
        int w = int(m_reqWidth != 0 ? m_reqWidth : m_bbWidth),
            h = int(m_reqHeight != 0 ? m_reqHeight : m_bbHeight);
        // The origin is the top left corner of the display the window is on.
        SDL_Rect display{0, 0, 0, 0};
        const int index = SDL_GetWindowDisplayIndex(sdl);
        // If the display cannot be found its rectangle is all zero; the window then goes by origin
        // 0, 0 and the right and bottom limits are skipped.
        if (index < 0 || SDL_GetDisplayBounds(index, &display) != 0) display = SDL_Rect{0, 0, 0, 0};
        int x = display.x, y = display.y;
        if (m_options & GFX_OPT_WINDOWED) {
            int cx = 0, cy = 0, cw = 0, ch = 0;
            SDL_GetWindowPosition(sdl, &cx, &cy);
            SDL_GetWindowSize(sdl, &cw, &ch);
            // Keeps the window's centre: at x = 100 and 800 wide, a change to 640 gives 100 + 400
            // - 320 = 180.
            x = cx + cw / 2 - w / 2;
            y = cy + ch / 2 - h / 2;
            // Centred, but kept on the display: a window grown about its
            // old centre would otherwise hang over the display's right or
            // bottom edge (or its left or top one) and lose that part.
            if (display.w > 0) x = std::min(x, display.x + display.w - w);
            if (display.h > 0) y = std::min(y, display.y + display.h - h);
            // The left and top limits come last so that they win for a window larger than the
            // display: 1600 wide on 1280 may first be moved to -320 and then ends at 0, with its
            // corner in view.
            x = std::max(x, display.x);
            y = std::max(y, display.y);
        }
        SDL_SetWindowSize(sdl, w, h);
        SDL_SetWindowPosition(sdl, x, y);
    }
    // Read back, since the window system may have given another size or place than asked. Recreate
    // uses this rectangle to put the window back.
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &h);
    m_windowRect[0] = x;
    m_windowRect[1] = y;
    m_windowRect[2] = x + w;
    m_windowRect[3] = y + h;
    Win_GetClientSize(m_window, &w, &h);
    m_clientRect[0] = m_clientRect[1] = 0;
    m_clientRect[2] = w;
    m_clientRect[3] = h;
}

void GFX_Device::ApplyDepthFormatFacts(uint32_t f) {
    m_stencilBits = 0;
    switch (f) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            m_depthBits = 16;
            // The unit is one step of the buffer's integer range, 1 / (2^bits - 1): 65535 steps
            // for 16 bits, 32767 for 15. The 32-bit format uses the 24-bit step.
            m_depthBiasUnit = 1.0f / 65535.0f;
            break;
        case D3DFMT_D32:
            m_depthBits = 32;
            m_depthBiasUnit = 1.0f / 16777215.0f;
            break;
        case D3DFMT_D15S1:
            m_depthBits = 15;
            m_stencilBits = 1;
            m_depthBiasUnit = 1.0f / 32767.0f;
            break;
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_D24X4S4:
            m_depthBits = 24;
            // The three formats share 24 depth bits and differ in stencil: 8, 4 or none.
            m_stencilBits = f == D3DFMT_D24S8 ? 8 : f == D3DFMT_D24X4S4 ? 4 : 0;
            m_depthBiasUnit = 1.0f / 16777215.0f;
            break;
        // Also reached when PostCreationSetup found no depth surface and passes the format of an
        // empty description. 24 bits without stencil are assumed.
        default:
            KIV_DebugPrint("Unknown depthbuffer format\n");
            m_depthBits = 24;
            m_depthBiasUnit = 1.0f / 16777215.0f;
            break;
    }
}

void GFX_Device::FetchSurfaces() {
    if (m_d3d == nullptr) return;
    // Fetched only when missing: each successful fetch takes a reference that ReleaseSurfaces must
    // give back, and a second would leak the first.
    if (m_backBuffer == nullptr && m_d3d->GetBackBuffer(&m_backBuffer) == D3D_OK)
        m_backBuffer->GetDesc(&m_backBufferDesc);
    if (m_depthSurface == nullptr) m_d3d->GetDepthStencilSurface(&m_depthSurface);
}

void GFX_Device::ReleaseSurfaces() {
    // Direct3D 9 refuses a reset while references to such surfaces are held. Nulling the pointers
    // lets FetchSurfaces take new ones afterwards.
    for (D3D9_Surface** s : {&m_backBuffer, &m_depthSurface, &m_currentTarget, &m_currentDepth}) {
        if (*s != nullptr) (*s)->Release();
        *s = nullptr;
    }
}

void GFX_Device::PostCreationSetup() {
    const D3D9_PresentParams& pp = m_d3d->GetPresentParams();
    // The device may have adjusted what was asked, so its own parameters replace the request from
    // here on.
    m_pp = pp;
    // Relative to a 4:3 screen: 640x480 gives 1.0 and 1280x720 about 1.33.
    m_pixelAspect = (float(pp.backBufferWidth) / float(pp.backBufferHeight)) * 0.75f;
    // Released first, or FetchSurfaces would keep the old surfaces and their old descriptions.
    ReleaseSurfaces();
    FetchSurfaces();
    m_bbWidth = m_backBufferDesc.width;
    m_bbHeight = m_backBufferDesc.height;
    m_bbBits = GFX_FormatBits(m_backBufferDesc.format);
    D3D9_SurfaceDesc depthDesc{};
    if (m_depthSurface != nullptr) m_depthSurface->GetDesc(&depthDesc);
    ApplyDepthFormatFacts(depthDesc.format);
    // Just the descriptions were needed; holding the surfaces longer would stand in the way of a
    // later reset.
    ReleaseSurfaces();
    D3D9_Caps caps{};
    m_d3d->GetDeviceCaps(&caps);
    m_caps = GFX_SummariseCaps(caps);
    // Vertex shaders are on unless a failed "shaders.dat" turned them off.
    m_vertexShadersOn =
        (m_caps.fogShader & 0x80) != 0 && (m_options & GFX_OPT_VSHADERS) != 0 && !m_shadersFailed;
    SetTextureStageCount(m_stageCount);
    // Counterpart of RebuildPassStore(false), which runs before a device is reset or released.
    RebuildPassStore(true);
    BuildFormatTable();
    SetScreenRect(nullptr);
    Clear(0);
    // Creation and reset both put Direct3D's states back to their defaults, so the ones that
    // matter are set again each time.
    m_d3d->SetRenderState(D3DRS_DITHERENABLE, 1);
    m_d3d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    m_d3d->SetRenderState(D3DRS_AMBIENT, 0);
    m_d3d->SetRenderState(D3DRS_LIGHTING, 0);
    m_d3d->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    m_d3d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    m_d3d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_d3d->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
    m_d3d->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
    // Render states take 32-bit integers, so a float goes in by its bit pattern: 1.0f is passed as
    // 0x3F800000. A plain conversion would pass 1, a tiny float.
    const uint32_t oneBits = std::bit_cast<uint32_t>(1.0f), zeroBits = std::bit_cast<uint32_t>(0.0f);
    m_d3d->SetRenderState(D3DRS_POINTSIZE, oneBits);
    m_d3d->SetRenderState(D3DRS_POINTSCALE_A, zeroBits);
    m_d3d->SetRenderState(D3DRS_POINTSCALE_B, zeroBits);
    m_d3d->SetRenderState(D3DRS_POINTSCALE_C, oneBits);
    if (m_caps.fogShader & 0x10) {
        m_d3d->SetRenderState(D3DRS_ALPHAREF, 1);
        m_d3d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        m_d3d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
    for (uint32_t s = 0; s < GFX_MAX_STAGES; ++s) {
        m_d3d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        m_d3d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    m_lightsDirty = true;
    // Sends the stored fog values again, as the device has lost them.
    SetFog(m_fogStart, m_fogEnd, m_fogColour);
}

GFX_Device* GFX_CreateDevice(const char* options, Win_Window* window, int width, int height, int bitsPerPixel,
                             bool windowed, bool fitWindow) {
    return GFX_CreateDeviceAs(new GFX_Device(), options, window, width, height, bitsPerPixel, windowed, fitWindow);
}

GFX_Device* GFX_CreateDeviceAs(GFX_Device* device, const char* options, Win_Window* window, int width, int height,
                               int bitsPerPixel, bool windowed, bool fitWindow) {
    // From here the function owns device: on failure it is deleted and null comes back, so the
    // caller must not use its own pointer afterwards.
    if (device == nullptr) return nullptr;
    device->m_window = window;
    device->SetLodParams(1.0f, 0.0f, 0.0f);
    device->SetLightParams(0, 0.0f, 0.0f, 0.0f, 0.0f);
    device->ReadOptions(options);
    // False means that no size was given and no fitting asked for; a first device still needs a
    // mode, so 800x600 at 32 bits is used.
    if (!device->SetRequestedMode(width, height, bitsPerPixel, windowed, fitWindow))
        device->SetRequestedMode(800, 600, 32, windowed, fitWindow);
    // Made first: the text buffers made with the Direct3D device draw with it until told otherwise.
    device->m_defaultMaterial = new GFX_Material(device);
    bool ok = device->AllocBuckets();
    if (ok) {
        if (SDL_Window* sdl = Win_GetSDLWindow(window)) SDL_RaiseWindow(sdl);
        device->m_d3dObject = D3D9_Object::Create(D3D9_SDK_VERSION);
        ok = device->m_d3dObject != nullptr;
    }
    if (ok && !device->CreateD3DDevice()) {
        // Where the original stopped the program behind a message box, the
        // caller hears of the failure and decides.
        KIV_DebugPrint("Could not initialize Direct3DDevice\n");
        ok = false;
    }
    if (!ok) {
        KIV_DebugPrint("Fatal error: failed to initializing graphics environment\n");
        delete device;
        return nullptr;
    }
    // Until this bit is set HandleWindowResize returns at once, so size changes made during
    // creation do not start a re-creation.
    device->m_stateBits |= GFX_STATE_READY;
    device->PostCreationSetup();

    // Buffers drawn without decoding constants of their own read these (c16-c21).
    static const float kDecode[24] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
    std::memcpy(device->m_defaultDecode, kDecode, sizeof(kDecode));
    device->ResetStateCache();
    KIV_Matrix identity, projection;
    KIV_Matrix::SetIdentity(identity);
    device->SetWorld(identity);
    device->SetView(identity);
    GFX_SetupProjection(device, projection, 3.14159265f / 3.0f, 1.0f, 1000.0f, 0.0f);
    device->SetProjection(projection);
    for (int s = 0; s < GFX_MAX_STAGES; ++s) device->SetTextureMatrix(identity, s);
    device->SetDepthBufferMode(0);
    device->SetDepthBias(0);
    device->SetMipLodBias(0.0f);
    for (int s = 0; s < GFX_MAX_STAGES; ++s) device->SetTextureStage(0, 0, 0, 0, s);
    device->m_defaultIndexPool = device->CreateIndexPool(GFX_DEFAULT_INDEX_POOL);
    // Published last, so code that goes through s_instance finds a device whose matrices, stages
    // and index pool are in place.
    GFX_Device::s_instance = device;
    GFX_Device::s_useCount = 0;  // the taker counts itself (AddUser)
    return device;
}

void GFX_Device::Destroy() {
    if (m_d3d != nullptr) ResetStateCache();
    ReleaseFont();
    // Whatever lives on the device goes before the device itself. The loops that follow destroy
    // the head of a list until it is empty, so they end only if each object unlinks itself on the
    // way out.
    if (m_defaultIndexPool != nullptr) m_defaultIndexPool->Destroy();
    while (m_indexPools != nullptr) m_indexPools->Destroy();
    while (m_primBuffers != nullptr) m_primBuffers->Destroy();
    while (m_materials != nullptr) delete m_materials;
    m_textMaterial = nullptr;
    delete m_defaultMaterial;
    m_defaultMaterial = nullptr;
    ReleaseAllTextures(false);
    ReleaseSurfaces();
    ReleaseShaders();
    RebuildPassStore(false);
    ReleaseFormats();
    if (m_d3d != nullptr) m_d3d->Release();
    m_d3d = nullptr;
    // The object that made the device is released after it. Nulled pointers keep a second call
    // from releasing either one twice.
    if (m_d3dObject != nullptr) m_d3dObject->Release();
    m_d3dObject = nullptr;
    FreeBuckets();
}

void GFX_Device::SetResetCallbacks(GFX_DeviceCallback lost, GFX_DeviceCallback reset, void* user) {
    // ResetAfterLost and ReleaseForRecreation call lost before they release anything of their own;
    // reset is called once buffers and textures can be made again. Both receive user unchanged.
    m_lostCallback = lost;
    m_resetCallback = reset;
    m_callbackUser = user;
}

// ---------------------------------------------------------------------------------------
// Loss and reset

int GFX_Device::CheckDevice(int previousState) {
    // Answers 0 when the device cannot be used, 1 when it can, 2 when it can again after a
    // previous state of 0, and 3 when it was just reset. The caller passes the last answer back in
    // as previousState.
    if (m_d3d == nullptr) return 0;
    D3D9_RESULT r = m_d3d->TestCooperativeLevel();
    if (r == D3DERR_DEVICELOST) return 0;
    if (r == D3DERR_DEVICENOTRESET) {
        if (m_pp.windowed) {
            D3D9_DisplayMode desktop{};
            m_d3dObject->GetAdapterDisplayMode(0, &desktop);
            m_desktopMode = {desktop.width, desktop.height, desktop.refreshRate, desktop.format};
        }
        // A failed reset answers 0, so the next call can try once more.
        return ResetAfterLost() ? 3 : 0;
    }
    return previousState == 0 ? 2 : 1;
}

bool GFX_Device::ResetAfterLost() {
    // Comes first so that the owner drops its own resources: Direct3D 9 fails a reset while
    // resources in the default pool still exist.
    if (m_lostCallback != nullptr) m_lostCallback(m_callbackUser);
    ReleaseSurfaces();
    ReleaseAllTextures(false);
    ReleaseDynamicBuffers();
    RebuildPassStore(false);
    EvictManagedResources();
    // Uses m_pp as it stands; for another mode FillPresentParams must run before this method.
    D3D9_RESULT r = m_d3d->Reset(m_pp);
    if (r != D3D_OK) {
        GFX_DXError(r, "IDirect3DDevice9::Reset");
        return false;
    }
    // The reset itself worked, yet too little texture memory still counts as failure, which lets
    // ChangeDisplayMode go on to a smaller mode.
    if (m_d3d->GetAvailableTextureMem() < GFX_MIN_TEXTURE_MEMORY) return false;
    // A mode change may have turned full screen into windowed or back.
    UpdateWindowedBit();
    PostCreationSetup();
    CreateDynamicBuffers();
    FitWindow(m_fitWindow);
    // Called after the setup and the dynamic buffers, so the owner can build its resources on a
    // working device.
    if (m_resetCallback != nullptr) m_resetCallback(m_callbackUser);
    ResetStateCache();
    return true;
}

void GFX_Device::ReleaseForRecreation() {
    // What the game keeps on the device (model geometry, render targets) goes
    // first, as for a lost device: the device it lives on is about to go.
    if (m_lostCallback != nullptr) m_lostCallback(m_callbackUser);
    // Text in progress is ended while the buffers it draws with still exist.
    if (m_textWriter != nullptr) EndText();
    ReleaseAllTextures(true);
    ReleaseSurfaces();
    RebuildPassStore(false);
    ReleaseShaders();
    ReleaseDynamicBuffers();
    ReleaseFormats();
    // Released after everything made on it. m_d3dObject stays, as Recreate makes the next device
    // from it.
    if (m_d3d != nullptr) m_d3d->Release();
    m_d3d = nullptr;
}

bool GFX_Device::Recreate() {
    // Puts the window back where FitWindow last recorded it; an empty rectangle means that no
    // place was recorded.
    if ((m_options & GFX_OPT_WINDOWED) && m_windowRect[2] > m_windowRect[0]) {
        if (SDL_Window* sdl = Win_GetSDLWindow(m_window))
            SDL_SetWindowPosition(sdl, m_windowRect[0], m_windowRect[1]);
    }
    if (!CreateD3DDevice()) {
        KIV_DebugPrint("Fatal error: can't restore resources\n");
        return false;
    }
    CreateDynamicBuffers();
    RestoreTextures();
    PostCreationSetup();
    // The shaders went with the old device: read them again, or every key is missing.
    if (m_shadersLoaded) LoadShaders();
    ResetStateCache();
    // Comes last, so the owner finds textures, buffers and shaders back. After a failed creation
    // it is not called at all.
    if (m_resetCallback != nullptr) m_resetCallback(m_callbackUser);
    return true;
}

void GFX_Device::RestoreTextures() {
    for (GFX_TextureBucket* b = m_activeBuckets; b != nullptr;) {
        // Taken before CreateTexture, so the walk does not depend on what that call does to the
        // list.
        GFX_TextureBucket* next = b->next;
        GFX_Texture* record = b->record;
        if (record != nullptr) {
            // A value from the old device must not carry over to the new one.
            record->levelSkip = 0;
            CreateTexture(record);
        }
        b = next;
    }
}

bool GFX_Device::ChangeDisplayMode(int width, int height, int bits, bool windowed) {
    if (m_d3d == nullptr) return false;
    uint32_t oldW = m_reqWidth, oldH = m_reqHeight, oldBits = m_reqBits;
    bool oldWindowed = (m_options & GFX_OPT_WINDOWED) != 0;
    // One try at a mode. The request is stored first because FillPresentParams works from it, and
    // ResetAfterLost then resets with the result. Zeros are not replaced by defaults as in
    // SetRequestedMode.
    auto attempt = [&](uint32_t w, uint32_t h, uint32_t b, bool win) {
        m_reqWidth = w;
        m_reqHeight = h;
        m_reqBits = b;
        if (win)
            m_options |= GFX_OPT_WINDOWED;
        else
            m_options &= uint8_t(~GFX_OPT_WINDOWED);
        FillPresentParams();
        return ResetAfterLost();
    };
    FlushPrimBuffers();
    if (attempt(uint32_t(width), uint32_t(height), uint32_t(bits), windowed)) return true;
    // Falls back to the old mode, then to 640x480 at 16 bits. Both answer false although the
    // device works again, because the mode asked for was not reached.
    if (attempt(oldW, oldH, oldBits, oldWindowed)) return false;
    if (attempt(640, 480, 16, oldWindowed)) return false;
    // Where the original stopped the program behind a message box, the device
    // stays lost and the caller hears of it.
    KIV_DebugPrint("Could not reset Direct3DDevice\n");
    return false;
}

int GFX_Device::Reset(int width, int height, int bits, bool windowed, bool fit) {
    // Cleared so that window changes made on the way do not enter HandleWindowResize's
    // re-creation.
    m_stateBits &= uint8_t(~GFX_STATE_READY);
    uint32_t oldW = m_reqWidth, oldH = m_reqHeight, oldBits = m_reqBits;
    bool oldWindowed = (m_options & GFX_OPT_WINDOWED) != 0;
    ReleaseForRecreation();
    SetRequestedMode(width, height, bits, windowed, fit);
    // Compared after SetRequestedMode has filled in its defaults, so a call with zeros counts as a
    // change only when the resulting mode differs.
    bool changed = m_reqWidth != oldW || m_reqHeight != oldH || m_reqBits != oldBits ||
                   ((m_options & GFX_OPT_WINDOWED) != 0) != oldWindowed;
    // The device was released above, so it is made again in any case.
    Recreate();
    m_stateBits |= GFX_STATE_READY;
    // 0 means that the requested mode differs from the one before, 1 that it is the same.
    return changed ? 0 : 1;
}

bool GFX_Device::HandleWindowResize() {
    // True means that no new device was made; false tells the caller that it was re-created at a
    // new size.
    if (!(m_stateBits & GFX_STATE_READY) || !(m_stateBits & GFX_STATE_WINDOWED)) return true;
    int w = 0, h = 0;
    Win_GetClientSize(m_window, &w, &h);
    if (uint32_t(w) == m_bbWidth && uint32_t(h) == m_bbHeight) return true;
    // Stored before the early return below: with 0x0 remembered, the next real size differs from
    // it and brings the device back.
    m_bbWidth = uint32_t(w);
    m_bbHeight = uint32_t(h);
    m_stateBits &= uint8_t(~GFX_STATE_READY);
    ReleaseForRecreation();
    // No area to draw to, as for a minimised window: the device stays released until the size
    // changes again.
    if (w == 0 && h == 0) {
        m_stateBits |= GFX_STATE_READY;
        return true;
    }
    // When just one side is 0, that side takes its default, since a back buffer needs both.
    m_reqWidth = w != 0 ? uint32_t(w) : 800;
    m_reqHeight = h != 0 ? uint32_t(h) : 600;
    if (m_reqBits == 0) m_reqBits = 32;
    m_options |= GFX_OPT_WINDOWED;
    Recreate();
    m_stateBits |= GFX_STATE_READY;
    return false;
}

// ---------------------------------------------------------------------------------------
// Modes and gamma

int GFX_Device::GetDisplayModes(GFX_DisplayMode** modes) {
    if (modes == nullptr) return 0;
    *modes = nullptr;
    if (m_modeCount == 0) return 0;
    // The caller owns this array and returns it through FreeDisplayModes, which goes to the same
    // allocator. Entries hold bits, not the format, so two 32-bit formats can list one size twice.
    auto* out = static_cast<GFX_DisplayMode*>(
        KIV_Memory::Global().Alloc(0, sizeof(GFX_DisplayMode) * size_t(m_modeCount), 2, "gfx_modes"));
    if (out == nullptr) return 0;
    for (int i = 0; i < m_modeCount; ++i)
        out[i] = {m_modes[i].width, m_modes[i].height, GFX_FormatBits(m_modes[i].format)};
    *modes = out;
    return m_modeCount;
}

void GFX_Device::FreeDisplayModes(GFX_DisplayMode* modes) {
    if (modes != nullptr) KIV_Memory::Global().Free(modes);
}

void GFX_Device::SetGamma(float red, float green, float blue) {
    if (m_d3d == nullptr) return;
    // One row of 256 entries per channel. GFX_GammaRampEntry limits each value to 0..2, so the
    // arguments need no check here.
    uint16_t ramp[3][256];
    const float g[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) ramp[c][i] = GFX_GammaRampEntry(i, g[c]);
    m_d3d->SetGammaRamp(ramp[0], ramp[1], ramp[2]);
}
