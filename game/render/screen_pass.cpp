#include "game/render/screen_pass.h"

#include <cstring>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/render/post_fx.h"
#include "game/world/game.h"

namespace {
struct ScreenVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

bool PostEffectsEnabled() {
    return g_game != nullptr && g_game->m_options.m_enablePostFx;
}
}  // namespace

GFX_Texture* BeginScreenPass(GFX_Device* device, PostFxBuffers* buffers, int useTarget, int keepState) {
    if (device == nullptr || buffers == nullptr) return nullptr;
    ScreenPassRecord& record = buffers->m_screenPass;
    std::memcpy(record.rect, device->GetScreenRect(), sizeof(record.rect));
    GFX_GetMatrices(device, record.matrices);
    record.renderState4 = device->GetRenderState(SCREEN_PASS_RENDER_STATE);
    if (keepState == 0 && record.renderState4 != 0) device->SetRenderState(SCREEN_PASS_RENDER_STATE, 0);
    record.device = device;
    KIV_Matrix identity;
    KIV_Matrix::SetIdentity(identity);
    device->SetWorld(identity);
    device->SetScreenRect(nullptr);
    GFX_Set2DTransforms(device);
    for (int stage = 0; stage < SCREEN_PASS_STAGES; ++stage) device->SetTextureStage(0, 0, 0, 0, stage);
    record.target = useTarget != 0 && PostEffectsEnabled() ? device->GetBackBufferAsTexture() : nullptr;
    return record.target;
}

void EndScreenPass(GFX_Device* device, PostFxBuffers* buffers, bool unbind) {
    if (device == nullptr || buffers == nullptr || buffers->m_screenPass.device != device) return;
    ScreenPassRecord& record = buffers->m_screenPass;
    if (unbind && buffers->m_screenMaterial != nullptr) {
        device->FlushPrimBuffers();
        buffers->m_screenMaterial->SetFlags(buffers->m_screenMaterial->GetState().shader.flags, 0, nullptr);
    }
    device->SetRenderState(SCREEN_PASS_RENDER_STATE, record.renderState4);
    device->SetWorld(record.matrices[0]);
    device->SetView(record.matrices[1]);
    device->SetProjection(record.matrices[2]);
    device->SetScreenRect(record.rect);
    record.device = nullptr;
    record.target = nullptr;
}

void DrawScreenQuad(PostFxBuffers* buffers, const ScreenQuad& quad, const float (*corners)[2]) {
    GFX_Device* device = buffers != nullptr ? buffers->m_screenPass.device : nullptr;
    if (device == nullptr || corners == nullptr) return;
    GFX_PrimBuffer* b = buffers->ScreenBuffer(device);
    if (b == nullptr) return;
    buffers->m_screenMaterial->SetFlags(quad.flags, 0, quad.texture);
    GFX_PrimWriter* w = b->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_STRIP);
    if (w == nullptr) return;
    if (auto* v = static_cast<ScreenVertex*>(w->Reserve(4))) {
        static const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        const uint32_t top = quad.topColour != 0 ? quad.topColour : quad.colour;
        for (int i = 0; i < 4; ++i)
            v[i] = {corners[i][0], corners[i][1], 0.0f, i < 2 ? top : quad.colour, uv[i][0], uv[i][1]};
    }
    b->Flush();
}
