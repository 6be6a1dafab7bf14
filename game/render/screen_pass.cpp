#include "game/render/screen_pass.h"

#include <cstring>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/render/post_fx.h"

namespace {
struct ScreenVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
}  // namespace

void BeginScreenPass(GFX_Device* device, PostFxBuffers* buffers, int, int) {
    if (device == nullptr || buffers == nullptr) return;
    GFX_GetMatrices(device, buffers->m_savedMatrices);
    std::memcpy(buffers->m_savedRect, device->GetScreenRect(), sizeof(buffers->m_savedRect));
    buffers->m_screenDevice = device;
    device->SetScreenRect(nullptr);
    GFX_Set2DTransforms(device);
}

void EndScreenPass(GFX_Device* device, PostFxBuffers* buffers) {
    if (device == nullptr || buffers == nullptr || buffers->m_screenDevice != device) return;
    device->SetWorld(buffers->m_savedMatrices[0]);
    device->SetView(buffers->m_savedMatrices[1]);
    device->SetProjection(buffers->m_savedMatrices[2]);
    device->SetScreenRect(buffers->m_savedRect);
    buffers->m_screenDevice = nullptr;
}

void DrawScreenQuad(PostFxBuffers* buffers, const ScreenQuad& quad, const float (*corners)[2]) {
    GFX_Device* device = buffers != nullptr ? buffers->m_screenDevice : nullptr;
    if (device == nullptr || corners == nullptr) return;
    GFX_PrimBuffer* b = buffers->ScreenBuffer(device);
    if (b == nullptr) return;
    buffers->m_screenMaterial->SetFlags(quad.flags, 0, quad.texture);
    GFX_PrimWriter* w = b->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_STRIP);
    if (w == nullptr) return;
    if (auto* v = static_cast<ScreenVertex*>(w->Reserve(4))) {
        static const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i)
            v[i] = {corners[i][0], corners[i][1], 0.0f, quad.colour, uv[i][0], uv[i][1]};
    }
    b->Flush();
}
