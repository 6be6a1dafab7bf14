// The results dialog: a list of check results filled by the worker, a
// summary, and three buttons (close, install DirectX, DirectX diagnostics)
// that stay disabled until the checks are done.
#pragma once
#include <memory>

#include "platform/mfc/mfc_controls.h"
#include "platform/mfc/mfc_dialog.h"
#include "platform/mfc/mfc_thread.h"

// Control ids of the dialog template.
constexpr int kIdResults = 1000;
constexpr int kIdInstall = 1001;
constexpr int kIdSummary = 1009;
constexpr int kIdDiagnostics = 1010;
constexpr int kIdClose = 1012;

constexpr uintptr_t kTimerDone = 1;        // polls the done flag
constexpr uintptr_t kTimerScreenshot = 2;  // the debug switch's screenshot
constexpr uint32_t kDonePollMs = 250;

class PreflightDialog : public Mfc_Dialog {
  public:
    PreflightDialog();
    ~PreflightDialog() override;

    bool OnInitDialog() override;
    void DoDataExchange() override;
    void OnTimer(uintptr_t id) override;
    void OnCommand(int id) override;

    void OnDirectXDiagnostics();
    void OnInstallDirectX();

    // True while the worker runs (from OnInitDialog until the timer has seen it finish).
    bool IsChecking() const { return m_worker != nullptr; }

    Mfc_Edit m_summary;
    Mfc_ListCtrl m_list;

  private:
    void ReportShown();
    std::unique_ptr<Mfc_WinThread> m_worker;
};
