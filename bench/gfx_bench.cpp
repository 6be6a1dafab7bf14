// Draw-call throughput of the Direct3D 9 stand-in against the same sequence
// issued directly in OpenGL, side by side: per draw a texture switch, a blend
// toggle, a new world matrix and a two-triangle quad from user memory (the
// pattern of the engine's batches). Run with SDL_VIDEODRIVER=offscreen.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>

#include "platform/d3d9/d3d9_adapter.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/win/win_window.h"

namespace {

constexpr int kDraws = 256;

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

void BM_LayerDraws(benchmark::State& state) {
    Win_Window* window = Win_CreateWindow("bench", 256, 256, Proc);
    D3D9_Object* d3d = D3D9_Object::Create(D3D9_SDK_VERSION);
    D3D9_PresentParams pp{256, 256, D3DFMT_X8R8G8B8, 1, true, true, D3DFMT_D24S8, 0};
    D3D9_Device* dev = nullptr;
    if (window == nullptr || d3d == nullptr || d3d->CreateDevice(0, window, pp, &dev) != D3D_OK) {
        state.SkipWithError("no device");
        return;
    }
    D3D9_Texture* tex[2];
    for (auto& t : tex) dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX(1));
    D3D9_Matrix world;
    for (auto _ : state) {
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
    dev->SetTexture(0, nullptr);
    for (auto& t : tex) t->Release();
    dev->Release();
    d3d->Release();
    Win_DestroyWindow(window);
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
    Win_Window* window = Win_CreateWindow("bench", 256, 256, Proc);
    SDL_Window* sdl = Win_GetSDLWindow(window);
    SDL_GLContext ctx = sdl != nullptr ? SDL_GL_CreateContext(sdl) : nullptr;
    if (ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    SDL_GL_MakeCurrent(sdl, ctx);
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
    GLint world = glGetUniformLocation(prog, "u_world");
    GLuint fbo, colour, tex[2], vao, vbo;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glViewport(0, 0, 256, 256);
    glGenTextures(2, tex);
    for (GLuint t : tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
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
    size_t used = 0;
    float m[16];
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            glBindTexture(GL_TEXTURE_2D, tex[i & 1]);
            if (i >> 1 & 1)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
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
    SDL_GL_DeleteContext(ctx);
    Win_DestroyWindow(window);
}

}  // namespace

BENCHMARK(BM_LayerDraws)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectGLDraws)->Unit(benchmark::kMicrosecond);
