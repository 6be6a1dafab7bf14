// UIWidget: the base of every HUD and menu element.
//
// A widget is a game object that the UI manager makes through the factory
// while it builds a level's interface (behaviour "ui" for the plain model
// widget). The 3-D scene never draws it: its object visibility is off from
// Init on, and the UI manager's HUD pass draws it in screen space. It has no
// rigid body and is never saved. A widget sits on one page of the level's
// interface (or on every page), takes its place from a named reference point
// of that page's 3-D object (laid out on a 640 x 480 virtual screen), carries
// an id that doubles as a menu command (command x 100 + line), and knows the
// ids of its four neighbours for menu navigation.
//
// Its operations after the 78 of Object, in order: Draw, Render (the HUD
// drawing; Object's Render slot, as the scene never draws a widget), HitTest,
// UpdateLayout, Navigate, SetHighlighted, GetTypeFlags.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// UIWidget::m_widgetFlags.
enum : uint32_t {
    UI_WIDGET_APPLY_OPTIONS = 0x1,    // applying the options follows the widget's command
    UI_WIDGET_ALWAYS_DRAWN = 0x2,     // drawn whatever its page's visibility
    UI_WIDGET_SHOWN = 0x4,            // drawn while its page is visible
    UI_WIDGET_SCALE_AFTER = 0x8,      // the screen scale is applied after the model's transform
    UI_WIDGET_NO_ASPECT = 0x10,       // no horizontal aspect correction of its model
    UI_WIDGET_HIDE_PAUSED = 0x20,     // hidden, and not updated, while the game is paused
    UI_WIDGET_DISABLED = 0x40,        // drawn grey, never selected
    UI_WIDGET_HIGHLIGHTED = 0x80,     // the current selection of its page
    UI_WIDGET_SELECTABLE = 0x100,
    UI_WIDGET_TEXT_SHADOW = 0x200,    // text drawn with the device's text option 2
    UI_WIDGET_NO_FADE = 0x400,        // text never takes the highlight fade
    UI_WIDGET_ALERT = 0x800,          // text drawn in the alert colour
    UI_WIDGET_SKIPPED = 0x1000,       // shown, but skipped by selection and navigation
    UI_WIDGET_LAYOUT_DIRTY = 0x2000,
    UI_WIDGET_HIGHLIGHT_BOX = 0x4000,  // text draws a highlight box behind itself
    UI_WIDGET_TEXT_SHORT = 0x8000,     // text drawn with the device's text option 8
    UI_WIDGET_SPECIAL = 0x10000,       // sees the page's input before the current selection
};

// UIWidget::GetTypeFlags: 1 model, 2 text; text-based menu kinds add their kind bit.
enum : uint32_t {
    UI_TYPE_MODEL = 0x1,
    UI_TYPE_TEXT = 0x2,
};

// Menu input bits that Navigate reads.
enum : uint32_t {
    UI_INPUT_UP = 0x1,
    UI_INPUT_DOWN = 0x2,
    UI_INPUT_LEFT = 0x4,
    UI_INPUT_RIGHT = 0x8,
    UI_INPUT_SELECT = 0x10,
    UI_INPUT_CANCEL = 0x20,
};

// The neighbour slots.
enum : int { UI_LEFT = 0, UI_RIGHT = 1, UI_UP = 2, UI_DOWN = 3 };

constexpr int UI_TYPE_ID_WIDGET = 96;
constexpr int UI_VIRTUAL_WIDTH = 640;
constexpr int UI_VIRTUAL_HEIGHT = 480;

class UIWidget;

// Sets or clears a widget's shown flag; nothing without a widget.
void SetWidgetShown(UIWidget* widget, bool shown);

// A menu page as navigation sees it: it is offered the widgets that
// navigation reaches and takes the first it accepts as its selection.
class UIWidgetPage {
  public:
    virtual ~UIWidgetPage() = default;
    // True when the widget became the page's selection.
    virtual bool SelectWidget(UIWidget* widget) = 0;
};

// The plain selection rule of a page: a disabled, skipped or unselectable
// widget is refused; otherwise the current widget loses its highlight and
// the new one becomes current, highlighted.
class UIWidgetSelection : public UIWidgetPage {
  public:
    bool SelectWidget(UIWidget* widget) override;
    UIWidget* GetCurrent() const { return m_current; }

  private:
    UIWidget* m_current = nullptr;
};

class UIWidget : public Object {
  public:
    UIWidget();
    ~UIWidget() override;

    // --- Object operations ----------------------------------------------------------------
    uint32_t GetSaveId() override { return 0; }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // The HUD drawing (see the file comment): a model widget draws its model.
    void Render() override;
    uint32_t GetDrawFlags() override { return 0x60; }  // no depth test, no depth write

    // --- Widget operations ----------------------------------------------------------------
    // Draws the widget through Render.
    virtual void Draw();
    // Brings the layout up to date when it is out of date; then whether
    // x0 <= x < x1 and y0 <= y < y1 (screen fractions, y up).
    virtual bool HitTest(float x, float y);
    // Base: the layout is up to date.
    virtual void UpdateLayout();
    // Moves the page's selection by the input (up, down, left, right, in
    // that order of preference) along the neighbour ids, at most 15 hops;
    // true when a widget reached became the selection.
    virtual bool Navigate(UIWidgetPage* page, uint32_t input);
    virtual void SetHighlighted(bool on);
    virtual uint32_t GetTypeFlags() { return UI_TYPE_MODEL; }

    // --- Placement ------------------------------------------------------------------------
    // Takes the transform of its reference point on its page's object (none
    // for a widget on every page); a text widget anchors there.
    void BindToPage();
    // Starts a slide from the current reference point to the new one.
    void MoveToReference(int32_t reference);
    // The per-frame step of a slide (a tenth of a second long).
    void UpdateMove();
    void PlayInAnimation();
    void PlayOutAnimation();
    // Whether the widget's model has more than one animation: then its in
    // and out animations give it two looks (a crosshair's hostile and neutral).
    bool HasLooks() const;
    // Places the widget at the matrix (its transforms, without a body).
    void Place(const KIV_Matrix& matrix);

    bool IsTextWidget() { return (GetTypeFlags() & UI_TYPE_TEXT) != 0; }
    // Drawn by the HUD pass: (page visible and shown) or always drawn, and
    // not hidden by the pause.
    bool IsDrawn(bool paused) const;
    // Enabled, selectable and not skipped.
    bool CanBeSelected() const;

    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }
    int32_t GetNeighbour(int slot) const { return slot >= 0 && slot < 4 ? m_neighbours[slot] : -1; }
    void SetNeighbours(int32_t left, int32_t right, int32_t up, int32_t down);
    int32_t GetPageIndex() const { return m_pageIndex; }
    void SetPageIndex(int32_t page) { m_pageIndex = page; }
    int32_t GetReferenceIndex() const { return m_referenceIndex; }
    void SetReferenceIndex(int32_t reference) { m_referenceIndex = reference; }
    Object* GetPageObject() const { return m_pageObject; }
    const float* GetRect() const { return m_rect; }

    int32_t m_previousReference = -1;
    float m_moveStartTime = 0.0f;
    uint32_t m_visibility = 1;  // bit 0 visible with its page, bit 1 and up the pushed copies
    uint32_t m_widgetFlags = 0;

  protected:
    // The reference point's world transform on the page object; false without one.
    bool GetReferenceTransform(int32_t reference, KIV_Matrix* out);

    int32_t m_referenceIndex = -1;
    int32_t m_pageIndex = -1;
    int32_t m_id = -1;
    int32_t m_neighbours[4] = {-1, -1, -1, -1};  // left, right, up, down
    Object* m_pageObject = nullptr;               // the page's object (the page-object list holds it)
    float m_rect[4] = {};                         // x0, x1, y0, y1
};
