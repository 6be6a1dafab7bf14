// Modal dialogs from templates, shaped after MFC's CDialog, on GTK 3.
//
// A template gives the caption, the size in dialog units, the font and the
// controls with their places. Dialog units follow the dialog's font as on
// Windows: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height. The "MS Sans Serif" of old
// templates is shown in the system's sans-serif font.
//
// Create makes the controls (binding the members named in DoDataExchange),
// the window when there is a display, and runs OnInitDialog. DoModal does the
// same, shows the window and runs until EndDialog. Without a display a dialog
// is its controls' state: timers are only recorded, and tests fire them.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/mfc_controls.h"

struct Mfc_ControlTemplate {
    int m_id;
    Mfc_ControlKind m_kind;
    const char* m_text;
    int m_x, m_y, m_cx, m_cy;  // dialog units
    uint32_t m_style;
};

struct Mfc_DialogTemplate {
    int m_id;
    const char* m_caption;
    int m_cx, m_cy;  // dialog units
    const char* m_font;
    int m_pointSize;
    const Mfc_ControlTemplate* m_controls;
    int m_controlCount;
};

// An icon: XPM data of our resources.
using Mfc_Icon = const char* const*;

class Mfc_Dialog {
  public:
    explicit Mfc_Dialog(const Mfc_DialogTemplate& dialogTemplate);
    virtual ~Mfc_Dialog();
    Mfc_Dialog(const Mfc_Dialog&) = delete;
    Mfc_Dialog& operator=(const Mfc_Dialog&) = delete;

    // Shows the dialog and runs until EndDialog; answers its result (-1 when it cannot be made).
    int DoModal();
    // Makes the controls (and the window with a display) and runs OnInitDialog; false when made already.
    bool Create();
    void EndDialog(int result);
    bool IsEnded() const { return m_ended; }

    // Handlers. The base OnInitDialog answers true; OnCommand sends IDOK and
    // IDCANCEL to OnOK and OnCancel, which end the dialog.
    virtual bool OnInitDialog() { return true; }
    virtual void DoDataExchange() {}
    virtual void OnTimer(uintptr_t /*id*/) {}
    virtual void OnCommand(int id);
    virtual void OnOK();
    virtual void OnCancel();

    // Timers call OnTimer every period milliseconds on the UI thread, after
    // the calls posted before them. Answers id.
    uintptr_t SetTimer(uintptr_t id, uint32_t periodMs);
    bool KillTimer(uintptr_t id);
    bool HasTimer(uintptr_t id) const { return m_timers.count(id) != 0; }
    // Tests: runs one tick of a timer as the window would.
    void FireTimer(uintptr_t id);

    Mfc_Control* GetDlgItem(int id) const;
    void SetWindowText(const char* text);
    const std::string& GetWindowText() const { return m_caption; }
    void SetIcon(Mfc_Icon icon, bool big);

    // The dialog's window; null without a display or before Create.
    GtkWidget* Window() const { return m_window; }
    // Writes what the window shows on the screen to a PNG file; false without a window.
    bool SaveScreenshot(const char* path) const;

  protected:
    // In DoDataExchange: the control of the template with this id is member.
    void DdxControl(int id, Mfc_Control& member);

  private:
    friend class Mfc_Control;
    struct Timer {
        guint m_source = 0;
        Mfc_Dialog* m_dialog = nullptr;
        uintptr_t m_id = 0;
    };

    void CreateWindow();
    void DestroyWindow();
    static gboolean TimerTick(gpointer raw);

    const Mfc_DialogTemplate& m_template;
    std::string m_caption;
    std::vector<std::unique_ptr<Mfc_Control>> m_owned;
    std::map<int, Mfc_Control*> m_controls;
    std::map<uintptr_t, std::unique_ptr<Timer>> m_timers;
    GtkWidget* m_window = nullptr;
    GMainLoop* m_loop = nullptr;
    bool m_created = false;
    bool m_ended = false;
    int m_result = -1;
    int m_focusId = 0;
};
