// UITextWidget: a widget that draws a wide text instead of a model: the
// database's text of its key, or a text of its own kept in a buffer of 1024
// characters (made on first need, freed when the widget leaves play).
//
// It is placed by an anchor (screen fractions, y up) and alignment
// fractions (0: the anchor is at the text's left or bottom, 1: at its right
// or top); its hit rectangle is the text's box grown by 32 pixels left and
// right and 4 up and down. A highlighted text fades in over five frames and
// swells with the UI manager's pulse.
#pragma once
#include <cstdint>

#include "engine/containers/kiv_text.h"
#include "game/ui/ui_widget.h"

constexpr int UI_TYPE_ID_TEXT = 102;

class UITextWidget : public UIWidget {
  public:
    static constexpr int kBufferChars = 1024;
    static constexpr int kFormatChars = 4096;
    static constexpr uint32_t kDisabledColour = 0xff404040u;
    static constexpr uint32_t kAlertColour = 0xff7f0000u;
    static constexpr uint32_t kHighlightColour = 0xffffffffu;

    UITextWidget();
    ~UITextWidget() override;

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Frees the text buffer, then leaves play.
    void Remove() override;
    // Fade, highlight box, then the text in text mode.
    void Render() override;
    // Measures the text and sets the rectangle from it.
    void UpdateLayout() override;
    uint32_t GetTypeFlags() override { return UI_TYPE_TEXT; }

    // Copies the key (at most 31 characters); when asked, the text becomes
    // the database's text of it (a visible failure text when missing).
    void SetTextKey(const char* key, bool lookUpNow);
    // Null or empty: the empty text. Otherwise its first 1023 characters go
    // into the own buffer and are shown; the key is cleared.
    void SetText(const char16_t* text);
    // The format (checked, see KIV_FormatChecked) with the arguments, then SetText.
    void SetTextFormat(const char16_t* format, const KIV_FormatArg* args, size_t argCount);
    // The text of the widget's key used as a format with the display names
    // of the keys bound to the two actions (an unbound action, or action 35
    // for none, names nothing); the key stays set. The text is made again
    // only when the actions or the keys bound to them change.
    void SetActionHintText(int actionA, int actionB);
    // A time of t seconds as "m:ss" (m = trunc((t + 0.9) / 60)), shown; a negative time hides the widget.
    void SetTimeText(float seconds);
    void SetScale(float scale);
    void SetColour(uint32_t colour) { m_colour = colour; }
    void SetAnchor(float x, float y, float alignX, float alignY);
    // Draws the text (null: the widget's own) at the anchor plus the offsets;
    // a positive x offset draws from the left, a negative one from the right
    // (y likewise); the size is the text scale times the factor, swollen by
    // the pulse as far as the fade has come.
    void DrawText(const char16_t* text, float offsetX, float offsetY, float scaleFactor);
    // The rectangle around the text of the size at the anchor and alignment:
    // reset sets it, otherwise it only grows to take the text in.
    void SetRectFromText(float x, float y, float alignX, float alignY, float width, float height, bool reset);
    // A quad over the rectangle, 0xc04080c0 below and 0xff4080c0 above.
    void DrawHighlightBox();

    const char* GetTextKey() const { return m_textKey; }
    const char16_t* GetText() const { return m_text; }
    float GetScale() const { return m_scale; }
    uint32_t GetColour() const { return m_colour; }
    float GetFade() const { return m_fade; }
    float GetTextWidth() const { return m_width; }
    float GetTextHeight() const { return m_height; }
    const float* GetAnchor() const { return m_anchor; }
    const float* GetAlignment() const { return m_align; }

  private:
    char m_textKey[32] = {};
    const char16_t* m_text = u"";
    char16_t* m_buffer = nullptr;
    float m_scale = 1.0f;
    float m_width = 0.0f, m_height = 0.0f;  // screen pixels
    float m_fade = 0.0f;
    uint32_t m_colour = 0xffffffffu;
    float m_anchor[2] = {};
    float m_align[2] = {};
    // The actions and their bound keys of the hint text shown, while it is shown.
    bool m_hintCached = false;
    int m_hintActions[2] = {};
    int32_t m_hintKeys[2] = {};
};

// A text widget that is hidden, and not updated, while the game is paused:
// the base of the hint texts that name keys.
class UIHidePausedTextWidget : public UITextWidget {
  public:
    // Text Init, then the pause flag; it leaves the objects that keep running while paused.
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
};
