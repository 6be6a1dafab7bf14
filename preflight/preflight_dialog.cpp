/*
 * Shows the check results and offers to install DirectX or start its diagnostics. OnInitDialog
 * hands g_checkResults to a worker thread and starts a polling timer; once OnTimer sees the done
 * flag it writes the summary, enables the buttons, drops the worker and reports what is shown to
 * the debug channel. With a screenshot path set, a second timer then saves the picture and closes
 * the dialog. Texts come from the setup object through GetString, so that object has to outlive
 * the dialog.
 */
#include "preflight/preflight_dialog.h"

#include <string>

#include "platform/mfc/mfc_app.h"
#include "platform/mfc/mfc_msgbox.h"
#include "platform/win/win_debug.h"
#include "platform/win/win_drive.h"
#include "platform/win/win_machine.h"
#include "platform/win/win_module.h"
#include "platform/win/win_process.h"
#include "preflight/Source/clt_state.h"
#include "preflight/check_worker.h"
#include "preflight/preflight_app.h"
#include "preflight/preflight_debug.h"
#include "preflight/preflight_texts.h"
#include "preflight/system_check.h"

namespace {

const Mfc_ControlTemplate kControls[] = {
    {kIdResults, MFC_LISTVIEW, "List1", 19, 9, 313, 138, MFC_LVS_REPORT | MFC_LVS_SINGLESEL | MFC_WS_BORDER},
    {kIdSummary, MFC_EDIT, "", 19, 162, 313, 34,
     MFC_ES_MULTILINE | MFC_ES_CENTER | MFC_ES_READONLY | MFC_ES_AUTOVSCROLL},
    {kIdClose, MFC_BUTTON, "&OK", 26, 205, 85, 14, 0},
    {kIdInstall, MFC_BUTTON, "&Install DirectX", 133, 205, 85, 14, 0},
    {kIdDiagnostics, MFC_BUTTON, "&DirectX Diagnostics", 240, 205, 85, 14, 0},
};
// The control count is computed from kControls, so a control added there needs no change here.
const Mfc_DialogTemplate kDialogTemplate = {102,  "Preflight", 351, 226, "MS Sans Serif", 8, kControls,
                                            int(sizeof(kControls) / sizeof(kControls[0]))};

// Icon 128: a tick on a monitor.
const char* const kIcon[] = {"16 16 4 1",        "  c None",         ". c #1F3F7F",      "x c #FFFFFF",
                             "g c #2FA02F",      "................", ".xxxxxxxxxxxxxx.", ".xxxxxxxxxxxggx.",
                             ".xxxxxxxxxxggxx.", ".xxxxxxxxxggxxx.", ".xxxxxxxxggxxxx.", ".xggxxxxggxxxxx.",
                             ".xxggxxggxxxxxx.", ".xxxggggxxxxxxx.", ".xxxxggxxxxxxxx.", ".xxxxxxxxxxxxxx.",
                             "................", "      ....      ", "     ......     ", "   ..........   ",
                             "                "};

// The cast is unchecked: id must be one of the template's MFC_BUTTON controls.
Mfc_Button* Button(const Mfc_Dialog& dialog, int id) {
    return static_cast<Mfc_Button*>(dialog.GetDlgItem(id));
}

// A text of the setup library used as a format, checked against its arguments.
std::string Formatted(uint32_t id, std::initializer_list<CltFormatArg> args) {
    CltString text;
    // A mismatch is only logged; the caller still gets whatever FormatChecked left in text.
    if (!text.FormatChecked(GetString(id), args))
        Win_OutputDebugString("Preflight: a text of the setup library does not fit its arguments\n");
    return text.c_str();
}

// Keeps a multi-line text on one line of the report: carriage returns are dropped and each line
// feed becomes a backslash and an n, so "a\r\nb" comes out as the four characters a, \, n, b.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

}  // namespace

PreflightDialog::PreflightDialog() : Mfc_Dialog(kDialogTemplate) {}

PreflightDialog::~PreflightDialog() {
    // A dialog closed while the checks run waits for the worker, then lets the
    // rows it posted reach the list while the list still exists.
    m_worker.reset();
    Mfc_RunPostedCalls();
}

void PreflightDialog::DoDataExchange() {
    DdxControl(kIdSummary, m_summary);
    DdxControl(kIdResults, m_list);
}

bool PreflightDialog::OnInitDialog() {
    Mfc_Dialog::OnInitDialog();
    for (int id : {kIdInstall, kIdDiagnostics, kIdClose}) Button(*this, id)->EnableWindow(false);
    SetIcon(kIcon, true);
    SetIcon(kIcon, false);

    // The results object must know its list before the worker starts, because the worker is given
    // this same object.
    g_checkResults.Reset(&m_list);

    SetWindowText(GetString(kTextTitle));
    Button(*this, kIdClose)->SetWindowText(GetString(kTextClose));
    // Windows 95 gets the fixed version "8.0a"; other systems get the version named in Setup.ini,
    // or an empty one when the key is missing.
    CltString version = IsWindows95() ? CltString("8.0a") : SetupText("Startup", "DirectXVerInstall", "");
    // The ampersand makes the first letter of the caption that follows its keyboard shortcut.
    std::string install = "&";
    install += Formatted(kTextInstallFormat, {version.c_str()});
    Button(*this, kIdInstall)->SetWindowText(install.c_str());
    Button(*this, kIdDiagnostics)->SetWindowText((std::string("&") + GetString(kTextDiagnostics)).c_str());

    m_worker = Mfc_BeginThread(&RunChecksThread, &g_checkResults);
    SetTimer(kTimerDone, kDonePollMs);
    return true;
}

void PreflightDialog::OnTimer(uintptr_t id) {
    if (id == kTimerScreenshot) {
        KillTimer(kTimerScreenshot);
        // The path is not null here: this timer is only started after the same call returned a
        // path.
        const char* path = PreflightDebug_ScreenshotPath();
        bool saved = SaveScreenshot(path);
        PreflightDebug_Line((std::string("screenshot\t") + path + (saved ? "\tok" : "\tfailed")).c_str());
        PreflightDebug_Line("end");
        EndDialog(MFC_IDOK);
        return;
    }
    // The null test ignores a tick that arrives after the worker was dropped. The acquire load
    // pairs with a release store of the flag, so the counts written before that store can be read
    // below without a lock.
    if (id != kTimerDone || m_worker == nullptr || !g_checkResults.m_done.load(std::memory_order_acquire)) return;

    std::string summary;
    // Requirements that could not be read are no requirements: the player is told first.
    if (const char* problem = SetupIniProblem()) {
        summary = std::string("Setup.ini could not be read (") + problem + "); no requirement was set.\r\n";
    }
    if (g_checkResults.m_failures > 0) {
        // Failures go first, then rows: 2 failures in 7 rows pass 2 and 7 to the format, in that
        // order.
        summary += Formatted(kTextFailedFormat, {g_checkResults.m_failures, g_checkResults.m_rows});
        summary += "\r\n";
        summary += GetString(kTextFailedAdvice);
    } else {
        summary += Formatted(kTextPassedFormat, {GetString(kTextPassed)});
    }
    m_summary.SetWindowText(summary.c_str());

    Button(*this, kIdClose)->EnableWindow(true);
    Button(*this, kIdClose)->SetFocus();
    // "Demo" leaves the install button disabled. "WEB DEMO" keeps it enabled, and OnInstallDirectX
    // then answers with a web address instead of installing.
    Button(*this, kIdInstall)->EnableWindow(!(SetupText("Startup", "AppType", "") == "Demo"));
    Button(*this, kIdDiagnostics)->EnableWindow(true);

    KillTimer(kTimerDone);
    m_worker.reset();  // it has finished: its last act was the done flag
    // This has to follow the updates above, since the report is read back from the controls.
    ReportShown();
    // Half a second in the message loop lets the new texts be painted before the picture is taken.
    if (PreflightDebug_ScreenshotPath() != nullptr) SetTimer(kTimerScreenshot, 500);
}

// Reads captions, rows and button states from the controls rather than from g_checkResults, so a
// test sees what the user sees. The "end" line is not written here but by the screenshot timer.
void PreflightDialog::ReportShown() {
    if (!PreflightDebug_IsActive()) return;
    PreflightDebug_Line((std::string("title\t") + GetWindowText()).c_str());
    PreflightDebug_Line((std::string("install\t") + Button(*this, kIdInstall)->GetWindowText()).c_str());
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        std::string line = "row";
        for (int column = 0; column < 4; ++column) {
            line += '\t';
            line += m_list.GetItemText(row, column);
        }
        PreflightDebug_Line(line.c_str());
    }
    std::string summary = "summary\t";
    summary += Escaped(m_summary.GetWindowText());
    PreflightDebug_Line(summary.c_str());
    std::string buttons = std::string("buttons\tok=") + (Button(*this, kIdClose)->IsWindowEnabled() ? "1" : "0") +
                          " install=" + (Button(*this, kIdInstall)->IsWindowEnabled() ? "1" : "0") +
                          " diagnostics=" + (Button(*this, kIdDiagnostics)->IsWindowEnabled() ? "1" : "0");
    PreflightDebug_Line(buttons.c_str());
}

void PreflightDialog::OnCommand(int id) {
    switch (id) {
        case kIdClose: OnOK(); break;
        case kIdInstall: OnInstallDirectX(); break;
        case kIdDiagnostics: OnDirectXDiagnostics(); break;
        default: Mfc_Dialog::OnCommand(id); break;
    }
}

void PreflightDialog::OnDirectXDiagnostics() {
    // WinExec reports success with a value above 31; anything up to 31 is an error code.
    if (Win_WinExec("DXDiag.exe", WIN_SW_SHOWNORMAL) <= 31) Mfc_AfxMessageBox(GetString(kTextNoDiagnostics));
}

// Finds a source folder in stages, then hands it to the setup object. The source is the recorded
// CDPath of an installed product, or else the drive the program runs from. If the DirectX
// subfolder is not there, the CD-ROM drives are searched. Each stage that fails ends the handler,
// some with a message and some silently.
void PreflightDialog::OnInstallDirectX() {
    CltString appType = SetupText("Startup", "AppType", ".");
    // Company "A", product "B" and version "1.0" give "Software\A\B\1.0"; a value missing from
    // Setup.ini contributes a single dot.
    CltString key = "Software\\";
    key += SetupText("Registry", "Company", ".").c_str();
    key += "\\";
    key += SetupText("Registry", "Product", ".").c_str();
    key += "\\";
    key += SetupText("Registry", "Version", ".").c_str();

    if (appType == "WEB DEMO") {
        std::string text = std::string(GetString(kTextWebDemo)) + SetupText("URL", "DirectX", ".").c_str();
        Mfc_AfxMessageBox(text.c_str());
        return;
    }

    CltString source;
    uint32_t installed = 0;
    // CDPath is consulted only when Installed reads as 2. Any other value, or an unreadable one,
    // falls through to the program's own drive.
    if (ReadRegistryDword(WIN_HKEY_LOCAL_MACHINE, key.c_str(), "Installed", &installed) && installed == 2) {
        ReadRegistryString(WIN_HKEY_LOCAL_MACHINE, key.c_str(), "CDPath", &source);
        if (source.IsEmpty()) {
            // An installed product that does not say where it came from: say so, rather than fail hard.
            Mfc_MessageBox(GetString(kTextNoSourcePath), GetString(kTextSetupCaption), MFC_MB_OK | MFC_MB_ICONEXCLAMATION);
            return;
        }
    } else {
        // The drive the program runs from.
        char program[4096];
        // Zero stands for no drive, whether the file name or its drive could not be found.
        char drive = Win_GetModuleFileName(program, sizeof(program)) > 0 ? Win_GetDriveOfPath(program) : 0;
        if (drive == 0) {
            Mfc_MessageBox(GetString(kTextNoSource), GetString(kTextSetupCaption), MFC_MB_OK);
            return;
        }
        // Drive D becomes the text "D:".
        char text[3] = {drive, ':', '\0'};
        source = text;
    }
    Environment* environment = Environment::Current();
    if (environment == nullptr) return;
    // SourceDir is set before the question is asked, so it stays set even when the user answers
    // No.
    environment->Set("SourceDir", source, true);

    if (Mfc_AfxMessageBox(GetString(kTextAskInstall), MFC_MB_YESNO | MFC_MB_ICONQUESTION) != MFC_IDYES) return;

    Win_OsVersion version;
    if (!Win_GetVersionEx(&version)) return;
    CltString subFolder = IsWindows95() ? SetupText("Folders", "DirectX", "") : SetupText("Folders", "DirectXCurrent", "");

    // SourceDir is read back from the environment here, so the path is built from the stored value
    // and not from the local source.
    CltString path = environment->Get("SourceDir").Join(subFolder);
    if (!DirectoryExists(path.c_str())) {
        bool found = false;
        // Drives are tried in letter order with roots such as "D:\", and the first CD-ROM drive
        // that holds the subfolder wins.
        for (char letter = 'A'; letter <= 'Z' && !found; ++letter) {
            char root[4] = {letter, ':', '\\', '\0'};
            if (Win_GetDriveType(root) != WIN_DRIVE_CDROM) continue;
            CltString candidate = CltString(root).Join(subFolder);
            if (DirectoryExists(candidate.c_str())) {
                path = candidate;
                found = true;
            }
        }
        if (!found) {
            Mfc_MessageBox(GetString(kTextNoSource), GetString(kTextSetupCaption), MFC_MB_OK);
            return;
        }
    }
    PreflightApp* app = PreflightApp::Current();
    if (app == nullptr || app->m_setup == nullptr) return;
    // Zero means no restart is needed. The Setup class in vro_setup.cpp returns zero, so with that
    // library the handler ends here.
    if (app->m_setup->InstallDirectX(path.c_str()) == 0) return;
    if (Mfc_MessageBox(GetString(kTextAskRestart), GetString(kTextSetupCaption), MFC_MB_YESNO | MFC_MB_ICONQUESTION) ==
        MFC_IDYES) {
        // The machine is never restarted from here: the user restarts it.
        Win_OutputDebugString("Preflight: a restart was asked for; restart the computer to finish the installation\n");
    }
}
