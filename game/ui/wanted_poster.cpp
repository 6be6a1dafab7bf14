/*
 * Draws the player's money into a render-target copy of a level texture and shows that copy as a
 * quad that turns, shrinks and fades in with the reveal amount. Init makes its widget the active
 * one and only prepares the copy's record. UpdateRewardTexture later creates the device texture,
 * swaps it into the bank and the skins, and repaints it; until that has succeeded once, Render
 * draws nothing. ReleaseTexture undoes the swap when the active poster is removed, destroyed or
 * displaced by another poster's Init.
 */
#include "game/ui/wanted_poster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/containers/kiv_text.h"
#include "game/objects/object_system.h"
#include "game/render/post_fx_buffers.h"
#include "game/render/render_system.h"
#include "game/render/screen_pass.h"
#include "game/ui/text_database.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// 390 degrees: one full turn plus 30, so the fully revealed poster rests tilted.
constexpr float kSpinRadians = 6.806784f;
constexpr float kTextScale = 4.0f;
constexpr uint32_t kQuadFlags = 0x130E4;  // an image quad

RenderSystem* Renderer() {
    return g_game != nullptr ? g_game->m_render : nullptr;
}

// A texture's size in pixels (its record holds log2 sizes unless marked as pixels).
void TextureSize(const GFX_Texture& texture, float* width, float* height) {
    // Clamping before the shift keeps the shift count valid, and both forms end at 4096 at most. A
    // stored 8 means 256 as a log2 size, but 8 when marked as pixels.
    const bool pixels = (texture.flags & GFX_TEX_PIXEL_SIZE) != 0;
    const int32_t w = std::clamp(texture.width, 0, pixels ? 4096 : 12);
    const int32_t h = std::clamp(texture.height, 0, pixels ? 4096 : 12);
    *width = pixels ? float(w) : float(1 << w);
    *height = pixels ? float(h) : float(1 << h);
}

}  // namespace

UIWantedPoster* UIWantedPoster::s_active = nullptr;

UIWantedPoster::UIWantedPoster() = default;

UIWantedPoster::~UIWantedPoster() {
    // A displaced poster already released its copy in its successor's Init, so only the active one
    // has anything to undo.
    if (s_active == this) {
        ReleaseTexture();
        s_active = nullptr;
    }
}

void UIWantedPoster::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    // This must precede the lookup by name below, which could otherwise find the old poster's copy
    // instead of the level's record.
    if (s_active != nullptr && s_active != this) s_active->ReleaseTexture();
    s_active = this;
    m_amount = 0.0f;
    RenderSystem* renderer = Renderer();
    m_levelTexture = renderer != nullptr ? renderer->FindTexture(kTextureName) : nullptr;
    if (m_levelTexture != nullptr) {
        m_persistent = *m_levelTexture;
        m_persistent.name = kTextureName;
        m_persistent.source = nullptr;
        m_persistent.sourceSize = 0;
        m_persistent.bucket = nullptr;
        m_persistent.tag = 127;
        // The pixel-size flag has to survive, because the copied width and height are read
        // according to it.
        m_persistent.flags = uint16_t((m_levelTexture->flags & GFX_TEX_PIXEL_SIZE) | GFX_TEX_RENDER_TARGET |
                                      GFX_TEX_BACKBUFFER_FORMAT);
    }
}

void UIWantedPoster::Remove() {
    if (s_active == this) {
        ReleaseTexture();
        s_active = nullptr;
    }
    UITextWidget::Remove();
}

void UIWantedPoster::ReleaseTexture() {
    // Bank and skins let go of the copy before its device texture is released, so neither is left
    // pointing at a dead texture.
    if (!m_persistentMade) return;
    Game* game = g_game;
    if (game != nullptr) {
        if (game->m_render != nullptr) game->m_render->ReplaceTexture(kTextureName, nullptr);
        if (game->m_objects != nullptr) game->m_objects->ReplaceSkinTexture(m_levelTexture, &m_persistent);
        if (GFX_Device* device = game->GetDevice()) device->ReleaseTexture(&m_persistent, true);
    }
    m_persistentMade = false;
}

void UIWantedPoster::SetAmount(float amount) {
    m_amount = std::clamp(amount, 0.0f, 1.0f);
}

void UIWantedPoster::UpdateRewardTexture() {
    UIWantedPoster* poster = s_active;
    Game* game = g_game;
    if (poster == nullptr || poster->m_levelTexture == nullptr || game == nullptr) return;
    GFX_Device* device = game->GetDevice();
    RenderSystem* renderer = game->m_render;
    if (device == nullptr || renderer == nullptr) return;
    // The persistent copy takes the level texture's place once it exists.
    if (renderer->FindTexture(kTextureName) != &poster->m_persistent || !poster->m_persistentMade) {
        if (!poster->m_persistentMade) {
            // On failure nothing has been swapped yet: the level's texture stays in use and the
            // next call tries again.
            if (!device->CreateTexture(&poster->m_persistent)) return;
            poster->m_persistentMade = true;
        }
        renderer->ReplaceTexture(kTextureName, &poster->m_persistent);
        if (game->m_objects != nullptr) game->m_objects->ReplaceSkinTexture(&poster->m_persistent, poster->m_levelTexture);
    }
    // The level's picture over the whole texture, the money on it in black.
    if (!device->BeginScene()) return;
    BeginScreenPass(device, game->m_postFxBuffers, 0, 0);
    // The source is the level's own record, not the copy being drawn into, so each redraw also
    // covers the previous amount.
    const ScreenQuad quad{kQuadFlags, 0xffffffffu, poster->m_levelTexture};
    bool drawn = false;
    const uint32_t money = game->m_persist.game[0];
    if (DrawScreenQuad(game->m_postFxBuffers, quad, nullptr, &poster->m_persistent)) {
        const KIV_FormatArg arg = KIV_FormatArg::Int(int64_t(money));
        char16_t text[32];
        if (KIV_FormatChecked(text, 32, u"$%d", &arg, 1)) {
            device->BeginText(0);
            DrawScreenText(text, kTextScale, 0.5f, 0.2f, 0.5f, 0.5f, 0, 0xff000000u);
            device->EndText();
            drawn = true;
        }
    }
    EndScreenPass(device, game->m_postFxBuffers);
    device->SetRenderTarget(nullptr, 0, 0, true);
    device->EndScene();
    // The channel hears of each new amount once, not of every redraw.
    if (drawn && int64_t(money) != poster->m_reportedMoney && DebugChannel_IsActive()) {
        char line[48];
        std::snprintf(line, sizeof(line), "wanted reward $%u", money);
        DebugChannel_Note(line);
        poster->m_reportedMoney = int64_t(money);
    }
}

void UIWantedPoster::Render() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (m_amount <= 0.0f || device == nullptr || !m_persistentMade) return;
    const float angle = m_amount * kSpinRadians;
    // Shrinks ever faster: 1.5 at the start, 1.25 at amount 0.5, 0.5 at the end.
    const float scale = 1.5f - m_amount * m_amount;
    // Fades in over the first tenth: amount 0.05 gives 127, and from 0.1 on it is opaque.
    const uint32_t alpha = m_amount < 0.1f ? uint32_t(m_amount * 2550.0f) : 255u;
    float width = 0.0f, height = 0.0f;
    TextureSize(m_persistent, &width, &height);
    width = width * 5.0f / 4.0f;
    const float W = device->QueryCaps(1) > 0 ? float(device->QueryCaps(1)) : 640.0f;
    const float H = device->QueryCaps(2) > 0 ? float(device->QueryCaps(2)) : 480.0f;
    // Half extents in screen fractions, turned by the angle about the anchor.
    const float hx = 0.5f * width * scale / W, hy = 0.5f * height * scale / H;
    const float c = std::cos(angle), s = std::sin(angle);
    const float* anchor = GetAnchor();
    const float local[4][2] = {{-hx, hy}, {hx, hy}, {-hx, -hy}, {hx, -hy}};
    float corners[4][2];
    for (int i = 0; i < 4; ++i) {
        const float x = local[i][0] * W, y = local[i][1] * H;  // rotate in pixels, so the turn keeps its shape
        corners[i][0] = anchor[0] + (x * c - y * s) / W;
        corners[i][1] = anchor[1] + (x * s + y * c) / H;
    }
    BeginScreenPass(device, game->m_postFxBuffers, 0, 0);
    const ScreenQuad quad{kQuadFlags, (alpha << 24) | 0x00ffffffu, &m_persistent};
    DrawScreenQuad(game->m_postFxBuffers, quad, corners);
    EndScreenPass(device, game->m_postFxBuffers);
}
