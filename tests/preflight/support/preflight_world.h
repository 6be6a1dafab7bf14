// A machine for Preflight in a temporary folder. "Setup.ini", the machine
// facts and the registry are written there by Apply and put in force, and an
// application object stands ready with the real setup library (loaded from
// the build) behind a setup object that records installations. Message boxes
// are answered by a script that records them.
#pragma once
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/mfc/mfc_controls.h"
#include "preflight/preflight_app.h"
#include "tests/preflight/support/preflight_files.h"
#include "tests/support/temp_dir.h"

// Passes texts through from the real setup object; records installations.
class RecordingSetup final : public VroSetup {
  public:
    explicit RecordingSetup(VroSetup* real) : m_real(real) {}
    const char* GetString(uint32_t id) override { return m_real->GetString(id); }
    int InstallDirectX(const char* folder) override {
        m_installs.emplace_back(folder);
        return m_restartAnswer;
    }
    void Release() override {
        m_real->Release();
        delete this;
    }

    std::vector<std::string> m_installs;
    int m_restartAnswer = 0;

  private:
    ~RecordingSetup() = default;
    VroSetup* m_real;
};

struct MessageBoxSeen {
    std::string m_text;
    std::string m_caption;
    uint32_t m_type;
};

class PreflightWorld {
  public:
    PreflightWorld();
    ~PreflightWorld();

    // Writes the files and puts them in force (again, after changes).
    void Apply();
    // The folder of the built setup library (and Preflight).
    static std::string ProgramFolder();

    IniWriter m_setupIni;
    IniWriter m_facts;  // starts as a small Windows XP machine with one fixed drive
    RegistryWriter m_registry;
    std::vector<int> m_answers;  // message-box answers, in order; then each box's cancelling answer
    std::vector<MessageBoxSeen> m_boxes;

    TempDir m_dir;
    PreflightApp m_app;
    RecordingSetup* m_setup = nullptr;

  private:
    std::unique_ptr<ScopedEnv> m_factsEnv;
    std::unique_ptr<ScopedEnv> m_registryEnv;
};

// The rows of a list control, four columns each.
std::vector<std::vector<std::string>> ListRows(const Mfc_ListCtrl& list);
