// MessageLines: the lines of text shown over the game (subtitles, pick-ups).
//
// So far the lines are kept, newest last, and not drawn; their widgets come
// with the message lines.
#pragma once
#include <cstdint>

class MessageLines {
  public:
    static constexpr int kLineCount = 8;
    static constexpr int kLineSize = 256;

    MessageLines();
    ~MessageLines();

    // Adds a wide text line (cut to 255 characters) in the colour index; the
    // oldest line makes room when all are taken.
    void AddText(const char16_t* text, int colourIndex);
    // Adds speaker + ": " + text, cut to 255 characters in all.
    void AddSpeakerText(const char* speaker, const char16_t* text, int colourIndex);
    void Clear();
    // Once per frame from the render system's screen pass: the lines' widgets.
    // The widgets come with the message lines; nothing is drawn yet.
    void UpdateWidgets();

    int GetLineCount() const { return m_count; }
    const char16_t* GetLine(int index) const {
        return index >= 0 && index < m_count ? m_lines[index] : nullptr;
    }
    int GetColour(int index) const { return index >= 0 && index < m_count ? m_colours[index] : -1; }

  private:
    char16_t m_lines[kLineCount][kLineSize] = {};
    int m_colours[kLineCount] = {};
    int m_count = 0;
};
