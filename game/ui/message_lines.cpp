/*
 * Keeps text lines in a fixed block, oldest at index 0; the speaker variant joins its text in a
 * local buffer and hands it to the plain one.
 */
#include "game/ui/message_lines.h"

#include <cstring>

MessageLines::MessageLines() {
    Clear();
}

MessageLines::~MessageLines() = default;

void MessageLines::AddText(const char16_t* text, int colourIndex) {
    if (text == nullptr) return;
    if (m_count == kLineCount) {
        // The seven newer rows move down one place; source and destination overlap, so memmove is
        // needed, not memcpy.
        std::memmove(m_lines[0], m_lines[1], sizeof(m_lines[0]) * (kLineCount - 1));
        std::memmove(m_colours, m_colours + 1, sizeof(m_colours[0]) * (kLineCount - 1));
        --m_count;
    }
    char16_t* line = m_lines[m_count];
    int i = 0;
    for (; text[i] != 0 && i < kLineSize - 1; ++i) line[i] = text[i];
    line[i] = 0;
    m_colours[m_count] = colourIndex;
    ++m_count;
}

void MessageLines::AddSpeakerText(const char* speaker, const char16_t* text, int colourIndex) {
    if (text == nullptr) return;
    char16_t line[kLineSize];
    int n = 0;
    // A null speaker adds no name, but the separator still goes in.
    for (const char* p = speaker; p != nullptr && *p != 0 && n < kLineSize - 1; ++p)
        line[n++] = char16_t(static_cast<unsigned char>(*p));
    for (const char16_t* p = u": "; *p != 0 && n < kLineSize - 1; ++p) line[n++] = *p;
    for (const char16_t* p = text; *p != 0 && n < kLineSize - 1; ++p) line[n++] = *p;
    line[n] = 0;
    AddText(line, colourIndex);
}

void MessageLines::Clear() {
    std::memset(m_lines, 0, sizeof(m_lines));
    std::memset(m_colours, 0, sizeof(m_colours));
    m_count = 0;
}

void MessageLines::UpdateWidgets() {}
