/*
 * Turns player input into values held by menu widgets and draws those values as flat boxes around
 * the widget's text. Input arrives in Navigate, which returns true once it is used up; returning
 * false lets the page's command follow. The list box keeps a pool of separate text widgets as
 * rows, and Select, SetTop and PlaceEntries slide a window over them. The value bar passes its
 * changes of position through SetIndex, which keeps index, fraction and value in agreement. The
 * Bind functions configure an existing widget of the matching kind and do nothing to others. Boxes
 * go through BoxPainter, whose lifetime is one screen pass.
 */
#include "game/ui/menu_widgets.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/render/post_fx_buffers.h"
#include "game/render/screen_pass.h"
#include "game/ui/menu_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_services.h"
#include "game/world/game.h"

using ui_services::kLeftMouseKey;
using ui_services::kClickThreshold;
using ui_services::kFlatFlags;
using ui_services::kRunTimeSpawn;

namespace {

constexpr float kEntryScale = 0.8f;
// The pitch of list rows. SetVisibleLines sizes the box by it and PlaceEntries spaces the rows by
// it, and the header's initial m_bottom repeats the 16, so the three must change together.
constexpr float kLinePixels = 16.0f;
constexpr float kArrowWidth = 80.0f, kArrowHeight = 12.0f;

// Flat boxes in virtual pixels from an anchor, drawn in one screen pass.
class BoxPainter {
  public:
    // The anchor is copied, so moving the widget later does not shift boxes of a painter already
    // open. The pass begins only when both device and buffers exist; the destructor tests the same
    // two pointers, which stay unchanged, so begin and end are paired.
    BoxPainter(const float* anchor) : m_anchor{anchor[0], anchor[1]} {
        Game* game = g_game;
        m_device = game != nullptr ? game->GetDevice() : nullptr;
        m_buffers = game != nullptr ? game->m_postFxBuffers : nullptr;
        if (m_device != nullptr && m_buffers != nullptr) BeginScreenPass(m_device, m_buffers, 0, 1);
    }
    ~BoxPainter() {
        if (m_device != nullptr && m_buffers != nullptr) EndScreenPass(m_device, m_buffers);
    }
    // A copy would end the same screen pass a second time in its destructor.
    BoxPainter(const BoxPainter&) = delete;
    BoxPainter& operator=(const BoxPainter&) = delete;

    // Four corners (left top, right top, left bottom, right bottom) in
    // virtual pixels from the anchor; two may meet (a triangle).
    void Corners(const float (&at)[4][2], uint32_t colour) {
        if (m_device == nullptr || m_buffers == nullptr) return;
        float corners[4][2];
        for (int i = 0; i < 4; ++i) {
            // Virtual pixels become screen fractions: an x of 128 adds 128 / 640 = 0.2 to the
            // anchor.
            corners[i][0] = m_anchor[0] + at[i][0] / 640.0f;
            corners[i][1] = m_anchor[1] + at[i][1] / 480.0f;
        }
        DrawScreenQuad(m_buffers, ScreenQuad{kFlatFlags, colour, nullptr}, corners);
    }
    // The two y values may come in either order, since the larger is taken as the top. The x
    // values are not sorted: x0 must be the left edge, or the winding is reversed.
    void Fill(float x0, float y0, float x1, float y1, uint32_t colour) {
        if (m_device == nullptr || m_buffers == nullptr) return;
        const float l = m_anchor[0] + x0 / 640.0f, r = m_anchor[0] + x1 / 640.0f;
        const float t = m_anchor[1] + std::fmax(y0, y1) / 480.0f, b = m_anchor[1] + std::fmin(y0, y1) / 480.0f;
        const float corners[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
        DrawScreenQuad(m_buffers, ScreenQuad{kFlatFlags, colour, nullptr}, corners);
    }
    // An outline one virtual pixel wide.
    void Outline(float x0, float y0, float x1, float y1, uint32_t colour) {
        // The edges are sorted first so that all four strips lie inside the box, whichever way
        // round the caller gave y0 and y1.
        const float lo = std::fmin(y0, y1), hi = std::fmax(y0, y1);
        Fill(x0, hi - 1.0f, x1, hi, colour);
        Fill(x0, lo, x1, lo + 1.0f, colour);
        Fill(x0, lo, x0 + 1.0f, hi, colour);
        Fill(x1 - 1.0f, lo, x1, hi, colour);
    }

  private:
    float m_anchor[2];
    GFX_Device* m_device = nullptr;
    PostFxBuffers* m_buffers = nullptr;
};

bool Disabled(const UIWidget* widget) {
    return (widget->m_widgetFlags & UI_WIDGET_DISABLED) != 0;
}


// While the left mouse button is held and the menu pointer is known: the
// pointer in screen fractions (out) and true.
bool PointerHeld(float* at) {
    // On false the output is left untouched, so callers may read it only after true. True also
    // proves that g_game was set, which UIListBox::Navigate relies on.
    Game* game = g_game;
    MenuSystem* menus = game != nullptr ? game->m_menus : nullptr;
    ControlSystem* control = game != nullptr ? game->m_control : nullptr;
    if (menus == nullptr || control == nullptr || !menus->IsMousePositionKnown() ||
        !control->IsKeyDown(kLeftMouseKey, kClickThreshold))
        return false;
    at[0] = menus->GetMousePosition()[0];
    at[1] = menus->GetMousePosition()[1];
    return true;
}

// Takes the select input out of the menu system itself. Clearing the bit in a Navigate argument
// changes only that local copy.
void RemoveSelect() {
    if (g_game != nullptr && g_game->m_menus != nullptr) g_game->m_menus->RemoveInput(UI_INPUT_SELECT);
}

// A triangle pointing up (or down) in virtual pixels from the anchor: its
// base from x0 to x1 at y `base`, its tip midway at y `tip`.
void FillTriangle(BoxPainter& paint, float x0, float x1, float base, float tip, uint32_t colour);

void FillTriangle(BoxPainter& paint, float x0, float x1, float base, float tip, uint32_t colour) {
    // A quad whose upper (or lower) corners meet at the tip: the winding of
    // every other quad, top corners first.
    const float mid = 0.5f * (x0 + x1);
    // With y upward, a tip above the base belongs in the top pair of corners. The list's up arrow
    // has base -20 and tip -8 and takes this branch; a down arrow takes the other.
    if (tip > base)
        paint.Corners({{mid, tip}, {mid, tip}, {x0, base}, {x1, base}}, colour);
    else
        paint.Corners({{x0, base}, {x1, base}, {mid, tip}, {mid, tip}}, colour);
}

}  // namespace

// Each channel is divided on its own so that no bits leak into its neighbour: 0xff808000 becomes
// 0xff202000 when disabled.
uint32_t MenuWidgetColour(uint32_t colour, bool disabled) {
    if (!disabled) return colour;
    const uint32_t r = (colour >> 16 & 0xff) / 4, g = (colour >> 8 & 0xff) / 4, b = (colour & 0xff) / 4;
    return (colour & 0xff000000u) | r << 16 | g << 8 | b;
}

// The highest power comes first in out, the order in which ScrollArrowGrey evaluates it. out needs
// room for four floats.
void CubicBezierCoefficients(float a, float b, float c, float d, float* out) {
    out[0] = -a + 3.0f * b - 3.0f * c + d;
    out[1] = 3.0f * a - 6.0f * b + 3.0f * c;
    out[2] = -3.0f * a + 3.0f * b;
    out[3] = a;
}

// The coefficients come to 159, -96, 96 and 96, so a pulse of 0 gives 96, 0.25 gives about 116 and
// 1 gives 255. The pulse is not clamped here.
float ScrollArrowGrey(float pulse) {
    float k[4];
    CubicBezierCoefficients(96.0f, 128.0f, 128.0f, 255.0f, k);
    return ((k[0] * pulse + k[1]) * pulse + k[2]) * pulse + k[3];
}

// --- List box -------------------------------------------------------------------------------------------

void UIListBox::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                     const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_widgetFlags |= UI_WIDGET_NO_FADE;
    // Direction is both the step added to m_top on a click and the test for which way the
    // triangles point, so index 0 must stay the up arrow.
    m_arrows[0].direction = -1;
    m_arrows[1].direction = 1;
    SetVisibleLines(kDefaultLines);
}

void UIListBox::Remove() {
    // The entries are widgets of the level; they leave with it.
    std::memset(m_entries, 0, sizeof(m_entries));
    // With the count at 0 and the pointers cleared, later calls cannot reach the old entries, and
    // MakeEntry would create new ones.
    m_count = 0;
    UITextWidget::Remove();
}

// Creates a row the first time its slot is used and hands back the same widget afterwards, so
// refilling a cleared list creates nothing new. The index is not checked here; AddEntry keeps it
// below kCapacity.
UITextWidget* UIListBox::MakeEntry(int index) {
    if (m_entries[index] != nullptr) return m_entries[index];
    ObjectSystem* objects = g_game != nullptr ? g_game->m_objects : nullptr;
    if (objects == nullptr) return nullptr;
    Object* made = CreateObject(nullptr, "ui_text", objects, nullptr, kRunTimeSpawn, nullptr, nullptr, nullptr, 0,
                                OBJECT_TYPE_NONE, 0);
    // The factory returns a general object, and the cast also turns a null or a different kind
    // into null, which makes AddEntry fail without changing the count.
    auto* entry = dynamic_cast<UITextWidget*>(made);
    if (entry == nullptr) return nullptr;
    // The row takes the list's own page and reference indexes before it is bound to the page.
    entry->SetPageIndex(m_pageIndex);
    entry->SetReferenceIndex(m_referenceIndex);
    entry->BindToPage();
    entry->SetScale(kEntryScale);
    entry->m_visibility = m_visibility;
    m_entries[index] = entry;
    return entry;
}

// Hides the rows but keeps their pointers for reuse. The loop covers the whole pool, not just
// m_count, and the selection returns to 0, so the next entry added is highlighted even if it was
// not asked to be selected.
void UIListBox::Clear() {
    m_selected = 0;
    m_top = 0;
    for (UITextWidget* entry : m_entries)
        if (entry != nullptr) entry->m_widgetFlags &= ~(UI_WIDGET_SHOWN | UI_WIDGET_HIGHLIGHTED);
    m_count = 0;
    UpdateArrows();
}

void UIListBox::SetVisibleLines(int lines) {
    m_lines = lines < 1 ? 1 : lines;
    // Three extra lines leave room for the header gap and the arrows. Twelve lines give -240: the
    // rows sit at -36 to -212, and the down arrow fills -240 to -228.
    m_bottom = -kLinePixels * float(m_lines + 3);
    m_arrows[0].box[0] = m_arrows[1].box[0] = -kArrowWidth / 2.0f;
    m_arrows[0].box[1] = m_arrows[1].box[1] = kArrowWidth / 2.0f;
    m_arrows[0].box[2] = m_topOffset - kArrowHeight;
    m_arrows[0].box[3] = m_topOffset;
    m_arrows[1].box[2] = m_bottom;
    m_arrows[1].box[3] = m_bottom + kArrowHeight;
    // A different line count can leave the old top too far down, so it is clamped again, which
    // also places the rows and updates the arrows.
    SetTop(m_top);
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

// Appends one row, reusing a hidden widget where one exists. Text, when given, is what the row
// shows, and a key passed with it is set as well, for sorting and for GetEntryText.
bool UIListBox::AddEntry(const char16_t* text, const char* key, bool select, uint32_t colour) {
    if (m_count >= kCapacity) return false;
    UITextWidget* entry = MakeEntry(m_count);
    // A row that could not be created also gives false, and since the count has not moved, entries
    // below m_count are always non-null.
    if (entry == nullptr) return false;
    if (text != nullptr)
        entry->SetText(text);
    else
        entry->SetTextKey(key, true);
    if (text != nullptr && key != nullptr) entry->SetTextKey(key, false);
    entry->SetColour(colour);
    entry->SetAnchor(GetAnchor()[0], GetAnchor()[1], 0.5f, 0.5f);
    // A new or reused row must match the list's present highlight, because SetHighlighted updates
    // only the rows that exist when it is called.
    if ((m_widgetFlags & UI_WIDGET_HIGHLIGHTED) == 0)
        entry->m_widgetFlags |= UI_WIDGET_NO_FADE;
    else
        entry->m_widgetFlags &= ~UI_WIDGET_NO_FADE;
    // The count must grow before Select, which rejects an index at or beyond it. Selecting the
    // current index again is not idle: it places the new row and updates the arrows.
    ++m_count;
    Select(select ? m_count - 1 : m_selected);
    return true;
}

// Moves the highlight from the old row to the new one. An index out of range, including any index
// on an empty list, keeps the selection and merely refreshes the rows.
void UIListBox::Select(int index) {
    if (index < 0 || index >= m_count) {
        SetTop(m_top);
        return;
    }
    if (m_selected >= 0 && m_selected < m_count && m_entries[m_selected] != nullptr)
        m_entries[m_selected]->SetHighlighted(false);
    m_selected = index;
    m_entries[index]->SetHighlighted(true);
    // The window moves just enough to show the selection.
    int top = m_top;
    // With 12 lines and top 0, selecting 12 gives top 1, so the row appears at the bottom edge;
    // selecting 0 from there gives top 0 again.
    if (index < top) top = index;
    if (index >= top + m_lines) top = index - m_lines + 1;
    SetTop(top);
}

void UIListBox::SetTop(int top) {
    // Fewer entries than lines: the window starts at the first.
    top = std::min(top, m_count - m_lines);
    // This must follow the upper limit: 5 entries on 12 lines give -7 above, which becomes 0 here.
    // With 20 entries the last top is 8.
    top = std::max(top, 0);
    // The comparison needs the old m_top, so it precedes the assignment. The arrow on the side
    // moved to flashes at full and fades in Render.
    if (top < m_top) m_arrows[0].pulse = 1.0f;
    if (top > m_top) m_arrows[1].pulse = 1.0f;
    m_top = top;
    PlaceEntries();
    UpdateArrows();
}

// Rows inside the window are anchored below the header, the first 36 virtual pixels under the
// list's anchor and the next at 52. The others are hidden but keep their places in the array.
void UIListBox::PlaceEntries() {
    for (int i = 0; i < m_count; ++i) {
        UITextWidget* entry = m_entries[i];
        if (entry == nullptr) continue;
        if (i >= m_top && i < m_top + m_lines) {
            const float y = GetAnchor()[1] - (kLinePixels * float(i - m_top) + 36.0f) / 480.0f;
            entry->SetAnchor(GetAnchor()[0], y, 0.5f, 0.5f);
            entry->m_widgetFlags |= UI_WIDGET_SHOWN;
        } else {
            entry->m_widgetFlags &= ~UI_WIDGET_SHOWN;
        }
    }
}

void UIListBox::UpdateArrows() {
    // An arrow shows only if rows are hidden on its side: 20 entries on 12 lines show the down
    // arrow until top reaches 8.
    m_arrows[0].visible = m_top > 0;
    m_arrows[1].visible = m_top + m_lines < m_count;
}

void UIListBox::SortById() {
    // The selection is an index, which sorting would leave on a different row, so the widget is
    // remembered and its new index looked up.
    UITextWidget* selected = GetEntry(m_selected);
    // The stable sort keeps rows with equal ids in their present order.
    std::stable_sort(m_entries, m_entries + m_count,
                     [](UITextWidget* a, UITextWidget* b) { return a->GetId() < b->GetId(); });
    for (int i = 0; i < m_count; ++i)
        if (m_entries[i] == selected) m_selected = i;
    SetTop(m_top);
    // Brings the selected row back into the window, since its new index may lie outside the rows
    // that SetTop has just shown.
    Select(m_selected);
}

void UIListBox::SortByKey() {
    UITextWidget* selected = GetEntry(m_selected);
    std::stable_sort(m_entries, m_entries + m_count, [](UITextWidget* a, UITextWidget* b) {
        // Upper and lower case compare as equal, and rows with the same key stay in their present
        // order.
        return strcasecmp(a->GetTextKey(), b->GetTextKey()) < 0;
    });
    for (int i = 0; i < m_count; ++i)
        if (m_entries[i] == selected) m_selected = i;
    SetTop(m_top);
    Select(m_selected);
}

// Either output may be null. The capacity counts characters, includes the terminator and applies
// to both buffers, so 8 keeps at most 7 characters.
bool UIListBox::GetEntryText(int index, char* narrow, char16_t* wide, size_t capacity, bool useKey) const {
    if (index < 0 || index >= m_count || m_entries[index] == nullptr || capacity == 0) return false;
    const UITextWidget* entry = m_entries[index];
    const char* key = entry->GetTextKey();
    if (useKey && key[0] != 0) {
        size_t n = 0;
        for (; n + 1 < capacity && key[n] != 0; ++n) {
            if (narrow != nullptr) narrow[n] = key[n];
            // Going through uint8_t stops a signed char from being sign extended: byte 0xe9
            // becomes 0x00e9, not 0xffe9.
            if (wide != nullptr) wide[n] = char16_t(uint8_t(key[n]));
        }
        if (narrow != nullptr) narrow[n] = 0;
        if (wide != nullptr) wide[n] = 0;
        return true;
    }
    const char16_t* text = entry->GetText();
    size_t n = 0;
    for (; text != nullptr && n + 1 < capacity && text[n] != 0; ++n) {
        // Only the low byte survives narrowing, so 0x20ac becomes 0xac; callers that need the
        // exact text must take the wide output.
        if (narrow != nullptr) narrow[n] = char(text[n] & 0xff);
        if (wide != nullptr) wide[n] = text[n];
    }
    if (narrow != nullptr) narrow[n] = 0;
    if (wide != nullptr) wide[n] = 0;
    return true;
}

bool UIListBox::Navigate(UIWidgetPage* page, uint32_t input) {
    float at[2];
    // Select without a held pointer skips the hit tests and reaches the base widget with its bit
    // intact.
    if ((input & UI_INPUT_SELECT) != 0 && PointerHeld(at)) {
        // A click on an entry chooses it, and the page's command follows.
        for (int i = m_top; i < m_top + m_lines && i < m_count; ++i) {
            // Only rows inside the window are tested, so a hidden row cannot be chosen through its
            // old position.
            if (m_entries[i] == nullptr || !m_entries[i]->HitTest(at[0], at[1])) continue;
            if (i != m_selected) {
                Select(i);
                if (g_game->m_menus != nullptr) g_game->m_menus->PlayMenuSound(MENU_SOUND_MOVE);
            }
            return false;
        }
        // Anywhere else it chooses nothing; on an arrow it scrolls one line.
        RemoveSelect();
        // The local bit is cleared too, or the base Navigate at the end would still see a select
        // that missed the rows.
        input &= ~UI_INPUT_SELECT;
        const float x = (at[0] - GetAnchor()[0]) * 640.0f, y = (at[1] - GetAnchor()[1]) * 480.0f;
        for (Arrow& arrow : m_arrows) {
            if (!arrow.visible || x < arrow.box[0] || x > arrow.box[1] || y < arrow.box[2] || y > arrow.box[3])
                continue;
            // Only the window scrolls; the selection stays where it is and may leave the view
            // until the next Select.
            SetTop(m_top + arrow.direction);
            arrow.pulse = std::fmax(arrow.pulse, 0.75f);
            return true;
        }
    }
    // At the first or last row the input is not used up here and goes on to the base Navigate,
    // which lets the player leave the list.
    if ((input & UI_INPUT_UP) != 0 && m_selected > 0) {
        Select(m_selected - 1);
        return true;
    }
    if ((input & UI_INPUT_DOWN) != 0 && m_selected + 1 < m_count) {
        Select(m_selected + 1);
        return true;
    }
    return UITextWidget::Navigate(page, input);
}

// Rows are separate widgets, so their no-fade flag is switched along with the list's highlight.
// Which row is highlighted does not change.
void UIListBox::SetHighlighted(bool on) {
    UITextWidget::SetHighlighted(on);
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[i] == nullptr) continue;
        if (on)
            m_entries[i]->m_widgetFlags &= ~UI_WIDGET_NO_FADE;
        else
            m_entries[i]->m_widgetFlags |= UI_WIDGET_NO_FADE;
    }
}

void UIListBox::UpdateLayout() {
    UITextWidget::UpdateLayout();
    // The rectangle is left, right, bottom, top. The base sets it from the text, and min and max
    // only widen it to hold the whole box; at 12 lines the bottom is half a screen below the
    // anchor.
    m_rect[0] = std::fmin(m_rect[0], GetAnchor()[0] - 128.0f / 640.0f);
    m_rect[1] = std::fmax(m_rect[1], GetAnchor()[0] + 128.0f / 640.0f);
    m_rect[2] = std::fmin(m_rect[2], GetAnchor()[1] + m_bottom / 480.0f);
    m_rect[3] = std::fmax(m_rect[3], GetAnchor()[1] + 8.0f / 480.0f);
}

void UIListBox::Render() {
    const bool lit = (m_widgetFlags & UI_WIDGET_HIGHLIGHTED) != 0, off = Disabled(this);
    {
        // The inner block exists to run the painter's destructor, which ends the screen pass
        // before the title is drawn.
        BoxPainter paint(GetAnchor());
        paint.Fill(-128.0f, 8.0f, 128.0f, m_topOffset, MenuWidgetColour(lit ? 0xe0144a64u : 0x80144a64u, off));
        paint.Fill(-128.0f, m_topOffset, 128.0f, m_bottom, MenuWidgetColour(lit ? 0xe00a2532u : 0x800a2532u, off));
        for (Arrow& arrow : m_arrows) {
            // The fade runs per drawn frame, even for a hidden arrow. From 1 it reaches the floor
            // of 0.25 in about 15 frames while the list is highlighted, or 0 in about 20
            // otherwise.
            arrow.pulse = std::fmax(lit ? 0.25f : 0.0f, arrow.pulse - 0.05f);
            if (!arrow.visible) continue;
            const uint32_t grey = uint32_t(std::clamp(ScrollArrowGrey(arrow.pulse), 0.0f, 255.0f));
            const uint32_t colour = MenuWidgetColour(0xff000000u | grey << 16 | grey << 8 | grey, off);
            // Two triangles side by side, pointing the way the list scrolls.
            const float w = arrow.box[1] - arrow.box[0];
            const float tip = arrow.direction < 0 ? arrow.box[3] : arrow.box[2];
            const float base = arrow.direction < 0 ? arrow.box[2] : arrow.box[3];
            for (int half = 0; half < 2; ++half) {
                // With the box from -40 to 40, the triangles span -32 to -8 and 8 to 32.
                const float x0 = arrow.box[0] + w * (0.5f * float(half) + 0.1f), x1 = x0 + w * 0.3f;
                FillTriangle(paint, x0, x1, base, tip, colour);
            }
        }
    }
    // The title over its header box: drawn first, the box (nearly opaque
    // while the list is highlighted) would cover it.
    UITextWidget::Render();
    // Rows hold their own anchors, so placing them again each frame makes them follow a list that
    // has moved.
    PlaceEntries();
}

// --- Slider ---------------------------------------------------------------------------------------------

void UISlider::SetRange(float minimum, float maximum, float step) {
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
}

// Maps the value linearly to the track: the default 25 in 0 to 50 gives 64, half of kLength. The
// value is not clamped, so one set outside the range puts the knob off the track.
float UISlider::GetKnobOffset() const {
    // An empty range has its knob at the start.
    if (!(m_maximum != m_minimum)) return 0.0f;
    return (m_value - m_minimum) * kLength / (m_maximum - m_minimum);
}

bool UISlider::Navigate(UIWidgetPage* page, uint32_t input) {
    if ((input & UI_INPUT_RIGHT) != 0) {
        // The last step is cut short at the limit: 48 plus a step of 5 in a range up to 50 gives
        // 50.
        m_value = std::fmin(m_maximum, m_value + m_step);
        return true;
    }
    if ((input & UI_INPUT_LEFT) != 0) {
        m_value = std::fmax(m_minimum, m_value - m_step);
        return true;
    }
    return UITextWidget::Navigate(page, input);
}

void UISlider::Render() {
    UITextWidget::Render();
    const bool off = Disabled(this);
    const float k = GetKnobOffset();
    BoxPainter paint(GetAnchor());
    paint.Outline(64.0f, 4.0f, 64.0f + kLength, -4.0f, MenuWidgetColour(0xff808000u, off));
    // The knob is 8 wide and centred on its value, as the track starts at 64: an offset of 0 draws
    // it from 60 to 68.
    paint.Fill(k + 60.0f, 8.0f, k + 68.0f, -8.0f, MenuWidgetColour(0xff404040u, off));
    paint.Outline(k + 60.0f, 8.0f, k + 68.0f, -8.0f, MenuWidgetColour(0xff808000u, off));
}

// --- Checkbox -------------------------------------------------------------------------------------------

bool UICheckbox::Navigate(UIWidgetPage* page, uint32_t input) {
    if ((input & UI_INPUT_SELECT) != 0) {
        // The page's command follows: the input is not used up here.
        m_state = m_state != 0 ? 0 : 1;
        // The bound byte is written at once, so the command that follows already sees the new
        // setting. SetState, by contrast, changes only the widget.
        if (m_bound != nullptr) *m_bound = m_state;
        return false;
    }
    return UITextWidget::Navigate(page, input);
}

uint32_t UICheckbox::GetFillColour() const {
    return m_state != 0 ? MenuWidgetColour(0xff800000u, Disabled(this)) : 0u;
}

void UICheckbox::UpdateLayout() {
    UITextWidget::UpdateLayout();
    const float* a = GetAnchor();
    m_rect[0] = std::fmin(m_rect[0], a[0] - 128.0f / 640.0f);
    m_rect[1] = std::fmax(m_rect[1], a[0] - 112.0f / 640.0f);
    m_rect[2] = std::fmin(m_rect[2], a[1] - 8.0f / 480.0f);
    m_rect[3] = std::fmax(m_rect[3], a[1] + 8.0f / 480.0f);
}

void UICheckbox::Render() {
    UITextWidget::Render();
    BoxPainter paint(GetAnchor());
    if (m_state != 0) paint.Fill(-128.0f, 8.0f, -112.0f, -8.0f, GetFillColour());
    paint.Outline(-128.0f, 8.0f, -112.0f, -8.0f, MenuWidgetColour(0xff808080u, Disabled(this)));
}

// The byte is read once, here, and any non-zero value counts as on. The pointer is kept for later
// toggles, so the byte must outlive the binding; with null the box keeps its present state.
void BindCheckbox(UIWidget* widget, const char* key, uint8_t* byte, bool applyOptions) {
    auto* box = dynamic_cast<UICheckbox*>(widget);
    if (box == nullptr) return;
    box->SetTextKey(key, true);
    box->m_bound = byte;
    if (byte != nullptr) box->m_state = *byte != 0 ? 1 : 0;
    if (applyOptions)
        box->m_widgetFlags |= UI_WIDGET_APPLY_OPTIONS;
    else
        box->m_widgetFlags &= ~UI_WIDGET_APPLY_OPTIONS;
}

void BindCheckbox(UIWidget* widget, const char* key, bool* value, bool applyOptions) {
    static_assert(sizeof(bool) == 1, "options keep their switches in bytes");
    // Toggling writes only 0 or 1 through this pointer, and both are valid contents for a bool.
    BindCheckbox(widget, key, reinterpret_cast<uint8_t*>(value), applyOptions);
}

// --- Value bar ------------------------------------------------------------------------------------------

void UIValueBar::SetPositions(int positions) {
    // At least two positions keep m_last at 1 or more, so the divisions by it here and in SetIndex
    // and SetFraction are never by zero.
    if (positions < 2) positions = 2;
    m_last = positions - 1;
    // Eleven positions over 0 to 100 give m_last 10 and a step of 10. The index is then clamped to
    // the new last position without telling the callback.
    m_step = (m_maximum - m_minimum) / float(m_last);
    m_inverseLast = 1.0f / float(m_last);
    SetIndex(m_index, false);
}

void UIValueBar::SetRange(float minimum, float maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = (m_maximum - m_minimum) / float(m_last);
    // The index is kept and the value recomputed from it, so changing the range moves the value,
    // not the filled part.
    SetIndex(m_index, false);
}

void UIValueBar::SetValue(float value, bool notify) {
    // A range of 0 has no step to count: the first position.
    if (!(m_step != 0.0f) || !std::isfinite(value)) {
        SetIndex(0, notify);
        return;
    }
    // Half a step is added so that truncation rounds to the nearest position: with step 10 from 0,
    // 37 gives 4.2, so index 4 and value 40. A descending range works too, as both parts of the
    // quotient are negative.
    const float at = (value - m_minimum + m_step / 2.0f) / m_step;
    // The limit is applied while still a float, because converting a float too large for int is
    // undefined.
    SetIndex(at > 0.0f ? int(std::fmin(at, float(m_last))) : 0, notify);
}

void UIValueBar::SetFraction(float fraction, bool notify) {
    // Rounds to the nearest position as SetValue does: with m_last 10, 0.44 gives 4.9 and so index
    // 4, while 0.47 gives 5.2 and so 5.
    const float at = (fraction + 1.0f / (2.0f * float(m_last))) * float(m_last);
    SetIndex(at > 0.0f && std::isfinite(at) ? int(std::fmin(at, float(m_last))) : 0, notify);
}

void UIValueBar::SetIndex(int index, bool notify) {
    m_index = std::max(0, std::min(index, m_last));
    m_fraction = float(m_index) / float(m_last);
    m_value = m_minimum + m_step * float(m_index);
    // The callback runs last, so it can read a consistent index, fraction and value. It is called
    // even if clamping left the index as it was, for example on a right press at the end.
    if (notify && m_callback != nullptr) m_callback(this, m_argument);
}

// Copies at most 15 characters and the terminator, so the caller's buffer is not kept. Null gives
// an empty label, which Render skips.
void UIValueBar::SetLabel(const char16_t* label) {
    size_t n = 0;
    for (; label != nullptr && n + 1 < sizeof(m_label) / sizeof(m_label[0]) && label[n] != 0; ++n)
        m_label[n] = label[n];
    m_label[n] = 0;
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

void UIValueBar::SetLabelNarrow(const char* label) {
    size_t n = 0;
    for (; label != nullptr && n + 1 < sizeof(m_label) / sizeof(m_label[0]) && label[n] != 0; ++n)
        m_label[n] = char16_t(uint8_t(label[n]));
    m_label[n] = 0;
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

bool UIValueBar::Navigate(UIWidgetPage* page, uint32_t input) {
    float at[2];
    if ((input & UI_INPUT_SELECT) != 0 && PointerHeld(at)) {
        // A click inside the bar sets it where the pointer is.
        const float x = (at[0] - GetAnchor()[0]) * 640.0f, y = (at[1] - GetAnchor()[1]) * 480.0f;
        if (x >= 80.0f && x <= 272.0f && y >= -6.0f && y <= 6.0f) {
            // The bar is 192 wide from 80, so a click at 176 gives 0.5, which SetFraction rounds
            // to the nearest position.
            SetFraction((x - 80.0f) / 192.0f, true);
            return true;
        }
    }
    if ((input & UI_INPUT_RIGHT) != 0) {
        SetIndex(m_index + 1, true);
        return true;
    }
    if ((input & UI_INPUT_LEFT) != 0) {
        SetIndex(m_index - 1, true);
        return true;
    }
    return UITextWidget::Navigate(page, input);
}

void UIValueBar::UpdateLayout() {
    UITextWidget::UpdateLayout();
    m_rect[1] = std::fmax(m_rect[1], GetAnchor()[0] + 288.0f / 640.0f);
}

void UIValueBar::Render() {
    UITextWidget::Render();
    const bool off = Disabled(this);
    {
        BoxPainter paint(GetAnchor());
        paint.Outline(77.0f, 9.0f, 275.0f, -9.0f, MenuWidgetColour(kFrameColour, off));
        // One split serves both fills, so the filled and empty parts meet without a gap at any
        // fraction.
        const float split = 80.0f + 192.0f * m_fraction;
        paint.Fill(80.0f, 6.0f, split, -6.0f, MenuWidgetColour(kFilledColour, off));
        paint.Fill(split, 6.0f, 272.0f, -6.0f, MenuWidgetColour(kEmptyColour, off));
        if (m_ticks)
            for (int i = 0; i <= m_last; ++i) {
                const float x = 80.0f + 192.0f * float(i) / float(m_last);
                paint.Fill(x, 9.0f, x + 1.0f, 11.0f, MenuWidgetColour(kFrameColour, off));
                paint.Fill(x, -11.0f, x + 1.0f, -9.0f, MenuWidgetColour(kFrameColour, off));
            }
    }
    if (m_label[0] != 0 && g_game != nullptr && g_game->GetDevice() != nullptr) {
        GFX_Device* device = g_game->GetDevice();
        device->BeginText(0);
        // The offset 0.45 is 288 / 640, the right edge that UpdateLayout widens to. The floor
        // under the scale prevents a division by zero.
        DrawText(m_label, 0.45f, 0.0f, 1.0f / std::fmax(GetScale(), 0.001f));
        device->EndText();
    }
}

void BindValueBar(UIWidget* widget, const char* key, int positions, bool ticks, ValueBarCallback callback,
                  void* argument, float minimum, float maximum, float value) {
    auto* bar = dynamic_cast<UIValueBar*>(widget);
    if (bar == nullptr) return;
    bar->SetTextKey(key, true);
    bar->SetLabel(nullptr);
    bar->SetTicks(ticks);
    // The callback is set before the final SetValue, so binding calls it once with the starting
    // value. The label is emptied earlier, so one that the callback sets remains.
    bar->SetCallback(callback, argument);
    bar->SetPositions(positions);
    bar->SetRange(minimum, maximum);
    bar->SetValue(value, true);
}

void BindChoice(UIWidget* widget, const char* key, int count, bool ticks, ValueBarCallback callback, void* argument,
                int index) {
    auto* bar = dynamic_cast<UIValueBar*>(widget);
    if (bar == nullptr) return;
    bar->SetTextKey(key, true);
    bar->SetLabel(nullptr);
    bar->SetTicks(ticks);
    bar->SetCallback(callback, argument);
    bar->SetPositions(count);
    // An empty range makes the step and value 0, so the callback must read GetIndex. The position
    // is therefore set with SetIndex, as SetValue would always pick the first.
    bar->SetRange(0.0f, 0.0f);
    bar->SetIndex(index, true);
}

// --- Text option ----------------------------------------------------------------------------------------

void UITextOption::SetValueText(const char* text) {
    // Null and an empty string differ: both leave the buffer empty, but only null makes
    // GetValueText return null and skips the value's layout and drawing.
    m_hasValue = text != nullptr;
    size_t n = 0;
    for (; text != nullptr && n + 1 < size_t(kValueChars) && text[n] != 0; ++n)
        m_valueText[n] = char16_t(uint8_t(text[n]));
    m_valueText[n] = 0;
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

void UITextOption::SetValueTextWide(const char16_t* text) {
    m_hasValue = text != nullptr;
    size_t n = 0;
    for (; text != nullptr && n + 1 < size_t(kValueChars) && text[n] != 0; ++n) m_valueText[n] = text[n];
    m_valueText[n] = 0;
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

void UITextOption::UpdateLayout() {
    const float* a = GetAnchor();
    // The label is given horizontal alignment 1 and the value 0, with the value starting 16
    // virtual pixels to the right of the anchor. The vertical alignment is kept as it was.
    SetAnchor(a[0], a[1], 1.0f, GetAlignment()[1]);
    UITextWidget::UpdateLayout();
    if (!m_hasValue) return;
    float w = 0.0f, h = 0.0f;
    MeasureScreenText(&w, &h, m_valueText, m_valueScale * GetScale());
    SetRectFromText(a[0] + 16.0f / 640.0f, a[1], 0.0f, GetAlignment()[1], w, h, false);
}

void UITextOption::Render() {
    UITextWidget::Render();
    GFX_Device* device = g_game != nullptr ? g_game->GetDevice() : nullptr;
    if (!m_hasValue || device == nullptr) return;
    device->BeginText(0);
    // The offset 0.025 is 16 / 640, the same gap that UpdateLayout uses for the value's rectangle;
    // the two must change together.
    DrawText(m_valueText, 0.025f, 0.0f, m_valueScale);
    device->EndText();
}
