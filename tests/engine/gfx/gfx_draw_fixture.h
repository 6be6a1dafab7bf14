// A 64 x 64 windowed device in a current temporary folder that holds the
// shader library, for tests that draw through the engine's buffers and passes
// and read the pixels back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "tests/engine/gfx/gfx_test_window.h"
#include "tests/support/shader_writer.h"
#include "tests/support/temp_dir.h"

// Vertex format 0: position, diffuse colour, one coordinate set.
struct GfxVertex0 {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

inline bool ColourNear(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

class GfxDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteShaders(SampleShaderKeys());
        ASSERT_NE(Create(), nullptr);
    }
    void TearDown() override {
        for (GFX_Texture* t : textures) {
            if (device != nullptr) device->ReleaseTexture(t, false);
            delete[] static_cast<const uint32_t*>(t->source);
            delete t;
        }
        if (device != nullptr) device->Release();
    }
    void WriteShaders(const std::vector<uint32_t>& keys) {
        std::vector<uint8_t> bytes = StandardShadersDat(keys);
        folder.WriteFile("shaders.dat", std::string(bytes.begin(), bytes.end()));
    }
    GFX_Device* Create(const char* options = nullptr) {
        if (device != nullptr) device->Release();
        buffer = nullptr;  // went with the device
        device = GFX_CreateDevice(options, win.window, 64, 64, 32, true, false);
        if (device != nullptr) device->LoadShaders();
        return device;
    }
    // The pixel at (x, y) of the unit screen square, y upward.
    uint32_t Pixel(float x, float y) {
        return device->GetD3DDevice()->ReadBackPixel(int(x * 64.0f), int((1.0f - y) * 64.0f)) & 0xFFFFFFu;
    }
    // A texture of one colour (a left and a right colour when they differ), 4 x 4 texels.
    GFX_Texture* Texture(uint32_t left, uint32_t right = 0, bool sameRight = true) {
        auto* pixels = new uint32_t[16];
        for (int i = 0; i < 16; ++i) pixels[i] = (i % 4) < 2 || sameRight ? left : right;
        auto* t =
            new GFX_Texture{"test", pixels, 0, nullptr, 2, 2, GFX_PF_A8R8G8B8, GFX_PF_A8R8G8B8, 0, 0, 0};
        textures.push_back(t);
        return t;
    }
    // Draws a quad over [x0, x1) x [y0, y1) of the unit square with the material.
    void DrawQuad(GFX_Material* material, uint32_t colour, float x0 = 0, float y0 = 0, float x1 = 1,
                  float y1 = 1) {
        GFX_PrimBuffer* b = Buffer();
        b->SetMaterial(material);
        GFX_PrimWriter* w = b->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_LIST);
        ASSERT_NE(w, nullptr);
        auto* v = static_cast<GfxVertex0*>(w->Reserve(6));
        ASSERT_NE(v, nullptr);
        const GfxVertex0 a{x0, y0, 0, colour, 0, 0}, c{x1, y0, 0, colour, 1, 0}, d{x0, y1, 0, colour, 0, 1},
            e{x1, y1, 0, colour, 1, 1};
        v[0] = a;
        v[1] = c;
        v[2] = d;
        v[3] = c;
        v[4] = e;
        v[5] = d;
        b->Flush();
    }
    GFX_PrimBuffer* Buffer() {
        if (buffer == nullptr) buffer = device->CreatePrimBuffer(0, 256, false);
        return buffer;
    }
    // Starts a frame in screen space, cleared to the colour.
    void Frame(uint32_t clear = 0xFF000000u) {
        device->BeginScene();
        GFX_Set2DTransforms(device);
        device->Clear(clear);
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(folder.Path() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    GfxTestWindow win;
    CurrentTempDir folder;
    GFX_Device* device = nullptr;
    GFX_PrimBuffer* buffer = nullptr;
    std::vector<GFX_Texture*> textures;
};
