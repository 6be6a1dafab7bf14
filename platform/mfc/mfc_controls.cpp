/*
 * Keeps the state of buttons, edits and lists and copies it into GTK widgets once those exist.
 * Mfc_Dialog fills in id, style and text first and calls CreateWidget afterwards, so CreateWidget
 * has to show whatever the state already holds. Later setters write the state first and touch the
 * widget only if there is one. Clicks travel the other way, from the GTK signal to the dialog's
 * OnCommand.
 */
#include "platform/mfc/mfc_controls.h"

#include "platform/mfc/mfc_dialog.h"

namespace {
// "&Install" shows as "_Install" with the I underlined; a plain '_' is doubled.
std::string ToMnemonic(const std::string& text) {
    // A single pass that never looks back: "&&" gives one literal '&' and skips its partner, any
    // other '&' gives the mnemonic mark '_', and '_' is doubled so GTK does not take it for a
    // mark. "R&&D_&Go" becomes "R&D___Go", where the first two underscores are the literal one. A
    // lone '&' at the end also becomes '_'.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}
}  // namespace

// Null counts as empty text. The text is stored before ShowText runs because ShowText reads m_text
// and takes no argument.
void Mfc_Control::SetWindowText(const char* text) {
    m_text = text != nullptr ? text : "";
    if (m_widget != nullptr) ShowText();
}

void Mfc_Control::EnableWindow(bool enable) {
    m_enabled = enable;
    // The outer widget is the one switched, so the scrolled frame of an edit or list goes grey
    // with its contents. A flag set before the widget exists is applied by
    // Mfc_Dialog::CreateWindow.
    if (m_outer != nullptr) gtk_widget_set_sensitive(m_outer, enable);
}

void Mfc_Control::SetFocus() {
    // The id is recorded even without a widget: HasFocus answers from it alone, and DoModal uses
    // it to place the focus once the window is shown. Focus moved by the user in GTK does not
    // change it.
    if (m_dialog != nullptr) m_dialog->m_focusId = m_id;
    if (m_widget != nullptr) gtk_widget_grab_focus(m_widget);
}

bool Mfc_Control::HasFocus() const {
    return m_dialog != nullptr && m_dialog->m_focusId == m_id;
}

GtkWidget* Mfc_Button::CreateWidget() {
    m_widget = gtk_button_new_with_mnemonic("");
    m_outer = m_widget;
    ShowText();
    // The signal carries a raw pointer to this button, so the button must outlive its widget or at
    // least receive no clicks after it is gone. The captionless lambda is turned into a plain
    // function pointer by the '+', as GTK needs.
    g_signal_connect(m_widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         auto* button = static_cast<Mfc_Button*>(self);
                         if (button->m_dialog != nullptr) button->m_dialog->OnCommand(button->m_id);
                     }),
                     this);
    return m_outer;
}

void Mfc_Button::ShowText() {
    gtk_button_set_label(GTK_BUTTON(m_widget), ToMnemonic(m_text).c_str());
    gtk_button_set_use_underline(GTK_BUTTON(m_widget), TRUE);
    // A button keeps the size its template gives it, as on Windows: a caption
    // too long for it is cut with an ellipsis instead of widening the button
    // (and with it the dialog) over its neighbours.
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(m_widget));
    if (label != nullptr && GTK_IS_LABEL(label)) {
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        // With ellipsizing on, a limit of one character keeps the label's natural width tiny, so
        // the size request made by the dialog decides the button's width.
        gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    }
}

GtkWidget* Mfc_Edit::CreateWidget() {
    m_widget = gtk_text_view_new();
    GtkTextView* view = GTK_TEXT_VIEW(m_widget);
    gtk_text_view_set_editable(view, (m_style & MFC_ES_READONLY) == 0);
    gtk_text_view_set_cursor_visible(view, (m_style & MFC_ES_READONLY) == 0);
    // Words longer than a line break between characters, so no text widens the control.
    gtk_text_view_set_wrap_mode(view, (m_style & MFC_ES_MULTILINE) != 0 ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
    gtk_text_view_set_justification(view, (m_style & MFC_ES_CENTER) != 0 ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
    // The text view sits in a scrolled window, which is what the dialog places and sizes.
    // Horizontal scrolling is off, and vertical bars appear only with MFC_ES_AUTOVSCROLL.
    m_outer = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(m_outer), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_outer), GTK_POLICY_NEVER,
                                   (m_style & MFC_ES_AUTOVSCROLL) != 0 ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(m_outer), m_widget);
    ShowText();
    return m_outer;
}

void Mfc_Edit::ShowText() {
    // Only the shown copy loses its '\r', so "a\r\nb" is displayed as "a\nb" while GetWindowText
    // still answers the text as it was set.
    std::string shown = WithoutCarriageReturns(m_text);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_widget)), shown.c_str(), -1);
}

GtkWidget* Mfc_ListCtrl::CreateWidget() {
    GType types[kMaxColumns];
    // A list store's column types are set here for all kMaxColumns columns, so a column added
    // later needs only a new view column and no new store.
    for (GType& t : types) t = G_TYPE_STRING;
    m_store = gtk_list_store_newv(kMaxColumns, types);
    m_widget = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_store));
    g_object_unref(m_store);  // the view holds it
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_widget)),
                                (m_style & MFC_LVS_SINGLESEL) != 0 ? GTK_SELECTION_SINGLE : GTK_SELECTION_MULTIPLE);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(m_widget), (m_style & MFC_LVS_REPORT) != 0);
    m_outer = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(m_outer),
                                        (m_style & MFC_WS_BORDER) != 0 ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(m_outer), m_widget);
    // Columns and rows added before the widget existed are replayed here, in order, from the
    // headings and rows.
    for (int c = 0; c < GetColumnCount(); ++c) AddViewColumn(c);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        GtkTreeIter it;
        gtk_list_store_insert(m_store, &it, int(r));
        for (size_t c = 0; c < m_rows[r].size(); ++c)
            gtk_list_store_set(m_store, &it, int(c), m_rows[r][c].c_str(), -1);
    }
    return m_outer;
}

// The same number picks the heading, and the store column that the renderer reads its text from.
// The heading must already be in m_headings.
void Mfc_ListCtrl::AddViewColumn(int column) {
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* view = gtk_tree_view_column_new_with_attributes(m_headings[size_t(column)].c_str(), renderer,
                                                                       "text", column, nullptr);
    gtk_tree_view_column_set_sizing(view, GTK_TREE_VIEW_COLUMN_GROW_ONLY);
    gtk_tree_view_append_column(GTK_TREE_VIEW(m_widget), view);
}

int Mfc_ListCtrl::InsertColumn(int index, const char* heading, int /*format*/, int width) {
    // Columns can only be appended: with three present, only index 3 is accepted. Once there are
    // eight, each further call answers -1.
    if (index != GetColumnCount() || index >= kMaxColumns) return -1;
    m_headings.emplace_back(heading != nullptr ? heading : "");
    // Brings the existing rows to the new heading count, so a row of two cells gains an empty
    // third when the third column arrives.
    for (std::vector<std::string>& row : m_rows) row.resize(m_headings.size());
    if (m_widget != nullptr) AddViewColumn(index);
    // A negative width, the default included, leaves the column in the grow-only sizing that
    // AddViewColumn gave it.
    if (width >= 0) SetColumnWidth(index, width);
    return index;
}

int Mfc_ListCtrl::InsertItem(int index, const char* text) {
    if (index < 0 || index > GetItemCount()) return -1;
    // A row gets at least one cell even while there are no columns, because the next line writes
    // column 0.
    m_rows.insert(m_rows.begin() + index, std::vector<std::string>(m_headings.size() > 0 ? m_headings.size() : 1));
    m_rows[size_t(index)][0] = text != nullptr ? text : "";
    if (m_store != nullptr) {
        GtkTreeIter it;
        gtk_list_store_insert(m_store, &it, index);
        gtk_list_store_set(m_store, &it, 0, m_rows[size_t(index)][0].c_str(), -1);
    }
    return index;
}

bool Mfc_ListCtrl::SetItemText(int row, int column, const char* text) {
    // The column is checked against kMaxColumns, not the current headings, since the store has
    // that many columns from the start. The row's cells grow below to reach it.
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= kMaxColumns) return false;
    std::vector<std::string>& cells = m_rows[size_t(row)];
    if (size_t(column) >= cells.size()) cells.resize(size_t(column) + 1);
    cells[size_t(column)] = text != nullptr ? text : "";
    if (m_store != nullptr) {
        GtkTreeIter it;
        if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_store), &it, nullptr, row))
            gtk_list_store_set(m_store, &it, column, cells[size_t(column)].c_str(), -1);
    }
    return true;
}

bool Mfc_ListCtrl::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= GetColumnCount()) return false;
    // The width lives in the GTK column alone: without a widget a valid column answers true and
    // nothing is recorded.
    if (m_widget == nullptr) return true;
    GtkTreeViewColumn* view = gtk_tree_view_get_column(GTK_TREE_VIEW(m_widget), column);
    if (view == nullptr) return false;
    if (width == MFC_LVSCW_AUTOSIZE || width == MFC_LVSCW_AUTOSIZE_USEHEADER) {
        // The view measures cells and heading together: the column grows to fit both.
        gtk_tree_view_column_set_sizing(view, GTK_TREE_VIEW_COLUMN_GROW_ONLY);
        gtk_tree_view_column_queue_resize(view);
    } else {
        gtk_tree_view_column_set_sizing(view, GTK_TREE_VIEW_COLUMN_FIXED);
        // The two autosize values were handled above, so 0 or -5 arrives here and becomes one
        // pixel.
        gtk_tree_view_column_set_fixed_width(view, width > 0 ? width : 1);
    }
    return true;
}

std::string Mfc_ListCtrl::GetItemText(int row, int column) const {
    if (row < 0 || row >= GetItemCount() || column < 0) return {};
    const std::vector<std::string>& cells = m_rows[size_t(row)];
    // Rows may be shorter than the column asked for; a missing cell reads as empty text, just like
    // an index out of range.
    return size_t(column) < cells.size() ? cells[size_t(column)] : std::string();
}

std::string Mfc_ListCtrl::GetColumnHeading(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_headings[size_t(column)] : std::string();
}
