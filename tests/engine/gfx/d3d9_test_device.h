// A Direct3D 9 stand-in device on a hidden 64 x 64 window, for layer tests
// that read pixels back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3d9_adapter.h"
#include "platform/d3d9/d3d9_device.h"
#include "tests/engine/gfx/gfx_test_window.h"

// Creates a device for each test, draws pre-transformed quads and solid textures with it, and
// compares packed colours byte by byte. SetUp fills the pointers that the drawing helpers use
// without checking, so they work only after it has succeeded. TearDown releases both objects.
inline uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The limit is inclusive and holds for each byte, alpha too: by default 0x80 matches 0x83 but not
// 0x84.
inline bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

// Field order must match the FVF in DrawQuad: position with rhw, then diffuse, then one texture
// coordinate pair.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};

class LayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(win.window, nullptr);
        d3d = D3D9_Object::Create(D3D9_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3D9_PresentParams pp{64, 64, D3DFMT_X8R8G8B8, 1, true, true, D3DFMT_D24S8, 0};
        ASSERT_EQ(d3d->CreateDevice(0, win.window, pp, &dev), D3D_OK);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    void TearDown() override {
        // A failed assertion in SetUp can leave either pointer null, and TearDown still runs.
        if (dev != nullptr) dev->Release();
        if (d3d != nullptr) d3d->Release();
    }
    // A quad in screen pixels covering [x0, x1) x [y0, y1).
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t diffuse, float z = 0.5f) {
        dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX(1));
        // Direct3D 9 puts pixel centres on whole coordinates, so edges move back by half: 0 to 64
        // becomes -0.5 to 63.5, covering pixels 0 to 63.
        ScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, diffuse, 0, 0},
                             {x1 - 0.5f, y0 - 0.5f, z, 1, diffuse, 1, 0},
                             {x0 - 0.5f, y1 - 0.5f, z, 1, diffuse, 0, 1},
                             {x1 - 0.5f, y1 - 0.5f, z, 1, diffuse, 1, 1}};
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
    }
    // The caller owns the returned reference.
    D3D9_Texture* SolidTexture(uint32_t argb) {
        D3D9_Texture* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3D9_LockedRect r;
        EXPECT_EQ(t->LockRect(0, &r, 0), D3D_OK);
        // Rows are stepped by pitch, which may exceed the 8 bytes of pixels.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = argb;
        t->UnlockRect(0);
        return t;
    }

    GfxTestWindow win;
    D3D9_Object* d3d = nullptr;
    D3D9_Device* dev = nullptr;
};
