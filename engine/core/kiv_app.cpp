/*
 * Sets up and releases the services an application shares, and runs its frames. Init starts the
 * clock, completes the configuration and hands it to the virtual CreateSubsystems, which creates
 * nothing here: a derived class supplies the device, input, audio and movie manager, so they are
 * tested for null before use. Frame goes from the device check through clock, time limit, input,
 * Update and audio to deferred stream deletion. Init must come before the first Frame, because it
 * takes the clock pause which that frame gives back.
 */
#include "engine/core/kiv_app.h"

#include <cstring>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/core/kiv_shared.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_primbuffer.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "engine/kiv_movie/kiv_movie.h"
#include "engine/streams/kiv_stream.h"
#include "platform/win/win_time.h"

namespace {

constexpr float kDefaultAudioSetting2 = 0.3048f;  // feet to metres
constexpr int kDefaultPrimBufferFormat = 5;
constexpr uint32_t kDefaultPrimBufferEntries = 65536;

// Fills the defaults of every group whose bit is clear and sets the bit.
void FillConfigDefaults(KIV_AppConfig& c) {
    // Flags the caller set are kept and the defaults added to them, whereas size and depth are
    // overwritten: with the bit clear, a width of 800 still becomes 640.
    if (!(c.groups & KIV_CONFIG_DISPLAY)) {
        c.displayFlags |= KIV_DISPLAY_CREATE | KIV_DISPLAY_WINDOWED;
        c.width = 640;
        c.height = 480;
        c.depth = 32;
        c.groups |= KIV_CONFIG_DISPLAY;
    }
    if (!(c.groups & KIV_CONFIG_INPUT)) {
        c.input = 1;
        c.rumbleCount = 10;
        c.confineCursor = 0;
        c.groups |= KIV_CONFIG_INPUT;
    }
    if (!(c.groups & KIV_CONFIG_AUDIO)) {
        c.audio = 1;
        c.audioSetting1 = 10;
        c.audioSetting2 = kDefaultAudioSetting2;
        c.groups |= KIV_CONFIG_AUDIO;
    }
}

}  // namespace

KIV_App::KIV_App(const char* commandLine) : m_commandLine(commandLine != nullptr ? commandLine : "") {}

// A service may not have been created, hence the null tests. The default buffer goes before the
// device that created it.
KIV_App::~KIV_App() {
    if (m_audio != nullptr) m_audio->Release();
    if (m_movieManager != nullptr) m_movieManager->Release();
    if (m_input != nullptr) m_input->Release();
    if (m_defaultBuffer != nullptr) m_defaultBuffer->Destroy();
    if (m_device != nullptr) m_device->Release();
    KIV_FileSystem::Release(m_fileSystem);
    KIV_SharedState::Release(m_sharedState);
}

bool KIV_App::Init(const KIV_AppConfig* config, const char* title, const KIV_StartRecord* start) {
    // The reset clears the pause count, so the pause has to follow it.
    KIV_ClockReset();
    KIV_ClockPause(true);  // the first completed frame resumes it, so that frame runs with dt 0

    m_config = config != nullptr ? *config : KIV_AppConfig{};
    FillConfigDefaults(m_config);
    // These copies are taken after the defaults are filled in, so m_displayFlags includes them. A
    // change CreateSubsystems makes to the configuration does not reach the copies.
    m_listener = m_config.listener;
    m_minWidth = m_config.minWidth;
    m_minHeight = m_config.minHeight;
    m_displayFlags = m_config.displayFlags;

    m_sharedState = KIV_SharedState::Acquire();
    m_fileSystem = KIV_FileSystem::Acquire();
    bool ok = CreateSubsystems(&m_config, title, start);
    KIV_SRand(Win_GetTickCount());
    return ok;
}

bool KIV_App::CreateSubsystems(KIV_AppConfig*, const char*, const KIV_StartRecord*) { return true; }

void KIV_App::SetupDisplay() {
    if (m_device == nullptr) return;
    m_windowed = m_device->QueryCaps(0) == 0 ? 1 : 0;
    m_width = m_device->QueryCaps(1);
    m_height = m_device->QueryCaps(2);
    m_caps5 = m_device->QueryCaps(5);
    m_caps6 = m_device->QueryCaps(6);
    m_caps7 = m_device->QueryCaps(7);
    m_device->SetDepthBufferMode(0);
    m_device->SetViewport(0, 0, m_width, m_height);
}

void KIV_App::CreateDefaultBuffers() {
    if (m_device == nullptr) return;
    m_defaultMaterial = m_device->GetDefaultMaterial();
    m_bufferMaterial = m_device->CreateMaterial();
    m_defaultBuffer = m_device->CreatePrimBuffer(kDefaultPrimBufferFormat, kDefaultPrimBufferEntries, true);
    if (m_defaultBuffer != nullptr) m_defaultBuffer->SetMaterial(m_bufferMaterial);
}

void KIV_App::EndRenderPass() {
    if (m_defaultBuffer != nullptr) m_defaultBuffer->Flush();
}

uint8_t KIV_App::BeginScene() { return m_device != nullptr && m_device->BeginScene() ? 1 : 0; }

uint8_t KIV_App::EndScene() { return m_device != nullptr && m_device->EndScene() ? 1 : 0; }

int KIV_App::Run() {
    while (!m_quitRequested) Frame();
    KIV_DeleteDeferredStreams(true);
    return 0;
}

void KIV_App::Activate(bool) {}

void KIV_App::SetClockPaused(bool paused) {
    uint8_t value = paused ? 1 : 0;
    // Clock pauses nest, so only a change is passed on: pausing twice here takes one level, and
    // one resume gives it back.
    if (value != m_clockPaused) KIV_ClockPause(paused);
    m_clockPaused = value;
}

bool KIV_App::IsClockPaused() { return m_clockPaused != 0; }

void KIV_App::Quit() { m_quitRequested = 1; }

void KIV_App::Frame() {
    m_deviceState = m_device != nullptr ? m_device->CheckDevice(m_deviceState) : 1;
    if (m_deviceState == 3) SetupDisplay();  // display facts may have changed
    if (m_deviceState == 0) return;          // lost: nothing of the frame runs

    KIV_ClockStep();
    float dt = g_kivClock.dt;

    // With m_holdLimitTimer set, a held limit stops the count. With it clear, time still adds up,
    // but the limit cannot end the run until the hold is lifted. A limit of 0 means none.
    if ((m_holdLimitTimer == 0 || m_timeLimitHeld == 0) && m_timeLimit != 0.0f) {
        m_timeLimitElapsed += dt;
        if (m_timeLimitHeld == 0 && m_timeLimitElapsed > m_timeLimit) {
            RequestQuit();
            return;
        }
    }

    if (m_input != nullptr) m_input->Update(dt);
    Update(dt);
    if (m_audio != nullptr) m_audio->Update(static_cast<const KIV_Matrix*>(m_listener), dt, true);
    KIV_DeleteDeferredStreams(false);

    // A frame that returned early, for a lost device or a reached limit, does not get here, so the
    // pause from Init holds until one frame has run through.
    if (m_firstFrame) {
        if (g_kivClock.pauseCount > 0) KIV_ClockPause(false);
        m_firstFrame = false;
    }
}

const char* KIV_App::GetCommandLine() { return m_commandLine; }

void KIV_App::HandleCommand(const char*, const char*) {}

void KIV_App::RequestQuit() { Quit(); }
