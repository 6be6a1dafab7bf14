// The menu widgets that edit and choose: a list box, a slider, a checkbox, a
// stepped value bar and a text option. Each is a text widget (its label),
// made by the factory from its behaviour name, that draws its own parts as
// boxes in screen space and answers the page's navigation input by changing
// its value before the usual neighbour navigation.
//
// Positions inside a widget are virtual pixels (a 640 x 480 screen) from the
// widget's text anchor, y upward.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/ui/ui_text_widget.h"

// Type flags of the menu kinds (with UI_TYPE_TEXT).
constexpr uint32_t UI_TYPE_LISTBOX = 0x4;
constexpr uint32_t UI_TYPE_SLIDER = 0x8;
constexpr uint32_t UI_TYPE_CHECKBOX = 0x10;
constexpr uint32_t UI_TYPE_VALUEBAR = 0x20;
constexpr uint32_t UI_TYPE_TEXTOPTION = 0x400;

// A colour of a disabled widget: its RGB at a quarter, alpha kept.
uint32_t MenuWidgetColour(uint32_t colour, bool disabled);
// The grey level of a scroll arrow at the pulse: the cubic Bezier curve of 96, 128, 128, 255.
float ScrollArrowGrey(float pulse);
// Turns the control values a, b, c, d into the cubic's coefficients
// (t^3, t^2, t, 1): -a + 3b - 3c + d, 3a - 6b + 3c, -3a + 3b, a.
void CubicBezierCoefficients(float a, float b, float c, float d, float* out);

class UIListBox : public UITextWidget {
  public:
    static constexpr int kCapacity = 64;
    static constexpr int kDefaultLines = 12;

    struct Arrow {
        bool visible = false;
        float pulse = 0.0f;
        int direction = 0;  // -1 up, +1 down
        float box[4] = {};  // x0, x1, y0, y1 in virtual pixels from the anchor
    };

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Remove() override;
    void Render() override;
    void UpdateLayout() override;
    bool Navigate(UIWidgetPage* page, uint32_t input) override;
    void SetHighlighted(bool on) override;
    uint32_t GetTypeFlags() override { return uint32_t(UI_TYPE_TEXT) | UI_TYPE_LISTBOX; }

    void Clear();
    void SetVisibleLines(int lines);
    // False (and nothing added) when the list is full.
    bool AddEntry(const char16_t* text, const char* key, bool select, uint32_t colour);
    void Select(int index);
    void SetTop(int top);
    void SortById();
    void SortByKey();
    // The entry's key (when asked and set) or text, narrowed or wide; false out of range.
    bool GetEntryText(int index, char* narrow, char16_t* wide, size_t capacity, bool useKey) const;
    bool GetSelectedText(char* narrow, char16_t* wide, size_t capacity, bool useKey) const {
        return GetEntryText(m_selected, narrow, wide, capacity, useKey);
    }

    int GetCount() const { return m_count; }
    int GetTop() const { return m_top; }
    int GetSelected() const { return m_selected; }
    int GetVisibleLines() const { return m_lines; }
    const Arrow& GetArrow(int i) const { return m_arrows[i & 1]; }
    UITextWidget* GetEntry(int index) const { return index >= 0 && index < m_count ? m_entries[index] : nullptr; }

  private:
    UITextWidget* MakeEntry(int index);
    void PlaceEntries();
    void UpdateArrows();

    UITextWidget* m_entries[kCapacity] = {};
    int m_lines = kDefaultLines;
    int m_count = 0;
    int m_top = 0;
    int m_selected = 0;
    float m_bottom = -16.0f * (kDefaultLines + 3);
    float m_topOffset = -8.0f;
    Arrow m_arrows[2];
};

class UISlider;
using SliderCallback = void (*)(UISlider* slider, void* argument);

class UISlider : public UITextWidget {
  public:
    static constexpr float kLength = 128.0f;

    bool Navigate(UIWidgetPage* page, uint32_t input) override;
    void Render() override;
    uint32_t GetTypeFlags() override { return uint32_t(UI_TYPE_TEXT) | UI_TYPE_SLIDER; }
    void SetRange(float minimum, float maximum, float step);
    void SetValue(float value) { m_value = value; }
    float GetValue() const { return m_value; }
    // The knob's place along the track (virtual pixels); 0 for an empty range.
    float GetKnobOffset() const;
    // Told of every step the player moves the knob (not of SetValue).
    void SetCallback(SliderCallback callback, void* argument) {
        m_callback = callback;
        m_argument = argument;
    }

  private:
    float m_step = 1.0f, m_minimum = 0.0f, m_maximum = 50.0f, m_value = 25.0f;
    SliderCallback m_callback = nullptr;
    void* m_argument = nullptr;
};

// A slider of `positions` steps over minimum..maximum at the value, on a
// text key, telling the callback of each step. False (and nothing changed)
// when the widget is not a slider.
bool BindSlider(UIWidget* widget, const char* key, int positions, SliderCallback callback, void* argument,
                float minimum, float maximum, float value);

class UICheckbox : public UITextWidget {
  public:
    bool Navigate(UIWidgetPage* page, uint32_t input) override;
    void Render() override;
    void UpdateLayout() override;
    uint32_t GetTypeFlags() override { return uint32_t(UI_TYPE_TEXT) | UI_TYPE_CHECKBOX; }
    bool GetState() const { return m_state != 0; }
    void SetState(bool on) { m_state = on ? 1 : 0; }
    // The fill colour as drawn (none while off).
    uint32_t GetFillColour() const;

    uint8_t m_state = 0;
    uint8_t* m_bound = nullptr;
};

// The checkbox set up on a text key, bound to a byte (or none), with the apply-options flag when asked.
void BindCheckbox(UIWidget* widget, const char* key, uint8_t* byte, bool applyOptions);
void BindCheckbox(UIWidget* widget, const char* key, bool* value, bool applyOptions);

class UIValueBar;
using ValueBarCallback = void (*)(UIValueBar* bar, void* argument);

class UIValueBar : public UITextWidget {
  public:
    static constexpr uint32_t kFrameColour = 0xff204000u;
    static constexpr uint32_t kFilledColour = 0xff40c040u;
    static constexpr uint32_t kEmptyColour = 0xff204000u;

    bool Navigate(UIWidgetPage* page, uint32_t input) override;
    void Render() override;
    void UpdateLayout() override;
    uint32_t GetTypeFlags() override { return uint32_t(UI_TYPE_TEXT) | UI_TYPE_VALUEBAR; }

    void SetPositions(int positions);
    void SetRange(float minimum, float maximum);
    void SetValue(float value, bool notify);
    void SetFraction(float fraction, bool notify);
    void SetIndex(int index, bool notify);
    void SetLabel(const char16_t* label);
    void SetLabelNarrow(const char* label);
    void SetCallback(ValueBarCallback callback, void* argument) {
        m_callback = callback;
        m_argument = argument;
    }
    void SetTicks(bool on) { m_ticks = on; }

    int GetIndex() const { return m_index; }
    int GetLastIndex() const { return m_last; }
    float GetValue() const { return m_value; }
    float GetFraction() const { return m_fraction; }
    float GetStep() const { return m_step; }
    const char16_t* GetLabel() const { return m_label; }

  private:
    char16_t m_label[16] = {};
    int m_last = 1;
    float m_minimum = 0.0f, m_maximum = 0.0f, m_step = 0.0f, m_inverseLast = 1.0f;
    float m_value = 0.0f, m_fraction = 0.0f;
    int m_index = 0;
    bool m_ticks = false;
    ValueBarCallback m_callback = nullptr;
    void* m_argument = nullptr;
};

// A value bar of `positions` steps over minimum..maximum set to the value (notified).
void BindValueBar(UIWidget* widget, const char* key, int positions, bool ticks, ValueBarCallback callback,
                  void* argument, float minimum, float maximum, float value);
// A choice of `count` entries set to the index (notified).
void BindChoice(UIWidget* widget, const char* key, int count, bool ticks, ValueBarCallback callback, void* argument,
                int index);

class UITextOption : public UITextWidget {
  public:
    static constexpr int kValueChars = 64;

    void Render() override;
    void UpdateLayout() override;
    uint32_t GetTypeFlags() override { return uint32_t(UI_TYPE_TEXT) | UI_TYPE_TEXTOPTION; }
    // Null clears the value text.
    void SetValueText(const char* text);
    // The same for a wide text (at most 63 characters are kept).
    void SetValueTextWide(const char16_t* text);
    const char16_t* GetValueText() const { return m_hasValue ? m_valueText : nullptr; }
    void SetValueScale(float scale) { m_valueScale = scale; }
    float GetValueScale() const { return m_valueScale; }

  private:
    char16_t m_valueText[kValueChars] = {};
    bool m_hasValue = false;
    float m_valueScale = 1.0f;
};
