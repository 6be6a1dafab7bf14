// The application object and the user-interface thread, shaped after MFC's
// CWinApp and its message pump, on GTK 3.
//
// A program makes one application object (a static instance) and calls
// Mfc_WinMain from main. Mfc_WinMain opens the display, runs InitInstance,
// and answers ExitInstance's exit code; a dialog program runs its dialog
// inside InitInstance and answers false there.
//
// Other threads never touch controls: they post calls to the UI thread, which
// runs them in the order posted, before any timer of that turn.
#pragma once
#include <functional>
#include <string>

class Mfc_Dialog;

class Mfc_App {
  public:
    explicit Mfc_App(const char* appName);
    virtual ~Mfc_App();
    Mfc_App(const Mfc_App&) = delete;
    Mfc_App& operator=(const Mfc_App&) = delete;

    virtual bool InitInstance() = 0;
    virtual int ExitInstance() { return 0; }

    const char* AppName() const { return m_appName.c_str(); }
    void SetAppName(const char* name) { m_appName = name != nullptr ? name : ""; }

    Mfc_Dialog* m_pMainWnd = nullptr;

  private:
    std::string m_appName;
};

// The application object (the last one made that still lives); null when none.
Mfc_App* Mfc_GetApp();

// Opens the display (GTK); false when there is none. Controls and dialogs
// made without a display keep their state but show nothing.
bool Mfc_InitDisplay(int* argc, char*** argv);
bool Mfc_HasDisplay();

// The program's entry: display, InitInstance, ExitInstance. Answers the exit
// code; 1 when no display can be opened or there is no application object.
int Mfc_WinMain(int argc, char** argv);

// Any thread: runs call on the UI thread, after the calls posted before it.
void Mfc_PostToUiThread(std::function<void()> call);
// UI thread: runs every call posted so far (the pump does this by itself).
void Mfc_RunPostedCalls();
