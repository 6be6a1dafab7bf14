// The process-wide frame clock: game time ("now") and the frame delta ("dt").
//
// Game time runs on the performance counter, leaves out paused stretches,
// never advances more than 0.25 s in one frame (a hitch is forgotten, not
// caught up) and runs slower while slow motion is on. The application steps
// it once per frame; the game pauses it during loads and in its pause menu.
#pragma once
#include <cstdint>

struct KIV_Clock {
    float dt;             // frame delta of the last step, after scale, slow motion and cap
    float rawDelta;       // unscaled difference between the last two game-time readings
    float now;            // game time at the last step
    float timeScale;      // multiplies the raw delta into dt
    float pausedOffset;   // total time taken out of game time (pauses, caps, slow motion)
    float pauseStart;     // real time when the outermost pause began
    uint32_t pauseCount;  // nesting of pauses
    float reading;        // game time produced by the last reading
    float lastReading;    // the value the previous reading started from
    bool slowMotionOn;    // written by the game's slow-motion logic
    float slowFactor;     // fraction of real time that passes while slow motion is on
    float previous;       // game time of the step before
    int64_t counterFrequency;
    int64_t counterBase;
};

extern KIV_Clock g_kivClock;

// Source of the performance counter; tests install their own to drive time.
using KIV_CounterSource = int64_t (*)();
void KIV_ClockSetCounterSource(KIV_CounterSource counter, KIV_CounterSource frequency);

void KIV_ClockReset();
double KIV_GetRealTime();
void KIV_ClockPause(bool pause);
// Takes span seconds out of game time after the fact (a pause the clock kept
// running through): now and the readings move back by span, so the next step
// measures only the time since. Spans of zero or less change nothing.
void KIV_ClockTakeOut(float span);
void KIV_ClockStep();
