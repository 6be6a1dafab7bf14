/*
 * Draws quads in a unit screen square between a begin and an end call. Beginning a pass stores the
 * device's matrices, rectangle and flip state in the post-effect buffers and records the device
 * there. Quads find their device through that record, so outside a pass they draw nothing and
 * answer false. Ending the pass puts the stored state back and clears the record. There is one set
 * of saved values, so passes must not be nested: a second begin would overwrite the state that the
 * first one saved.
 */
#include "game/render/screen_pass.h"

#include <cstring>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/render/post_fx_buffers.h"
#include "game/world/game.h"

namespace {

// Strip order: upper left, upper right, lower left, lower right. Here y grows upward while the
// texture's v grows downward, so y = 1 is paired with v = 0 and the image stands upright.
constexpr float kWholeTarget[4][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};
constexpr float kWholeTexture[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};

}  // namespace

GFX_Texture* BeginScreenPass(GFX_Device* device, PostFxBuffers* buffers, int useTarget, int keepState) {
    if (device == nullptr || buffers == nullptr) return nullptr;
    GFX_GetMatrices(device, buffers->m_savedMatrices);
    std::memcpy(buffers->m_savedRect, device->GetScreenRect(), sizeof(buffers->m_savedRect));
    buffers->m_savedFlip = device->GetRenderState(SCREEN_PASS_RENDER_STATE);
    if (!keepState && buffers->m_savedFlip != 0) device->SetRenderState(SCREEN_PASS_RENDER_STATE, 0);
    buffers->m_screenDevice = device;
    KIV_Matrix identity;
    KIV_Matrix::SetIdentity(identity);
    device->SetWorld(identity);
    // The device's screen rectangle stays: over the world the unit screen
    // square is the letterboxed view, so a full-screen quad (the afterburn)
    // leaves the black bars alone. A pass drawing into a render target gets
    // that target's whole area as it is set.
    GFX_Set2DTransforms(device);
    for (int stage = 0; stage < GFX_MAX_STAGES; ++stage) device->SetTextureStage(0, 0, 0, 0, stage);
    buffers->m_source = nullptr;
    const Game* game = g_game;
    // Null is also the answer of a pass that began normally without a source, so callers cannot
    // read it as a failure to begin.
    if (useTarget && game != nullptr && game->m_options.m_enablePostFx)
        buffers->m_source = device->GetBackBufferAsTexture();
    return buffers->m_source;
}

void EndScreenPass(GFX_Device* device, PostFxBuffers* buffers, bool unbind) {
    if (device == nullptr || buffers == nullptr || buffers->m_screenDevice != device) return;
    if (unbind && buffers->m_screenMaterial != nullptr) {
        // Whatever the pass drew goes out before its texture leaves stage 0.
        device->FlushPrimBuffers();
        // The current flags are passed back unchanged; the colour becomes 0 and the texture is let
        // go.
        buffers->m_screenMaterial->SetFlags(buffers->m_screenMaterial->GetState().shader.flags, 0, nullptr);
    }
    device->SetRenderState(SCREEN_PASS_RENDER_STATE, buffers->m_savedFlip);
    device->SetWorld(buffers->m_savedMatrices[0]);
    device->SetView(buffers->m_savedMatrices[1]);
    device->SetProjection(buffers->m_savedMatrices[2]);
    device->SetScreenRect(buffers->m_savedRect);
    buffers->m_screenDevice = nullptr;
    buffers->m_source = nullptr;
}

bool DrawScreenQuad(PostFxBuffers* buffers, const ScreenQuad& quad, const float (*corners)[2],
                    GFX_Texture* target, const float (*uvs)[2], const uint32_t* colours) {
    GFX_Device* device = buffers != nullptr ? buffers->m_screenDevice : nullptr;
    if (device == nullptr) return false;
    if (!device->SetRenderTarget(target, 0, 0, target == nullptr)) return false;
    GFX_PrimBuffer* b = buffers->ScreenBuffer(device);
    if (b == nullptr) return false;
    if (corners == nullptr) corners = kWholeTarget;
    if (uvs == nullptr) uvs = kWholeTexture;
    // One material serves all quads, so its state is replaced here and the buffer is flushed
    // below, before another quad can change it.
    buffers->m_screenMaterial->SetFlags(quad.flags, quad.colour, quad.texture);
    GFX_PrimWriter* w = b->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_STRIP);
    if (w == nullptr) return false;
    if (auto* v = static_cast<ScreenVertex*>(w->Reserve(4))) {
        // Four strip vertices make two triangles, 0-1-2 and 1-2-3, which share the diagonal.
        for (int i = 0; i < 4; ++i)
            v[i] = {corners[i][0], corners[i][1], 0.0f, colours != nullptr ? colours[i] : quad.colour,
                    uvs[i][0],     uvs[i][1]};
    }
    b->Flush();
    return true;
}
