/*
 * Answers a message box in one of three ways, tried in order: an installed script, a GTK dialog
 * when there is a display, or a debug line with the cancelling answer. The script is shared
 * between threads under g_scriptLock.
 */
#include "platform/mfc/mfc_msgbox.h"

#include <gtk/gtk.h>

#include <mutex>
#include <string>

#include "platform/mfc/mfc_app.h"
#include "platform/win/win_debug.h"

namespace {
std::mutex g_scriptLock;
Mfc_MessageBoxScript g_script;

// The answer for a box nobody answered: No for yes/no, Cancel where there is a Cancel button, and
// OK for the rest.
int CancelledAnswer(uint32_t type) {
    switch (type & MFC_MB_TYPEMASK) {
        case MFC_MB_YESNO: return MFC_IDNO;
        case MFC_MB_OKCANCEL:
        case MFC_MB_RETRYCANCEL: return MFC_IDCANCEL;
        default: return MFC_IDOK;
    }
}

GtkMessageType IconOf(uint32_t type) {
    switch (type & MFC_MB_ICONMASK) {
        case MFC_MB_ICONERROR: return GTK_MESSAGE_ERROR;
        case MFC_MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
        case MFC_MB_ICONEXCLAMATION: return GTK_MESSAGE_WARNING;
        case MFC_MB_ICONINFORMATION: return GTK_MESSAGE_INFO;
        default: return GTK_MESSAGE_OTHER;
    }
}

// The topmost visible window of ours, for the box to stand over.
GtkWindow* ActiveWindow() {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    // The loop runs to the end, so the last visible window in GTK's list wins; with none the
    // result is null and the box has no parent.
    for (GList* l = all; l != nullptr; l = l->next)
        if (gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WINDOW(l->data);
    g_list_free(all);
    return found;
}

int ShowBox(const char* text, const char* caption, uint32_t type) {
    // The text is passed through "%s" so that a percent sign in it is shown and not read as a
    // format.
    GtkWidget* box = gtk_message_dialog_new(ActiveWindow(), GTK_DIALOG_MODAL, IconOf(type), GTK_BUTTONS_NONE, "%s", text);
    gtk_window_set_title(GTK_WINDOW(box), caption);
    switch (type & MFC_MB_TYPEMASK) {
        case MFC_MB_YESNO:
            gtk_dialog_add_buttons(GTK_DIALOG(box), "_Yes", MFC_IDYES, "_No", MFC_IDNO, nullptr);
            break;
        case MFC_MB_OKCANCEL:
            gtk_dialog_add_buttons(GTK_DIALOG(box), "_OK", MFC_IDOK, "_Cancel", MFC_IDCANCEL, nullptr);
            break;
        case MFC_MB_RETRYCANCEL:
            gtk_dialog_add_buttons(GTK_DIALOG(box), "_Retry", MFC_IDRETRY, "_Cancel", MFC_IDCANCEL, nullptr);
            break;
        default: gtk_dialog_add_buttons(GTK_DIALOG(box), "_OK", MFC_IDOK, nullptr); break;
    }
    // Blocks in a nested loop until the box is answered. GTK's own responses, such as closing the
    // box, are negative, which tells them from the button ids.
    int answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    // Closing the box without a button counts as its cancelling answer.
    return answer > 0 ? answer : CancelledAnswer(type);
}
}  // namespace

int Mfc_MessageBox(const char* text, const char* caption, uint32_t type) {
    text = text != nullptr ? text : "";
    caption = caption != nullptr ? caption : "";
    Mfc_MessageBoxScript script;
    {
        // The script is copied under the lock and called after it is released, so a script may
        // itself install another or open a box without a deadlock.
        std::lock_guard<std::mutex> guard(g_scriptLock);
        script = g_script;
    }
    if (script) return script(text, caption, type);
    if (Mfc_HasDisplay()) return ShowBox(text, caption, type);
    std::string line = std::string("message box: ") + caption + ": " + text + "\n";
    Win_OutputDebugString(line.c_str());
    return CancelledAnswer(type);
}

int Mfc_AfxMessageBox(const char* text, uint32_t type) {
    Mfc_App* app = Mfc_GetApp();
    // The application's name serves as the caption, or an empty one when there is no application
    // object.
    return Mfc_MessageBox(text, app != nullptr ? app->AppName() : "", type);
}

// An empty script removes the current one, and boxes go to the display or debug output again.
void Mfc_SetMessageBoxScript(Mfc_MessageBoxScript script) {
    std::lock_guard<std::mutex> guard(g_scriptLock);
    g_script = std::move(script);
}
