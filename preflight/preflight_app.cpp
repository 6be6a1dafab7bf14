#include "preflight/preflight_app.h"

#include <string>

#include "platform/win/win_debug.h"
#include "preflight/preflight_dialog.h"
#include "preflight/preflight_texts.h"

bool SetupModule::Load(const char* folder) {
    std::string path = std::string(folder) + "/" + kVroSetupLibraryName;
    m_library = Win_LoadLibrary(path.c_str());
    if (m_library == nullptr) return false;
    m_getSetup = reinterpret_cast<VroSetup_GetSetupProc>(Win_GetProcAddress(m_library, "VroSetup_GetSetup"));
    m_hardwareSetup =
        reinterpret_cast<VroSetup_HardwareSetupProc>(Win_GetProcAddress(m_library, "VroSetup_HardwareSetup"));
    if (m_getSetup != nullptr) return true;
    Free();
    return false;
}

void SetupModule::Free() {
    Win_FreeLibrary(m_library);
    *this = SetupModule{};
}

PreflightApp::PreflightApp() : Mfc_App("Preflight") {}

PreflightApp* PreflightApp::Current() {
    return static_cast<PreflightApp*>(Mfc_GetApp());
}

const char* GetString(uint32_t id) {
    PreflightApp* app = PreflightApp::Current();
    const char* text = app != nullptr && app->m_setup != nullptr ? app->m_setup->GetString(id) : nullptr;
    return text != nullptr ? text : "";
}

bool PreflightApp::InitInstance() {
    // The library is taken from the program's own folder, never from wherever
    // the program was started: a library planted in the current folder must not load.
    char folder[4096];
    if (Win_GetModuleFolder(folder, sizeof(folder)) == 0 || !m_module.Load(folder)) {
        Win_OutputDebugString("Preflight: the setup library or its entry point is missing\n");
        m_exitCode = 1;
        return false;
    }
    m_module.m_getSetup(folder, &m_setup);
    if (m_setup != nullptr) {
        SetAppName(GetString(kTextTitle));
        {
            // The dialog (and a worker still running when it closed) is gone
            // before the setup object whose texts they read.
            PreflightDialog dialog;
            m_pMainWnd = &dialog;
            dialog.DoModal();
            m_pMainWnd = nullptr;
        }
        m_setup->Release();
        m_setup = nullptr;
    } else {
        Win_OutputDebugString("Preflight: the setup library made no setup object\n");
        m_exitCode = 1;
    }
    m_module.Free();
    return false;  // the program ends when the dialog has closed
}
