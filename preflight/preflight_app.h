// The Preflight application: loads the setup library from the program's own
// folder (once, for the whole run), takes its setup object, runs the results
// dialog and releases everything again.
#pragma once
#include "platform/mfc/mfc_app.h"
#include "platform/win/win_module.h"
#include "preflight/Source/clt_state.h"
#include "preflight/vrosetup/vro_setup.h"

// The setup library as loaded, with its two entry points.
struct SetupModule {
    Win_Module* m_library = nullptr;
    VroSetup_GetSetupProc m_getSetup = nullptr;
    VroSetup_HardwareSetupProc m_hardwareSetup = nullptr;

    // Loads kVroSetupLibraryName from folder; false when it or its GetSetup entry is missing.
    bool Load(const char* folder);
    void Free();
};

class PreflightApp : public Mfc_App {
  public:
    PreflightApp();
    bool InitInstance() override;
    int ExitInstance() override { return m_exitCode; }

    // The application object; null when none lives.
    static PreflightApp* Current();

    SetupModule m_module;
    VroSetup* m_setup = nullptr;  // null outside InitInstance
    Environment m_environment;

  private:
    int m_exitCode = 0;
};
