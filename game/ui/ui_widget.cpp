/*
 * Gives interface widgets their place on a page, their drawing in screen space, and the flags that
 * decide whether they are drawn, hit or selected. After Init a widget has no page; once its page
 * and reference indices are set, BindToPage finds the page object and takes the position from the
 * reference point. MoveToReference then starts a slide that repeated UpdateMove calls carry out.
 * Directional input follows neighbour ids, which the UI manager resolves to widgets, until the
 * page's selection accepts one.
 */
#include "game/ui/ui_widget.h"

#include <cstdio>

#include "engine/core/kiv_clock.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/render/render_system.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_text_widget.h"
#include "game/world/game.h"

namespace {

// Neighbour links can form a ring in which no widget is selectable; the limit ends the search
// there.
constexpr int kMaxHops = 15;
constexpr float kSlideRate = 10.0f;  // a slide takes a tenth of a second

UIManager* Manager() {
    return g_game != nullptr ? g_game->m_ui : nullptr;
}

// Writing the elements alone is not enough: the matrix's flags record that it holds a translation,
// so the flag is set with them.
void SetMatrixPosition(KIV_Matrix& matrix, const float* p) {
    matrix.m[3] = p[0];
    matrix.m[7] = p[1];
    matrix.m[11] = p[2];
    if (p[0] != 0.0f || p[1] != 0.0f || p[2] != 0.0f) matrix.flags |= KIV_MATRIX_TRANSLATION;
}

}  // namespace

// Being shown is one condition of several; IsDrawn also looks at the visibility bits and the pause
// flag.
void SetWidgetShown(UIWidget* widget, bool shown) {
    if (widget == nullptr) return;
    if (shown)
        widget->m_widgetFlags |= UI_WIDGET_SHOWN;
    else
        widget->m_widgetFlags &= ~UI_WIDGET_SHOWN;
}

// --- Selection ---------------------------------------------------------------------------------

bool UIWidgetSelection::SelectWidget(UIWidget* widget) {
    // A refusal leaves the current selection and its highlight untouched; Navigate takes the false
    // as a sign to look further.
    if (widget == nullptr || !widget->CanBeSelected()) return false;
    if (m_current != nullptr && m_current != widget) m_current->SetHighlighted(false);
    m_current = widget;
    widget->SetHighlighted(true);
    return true;
}

// --- Life --------------------------------------------------------------------------------------

UIWidget::UIWidget() = default;

UIWidget::~UIWidget() = default;

void UIWidget::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                    const void* const* instanceValues) {
    SetFlags(OBJ_HUD, true);  // effects it starts are HUD effects
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    // The interface lives in screen space: no body, no place in the 3-D scene.
    DropBody();
    ObjectSystem* system = System();
    // -1 stands for none: no id, no page, no reference point and no slide in progress.
    m_id = m_pageIndex = m_referenceIndex = m_previousReference = -1;
    for (int32_t& n : m_neighbours) n = -1;
    // Assigned, not added, so a derived Init must set its own flags after calling this one. The
    // shown flag is clear, so a new widget is not drawn until something shows it.
    m_widgetFlags = UI_WIDGET_SCALE_AFTER;
    // Bit 0 is the state IsDrawn tests; higher bits hold the states saved by the manager's
    // PushVisibility.
    m_visibility = 1;
    for (float& r : m_rect) r = 0.0f;
    m_moveStartTime = 0.0f;
    m_pageObject = nullptr;
    SetVisible(false);
    if (system != nullptr) {
        AddToList(system->GetList(OBJLIST_WIDGETS));
        // A derived class that must stand still during a pause takes itself out of this list
        // again, as UIHidePausedTextWidget does.
        AddToList(system->GetList(OBJLIST_PAUSED));
    }
}

// --- Drawing -----------------------------------------------------------------------------------

void UIWidget::Draw() {
    Render();
}

void UIWidget::Render() {
    // Text widgets draw through their own Render; one that arrives here has no model to draw.
    if (IsTextWidget()) return;
    if ((m_widgetFlags & UI_WIDGET_LAYOUT_DIRTY) != 0) UpdateLayout();
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr || game->m_render == nullptr) return;
    // The model keeps its shape on any screen: its width is corrected for the
    // screen's proportions against 4:3.
    float aspect = 1.0f;
    const int width = device->QueryCaps(1), height = device->QueryCaps(2);
    // On a 1280 x 720 screen with square pixels this is 1.333 / 1.778 = 0.75, so the model is
    // narrowed to three quarters and looks as it does at 4:3, where the factor is 1.
    if ((m_widgetFlags & UI_WIDGET_NO_ASPECT) == 0 && width > 0 && height > 0)
        aspect = device->GetPixelAspect() * (4.0f / 3.0f) / (float(width) / float(height));
    KIV_Matrix aspectScale, screenScale, model, world;
    const float a[3] = {aspect, 1.0f, 1.0f};
    KIV_Matrix::SetScale(aspectScale, a);
    // The middle argument of Multiply receives the result; the outer two are the operands, in
    // order.
    KIV_Matrix::Multiply(aspectScale, model, *GetTransformRef());
    // From the 640 x 480 virtual screen to screen fractions.
    const float s[3] = {m_scale[0] / float(UI_VIRTUAL_WIDTH), m_scale[1] / float(UI_VIRTUAL_HEIGHT),
                        m_scale[2] / float(UI_VIRTUAL_HEIGHT)};
    KIV_Matrix::SetScale(screenScale, s);
    // The order matters: with the screen scale on one side of the model's matrix its position is
    // scaled too, on the other the position stays as it is.
    if ((m_widgetFlags & UI_WIDGET_SCALE_AFTER) != 0)
        KIV_Matrix::Multiply(model, world, screenScale);
    else
        KIV_Matrix::Multiply(screenScale, world, model);
    game->m_render->DrawObjectWithWorld(this, world);
}

bool UIWidget::HitTest(float x, float y) {
    if ((m_widgetFlags & UI_WIDGET_LAYOUT_DIRTY) != 0) UpdateLayout();
    // The right and top edges are excluded, so of two widgets sharing an edge one is hit, and the
    // all-zero rectangle from Init holds no point.
    return m_rect[0] <= x && x < m_rect[1] && m_rect[2] <= y && y < m_rect[3];
}

// The base has nothing to measure and leaves the rectangle as it stands; a class whose size
// depends on its content overrides this.
void UIWidget::UpdateLayout() {
    m_widgetFlags &= ~UI_WIDGET_LAYOUT_DIRTY;
}

void UIWidget::SetHighlighted(bool on) {
    if (on)
        m_widgetFlags |= UI_WIDGET_HIGHLIGHTED;
    else
        m_widgetFlags &= ~UI_WIDGET_HIGHLIGHTED;
}

bool UIWidget::IsDrawn(bool paused) const {
    // The always-drawn flag overrides both the visibility bit and the shown flag, but not hiding
    // during a pause.
    const bool visible = ((m_visibility & 1) != 0 && (m_widgetFlags & UI_WIDGET_SHOWN) != 0) ||
                         (m_widgetFlags & UI_WIDGET_ALWAYS_DRAWN) != 0;
    return visible && !(paused && (m_widgetFlags & UI_WIDGET_HIDE_PAUSED) != 0);
}

// Whether the widget is drawn is not considered here; a caller that cares has to ask IsDrawn as
// well.
bool UIWidget::CanBeSelected() const {
    return (m_widgetFlags & (UI_WIDGET_DISABLED | UI_WIDGET_SKIPPED)) == 0 &&
           (m_widgetFlags & UI_WIDGET_SELECTABLE) != 0;
}

// These are ids, not pointers, so they can be set before the neighbours exist; Navigate looks them
// up when needed.
void UIWidget::SetNeighbours(int32_t left, int32_t right, int32_t up, int32_t down) {
    m_neighbours[UI_LEFT] = left;
    m_neighbours[UI_RIGHT] = right;
    m_neighbours[UI_UP] = up;
    m_neighbours[UI_DOWN] = down;
}

// --- Navigation --------------------------------------------------------------------------------

bool UIWidget::Navigate(UIWidgetPage* page, uint32_t input) {
    if (page == nullptr || input == 0) return false;
    int slot;
    // One direction is taken per call, and vertical wins: up and right pressed together move up.
    if ((input & UI_INPUT_UP) != 0)
        slot = UI_UP;
    else if ((input & UI_INPUT_DOWN) != 0)
        slot = UI_DOWN;
    else if ((input & UI_INPUT_LEFT) != 0)
        slot = UI_LEFT;
    else if ((input & UI_INPUT_RIGHT) != 0)
        slot = UI_RIGHT;
    else
        return false;
    UIManager* ui = Manager();
    if (ui == nullptr) return false;
    UIWidget* at = this;
    // A widget that refuses selection is passed over by following its own neighbour in the same
    // direction: if B to the right is disabled, the search goes on to B's right neighbour C. A
    // missing neighbour or an unknown id ends it with the selection unchanged.
    for (int hop = 0; hop < kMaxHops; ++hop) {
        const int32_t next = at->m_neighbours[slot];
        if (next == -1) return false;
        at = ui->FindWidgetById(m_pageIndex, next);
        if (at == nullptr) return false;
        if (page->SelectWidget(at)) return true;
    }
    return false;
}

// --- Placement ---------------------------------------------------------------------------------

void UIWidget::Place(const KIV_Matrix& matrix) {
    SetTransform(true, &matrix);
}

// A null name counts as success whatever the bone look-up returns, while a named point must really
// be found. Without a page object the output is left unwritten.
bool UIWidget::GetReferenceTransform(int32_t reference, KIV_Matrix* out) {
    if (m_pageObject == nullptr) return false;
    UIManager* ui = Manager();
    const char* name = ui != nullptr ? ui->GetReferenceName(reference) : nullptr;
    return GetBoneTransform(m_pageObject, name, out, true, nullptr, nullptr, true, 0, false) || name == nullptr;
}

void UIWidget::BindToPage() {
    // A widget that belongs to every page has no single page object to take a position from.
    if (m_pageIndex == -1) return;
    UIManager* ui = Manager();
    m_pageObject = ui != nullptr ? ui->FindPageObject(ui->GetPageName(m_pageIndex)) : nullptr;
    if (m_pageObject == nullptr) return;
    KIV_Matrix at;
    GetReferenceTransform(m_referenceIndex, &at);
    Place(at);
    // The text is centred on the reference point: position (320, 240) becomes anchor (0.5, 0.5).
    // SetAnchor marks the layout dirty itself, so the steps below are for models.
    if (auto* text = dynamic_cast<UITextWidget*>(this)) {
        // Page objects are laid out on the 640 x 480 virtual screen.
        text->SetAnchor(at.m[3] / float(UI_VIRTUAL_WIDTH), at.m[7] / float(UI_VIRTUAL_HEIGHT), 0.5f, 0.5f);
        return;
    }
    SetFadeFlag(true);
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

void UIWidget::MoveToReference(int32_t reference) {
    // The old reference must be saved before it is overwritten, since the slide starts from it.
    // Nothing moves until UpdateMove runs.
    m_previousReference = m_referenceIndex;
    m_moveStartTime = g_kivClock.now;
    m_referenceIndex = reference;
}

void UIWidget::UpdateMove() {
    // A previous reference of -1 or a start time of 0 means no slide is running.
    if (m_previousReference == -1 || m_referenceIndex == -1 || m_moveStartTime == 0.0f) return;
    KIV_Matrix from, to;
    // Both ends are looked up on each update, so the slide follows a page object that is itself
    // moving.
    if (!GetReferenceTransform(m_previousReference, &from) || !GetReferenceTransform(m_referenceIndex, &to)) return;
    // After 0.05 seconds t is 0.5, so a slide from x = 100 to x = 300 stands at 200.
    float t = kSlideRate * (g_kivClock.now - m_moveStartTime);
    // The slide is marked finished, but this last update still places the widget, with t held at 1
    // so that it lands exactly on the target.
    if (t > 1.0f) {
        m_previousReference = -1;
        m_moveStartTime = 0.0f;
        t = 1.0f;
    }
    const float p[3] = {(1.0f - t) * from.m[3] + t * to.m[3], (1.0f - t) * from.m[7] + t * to.m[7],
                        (1.0f - t) * from.m[11] + t * to.m[11]};
    // Just the position is blended; rotation and scale are the target's from the first update on.
    SetMatrixPosition(to, p);
    Place(to);
}

void UIWidget::PlayInAnimation() {
    // Room for a 32-character template name, the longer suffix "_out" and the terminator, 37 bytes
    // in all; snprintf cuts anything longer.
    char name[40];
    std::snprintf(name, sizeof(name), "%s_in", GetTemplateName());
    PlayAnimation(0x80, this, -1, name, nullptr, 0.0f, 0.0f, true);
}

void UIWidget::PlayOutAnimation() {
    char name[40];
    std::snprintf(name, sizeof(name), "%s_out", GetTemplateName());
    PlayAnimation(0x80, this, -1, name, nullptr, 0.0f, 0.0f, true);
}

bool UIWidget::HasLooks() const {
    const ObjectTemplate* objectTemplate = GetTemplate();
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    // A single variant does not count, as there is nothing to switch to; a missing template or
    // definition also gives false.
    return def != nullptr && def->m_variantCount > 1;
}
