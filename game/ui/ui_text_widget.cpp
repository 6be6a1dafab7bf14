/*
 * Keeps a screen text, its measured size and its hit rectangle in step, and draws it with
 * highlight, fade and pulse. The text pointer refers to a literal, to a string the text database
 * returned, or to the widget's own buffer, and of these the widget owns just the buffer. Setters
 * that change the text, scale or anchor mark the layout dirty; measuring waits for Render or a hit
 * test, so width, height and rectangle can be stale in between. Formatted, hint and time texts all
 * end in SetText, which clears the text key and the hint cache.
 */
#include "game/ui/ui_text_widget.h"

#include <cmath>
#include <cstring>

#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/render/post_fx.h"
#include "game/render/screen_pass.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_services.h"
#include "game/world/game.h"

using ui_services::Device;

namespace {

// Applied once per Render call, so the fade's duration follows the frame rate.
constexpr float kFadeStep = 0.2f;  // per frame
constexpr float kHitMarginX = 32.0f, kHitMarginY = 4.0f;  // screen pixels
constexpr uint32_t kHighlightBelow = 0xc04080c0u, kHighlightAbove = 0xff4080c0u;
constexpr uint32_t kHighlightBoxFlags = 0x103A0u;  // the screen pass's untextured blend

}  // namespace

UITextWidget::UITextWidget() = default;

UITextWidget::~UITextWidget() {
    // Covers a widget destroyed without Remove; Remove nulls the pointer, so the buffer is not
    // freed a second time here.
    KIV_Memory::Global().Free(m_buffer);
}

void UITextWidget::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Must follow the base Init, which assigns the flags outright and would wipe the shadow flag.
    m_widgetFlags |= UI_WIDGET_TEXT_SHADOW;
    m_text = u"";
    m_textKey[0] = 0;
    m_fade = 0.0f;
    m_width = m_height = 0.0f;
}

void UITextWidget::Remove() {
    if (m_buffer != nullptr) {
        // The text may also be a literal or a database string, which stays valid; it is redirected
        // when it points into the buffer about to be freed.
        if (m_text == m_buffer) m_text = u"";
        KIV_Memory::Global().Free(m_buffer);
        m_buffer = nullptr;
    }
    UIWidget::Remove();
}

// --- Text --------------------------------------------------------------------------------------

void UITextWidget::SetTextKey(const char* key, bool lookUpNow) {
    // The hint cache compares actions and bound keys but not the text key, so a new key has to
    // invalidate it.
    m_hintCached = false;
    std::strncpy(m_textKey, key != nullptr ? key : "", sizeof(m_textKey) - 1);
    // strncpy writes no terminator when the key fills the space.
    m_textKey[sizeof(m_textKey) - 1] = 0;
    // Without the look-up the old text stays on screen; SetActionHintText can then use the stored
    // key as its format.
    if (!lookUpNow) return;
    TextDatabase* texts = g_game != nullptr ? g_game->m_textDatabase : nullptr;
    // The key as given: one of 32 characters keeps only 31 in the widget.
    const char16_t* text = texts != nullptr ? texts->Lookup(key, false) : nullptr;
    // The database's pointer is kept, not a copy, so the string must stay alive as long as the
    // widget shows it.
    m_text = text != nullptr ? text : u"";
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

void UITextWidget::SetText(const char16_t* text) {
    m_hintCached = false;
    m_textKey[0] = 0;
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
    if (text == nullptr || text[0] == 0) {
        m_text = u"";
        return;
    }
    // Made at the first non-empty text and then reused; an empty text leaves it allocated.
    if (m_buffer == nullptr)
        m_buffer = static_cast<char16_t*>(
            KIV_Memory::Global().Alloc(KIV_MEM_TEXT, sizeof(char16_t) * kBufferChars, 1, "text widget"));
    // The caller may hand back the widget's own buffer, which already holds the text.
    if (text != m_buffer) {
        int n = 0;
        for (; text[n] != 0 && n < kBufferChars - 1; ++n) m_buffer[n] = text[n];
        m_buffer[n] = 0;
    }
    m_text = m_buffer;
}

// Formatting into a separate block lets an argument point at the text the widget shows now.
// SetText copies what it needs, so the block can be freed straight after.
void UITextWidget::SetTextFormat(const char16_t* format, const KIV_FormatArg* args, size_t argCount) {
    auto* scratch = static_cast<char16_t*>(
        KIV_Memory::Global().Alloc(KIV_MEM_TEMP, sizeof(char16_t) * kFormatChars, 1, "text widget format"));
    KIV_FormatChecked(scratch, kFormatChars, format, args, argCount);
    SetText(scratch);
    KIV_Memory::Global().Free(scratch);
}

void UITextWidget::SetActionHintText(int actionA, int actionB) {
    Game* game = g_game;
    ControlSystem* control = game != nullptr ? game->m_control : nullptr;
    const int32_t keys[2] = {control != nullptr ? control->GetBoundKey(actionA) : 0,
                             control != nullptr ? control->GetBoundKey(actionB) : 0};
    // A hit means the shown text is still right, because SetTextKey and SetText both drop the
    // cache. This spares a widget updated every frame the formatting and a new layout.
    if (m_hintCached && m_hintActions[0] == actionA && m_hintActions[1] == actionB && m_hintKeys[0] == keys[0] &&
        m_hintKeys[1] == keys[1])
        return;
    const KIV_FormatArg args[] = {KIV_FormatArg::Wide(control != nullptr ? control->GetBoundKeyText(actionA) : nullptr),
                                  KIV_FormatArg::Wide(control != nullptr ? control->GetBoundKeyText(actionB) : nullptr)};
    TextDatabase* texts = game != nullptr ? game->m_textDatabase : nullptr;
    auto* scratch = static_cast<char16_t*>(
        KIV_Memory::Global().Alloc(KIV_MEM_TEMP, sizeof(char16_t) * kFormatChars, 1, "text widget hint"));
    if (texts != nullptr)
        texts->FormatText(m_textKey, scratch, kFormatChars, args, 2);
    else
        scratch[0] = 0;
    // SetText clears the key: it is kept.
    char key[sizeof(m_textKey)];
    std::memcpy(key, m_textKey, sizeof(key));
    SetText(scratch);
    std::memcpy(m_textKey, key, sizeof(key));
    KIV_Memory::Global().Free(scratch);
    // Set after SetText, which has just cleared it.
    m_hintCached = true;
    m_hintActions[0] = actionA;
    m_hintActions[1] = actionB;
    m_hintKeys[0] = keys[0];
    m_hintKeys[1] = keys[1];
}

void UITextWidget::SetTimeText(float seconds) {
    // Hiding leaves the last time text in place; the next non-negative time replaces it and shows
    // the widget again.
    if (seconds < 0.0f) {
        m_widgetFlags &= ~UI_WIDGET_SHOWN;
        return;
    }
    // Adding 0.9 rounds most fractions up to the next second, so a countdown reaches 0:00 just
    // before its end: 59.5 becomes 60.4 and shows 1:00, while 0.05 becomes 0.95 and shows 0:00.
    const int minutes = int(std::trunc((seconds + 0.9f) / 60.0f));
    const int rest = int(std::trunc(seconds + 0.9f - 60.0f * float(minutes)));
    // Tens and units go in as separate digits to get the leading zero: 65 seconds gives 1, 0 and
    // 5, shown as 1:05.
    const KIV_FormatArg args[] = {KIV_FormatArg::Int(minutes), KIV_FormatArg::Int(rest / 10),
                                  KIV_FormatArg::Int(rest % 10)};
    SetTextFormat(u"%d:%d%d", args, 3);
    m_widgetFlags |= UI_WIDGET_SHOWN;
}

void UITextWidget::SetScale(float scale) {
    m_scale = scale;
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

void UITextWidget::SetAnchor(float x, float y, float alignX, float alignY) {
    m_anchor[0] = x;
    m_anchor[1] = y;
    m_align[0] = alignX;
    m_align[1] = alignY;
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

// --- Layout ------------------------------------------------------------------------------------

void UITextWidget::UpdateLayout() {
    m_widgetFlags &= ~UI_WIDGET_LAYOUT_DIRTY;
    MeasureScreenText(&m_width, &m_height, m_text, m_scale);
    // The size is in pixels and the anchor in screen fractions; SetRectFromText brings them
    // together. Resetting drops whatever the rectangle had grown to before.
    SetRectFromText(m_anchor[0], m_anchor[1], m_align[0], m_align[1], m_width, m_height, true);
}

// The rectangle is stored as left, right, bottom, top, the order HitTest and DrawHighlightBox
// read. For a text 100 pixels wide, centred (alignment 0.5) at x = 0.5 on a 640-pixel screen, each
// side reaches (50 + 32) / 640 = 0.128, giving 0.372 to 0.628.
void UITextWidget::SetRectFromText(float x, float y, float alignX, float alignY, float width, float height,
                                   bool reset) {
    GFX_Device* device = Device();
    // The fallback size also keeps the divisions below from dividing by zero when the device
    // reports no size.
    const float W = device != nullptr && device->QueryCaps(1) > 0 ? float(device->QueryCaps(1)) : 640.0f;
    const float H = device != nullptr && device->QueryCaps(2) > 0 ? float(device->QueryCaps(2)) : 480.0f;
    const float x1 = x + (width * (1.0f - alignX) + kHitMarginX) / W;
    const float y1 = y + (height * (1.0f - alignY) + kHitMarginY) / H;
    const float x0 = x - (width * alignX + kHitMarginX) / W;
    const float y0 = y - (height * alignY + kHitMarginY) / H;
    if (reset) {
        m_rect[0] = x0;
        m_rect[1] = x1;
        m_rect[2] = y0;
        m_rect[3] = y1;
        return;
    }
    // Growing needs an earlier reset: Init leaves the rectangle all zero, and the union would then
    // keep the screen's corner (0, 0).
    m_rect[0] = std::fmin(m_rect[0], x0);
    m_rect[1] = std::fmax(m_rect[1], x1);
    m_rect[2] = std::fmin(m_rect[2], y0);
    m_rect[3] = std::fmax(m_rect[3], y1);
}

// --- Drawing -----------------------------------------------------------------------------------

void UITextWidget::Render() {
    // Comes first because the highlight box below is drawn from the rectangle.
    if ((m_widgetFlags & UI_WIDGET_LAYOUT_DIRTY) != 0) UpdateLayout();
    // The no-fade flag wins over the highlight: such a widget's fade runs down to 0 and stays
    // there, so it does not pulse.
    if ((m_widgetFlags & UI_WIDGET_NO_FADE) != 0 || (m_widgetFlags & UI_WIDGET_HIGHLIGHTED) == 0)
        m_fade = std::fmax(0.0f, m_fade - kFadeStep);
    else
        m_fade = std::fmin(1.0f, m_fade + kFadeStep);
    // Five steps of 0.2 end exactly at 0 and 1, whatever the float rounding.
    if (m_fade < kFadeStep * 0.01f) m_fade = 0.0f;
    if (m_fade > 1.0f - kFadeStep * 0.01f) m_fade = 1.0f;
    // Drawn before the text so that the text lies on top, and outside text mode because it runs
    // its own screen pass. An empty text still gets its box.
    if ((m_widgetFlags & UI_WIDGET_HIGHLIGHT_BOX) != 0) DrawHighlightBox();
    GFX_Device* device = Device();
    if (m_text == nullptr || m_text[0] == 0 || device == nullptr) return;
    device->BeginText(0);
    DrawText(nullptr, 0.0f, 0.0f, 1.0f);
    device->EndText();
}

void UITextWidget::DrawText(const char16_t* text, float offsetX, float offsetY, float scaleFactor) {
    if (text == nullptr) text = m_text;
    uint32_t colour = m_colour;
    // The first state that holds decides: a disabled widget stays grey even while it is
    // highlighted or on alert.
    if ((m_widgetFlags & UI_WIDGET_DISABLED) != 0)
        colour = kDisabledColour;
    else if ((m_widgetFlags & UI_WIDGET_ALERT) != 0)
        colour = kAlertColour;
    else if ((m_widgetFlags & UI_WIDGET_HIGHLIGHTED) != 0)
        colour = kHighlightColour;
    // An offset pushes the text away from the anchor: with x offset 0.1 and anchor 0.5 the text
    // starts at 0.6 and runs right, whatever the widget's own alignment.
    const float alignX = offsetX > 0.0f ? 0.0f : (offsetX < 0.0f ? 1.0f : m_align[0]);
    const float alignY = offsetY > 0.0f ? 0.0f : (offsetY < 0.0f ? 1.0f : m_align[1]);
    UIManager* ui = g_game != nullptr ? g_game->m_ui : nullptr;
    const float pulse = ui != nullptr ? ui->GetPulseScale() : 1.0f;
    // The fade blends the pulse in: at pulse 1.1 and fade 0.5 the text is 1.05 times its normal
    // size, and at fade 0 the pulse has no effect.
    const float size = ((pulse - 1.0f) * m_fade + 1.0f) * m_scale * scaleFactor;
    uint32_t options = 0;
    if ((m_widgetFlags & UI_WIDGET_TEXT_SHADOW) != 0) options |= GFX_TEXT_SHADOW;
    if ((m_widgetFlags & UI_WIDGET_TEXT_SHORT) != 0) options |= GFX_TEXT_SHORT;
    // The alpha byte is forced to full, so the alpha of a colour given to SetColour has no effect
    // here.
    DrawScreenText(text, size, m_anchor[0] + offsetX, m_anchor[1] + offsetY, alignX, alignY, options,
                   colour | 0xff000000u);
}

void UITextWidget::DrawHighlightBox() {
    Game* game = g_game;
    GFX_Device* device = Device();
    if (game == nullptr || device == nullptr || game->m_postFxBuffers == nullptr) return;
    // Two upper corners first, then the two lower ones, each pair left to right. The colours below
    // are listed in the same order and must change with it.
    const float corners[4][2] = {
        {m_rect[0], m_rect[3]}, {m_rect[1], m_rect[3]}, {m_rect[0], m_rect[2]}, {m_rect[1], m_rect[2]}};
    BeginScreenPass(device, game->m_postFxBuffers, 0, 1);
    const ScreenQuad quad{kHighlightBoxFlags, kHighlightBelow, nullptr};
    const uint32_t colours[4] = {kHighlightAbove, kHighlightAbove, kHighlightBelow, kHighlightBelow};
    DrawScreenQuad(game->m_postFxBuffers, quad, corners, nullptr, nullptr, colours);
    EndScreenPass(device, game->m_postFxBuffers);
}

// --- Hide-while-paused text --------------------------------------------------------------------

void UIHidePausedTextWidget::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                                  const void* propertyTable, const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Set after the base Init, which resets the flags and also enters the widget in the paused
    // list that it leaves below.
    m_widgetFlags |= UI_WIDGET_HIDE_PAUSED;
    ObjectSystem* system = g_game != nullptr ? g_game->m_objects : nullptr;
    if (system != nullptr) RemoveFromList(system->GetList(OBJLIST_PAUSED));
}
