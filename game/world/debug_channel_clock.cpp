// The debug channel's clock: the fixed step (GAME_DEBUG_FIXED_STEP_MS: the
// game clock, the loading screen's fade and the sound advance by the
// frames, not the wall clock), the slow machine (GAME_DEBUG_FRAME_MS) and
// the random seed (GAME_DEBUG_RANDOM_SEED).
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_audio/kiv_pc_audio.h"
#include "game/level/level_manager.h"
#include "game/world/debug_channel.h"
#include "game/world/debug_channel_internal.h"
#include "game/world/game.h"
#include "platform/dsound/dsound.h"
#include "platform/win/win_time.h"

namespace {

long g_frameMs = 0;
// GAME_DEBUG_FIXED_STEP_MS: the clock reads a counter that only the frames
// advance, so a frame-numbered input script meets the same game time on a
// fast machine and a busy one.
int64_t g_fixedStepTicks = 0;
int64_t g_fixedCounter = 0;

int64_t FixedStepCounter() {
    return g_fixedCounter;
}

// In fixed steps the sound plays in game time too: the audio device mixes
// only when a frame asks it to, one step's samples a frame, so whether a
// sound has ended (which voices and timers read) is the same on every run.
constexpr uint32_t kFixedStepAudioRate = 22050;
long g_fixedStepMs = 0;
std::vector<float> g_fixedStepMix;

int32_t MakeFixedStepAudioDevice(DS_Device** device) {
    const DS_RESULT r = DS_CreateLoopback(kFixedStepAudioRate, device);
    return r == DS_OK ? r : DS_CreateDevice(device);
}

void MixFixedStepAudio() {
    const Game* game = g_game;
    KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
    auto* device = audio != nullptr ? static_cast<DS_Device*>(audio->GetDevice()) : nullptr;
    if (device == nullptr) return;
    const uint32_t frames = uint32_t(int64_t(device->GetSampleRate()) * g_fixedStepMs / 1000);
    g_fixedStepMix.resize(size_t(frames) * 2);
    if (frames > 0) device->RenderSamples(g_fixedStepMix.data(), frames);
}

// The loading screen's fade runs inside one frame on real time: it keeps the
// wall clock while the game's clock is the frames'.
double WallClock() {
    return double(Win_QueryPerformanceCounter()) / double(Win_QueryPerformanceFrequency());
}

}  // namespace

namespace debug_channel_detail {

void ReadClockRequests() {
    const char* frameMs = std::getenv("GAME_DEBUG_FRAME_MS");
    if (frameMs != nullptr && frameMs[0] != 0) {
        char* end = nullptr;
        long n = std::strtol(frameMs, &end, 10);
        if (end != frameMs && *end == 0 && n > 0 && n <= 1000) g_frameMs = n;
    }
    const char* fixedMs = std::getenv("GAME_DEBUG_FIXED_STEP_MS");
    if (fixedMs != nullptr && fixedMs[0] != 0) {
        char* end = nullptr;
        long n = std::strtol(fixedMs, &end, 10);
        if (end != fixedMs && *end == 0 && n > 0 && n <= 250) {
            // Starts where the real counter stands, so the switch is seamless.
            const int64_t frequency = Win_QueryPerformanceFrequency();
            g_fixedCounter = Win_QueryPerformanceCounter();
            g_fixedStepTicks = frequency * n / 1000;
            KIV_ClockSetCounterSource(&FixedStepCounter, nullptr);
            LevelManager::SetRealTimeSource(&WallClock);
            KIV_PCAudio::SetDeviceFactory(&MakeFixedStepAudioDevice);
            g_fixedStepMs = n;
        }
    }
}

void CloseClock() {
    g_frameMs = 0;
    if (g_fixedStepTicks != 0) {
        KIV_ClockSetCounterSource(nullptr, nullptr);
        LevelManager::SetRealTimeSource(nullptr);
        KIV_PCAudio::SetDeviceFactory(nullptr);
    }
    g_fixedStepTicks = 0;
    g_fixedStepMs = 0;
}

void StepFixedClock() {
    g_fixedCounter += g_fixedStepTicks;
    if (g_fixedStepMs > 0) MixFixedStepAudio();
}

void PaceFrame() {
    if (g_frameMs > 0) {
        const timespec wait{g_frameMs / 1000, (g_frameMs % 1000) * 1000000L};
        nanosleep(&wait, nullptr);
    }
}

}  // namespace debug_channel_detail

void DebugChannel_SeedRandom() {
    const char* text = std::getenv("GAME_DEBUG_RANDOM_SEED");
    if (text == nullptr || text[0] == 0) return;
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(text, &end, 10);
    if (end != text && *end == 0 && text[0] != '-' && seed <= 0xFFFFFFFFull) KIV_SRand(uint32_t(seed));
}
