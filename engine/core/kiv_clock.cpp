/*
 * Turns counter readings into game time and a frame delta, all kept in g_kivClock. Time that must
 * not count is added to pausedOffset, so game time is real time less that sum. KIV_ClockReset sets
 * the counter's base and frequency and comes first; KIV_ClockStep then takes one reading per
 * frame.
 */
#include "engine/core/kiv_clock.h"

#include "platform/win/win_time.h"

KIV_Clock g_kivClock = {1.0f / 60.0f, 1.0f / 60.0f, 0, 1.0f, 0, 0, 0, 0, 0, false, 1.0f, 0, 1, 0};

namespace {
KIV_CounterSource g_counter = &Win_QueryPerformanceCounter;
KIV_CounterSource g_frequency = &Win_QueryPerformanceFrequency;
constexpr float kMaxStep = 0.25f;

// Game time: real time less what has been taken out, advanced at most
// kMaxStep per reading and scaled by slow motion.
float ReadGameTime() {
    KIV_Clock& c = g_kivClock;
    if (c.pauseCount > 0) return c.lastReading;
    float reading = float(KIV_GetRealTime()) - c.pausedOffset;
    float d = reading - c.lastReading;
    if (c.slowMotionOn) {
        float s = c.slowFactor * d;
        // What slow motion withholds goes into pausedOffset, or the next reading would catch it
        // up: with d 0.1 and a factor of 0.25, 0.025 passes and 0.075 is taken out.
        c.pausedOffset += d - s;
        d = s;
    }
    // A hitch of 2 s advances game time by 0.25 and takes out 1.75.
    if (d > kMaxStep) {
        c.pausedOffset += d - kMaxStep;
        d = kMaxStep;
    }
    c.reading = c.lastReading + d;
    c.lastReading = c.reading;
    return c.reading;
}
}  // namespace

void KIV_ClockSetCounterSource(KIV_CounterSource counter, KIV_CounterSource frequency) {
    g_counter = counter != nullptr ? counter : &Win_QueryPerformanceCounter;
    g_frequency = frequency != nullptr ? frequency : &Win_QueryPerformanceFrequency;
}

void KIV_ClockReset() {
    KIV_Clock& c = g_kivClock;
    c = KIV_Clock{1.0f / 60.0f, 1.0f / 60.0f, 0, 1.0f, 0, 0, 0, 0, 0, false, 1.0f, 0, 1, 0};
    c.counterFrequency = g_frequency();
    // KIV_GetRealTime divides by this.
    if (c.counterFrequency <= 0) c.counterFrequency = 1;
    c.counterBase = g_counter();
    c.now = float(KIV_GetRealTime());
    c.previous = c.now;
}

double KIV_GetRealTime() {
    const KIV_Clock& c = g_kivClock;
    return double(static_cast<long double>(g_counter() - c.counterBase) /
                  static_cast<long double>(c.counterFrequency));
}

void KIV_ClockPause(bool pause) {
    KIV_Clock& c = g_kivClock;
    if (pause) {
        if (c.pauseCount == 0) c.pauseStart = float(KIV_GetRealTime());
        ++c.pauseCount;
    } else if (c.pauseCount > 0) {
        // Only the outermost resume takes time out: paused at 10 and resumed at 13, it adds 3.
        if (--c.pauseCount == 0) c.pausedOffset += float(KIV_GetRealTime()) - c.pauseStart;
    }
}

void KIV_ClockTakeOut(float span) {
    // Written as a negated test so that NaN is turned away too.
    if (!(span > 0.0f)) return;
    KIV_Clock& c = g_kivClock;
    c.pausedOffset += span;
    c.now -= span;
    c.previous -= span;
    c.lastReading -= span;
}

void KIV_ClockStep() {
    KIV_Clock& c = g_kivClock;
    if (c.pauseCount > 0) {
        c.dt = 0;
        return;
    }
    c.now = ReadGameTime();
    // Keeps rawDelta from going negative when the reading lies behind previous.
    if (c.now < c.previous) c.previous = c.now;
    c.rawDelta = c.now - c.previous;
    c.dt = c.timeScale * c.rawDelta;
    // timeScale can lift dt past the cap again: 0.2 times 2 gives 0.4, cut to 0.25.
    if (c.dt > kMaxStep) c.dt = kMaxStep;
    c.previous += c.rawDelta;
}
