/*
 * Sets up an application object with the real setup library behind a recording wrapper, and
 * scripts the message boxes. The constructor only fills in default facts; a test changes them and
 * then calls Apply, which writes the files and points the environment at them.
 */
#include "tests/preflight/support/preflight_world.h"

#include <gtest/gtest.h>

#include "platform/mfc/mfc_msgbox.h"
#include "preflight/system_check.h"

PreflightWorld::PreflightWorld() {
    m_facts.Set("Version", "Platform", 2)
        .Set("Version", "Major", 5)
        .Set("Version", "Minor", 1)
        .Set("Memory", "TotalMB", 512)
        .Set("Processor", "MHz", 2000)
        .Set("Drives", "C", "fixed,40000," + m_dir.Path())
        .Set("DirectX", "Components", "ddraw ddraw2 dinput surface3 surface4 dmusic ddraw7 d3d8 dpnhpast d3d9")
        .Set("DirectX", "d3d9.dll", "5.3.1.902")
        .Set("Display", "Status", 1)
        .Set("Display", "Adapter1", "Test Adapter,1");
    std::string folder = ProgramFolder();
    EXPECT_TRUE(m_app.m_module.Load(folder.c_str())) << folder;
    VroSetup* real = nullptr;
    if (m_app.m_module.m_getSetup != nullptr) m_app.m_module.m_getSetup(folder.c_str(), &real);
    EXPECT_NE(real, nullptr);
    if (real != nullptr) {
        m_setup = new RecordingSetup(real);
        // The application's pointer is the one released at the end; m_setup is a second view of
        // the same object for tests.
        m_app.m_setup = m_setup;
        m_app.SetAppName(m_setup->GetString(0xA001));
    }
    Mfc_SetMessageBoxScript([this](const char* text, const char* caption, uint32_t type) {
        m_boxes.push_back({text, caption, type});
        // The box is already recorded, so the first one has size 1 and takes answer 0; with one
        // answer given, the second box falls through to the default.
        if (m_boxes.size() <= m_answers.size()) return m_answers[m_boxes.size() - 1];
        return (type & MFC_MB_TYPEMASK) == MFC_MB_YESNO ? MFC_IDNO : MFC_IDCANCEL;
    });
}

PreflightWorld::~PreflightWorld() {
    Mfc_SetMessageBoxScript({});
    // The real object's code lives in the library, so it must be released before the module is
    // freed.
    if (m_app.m_setup != nullptr) m_app.m_setup->Release();
    m_app.m_setup = nullptr;
    m_app.m_module.Free();
}

void PreflightWorld::Apply() {
    std::string ini = m_dir.Path() + "/Setup.ini";
    m_setupIni.Write(ini);
    SetSetupIniPath(ini.c_str());
    std::string facts = m_dir.Path() + "/facts.ini";
    m_facts.Write(facts);
    std::string registry = m_dir.Path() + "/registry.reg";
    m_registry.Write(registry);
    // Assigning directly would build the new object while the old one still lived, and the old
    // one's destructor would then overwrite the new path.
    m_factsEnv.reset();  // the old values are restored before the new ones are set
    m_registryEnv.reset();
    m_factsEnv = std::make_unique<ScopedEnv>("WIN_MACHINE_FACTS", facts);
    m_registryEnv = std::make_unique<ScopedEnv>("WIN_REGISTRY_FILE", registry);
}

std::string PreflightWorld::ProgramFolder() {
    std::string library = VROSETUP_LIBRARY;
    return library.substr(0, library.rfind('/'));
}

std::vector<std::vector<std::string>> ListRows(const Mfc_ListCtrl& list) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < list.GetItemCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 4; ++c) row.push_back(list.GetItemText(r, c));
        rows.push_back(row);
    }
    return rows;
}
