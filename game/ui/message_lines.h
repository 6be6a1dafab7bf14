// MessageLines: the three chat-style lines of the HUD: short messages such as
// weapon changes, pick-ups and the in-game subtitles of spoken sounds.
//
// Texts are word-wrapped to 490 pixels (the device's font at scale 1.0) and
// appended as lines; at most three stay, and the oldest leaves after 6
// seconds of game time or when a fourth arrives. The lines reach the screen
// through the level's three text widgets "ui_chat_01" to "ui_chat_03", which
// UpdateWidgets refreshes every frame from the render system's screen pass.
#pragma once
#include <cstdint>

class UITextWidget;

class MessageLines {
  public:
    static constexpr int kLineCount = 3;
    static constexpr int kLineSize = 256;  // 255 characters and the terminator
    static constexpr int kColourCount = 6;
    static constexpr float kLineSeconds = 6.0f;
    static constexpr float kWrapWidth = 490.0f;
    static constexpr int kWrapCopyChars = 300;

    MessageLines();
    ~MessageLines();

    // One line in the colour index: the first free line, or the oldest makes
    // room. At most 255 characters are kept; a null or empty text becomes a space.
    void AddLine(const char16_t* text, int colourIndex);
    // The text (its first 300 characters) wrapped into lines of at most 490 pixels.
    void AddText(const char16_t* text, int colourIndex);
    // speaker + ": " + text, cut to 255 characters in all, then AddText.
    void AddSpeakerText(const char* speaker, const char16_t* text, int colourIndex);
    // Every line emptied (a spawn layer removed, the level unloaded).
    void Clear();
    // Once per frame: the oldest line leaves after its time; the chat widgets
    // show the lines.
    void UpdateWidgets();

    // The lines in use, oldest first.
    int GetLineCount() const;
    const char16_t* GetLine(int index) const {
        return index >= 0 && index < kLineCount && m_text[index][0] != 0 ? m_text[index] : nullptr;
    }
    int GetColour(int index) const { return GetLine(index) != nullptr ? m_colourIndex[index] : -1; }
    float GetStartTime(int index) const { return m_startTime[index]; }
    // The ARGB colour of a colour index (index 0 outside the table).
    uint32_t GetColourValue(int colourIndex) const;

  private:
    void DropOldest();

    uint32_t m_colours[kColourCount];
    int m_colourIndex[kLineCount] = {};
    char16_t m_text[kLineCount][kLineSize] = {};
    float m_startTime[kLineCount] = {};
    UITextWidget* m_widgets[kLineCount] = {};
};
