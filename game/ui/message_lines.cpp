#include "game/ui/message_lines.h"

#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_clock.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_text_widget.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

constexpr uint32_t kColourTable[MessageLines::kColourCount] = {0xff000000u, 0xff1fffffu, 0xfff0f01fu,
                                                               0xffff1fffu, 0xff1fffffu, 0xffff0000u};

// The width in pixels of the first n characters at scale 1.0 (0 without a device or a font).
float Width(const char16_t* text, int n) {
    GFX_Device* device = g_game != nullptr ? g_game->GetDevice() : nullptr;
    if (device == nullptr || n <= 0) return 0.0f;
    float w = 0.0f, h = 0.0f;
    device->MeasureText(&w, &h, text, 1.0f, 1.0f, false, uint32_t(n), 0);
    return w;
}

int Length(const char16_t* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

MessageLines::MessageLines() {
    std::memcpy(m_colours, kColourTable, sizeof(m_colours));
    Clear();
}

MessageLines::~MessageLines() = default;

uint32_t MessageLines::GetColourValue(int colourIndex) const {
    return colourIndex >= 0 && colourIndex < kColourCount ? m_colours[colourIndex] : m_colours[0];
}

int MessageLines::GetLineCount() const {
    int n = 0;
    while (n < kLineCount && m_text[n][0] != 0) ++n;
    return n;
}

void MessageLines::DropOldest() {
    for (int i = 0; i + 1 < kLineCount; ++i) {
        std::memcpy(m_text[i], m_text[i + 1], sizeof(m_text[i]));
        m_colourIndex[i] = m_colourIndex[i + 1];
        m_startTime[i] = m_startTime[i + 1];
    }
    std::memset(m_text[kLineCount - 1], 0, sizeof(m_text[0]));
    m_colourIndex[kLineCount - 1] = 0;
    m_startTime[kLineCount - 1] = 0.0f;
}

void MessageLines::AddLine(const char16_t* text, int colourIndex) {
    int line = GetLineCount();
    if (line == kLineCount) {
        DropOldest();
        line = kLineCount - 1;
    }
    if (text == nullptr || text[0] == 0) text = u" ";
    int n = 0;
    for (; text[n] != 0 && n < kLineSize - 1; ++n) m_text[line][n] = text[n];
    m_text[line][n] = 0;
    m_startTime[line] = g_kivClock.now;
    m_colourIndex[line] = colourIndex;
    DebugChannel_Text("message ", m_text[line]);
}

void MessageLines::AddText(const char16_t* text, int colourIndex) {
    if (text == nullptr) text = u"";
    char16_t copy[kWrapCopyChars + 1];
    int length = 0;
    for (; text[length] != 0 && length < kWrapCopyChars; ++length) copy[length] = text[length];
    copy[length] = 0;

    char16_t* rest = copy;
    while (Width(rest, Length(rest)) > kWrapWidth) {
        const int n = Length(rest);
        if (n <= 1) break;
        int hardBreak = -1;  // the length of the shortest prefix wider than the line
        int lastSpace = -1;
        int breakAt = -1;
        for (int i = 0; i < n; ++i) {
            const float prefix = Width(rest, i + 1);
            if (hardBreak < 0 && prefix > kWrapWidth) hardBreak = i + 1;
            if (rest[i] != u' ') continue;
            // A space past the line's width after one within it: the line ends at the earlier one.
            if (lastSpace >= 0 && Width(rest, i) > kWrapWidth && Width(rest, lastSpace) <= kWrapWidth) {
                breakAt = lastSpace;
                break;
            }
            lastSpace = i;
        }
        if (breakAt < 0) breakAt = lastSpace;
        if (breakAt >= 0) {
            rest[breakAt] = 0;
            AddLine(rest, colourIndex);
            rest += breakAt + 1;
        } else if (hardBreak > 0 && hardBreak < n) {
            const char16_t kept = rest[hardBreak];
            rest[hardBreak] = 0;
            AddLine(rest, colourIndex);
            rest[hardBreak] = kept;
            rest += hardBreak;
        } else {
            break;
        }
    }
    if (rest[0] != 0) AddLine(rest, colourIndex);
}

void MessageLines::AddSpeakerText(const char* speaker, const char16_t* text, int colourIndex) {
    char16_t line[kLineSize];
    size_t n = KIV_StrToWide(kLineSize, line, speaker != nullptr ? speaker : "");
    for (const char16_t* p = u": "; *p != 0 && n + 1 < kLineSize; ++p) line[n++] = *p;
    for (const char16_t* p = text; p != nullptr && *p != 0 && n + 1 < kLineSize; ++p) line[n++] = *p;
    line[n] = 0;
    AddText(line, colourIndex);
}

void MessageLines::Clear() {
    std::memset(m_text, 0, sizeof(m_text));
    std::memset(m_colourIndex, 0, sizeof(m_colourIndex));
    std::memset(m_startTime, 0, sizeof(m_startTime));
    // The level's widgets go with it; the next level's are looked up again.
    for (UITextWidget*& widget : m_widgets) widget = nullptr;
}

void MessageLines::UpdateWidgets() {
    if (m_text[0][0] != 0 && g_kivClock.now - m_startTime[0] >= kLineSeconds) DropOldest();
    UIManager* ui = g_game != nullptr ? g_game->m_ui : nullptr;
    if (m_widgets[0] == nullptr && ui != nullptr) {
        for (int i = 0; i < kLineCount; ++i) {
            char key[16];
            std::snprintf(key, sizeof(key), "ui_chat_0%d", i + 1);
            m_widgets[i] = ui->FindTextWidget(key);
        }
    }
    for (int i = 0; i < kLineCount; ++i) {
        UITextWidget* widget = m_widgets[i];
        if (widget == nullptr) continue;
        if (m_text[i][0] != 0) {
            widget->SetText(m_text[i]);
            widget->SetColour(GetColourValue(m_colourIndex[i]));
            widget->m_widgetFlags |= UI_WIDGET_SHOWN;
        } else {
            widget->m_widgetFlags &= ~UI_WIDGET_SHOWN;
        }
    }
}
