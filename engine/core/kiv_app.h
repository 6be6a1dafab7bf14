// The engine's application classes: the program's spine.
//
// KIV_App is the platform-neutral application: it holds the start-up
// configuration, creates and releases the process-wide engine services and
// runs the per-frame step (Frame). KIV_PCApp adds the window, its procedure
// and the message pump. The game's application object derives from KIV_PCApp
// and overrides Init, Update and Activate.
#pragma once
#include <cstdint>

class GFX_Device;
class GFX_Material;
class GFX_PrimBuffer;
class KIV_Audio;
class KIV_Input;
class KIV_MovieManager;
struct KIV_SharedState;
struct KIV_FileSystem;
struct Win_Window;

// Handed from the process entry to the application.
struct KIV_StartRecord {
    void* instance;
    int showCommand;  // non-zero: show the window
};

// Group bits of KIV_AppConfig::groups: a clear bit makes Init fill that
// group's defaults.
enum : uint32_t { KIV_CONFIG_DISPLAY = 1, KIV_CONFIG_INPUT = 2, KIV_CONFIG_AUDIO = 4 };

// Display flags.
enum : uint32_t {
    KIV_DISPLAY_CREATE = 0x01,      // create the window and the device
    KIV_DISPLAY_WINDOWED = 0x02,    // handed to device creation as its mode flag
    KIV_DISPLAY_BACKGROUND = 0x08,  // stay active while another window has the focus
    KIV_DISPLAY_MIN_SIZE = 0x10,    // use the configured minimum window size
};

struct KIV_AppConfig {
    uint32_t groups;
    uint32_t displayFlags;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t minWidth;
    int32_t minHeight;
    uint8_t audio;
    int32_t audioSetting1;
    float audioSetting2;
    uintptr_t audioSettings[8];  // passed on in order (the game puts callbacks here)
    const void* listener;        // listener matrix
    uint8_t input;
    int32_t rumbleCount;
    uint8_t confineCursor;
};

class KIV_App {
public:
    explicit KIV_App(const char* commandLine);
    virtual ~KIV_App();
    KIV_App(const KIV_App&) = delete;
    KIV_App& operator=(const KIV_App&) = delete;

    virtual bool Init(const KIV_AppConfig* config, const char* title, const KIV_StartRecord* start);
    virtual bool CreateSubsystems(KIV_AppConfig* config, const char* title, const KIV_StartRecord* start);
    virtual void Update(float dt) = 0;
    virtual void SetupDisplay();
    virtual void CreateDefaultBuffers();
    virtual uint8_t BeginScene();
    virtual uint8_t EndScene();
    // The render-pass registry: a pass draws through the shared primitive
    // buffer (null without a device) and its end flushes what is pending.
    GFX_PrimBuffer* BeginRenderPass() const { return m_defaultBuffer; }
    void EndRenderPass();
    // Runs frames until quit; answers the process exit code.
    virtual int Run();
    virtual void Activate(bool active);
    virtual void SetClockPaused(bool paused);
    virtual bool IsClockPaused();
    virtual void Quit();
    virtual void Frame();
    virtual int Reserved13() { return 0; }
    virtual const char* GetCommandLine();
    virtual void HandleCommand(const char* command, const char* argument);
    virtual void RequestQuit();

    const KIV_AppConfig& GetConfig() const { return m_config; }
    GFX_Device* GetDevice() const { return m_device; }
    KIV_Input* GetInput() const { return m_input; }
    KIV_Audio* GetAudio() const { return m_audio; }
    KIV_MovieManager* GetMovieManager() const { return m_movieManager; }
    KIV_SharedState* GetSharedState() const { return m_sharedState; }
    bool IsQuitRequested() const { return m_quitRequested != 0; }
    int GetDeviceState() const { return m_deviceState; }
    bool IsActive() const { return m_active; }
    bool IsWindowed() const { return m_windowed != 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // The run-time limit counts idle time: input sets it back to 0.
    void ResetIdleTime() { m_timeLimitElapsed = 0; }
    float GetIdleTime() const { return m_timeLimitElapsed; }
    void SetTimeLimit(float seconds, bool held) {
        m_timeLimit = seconds;
        m_timeLimitHeld = held ? 1 : 0;
    }

protected:
    const char* m_commandLine;
    const void* m_listener = nullptr;
    int32_t m_minWidth = 0;
    int32_t m_minHeight = 0;
    uint32_t m_displayFlags = 0;
    int32_t m_timeLimitHeld = 0;
    float m_timeLimit = 0;
    float m_timeLimitElapsed = 0;
    uint8_t m_holdLimitTimer = 1;
    uint8_t m_clockPaused = 0;
    uint8_t m_quitRequested = 0;
    uint8_t m_audioReady = 0;
    KIV_MovieManager* m_movieManager = nullptr;
    KIV_Audio* m_audio = nullptr;
    KIV_Input* m_input = nullptr;
    KIV_SharedState* m_sharedState = nullptr;
    GFX_Device* m_device = nullptr;
    GFX_Material* m_defaultMaterial = nullptr;
    GFX_Material* m_bufferMaterial = nullptr;
    GFX_PrimBuffer* m_defaultBuffer = nullptr;
    int32_t m_windowed = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_caps5 = 0;
    int32_t m_caps6 = 0;
    int32_t m_caps7 = 0;
    KIV_FileSystem* m_fileSystem = nullptr;

    KIV_AppConfig m_config{};
    int m_deviceState = 1;      // CheckDevice's answer of the previous frame
    bool m_firstFrame = true;   // the first completed frame resumes the clock
    bool m_active = true;
};

class KIV_PCApp : public KIV_App {
public:
    explicit KIV_PCApp(const char* commandLine);
    ~KIV_PCApp() override;

    bool CreateSubsystems(KIV_AppConfig* config, const char* title, const KIV_StartRecord* start) override;
    int Run() override;
    void Activate(bool active) override;

    Win_Window* GetWindow() const { return m_window; }
    const char* GetStartFolder() const { return m_startFolder; }

    // The window procedure; the application comes from the window's user data.
    static intptr_t WindowProc(Win_Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

protected:
    intptr_t HandleMessage(Win_Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void ReevaluateActivity();

    Win_Window* m_window = nullptr;
    void* m_accelerators = nullptr;
    void* m_instance = nullptr;
    char m_startFolder[260] = {};
    bool m_minimised = false;
    bool m_windowActive = true;
};
