/*
 * Drives the preflight dialog without a display by creating it, firing its timer by hand and
 * calling its handlers directly. The first tests follow the buttons and the summary from the start
 * of the checks to their end; the others follow the DirectX installation and the diagnostics
 * button. The world stands in for the user and the machine: it hands out queued answers to message
 * boxes and records the boxes and installations for comparison. It must outlive the dialog, so it
 * is always declared first.
 */
#include "preflight/preflight_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/mfc/mfc_msgbox.h"
#include "platform/win/win_debug.h"
#include "platform/win/win_module.h"
#include "preflight/check_worker.h"
#include "tests/preflight/support/preflight_world.h"

namespace {

// Creates the dialog without a display and lets its timer see the worker finish.
void RunUntilDone(PreflightDialog& dialog) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(dialog.Create());
    // Each pass stands for one tick of the timer. The limit is about ten seconds (1000 times 10
    // ms), ample for a processor check that alone sleeps for one second.
    for (int i = 0; i < 1000 && dialog.IsChecking(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        dialog.FireTimer(kTimerDone);
    }
    ASSERT_FALSE(dialog.IsChecking());
}

// The dialog must have been created and must own the id, because the control is used without a
// null check.
bool Enabled(const PreflightDialog& dialog, int id) {
    return dialog.GetDlgItem(id)->IsWindowEnabled();
}

TEST(PreflightDialogTest, ButtonsWaitForTheChecksThenTheSummaryShows) {
    PreflightWorld world;
    // 1024 MB is more than the described machine has, so memory is the one requirement that fails.
    world.m_setupIni.Set("Syscheck", "RAM", 1024).Set("Startup", "DirectXVerInstall", "9.0c");
    world.Apply();
    PreflightDialog dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.GetWindowText(), "Halden Arts Preflight");
    EXPECT_EQ(dialog.GetDlgItem(kIdClose)->GetWindowText(), "OK");
    EXPECT_EQ(dialog.GetDlgItem(kIdInstall)->GetWindowText(), "&Install DirectX 9.0c");
    EXPECT_EQ(dialog.GetDlgItem(kIdDiagnostics)->GetWindowText(), "&DirectX Diagnostics");
    for (int id : {kIdClose, kIdInstall, kIdDiagnostics}) EXPECT_FALSE(Enabled(dialog, id));
    EXPECT_TRUE(dialog.HasTimer(kTimerDone));
    // Written out instead of calling RunUntilDone, which would create the dialog itself and leave
    // no moment to look at the disabled buttons.
    for (int i = 0; i < 1000 && dialog.IsChecking(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        dialog.FireTimer(kTimerDone);
    }
    EXPECT_FALSE(dialog.HasTimer(kTimerDone));
    EXPECT_EQ(dialog.m_summary.GetWindowText(),
              "1 of 5 requirements are not met.\r\nThe game may not run, or may run poorly, on this computer.");
    // One row per requirement: with a single fixed disk and no 3D card asked for, the same number
    // as in the summary.
    EXPECT_EQ(dialog.m_list.GetItemCount(), 5);
    for (int id : {kIdClose, kIdInstall, kIdDiagnostics}) EXPECT_TRUE(Enabled(dialog, id));
    // A disabled button cannot usefully hold the focus, so this is checked only after the buttons
    // are on.
    EXPECT_TRUE(dialog.GetDlgItem(kIdClose)->HasFocus());
}

// The comparison is exact: "Demo" turns the install button off, while "demo" and "WEB DEMO" leave
// it on.
struct AppTypeCase {
    const char* appType;
    bool installEnabled;
};

TEST(PreflightDialogTest, DemoKeepsTheInstallButtonOff) {
    for (AppTypeCase c : {AppTypeCase{"Demo", false}, AppTypeCase{"demo", true}, AppTypeCase{"WEB DEMO", true}}) {
        PreflightWorld world;
        world.m_setupIni.Set("Startup", "AppType", c.appType);
        world.Apply();
        PreflightDialog dialog;
        RunUntilDone(dialog);
        EXPECT_EQ(Enabled(dialog, kIdInstall), c.installEnabled) << c.appType;
        EXPECT_TRUE(Enabled(dialog, kIdClose));
        EXPECT_EQ(dialog.m_summary.GetWindowText(), "This computer meets the game's requirements.");
    }
}

TEST(PreflightDialogTest, Windows95OffersDirectX8) {
    PreflightWorld world;
    world.m_facts.Set("Version", "Platform", 1).Set("Version", "Major", 4).Set("Version", "Minor", 0);
    // Setup.ini offers 9.0c, but on Windows 95 the button must name 8.0a instead.
    world.m_setupIni.Set("Startup", "DirectXVerInstall", "9.0c");
    world.Apply();
    PreflightDialog dialog;
    RunUntilDone(dialog);
    EXPECT_EQ(dialog.GetDlgItem(kIdInstall)->GetWindowText(), "&Install DirectX 8.0a");
}

// A setup object whose texts do not fit their arguments.
class BadFormats final : public VroSetup {
  public:
    const char* GetString(uint32_t id) override {
        // Used for the install button. In a real printf %n writes through an argument, so this
        // text must never be handed to one as it stands.
        if (id == 0x8064) return "Install %s %s %n";
        // Used for the summary.
        if (id == 0xA01A) return "%d%s";
        return "";
    }
    int InstallDirectX(const char*) override { return 0; }
    // The object lives on the test's stack, so there is nothing to release.
    void Release() override {}
};

TEST(PreflightDialogTest, TextsUsedAsFormatsAreChecked) {
    PreflightWorld world;
    world.m_setupIni.Set("Startup", "DirectXVerInstall", "9.0b");
    world.Apply();
    BadFormats bad;
    // The world's own setup object is put back before the test ends, because the local one is
    // destroyed before the world is. The inner block ends the dialog while the replacement is
    // still in place.
    VroSetup* previous = world.m_app.m_setup;
    world.m_app.m_setup = &bad;
    {
        PreflightDialog dialog;
        RunUntilDone(dialog);
        // Only the first %s is filled, with 9.0b; the rest stays as plain text. The & comes from
        // the dialog, since the setup text has none.
        EXPECT_EQ(dialog.GetDlgItem(kIdInstall)->GetWindowText(), "&Install 9.0b %s %n");
        EXPECT_EQ(dialog.m_summary.GetWindowText(), "%d%s");  // %d stood for the text, %s for nothing
    }
    world.m_app.m_setup = previous;
}

TEST(PreflightDialogTest, ClosingWhileTheChecksRunWaitsForTheWorker) {
    PreflightWorld world;
    world.Apply();
    {
        PreflightDialog dialog;
        ASSERT_TRUE(dialog.Create());
        // Sent right after Create, when the worker has barely begun: its processor check alone
        // takes a second.
        dialog.OnCommand(MFC_IDCANCEL);
        EXPECT_TRUE(dialog.IsEnded());
    }  // the worker ends before the list it fills is gone
    // Read after the block, when the dialog's destructor has run. The results are global, so they
    // can still be read then.
    EXPECT_TRUE(g_checkResults.m_done.load());
}

// ---- Installing DirectX ---------------------------------------------------------------------------

const char* const kProductKey = "HKEY_LOCAL_MACHINE\\Software\\Halden Arts\\Game\\1.0";

// Company, Product and Version together form the registry key in kProductKey, so the two must be
// changed together. The two folder entries are the current DirectX and the older one used on
// Windows 95.
class InstallFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_world.m_setupIni.Set("Registry", "Company", "Halden Arts")
            .Set("Registry", "Product", "Game")
            .Set("Registry", "Version", "1.0")
            .Set("Folders", "DirectXCurrent", "DirectX")
            .Set("Folders", "DirectX", "DirectX8");
    }
    // Applies the world first, so a test can go on changing it until this call and may call again
    // after further changes. The dialog is never created, so no checks run and only the install
    // handler is at work.
    void Install() {
        m_world.Apply();
        PreflightDialog dialog;
        dialog.OnInstallDirectX();
    }
    // Joins caption and text so that one comparison covers the number, order and wording of the
    // boxes.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> out;
        for (const MessageBoxSeen& b : m_world.m_boxes) out.push_back(b.m_caption + ": " + b.m_text);
        return out;
    }
    PreflightWorld m_world;
    TempDir m_source;
};

TEST_F(InstallFlowTest, InstalledProductInstallsFromItsSourceFolder) {
    // Writing the file creates the DirectX folder; its content plays no part here.
    m_source.WriteFile("DirectX/dxsetup.txt", "x");
    // Installed = 2 leads to the folder recorded in CDPath. With 1 the drive the program runs from
    // is used instead, as a later test shows.
    m_world.m_registry.Dword(kProductKey, "Installed", 2).String(kProductKey, "CDPath", m_source.Path());
    m_world.m_answers = {MFC_IDYES};
    Install();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Halden Arts Preflight: Install DirectX now?"});
    EXPECT_EQ(m_world.m_boxes[0].m_type, MFC_MB_YESNO | MFC_MB_ICONQUESTION);
    EXPECT_EQ(m_world.m_setup->m_installs, std::vector<std::string>{m_source.Path() + "\\DirectX"});
    // Read in lower case here and as "SourceDir" further down: the case of the name does not
    // matter.
    EXPECT_STREQ(m_world.m_app.m_environment.Get("sourcedir").c_str(), m_source.Path().c_str());
}

TEST_F(InstallFlowTest, AnsweringNoInstallsNothing) {
    m_source.WriteFile("DirectX/dxsetup.txt", "x");
    m_world.m_registry.Dword(kProductKey, "Installed", 2).String(kProductKey, "CDPath", m_source.Path());
    m_world.m_answers = {MFC_IDNO};
    Install();
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(m_world.m_setup->m_installs.empty());
}

TEST_F(InstallFlowTest, EmptySourcePathIsAClearMessage) {
    // An empty CDPath and one that is missing must give the same message.
    for (const char* cdPath : std::initializer_list<const char*>{"", nullptr}) {
        PreflightWorld& w = m_world;
        // Both passes share the fixture, so the boxes and registry values of the first must go
        // before the second.
        w.m_boxes.clear();
        w.m_registry = RegistryWriter();
        w.m_registry.Dword(kProductKey, "Installed", 2);
        if (cdPath != nullptr) w.m_registry.String(kProductKey, "CDPath", cdPath);
        Install();
        // The only box: without a source folder the question whether to install is never asked, so
        // no answer is queued.
        EXPECT_EQ(Boxes(), std::vector<std::string>{
                               "Halden Arts Preflight: The installed product does not record the folder it was "
                               "installed from."});
        EXPECT_TRUE(w.m_setup->m_installs.empty());
    }
}

TEST_F(InstallFlowTest, NotInstalledUsesTheProgramsDrive) {
    // The facts make the folder this program runs from drive C:; it has no DirectX folder.
    char folder[4096];
    // A result of 0 means the folder could not be found out.
    ASSERT_GT(Win_GetModuleFolder(folder, sizeof(folder)), 0u);
    m_world.m_facts.Set("Drives", "C", std::string("fixed,40000,") + folder);
    m_world.m_registry.Dword(kProductKey, "Installed", 1);
    m_world.m_answers = {MFC_IDYES};
    Install();
    EXPECT_STREQ(m_world.m_app.m_environment.Get("SourceDir").c_str(), "C:");
    // The question comes first and the folder is looked for only after a Yes, so the user sees
    // both boxes.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Halden Arts Preflight: Install DirectX now?",
                                                 "Halden Arts Preflight: No folder with the DirectX installation "
                                                 "was found."}));
    EXPECT_TRUE(m_world.m_setup->m_installs.empty());
}

TEST_F(InstallFlowTest, MissingFolderFallsBackToTheFirstCdRomThatHasIt) {
    TempDir cdOne, cdTwo;
    cdTwo.WriteFile("DirectX/dxsetup.txt", "x");
    // m_source has no DirectX folder, so the drives are searched. E: is a CD-ROM without the
    // folder, F: has it but is a fixed disk, and G: is the first to meet both conditions.
    m_world.m_facts.Set("Drives", "E", "cdrom,0," + cdOne.Path())
        .Set("Drives", "F", "fixed,10," + cdTwo.Path())
        .Set("Drives", "G", "cdrom,0," + cdTwo.Path());
    m_world.m_registry.Dword(kProductKey, "Installed", 2).String(kProductKey, "CDPath", m_source.Path());
    m_world.m_answers = {MFC_IDYES};
    Install();
    EXPECT_EQ(m_world.m_setup->m_installs, std::vector<std::string>{"G:\\DirectX"});
}

TEST_F(InstallFlowTest, RestartIsOnlyAskedNeverDone) {
    m_source.WriteFile("DirectX/dxsetup.txt", "x");
    m_world.m_registry.Dword(kProductKey, "Installed", 2).String(kProductKey, "CDPath", m_source.Path());
    // Makes the setup object report that a restart is needed, which brings up the second question.
    m_world.m_setup->m_restartAnswer = 1;
    m_world.m_answers = {MFC_IDYES, MFC_IDYES};
    std::string logged;
    void* previousContext = nullptr;
    Win_DebugSink previous = Win_SetDebugSink(
        [](const char* text, void* context) { *static_cast<std::string*>(context) += text; }, &logged,
        &previousContext);
    Install();
    // Put back before the assertions: a failing ASSERT returns at once, which would leave the sink
    // writing to a string that no longer exists.
    Win_SetDebugSink(previous, previousContext);
    ASSERT_EQ(m_world.m_boxes.size(), 2u);
    EXPECT_EQ(m_world.m_boxes[1].m_caption, "Halden Arts Preflight");
    EXPECT_EQ(m_world.m_boxes[1].m_text, "DirectX has been installed. Restart the computer now?");
    EXPECT_NE(logged.find("restart the computer"), std::string::npos);  // and we are still running
}

TEST_F(InstallFlowTest, Windows95InstallsFromTheOlderFolder) {
    // Only the older folder exists here, and its name comes from the DirectX entry instead of
    // DirectXCurrent.
    m_source.WriteFile("DirectX8/dxsetup.txt", "x");
    m_world.m_facts.Set("Version", "Platform", 1).Set("Version", "Major", 4).Set("Version", "Minor", 0);
    m_world.m_registry.Dword(kProductKey, "Installed", 2).String(kProductKey, "CDPath", m_source.Path());
    m_world.m_answers = {MFC_IDYES};
    Install();
    EXPECT_EQ(m_world.m_setup->m_installs, std::vector<std::string>{m_source.Path() + "\\DirectX8"});
}

TEST_F(InstallFlowTest, WebDemoShowsTheAddressInstead) {
    // A web demo has no files to install from, so the address from the URL section is shown in one
    // box with no question.
    m_world.m_setupIni.Set("Startup", "AppType", "WEB DEMO").Set("URL", "DirectX", "https://example.com/dx");
    Install();
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Halden Arts Preflight: DirectX can be downloaded from: https://example.com/dx"});
    EXPECT_TRUE(m_world.m_setup->m_installs.empty());
}

TEST(DiagnosticsTest, UnconfiguredDiagnosticsSayTheyCannotStart) {
    PreflightWorld world;
    // No program is registered for the diagnostics, so the handler has nothing to start and must
    // say so.
    world.Apply();
    PreflightDialog dialog;
    dialog.OnDirectXDiagnostics();
    ASSERT_EQ(world.m_boxes.size(), 1u);
    EXPECT_EQ(world.m_boxes[0].m_text, "The DirectX diagnostics could not be started.");
}

TEST(DiagnosticsTest, ConfiguredCommandStarts) {
    PreflightWorld world;
    std::string program = world.m_dir.Path() + "/diagnostics.sh";
    // The script leaves a file beside itself, whatever the working directory is. The stream is
    // closed at the end of the statement, which matters because Linux refuses to run a program
    // that is still open for writing.
    std::ofstream(program) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
    chmod(program.c_str(), 0755);
    // The empty name stands for the key's default value, where App Paths keeps the full path of
    // the program.
    world.m_registry.String(
        "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DXDiag.exe", "", program);
    world.Apply();
    PreflightDialog dialog;
    dialog.OnDirectXDiagnostics();
    EXPECT_TRUE(world.m_boxes.empty());
    bool started = false;
    // The program runs as a process of its own and may finish after the handler returns, so its
    // file is waited for, up to about five seconds.
    for (int i = 0; i < 500 && !started; ++i) {
        started = access((world.m_dir.Path() + "/started").c_str(), F_OK) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
}

}  // namespace
