/*
 * Turns a dialog template into controls, an optional GTK window and a nested main loop. Create
 * binds or makes the controls, builds the window if there is a display, and then calls
 * OnInitDialog; DoModal calls Create when needed and runs the loop until EndDialog stores a result
 * and quits it. Button clicks, Escape and the close box all end in the same virtual handlers.
 * Timers are GLib sources that point at records held in m_timers, so a source has to be removed
 * before its record is freed.
 */
#include "platform/mfc/mfc_dialog.h"

#include <cstring>

#include "platform/mfc/mfc_app.h"
#include "platform/mfc/mfc_msgbox.h"

namespace {

// Average character width and height of the font, in pixels, measured as Windows measures a dialog font.
void DialogBaseUnits(GtkWidget* widget, int* baseX, int* baseY) {
    PangoLayout* layout =
        gtk_widget_create_pango_layout(widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The text has 52 letters, and adding 26 before dividing rounds to the nearest pixel: 389 wide
    // gives 7, 390 gives 8. If nothing can be measured, 6 by 13 is used.
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    *baseX = width > 0 ? (width + 26) / 52 : 6;
    *baseY = height > 0 ? height : 13;
}

// A missing font name falls back to Sans as well, and a point size of zero or less becomes 8.
std::string FontCss(const Mfc_DialogTemplate& t) {
    const char* family = t.m_font != nullptr && std::strcmp(t.m_font, "MS Sans Serif") != 0 ? t.m_font : "Sans";
    int size = t.m_pointSize > 0 ? t.m_pointSize : 8;
    // Controls take the sizes the template gives them, as on Windows, so
    // buttons lose the theme's minimum height and most of its padding.
    return "* { font-family: \"" + std::string(family) + "\"; font-size: " + std::to_string(size) +
           "pt; } button { min-height: 0; padding-top: 1px; padding-bottom: 1px; }";
}

// A provider added to a style context affects that one widget and not its children, so the whole
// tree is walked, internal children included.
void ApplyCss(GtkWidget* widget, GtkCssProvider* provider) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer p) { ApplyCss(child, static_cast<GtkCssProvider*>(p)); }, provider);
    }
}

}  // namespace

// The template is kept by reference and read again in Create and CreateWindow, so it must outlive
// the dialog. The caption is copied, as it can change.
Mfc_Dialog::Mfc_Dialog(const Mfc_DialogTemplate& dialogTemplate)
    : m_template(dialogTemplate), m_caption(dialogTemplate.m_caption != nullptr ? dialogTemplate.m_caption : "") {}

Mfc_Dialog::~Mfc_Dialog() {
    // Sources go before their Timer records, since each source holds a raw pointer to one.
    for (auto& [id, timer] : m_timers)
        if (timer->m_source != 0) g_source_remove(timer->m_source);
    m_timers.clear();
    // Controls that are members of a derived dialog are gone by now: only the window goes.
    m_controls.clear();
    DestroyWindow();
}

// Binds only when both id and kind match a template entry; otherwise the call does nothing. It
// belongs in DoDataExchange because Create looks up m_controls right after that. The member stays
// owned by its dialog class.
void Mfc_Dialog::DdxControl(int id, Mfc_Control& member) {
    for (int i = 0; i < m_template.m_controlCount; ++i) {
        if (m_template.m_controls[i].m_id == id && m_template.m_controls[i].m_kind == member.Kind()) {
            m_controls[id] = &member;
            return;
        }
    }
}

bool Mfc_Dialog::Create() {
    if (m_created) return false;
    // Set before anything else, so a second Create answers false even if OnInitDialog refused the
    // first time.
    m_created = true;
    DoDataExchange();
    for (int i = 0; i < m_template.m_controlCount; ++i) {
        const Mfc_ControlTemplate& t = m_template.m_controls[i];
        Mfc_Control* control = nullptr;
        // A bound member is used as it is. For other entries a control of the template's kind is
        // made and kept in m_owned, while m_controls holds plain pointers to both sorts.
        auto bound = m_controls.find(t.m_id);
        if (bound != m_controls.end()) {
            control = bound->second;
        } else {
            std::unique_ptr<Mfc_Control> made;
            if (t.m_kind == MFC_BUTTON) made = std::make_unique<Mfc_Button>();
            if (t.m_kind == MFC_EDIT) made = std::make_unique<Mfc_Edit>();
            if (t.m_kind == MFC_LISTVIEW) made = std::make_unique<Mfc_ListCtrl>();
            control = made.get();
            m_owned.push_back(std::move(made));
            m_controls[t.m_id] = control;
        }
        control->m_dialog = this;
        control->m_id = t.m_id;
        control->m_style = t.m_style;
        // The template's text replaces whatever a bound member held before, so texts are to be set
        // from OnInitDialog on. The enabled flag is left as it was.
        control->m_text = t.m_text != nullptr ? t.m_text : "";
    }
    // The window comes before OnInitDialog so that changes made in the handler reach the widgets.
    // It stays hidden until DoModal shows it.
    if (Mfc_HasDisplay()) CreateWindow();
    return OnInitDialog();
}

void Mfc_Dialog::CreateWindow() {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The dialog holds a reference of its own, which keeps m_window a valid pointer until
    // DestroyWindow gives it up.
    g_object_ref_sink(m_window);
    gtk_window_set_title(GTK_WINDOW(m_window), m_caption.c_str());
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);
    gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(m_window), fixed);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, FontCss(m_template).c_str(), -1, nullptr);
    ApplyCss(m_window, css);
    int baseX = 6, baseY = 13;
    // Measured after the CSS is applied, so the units follow the template's font and not the
    // theme's. With a base of 7 by 13, 50 units across are 50 * 7 / 4 = 87 pixels and 14 down are
    // 14 * 13 / 8 = 22, both rounded down.
    DialogBaseUnits(fixed, &baseX, &baseY);
    auto px = [baseX](int units) { return units * baseX / 4; };
    auto py = [baseY](int units) { return units * baseY / 8; };
    gtk_widget_set_size_request(fixed, px(m_template.m_cx), py(m_template.m_cy));

    for (int i = 0; i < m_template.m_controlCount; ++i) {
        const Mfc_ControlTemplate& t = m_template.m_controls[i];
        Mfc_Control* control = m_controls[t.m_id];
        GtkWidget* outer = control->CreateWidget();
        // The earlier pass over the window ran before this control existed, so it needs the style
        // applied separately.
        ApplyCss(outer, css);
        gtk_widget_set_size_request(outer, px(t.m_cx), py(t.m_cy));
        gtk_widget_set_sensitive(outer, control->m_enabled);
        gtk_fixed_put(GTK_FIXED(fixed), outer, px(t.m_x), py(t.m_y));
    }
    g_object_unref(css);

    // Escape and the window's close box cancel, as they do on Windows.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<Mfc_Dialog*>(self)->OnCancel();
                         // TRUE stops GTK from destroying the window itself. OnCancel may be
                         // overridden to keep the dialog open, and otherwise DoModal destroys the
                         // window after its loop.
                         return TRUE;
                     }),
                     this);
    g_signal_connect(m_window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                         if (event->keyval != GDK_KEY_Escape) return FALSE;
                         static_cast<Mfc_Dialog*>(self)->OnCancel();
                         return TRUE;
                     }),
                     this);
}

void Mfc_Dialog::DestroyWindow() {
    if (m_window == nullptr) return;
    // The controls drop their widget pointers first, so later calls on them change only their
    // state instead of touching freed widgets.
    for (auto& [id, control] : m_controls) {
        control->m_widget = nullptr;
        control->m_outer = nullptr;
    }
    gtk_widget_destroy(m_window);
    g_object_unref(m_window);
    m_window = nullptr;
}

int Mfc_Dialog::DoModal() {
    // A dialog already made by Create is not made again. If OnInitDialog ended the dialog itself
    // before refusing, its result is kept; a plain refusal gives -1.
    if (!m_created && !Create()) {
        // OnInitDialog refused: the dialog ends at once.
        if (!m_ended) EndDialog(-1);
    }
    // With no window there is no loop to wait in, so the call returns at once, with -1 if nothing
    // has ended the dialog.
    if (m_window == nullptr) return m_ended ? m_result : -1;
    // An EndDialog called during OnInitDialog skips showing the window and running the loop.
    if (!m_ended) {
        gtk_widget_show_all(m_window);
        if (Mfc_Control* focus = GetDlgItem(m_focusId); focus != nullptr && focus->m_widget != nullptr)
            gtk_widget_grab_focus(focus->m_widget);
        m_loop = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(m_loop);
        g_main_loop_unref(m_loop);
        m_loop = nullptr;
    }
    // Only the window goes; controls keep their texts and rows, so the caller can still read them.
    DestroyWindow();
    return m_result;
}

void Mfc_Dialog::EndDialog(int result) {
    // The result and flag are set even when no loop runs, which is how DoModal learns of an early
    // end. If called twice, the later result stands.
    m_result = result;
    m_ended = true;
    if (m_loop != nullptr) g_main_loop_quit(m_loop);
}

void Mfc_Dialog::OnCommand(int id) {
    if (id == MFC_IDOK) OnOK();
    if (id == MFC_IDCANCEL) OnCancel();
}

void Mfc_Dialog::OnOK() {
    EndDialog(MFC_IDOK);
}

void Mfc_Dialog::OnCancel() {
    EndDialog(MFC_IDCANCEL);
}

gboolean Mfc_Dialog::TimerTick(gpointer raw) {
    // The record is not touched after FireTimer, because OnTimer may kill this timer and free it.
    auto* timer = static_cast<Timer*>(raw);
    timer->m_dialog->FireTimer(timer->m_id);
    return G_SOURCE_CONTINUE;  // KillTimer removes the source
}

uintptr_t Mfc_Dialog::SetTimer(uintptr_t id, uint32_t periodMs) {
    // Each id has one timer, so setting it again replaces the old one. Overwriting the map entry
    // alone would leave a source pointing at a freed record.
    KillTimer(id);
    auto timer = std::make_unique<Timer>();
    timer->m_dialog = this;
    timer->m_id = id;
    // The source gets the record's address, which stays the same when the unique_ptr moves into
    // the map. Without a display m_source stays 0 and only FireTimer ticks it.
    if (Mfc_HasDisplay()) timer->m_source = g_timeout_add(periodMs, &Mfc_Dialog::TimerTick, timer.get());
    m_timers[id] = std::move(timer);
    return id;
}

bool Mfc_Dialog::KillTimer(uintptr_t id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return false;
    if (it->second->m_source != 0) g_source_remove(it->second->m_source);
    m_timers.erase(it);
    return true;
}

void Mfc_Dialog::FireTimer(uintptr_t id) {
    if (!HasTimer(id)) return;
    // A timer comes after the calls posted before it, as WM_TIMER comes after posted messages.
    Mfc_RunPostedCalls();
    OnTimer(id);
}

Mfc_Control* Mfc_Dialog::GetDlgItem(int id) const {
    auto it = m_controls.find(id);
    return it != m_controls.end() ? it->second : nullptr;
}

void Mfc_Dialog::SetWindowText(const char* text) {
    m_caption = text != nullptr ? text : "";
    if (m_window != nullptr) gtk_window_set_title(GTK_WINDOW(m_window), m_caption.c_str());
}

void Mfc_Dialog::SetIcon(Mfc_Icon icon, bool big) {
    // Icons are kept by the window alone, so a call before Create has no effect.
    if (m_window == nullptr || icon == nullptr) return;
    GdkPixbuf* image = gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(icon));
    if (image == nullptr) return;
    int side = big ? 32 : 16;
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(image, side, side, GDK_INTERP_BILINEAR);
    g_object_unref(image);
    if (scaled == nullptr) return;
    GList* icons = gtk_window_get_icon_list(GTK_WINDOW(m_window));  // the list is ours, its images are not
    // The new size is added to those already set, so a small and a big icon can stand side by
    // side.
    icons = g_list_append(icons, scaled);
    gtk_window_set_icon_list(GTK_WINDOW(m_window), icons);
    g_list_free(icons);
    g_object_unref(scaled);
}

bool Mfc_Dialog::SaveScreenshot(const char* path) const {
    if (m_window == nullptr || path == nullptr || !gtk_widget_get_mapped(m_window)) return false;
    GdkWindow* window = gtk_widget_get_window(m_window);
    if (window == nullptr) return false;
    // Waits until the display has handled the requests sent so far, so the picture is not taken
    // ahead of them.
    gdk_display_sync(gdk_window_get_display(window));
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (shot == nullptr) return false;
    bool saved = gdk_pixbuf_save(shot, path, "png", nullptr, nullptr) != FALSE;
    g_object_unref(shot);
    return saved;
}
