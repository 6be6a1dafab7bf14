// Controls of a dialog, shaped after MFC's CWnd, CButton, CEdit and CListCtrl.
//
// Each control keeps its own state (text, enabled, rows and columns) and,
// when the dialog has a window, mirrors it into its GTK widget; without a
// display a control is its state alone, which is what tests read. Controls
// belong to the UI thread.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

class Mfc_Dialog;

enum Mfc_ControlKind { MFC_BUTTON, MFC_EDIT, MFC_LISTVIEW };

class Mfc_Control {
  public:
    Mfc_Control() = default;
    virtual ~Mfc_Control() = default;
    Mfc_Control(const Mfc_Control&) = delete;
    Mfc_Control& operator=(const Mfc_Control&) = delete;

    virtual Mfc_ControlKind Kind() const = 0;
    int GetDlgCtrlID() const { return m_id; }
    void SetWindowText(const char* text);
    const std::string& GetWindowText() const { return m_text; }
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const { return m_enabled; }
    // Gives the control the keyboard focus in its dialog.
    void SetFocus();
    bool HasFocus() const;
    // The widget that shows the control; null without a window.
    GtkWidget* Widget() const { return m_widget; }

  protected:
    friend class Mfc_Dialog;
    // Makes the widget (called once, with a display) and answers the widget to place.
    virtual GtkWidget* CreateWidget() = 0;
    virtual void ShowText() {}

    Mfc_Dialog* m_dialog = nullptr;
    int m_id = 0;
    uint32_t m_style = 0;
    std::string m_text;
    bool m_enabled = true;
    GtkWidget* m_widget = nullptr;  // the focusable widget
    GtkWidget* m_outer = nullptr;   // what the dialog places (a scrolled frame for lists and edits)
};

class Mfc_Button : public Mfc_Control {
  public:
    Mfc_ControlKind Kind() const override { return MFC_BUTTON; }

  private:
    GtkWidget* CreateWidget() override;
    void ShowText() override;
};

// Edit styles of the template.
constexpr uint32_t MFC_ES_CENTER = 0x1;
constexpr uint32_t MFC_ES_MULTILINE = 0x4;
constexpr uint32_t MFC_ES_AUTOVSCROLL = 0x40;
constexpr uint32_t MFC_ES_READONLY = 0x800;

class Mfc_Edit : public Mfc_Control {
  public:
    Mfc_ControlKind Kind() const override { return MFC_EDIT; }

  private:
    GtkWidget* CreateWidget() override;
    void ShowText() override;
};

// List-view styles of the template.
constexpr uint32_t MFC_LVS_REPORT = 0x1;
constexpr uint32_t MFC_LVS_SINGLESEL = 0x4;
constexpr uint32_t MFC_WS_BORDER = 0x800000;

constexpr int MFC_LVCFMT_LEFT = 0;
constexpr int MFC_LVSCW_AUTOSIZE = -1;
constexpr int MFC_LVSCW_AUTOSIZE_USEHEADER = -2;

class Mfc_ListCtrl : public Mfc_Control {
  public:
    static constexpr int kMaxColumns = 8;

    Mfc_ControlKind Kind() const override { return MFC_LISTVIEW; }

    // Adds a column at index (only at the end); answers its index or -1.
    int InsertColumn(int index, const char* heading, int format = MFC_LVCFMT_LEFT, int width = -1);
    // Inserts a row at index (at most the row count) with text in column 0; answers its index or -1.
    int InsertItem(int index, const char* text);
    bool SetItemText(int row, int column, const char* text);
    // A width in pixels, or MFC_LVSCW_AUTOSIZE(_USEHEADER) to fit the contents (and heading).
    bool SetColumnWidth(int column, int width);

    int GetItemCount() const { return int(m_rows.size()); }
    int GetColumnCount() const { return int(m_headings.size()); }
    std::string GetItemText(int row, int column) const;
    std::string GetColumnHeading(int column) const;

  private:
    GtkWidget* CreateWidget() override;
    void AddViewColumn(int column);

    std::vector<std::string> m_headings;
    std::vector<std::vector<std::string>> m_rows;
    GtkListStore* m_store = nullptr;
};
