// Draw-call throughput of the Direct3D 9 stand-in against the same sequence
// issued directly in OpenGL, side by side: per frame a clear of colour and
// depth, then per draw a texture switch, a blend toggle, a new world matrix
// and a two-triangle quad from user memory (the pattern of the engine's
// batches), and a wait for the frame to finish. Run with
// SDL_VIDEODRIVER=offscreen.
//
//   LayerDraws     the stand-in's device, as the engine makes it (a back buffer
//                  with depth and stencil, depth test and culling on)
//   DirectGLDraws  the same frame written directly in OpenGL in the device's
//                  own context, on a framebuffer made alike (a colour texture
//                  of the back buffer's format, a depth and stencil buffer),
//                  the same depth test and culling, the quads streamed through
//                  a ring buffer, one small program, blending switched only
//                  when it changes
//
// Both draw red and green quads; after timing, the colours at the middle of
// the cells between the quads' edges must be the same on both sides, or the
// second side to finish fails. Target: the stand-in at least 0.8 times the
// direct calls' throughput.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/d3d9/d3d9_adapter.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/win/win_window.h"

namespace {

constexpr int kDraws = 256;
constexpr int kSide = 256;                                    // the back buffer's width and height
constexpr uint32_t kColours[2] = {0xFFFF0000u, 0xFF00FF00u};  // the two textures: opaque red, opaque green

struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

const Vertex kQuad[4] = {{-0.1f, 0.1f, 0.5f, 0xFFFFFFFF, 0, 0},
                         {0.1f, 0.1f, 0.5f, 0xFFFFFFFF, 1, 0},
                         {-0.1f, -0.1f, 0.5f, 0xFFFFFFFF, 0, 1},
                         {0.1f, -0.1f, 0.5f, 0xFFFFFFFF, 1, 1}};

intptr_t Proc(Win_Window* w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return Win_DefWindowProc(w, m, wp, lp);
}

void WorldMatrix(int i, float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[12] = float(i % 16) * 0.1f - 0.8f;
    m[13] = float(i / 16 % 16) * 0.1f - 0.8f;
}

// A window and the stand-in's device on it, as the engine makes them.
struct Device {
    Win_Window* window = nullptr;
    D3D9_Object* d3d = nullptr;
    D3D9_Device* dev = nullptr;
    Device() {
        window = Win_CreateWindow("bench", kSide, kSide, Proc);
        d3d = D3D9_Object::Create(D3D9_SDK_VERSION);
        D3D9_PresentParams pp{kSide, kSide, D3DFMT_X8R8G8B8, 1, true, true, D3DFMT_D24S8, 0};
        if (window == nullptr || d3d == nullptr || d3d->CreateDevice(0, window, pp, &dev) != D3D_OK)
            dev = nullptr;
    }
    ~Device() {
        if (dev != nullptr) dev->Release();
        if (d3d != nullptr) d3d->Release();
        if (window != nullptr) Win_DestroyWindow(window);
    }
};

// The picture a frame left, rows from the top: the colour (0xRRGGBB) at the
// middle of each cell of the 0.1-wide grid the quads' edges lie on.
using Samples = std::vector<uint32_t>;
Samples SampleRows(const uint32_t* argbTopFirst) {
    Samples out;
    for (int cy = 0; cy < 20; ++cy)
        for (int cx = 0; cx < 20; ++cx) {
            const float x = -1.0f + 0.1f * float(cx) + 0.05f, y = 1.0f - 0.1f * float(cy) - 0.05f;
            const int px = int((x + 1.0f) * 0.5f * kSide), py = int((1.0f - y) * 0.5f * kSide);
            out.push_back(argbTopFirst[py * kSide + px] & 0xFFFFFFu);
        }
    return out;
}

// The first side to finish keeps its picture; the other must match it.
void SamePicture(benchmark::State& state, const Samples& samples) {
    static std::optional<Samples> first;
    uint32_t coloured = 0;
    for (uint32_t s : samples) coloured += s != 0 ? 1 : 0;
    state.counters["coloured_samples"] = coloured;
    if (coloured == 0) {
        state.SkipWithError("nothing was drawn");
        return;
    }
    if (!first) {
        first = samples;
        return;
    }
    if (*first != samples) state.SkipWithError("the stand-in and the direct calls drew different pictures");
}

void BM_LayerDraws(benchmark::State& state) {
    Device device;
    D3D9_Device* dev = device.dev;
    if (dev == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    D3D9_Texture* tex[2];
    for (int t = 0; t < 2; ++t) {
        dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex[t]);
        D3D9_LockedRect locked{};
        if (tex[t]->LockRect(0, &locked, 0) == D3D_OK) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<uint32_t*>(locked.bits)[y * locked.pitch / 4 + x] = kColours[t];
            tex[t]->UnlockRect(0);
        }
    }
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX(1));
    D3D9_Matrix world;
    for (auto _ : state) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        for (int i = 0; i < kDraws; ++i) {
            dev->SetTexture(0, tex[i & 1]);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, uint32_t(i >> 1 & 1));
            WorldMatrix(i, world.m);
            dev->SetTransform(D3DTS_WORLD, world);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(Vertex));
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
    // The last frame, read back as the engine reads a render target.
    D3D9_Surface *target = nullptr, *copy = nullptr;
    std::vector<uint32_t> pixels(size_t(kSide) * kSide, 0);
    if (dev->GetRenderTarget(&target) == D3D_OK &&
        dev->CreateOffscreenPlainSurface(kSide, kSide, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy) == D3D_OK &&
        dev->GetRenderTargetData(target, copy) == D3D_OK) {
        D3D9_LockedRect locked{};
        if (copy->LockRect(&locked, 0) == D3D_OK) {
            for (int y = 0; y < kSide; ++y)
                std::memcpy(&pixels[size_t(y) * kSide],
                            static_cast<const char*>(locked.bits) + y * locked.pitch, kSide * 4);
            copy->UnlockRect();
        }
    }
    if (copy != nullptr) copy->Release();
    if (target != nullptr) target->Release();
    SamePicture(state, SampleRows(pixels.data()));
    dev->SetTexture(0, nullptr);
    for (auto& t : tex) t->Release();
}

const char* kVS = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec4 a_colour;
layout(location = 4) in vec2 a_uv;
uniform mat4 u_world;
out vec4 v_colour;
out vec2 v_uv;
void main() { v_colour = a_colour; v_uv = a_uv; gl_Position = u_world * vec4(a_position, 1.0); }
)";
const char* kFS = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D u_tex;
out vec4 o;
void main() { o = texture(u_tex, v_uv) * v_colour; }
)";

void BM_DirectGLDraws(benchmark::State& state) {
    // The device is made only for its context: the direct calls run where the stand-in's do.
    Device device;
    if (device.dev == nullptr) {
        state.SkipWithError("no device");
        return;
    }
    GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vs, 1, &kVS, nullptr);
    glShaderSource(fs, 1, &kFS, nullptr);
    glCompileShader(vs);
    glCompileShader(fs);
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    glAttachShader(prog, fs);
    glLinkProgram(prog);
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "u_tex"), 0);
    // What the stand-in left set in its context that these calls rely on:
    // textures go to unit 0, pixels to and from the program's own memory.
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLint world = glGetUniformLocation(prog, "u_world");
    // The framebuffer as the stand-in makes its back buffer: a colour texture
    // of its format and a depth and stencil buffer.
    GLuint fbo, colour, depth, tex[2], vao, vbo;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSide, kSide);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    glViewport(0, 0, kSide, kSide);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);  // the quads turn clockwise on the screen, as Direct3D's front faces
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glGenTextures(2, tex);
    for (int t = 0; t < 2; ++t) {
        const std::vector<uint32_t> texels(16, kColours[t]);
        glBindTexture(GL_TEXTURE_2D, tex[t]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    }
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const size_t ring = 4u << 20;
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ring), nullptr, GL_STREAM_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(4);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    size_t used = 0;
    float m[16];
    bool blending = false;
    glDisable(GL_BLEND);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            glBindTexture(GL_TEXTURE_2D, tex[i & 1]);
            const bool blend = (i >> 1 & 1) != 0;  // switched only when it changes
            if (blend != blending) {
                if (blend)
                    glEnable(GL_BLEND);
                else
                    glDisable(GL_BLEND);
                blending = blend;
            }
            WorldMatrix(i, m);
            glUniformMatrix4fv(world, 1, GL_FALSE, m);
            if (used + sizeof(kQuad) > ring) {
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ring), nullptr, GL_STREAM_DRAW);
                used = 0;
            }
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(used), sizeof(kQuad), kQuad);
            glDrawArrays(GL_TRIANGLE_STRIP, GLint(used / sizeof(Vertex)), 4);
            used += sizeof(kQuad);
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
    // The last frame, rows turned to run from the top.
    std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint8_t* p = &rgba[(size_t(kSide - 1 - y) * kSide + size_t(x)) * 4];
            pixels[size_t(y) * kSide + size_t(x)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    SamePicture(state, SampleRows(pixels.data()));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &colour);
    glDeleteTextures(2, tex);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

}  // namespace

BENCHMARK(BM_LayerDraws)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectGLDraws)->Unit(benchmark::kMicrosecond);
