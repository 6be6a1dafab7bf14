// A stand-in for the real-time clock that loading screens fade and throttle
// on, for tests that load levels without waiting real seconds.
//
// It moves 50 ms with every picture of a fade, so a fade ends after about
// twenty pictures, and 1 ms with every reading, so the progress reports of a
// load are held back to a picture every few dozen reports as a real second of
// loading holds them — a clock that jumped at every reading (or at every
// picture) would draw a full picture for each of the hundreds of reports a
// level load makes.
#pragma once

#include "game/level/level_manager.h"

inline double g_loadingClockNow = 0.0;

inline double LoadingClockNow() {
    g_loadingClockNow += 0.001;
    return g_loadingClockNow;
}

inline void LoadingClockDrew(float, float fade, bool) {
    if (fade < 1.0f) g_loadingClockNow += 0.05;
}

// Puts the clock in place (from zero); RemoveLoadingClock gives the real one back.
inline void InstallLoadingClock() {
    g_loadingClockNow = 0.0;
    LevelManager::SetRealTimeSource(&LoadingClockNow);
    LevelManager::SetDrawObserver(&LoadingClockDrew);
}

inline void RemoveLoadingClock() {
    LevelManager::SetRealTimeSource(nullptr);
    LevelManager::SetDrawObserver(nullptr);
}
