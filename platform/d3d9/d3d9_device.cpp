/*
 * Runs a Direct3D-style device on an OpenGL 3.3 context. Setters store a state and either send it
 * at once or mark it dirty, and PrepareDraw settles what is dirty before a draw. Frames are drawn
 * into a back-buffer texture; Present copies it to the window through the gamma ramp and then
 * restores the OpenGL state it disturbed. The cached bindings, such as boundFramebuffer,
 * boundProgram and boundVao, must match OpenGL's real ones, so code that binds directly has to
 * update or invalidate them. CreateDevice and Reset share the parameter check, the back buffer's
 * construction and the default states.
 */
#include "platform/d3d9/d3d9_device.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/d3d9/d3d9_internal.h"
#include "platform/win/win_window.h"

namespace {

// The ring sizes also cap a single draw: 4 MiB of vertices and 1 MiB of indices, which is 524288
// indices of 16 bits.
constexpr size_t kVertexRingBytes = 4u << 20;
constexpr size_t kIndexRingBytes = 1u << 20;

void SetIdentity(D3D9_Matrix& m) {
    std::memset(m.m, 0, sizeof(m.m));
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
}

// out = a * b in row-vector form (a applied first).
void Multiply(const float* a, const float* b, float* out) {
    // Built in a temporary, so out may be the same array as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] +
                           a[4 * i + 3] * b[12 + j];
    std::memcpy(out, r, sizeof(r));
}

// The inverse transpose of the upper 3 x 3 part (row-vector form), for normals.
void NormalMatrix(const float* m, float* out) {
    float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    // The first row's cofactors serve twice, for the determinant and as the first row of the
    // result.
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    // A flattened matrix, such as one that scales an axis to zero, has no inverse; the identity
    // keeps normals finite.
    if (std::fabs(det) < 1e-20f) {
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, id, sizeof(id));
        return;
    }
    // A scale of (2, 1, 1) has determinant 2 and diagonal cofactors 1, 2, 2, so normals are scaled
    // by (0.5, 1, 1).
    float s = 1.0f / det;
    // Cofactor matrix / det = inverse transpose.
    out[0] = A * s;
    out[1] = B * s;
    out[2] = C * s;
    out[3] = -(b * i - c * h) * s;
    out[4] = (a * i - c * g) * s;
    out[5] = -(a * h - b * g) * s;
    out[6] = (b * f - c * e) * s;
    out[7] = -(a * f - c * d) * s;
    out[8] = (a * e - b * d) * s;
}

GLenum BlendFactor(uint32_t f) {
    switch (f) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_ONE:
            return GL_ONE;
        case D3DBLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        // A factor without a case above blends as one.
        default:
            return GL_ONE;
    }
}

GLenum CompareFunc(uint32_t f) {
    switch (f) {
        case D3DCMP_NEVER:
            return GL_NEVER;
        case D3DCMP_LESS:
            return GL_LESS;
        case D3DCMP_EQUAL:
            return GL_EQUAL;
        case D3DCMP_LESSEQUAL:
            return GL_LEQUAL;
        case D3DCMP_GREATER:
            return GL_GREATER;
        case D3DCMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL:
            return GL_GEQUAL;
        // D3DCMP_ALWAYS lands here together with zero and unknown values, so an odd value lets
        // everything pass.
        default:
            return GL_ALWAYS;
    }
}

GLenum StencilOp(uint32_t op) {
    // Indexed by Direct3D's operation number, which starts at 1 for keep; entry 0 is there so that
    // a zero state keeps too. Numbers 4 and 5 stop at the ends of the range, while 7 and 8 wrap
    // around.
    static const GLenum ops[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                 GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op < 9 ? ops[op] : GL_KEEP;
}

GLenum AddressMode(uint32_t a) {
    switch (a) {
        case D3DTADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        // Wrapping is Direct3D's default, and unknown modes fall back to it.
        default:
            return GL_REPEAT;
    }
}

}  // namespace

// Walks the parts of a vertex in the order Direct3D stores them, giving each present part the
// current offset and moving on by its size. A three-float position, a normal and one two-float
// texture set give the normal offset 12, the set offset 24 and a size of 32. Absent parts keep
// offset 0, so callers must test the format's bits before using an offset.
D3D9_FvfLayout D3D9_FvfLayoutOf(uint32_t fvf) {
    D3D9_FvfLayout l{};
    const uint32_t pos = fvf & D3DFVF_POSITION_MASK;
    // Positions that are already transformed, or given with w, carry a fourth float.
    l.positionCount = pos == D3DFVF_XYZRHW || pos == D3DFVF_XYZW ? 4 : 3;
    uint32_t offset = 4 * l.positionCount;
    // Positions with 1 to 5 blend weights (0x6 to 0xE) carry (pos - 4) / 2 floats more; unused here.
    if (pos >= 0x6 && pos <= 0xE) offset += 4 * ((pos - 4) / 2);
    if (fvf & D3DFVF_NORMAL) {
        l.normal = offset;
        offset += 12;
    }
    // The point size takes up room but its offset is not recorded.
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = offset;
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l.specular = offset;
        offset += 4;
    }
    // The count field can hold numbers above eight, and the clamp keeps the loop to eight sets.
    l.texSets = std::min<uint32_t>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    static const uint32_t kCounts[4] = {2, 3, 4, 1};  // by the two size bits of the set
    for (uint32_t i = 0; i < l.texSets; ++i) {
        l.texOffset[i] = offset;
        // Set i has its two bits at 16 + 2i, so set 1 uses bits 18 and 19. Zero bits mean two
        // floats, the usual case.
        l.texCount[i] = kCounts[(fvf >> (16 + 2 * i)) & 3];
        offset += 4 * l.texCount[i];
    }
    l.size = offset;
    return l;
}

namespace {

// Bytes of video memory a swap chain takes: the back buffers and the front
// buffer, and the automatic depth-stencil surface (counted as 32 bits a pixel).
uint64_t FrameBytes(const D3D9_PresentParams& p) {
    const uint64_t colour = uint64_t(D3D9_FormatBytesPerBlock(D3D9_FORMAT(p.backBufferFormat)));
    // The width is widened to 64 bits first, so the product does not wrap. At 1024 x 768 with 4
    // bytes a pixel, one back buffer and a depth surface, this is 786432 x (4 x 2 + 4) = 9437184
    // bytes.
    return uint64_t(p.backBufferWidth) * p.backBufferHeight *
           (colour * (uint64_t(p.backBufferCount) + 1) + (p.enableAutoDepthStencil ? 4 : 0));
}

// Fills in what the caller left to the device (the window's client size, the
// desktop's format, one back buffer) and checks the result against the
// adapter: windowed only where it can, full screen only in a listed mode, a
// matching depth format, and a swap chain that fits in video memory.
D3D9_RESULT NormalisePresentParams(const D3D9_Object& d3d, Win_Window* window, D3D9_PresentParams* params) {
    const D3D9_AdapterDesc& desc = d3d.GetDesc();
    D3D9_PresentParams& p = *params;
    if (p.windowed && !desc.canWindow) return D3DERR_NOTAVAILABLE;
    // Each side is filled in on its own, so a caller may give a width and leave the height to the
    // window.
    if (p.backBufferWidth == 0 || p.backBufferHeight == 0) {
        int w = 0, h = 0;
        Win_GetClientSize(window, &w, &h);
        // A window without client area gives 1, so the back buffer never has a zero side.
        if (p.backBufferWidth == 0) p.backBufferWidth = uint32_t(w > 0 ? w : 1);
        if (p.backBufferHeight == 0) p.backBufferHeight = uint32_t(h > 0 ? h : 1);
    }
    // Filled in before the mode check and the memory sum, which both need a definite format.
    if (p.backBufferFormat == D3DFMT_UNKNOWN) p.backBufferFormat = desc.desktopMode.format;
    if (p.backBufferCount == 0) p.backBufferCount = 1;
    if (!p.windowed) {
        bool listed = false;
        for (uint32_t i = 0; i < desc.modeCount; ++i) {
            const D3D9_DisplayMode& m = desc.modes[i];
            // Size and format must match exactly; the refresh rate takes no part.
            if (m.width == p.backBufferWidth && m.height == p.backBufferHeight &&
                m.format == p.backBufferFormat)
                listed = true;
        }
        if (!listed) return D3DERR_INVALIDCALL;
    }
    if (p.enableAutoDepthStencil && d3d.CheckDepthStencilMatch(0, p.backBufferFormat, p.backBufferFormat,
                                                               p.autoDepthStencilFormat) != D3D_OK)
        return D3DERR_INVALIDCALL;
    // Comes last because the sum needs the completed size, format and buffer count.
    if (FrameBytes(p) > desc.videoMemory) return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

// Presents wait for the retrace unless the interval is immediate (a display
// or driver without vertical sync presents at once all the same).
void ApplyPresentationInterval(const D3D9_PresentParams& p) {
    // Intervals of two or more retraces also end up as a swap interval of 1.
    SDL_GL_SetSwapInterval(p.presentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
}

// Full screen takes the window to the mode's size at its display's top left
// corner; windowed leaves its size and place to the caller. The window moves
// before it turns full screen: a full-screen window keeps its place, and
// where no window manager lays a full-screen window over the display (a bare
// X server), one still where it was opened would hang off the screen.
void ApplyWindowMode(SDL_Window* sdl, const D3D9_PresentParams& p) {
    if (!p.windowed) {
        SDL_Rect display{0, 0, 0, 0};
        // The window is left in place when its display cannot be found or when it is full screen
        // already.
        const int index = SDL_GetWindowDisplayIndex(sdl);
        if (index >= 0 && SDL_GetDisplayBounds(index, &display) == 0 &&
            (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) == 0)
            SDL_SetWindowPosition(sdl, display.x, display.y);
        SDL_SetWindowSize(sdl, int(p.backBufferWidth), int(p.backBufferHeight));
    }
    // A failure is only logged: the device carries on with the window as it is.
    if (SDL_SetWindowFullscreen(sdl, p.windowed ? 0 : SDL_WINDOW_FULLSCREEN) != 0)
        D3D9_Log("D3D9: full screen: ", SDL_GetError());
}

// Draws one triangle larger than the window from gl_VertexID alone, with no vertex buffer.
// Vertices 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3), which covers the visible square
// without a diagonal seam. The window's bottom edge, y = -1, gets v = 1.
const char* kPresentVS = R"(#version 330 core
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
    v_uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The back buffer is stored top row first, so the window's top row samples v = 0.
const char* kPresentFS = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_frame;
uniform sampler2D u_ramp;
out vec4 o_color;
void main() {
    vec4 c = texture(u_frame, v_uv);
    ivec3 i = ivec3(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5);
    o_color = vec4(texelFetch(u_ramp, ivec2(i.r, 0), 0).r, texelFetch(u_ramp, ivec2(i.g, 0), 0).g,
                   texelFetch(u_ramp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

// A power curve computed per pixel: the back buffer's 8-bit level raised to
// the channel's exponent, as the ramp's entries were computed.
const char* kPresentCurveFS = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_frame;
uniform vec3 u_exponent;
out vec4 o_color;
void main() {
    vec3 level = floor(clamp(texture(u_frame, v_uv).rgb, 0.0, 1.0) * 255.0 + 0.5) / 255.0;
    o_color = vec4(pow(level, u_exponent), 1.0);
}
)";

// A straight ramp spreads 0..255 over 16 bits by a factor of 257: entry 128 is 32896 and entry 255
// is 65535. InitGL fills the starting ramp by the same rule.
bool IsIdentityRamp(const uint16_t* ramp) {
    for (int i = 0; i < 256; ++i)
        if (ramp[i] != uint16_t(i * 257)) return false;
    return true;
}

// Whether a channel's ramp is a power curve, entry i = 65535 x (i / 255)^e
// (each entry within a few steps of 65535, as truncating it leaves it), and
// its exponent e: the weighted least-squares fit of ln(entry) against
// ln(i / 255) over the entries large enough to say something.
bool RampExponent(const uint16_t* ramp, float* exponent) {
    // A power curve with a positive exponent keeps both ends fixed. When the answer is false,
    // *exponent is left as it was.
    if (ramp[0] != 0 || ramp[255] != 65535) return false;
    double num = 0.0, den = 0.0;
    // The ends are left out: ln 0 has no value, and ln 1 is 0 and adds nothing.
    for (int i = 1; i < 255; ++i) {
        // One step of truncation is a large share of so small an entry and would bend its
        // logarithm.
        if (ramp[i] < 64) continue;
        const double v = ramp[i] / 65535.0, lx = std::log(i / 255.0);
        // An error in ln v is about the error in v divided by v, so weighting by v squared
        // measures the error in the entries themselves.
        num += std::log(v) * lx * v * v;
        den += lx * lx * v * v;
    }
    // The sum stays zero when no entry between the ends reaches 64.
    if (!(den > 0.0)) return false;
    // For a ramp of squares each ln(v) is twice ln(i / 255), so num is twice den and e is 2.
    const double e = num / den;
    // Almost any ramp yields some exponent, so the fit is compared with every entry before it is
    // accepted. One entry more than 3 steps away rejects it.
    for (int i = 0; i < 256; ++i) {
        const double model = 65535.0 * std::pow(i / 255.0, e);
        if (std::fabs(model - ramp[i]) > 3.0) return false;
    }
    *exponent = float(e);
    return true;
}

// Keeps the OpenGL driver loaded for the rest of the process. The window
// system unloads it when its last display closes, taking its process-lifetime
// allocations (compiled shader state) with it, which leak checkers then see
// as leaks from an unknown module.
void PinDriver() {
    // Called once a context exists, when the driver is among the loaded modules. Later calls
    // return at once.
    static bool pinned = false;
    if (pinned) return;
    pinned = true;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            // Matches driver modules by name. RTLD_NOLOAD finds the copy that is already loaded
            // and RTLD_NODELETE makes it stay, so the returned handle is not needed.
            if (name != nullptr &&
                (std::strstr(name, "_dri.so") != nullptr || std::strstr(name, "libgallium") != nullptr))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero tells dl_iterate_phdr to go on with the next module.
            return 0;
        },
        nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Format helpers

bool D3D9_IsDepthFormat(uint32_t format) {
    return format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32 ||
           format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X8 ||
           format == D3DFMT_D24X4S4;
}

uint32_t D3D9_RowPitch(uint32_t format, uint32_t width) {
    return uint32_t(D3D9_FormatPitch(D3D9_FORMAT(format), int(width)));
}

uint32_t D3D9_RowCount(uint32_t format, uint32_t height) {
    // Compressed formats store rows of blocks, so the height is rounded up: with blocks 4 high, a
    // height of 6 takes (6 + 3) / 4 = 2 rows. A block size of 1 leaves the height unchanged.
    uint32_t block = uint32_t(D3D9_FormatBlockSize(D3D9_FORMAT(format)));
    return (height + block - 1) / block;
}

// ---------------------------------------------------------------------------------------
// Creation

D3D9_RESULT D3D9_Object::CreateDevice(uint32_t adapter, Win_Window* window,
                                      const D3D9_PresentParams& requested, D3D9_Device** out) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (adapter != 0) return D3DERR_INVALIDCALL;
    // A forced result answers before the window or OpenGL is touched.
    if (m_desc.forcedCreateResult != D3D_OK) return m_desc.forcedCreateResult;
    SDL_Window* sdl = Win_GetSDLWindow(window);
    if (sdl == nullptr) return D3DERR_INVALIDCALL;

    // The defaults are filled into a copy, so the caller's parameters stay as they were.
    D3D9_PresentParams params = requested;
    D3D9_RESULT checked = NormalisePresentParams(*this, window, &params);
    if (checked != D3D_OK) return checked;

    // From here on a failure has to give the context back: directly while there is no device, and
    // through Release once there is one.
    SDL_GLContext ctx = SDL_GL_CreateContext(sdl);
    if (ctx == nullptr) {
        D3D9_Log("D3D9 CreateDevice: ", SDL_GetError());
        return D3DERR_NOTAVAILABLE;
    }
    SDL_GL_MakeCurrent(sdl, ctx);
    // The version can be asked only while a context is current. The number is major times ten plus
    // minor, so 33 is OpenGL 3.3.
    if (epoxy_gl_version() < 33) {
        D3D9_Log("D3D9 CreateDevice: OpenGL 3.3 is required");
        SDL_GL_DeleteContext(ctx);
        return D3DERR_NOTAVAILABLE;
    }
    ApplyPresentationInterval(params);
    PinDriver();

    // The public device and its implementation are two objects that point to each other; Release
    // deletes both.
    auto* impl = new (std::nothrow) D3D9_DeviceImpl();
    if (impl == nullptr) {
        SDL_GL_DeleteContext(ctx);
        return E_OUTOFMEMORY;
    }
    auto* device = new (std::nothrow) D3D9_Device(impl);
    if (device == nullptr) {
        delete impl;
        SDL_GL_DeleteContext(ctx);
        return E_OUTOFMEMORY;
    }
    // These have to be set before InitGL and MakeBackBuffer, which read the adapter record, the
    // parameters and the outer device.
    impl->outer = device;
    impl->d3d = this;
    impl->window = window;
    impl->sdl = sdl;
    impl->context = ctx;
    impl->params = params;
    impl->caps = m_desc.caps;
    // SetFVF computes the size only when the format changes, so the starting format's size is set
    // here.
    impl->vertexSize = D3D9_FvfLayoutOf(impl->fvf).size;
    // Release also takes down a device that is only partly set up, including its context.
    if (!impl->InitGL() || !impl->MakeBackBuffer()) {
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    // Done only after the back buffer exists, so a failed creation does not resize or move the
    // window.
    ApplyWindowMode(sdl, params);
    impl->SetDefaultStates();
    *out = device;
    return D3D_OK;
}

// Runs once, with the new context current. What it makes lives until ShutdownGL; it answers false
// when a present program does not link.
bool D3D9_DeviceImpl::InitGL() {
    clipControl = !d3d->GetDesc().noClipControl &&
                  (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
    // Direct3D's clip depth runs from 0 to 1 and OpenGL's from -1 to 1; with clip control the
    // context takes Direct3D's range as it is.
    if (clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    // Anisotropic filtering is core from OpenGL 4.6 on and an extension before. Without it
    // ApplySamplers leaves that parameter alone.
    anisotropic = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                  epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    glGenSamplers(D3D9_MAX_STAGES, samplers);
    // A bound sampler object overrides the texture's own filter and wrap settings, so these states
    // belong to the stage whatever texture it holds.
    for (int i = 0; i < D3D9_MAX_STAGES; ++i) glBindSampler(GLuint(i), samplers[i]);
    glGenBuffers(1, &vertexRing);
    glBindBuffer(GL_ARRAY_BUFFER, vertexRing);
    // This only reserves storage; UploadVertices fills it draw by draw.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kVertexRingBytes), nullptr, GL_STREAM_DRAW);
    vertexRingSize = kVertexRingBytes;
    // The index ring gets no storage here. Its binding point belongs to a vertex array, so
    // DrawIndexedPrimitiveUP allocates it on the first indexed draw.
    glGenBuffers(1, &indexRing);
    indexRingSize = kIndexRingBytes;
    glGenTextures(1, &gammaTexture);
    glBindTexture(GL_TEXTURE_2D, gammaTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Sixteen bits a channel keep the ramp's entries exact. The texels stay undefined until
    // Present uploads a table ramp.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    // GetGammaRamp then answers a straight ramp before one has been set.
    for (int i = 0; i < 256; ++i) gamma[0][i] = gamma[1][i] = gamma[2][i] = uint16_t(i * 257);
    presentProgram = D3D9_LinkProgram(kPresentVS, kPresentFS, "present");
    if (presentProgram == 0) return false;
    glUseProgram(presentProgram);
    // Sampler uniforms stay with their program, so the units are chosen once: the frame in unit 0
    // and the ramp in unit 1, where Present binds them.
    glUniform1i(glGetUniformLocation(presentProgram, "u_frame"), 0);
    glUniform1i(glGetUniformLocation(presentProgram, "u_ramp"), 1);
    presentCurveProgram = D3D9_LinkProgram(kPresentVS, kPresentCurveFS, "present");
    if (presentCurveProgram == 0) return false;
    glUseProgram(presentCurveProgram);
    glUniform1i(glGetUniformLocation(presentCurveProgram, "u_frame"), 0);
    presentExponent = glGetUniformLocation(presentCurveProgram, "u_exponent");
    glUseProgram(0);
    glGenVertexArrays(1, &presentVao);
    glGenFramebuffers(1, &presentFramebuffer);
    // A window with alpha bits gets opaque alpha from the copy too.
    GLint alphaBits = 8;
    // Errors left by earlier calls are cleared, so the check below sees only the query's own.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The query describes whichever draw framebuffer is bound, which must still be the window's
    // own here.
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                          &alphaBits);
    // A failed query counts as having alpha. An unneeded alpha clear costs little, while a missing
    // one could let the desktop show through.
    windowAlpha = glGetError() != GL_NO_ERROR || alphaBits > 0;
    // Pixel rows are packed without padding. With OpenGL's default alignment of 4, a row of 3
    // bytes would be taken as 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Takes the point size from what the vertex program writes.
    glEnable(GL_PROGRAM_POINT_SIZE);
    for (uint32_t& g : generation) g = 1;
    return true;
}

// Builds the frame's surfaces from params and makes them current. On false, parts may already
// exist; FreeBackBuffer releases whatever was made.
bool D3D9_DeviceImpl::MakeBackBuffer() {
    // The back buffer is a render-target texture, which lets Present blit or sample it.
    D3D9_RESULT r =
        CreateTextureImpl(false, params.backBufferWidth, params.backBufferHeight, 1, D3DUSAGE_RENDERTARGET,
                          params.backBufferFormat, D3DPOOL_DEFAULT, &backBufferTexture);
    if (r != D3D_OK) return false;
    // The surface is held beside its texture, and FreeBackBuffer releases both.
    backBufferTexture->GetSurfaceLevel(0, &backBuffer);
    if (params.enableAutoDepthStencil) {
        if (outer->CreateDepthStencilSurface(params.backBufferWidth, params.backBufferHeight,
                                             params.autoDepthStencilFormat, &autoDepth) != D3D_OK)
            return false;
    }
    // Going through SetRenderTarget also records the target's size, which SetViewport checks
    // against.
    outer->SetRenderTarget(backBuffer);
    // Without an automatic depth surface this is null, which leaves no depth surface bound.
    outer->SetDepthStencilSurface(autoDepth);
    return true;
}

void D3D9_DeviceImpl::FreeBackBuffer() {
    // The current target and depth surface may be the application's own. SetRenderTarget and
    // SetDepthStencilSurface took a reference on each, separate from those the device holds on its
    // back buffer and depth surface.
    if (renderTarget != nullptr) renderTarget->Release();
    if (depthSurface != nullptr) depthSurface->Release();
    renderTarget = depthSurface = nullptr;
    if (backBuffer != nullptr) backBuffer->Release();
    if (backBufferTexture != nullptr) backBufferTexture->Release();
    if (autoDepth != nullptr) autoDepth->Release();
    backBuffer = nullptr;
    backBufferTexture = nullptr;
    autoDepth = nullptr;
    // The framebuffer in use may still name the freed surfaces, so the next draw has to choose
    // again.
    framebufferDirty = true;
}

// Fills the stored tables first and then sends the values, so that table and OpenGL agree
// afterwards. SetRenderState relies on this, as it skips a value equal to the stored one.
void D3D9_DeviceImpl::SetDefaultStates() {
    std::memset(renderStates, 0, sizeof(renderStates));
    uint32_t* rs = renderStates;
    // Depth testing starts on only when the device made a depth surface itself.
    rs[D3DRS_ZENABLE] = params.enableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = 2;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Float states travel in 32-bit slots as bit patterns: 1.0f is stored as 0x3F800000, not as
    // the integer 1.
    rs[D3DRS_FOGEND] = std::bit_cast<uint32_t>(1.0f);
    rs[D3DRS_FOGDENSITY] = std::bit_cast<uint32_t>(1.0f);
    // In StencilOp's table 1 is keep, so the stencil buffer stays unchanged until the caller
    // chooses otherwise.
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = std::bit_cast<uint32_t>(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = std::bit_cast<uint32_t>(1.0f);
    rs[D3DRS_POINTSCALE_A] = std::bit_cast<uint32_t>(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = std::bit_cast<uint32_t>(64.0f);
    // One bit a channel: red, green, blue and alpha from bit 0 up.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    for (uint32_t s = 0; s < D3D9_MAX_STAGES; ++s) {
        uint32_t* ts = stageStates[s];
        std::memset(ts, 0, sizeof(stageStates[s]));
        // Only stage 0 is active at first, multiplying its texture with the incoming colour. A
        // disabled stage ends the chain, so the later ones are off.
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        ts[D3DTSS_TEXCOORDINDEX] = s;
        uint32_t* ss = samplerStates[s];
        std::memset(ss, 0, sizeof(samplerStates[s]));
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
        // Sent now, which also clears the stage's dirty flag.
        ApplySamplers(s);
        SetIdentity(texMatrix[s]);
    }
    SetIdentity(world);
    SetIdentity(view);
    SetIdentity(projection);
    // Clearing the whole record covers padding too, because SetMaterial and SetLight compare
    // records byte by byte.
    std::memset(&material, 0, sizeof(material));
    for (int i = 0; i < D3D9_MAX_LIGHTS; ++i) {
        std::memset(&lights[i], 0, sizeof(D3D9_Light));
        // Each light starts as a white directional one along +z and switched off.
        lights[i].type = D3DLIGHT_DIRECTIONAL;
        lights[i].diffuse = {1, 1, 1, 0};
        lights[i].direction[2] = 1.0f;
        lightEnabled[i] = false;
    }
    viewport = {0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    // Makes the next ApplyViewport send the viewport even when it equals the last one sent.
    appliedViewportValid = false;
    // Some cases read several states at once, which works in any order because the table is
    // already complete.
    for (uint32_t s = 0; s < D3D9_RENDER_STATE_COUNT; ++s) ApplyRenderState(s, renderStates[s]);
    // The program key and the combined matrices both depend on states replaced above.
    keyDirty = transformDirty = true;
    // Marks each uniform group as changed, so values held by existing programs are replaced.
    for (uint32_t& g : generation) ++g;
}

// Needs the device's context to be current; Release calls it only then.
void D3D9_DeviceImpl::ShutdownGL() {
    for (auto& p : programs) glDeleteProgram(p.second->program);
    programs.clear();
    for (auto& v : vertexArrays) glDeleteVertexArrays(1, &v.vao);
    vertexArrays.clear();
    if (streamVao != 0) glDeleteVertexArrays(1, &streamVao);
    streamVao = 0;
    // What was known about stream attributes went with the vertex array just deleted.
    streamAttributesKnown = false;
    for (auto& f : framebuffers) glDeleteFramebuffers(1, &f.fbo);
    framebuffers.clear();
    glDeleteSamplers(D3D9_MAX_STAGES, samplers);
    glDeleteBuffers(1, &vertexRing);
    glDeleteBuffers(1, &indexRing);
    glDeleteTextures(1, &gammaTexture);
    if (presentProgram != 0) glDeleteProgram(presentProgram);
    if (presentCurveProgram != 0) glDeleteProgram(presentCurveProgram);
    glDeleteVertexArrays(1, &presentVao);
    glDeleteFramebuffers(1, &presentFramebuffer);
    // Fences that have not passed yet are dropped without waiting for them.
    for (const FrameFence& f : frameFences) glDeleteSync(f.fence);
    frameFences.clear();
}

void D3D9_Device::Release() {
    // The device is not counted: a single call destroys it together with its context.
    D3D9_DeviceImpl* d = m_impl;
    // When the window went first, its context is no longer current and the
    // window cannot make it so; deleting the context frees its objects anyway.
    d->glUsable = d->context != nullptr && SDL_GL_GetCurrentContext() == d->context;
    // References are dropped while the implementation still exists. BindTextureUnit and
    // ForgetFramebuffersOf test glUsable, so without a current context they leave OpenGL alone.
    for (uint32_t s = 0; s < D3D9_MAX_STAGES; ++s) SetTexture(s, nullptr);
    d->FreeBackBuffer();
    d->ClearBindings();
    d->DetachObjects();
    if (d->context != nullptr) {
        if (d->glUsable) d->ShutdownGL();
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(d->context));
    }
    // The implementation goes first, as m_impl cannot be reached once the device itself is
    // deleted.
    delete d;
    delete this;
}

// ---------------------------------------------------------------------------------------
// Life

D3D9_RESULT D3D9_Device::TestCooperativeLevel() const {
    return m_impl->cooperativeLevel;
}

D3D9_RESULT D3D9_Device::Reset(const D3D9_PresentParams& requested) {
    D3D9_DeviceImpl* d = m_impl;
    // A device that is still lost refuses; any other level, such as waiting for a reset, goes on.
    if (d->cooperativeLevel == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
    if (d->testResetResult != D3D_OK) return d->testResetResult;
    D3D9_PresentParams params = requested;
    // The check works on a copy and before anything is freed, so refused parameters leave the
    // device as it was.
    D3D9_RESULT checked = NormalisePresentParams(*d->d3d, d->window, &params);
    if (checked != D3D_OK) return checked;
    // The old bindings and back buffer are let go before the new one is made, so both sets of
    // surfaces need not exist together.
    for (uint32_t s = 0; s < D3D9_MAX_STAGES; ++s) SetTexture(s, nullptr);
    d->FreeBackBuffer();
    d->ClearBindings();
    // MakeBackBuffer and SetDefaultStates take the size and formats from here.
    d->params = params;
    if (!d->MakeBackBuffer()) return D3DERR_NOTAVAILABLE;
    ApplyWindowMode(d->sdl, params);
    ApplyPresentationInterval(params);
    // The caller's render states, matrices and lights are gone after this and have to be set
    // again.
    d->SetDefaultStates();
    // Set last, so a reset that fails on the way leaves the old level in place.
    d->cooperativeLevel = D3D_OK;
    return D3D_OK;
}

uint64_t D3D9_Device::GetAvailableTextureMem() const {
    uint64_t frame = FrameBytes(m_impl->params);
    uint64_t total = m_impl->d3d->GetDesc().videoMemory;
    // Textures already created are not subtracted. With 512 MiB and a swap chain of 9 MiB the
    // answer is 503 MiB, however many exist.
    return frame < total ? total - frame : 0;
}

D3D9_RESULT D3D9_Device::EvictManagedResources() {
    // OpenGL drivers move textures in and out of video memory themselves, so there is nothing to
    // evict here.
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::GetDeviceCaps(D3D9_Caps* caps) const {
    if (caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = m_impl->caps;
    return D3D_OK;
}

const D3D9_PresentParams& D3D9_Device::GetPresentParams() const {
    return m_impl->params;
}
D3D9_Object* D3D9_Device::GetDirect3D() const {
    return m_impl->d3d;
}

void D3D9_Device::SetGammaRamp(const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    D3D9_DeviceImpl* d = m_impl;
    // A channel is 256 entries of 16 bits, 512 bytes; each pointer must lead to that many.
    std::memcpy(d->gamma[0], red, 512);
    std::memcpy(d->gamma[1], green, 512);
    std::memcpy(d->gamma[2], blue, 512);
    bool identity = true, curve = true;
    // A mode holds only when all three channels pass its test. Each channel gets its own exponent,
    // so a tinted curve still counts as a curve.
    for (int c = 0; c < 3; ++c) {
        identity &= IsIdentityRamp(d->gamma[c]);
        curve &= RampExponent(d->gamma[c], &d->gammaExponent[c]);
    }
    // Identity is asked first, because a straight ramp also fits as a curve with exponent 1. The
    // table is left for ramps that are neither.
    d->gammaMode = identity ? D3D9_DeviceImpl::GammaMode::identity
                   : curve  ? D3D9_DeviceImpl::GammaMode::curve
                            : D3D9_DeviceImpl::GammaMode::table;
    // Only table mode needs an upload; curve mode sends its exponents at each Present.
    d->gammaDirty = true;
}

void D3D9_Device::GetGammaRamp(uint16_t* red, uint16_t* green, uint16_t* blue) const {
    std::memcpy(red, m_impl->gamma[0], 512);
    std::memcpy(green, m_impl->gamma[1], 512);
    std::memcpy(blue, m_impl->gamma[2], 512);
}

void D3D9_DeviceImpl::PollFrameFences() {
    // Fences are queued in frame order and pass in that order, so the loop can stop at the first
    // one that has not passed.
    while (!frameFences.empty()) {
        // A timeout of 0 asks without waiting.
        const GLenum state = glClientWaitSync(frameFences.front().fence, 0, 0);
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) break;
        // This is one past the last finished frame: once frame 4's fence has passed it is 5, and
        // frames below 5 are done.
        framesDone = frameFences.front().frame + 1;
        glDeleteSync(frameFences.front().fence);
        frameFences.pop_front();
    }
}

D3D9_RESULT D3D9_Device::Present() {
    D3D9_DeviceImpl* d = m_impl;
    // Every level other than D3D_OK is reported as a lost device.
    if (d->cooperativeLevel != D3D_OK) return D3DERR_DEVICELOST;
    // A frame cannot be shown between BeginScene and EndScene.
    if (d->inScene) return D3DERR_INVALIDCALL;
    using Mode = D3D9_DeviceImpl::GammaMode;
    if (d->gammaDirty && d->gammaMode == Mode::table) {
        // The three channel tables are woven into one row of RGB texels: entry i goes to places
        // 3i, 3i + 1 and 3i + 2.
        uint16_t rgb[256 * 3];
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) rgb[3 * i + c] = d->gamma[c][i];
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, d->gammaTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB, GL_UNSIGNED_SHORT, rgb);
        // Put back to the tight packing set in InitGL, which other uploads count on.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        d->gammaDirty = false;
    }
    // The final pass: the back buffer (stored top row first) into the window,
    // through the ramp unless it changes nothing.
    int dw = 0, dh = 0;
    // The drawable can differ in size from the back buffer, for example in a resized window, so
    // both paths below scale to it.
    SDL_GL_GetDrawableSize(d->sdl, &dw, &dh);
    const GLuint frame = d->backBufferTexture->Impl()->gl;
    // A straight ramp changes nothing, so a blit is enough and neither a program nor a draw is
    // needed.
    if (d->gammaMode == Mode::identity) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d->presentFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const GLint w = GLint(d->params.backBufferWidth), h = GLint(d->params.backBufferHeight);
        // The target rectangle runs from dh down to 0, which turns the picture over: row 0 of the
        // back buffer is its top and lands on the window's top row.
        glBlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (d->windowAlpha) {
            // Writes 1 into the alpha channel alone, so a compositor does not mix the window with
            // what lies behind it.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        d->boundFramebuffer = 0;  // the next draw binds the back buffer again
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        d->boundFramebuffer = 0;
        // The pass is an ordinary draw, so the states below that could drop or alter its pixels
        // are neutralised. The restore list at the end puts back the caller's values.
        glViewport(0, 0, dw, dh);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (d->gammaMode == Mode::curve) {
            glUseProgram(d->presentCurveProgram);
            glUniform3fv(d->presentExponent, 1, d->gammaExponent);
        } else {
            glUseProgram(d->presentProgram);
        }
        // A core-profile draw needs a bound vertex array even when it reads no attributes.
        glBindVertexArray(d->presentVao);
        d->streamAttributesKnown = false;  // its draw may leave attribute values undefined
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, d->gammaTexture);
        // With no sampler object bound, the texture's own nearest filter applies. The stage's
        // sampler would bring in the caller's filtering.
        glBindSampler(1, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, frame);
        glBindSampler(0, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Three vertices without any buffer; the vertex program makes the positions from their
        // numbers.
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    // The window is read before the swap, since its back buffer's contents are undefined
    // afterwards.
    if (d->capturePresent && dw > 0 && dh > 0) {
        std::vector<uint32_t> rows(size_t(dw) * dh);
        glReadPixels(0, 0, dw, dh, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        d->presented.resize(rows.size());
        // OpenGL returns the bottom row first. Turning the rows over makes presented[0] the top
        // left pixel.
        for (int y = 0; y < dh; ++y)
            std::memcpy(&d->presented[size_t(y) * dw], &rows[size_t(dh - 1 - y) * dw], size_t(dw) * 4);
        d->presentedWidth = uint32_t(dw);
        d->presentedHeight = uint32_t(dh);
    }
    SDL_GL_SwapWindow(d->sdl);
    // The frame's commands are all issued: one fence behind them frees the
    // buffer stores left in the frame once it passes.
    d->PollFrameFences();
    // A frame whose fence cannot be made is not recorded. The next fence that passes covers it as
    // well, because framesDone jumps to that later frame.
    if (GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) {
        d->frameFences.push_back({d->frame, fence});
        ++d->counters.fences;
    }
    // Raised only after the fence has been filed under the number of the frame that just ended.
    ++d->frame;

    // Put back what the pass changed.
    glBindSampler(0, d->samplers[0]);
    glBindSampler(1, d->samplers[1]);
    // The pass touched texture units 0 and 1 and no others.
    for (int u = 0; u < 2; ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        // The pass's 2D binding is cleared first, because the stage's own texture may be a cube,
        // which binds to another target.
        glBindTexture(GL_TEXTURE_2D, 0);
        if (d->boundTexture[u] != 0) glBindTexture(d->boundTarget[u], d->boundTexture[u]);
    }
    // The loop ends with unit 1 active, and BindTextureUnit relies on this number to skip
    // glActiveTexture.
    d->activeUnit = 1;
    glUseProgram(d->boundProgram);
    glBindVertexArray(d->boundVao);
    // The window's framebuffer is bound now, so the next draw or clear has to bind the render
    // target again.
    d->framebufferDirty = true;
    // The cached viewport may no longer be the one OpenGL holds.
    d->appliedViewportValid = false;
    static const uint32_t restore[] = {D3DRS_ALPHABLENDENABLE, D3DRS_ZENABLE,   D3DRS_CULLMODE,
                                       D3DRS_STENCILENABLE,    D3DRS_DEPTHBIAS, D3DRS_FILLMODE,
                                       D3DRS_COLORWRITEENABLE};
    // Sent straight from the table, because SetRenderState would skip values that look unchanged.
    // The depth bias case also brings back the slope.
    for (uint32_t s : restore) d->ApplyRenderState(s, d->renderStates[s]);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Scenes and clears

D3D9_RESULT D3D9_Device::BeginScene() {
    // The flag pairs the two scene calls and holds Present back until the scene ends.
    if (m_impl->inScene) return D3DERR_INVALIDCALL;
    m_impl->inScene = true;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::EndScene() {
    if (!m_impl->inScene) return D3DERR_INVALIDCALL;
    m_impl->inScene = false;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::Clear(uint32_t count, const D3D9_Rect* rects, uint32_t flags, uint32_t argb, float z,
                               uint32_t stencil) {
    D3D9_DeviceImpl* d = m_impl;
    // Clearing stencil needs the depth surface too. The call fails as a whole before any buffer is
    // cleared.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && d->depthSurface == nullptr)
        return D3DERR_INVALIDCALL;
    // glClear works on the bound framebuffer, so a changed render target has to be bound first.
    d->ApplyFramebuffer();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        D3D9_ArgbToVec4(argb, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        // glClear obeys the write masks, so each cleared buffer's mask is opened here and the
        // stored mask is sent again at the end.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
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
    // Without a known flag there is nothing to clear, which counts as success.
    if (mask == 0) return D3D_OK;
    // Clears cover the viewport, or the given rectangles inside it.
    const D3D9_Viewport& v = d->viewport;
    // The edges are signed, so they can be compared with rectangles that start at negative
    // positions.
    D3D9_Rect whole = {int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
    glEnable(GL_SCISSOR_TEST);
    // Without rectangles the count is ignored and the whole viewport is cleared once.
    uint32_t n = rects != nullptr ? count : 1;
    for (uint32_t i = 0; i < n; ++i) {
        D3D9_Rect r = rects != nullptr ? rects[i] : whole;
        // The rectangle is cut to the viewport: with a viewport from 0 to 640, one from -10 to 700
        // becomes 0 to 640.
        if (r.left < whole.left) r.left = whole.left;
        if (r.top < whole.top) r.top = whole.top;
        if (r.right > whole.right) r.right = whole.right;
        if (r.bottom > whole.bottom) r.bottom = whole.bottom;
        // Nothing is left of a rectangle outside the viewport, and glScissor rejects negative
        // sizes.
        if (r.right <= r.left || r.bottom <= r.top) continue;
        // The y needs no flipping, because the target stores its top row first.
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glClear(mask);
    }
    // Left on, the scissor would cut later draws to the last rectangle.
    glDisable(GL_SCISSOR_TEST);
    d->ApplyRenderState(D3DRS_COLORWRITEENABLE, d->renderStates[D3DRS_COLORWRITEENABLE]);
    d->ApplyRenderState(D3DRS_ZWRITEENABLE, d->renderStates[D3DRS_ZWRITEENABLE]);
    d->ApplyRenderState(D3DRS_STENCILWRITEMASK, d->renderStates[D3DRS_STENCILWRITEMASK]);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// States

void D3D9_DeviceImpl::ApplyRenderState(uint32_t state, uint32_t value) {
    // Callers store the value in renderStates first, because several cases read partner states
    // from there. A state takes one of three routes: it goes to OpenGL now, it marks the program
    // key dirty, or it bumps a uniform group for the next draw. Only the first route reaches the
    // counter at the end.
    const uint32_t* rs = renderStates;
    switch (state) {
        case D3DRS_ZENABLE:
            if (value != D3DZB_FALSE)
                glEnable(GL_DEPTH_TEST);
            else
                glDisable(GL_DEPTH_TEST);
            break;
        case D3DRS_FILLMODE:
            glPolygonMode(GL_FRONT_AND_BACK, value == D3DFILL_POINT       ? GL_POINT
                                             : value == D3DFILL_WIREFRAME ? GL_LINE
                                                                          : GL_FILL);
            break;
        case D3DRS_ZWRITEENABLE:
            glDepthMask(value ? GL_TRUE : GL_FALSE);
            break;
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND:
            // OpenGL takes both factors in one call, so a change to either sends the pair.
            glBlendFunc(BlendFactor(rs[D3DRS_SRCBLEND]), BlendFactor(rs[D3DRS_DESTBLEND]));
            break;
        case D3DRS_ALPHABLENDENABLE:
            if (value)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            break;
        case D3DRS_BLENDOP: {
            // Addition also covers unknown operations.
            GLenum eq = value == D3DBLENDOP_SUBTRACT      ? GL_FUNC_SUBTRACT
                        : value == D3DBLENDOP_REVSUBTRACT ? GL_FUNC_REVERSE_SUBTRACT
                        : value == D3DBLENDOP_MIN         ? GL_MIN
                        : value == D3DBLENDOP_MAX         ? GL_MAX
                                                          : GL_FUNC_ADD;
            glBlendEquation(eq);
            break;
        }
        case D3DRS_CULLMODE:
            // Rows are stored top first, which mirrors OpenGL's idea of winding:
            // a triangle clockwise on screen is counter-clockwise to OpenGL.
            if (value == D3DCULL_NONE) {
                glDisable(GL_CULL_FACE);
            } else {
                glEnable(GL_CULL_FACE);
                glFrontFace(GL_CCW);
                // Clockwise on screen is the front face here, so D3DCULL_CW removes fronts and
                // D3DCULL_CCW removes backs.
                glCullFace(value == D3DCULL_CW ? GL_FRONT : GL_BACK);
            }
            break;
        case D3DRS_ZFUNC:
            glDepthFunc(CompareFunc(value));
            break;
        case D3DRS_STENCILENABLE:
            if (value)
                glEnable(GL_STENCIL_TEST);
            else
                glDisable(GL_STENCIL_TEST);
            break;
        case D3DRS_STENCILFAIL:
        case D3DRS_STENCILZFAIL:
        case D3DRS_STENCILPASS:
            // The three operations share one call, so the two that did not change are read from
            // the table.
            glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                        StencilOp(rs[D3DRS_STENCILPASS]));
            break;
        case D3DRS_STENCILFUNC:
        case D3DRS_STENCILREF:
        case D3DRS_STENCILMASK:
            // Function, reference and read mask also go together, while the write mask below has a
            // call of its own.
            glStencilFunc(CompareFunc(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF]),
                          rs[D3DRS_STENCILMASK]);
            break;
        case D3DRS_STENCILWRITEMASK:
            glStencilMask(value);
            break;
        case D3DRS_COLORWRITEENABLE:
            // A value of 7, for example, writes the colour and leaves alpha alone.
            glColorMask((value & 1) != 0, (value & 2) != 0, (value & 4) != 0, (value & 8) != 0);
            break;
        case D3DRS_DEPTHBIAS:
        case D3DRS_SLOPESCALEDEPTHBIAS: {
            // Direct3D adds the bias to the depth value itself; OpenGL counts in
            // steps of the depth buffer's resolution.
            float bias = std::bit_cast<float>(rs[D3DRS_DEPTHBIAS]),
                  slope = std::bit_cast<float>(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
            // Offsetting is switched off only when both parts are zero; either part alone still
            // needs it.
            if (bias == 0.0f && slope == 0.0f) {
                glDisable(GL_POLYGON_OFFSET_FILL);
            } else {
                glEnable(GL_POLYGON_OFFSET_FILL);
                // The factor is 2^24 - 1, the number of steps in a 24-bit depth buffer, so a bias
                // of 0.0001 becomes about 1678 steps.
                glPolygonOffset(slope, bias * 16777215.0f);
            }
            break;
        }
        case D3DRS_POINTSIZE:
            // OpenGL rejects a point size of zero or less, so such values become 1.
            glPointSize(std::bit_cast<float>(value) > 0.0f ? std::bit_cast<float>(value) : 1.0f);
            break;
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_ALPHAFUNC:
        case D3DRS_FOGENABLE:
        case D3DRS_FOGTABLEMODE:
        case D3DRS_FOGVERTEXMODE:
        case D3DRS_RANGEFOGENABLE:
        case D3DRS_SPECULARENABLE:
        case D3DRS_LIGHTING:
        case D3DRS_COLORVERTEX:
        case D3DRS_LOCALVIEWER:
        case D3DRS_NORMALIZENORMALS:
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE:
            // These states select the program, so the next PrepareDraw looks for a matching one
            // and builds it if the combination is new.
            keyDirty = true;
            return;
        case D3DRS_ALPHAREF:
            // The value is a uniform: the program stays the same and only the number is sent
            // again.
            Bump(D3D9_UG_ALPHAREF);
            return;
        case D3DRS_FOGCOLOR:
        case D3DRS_FOGSTART:
        case D3DRS_FOGEND:
        case D3DRS_FOGDENSITY:
            Bump(D3D9_UG_FOG);
            return;
        case D3DRS_TEXTUREFACTOR:
            Bump(D3D9_UG_TFACTOR);
            return;
        case D3DRS_AMBIENT:
            // The scene's ambient light is sent with the material's uniforms.
            Bump(D3D9_UG_MATERIAL);
            return;
        default:
            return;  // kept only
    }
    ++counters.glStateCalls;
}

D3D9_RESULT D3D9_Device::SetRenderState(D3D9_RenderState state, uint32_t value) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (state >= D3D9_RENDER_STATE_COUNT) return D3DERR_INVALIDCALL;
    // An unchanged value is not sent again. Code that changes OpenGL state behind the table, as
    // Clear and Present do, must call ApplyRenderState itself.
    if (d->renderStates[state] == value) return D3D_OK;
    d->renderStates[state] = value;
    d->ApplyRenderState(state, value);
    return D3D_OK;
}

uint32_t D3D9_Device::GetRenderState(D3D9_RenderState state) const {
    return state < D3D9_RENDER_STATE_COUNT ? m_impl->renderStates[state] : 0;
}

// Sends all of a stage's sampling states to its sampler object. SetSamplerState only marks the
// stage, so several changes before a draw cost one pass here.
void D3D9_DeviceImpl::ApplySamplers(uint32_t stage) {
    const uint32_t* ss = samplerStates[stage];
    GLuint s = samplers[stage];
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GLint(AddressMode(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GLint(AddressMode(ss[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GLint(AddressMode(ss[D3DSAMP_ADDRESSW])));
    float border[4];
    // The border colour shows only with border addressing but is sent regardless.
    D3D9_ArgbToVec4(ss[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
    // Linear and everything above it, anisotropic included, counts as linear; none and point both
    // give nearest.
    bool magLinear = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR,
         minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    GLenum minFilter;
    // OpenGL joins Direct3D's separate minify and mip filters in one value, the first word for
    // inside a level and the last for between levels. Linear with a point mip filter is
    // GL_LINEAR_MIPMAP_NEAREST.
    switch (ss[D3DSAMP_MIPFILTER]) {
        case D3DTEXF_NONE:
            // Without a mip filter the smaller levels are never read.
            minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
            break;
        case D3DTEXF_POINT:
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            break;
        default:
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            break;
    }
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    // The bias is a float kept as its bits, unlike the integer level below.
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(ss[D3DSAMP_MIPMAPLODBIAS]));
    // Direct3D names the most detailed level allowed, which has the lowest number, so it becomes
    // OpenGL's minimum: a value of 2 skips levels 0 and 1.
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
    if (anisotropic) {
        bool aniso =
            ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        uint32_t a = ss[D3DSAMP_MAXANISOTROPY];
        // The degree is held to 1..16, and 1 turns the effect off when neither filter asks for it.
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            aniso ? float(a < 1    ? 1
                                          : a > 16 ? 16
                                                   : a)
                                  : 1.0f);
    }
    samplerDirty[stage] = false;
}

D3D9_RESULT D3D9_Device::SetSamplerState(uint32_t sampler, D3D9_SamplerState state, uint32_t value) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (sampler >= D3D9_MAX_STAGES || state >= D3D9_SAMPLER_STATE_COUNT) return D3DERR_INVALIDCALL;
    // A repeated value leaves the stage clean, so it costs nothing at the next draw.
    if (d->samplerStates[sampler][state] == value) return D3D_OK;
    d->samplerStates[sampler][state] = value;
    d->samplerDirty[sampler] = true;  // sent before the next draw, all changes at once
    return D3D_OK;
}

uint32_t D3D9_Device::GetSamplerState(uint32_t sampler, D3D9_SamplerState state) const {
    if (sampler >= D3D9_MAX_STAGES || state >= D3D9_SAMPLER_STATE_COUNT) return 0;
    return m_impl->samplerStates[sampler][state];
}

D3D9_RESULT D3D9_Device::SetTextureStageState(uint32_t stage, D3D9_TextureStageState state, uint32_t value) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (stage >= D3D9_MAX_STAGES || state >= D3D9_STAGE_STATE_COUNT) return D3DERR_INVALIDCALL;
    if (d->stageStates[stage][state] == value) return D3D_OK;
    d->stageStates[stage][state] = value;
    // The bump matrix and luminance values are uniforms, while every other stage state shapes the
    // program itself. The range test counts on the four matrix states having consecutive numbers.
    if ((state >= D3DTSS_BUMPENVMAT00 && state <= D3DTSS_BUMPENVMAT11) || state == D3DTSS_BUMPENVLSCALE ||
        state == D3DTSS_BUMPENVLOFFSET)
        d->Bump(D3D9_UG_BUMPENV);
    else
        d->keyDirty = true;
    return D3D_OK;
}

uint32_t D3D9_Device::GetTextureStageState(uint32_t stage, D3D9_TextureStageState state) const {
    if (stage >= D3D9_MAX_STAGES || state >= D3D9_STAGE_STATE_COUNT) return 0;
    return m_impl->stageStates[stage][state];
}

D3D9_RESULT D3D9_Device::SetTransform(D3D9_TransformState state, const D3D9_Matrix& matrix) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    D3D9_Matrix* target;
    if (state == D3DTS_WORLD)
        target = &d->world;
    else if (state == D3DTS_VIEW)
        target = &d->view;
    else if (state == D3DTS_PROJECTION)
        target = &d->projection;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + D3D9_MAX_STAGES)
        target = &d->texMatrix[state - D3DTS_TEXTURE0];
    else
        return D3DERR_INVALIDCALL;
    // Compared byte by byte, so 0 and -0 count as different; that only costs an extra update.
    if (std::memcmp(target->m, matrix.m, sizeof(matrix.m)) == 0) return D3D_OK;
    *target = matrix;
    if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + D3D9_MAX_STAGES) {
        d->Bump(D3D9_UG_TEXMATRIX);
    } else if (state == D3DTS_PROJECTION) {
        d->Bump(D3D9_UG_PROJECTION);
    } else {
        // PrepareDraw combines world and view once before the next draw, however often they
        // changed in between.
        d->transformDirty = true;
        if (state == D3DTS_VIEW) d->Bump(D3D9_UG_LIGHTS);  // lights live in view space
    }
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::GetTransform(D3D9_TransformState state, D3D9_Matrix* matrix) const {
    const D3D9_DeviceImpl* d = m_impl;
    if (matrix == nullptr) return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD)
        *matrix = d->world;
    else if (state == D3DTS_VIEW)
        *matrix = d->view;
    else if (state == D3DTS_PROJECTION)
        *matrix = d->projection;
    else if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + D3D9_MAX_STAGES)
        *matrix = d->texMatrix[state - D3DTS_TEXTURE0];
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::SetViewport(const D3D9_Viewport& viewport) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    // An empty viewport is refused. The test below then limits the corner: on a target 640 wide, a
    // width of 100 allows x up to 540.
    if (viewport.width == 0 || viewport.height == 0) return D3DERR_INVALIDCALL;
    // Compared without adding, so that no sum wraps around.
    if (viewport.width > d->targetWidth || viewport.x > d->targetWidth - viewport.width ||
        viewport.height > d->targetHeight || viewport.y > d->targetHeight - viewport.height)
        return D3DERR_INVALIDCALL;
    if (std::memcmp(&d->viewport, &viewport, sizeof(viewport)) == 0) return D3D_OK;
    d->viewport = viewport;
    // Programs receive the viewport as a uniform; glViewport itself waits for ApplyViewport.
    d->Bump(D3D9_UG_VIEWPORT);
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::GetViewport(D3D9_Viewport* viewport) const {
    if (viewport == nullptr) return D3DERR_INVALIDCALL;
    *viewport = m_impl->viewport;
    return D3D_OK;
}

void D3D9_DeviceImpl::ApplyViewport() {
    // Compared with what was last sent, so changing the viewport and changing it back between
    // draws sends nothing.
    if (appliedViewportValid && std::memcmp(&appliedViewport, &viewport, sizeof(viewport)) == 0) return;
    // Rows are stored top first, so Direct3D's y is OpenGL's.
    glViewport(GLint(viewport.x), GLint(viewport.y), GLsizei(viewport.width), GLsizei(viewport.height));
    glDepthRange(viewport.minZ, viewport.maxZ);
    appliedViewport = viewport;
    appliedViewportValid = true;
    counters.glStateCalls += 2;
}

D3D9_RESULT D3D9_Device::SetLight(uint32_t index, const D3D9_Light& light) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (index >= D3D9_MAX_LIGHTS) return D3DERR_INVALIDCALL;
    if (std::memcmp(&d->lights[index], &light, sizeof(light)) == 0) return D3D_OK;
    // The type decides which lighting code the program contains, while the light's numbers are
    // only uniforms.
    if (d->lights[index].type != light.type) d->keyDirty = true;
    d->lights[index] = light;
    d->Bump(D3D9_UG_LIGHTS);
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::GetLight(uint32_t index, D3D9_Light* light) const {
    if (index >= D3D9_MAX_LIGHTS || light == nullptr) return D3DERR_INVALIDCALL;
    *light = m_impl->lights[index];
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::LightEnable(uint32_t index, bool enable) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (index >= D3D9_MAX_LIGHTS) return D3DERR_INVALIDCALL;
    if (d->lightEnabled[index] == enable) return D3D_OK;
    d->lightEnabled[index] = enable;
    // Which lights are on is part of the program's key. The stored values stay, so a light can be
    // set up while it is off.
    d->keyDirty = true;
    return D3D_OK;
}

bool D3D9_Device::GetLightEnable(uint32_t index) const {
    // An index out of range answers false without reading the array.
    return index < D3D9_MAX_LIGHTS && m_impl->lightEnabled[index];
}

D3D9_RESULT D3D9_Device::SetMaterial(const D3D9_Material& material) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (std::memcmp(&d->material, &material, sizeof(material)) == 0) return D3D_OK;
    d->material = material;
    d->Bump(D3D9_UG_MATERIAL);
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::GetMaterial(D3D9_Material* material) const {
    if (material == nullptr) return D3DERR_INVALIDCALL;
    *material = m_impl->material;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Render targets

GLuint D3D9_DeviceImpl::FramebufferFor(const D3D9_FramebufferKey& k) {
    // There is one framebuffer object for each combination of colour texture, face, level and
    // depth buffer. A match is returned without binding it, while a new one is left bound and
    // noted in boundFramebuffer, so callers compare before binding.
    for (const FramebufferEntry& e : framebuffers)
        if (std::memcmp(&e.key, &k, sizeof(k)) == 0) return e.fbo;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (k.color != 0)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, k.colorTarget, k.color,
                               GLint(k.colorLevel));
    if (k.depth != 0) {
        GLint depthBits = 0, stencilBits = 0;
        glBindRenderbuffer(GL_RENDERBUFFER, k.depth);
        // The renderbuffer is asked what it holds, because one with stencil bits needs the
        // combined attachment point.
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depthBits);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_STENCIL_SIZE, &stencilBits);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                  stencilBits > 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, k.depth);
    }
    // A draw buffer that names an empty attachment can make the framebuffer incomplete.
    if (k.color == 0) glDrawBuffer(GL_NONE);
    framebuffers.push_back({k, fbo});
    boundFramebuffer = fbo;
    return fbo;
}

void D3D9_DeviceImpl::ForgetFramebuffersOf(GLuint texture, GLuint renderbuffer) {
    // Without a usable context nothing can be deleted here; deleting the context frees these
    // objects. Otherwise entries must go along with their texture or renderbuffer, because OpenGL
    // can give a freed name to a new object and a stale entry would then match it.
    if (!glUsable) return;
    for (size_t i = 0; i < framebuffers.size();) {
        const D3D9_FramebufferKey& k = framebuffers[i].key;
        if ((texture != 0 && k.color == texture) || (renderbuffer != 0 && k.depth == renderbuffer)) {
            // The cached binding is reset before the object goes, so its name is not mistaken for
            // a live one later.
            if (boundFramebuffer == framebuffers[i].fbo) {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                boundFramebuffer = 0;
                framebufferDirty = true;
            }
            glDeleteFramebuffers(1, &framebuffers[i].fbo);
            // The last entry fills the gap, so i stays put and that entry is examined next.
            framebuffers[i] = framebuffers.back();
            framebuffers.pop_back();
        } else {
            ++i;
        }
    }
}

void D3D9_DeviceImpl::ApplyFramebuffer() {
    if (!framebufferDirty) return;
    // Starts as zeroes, because FramebufferFor compares whole keys and unused fields must be
    // equal.
    D3D9_FramebufferKey k{};
    if (renderTarget != nullptr && renderTarget->GetTexture() != nullptr) {
        D3D9_TextureImpl* t = renderTarget->GetTexture()->Impl();
        k.color = t->gl;
        k.colorTarget = D3D9_FaceTarget(t, renderTarget->GetFace());
        k.colorLevel = renderTarget->GetLevel();
    }
    // Zero stands for no depth surface.
    k.depth = depthSurface != nullptr ? depthSurface->m_renderbuffer : 0;
    GLuint fbo = FramebufferFor(k);
    // A framebuffer that was just created is bound already; this is for one found in the cache.
    if (boundFramebuffer != fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        boundFramebuffer = fbo;
        ++counters.glStateCalls;
    }
    framebufferDirty = false;
}

bool D3D9_DeviceImpl::BindReadSurface(D3D9_Surface* surface, GLuint* fbo) {
    // Only surfaces that belong to a texture can be read this way.
    if (surface == nullptr || surface->GetTexture() == nullptr) return false;
    D3D9_TextureImpl* t = surface->GetTexture()->Impl();
    // The key has no depth buffer, so reading gets a framebuffer apart from the one used for
    // drawing with depth.
    D3D9_FramebufferKey k{t->gl, D3D9_FaceTarget(t, surface->GetFace()), surface->GetLevel(), 0};
    GLuint f = FramebufferFor(k);
    glBindFramebuffer(GL_FRAMEBUFFER, f);
    boundFramebuffer = f;
    // Reading displaced the draw target, so the next ApplyFramebuffer has to bind it again.
    framebufferDirty = true;
    *fbo = f;
    return true;
}

D3D9_RESULT D3D9_Device::GetBackBuffer(D3D9_Surface** surface) {
    if (surface == nullptr || m_impl->backBuffer == nullptr) return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and has to release it.
    m_impl->backBuffer->AddRef();
    *surface = m_impl->backBuffer;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::GetDepthStencilSurface(D3D9_Surface** surface) {
    if (surface == nullptr) return D3DERR_INVALIDCALL;
    *surface = m_impl->depthSurface;
    // The output is already null when there is no depth surface.
    if (*surface == nullptr) return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::GetRenderTarget(D3D9_Surface** surface) {
    if (surface == nullptr || m_impl->renderTarget == nullptr) return D3DERR_INVALIDCALL;
    m_impl->renderTarget->AddRef();
    *surface = m_impl->renderTarget;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::SetRenderTarget(D3D9_Surface* surface) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    // Only a surface of a texture made for rendering is accepted. Null is refused as well, so
    // there is no way to draw without a colour target here.
    if (surface == nullptr || surface->GetTexture() == nullptr ||
        !(surface->GetTexture()->Impl()->usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    // Setting the current target again returns here and so keeps the caller's viewport.
    if (surface == d->renderTarget) return D3D_OK;
    // The new reference is taken before the old one is dropped, in case the old surface was what
    // kept a shared texture alive.
    surface->AddRef();
    if (d->renderTarget != nullptr) d->renderTarget->Release();
    d->renderTarget = surface;
    d->framebufferDirty = true;
    // As Direct3D does, a new target resets the viewport to the whole target.
    d->targetWidth = surface->m_desc.width;
    d->targetHeight = surface->m_desc.height;
    d->viewport = {0, 0, d->targetWidth, d->targetHeight, 0.0f, 1.0f};
    d->Bump(D3D9_UG_VIEWPORT);
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::SetDepthStencilSurface(D3D9_Surface* surface) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    // A surface without a renderbuffer is not a depth surface. Null is allowed and draws without
    // depth.
    if (surface != nullptr && surface->m_renderbuffer == 0) return D3DERR_INVALIDCALL;
    if (surface == d->depthSurface) return D3D_OK;
    if (surface != nullptr) surface->AddRef();
    if (d->depthSurface != nullptr) d->depthSurface->Release();
    d->depthSurface = surface;
    d->framebufferDirty = true;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Drawing

void D3D9_DeviceImpl::BindTextureUnit(uint32_t stage, GLenum target, GLuint texture) {
    // For an empty stage the target does not matter; otherwise both the name and the target have
    // to match.
    if (boundTexture[stage] == texture && (texture == 0 || boundTarget[stage] == target)) return;
    if (!glUsable) return;
    if (activeUnit != int(stage)) {
        glActiveTexture(GLenum(GL_TEXTURE0 + stage));
        activeUnit = int(stage);
    }
    // Unbinding has to name the target that was used. Clearing GL_TEXTURE_2D would leave a cube
    // texture bound.
    if (texture == 0)
        glBindTexture(boundTarget[stage] != 0 ? boundTarget[stage] : GL_TEXTURE_2D, 0);
    else
        glBindTexture(target, texture);
    boundTexture[stage] = texture;
    if (texture != 0) boundTarget[stage] = target;
    ++counters.textureBinds;
    ++counters.glStateCalls;
}

D3D9_RESULT D3D9_Device::SetTexture(uint32_t stage, D3D9_Texture* texture) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (stage >= D3D9_MAX_STAGES) return D3DERR_INVALIDCALL;
    D3D9_Texture* old = d->textures[stage];
    if (old == texture) return D3D_OK;
    // The program depends on whether a stage has no texture, a flat one or a cube, so swapping one
    // flat texture for another keeps it.
    auto kind = [](D3D9_Texture* t) { return t == nullptr ? 0 : t->IsCube() ? 2 : 1; };
    if (kind(old) != kind(texture)) d->keyDirty = true;
    if (texture != nullptr) texture->AddRef();
    d->textures[stage] = texture;
    if (texture != nullptr)
        d->BindTextureUnit(stage, texture->Impl()->target, texture->Impl()->gl);
    else
        d->BindTextureUnit(stage, GL_TEXTURE_2D, 0);
    // Dropped last, as it may destroy the texture and the stage must no longer refer to it by
    // then.
    if (old != nullptr) old->Release();
    return D3D_OK;
}

D3D9_Texture* D3D9_Device::GetTexture(uint32_t stage) const {
    return stage < D3D9_MAX_STAGES ? m_impl->textures[stage] : nullptr;
}

D3D9_RESULT D3D9_Device::SetFVF(uint32_t fvf) {
    D3D9_DeviceImpl* d = m_impl;
    ++d->counters.stateCalls;
    if (d->declaration != nullptr) {
        // A flexible vertex format replaces the declaration.
        d->declaration->Release();
        d->declaration = nullptr;
        d->keyDirty = true;
        d->streamLayout.known = false;
    }
    if (d->fvf == fvf) return D3D_OK;
    d->fvf = fvf;
    // The draw calls refuse a stride smaller than this.
    d->vertexSize = D3D9_FvfLayoutOf(fvf).size;
    // The format decides both which program fits and how a vertex stream is read, so both have to
    // be worked out again.
    d->keyDirty = true;
    d->streamLayout.known = false;
    return D3D_OK;
}

uint32_t D3D9_Device::GetFVF() const {
    return m_impl->fvf;
}

GLuint D3D9_DeviceImpl::VertexArrayFor(uint32_t fvfCode, uint32_t stride) {
    // One vertex array serves each pair of format and stride, because both are fixed in its
    // attribute pointers. Offsets count from the start of the ring and a draw selects its vertices
    // by number, so an array stays valid as the ring moves on.
    for (const VertexArray& v : vertexArrays)
        if (v.fvf == fvfCode && v.stride == stride) return v.vao;
    const D3D9_FvfLayout layout = D3D9_FvfLayoutOf(fvfCode);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    // Each attribute pointer remembers the buffer bound at this moment.
    glBindBuffer(GL_ARRAY_BUFFER, vertexRing);
    // The index buffer binding is stored in the vertex array, so binding the array later brings
    // the index ring along.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexRing);
    auto attribute = [&](GLuint index, GLint size, GLenum type, GLboolean normalised, uint32_t offset) {
        glVertexAttribPointer(index, size, type, normalised, GLsizei(stride),
                              reinterpret_cast<const void*>(size_t(offset)));
        glEnableVertexAttribArray(index);
    };
    // The attribute numbers are an agreement with the programs: 0 position, 1 normal, 2 diffuse, 3
    // specular and 4 to 7 the texture sets.
    attribute(0, GLint(layout.positionCount), GL_FLOAT, GL_FALSE, 0);
    if (fvfCode & D3DFVF_NORMAL) attribute(1, 3, GL_FLOAT, GL_FALSE, layout.normal);
    // Direct3D colours lie in memory with blue first, which GL_BGRA reads in the right order.
    // Normalising turns 0..255 into 0..1.
    if (fvfCode & D3DFVF_DIFFUSE) attribute(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, layout.diffuse);
    if (fvfCode & D3DFVF_SPECULAR) attribute(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, layout.specular);
    // The programs read the first four sets.
    for (uint32_t i = 0; i < layout.texSets && i < 4; ++i)
        attribute(GLuint(4 + i), GLint(layout.texCount[i]), GL_FLOAT, GL_FALSE, layout.texOffset[i]);
    vertexArrays.push_back({fvfCode, stride, vao});
    // The new array is bound already, so UploadVertices does not bind it again.
    boundVao = vao;
    return vao;
}

// Tells callers whether this build runs CheckFeedback before each draw.
bool D3D9_DrawChecksOn() {
#ifdef D3D9_DRAW_CHECKS
    return true;
#else
    return false;
#endif
}

void D3D9_DeviceImpl::CheckFeedback() {
    // OpenGL leaves the result undefined when a draw samples the texture level it writes. This
    // only counts and reports such draws; it does not stop them.
    D3D9_Texture* drawn = renderTarget != nullptr ? renderTarget->GetTexture() : nullptr;
    if (drawn == nullptr) return;
    // The stages the program samples: a pixel shader's own, or the texture
    // stages up to the first disabled one that read their texture.
    uint32_t sampled = 0;
    if (key.pixelShader != 0) {
        if (const D3D9_ShaderCode* code = ShaderCodeOf(key.pixelShader)) sampled = code->textureMask;
    } else {
        for (uint32_t s = 0; s < D3D9_MAX_STAGES; ++s)
            if ((key.colorStage[s] >> 24 & 3) != 0) sampled |= 1u << s;
    }
    for (uint32_t s = 0; s < D3D9_MAX_STAGES; ++s) {
        // Shifting binds tighter than masking, so this tests bit s of the mask.
        if (!(sampled & 1u << s) || textures[s] == nullptr || textures[s]->Impl() != drawn->Impl()) continue;
        ++counters.feedbackDraws;
        // The log gets the first case only, while the counter goes on.
        if (!feedbackReported) {
            feedbackReported = true;
            char stage[64];
            std::snprintf(stage, sizeof(stage), "%u (%ux%u)", s, drawn->Impl()->width, drawn->Impl()->height);
            D3D9_Log("D3D9: a draw samples the texture it draws into, at stage ", stage);
        }
        // A draw counts once even when several stages read the target.
        return;
    }
}

bool D3D9_DeviceImpl::PrepareDraw() {
    // Brings OpenGL up to date before a draw. The key comes before the program, and the matrices
    // before the uniforms, because each step uses the one before it. On false there is no program,
    // and the caller must not draw.
    ApplyFramebuffer();
    ApplyViewport();
    for (uint32_t s = 0; s < D3D9_MAX_STAGES; ++s)
        if (samplerDirty[s]) {
            ApplySamplers(s);
            ++counters.glStateCalls;
        }
    if (keyDirty) {
        UpdateKey();
        // A program is built the first time its key turns up and is kept until ShutdownGL, so a
        // known combination costs only a search.
        auto it = programs.find(key);
        if (it == programs.end()) {
            std::unique_ptr<D3D9_Program> p =
                D3D9_BuildProgram(key, ShaderCodeOf(key.vertexShader), ShaderCodeOf(key.pixelShader));
            // keyDirty stays set here, so the next draw tries again instead of using the previous
            // program.
            if (p == nullptr) return false;
            ++counters.programsBuilt;
            it = programs.emplace(key, std::move(p)).first;
        }
        program = it->second.get();
        keyDirty = false;
    }
    if (program == nullptr) return false;
#ifdef D3D9_DRAW_CHECKS
    CheckFeedback();
#endif
    // Different keys in a row are rare next to repeated ones, and a repeated program needs no new
    // bind.
    if (boundProgram != program->program) {
        glUseProgram(program->program);
        boundProgram = program->program;
        ++counters.programBinds;
        ++counters.glStateCalls;
    }
    if (transformDirty) {
        // World is applied before view. The normal matrix comes from the product, which takes
        // normals to view space, where the lights are.
        Multiply(world.m, view.m, worldView);
        NormalMatrix(worldView, normalMatrix);
        transformDirty = false;
        Bump(D3D9_UG_TRANSFORM);
    }
    // Comes last, so the transform group bumped just above is included.
    UploadUniforms(program);
    return true;
}

// Copies a draw's vertices into the streaming ring (starting it anew when
// they do not fit behind the last draw's) and binds the vertex array of the
// current format; answers the byte offset of the first vertex.
static size_t UploadVertices(D3D9_DeviceImpl* d, const void* vertices, size_t bytes, uint32_t stride) {
    // Rounded up to a multiple of the stride, because draws count vertices from the start of the
    // ring. With 100 bytes used and a stride of 32 the offset is 128, which is vertex 4.
    size_t offset = (d->vertexRingUsed + stride - 1) / stride * stride;
    glBindBuffer(GL_ARRAY_BUFFER, d->vertexRing);
    if (offset + bytes > d->vertexRingSize) {
        // Allocating the store anew lets draws still in flight keep the old contents, where
        // writing over them could make the driver wait.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d->vertexRingSize), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), vertices);
    d->vertexRingUsed = offset + bytes;
    // The pointers depend on format and stride alone, not on where these vertices landed.
    GLuint vao = d->VertexArrayFor(d->fvf, stride);
    if (d->boundVao != vao) {
        glBindVertexArray(vao);
        d->boundVao = vao;
        ++d->counters.glStateCalls;
    }
    return offset;
}

D3D9_RESULT D3D9_Device::DrawPrimitiveUP(D3D9_PrimitiveType type, uint32_t primitiveCount,
                                         const void* vertices, uint32_t stride) {
    D3D9_DeviceImpl* d = m_impl;
    const uint64_t count = D3D9_VertexCount(type, primitiveCount);
    // User vertices are read through the fixed format only, so a set vertex shader is refused. The
    // vertex size is at least 12, so passing this test also rules out a stride of zero, by which
    // UploadVertices divides.
    if (count == 0 || vertices == nullptr || stride < d->vertexSize || d->vertexShader != nullptr)
        return D3DERR_INVALIDCALL;
    // A vertex takes at least one byte, so a larger count cannot fit. Testing it first also keeps
    // the product below within a 64-bit size_t.
    if (count > d->vertexRingSize) return D3DERR_INVALIDCALL;
    size_t bytes = size_t(count) * stride;
    if (bytes > d->vertexRingSize) return D3DERR_INVALIDCALL;
    // Placed after the argument checks, so a refused call leaves OpenGL alone.
    if (!d->PrepareDraw()) return D3DERR_INVALIDCALL;
    size_t offset = UploadVertices(d, vertices, bytes, stride);
    // The offset is a multiple of the stride, so the division is exact.
    glDrawArrays(D3D9_PrimitiveMode(type), GLint(offset / stride), GLsizei(count));
    ++d->counters.draws;
    return D3D_OK;
}

D3D9_RESULT D3D9_Device::DrawIndexedPrimitiveUP(D3D9_PrimitiveType type, uint32_t minIndex,
                                                uint32_t vertexCount, uint32_t primitiveCount,
                                                const uint16_t* indices, const void* vertices,
                                                uint32_t stride) {
    D3D9_DeviceImpl* d = m_impl;
    const uint64_t count = D3D9_VertexCount(type, primitiveCount);
    if (count == 0 || vertices == nullptr || indices == nullptr || vertexCount == 0 ||
        stride < d->vertexSize || d->vertexShader != nullptr)
        return D3DERR_INVALIDCALL;
    if (count > d->indexRingSize) return D3DERR_INVALIDCALL;
    // Vertices are uploaded from number 0, not from minIndex, so the indices can be used
    // unchanged: a minIndex of 10 with 20 vertices uploads 30.
    size_t bytes = (size_t(minIndex) + vertexCount) * stride;
    size_t indexBytes = size_t(count) * 2;
    if (bytes > d->vertexRingSize || indexBytes > d->indexRingSize) return D3DERR_INVALIDCALL;
    // Indices outside the declared range would read another draw's vertices.
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] < minIndex || indices[i] >= minIndex + vertexCount) return D3DERR_INVALIDCALL;
    if (!d->PrepareDraw()) return D3DERR_INVALIDCALL;
    // This also binds the vertex array and with it the index ring, which the element buffer calls
    // below write to.
    size_t offset = UploadVertices(d, vertices, bytes, stride);
    // Rounded up to a multiple of 4: after three indices, 6 bytes, the next draw starts at 8.
    size_t indexOffset = (d->indexRingUsed + 3) & ~size_t(3);
    // The first indexed draw allocates the storage that InitGL left out; later the ring starts
    // again when the indices do not fit.
    if (d->indexRingUsed == 0 || indexOffset + indexBytes > d->indexRingSize) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d->indexRingSize), nullptr, GL_STREAM_DRAW);
        indexOffset = 0;
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(indexOffset), GLsizeiptr(indexBytes), indices);
    d->indexRingUsed = indexOffset + indexBytes;
    // The base vertex is added after an index is read, so 16-bit indices reach vertices anywhere
    // in the ring.
    glDrawElementsBaseVertex(D3D9_PrimitiveMode(type), GLsizei(count), GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(indexOffset), GLint(offset / stride));
    ++d->counters.draws;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Test hooks

void D3D9_Device::SetTestCooperativeLevel(D3D9_RESULT result) {
    // Plays a lost device: Present fails while this is not D3D_OK, and Reset refuses while it is
    // D3DERR_DEVICELOST.
    m_impl->cooperativeLevel = result;
}
void D3D9_Device::SetTestResetResult(D3D9_RESULT result) {
    // Any value but D3D_OK is returned by Reset before it looks at its parameters, until D3D_OK is
    // set again.
    m_impl->testResetResult = result;
}
const D3D9_Counters& D3D9_Device::GetCounters() const {
    return m_impl->counters;
}
void D3D9_Device::ResetCounters() {
    m_impl->counters = D3D9_Counters{};
}
void D3D9_Device::SetTestCapturePresent(bool capture) {
    // While this is on, each Present reads the whole window back, which makes the processor wait
    // for the frame to finish.
    m_impl->capturePresent = capture;
}

uint32_t D3D9_Device::ReadBackPixel(int x, int y) {
    D3D9_DeviceImpl* d = m_impl;
    // A position outside the target answers 0, which cannot be told from a transparent black
    // pixel.
    if (x < 0 || y < 0 || uint32_t(x) >= d->targetWidth || uint32_t(y) >= d->targetHeight) return 0;
    // glReadPixels reads the bound framebuffer, which may be another one since the last draw.
    d->ApplyFramebuffer();
    uint8_t bgra[4] = {0, 0, 0, 0};
    // The y is used as it is, since the target's top row is stored first.
    glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    // Blue arrives first and goes into the lowest byte: the bytes 10, 20, 30, FF in hex become
    // 0xFF302010.
    uint32_t argb =
        uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16 | uint32_t(bgra[3]) << 24;
    return argb;
}

uint32_t D3D9_Device::ReadPresentedPixel(int x, int y) const {
    // Reads the copy kept by the last Present with capture on. Positions are in window pixels from
    // the top left, so they can differ from back-buffer positions when the two sizes differ.
    const D3D9_DeviceImpl* d = m_impl;
    if (x < 0 || y < 0 || uint32_t(x) >= d->presentedWidth || uint32_t(y) >= d->presentedHeight) return 0;
    return d->presented[size_t(y) * d->presentedWidth + size_t(x)];
}
